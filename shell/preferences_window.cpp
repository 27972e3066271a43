/*
 * Runs the Preferences window, whose controls write straight into the global preferences, so
 * choices act on the running program before OK is pressed. On creation the current state is saved
 * to a temporary file; Cancel loads it back if anything changed, while OK asks whether to write
 * the settings file. Tables tie control ids to fields, and the same tables build the controls,
 * take in their change messages and refresh them after a Reset. preferences_modified is set by
 * each handler that changes a value and decides what OK and Cancel have to do. Controls are laid
 * out by measuring text in the window's font, so a DPI change destroys and rebuilds them all.
 */
#include "shell/preferences_window.h"

#include <algorithm>
#include <string>

#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/curve_painting.h"
#include "controls/dialog_placement.h"
#include "controls/help_topics.h"
#include "controls/integer_field.h"
#include "controls/popup_list.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "display/image_browser.h"
#include "files/save_options.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/session.h"
#include "foundation/tablet.h"
#include "foundation/window_helpers.h"
#include "image/tree_walk.h"
#include "platform/win/win.h"
#include "shell/font_size_window.h"
#include "shell/frame_bars.h"
#include "shell/panes.h"
#include "shell/preferences.h"
#include "shell/theme_window.h"
#include "shell/tool_window_parts.h"
#include "shell/window_position.h"

// Null while no window is open. Set once creation has succeeded and cleared in WM_DESTROY, so
// open_preferences can tell whether to raise the window or make one. During WM_CREATE it is still
// null.
HWND preferences_window = nullptr;
// True once something has changed since the window opened or was last reset. A handler that
// changes a preference without setting it would make OK skip its question and Cancel skip the
// restore.
bool preferences_modified = false;

