// The standard button row and the Settings menus of the transformation windows.
#include "controls/button_row.h"

#include "controls/image_bar.h"
#include "controls/ui_font.h"
#include "foundation/batch_state.h"
#include "framework/transformation_entry.h"
#include "image/current_image.h"
#include "platform/win/win.h"

namespace
{

// Builds a row of controls from left to right, and the popup menus that go with it. Each helper
// creates one control at the caller's x and moves x past it, so the order of the calls is the
// order on screen and a control left out leaves no gap. The shorter variants forward to the
// fullest builder with -1 and null arguments, which it takes as controls to leave out. The row
// builders return the x where the caller can go on, and the menu builders share two append
// helpers, so the common items keep the same ids and order.
HWND make_text_button(HWND parent, const char16_t *text, int id, int *x, int y, const ui_font *font)
{
    const int s = font->spacing;
    const int width = get_text_width(text, parent, font) + 2 * s;
    HWND button = CreateWindowExW(0, u"Button", text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, *x, y, width,
                                  font->button_size, parent, (HMENU)(intptr_t)id, nullptr, nullptr);
    SendMessageW(button, WM_SETFONT, (WPARAM)font->font, 0);
    *x += width + s;
    return button;
}

// With space_after false the next bar stands directly against this one, as Preview does against
// Auto Preview. For a button size of 20, a spacing of 6 and 3 cells, x moves by 60 + 10 + 6 = 76.
HWND make_bar(HWND parent, int mode, int count, const char16_t *const *names, const char16_t *const *tips, int id,
              int *x, int y, const ui_font *font, bool space_after = true)
{
    HWND bar = create_image_bar(*x, y, mode, font->button_size, count, 1, names, tips, parent, id);
    // Each cell of a bar is 5 pixels wider than the button size; the bar's first cell may touch
    // what follows, the others must not be covered by it.
    *x += count * font->button_size + 5 * (count - 1) + (space_after ? font->spacing : 0);
    return bar;
}

// The row's width: past its last control, which may reach beyond the next position.
int row_end(int x, HWND last, HWND parent, const ui_font *font)
{
    // Measures the real window, because a bar can be wider than the step that make_bar added to x.
    // Without a window to measure, the computed x stands.
    RECT r{};
    if (!last || !GetWindowRect(last, &r))
        return x;
    // GetWindowRect answers in screen coordinates, while the row is laid out in the parent's
    // client coordinates.
    POINT right{r.right, r.top};
    ScreenToClient(parent, &right);
    return right.x + font->spacing > x ? right.x + font->spacing : x;
}

// The two flags only gray an item and never remove it, so the menu keeps its shape whatever
// settings exist.
void append_common_items(HMENU menu, bool has_default, bool has_previous)
{
    AppendMenuW(menu, MF_STRING | (has_previous ? 0 : MF_GRAYED), menu_reload_last, u"Reload Last Settings   Ctrl-R");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, menu_save_as, u"Save Settings As...");
    AppendMenuW(menu, MF_STRING, menu_load, u"Load Settings...");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, menu_save_default, u"Save As Default Settings");
    AppendMenuW(menu, MF_STRING | (has_default ? 0 : MF_GRAYED), menu_clear_default, u"Clear Default Settings");
}

void append_placement_items(HMENU menu, const char16_t *command)
{
    // Leaves before the separator is added, so a menu without these items does not end in a bare
    // line.
    if (!command)
        return;
    WINDOWPLACEMENT placement{};
    // The order of the tests matters: the hook may be null, a nonzero result means no placement
    // was found, and a length still at 0 means the zeroed structure was not filled in.
    const bool saved = table_hooks.get_initial_window_placement &&
                       !table_hooks.get_initial_window_placement(command, &placement) && placement.length != 0;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, menu_set_placement, u"Set Initial Window Placement");
    AppendMenuW(menu, MF_STRING | (saved ? 0 : MF_GRAYED), menu_reset_placement, u"Reset Initial Window Placement");
}

} // namespace

