/*
 * Drives the main toolbar from one constant table: creation takes bitmaps and tooltips from it, a
 * click looks up its command there, and an update reads each button's enable rule. The button
 * index is the table row. Clicks end as WM_COMMAND messages to the frame, not as direct calls. The
 * update also covers the guide and tools bars, the guide-size field and the favorites window,
 * skipping a bar whose handle is null.
 */
#include "shell/main_toolbar.h"

#include "controls/image_bar.h"
#include "controls/integer_field.h"
#include "foundation/frame_window.h"
#include "image/current_image.h"
#include "platform/win/win.h"
#include "shell/command_availability.h"
#include "shell/favorites_window.h"
#include "shell/frame_bars.h"
#include "shell/frame_state.h"

namespace
{

enum toolbar_rule
{
    rule_always = 0,
    rule_needs_image = 1,
    rule_needs_clipboard = 2,
};

struct toolbar_entry
{
    const char16_t *bitmap;
    const char16_t *tooltip;
    int command;
    int right_click_command; // -1 none
    // Holds a toolbar_rule value; update_toolbar_buttons compares it to decide whether the button
    // depends on an image or on the clipboard.
    int rule;
};

// Row order is button order: moving a row moves its picture, tooltip, commands and rule together.
// The row count has to match main_toolbar_button_count, because missing rows would be filled with
// null texts and command 0.
constexpr toolbar_entry toolbar_table[main_toolbar_button_count] = {
    {u"Open.bmp", u"File Open", 1001, -1, rule_always},
    {u"Save.bmp", u"File Save As", 1003, -1, rule_needs_image},
    {u"Card.bmp", u"Copy Camera Card to Folder", 1026, -1, rule_always},
    {u"White.bmp", u"White Screen", 1027, -1, rule_always},
    {u"Print.bmp", u"Print", 1020, -1, rule_needs_image},
    {u"Close.bmp", u"Close All Images", 1012, -1, rule_needs_image},
    {u"File List.bmp", u"Menu of Currently Open Files", 1033, -1, rule_always},
    {u"Copy.bmp", u"Copy Image to Clipboard", 1100, -1, rule_needs_image},
    {u"Paste.bmp", u"Paste Image from Clipboard", 1101, -1, rule_needs_clipboard},
    {u"Info.bmp", u"Display Image Info", 1109, -1, rule_needs_image},
    {u"Favorites.bmp", u"Favorites", 1501, 1502, rule_always},
    {u"Help.bmp", u"Help", 1601, -1, rule_always},
};

} // namespace

HWND create_main_toolbar(HWND frame, int x, int y, int bar_id)
{
    const char16_t *bitmaps[main_toolbar_button_count];
    const char16_t *tooltips[main_toolbar_button_count];
    for (int i = 0; i < main_toolbar_button_count; i++)
    {
        bitmaps[i] = toolbar_table[i].bitmap;
        tooltips[i] = toolbar_table[i].tooltip;
    }
    return create_image_bar(x, y, image_bar_plain, frame_font.button_size, main_toolbar_button_count, 1, bitmaps,
                            tooltips, frame, bar_id);
}

int get_toolbar_command(int button, int second)
{
    // Out-of-range buttons give -1 like a missing command. Button 10 with second 1 gives 1502,
    // while button 0 with second 1 gives -1.
    if (button < 0 || button >= main_toolbar_button_count)
        return -1;
    return second ? toolbar_table[button].right_click_command : toolbar_table[button].command;
}

void send_toolbar_command(int button, int second)
{
    const int command = get_toolbar_command(button, second);
    if (command >= 0 && frame_window)
        SendMessageW(frame_window, WM_COMMAND, static_cast<WPARAM>(command), 0);
}

int get_guide_size(int32_t setting)
{
    // The size sits above the last three decimal digits: 25008 gives 25. A setting of 1008 gives
    // 1, which is below the range, so 3 is returned.
    const int32_t size = setting / 1000;
    return size >= 2 && size <= 999 ? size : 3;
}

void update_guide_size_field()
{
    HWND field = frame_bars.guide_size;
    if (!field)
        return;
    set_integer_control_value(field, get_guide_size(guide_setting));
    // The last three digits are the guide type: 25008 gives type 8, so the field shows if there is
    // an image and no white screen.
    const int32_t type = guide_setting % 1000;
    ShowWindow(field, current_image && !white_screen && (type == 1 || type == 8) ? SW_SHOW : SW_HIDE);
}

void update_toolbar_buttons()
{
    const bool no_image = !current_image;
    if (HWND toolbar = frame_bars.main_toolbar)
    {
        for (int i = 0; i < main_toolbar_button_count; i++)
        {
            // Buttons with rule_always match neither branch, so their state is left alone.
            if (toolbar_table[i].rule == rule_needs_image)
                set_image_bar_button_disabled(toolbar, i, no_image);
            else if (toolbar_table[i].rule == rule_needs_clipboard)
                set_image_bar_button_disabled(toolbar, i, !clipboard_has_image_or_files());
        }
    }
    if (HWND guide_bar = frame_bars.guide)
        set_image_bar_button_disabled(guide_bar, 0, no_image);
    if (HWND tools_bar = frame_bars.tools)
    {
        // The palette (button 4) works without an image.
        for (int button : {0, 1, 2, 3, 5})
            set_image_bar_button_disabled(tools_bar, button, no_image);
    }
    update_guide_size_field();
    // Availability in the favorites window may have changed with the current image.
    if (favorites_window)
        InvalidateRect(favorites_window, nullptr, FALSE);
}