namespace
{

constexpr DWORD preferences_style = WS_POPUPWINDOW | WS_DLGFRAME | WS_CLIPSIBLINGS | WS_VISIBLE;

// The layout helpers take their measures from this font, so init_ui_font must run before any
// control is made. It is deleted in WM_DESTROY and before a DPI rebuild.
ui_font preferences_font;

// How a popup's item index stands for its field.
enum class index_rule
{
    same,       // the index is the value
    text_delay, // 500 ms steps from 500
    highlight,  // "None" is 256, then 255 down
    shadow,     // "None" is -1, then 0 up
    count,      // the index is the value less one
};

struct preferences_popup
{
    int id;
    int32_t *field;
    index_rule rule;
};

// A popup needs a row here, its texts in get_preferences_items and a line in one of the two
// columns. The rows point into the global preferences, so a choice is stored without code of its
// own.
const preferences_popup *get_preferences_popups(int *n)
{
    preferences_record &p = preferences;
    static const preferences_popup popups[] = {
        {preferences_silent_id, &p.silent, index_rule::same},
        {preferences_text_delay_id, &p.text_delay, index_rule::text_delay},
        {preferences_highlight_id, &p.highlight_threshold, index_rule::highlight},
        {preferences_shadow_id, &p.shadow_threshold, index_rule::shadow},
        {preferences_hide_progress_id, &p.hide_progress_bars, index_rule::same},
        {preferences_progress_place_id, &p.progress_bar_location, index_rule::same},
        {preferences_separator_move_id, &p.on_separator_move, index_rule::same},
        {preferences_zoom_to_fit_id, &p.on_zoom_to_fit, index_rule::same},
        {preferences_units_id, &p.default_units, index_rule::same},
        {preferences_clipboard_id, &p.copy_as_dibv5, index_rule::same},
        {preferences_caption_id, &p.full_path_in_captions, index_rule::same},
        {preferences_recent_count_id, &p.recent_files_count, index_rule::count},
        {preferences_recent_place_id, &p.recent_files_placement, index_rule::same},
        {preferences_on_startup_id, &p.restore_workspace, index_rule::same},
        {preferences_on_exit_id, &p.save_workspace_on_exit, index_rule::same},
        {preferences_on_close_all_id, &p.save_workspace_on_close_all, index_rule::same},
        {preferences_workspace_script_id, &p.ask_on_workspace_script_load, index_rule::same},
        {preferences_script_id, &p.ask_on_script_load, index_rule::same},
        {preferences_color_changes_id, &p.ignore_cm_changes, index_rule::same},
        {preferences_script_images_id, &p.script_images, index_rule::same},
        {preferences_dialog_position_id, &p.initial_dialog_position, index_rule::same},
        {preferences_version_numbers_id, &p.version_separator, index_rule::same},
        {preferences_tablet_id, &p.use_tablet, index_rule::same},
    };
    *n = int(sizeof popups / sizeof popups[0]);
    return popups;
}

// Turns the stored value into an item position. A text delay of 2000 gives 2000 / 500 - 1 = 3, the
// fourth item, "2 sec"; a value between steps goes down, so 1700 shows as "1.5 sec". The result is
// not limited here; get_shown_index does that.
int get_popup_index(const preferences_popup &popup)
{
    const int v = *popup.field;
    switch (popup.rule)
    {
    case index_rule::text_delay: return v / 500 - 1;
    case index_rule::highlight: return 256 - v;
    case index_rule::shadow: return v + 1;
    case index_rule::count: return v - 1;
    case index_rule::same: break;
    }
    return v;
}

// The exact reverse of get_popup_index, and the two must change together. Highlight item 0 gives
// 256 ("None") and item 1 gives 255; shadow item 0 gives -1 and item 1 gives 0.
int get_popup_value(index_rule rule, int index)
{
    switch (rule)
    {
    case index_rule::text_delay: return index * 500 + 500;
    case index_rule::highlight: return 256 - index;
    case index_rule::shadow: return index - 1;
    case index_rule::count: return index + 1;
    case index_rule::same: break;
    }
    return index;
}

// Null for an id that has no popup row; callers must check for it.
const preferences_popup *find_preferences_popup(int id)
{
    int n;
    const preferences_popup *popups = get_preferences_popups(&n);
    for (int i = 0; i < n; i++)
        if (popups[i].id == id)
            return &popups[i];
    return nullptr;
}

// The popup's items, the empty label first (the window draws its own labels).
std::u16string build_popup_items(std::initializer_list<const char16_t *> texts)
{
    // "No" and "Yes" become an empty text, "No" and "Yes", each closed by a zero, and then a
    // single unit of value 1. The zeros are part of the string, so they are pushed one by one.
    std::u16string items(1, u'\0');
    for (const char16_t *text : texts)
    {
        items += text;
        items.push_back(0);
    }
    items.push_back(1);
    return items;
}

// Lists the numbers from first to last, both included, counting down when first is the larger.
// none, if given, goes ahead of them as item 0, and one replaces many for the number 1, as in "1
// file" beside "2 files".
std::u16string build_numbered_items(int first, int last, const char16_t *none, const char16_t *one,
                                    const char16_t *many)
{
    std::u16string items(1, u'\0');
    if (none)
    {
        items += none;
        items.push_back(0);
    }
    const int step = first <= last ? 1 : -1;
    // The end is tested after the item is added, so last itself is included in either direction
    // and an equal first and last give one item.
    for (int v = first;; v += step)
    {
        char16_t text[40];
        format_text(text, v == 1 && one ? one : many, v);
        items += text;
        items.push_back(0);
        if (v == last)
            break;
    }
    items.push_back(1);
    return items;
}

// For the popups with the "same" rule the position of a text is the value stored in the file.
// Reordering the texts or putting one in the middle would change the meaning of settings already
// saved; new ones belong at the end.
std::u16string get_preferences_items(int id)
{
    switch (id)
    {
    case preferences_silent_id: return build_popup_items({u"No", u"Yes"});
    case preferences_text_delay_id:
        return build_popup_items({u"0.5 sec", u"1 sec", u"1.5 sec", u"2 sec", u"2.5 sec", u"3 sec", u"3.5 sec",
                                  u"4 sec", u"4.5 sec", u"5 sec"});
    // "None" and the 33 numbers from 255 down to 223 make 34 items; the last index, 33, gives 256
    // - 33 = 223, in step with the highlight rule.
    case preferences_highlight_id: return build_numbered_items(255, 223, u"None", nullptr, u"%d");
    // Also 34 items: "None", then 0 to 32, so index 33 stands for 32 under the shadow rule.
    case preferences_shadow_id: return build_numbered_items(0, 32, u"None", nullptr, u"%d");
    case preferences_hide_progress_id:
        return build_popup_items(
            {u"Never Hide", u"Hide for Batch", u"Hide for Scripts", u"Hide for Batch and Scripts", u"Always Hide"});
    case preferences_progress_place_id: return build_popup_items({u"Centered", u"Lower Left"});
    case preferences_separator_move_id:
        return build_popup_items({u"Zoom current image to fit", u"Zoom all images to fit"});
    case preferences_zoom_to_fit_id: return build_popup_items({u"Limit to 1:1", u"Always fill image area"});
    case preferences_units_id: return build_popup_items({u"inches", u"cm", u"mm"});
    case preferences_clipboard_id:
        return build_popup_items({u"Save images as DIB V1 only", u"Save images as DIB V1 and DIB V5"});
    case preferences_caption_id: return build_popup_items({u"Filename Only", u"Full Pathname"});
    case preferences_recent_count_id: return build_numbered_items(1, 10, nullptr, u"%d file", u"%d files");
    case preferences_recent_place_id: return build_popup_items({u"in Open Recent submenu", u"at bottom of File menu"});
    case preferences_on_startup_id:
        return build_popup_items({u"Don't ask to load workspace", u"Ask to load workspace"});
    case preferences_on_exit_id:
    case preferences_on_close_all_id:
        return build_popup_items({u"Don't ask to save workspace", u"Ask to save workspace"});
    case preferences_workspace_script_id:
    case preferences_script_id: return build_popup_items({u"Don't ask to clear workspace", u"Ask to clear workspace"});
    case preferences_color_changes_id:
        return build_popup_items({u"Warn about color management changes", u"Ignore color management changes"});
    case preferences_script_images_id:
        return build_popup_items({u"Ask for file type", u"TIFF uncompressed", u"TIFF LZW", u"TIFF ZIP", u"JPEG 95%",
                                  u"JPEG 90%", u"JPEG 85%", u"JPEG 80%", u"JPEG 75%"});
    case preferences_dialog_position_id:
        return build_popup_items({u"Lower Left", u"Lower Right", u"Bottom Right 2nd Monitor",
                                  u"Bottom Left 2nd Monitor", u"Top Right 2nd Monitor", u"Top Left 2nd Monitor",
                                  u"Bottom Center", u"Centered in 2nd Monitor"});
    case preferences_version_numbers_id: return build_popup_items({u"filename v1.tif", u"filename_v1.tif"});
    case preferences_tablet_id: return build_popup_items({u"Never", u"If Available"});
    // An unknown id gets only the empty label, which count_items reports as no items.
    default: return build_popup_items({});
    }
}

int count_items(const std::u16string &items)
{
    // Each text ends in one zero and the empty label adds one more, hence the subtraction: "No"
    // and "Yes" hold three zeros and count as 2. The closing unit is 1, not 0, and is not counted.
    return int(std::count(items.begin(), items.end(), u'\0')) - 1;
}

// A stored value outside the items (a hand-edited file) shows the nearest item.
int get_shown_index(int id)
{
    const preferences_popup *popup = find_preferences_popup(id);
    const int n = count_items(get_preferences_items(id));
    // A text delay of 9000 would be index 17 and is shown as index 9, "5 sec". The field keeps its
    // stored value until the user picks another item.
    return popup && n > 0 ? std::clamp(get_popup_index(*popup), 0, n - 1) : 0;
}

struct swatch_field
{
    int id;
    // Points at three ints in the preferences, red, green and blue, each from 0 to 255.
    int32_t *rgb;
    const char16_t *title;
};

// The count handed back is written by hand, so it must be raised along with the table or a new
// swatch is never found.
const swatch_field *get_swatch_fields(int *n)
{
    static const swatch_field fields[] = {
        {preferences_border_color_id, preferences.border_color, u"Border Color"},
        {preferences_highlight_color_id, preferences.highlight_clipping_color, u"Highlight Clipping Color"},
        {preferences_shadow_color_id, preferences.shadow_clipping_color, u"Shadow Clipping Color"},
    };
    *n = 3;
    return fields;
}

// Lays controls out line by line: a right-aligned label in the column's label strip, then the
// line's controls from left to right.
struct preferences_layout
{
    HWND window;
    int label_x;
    int label_width;
    // Where the line's next control goes; moves right as controls are added.
    int x;
    // Top of the current line; after the last line, the height the column has used.
    int y;
    // Lowest edge of the controls on this line so far, which sets the label's height and the start
    // of the next line.
    int line_bottom;
    // Furthest right edge of any control in the column. It places the second column and sets the
    // window's width.
    int right;
    const char16_t *label; // of the line being laid out
};

// Measures the control as it was really created, since some helpers choose their own size, and
// moves the layout past it. Each add function must pass its control through here or the next one
// would cover it.
void note_control(preferences_layout *l, HWND control)
{
    const RECT r = get_child_rect(control);
    l->x = r.right + preferences_font.spacing;
    l->line_bottom = std::max<int>(l->line_bottom, r.bottom);
    l->right = std::max<int>(l->right, r.right);
}

// Starts a line to the right of the label strip, so label_width must be known by now. The line is
// at least one button high even if its controls are lower. A null label makes a line that
// continues the group above.
void begin_line(preferences_layout *l, const char16_t *label)
{
    const ui_font &f = preferences_font;
    l->label = label;
    l->x = l->label_x + l->label_width + 2 * f.spacing;
    l->line_bottom = l->y + f.button_size;
}

// The label goes in last, centred on the height of the line's controls.
void end_line(preferences_layout *l)
{
    const ui_font &f = preferences_font;
    if (l->label && l->label[0])
        make_tool_text(l->window, l->label, -1, SS_RIGHT | SS_CENTERIMAGE, l->label_x, l->y, l->label_width,
                       l->line_bottom - l->y, &f);
    l->y = l->line_bottom + f.spacing;
}

void add_text(preferences_layout *l, const char16_t *text)
{
    const ui_font &f = preferences_font;
    // Half a spacing is added to the measured width, so the text does not fill its control to the
    // edge.
    note_control(l, make_tool_text(l->window, text, -1, SS_LEFT | SS_CENTERIMAGE, l->x, l->y,
                                   get_text_width(text, l->window, &f) + f.spacing / 2, f.control_height, &f));
}

void add_popup(preferences_layout *l, int id)
{
    // The popup opens on the item for the value the preferences hold now, so a rebuild after a DPI
    // change shows the user's latest choices.
    const std::u16string items = get_preferences_items(id);
    note_control(l, create_popup_list(l->x, l->y, l->window, get_shown_index(id), items.c_str(), id));
}

// The field is made wide enough for the widest text, not for the present value, so it keeps its
// size while the user types. minimum and maximum are passed on as its limits.
void add_integer(preferences_layout *l, int id, const char16_t *widest, int value, int minimum, int maximum)
{
    const ui_font &f = preferences_font;
    const int width = get_text_width(widest, l->window, &f) + f.spacing;
    note_control(l, create_integer_control(l->x, l->y, width, l->window, u"", value, minimum, maximum, id));
}

// Finds the swatch's row by id and starts it at the colour stored now; an id without a row adds
// nothing.
void add_swatch(preferences_layout *l, int id)
{
    int n;
    const swatch_field *fields = get_swatch_fields(&n);
    for (int i = 0; i < n; i++)
        if (fields[i].id == id)
            note_control(l, create_color_swatch(l->x, l->y, l->window, u"", fields[i].title, fields[i].rgb[0],
                                                fields[i].rgb[1], fields[i].rgb[2], id, 1, 0));
}

void add_button(preferences_layout *l, const char16_t *text, int id)
{
    note_control(l, make_text_wide_button(l->window, text, id, l->x, l->y, &preferences_font));
}

// Gives the column's label strip its width. The labels are measured in the window's font, which
// therefore has to be set up first.
int get_widest_label(HWND window, std::initializer_list<const char16_t *> labels)
{
    int widest = 0;
    for (const char16_t *label : labels)
        widest = std::max(widest, get_text_width(label, window, &preferences_font));
    return widest;
}

// Adds the lines from top to bottom. Any label used here must also be in the list that
// create_preferences_controls measures, or it may not fit the label strip.
void fill_left_column(preferences_layout *l)
{
    const preferences_record &p = preferences;
    begin_line(l, u"Border Color:");
    add_swatch(l, preferences_border_color_id);
    end_line(l);
    begin_line(l, u"Border Width:");
    add_integer(l, preferences_border_width_id, u"99", p.border_width, 0, 100);
    end_line(l);
    for (auto [label, id] : {std::pair{u"Silent:", preferences_silent_id}, {u"Text Delay:", preferences_text_delay_id}})
    {
        begin_line(l, label);
        add_popup(l, id);
        end_line(l);
    }
    begin_line(l, u"Clipped Pixels:");
    add_text(l, u"Highlight Threshold:");
    add_popup(l, preferences_highlight_id);
    end_line(l);
    begin_line(l, nullptr);
    add_text(l, u"Color:");
    add_swatch(l, preferences_highlight_color_id);
    end_line(l);
    begin_line(l, nullptr);
    add_text(l, u"Shadow Threshold:");
    add_popup(l, preferences_shadow_id);
    end_line(l);
    begin_line(l, nullptr);
    add_text(l, u"Color:");
    add_swatch(l, preferences_shadow_color_id);
    end_line(l);
    begin_line(l, u"Image Size Warning:");
    add_integer(l, preferences_size_warning_id, u"1000000", p.image_size_warning, 2, 1000000);
    end_line(l);
    begin_line(l, u"Progress Bars:");
    add_popup(l, preferences_hide_progress_id);
    end_line(l);
    begin_line(l, nullptr);
    add_popup(l, preferences_progress_place_id);
    end_line(l);
    begin_line(l, nullptr);
    // Edited in millions: a stored 10000000 appears as 10. The division drops any remainder, so
    // 10500000 also appears as 10.
    add_integer(l, preferences_progress_threshold_id, u"999", p.progress_threshold / 1000000, 1, 999);
    end_line(l);
    const std::pair<const char16_t *, int> lines[] = {
        {u"On Separator Move:", preferences_separator_move_id},
        {u"On Zoom to Fit:", preferences_zoom_to_fit_id},
        {u"Units:", preferences_units_id},
        {u"Clipboard:", preferences_clipboard_id},
        {u"Window Caption:", preferences_caption_id},
        {u"Recent File List:", preferences_recent_count_id},
        {nullptr, preferences_recent_place_id},
    };
    for (const auto &[label, id] : lines)
    {
        begin_line(l, label);
        add_popup(l, id);
        end_line(l);
    }
}

void fill_right_column(preferences_layout *l)
{
    // A null label continues the line above it, so the colour management popup reads as part of
    // "On Script Load:".
    const std::pair<const char16_t *, int> lines[] = {
        {u"On Startup:", preferences_on_startup_id},
        {u"On Exit:", preferences_on_exit_id},
        {u"On Close All Images:", preferences_on_close_all_id},
        {u"On Workspace Script Load:", preferences_workspace_script_id},
        {u"On Script Load:", preferences_script_id},
        {nullptr, preferences_color_changes_id},
        {u"Save Script Images As:", preferences_script_images_id},
        {u"Initial Dialog Position:", preferences_dialog_position_id},
        {u"Version Numbers:", preferences_version_numbers_id},
    };
    for (const auto &[label, id] : lines)
    {
        begin_line(l, label);
        add_popup(l, id);
        end_line(l);
    }
    begin_line(l, nullptr);
    add_button(l, u"Set Default File Save Options...", preferences_save_options_id);
    end_line(l);
    begin_line(l, nullptr);
    add_button(l, u"Set Default Curve Options...", preferences_curve_options_id);
    end_line(l);
    begin_line(l, u"Use tablet:");
    add_popup(l, preferences_tablet_id);
    end_line(l);
}

// A changed threshold or clipping colour is visible only while one of these displays is on, so the
// handlers skip refreshing the images otherwise.
bool is_clipping_shown()
{
    return session.show_clipped_highlights || session.show_clipped_shadows;
}

void invalidate_frame_and_browser()
{
    if (frame_window)
        InvalidateRect(frame_window, nullptr, FALSE);
    if (image_browser_window)
        InvalidateRect(image_browser_window, nullptr, FALSE);
}

// Typed border width not yet applied by the field's delay counts as a change.
void commit_typed_border_width(HWND window)
{
    // OK and Cancel call this before they test preferences_modified. Without it a width typed just
    // before the key press would be left out of OK's question, and Cancel would not know that
    // there was something to undo.
    if (fetch_integer_control_value(GetDlgItem(window, preferences_border_width_id), &preferences.border_width))
        preferences_modified = true;
}

void redraw_after_preferences()
{
    invalidate_image_panes(false);
    invalidate_browser(false);
    refresh_all_images();
}

// Yes writes the settings file. No keeps the changes for this session only, as they are already in
// the global preferences. Cancel goes back to the open window with everything as it was.
void press_preferences_ok(HWND window)
{
    commit_typed_border_width(window);
    if (preferences_modified)
    {
        const int answer =
            show_message_box(frame_window, u"Save modified preferences for next session?", u"Confirm", MB_YESNOCANCEL);
        if (answer == IDCANCEL)
            return;
        if (answer == IDYES)
        {
            save_preferences(false);
            reload_clipping_bitmaps();
            reload_border_bitmaps();
        }
    }
    redraw_after_preferences();
    DestroyWindow(window);
}

// The handlers have already changed the live preferences, so cancelling means loading the copy
// saved when the window opened. When nothing was modified the load and the redraw are skipped.
void press_preferences_cancel(HWND window)
{
    commit_typed_border_width(window);
    if (preferences_modified)
    {
        load_preferences(true);
        // The copy may hold a different tablet choice, and that choice was acted on as soon as it
        // was picked, so the tablet is opened again under the restored value.
        open_tablet(frame_window);
        reload_clipping_bitmaps();
        reload_border_bitmaps();
        redraw_after_preferences();
    }
    DestroyWindow(window);
}

// Brings the controls back in line with the preferences after they were loaded from outside the
// controls, using the same tables that built them.
void show_preferences_values(HWND window)
{
    int n;
    const preferences_popup *popups = get_preferences_popups(&n);
    for (int i = 0; i < n; i++)
        set_popup_list_selection(GetDlgItem(window, popups[i].id), get_shown_index(popups[i].id));
    const swatch_field *swatches = get_swatch_fields(&n);
    for (int i = 0; i < n; i++)
        set_color_swatch_rgb(GetDlgItem(window, swatches[i].id), swatches[i].rgb[0], swatches[i].rgb[1],
                             swatches[i].rgb[2]);
    const preferences_record &p = preferences;
    set_integer_control_value(GetDlgItem(window, preferences_border_width_id), p.border_width);
    set_integer_control_value(GetDlgItem(window, preferences_size_warning_id), p.image_size_warning);
    set_integer_control_value(GetDlgItem(window, preferences_progress_threshold_id), p.progress_threshold / 1000000);
}

// Goes back to the settings file, not to the temporary copy that Cancel uses. If there is no such
// file, load_preferences leaves the defaults.
void press_preferences_reset(HWND window)
{
    if (show_message_box(frame_window, u"Reset preferences to last saved settings?", u"Confirm", MB_OKCANCEL) ==
        IDCANCEL)
        return;
    load_preferences(false);
    // The load changed only the record, so the controls have to be told their new values.
    show_preferences_values(window);
    reload_clipping_bitmaps();
    // What is in memory now comes from the last save, so OK has nothing to ask about.
    preferences_modified = false;
}

void on_preferences_command(HWND window, int id)
{
    switch (id)
    {
    case IDOK: press_preferences_ok(window); return;
    case IDCANCEL: press_preferences_cancel(window); return;
    case preferences_font_id: open_font_size(); return;
    case preferences_theme_id: open_theme(); return;
    case preferences_reset_id: press_preferences_reset(window); return;
    case preferences_save_options_id:
    {
        preferences_record &p = preferences;
        // The dialog gets pointers into the preferences themselves. A false result counts as a
        // change, a true one leaves the flag alone.
        if (!edit_save_options(&p.tiff_options, &p.jpeg_options, &p.bmp_options, &p.png_options, &p.gif_options, false,
                               0))
            preferences_modified = true;
        return;
    }
    case preferences_curve_options_id:
        if (!open_histogram_options_dialog())
            preferences_modified = true;
        return;
    default: return;
    }
}

// Takes the id and the item picked. An id outside the table is ignored; otherwise the value is
// stored at once, before the effects below, which depend on it.
void on_preferences_popup(int id, int index)
{
    const preferences_popup *popup = find_preferences_popup(id);
    if (!popup)
        return;
    *popup->field = get_popup_value(popup->rule, index);
    preferences_modified = true;
    // The tablet choice acts straight away, without waiting for OK.
    if (id == preferences_tablet_id)
        open_tablet(frame_window);
    if ((id == preferences_shadow_id || id == preferences_highlight_id) && is_clipping_shown())
        refresh_all_images();
}

void on_preferences_color(int id, COLORREF color)
{
    int n;
    const swatch_field *fields = get_swatch_fields(&n);
    for (int i = 0; i < n; i++)
    {
        if (fields[i].id != id)
            continue;
        // A COLORREF holds red in its lowest byte, then green, then blue: 0x004080FF is stored as
        // 255, 128, 64.
        fields[i].rgb[0] = int(color & 0xFF);
        fields[i].rgb[1] = int((color >> 8) & 0xFF);
        fields[i].rgb[2] = int((color >> 16) & 0xFF);
        preferences_modified = true;
        if (id == preferences_border_color_id)
            invalidate_frame_and_browser();
        else
        {
            // The clipping bitmaps are reloaded even when clipping is not shown, so they have the
            // new colour when it is turned on. The reload comes before the refresh, which would
            // otherwise draw with the old ones.
            reload_clipping_bitmaps();
            if (is_clipping_shown())
                refresh_all_images();
        }
    }
}

// The threshold arrives in millions, so 10 is stored as 10000000. The field's upper limit of 999
// gives 999000000, which still fits a 32-bit int. Ids of other controls return without setting the
// flag.
void on_preferences_integer(int id, int value)
{
    if (id == preferences_border_width_id)
        preferences.border_width = value;
    else if (id == preferences_size_warning_id)
        preferences.image_size_warning = value;
    else if (id == preferences_progress_threshold_id)
        preferences.progress_threshold = value * 1000000;
    else
        return;
    preferences_modified = true;
}

// The order matters: the font gives the controls their sizes, and the controls give the window its
// size.
void build_preferences_window(HWND window)
{
    init_ui_font(window, &preferences_font);
    int width = 0, height = 0;
    create_preferences_controls(window, &width, &height);
    size_window_to_client(window, width, height);
}

void destroy_preferences_controls(HWND window)
{
    // Asks for the first child again each time, because the one just found is gone; the loop ends
    // when no child is left.
    while (HWND child = GetWindow(window, GW_CHILD))
        DestroyWindow(child);
}

} // namespace