// x is a copy that the helpers advance through its address, so the caller learns the new position
// only from the return value. The pointers for the display, synchronization and preview bars are
// not touched when their value is -1; those for Cancel, OK, Help and Settings must be valid.
int create_button_row_with_input_toggle(int x, int y, HWND parent, HWND *cancel, HWND *ok, HWND *apply, HWND *help,
                                        HWND *settings, HWND *display_bar, int display_mode, HWND *sync_bar,
                                        int sync_scroll, bool before_and_after, HWND *auto_preview_bar,
                                        HWND *preview_bar, int auto_preview, const ui_font *font, HWND *input_toggle)
{
    *cancel = make_text_button(parent, u"Cancel", button_cancel, &x, y, font);
    *ok = make_text_button(parent, u"OK", button_ok, &x, y, font);
    // During a batch the handle is set to null rather than left as it was, so the caller can test
    // it, and the next control moves into the place.
    if (apply)
        *apply = batch_running ? nullptr : make_text_button(parent, u"Apply", button_apply, &x, y, font);
    if (input_toggle)
    {
        const char16_t *names[] = {u"Primary.bmp", u"Secondary.bmp"};
        const char16_t *tips[] = {u"Display Primary Input Image", u"Display Secondardary Input Image"};
        *input_toggle = make_bar(parent, image_bar_radio, 2, names, tips, button_input_toggle, &x, y, font);
        // A shown_input of -1 selects the first cell, the primary image; other values select the
        // second.
        select_image_bar_button(*input_toggle, shown_input != -1 ? 1 : 0);
    }
    {
        const char16_t *names[] = {u"Help.bmp"};
        const char16_t *tips[] = {u"Help"};
        *help = make_bar(parent, image_bar_plain, 1, names, tips, button_help, &x, y, font);
    }
    {
        const char16_t *names[] = {u"Settings.bmp"};
        const char16_t *tips[] = {u"Settings"};
        *settings = make_bar(parent, image_bar_plain, 1, names, tips, button_settings, &x, y, font);
    }
    if (auto_preview != -1)
    {
        const char16_t *auto_names[] = {u"Auto Recalc.bmp"};
        const char16_t *auto_tips[] = {u"Auto Preview"};
        *auto_preview_bar =
            make_bar(parent, image_bar_toggle, 1, auto_names, auto_tips, button_auto_preview, &x, y, font, false);
        set_image_bar_button_down(*auto_preview_bar, 0, auto_preview != 0);
        const char16_t *run_names[] = {u"Run.bmp"};
        const char16_t *run_tips[] = {u"Preview"};
        *preview_bar = make_bar(parent, image_bar_plain, 1, run_names, run_tips, button_preview, &x, y, font);
        // Starts as the opposite of the toggle: with Auto Preview down, the Preview button is
        // disabled.
        set_image_bar_button_disabled(*preview_bar, 0, auto_preview != 0);
    }
    if (display_mode != -1)
    {
        const char16_t *names[] = {u"Off.bmp", u"On.bmp", u"Before and After.bmp"};
        const char16_t *tips[] = {u"Display Input", u"Display Preview", u"Display Input and Preview Side by Side"};
        *display_bar =
            make_bar(parent, image_bar_radio, before_and_after ? 3 : 2, names, tips, button_display_mode, &x, y, font);
        // display_mode is the cell's index, so 2 needs before_and_after; without it the bar has
        // only cells 0 and 1.
        select_image_bar_button(*display_bar, display_mode);
    }
    if (sync_scroll == -1)
    {
        // Picks the rightmost control that was made, testing in the reverse of the order of
        // creation.
        HWND last = display_mode != -1 ? *display_bar : auto_preview != -1 ? *preview_bar : *settings;
        return row_end(x, last, parent, font);
    }
    // The toggle touches the display-mode bar.
    if (display_mode != -1)
        x = row_end(x, *display_bar, parent, font);
    // Takes back the spacing already in x. If the display bar ends at 300 and the spacing is 6,
    // row_end gives 306 and the toggle starts at 300.
    x -= font->spacing;
    const char16_t *names[] = {u"Synchronized Scrolling.bmp"};
    const char16_t *tips[] = {u"Synchronized Scrolling"};
    *sync_bar = make_bar(parent, image_bar_toggle, 1, names, tips, button_sync_scroll, &x, y, font);
    set_image_bar_button_down(*sync_bar, 0, sync_scroll != 0);
    return row_end(x, *sync_bar, parent, font);
}

int create_button_row(int x, int y, HWND parent, HWND *cancel, HWND *ok, HWND *apply, HWND *help, HWND *settings,
                      HWND *display_bar, int display_mode, HWND *sync_bar, int sync_scroll, bool before_and_after,
                      HWND *auto_preview_bar, HWND *preview_bar, int auto_preview, const ui_font *font)
{
    return create_button_row_with_input_toggle(x, y, parent, cancel, ok, apply, help, settings, display_bar,
                                               display_mode, sync_bar, sync_scroll, before_and_after, auto_preview_bar,
                                               preview_bar, auto_preview, font, nullptr);
}

int create_short_button_row(int x, int y, HWND parent, HWND *cancel, HWND *ok, HWND *help, HWND *settings,
                            const ui_font *font)
{
    // Each null here is matched by a -1 or, for apply, by a null test in the full builder, so none
    // of them is written through.
    return create_button_row(x, y, parent, cancel, ok, nullptr, help, settings, nullptr, -1, nullptr, -1, false,
                             nullptr, nullptr, -1, font);
}

HMENU create_short_settings_menu(bool has_default, bool has_previous)
{
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, menu_reset, u"Reset");
    append_common_items(menu, has_default, has_previous);
    return menu;
}

HMENU create_settings_menu(bool has_default, bool has_previous, const char16_t *command)
{
    HMENU menu = create_short_settings_menu(has_default, has_previous);
    append_placement_items(menu, command);
    return menu;
}

HMENU create_settings_menu_with_masks(bool has_default, bool has_previous, const char16_t *command)
{
    // Does not start from the short menu, because both reset items have to stand above the common
    // ones.
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, menu_reset, u"Reset All");
    AppendMenuW(menu, MF_STRING, menu_reset_but_masks, u"Reset All But Masks");
    append_common_items(menu, has_default, has_previous);
    append_placement_items(menu, command);
    return menu;
}