// Makes the row of buttons, then the two columns, and hands back the client size they need.
// preferences_font must already be set up for this window. The controls start from the values in
// preferences, so nothing has to be filled in afterwards.
void create_preferences_controls(HWND window, int *width, int *height)
{
    const ui_font &f = preferences_font;
    const int s = f.spacing;
    int x = s;
    for (auto [text, id] : {std::pair{u"OK", IDOK},
                            {u"Cancel", IDCANCEL},
                            {u"Font...", preferences_font_id},
                            {u"Theme...", preferences_theme_id},
                            {u"Reset", preferences_reset_id}})
        x = get_child_rect(make_text_wide_button(window, text, id, x, s, &f)).right + s;
    make_help_bar(window, x, s, preferences_help_id, &f);
    // The columns start below the button row, with one spacing above the buttons and one under
    // them.
    const int top = 2 * s + f.button_size;

    preferences_layout left{window, s, 0, 0, top, 0, 0, nullptr};
    // Measured before the column is filled, because begin_line places every control to the right
    // of this width.
    left.label_width =
        get_widest_label(window, {u"Border Color:", u"Border Width:", u"Silent:", u"Text Delay:", u"Clipped Pixels:",
                                  u"Image Size Warning:", u"Progress Bars:", u"On Separator Move:", u"On Zoom to Fit:",
                                  u"Units:", u"Clipboard:", u"Window Caption:", u"Recent File List:"});
    fill_left_column(&left);

    // The second column starts two spacings beyond the widest line of the first, so the left
    // column has to be filled before this.
    preferences_layout right{window, left.right + 2 * s, 0, 0, top, 0, 0, nullptr};
    right.label_width = get_widest_label(
        window, {u"On Startup:", u"On Exit:", u"On Close All Images:", u"On Workspace Script Load:", u"On Script Load:",
                 u"Save Script Images As:", u"Initial Dialog Position:", u"Version Numbers:", u"Use tablet:"});
    fill_right_column(&right);
    *width = std::max(x + f.button_size, right.right) + s;
    *height = std::max(left.y, right.y);
}

LRESULT preferences_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message)
    {
    case WM_CREATE:
        // Saved before the user can change anything; this is the state that Cancel returns to.
        save_preferences(true);
        preferences_modified = false;
        build_preferences_window(window);
        center_window_on_frame(window);
        // Focus goes to the window itself rather than to a control, so that Enter and Escape
        // arrive here as WM_CHAR.
        SetFocus(window);
        keep_window_on_monitor(window);
        return 0;
    case WM_DESTROY:
        // The font size and theme windows can be opened from here and are closed along with this
        // one.
        if (font_size_window)
            SendMessageW(font_size_window, WM_CLOSE, 0, 0);
        if (theme_window)
            SendMessageW(theme_window, WM_CLOSE, 0, 0);
        delete_gdi_object((HGDIOBJ *)&preferences_font.font);
        remove_popup_window(window);
        preferences_window = nullptr;
        return 0;
    case WM_CHAR:
        // 13 is Enter and 27 is Escape, the same as the OK and Cancel buttons.
        if (wparam == 13)
            press_preferences_ok(window);
        else if (wparam == 27)
            press_preferences_cancel(window);
        return 0;
    case WM_COMMAND:
        // lparam is the control's handle; it is zero for menu and accelerator commands, which are
        // ignored.
        if (lparam)
            on_preferences_command(window, LOWORD(wparam));
        return 0;
    // The close box acts as OK, question included. The message is not passed on, so answering
    // Cancel there leaves the window open.
    case WM_CLOSE: press_preferences_ok(window); return 0;
    case popup_list_changed_message: on_preferences_popup((int)wparam, (int)lparam); return 0;
    case color_changed_message: on_preferences_color((int)wparam, (COLORREF)lparam); return 0;
    case integer_changed_message: on_preferences_integer((int)wparam, (int)lparam); return 0;
    case image_bar_click_message:
        if ((int)wparam == preferences_help_id)
            show_help_topic(290);
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN: return answer_tool_control_color(message, wparam);
    case WM_DPICHANGED:
    {
        // lparam points to the rectangle Windows suggests for the new DPI. The window moves there
        // first, so that the font set up afterwards belongs to the new monitor.
        if (const RECT *r = (const RECT *)lparam)
            SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
        // The controls go before the font they draw with, and both go before the rebuild, which
        // makes new ones. Choices made so far survive because they are in the preferences, not in
        // the controls.
        destroy_preferences_controls(window);
        delete_gdi_object((HGDIOBJ *)&preferences_font.font);
        build_preferences_window(window);
        RECT outer;
        GetWindowRect(window, &outer);
        int x = outer.left, y = outer.top;
        // The rebuild sized the window to its controls and not to the suggested rectangle, so it
        // may reach past the monitor's edge. Only the position is corrected here; the size stays.
        fit_popup_on_monitor(window, outer.right - outer.left, outer.bottom - outer.top, &x, &y);
        SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Keeps a single window: a second call brings the open one to the front and leaves its place, size
// and contents alone. Returns false on every path, also when the window could not be created.
bool open_preferences()
{
    if (preferences_window)
    {
        SetWindowPos(preferences_window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return false;
    }
    HWND window = create_frame_popup(
        {.name = u"Preferences", .proc = preferences_window_proc, .style = CS_DBLCLKS, .extra_bytes = 0},
        {.title = u"Preferences", .style = preferences_style});
    if (!window)
        return false;
    preferences_window = window;
    keep_window_on_monitor(window);
    return false;
}
