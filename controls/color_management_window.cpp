/*
 * Runs the color management settings window: it lays out the rows of popups, changes the global
 * color_settings while the user works, and prints a summary of the profile files in the system
 * color folder. List changes reach on_list_change, which stores simple choices directly and, for
 * profiles and rendering intents, sends cm_apply_command so that apply_settings reloads the
 * profile slots from what the popups show. A snapshot is taken before the controls are built, so
 * finish can keep the edits or have revert_settings put the snapshot's values back. Both endings
 * go through close_window, whose DestroyWindow call leads to WM_DESTROY, where the window's state
 * is deleted.
 */
#include "controls/marker_drawing.h"
#include "controls/color_management_window.h"

#include <iterator>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "color/color_management.h"
#include "color/color_management_file.h"
#include "color/color_settings.h"
#include "color/profile_reader.h"
#include "color/profile_store.h"
#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/dialog_placement.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/popup_list.h"
#include "controls/popup_windows.h"
#include "controls/profile_choice.h"
#include "controls/ui_font.h"
#include "display/tool_windows.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/window_class.h"
#include "framework/settings_files.h"
#include "image/tree_walk.h"
#include "platform/print/print_dialog.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "platform/win/win_print.h"

// Set in WM_CREATE and cleared in WM_DESTROY. open_color_management_window tests it to raise the
// existing window instead of creating a second one.
HWND color_management_window = nullptr;
// The hooks start out null, so a caller has to test the pointer first, as update_proofing_buttons
// does.
color_management_window_hooks color_management_calls = {};

namespace
{
namespace color_management_parts
{

constexpr DWORD cm_style = WS_POPUP | WS_DLGFRAME | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
constexpr int cm_help_topic = 210;
// Limits the names gathered from the curves folder; the fixed "None" entry is not counted in it.
constexpr int max_curves_names = 1234;

// Holds plain values and file paths, not profile bytes. Going back to a snapshot therefore means
// reading a profile file again whenever its path has changed since.
struct color_management_window_settings_snapshot
{
    int32_t enabled;
    char16_t paths[6][path_buffer_size];
    int32_t onmismatch, onbatchmismatch, onmultiplemismatch, ontransformationmismatch;
    char16_t monitor_path[path_buffer_size];
    int32_t monitor_intent, monitor_proofing_intent;
    char16_t proof_path[path_buffer_size];
    int32_t proofing_intent, gamutalarm;
    int32_t gamut_alarm_color[3];
    char16_t monitor_curves_file[path_buffer_size];
    int32_t monitor_curves_on_startup;
};

// State of one window, allocated in WM_CREATE, attached to the window and deleted in WM_DESTROY.
// After a call that can destroy the window, a pointer to it must not be used again.
struct cm_window
{
    HWND window;
    ui_font font;
    // Child windows in creation order, recorded so that destroy_controls can remove them before a
    // rebuild at another DPI.
    std::vector<HWND> controls;
    // Set by an edit or a loaded file. While it is false, OK and Cancel close the window without
    // asking.
    bool modified;
    color_management_window_settings_snapshot snapshot;
    // The item list last given to the curves popup, kept because select_curves_item walks it to
    // turn a file name into an index.
    std::u16string curves_list;
    // Client y positions of the etched lines between the groups of rows. The layout fills them in
    // and paint draws them, so they must be set before the first WM_PAINT.
    int separators[4];
    // Client size in pixels, worked out by create_color_management_controls and applied by build.
    int width, height;
};

// Lets is_color_management_modified answer without a window handle; null while no window is open.
cm_window *open_cm = nullptr;

// The six working and assumed profile slots with their popups, in the snapshot's order.
struct slot_popup
{
    int id;
    // A pointer to member, so that one loop over the table can reach the slot in color_settings.
    // The snapshot, apply, revert and refresh code all use this table, which keeps popup, slot and
    // snapshot index in step.
    profile_slot color_management_settings::*slot;
};
const slot_popup slot_popups[6] = {
    {cm_working_rgb_id, &color_management_settings::wcsprofile},
    {cm_working_gray_id, &color_management_settings::gray_wcsprofile},
    {cm_assumed_rgb_id, &color_management_settings::acsprofile},
    {cm_assumed_gray_id, &color_management_settings::gray_acsprofile},
    {cm_camera_rgb_id, &color_management_settings::arprofile},
    {cm_camera_gray_id, &color_management_settings::gray_arprofile},
};

// Popup list format: the label (empty here), then the items, each ended by a zero, then a
// character of value 1. The embedded zeros mean that the length has to be passed along when a
// string is made from it. There are five items, so valid indices run from 0 to 4.
const char16_t intents[] = u"\0Maintain Full Gamut\0Preserve Saturation\0Preserve Identical Colors\0"
                           u"Preserve Identical Colors and White Point\0"
                           u"Preserve Identical Colors + Black Point Compensation\0\1";

// Copies values out of color_settings, with the six slot paths in slot_popups order. It has to run
// before the first edit, because revert_settings treats the result as the state to return to.
void take_snapshot(color_management_window_settings_snapshot *s)
{
    const color_management_settings &c = color_settings;
    s->enabled = c.enabled;
    for (int i = 0; i < 6; i++)
        copy_text((c.*slot_popups[i].slot).path, s->paths[i], path_buffer_size);
    s->onmismatch = c.onmismatch;
    s->onbatchmismatch = c.onbatchmismatch;
    s->onmultiplemismatch = c.onmultiplemismatch;
    s->ontransformationmismatch = c.ontransformationmismatch;
    copy_text(c.monitorprofile.path, s->monitor_path, path_buffer_size);
    s->monitor_intent = c.monitor_intent;
    s->monitor_proofing_intent = c.monitor_proofing_intent;
    copy_text(c.proofprofile.path, s->proof_path, path_buffer_size);
    s->proofing_intent = c.proofing_intent;
    s->gamutalarm = c.gamutalarm;
    for (int i = 0; i < 3; i++)
        s->gamut_alarm_color[i] = c.gamut_alarm_color[i];
    copy_text(c.monitor_curves_file, s->monitor_curves_file, path_buffer_size);
    s->monitor_curves_on_startup = c.monitor_curves_on_startup;
}

void update_proofing_buttons()
{
    if (color_management_calls.update_proofing_buttons)
        color_management_calls.update_proofing_buttons();
}

// Empties the slot, then reads the file of the path.
void reload_slot(profile_slot *slot, const char16_t *path)
{
    free_profile_slot(slot);
    copy_text(path, slot->path, path_buffer_size);
    // An empty path stands for no profile: the slot stays empty and no file is opened.
    if (path[0])
        read_profile_file(path, &slot->bytes, &slot->size);
}

// Empties the slot, then finds the profile of the description and reads it; true when a
// profile was named but its file could not be opened.
bool load_slot_by_description(profile_slot *slot, const char16_t *description)
{
    free_profile_slot(slot);
    slot->path[0] = 0;
    if (!description[0] || is_same_text(description, u"None"))
        return false;
    char16_t path[path_buffer_size];
    // A true result means that the lookup failed. The slot stays empty and the answer is false,
    // since no file was tried.
    if (load_profile_by_description(description, path))
        return false;
    // The path is stored before the read so that it is still there when opening fails;
    // apply_settings puts it into its error message.
    copy_text(path, slot->path, path_buffer_size);
    bool open_failed = false;
    read_profile_file(path, &slot->bytes, &slot->size, &open_failed);
    return open_failed;
}

// Finds a child by its id, which works as soon as the control exists under the window. The handle
// is looked up anew on each call, so it stays right after a DPI change has replaced the controls.
HWND control(cm_window *w, int id)
{
    return GetDlgItem(w->window, id);
}

// Callers with a buffer of 1001 characters pass 1000, which leaves room for the terminator.
void popup_text(cm_window *w, int id, char16_t *text, int n)
{
    get_profile_choice(control(w, id), text, n);
}

// Takes the profile choices from the popups, not from color_settings, and reloads every slot from
// the description shown. Code that changes the slots by another route, such as load_settings, must
// refresh the popups first, or the old choices would be loaded over the new ones.
void apply_settings(cm_window *w)
{
    color_management_settings &c = color_settings;
    // Comes before the slots are emptied and refilled below, so that transforms made from the
    // earlier profiles are gone by then.
    drop_all_color_transforms();
    char16_t text[1001];
    for (const slot_popup &p : slot_popups)
    {
        popup_text(w, p.id, text, 1000);
        load_slot_by_description(&(c.*p.slot), text);
    }
    popup_text(w, cm_monitor_profile_id, text, 1000);
    // With source 0 the system's monitor profile takes precedence over the popup. If it can't be
    // fetched or has no readable description, text still holds the popup's choice and that is used
    // instead.
    if (c.monitor_source == 0)
    {
        uint8_t *bytes = nullptr;
        int32_t size = 0;
        if (!get_system_monitor_profile(&bytes, &size))
        {
            // The system's profile has no file name here; its description finds the file.
            char16_t description[1001] = {};
            // The getters return zero on success, so the negated tests here mean "it worked". The
            // buffer belongs to this code and is freed once the description has been read.
            if (!get_profile_description(bytes, size, description, 1000))
                copy_text(description, text, 1001);
            std::free(bytes);
        }
    }
    // Reported only when a file was found for the description but would not open; "None" and an
    // unknown description both give false.
    if (load_slot_by_description(&c.monitorprofile, text))
        report_error(u"Monitor profile not found: %s", c.monitorprofile.path);
    free_profile_slot(&c.proofprofile);
    c.proofprofile.path[0] = 0;
    // Called while the proofing slot is empty and again after a load, so the buttons also follow a
    // change to "None".
    update_proofing_buttons();
    popup_text(w, cm_proofing_profile_id, text, 1000);
    if (text[0] && !is_same_text(text, u"None"))
    {
        load_slot_by_description(&c.proofprofile, text);
        update_proofing_buttons();
    }
    check_color_management_profiles();
}

// Puts the snapshot's values back into color_settings. Plain values are copied over, while a
// profile is read from disk again only if its path differs, so untouched slots keep the bytes they
// already hold. The controls are not refreshed, because finish closes the window straight
// afterwards.
void revert_settings(cm_window *w)
{
    color_management_settings &c = color_settings;
    const color_management_window_settings_snapshot &s = w->snapshot;
    c.enabled = s.enabled;
    for (int i = 0; i < 6; i++)
    {
        profile_slot &slot = c.*slot_popups[i].slot;
        if (!is_same_text(slot.path, s.paths[i]))
            reload_slot(&slot, s.paths[i]);
    }
    c.onmismatch = s.onmismatch;
    c.onbatchmismatch = s.onbatchmismatch;
    c.onmultiplemismatch = s.onmultiplemismatch;
    c.ontransformationmismatch = s.ontransformationmismatch;
    if (!is_same_text(c.monitorprofile.path, s.monitor_path))
        reload_slot(&c.monitorprofile, s.monitor_path);
    c.monitor_intent = s.monitor_intent;
    c.monitor_proofing_intent = s.monitor_proofing_intent;
    if (!is_same_text(c.proofprofile.path, s.proof_path))
    {
        reload_slot(&c.proofprofile, s.proof_path);
        // The buttons are updated after the slot has been reloaded, so the hook finds the restored
        // profile in place.
        update_proofing_buttons();
    }
    c.proofing_intent = s.proofing_intent;
    c.gamutalarm = s.gamutalarm;
    for (int i = 0; i < 3; i++)
        c.gamut_alarm_color[i] = s.gamut_alarm_color[i];
    copy_text(s.monitor_curves_file, c.monitor_curves_file, path_buffer_size);
    c.monitor_curves_on_startup = s.monitor_curves_on_startup;
}

// DestroyWindow sends WM_DESTROY before it returns, and that handler deletes w. Nothing may touch
// w after this call, so callers return at once. The images are refreshed first, with the final
// settings already in force.
void close_window(cm_window *w)
{
    update_proofing_buttons();
    refresh_all_images();
    DestroyWindow(w->window);
}

// OK: keep (and save) or revert.  Cancel: revert or keep without saving.
void finish(cm_window *w, bool ok)
{
    // With nothing changed there is nothing to keep or revert, so no question is asked.
    if (!w->modified)
    {
        close_window(w);
        return;
    }
    const int answer =
        ok ? show_message_box(frame_window,
                              u"Retain modified color management settings?.\nClick Yes to retain new settings.\n"
                              u"Click No to revert to previous settings.",
                              u"Warning", MB_YESNOCANCEL)
           : show_message_box(frame_window,
                              u"Abandon modified settings?.\nClick Yes to revert to previous settings.\n"
                              u"Click No to retain new settings.",
                              u"Warning", MB_YESNOCANCEL);
    // Cancel in the question leaves the window open with the edits and the modified flag as they
    // were.
    if (answer == IDCANCEL)
        return;
    // The two questions are worded in opposite ways: after OK, Yes keeps the edits; after Cancel,
    // Yes abandons them and No keeps them. Changing either text means changing this test too.
    const bool keep = ok ? answer == IDYES : answer == IDNO;
    if (keep)
    {
        apply_settings(w);
        // Reports a default file that cannot be written; the settings stay in force.
        if (ok)
            save_color_management_settings(settings_folder);
    }
    else
        revert_settings(w);
    close_window(w);
}

// Creates a right-aligned label in the left column. The font is sent separately because a new
// STATIC control starts with the system font. The label moves down by half a spacing to sit level
// with the popup on its row.
int make_label(cm_window *w, const char16_t *text, int y, int label_width)
{
    const ui_font &f = w->font;
    HWND label = CreateWindowExW(0, u"STATIC", text, WS_CHILD | WS_VISIBLE | SS_RIGHT, f.spacing, y + f.spacing / 2,
                                 label_width, f.text_height, w->window, nullptr, nullptr, nullptr);
    if (label)
    {
        SendMessageW(label, WM_SETFONT, (WPARAM)f.font, 0);
        w->controls.push_back(label);
    }
    return label_width;
}

int width_of(HWND c)
{
    // The rectangle starts out zero, so a null or dead handle, for which GetWindowRect fails,
    // gives a width of 0 and the layout carries on.
    RECT r{};
    GetWindowRect(c, &r);
    return r.right - r.left;
}

int height_of(HWND c)
{
    RECT r{};
    GetWindowRect(c, &r);
    return r.bottom - r.top;
}

// Records a control for later removal and passes the handle through, so that creation calls can be
// wrapped in it. A null handle is returned but not recorded.
HWND keep(cm_window *w, HWND c)
{
    if (c)
        w->controls.push_back(c);
    return c;
}

// Builds the popup list format: label, items and end mark. For the items "No" and "Yes" with no
// label it gives a zero, "No", a zero, "Yes", a zero, the value 1 and a zero: 1 + 3 + 4 + 2 = 10
// characters. The end mark has to follow the last item, as it is what ends a walk over the list.
std::u16string make_item_list(std::initializer_list<const char16_t *> items, const char16_t *label = u"")
{
    std::u16string list = label;
    list.push_back(0);
    for (const char16_t *item : items)
    {
        list += item;
        list.push_back(0);
    }
    list.push_back(1);
    list.push_back(0);
    return list;
}

// Selects the popup item that matches the stored curves file. The folder and extension are removed
// first, because the list shows bare names, and case is ignored in the comparison. With no stored
// file, index 0 ("None") is selected.
void select_curves_item(cm_window *w, HWND list, bool report)
{
    char16_t name[path_buffer_size] = {};
    if (color_settings.monitor_curves_file[0])
    {
        get_file_name(color_settings.monitor_curves_file, name);
        strip_extension(name);
    }
    if (!name[0])
    {
        set_popup_list_selection(list, 0);
        return;
    }
    // Items after the label: "None" is 0, the names follow.
    int index = 0;
    const char16_t *item = w->curves_list.c_str();
    item += std::char_traits<char16_t>::length(item) + 1; // the label
    // Steps from item to item by length plus one for the zero, and stops at the end mark of value
    // 1 or at an empty item. With the items "None", "Cool", "Warm" and the name "warm", index has
    // reached 2 at the match.
    for (; *item != 1 && *item; item += std::char_traits<char16_t>::length(item) + 1, index++)
        if (is_same_text_nocase(item, name))
        {
            set_popup_list_selection(list, index);
            return;
        }
    if (report)
        report_error(u"Monitor curve file not found: %s", name);
    set_popup_list_selection(list, 1);
}

// Lays out the window from top to bottom, with y as the running position, and leaves the needed
// client size in width and height. It is used for the first build and again after a DPI change, so
// it takes every choice from color_settings and keeps nothing from earlier controls.
void create_color_management_controls(cm_window *w, bool report_missing_curves)
{
    const ui_font &f = w->font;
    const color_management_settings &c = color_settings;
    const int s = f.spacing, b = f.button_size;
    HWND win = w->window;
    w->controls.clear();
    // Row 1: the buttons.
    int x = s, y = s;
    for (auto [text, id] : {std::pair<const char16_t *, int>{u"Load...", cm_load_id},
                            {u"Save As...", cm_save_id},
                            {u"Print Profile List...", cm_print_id},
                            {u"Cancel", cm_cancel_id},
                            {u"OK", cm_ok_id}})
    {
        // The button is as wide as its text plus a spacing on both sides. With a spacing of 4 and
        // a text of 30 pixels, it is 38 wide and the next one starts 42 further right.
        const int bw = get_text_width(text, win, &f) + 2 * s;
        HWND button = keep(w, CreateWindowExW(0, u"Button", text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, y, bw, b,
                                              win, (HMENU)(intptr_t)id, nullptr, nullptr));
        if (button)
            SendMessageW(button, WM_SETFONT, (WPARAM)f.font, 0);
        x += bw + s;
    }
    const char16_t *help_bitmap[] = {u"Help.bmp"}, *help_tip[] = {u"Help"};
    keep(w, create_image_bar(x, y, image_bar_plain, b, 1, 1, help_bitmap, help_tip, win, cm_help_id));
    int widest_row = x + b + 7;
    y += b + 7 + s;

    // Needed only to find the widest label before the first row is placed. The text of a new row
    // belongs here as well, since make_label gives its labels this fixed width.
    static const char16_t *const labels[] = {u"Color Management:",
                                             u"RGB Working Color Space:",
                                             u"RGB Assumed File Profile:",
                                             u"RGB Assumed Camera Profile:",
                                             u"Gray Working Color Space:",
                                             u"Gray Assumed File Profile:",
                                             u"Gray Assumed Camera Profile:",
                                             u"On Profile Mismatch:",
                                             u"On Startup:",
                                             u"Monitor Profile:",
                                             u"Monitor Rendering Intent:",
                                             u"Color Manage Thumbnails:",
                                             u"Proofing Profile:",
                                             u"Proofing Rendering Intent:",
                                             u"Monitor Proofing Rendering Intent:",
                                             u"Gamut Alarm:",
                                             u"Monitor Curves On Startup:"};
    int label_width = 0;
    for (const char16_t *l : labels)
        label_width = std::max(label_width, get_text_width(l, win, &f));
    const int cx = s + label_width + 2 * s;
    int row_height = b + 7;
    // Moves y down by the taller of the control and the standard row, plus a spacing. With b = 24
    // and s = 4 the standard row is 31, so a popup 20 high advances y by 35 and one 40 high by 44.
    auto next_row = [&](int height) { y += std::max(height, row_height) + s; };
    // Takes a right edge in client coordinates and remembers the largest distance from cx, the
    // left edge of the popup column.
    auto row_width = [&](int right) { widest_row = std::max(widest_row, right - cx); };
    auto list_row = [&](const char16_t *label, int id, int index, const std::u16string &items)
    {
        make_label(w, label, y, label_width);
        HWND list = keep(w, create_popup_list(cx, y, win, index, items.c_str(), id));
        row_width(cx + width_of(list));
        next_row(height_of(list));
        return list;
    };
    // The profile popups of the column line up at the width of the widest.
    HWND profile_popups[8];
    int profile_popup_count = 0;
    auto profile_row = [&](const char16_t *label, int id, const char16_t *profiles, const profile_slot &slot)
    {
        make_label(w, label, y, label_width);
        HWND list = keep(w, create_profile_popup_list(cx, y, win, profiles, slot.bytes, slot.size, id));
        if (list && profile_popup_count < 8)
            profile_popups[profile_popup_count++] = list;
        // No row_width here, unlike list_row: the final width is known only after
        // even_popup_list_widths has run at the end.
        next_row(height_of(list));
        return list;
    };
    list_row(u"Color Management:", cm_enabled_id, c.enabled ? 1 : 0, make_item_list({u"Disabled", u"Enabled"}));
    w->separators[0] = y;
    y += s;
    profile_row(u"RGB Working Color Space:", cm_working_rgb_id, working_rgb_profile_list, c.wcsprofile);
    profile_row(u"RGB Assumed File Profile:", cm_assumed_rgb_id, rgb_input_profile_list, c.acsprofile);
    profile_row(u"RGB Assumed Camera Profile:", cm_camera_rgb_id, rgb_input_profile_list, c.arprofile);
    profile_row(u"Gray Working Color Space:", cm_working_gray_id, working_gray_profile_list, c.gray_wcsprofile);
    profile_row(u"Gray Assumed File Profile:", cm_assumed_gray_id, gray_input_profile_list, c.gray_acsprofile);
    profile_row(u"Gray Assumed Camera Profile:", cm_camera_gray_id, gray_input_profile_list, c.gray_arprofile);
    auto pair_row = [&](const char16_t *label, int id1, int index1, const std::u16string &items1, int id2, int index2,
                        const std::u16string &items2)
    {
        // A null label leaves the column empty, so the batch row reads as a continuation of the
        // mismatch row above it.
        if (label)
            make_label(w, label, y, label_width);
        HWND first = keep(w, create_popup_list(cx, y, win, index1, items1.c_str(), id1));
        HWND second = keep(w, create_popup_list(cx + width_of(first) + s, y, win, index2, items2.c_str(), id2));
        row_width(cx + width_of(first) + s + width_of(second));
        next_row(std::max(height_of(first), height_of(second)));
    };
    pair_row(u"On Profile Mismatch:", cm_on_mismatch_id, c.onmismatch,
             make_item_list({u"Ask on Mismatch", u"Convert", u"Don't Convert"}, u"Open File:"),
             cm_on_multiple_mismatch_id, c.onmultiplemismatch,
             make_item_list({u"Ask on Mismatch", u"Convert", u"Don't Convert"}, u"Open List:"));
    pair_row(nullptr, cm_on_batch_mismatch_id, c.onbatchmismatch,
             make_item_list({u"Ask on Mismatch", u"Convert", u"Don't Convert"}, u"Batch:"),
             cm_on_transformation_mismatch_id, c.ontransformationmismatch,
             make_item_list({u"Warn on Mismatch", u"No Warning"}, u"Transformation:"));
    // The line's position is recorded first, then y moves on by a spacing so that the next group
    // starts clear of it.
    w->separators[1] = y;
    y += s;
    list_row(u"On Startup:", cm_monitor_source_id, c.monitor_source == 0 ? 0 : 1,
             make_item_list({u"Set Monitor Profile from System Settings", u"Ignore System Monitor Profile Settings"}));
    HWND monitor = profile_row(u"Monitor Profile:", cm_monitor_profile_id, monitor_profile_list, c.monitorprofile);
    // While the system's profile is in use, the popup shows the profile but can't be changed.
    // on_list_change switches this state when the source changes.
    EnableWindow(monitor, c.monitor_source != 0);
    // The explicit length keeps the embedded zeros, which a plain construction from the pointer
    // would stop at. The subtracted 1 is the literal's own terminator, which the string supplies
    // itself.
    const std::u16string intent_list(intents, sizeof(intents) / sizeof(char16_t) - 1);
    // The stored intent may come from a file, so it is forced into 0 to 4, the indices of the five
    // items; a stored 7 would show the last one.
    list_row(u"Monitor Rendering Intent:", cm_monitor_intent_id, std::clamp(int(c.monitor_intent), 0, 4), intent_list);
    list_row(u"Color Manage Thumbnails:", cm_thumbnails_id, c.cm_thumbnails ? 1 : 0, make_item_list({u"No", u"Yes"}));
    w->separators[2] = y;
    y += s;
    profile_row(u"Proofing Profile:", cm_proofing_profile_id, proofing_profile_list, c.proofprofile);
    list_row(u"Proofing Rendering Intent:", cm_proofing_intent_id, std::clamp(int(c.proofing_intent), 0, 4),
             intent_list);
    list_row(u"Monitor Proofing Rendering Intent:", cm_monitor_proofing_intent_id,
             std::clamp(int(c.monitor_proofing_intent), 0, 4), intent_list);
    {
        make_label(w, u"Gamut Alarm:", y, label_width);
        HWND alarm = keep(w, create_popup_list(cx, y, win, c.gamutalarm ? 1 : 0,
                                               make_item_list({u"Off", u"On"}).c_str(), cm_gamut_alarm_id));
        HWND swatch = keep(w, create_color_swatch(cx + width_of(alarm) + 3 * s, y, win, u"Color:", u"Gamut Alarm Color",
                                                  c.gamut_alarm_color[0] & 255, c.gamut_alarm_color[1] & 255,
                                                  c.gamut_alarm_color[2] & 255, cm_gamut_color_id, 1, 0));
        row_width(cx + width_of(alarm) + 3 * s + width_of(swatch));
        next_row(std::max(height_of(alarm), height_of(swatch)));
    }
    w->separators[3] = y;
    y += s;
    {
        make_label(w, u"Monitor Curves On Startup:", y, label_width);
        // The first call with null only measures and the second fills the buffer, which must
        // already have that size.
        const int n = list_monitor_curves_files(nullptr);
        w->curves_list.assign(size_t(n), u'\0');
        list_monitor_curves_files(w->curves_list.data());
        HWND list = keep(w, create_popup_list(cx, y, win, 0, w->curves_list.c_str(), cm_curves_list_id));
        select_curves_item(w, list, report_missing_curves);
        const int check_width = get_text_width(u"Enabled", win, &f) + b + s;
        // BS_CHECKBOX does not toggle by itself: a click only sends WM_COMMAND, and the window
        // procedure flips the setting and sets the mark.
        HWND check = keep(w, CreateWindowExW(0, u"Button", u"Enabled", WS_CHILD | WS_VISIBLE | BS_CHECKBOX,
                                             cx + width_of(list) + s, y, check_width, b, win,
                                             (HMENU)(intptr_t)cm_curves_check_id, nullptr, nullptr));
        if (check)
        {
            SendMessageW(check, WM_SETFONT, (WPARAM)f.font, 0);
            SendMessageW(check, BM_SETCHECK, c.monitor_curves_on_startup ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        row_width(cx + width_of(list) + s + check_width);
        next_row(std::max(height_of(list), b));
    }
    // Widths are evened once all eight popups exist, and only then measured, so that the window is
    // wide enough for the final size.
    even_popup_list_widths(profile_popups, profile_popup_count);
    for (int i = 0; i < profile_popup_count; i++)
        row_width(cx + width_of(profile_popups[i]));
    // The popup column starts at label_width + 3 * s, so one more spacing is left as the right
    // margin. With s = 4, labels of 100 and a widest row of 300, the column starts at 112, the row
    // ends at 412 and the width is 416.
    w->width = s + label_width + 3 * s + widest_row;
    w->height = y;
}

void destroy_controls(cm_window *w)
{
    // IsWindow skips handles that are already gone. Clearing the list afterwards keeps a rebuild
    // from destroying the same handles twice.
    for (HWND c : w->controls)
        if (IsWindow(c))
            DestroyWindow(c);
    w->controls.clear();
}

// Updates the existing controls in place from color_settings after a file has been loaded. Profile
// popups are matched by the bytes of the slot's profile, not by its path.
void set_controls_from_settings(cm_window *w)
{
    const color_management_settings &c = color_settings;
    set_popup_list_selection(control(w, cm_enabled_id), c.enabled ? 1 : 0);
    for (const slot_popup &p : slot_popups)
        select_profile_choice(control(w, p.id), (c.*p.slot).bytes, (c.*p.slot).size);
    set_popup_list_selection(control(w, cm_on_mismatch_id), c.onmismatch);
    set_popup_list_selection(control(w, cm_on_batch_mismatch_id), c.onbatchmismatch);
    set_popup_list_selection(control(w, cm_on_multiple_mismatch_id), c.onmultiplemismatch);
    set_popup_list_selection(control(w, cm_on_transformation_mismatch_id), c.ontransformationmismatch);
    select_profile_choice(control(w, cm_monitor_profile_id), c.monitorprofile.bytes, c.monitorprofile.size);
    EnableWindow(control(w, cm_monitor_profile_id), c.monitor_source != 0);
    set_popup_list_selection(control(w, cm_monitor_intent_id), c.monitor_intent);
    set_popup_list_selection(control(w, cm_monitor_proofing_intent_id), c.monitor_proofing_intent);
    select_profile_choice(control(w, cm_proofing_profile_id), c.proofprofile.bytes, c.proofprofile.size);
    set_popup_list_selection(control(w, cm_proofing_intent_id), c.proofing_intent);
    set_popup_list_selection(control(w, cm_gamut_alarm_id), c.gamutalarm ? 1 : 0);
    set_color_swatch_rgb(control(w, cm_gamut_color_id), c.gamut_alarm_color[0] & 255, c.gamut_alarm_color[1] & 255,
                         c.gamut_alarm_color[2] & 255);
}

void load_settings(cm_window *w)
{
    char16_t path[path_buffer_size] = {};
    // Brackets the file dialog and must be matched by end_modal_box on every path, so the result
    // is kept in a variable and tested only after the closing call.
    begin_modal_box();
    const bool cancelled =
        !settings_dialogs.open_file_dialog ||
        settings_dialogs.open_file_dialog(path, path_buffer_size, u"Color Management Files", u"*.Color Management",
                                          u"Color Management Settings", u"Load Color Management Settings");
    end_modal_box();
    if (cancelled)
        return;
    // A file of another kind is reported by the reader and changes nothing: the record and
    // these controls stay as they were.
    if (load_color_management_file(path))
        return;
    check_color_management_profiles();
    // Must come before apply_settings, which reads the popups: with the old choices still showing,
    // it would replace the profiles just loaded.
    set_controls_from_settings(w);
    update_proofing_buttons();
    apply_settings(w);
    // Loading counts as an edit, so closing asks whether to keep it and No after OK goes back to
    // the snapshot.
    w->modified = true;
}

void save_settings(cm_window *)
{
    char16_t path[path_buffer_size] = {};
    // Asks again until the path has the right extension or the dialog is cancelled.
    // check_extension gives zero for a match. Otherwise the extension is replaced, so "a.txt"
    // becomes "a.color management", and the dialog opens again with that path for the user to
    // confirm.
    for (;;)
    {
        begin_modal_box();
        const bool cancelled =
            !settings_dialogs.save_file_dialog ||
            settings_dialogs.save_file_dialog(path, u"Color Management Files", u"*.color management",
                                              u"Color Management Settings", u"Save Color Management Settings", true);
        end_modal_box();
        if (cancelled)
            return;
        if (!check_extension(path, u".color management"))
            break;
        report_error(u"Color management settings files must have an extension of .color management");
        strip_extension(path);
        add_default_extension(path, u".color management");
    }
    save_color_management_file(path);
}

// The summary's printer resolution: text stays sharp on paper and in the PDF.
constexpr int summary_printer_dpi = 150;

void print_summary(cm_window *)
{
    print_dialog_request request;
    request.owner = frame_window;
    request.title = u"Print Profile List";
    request.document = u"ICC Profiles";
    print_dialog chosen{};
    const print_dialog_result result = run_print_dialog(&request, &chosen);
    if (result == print_dialog_cancelled)
        return;
    // A device context is made only for an accepted dialog. Any other result that is not a cancel
    // leaves dc null and ends in the same error message as a failed creation.
    HDC dc = result == print_dialog_accepted ? create_print_dialog_dc(&chosen, summary_printer_dpi) : nullptr;
    if (!dc)
    {
        report_error(u"Error setting up printer");
        return;
    }
    DOCINFOW doc{};
    doc.cbSize = sizeof(doc);
    doc.lpszDocName = u"ICC Profiles";
    // The first page is started here. print_profile_summary starts any further pages itself and
    // leaves the last one open, so the matching EndPage and EndDoc are also here.
    if (StartDocW(dc, &doc) > 0 && StartPage(dc) > 0)
    {
        // True means failure: the document is aborted instead of being printed incomplete.
        if (print_profile_summary(dc))
            AbortDoc(dc);
        else
        {
            EndPage(dc);
            EndDoc(dc);
        }
    }
    DeleteDC(dc);
}

// Handles a new choice in a popup. Settings that affect the profiles or transforms are stored
// first and then applied by sending cm_apply_command; SendMessageW returns after apply_settings
// has finished. The mismatch, thumbnail and startup curve choices are only stored.
void on_list_change(cm_window *w, int id, int index)
{
    color_management_settings &c = color_settings;
    w->modified = true;
    switch (id)
    {
    case cm_enabled_id:
        c.enabled = index;
        SendMessageW(w->window, WM_COMMAND, cm_apply_command, 0);
        update_proofing_buttons();
        return;
    case cm_working_rgb_id:
    case cm_working_gray_id:
    case cm_assumed_rgb_id:
    case cm_assumed_gray_id:
    case cm_camera_rgb_id:
    case cm_camera_gray_id:
    case cm_monitor_profile_id:
    // Nothing is stored here for a profile popup, because apply_settings reads the new description
    // from the control itself.
    case cm_proofing_profile_id: SendMessageW(w->window, WM_COMMAND, cm_apply_command, 0); return;
    case cm_monitor_source_id:
    {
        c.monitor_source = index;
        if (index == 0)
        {
            uint8_t *bytes = nullptr;
            int32_t size = 0;
            // A true result means that the system has no profile to offer. The source then falls
            // back to 1, and the popup is moved back to match, so setting and display agree.
            if (get_system_monitor_profile(&bytes, &size))
            {
                report_error(u"No system monitor profile defined");
                c.monitor_source = 1;
                set_popup_list_selection(control(w, cm_monitor_source_id), 1);
            }
            std::free(bytes);
            check_color_management_profiles();
            select_profile_choice(control(w, cm_monitor_profile_id), c.monitorprofile.bytes, c.monitorprofile.size);
        }
        // Uses the stored source, not index, because the fallback above may have changed it from 0
        // to 1.
        EnableWindow(control(w, cm_monitor_profile_id), c.monitor_source != 0);
        return;
    }
    case cm_monitor_intent_id:
        c.monitor_intent = index;
        SendMessageW(w->window, WM_COMMAND, cm_apply_command, 0);
        return;
    case cm_monitor_proofing_intent_id:
        c.monitor_proofing_intent = index;
        SendMessageW(w->window, WM_COMMAND, cm_apply_command, 0);
        return;
    case cm_on_mismatch_id: c.onmismatch = index; return;
    case cm_on_batch_mismatch_id: c.onbatchmismatch = index; return;
    case cm_on_multiple_mismatch_id: c.onmultiplemismatch = index; return;
    case cm_on_transformation_mismatch_id: c.ontransformationmismatch = index; return;
    case cm_proofing_intent_id:
        c.proofing_intent = index;
        SendMessageW(w->window, WM_COMMAND, cm_apply_command, 0);
        return;
    case cm_gamut_alarm_id:
        c.gamutalarm = index;
        SendMessageW(w->window, WM_COMMAND, cm_apply_command, 0);
        return;
    case cm_curves_list_id:
    {
        char16_t name[path_buffer_size] = {};
        // The list holds bare names, so the full path is put together again from the folder and
        // extension. "Warm" becomes the file "Warm.monitor curves" in the "Monitor Curves" folder
        // under settings_folder, while "None" clears the path.
        get_popup_list_text(control(w, cm_curves_list_id), name, path_buffer_size - 1);
        if (!name[0] || is_same_text(name, u"None"))
            c.monitor_curves_file[0] = 0;
        else
        {
            char16_t path[path_buffer_size] = {};
            join_path(path, settings_folder, u"Monitor Curves");
            append_path(path, name);
            append_text(path, path_buffer_size, u".monitor curves");
            copy_text(path, c.monitor_curves_file, path_buffer_size);
        }
        return;
    }
    case cm_thumbnails_id: c.cm_thumbnails = index; return;
    default: return;
    }
}

void paint(cm_window *w, HDC dc)
{
    RECT client{};
    GetClientRect(w->window, &client);
    // Fills with the same stock gray that WM_CTLCOLORSTATIC returns, so the labels blend into the
    // background.
    FillRect(dc, &client, (HBRUSH)GetStockObject(GRAY_BRUSH));
    draw_etched_lines(dc, 0, client.right, w->separators, int(std::size(w->separators)));
}

// The controls come first because their layout yields the client size; the window is then sized
// and finally moved to fit its monitor. The flag is false on a rebuild, so a missing curves file
// isn't reported a second time.
void build(cm_window *w, bool report_missing_curves)
{
    create_color_management_controls(w, report_missing_curves);
    set_tool_client_size(w->window, w->width, w->height);
    fit_tool_window_on_monitor(w->window);
}

// A text line of the summary at y inches.
void print_line(HDC dc, const char16_t *text, double y_inches, int dpi_x, int dpi_y)
{
    // Converts inches to device units with a fixed left margin of 0.75 inch. At 150 dpi, x is
    // 112.5, rounded to 113, and a y of 0.5 inch becomes 75.
    TextOutW(dc, int(std::lround(0.75 * dpi_x)), int(std::lround(y_inches * dpi_y)), text,
             int(std::char_traits<char16_t>::length(text)));
}

} // namespace color_management_parts
} // namespace

using namespace color_management_parts;

bool is_color_management_modified()
{
    // With no window open the answer is false, since open_cm is null then.
    return open_cm && open_cm->modified;
}

// Builds the popup list of curve names, with an empty label and "None" first, and returns its
// length in characters, end mark and final zero included. Pass null to learn the size, then a
// buffer of at least that many characters. With no curve files the result is 1 + 5 + 2 = 8; a file
// "Warm.monitor curves" adds 5 more.
int list_monitor_curves_files(char16_t *list)
{
    char16_t folder[path_buffer_size] = {};
    join_path(folder, settings_folder, u"Monitor Curves");
    // Creates the folder if needed, so that a first run finds an empty folder rather than an
    // error.
    create_directory_path(folder);
    std::vector<std::u16string> names;
    std::error_code error;
    // The error_code overloads keep the iteration from throwing. If the folder can't be read, the
    // loop ends and the list holds "None" plus whatever was collected so far.
    for (std::filesystem::directory_iterator it(utf16_to_utf8(folder), error), end; !error && it != end;
         it.increment(error))
    {
        const std::string file = it->path().filename().string();
        const std::string extension = ".monitor curves";
        // The name must be longer than the extension. This drops a file called just ".monitor
        // curves", which would give an empty item, and keeps the subtraction below from wrapping
        // around.
        if (file.size() <= extension.size() ||
            file.compare(file.size() - extension.size(), extension.size(), extension))
            continue;
        // More names than the list holds are left out.
        if (names.size() >= max_curves_names)
            break;
        std::u16string name = utf8_to_utf16(file.substr(0, file.size() - extension.size()));
        names.push_back(name.substr(0, 80));
    }
    std::u16string items = u"";
    items.push_back(0);
    items += u"None";
    items.push_back(0);
    for (const std::u16string &n : names)
    {
        items += n;
        items.push_back(0);
    }
    items.push_back(1);
    items.push_back(0);
    if (list)
    {
        // Copies by size because the text contains zeros; a copy that looks for a terminator would
        // stop at the empty label.
        std::char_traits<char16_t>::copy(list, items.data(), items.size());
        sort_list_items(list);
    }
    return int(items.size());
}

// size counts characters, not bytes. Day 5, "Mar", 2024, hour 9 and minute 7 give "5-Mar-2024
// 9:07"; day and hour are not padded.
void format_summary_date(char16_t *text, int size, int day, const char16_t *month, int year, int hour, int minute)
{
    // Minutes always take two digits: "10:05".
    format_text(text, size_t(size), u"%d-%s-%d %d:%2zd", day, month, year, hour, minute);
}

// Prints a heading and three lines for each profile, working in inches so that the layout doesn't
// depend on the printer's resolution. The caller must have started the first page, and ends the
// last one. Returns true on failure, which makes print_summary abort the document.
bool print_profile_summary(HDC dc)
{
    // At least 1, because both values are used as divisors or scale factors below and
    // GetDeviceCaps could give 0.
    const int dpi_x = std::max(1, GetDeviceCaps(dc, LOGPIXELSX)), dpi_y = std::max(1, GetDeviceCaps(dc, LOGPIXELSY));
    const double page_inches = double(GetDeviceCaps(dc, VERTRES)) / dpi_y;
    // A negative height asks for the character height without internal leading. At 150 dpi, the
    // title is 25 units and the body 19.
    HFONT title =
        CreateFontW(-int(std::lround(0.1667 * dpi_y)), 0, 0, 0, FW_BOLD, TRUE, FALSE, FALSE, 0, 0, 0, 0, 0, u"Arial");
    HFONT body =
        CreateFontW(-int(std::lround(0.125 * dpi_y)), 0, 0, 0, FW_NORMAL, TRUE, FALSE, FALSE, 0, 0, 0, 0, 0, u"Arial");
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    TEXTMETRICW metrics{};
    // Keeps the font that was selected on entry; it has to go back into the DC before the two new
    // fonts are deleted.
    HGDIOBJ old = SelectObject(dc, title);
    GetTextMetricsW(dc, &metrics);
    // Line heights in inches, measured from the fonts actually selected: o for the title font and
    // u for the body font.
    const double o = double(metrics.tmHeight) / dpi_y;
    SelectObject(dc, body);
    GetTextMetricsW(dc, &metrics);
    const double u = double(metrics.tmHeight) / dpi_y;
    char16_t text[1400];
    int page = 1;
    SelectObject(dc, title);
    format_text(text, 1400, u"ICC Profile Summary   Page %d", page);
    print_line(dc, text, 0.5, dpi_x, dpi_y);
    SelectObject(dc, body);
    format_text(text, 1400, u"Folder: %s", system_color_folder);
    print_line(dc, text, o + 0.5, dpi_x, dpi_y);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char16_t month[64] = {};
    // The month name constants are consecutive, so March (3) is the first one plus 2. A month
    // outside 1 to 12 falls back to the first name.
    GetLocaleInfoW(LOCALE_USER_DEFAULT,
                   LOCALE_SABBREVMONTHNAME1 + (now.wMonth >= 1 && now.wMonth <= 12 ? now.wMonth - 1 : 0), month, 64);
    format_summary_date(text, 1400, now.wDay, month, now.wYear, now.wHour, now.wMinute);
    print_line(dc, text, o + 0.5 + u, dpi_x, dpi_y);
    double y = o + 0.5 + 2.5 * u;
    bool failed = false;
    std::vector<std::string> files;
    std::error_code error;
    // The .icm files come first and the .icc files after them, each group sorted by path, because
    // a directory listing has no guaranteed order.
    for (const char *ext : {".icm", ".icc"})
    {
        std::vector<std::string> these;
        for (std::filesystem::directory_iterator it(utf16_to_utf8(system_color_folder), error), end;
             !error && it != end; it.increment(error))
        {
            const std::string name = it->path().filename().string();
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ext) == 0)
                these.push_back(it->path().string());
        }
        // A missing folder isn't a failure and gives a summary with only its heading. Any other
        // error marks the run as failed, and the loop below then prints no profiles.
        if (error && error != std::errc::no_such_file_or_directory)
            failed = true;
        std::sort(these.begin(), these.end());
        files.insert(files.end(), these.begin(), these.end());
    }
    for (const std::string &file : files)
    {
        if (failed)
            break;
        const std::u16string path = utf8_to_utf16(file);
        uint8_t *bytes = nullptr;
        int32_t size = 0;
        if (read_profile_file(path.c_str(), &bytes, &size))
        {
            failed = true;
            break;
        }
        char16_t kind[64] = u"****", space[64] = u"****", description[1001] = {};
        // An ICC header takes 128 bytes. A shorter file is still listed, with asterisks for its
        // class and color space.
        if (size >= 128)
        {
            get_profile_class(bytes, size, kind, 63);
            get_profile_color_space(bytes, size, space, 63);
        }
        get_profile_description(bytes, size, description, 1000);
        std::free(bytes);
        y += u;
        // Starts a new page when the entry would run into the bottom margin of half an inch. On an
        // 11 inch page with u = 0.15, that happens once y is above 10.05.
        if (page_inches - 0.5 < y + 3 * u)
        {
            EndPage(dc);
            StartPage(dc);
            SelectObject(dc, body);
            SetTextColor(dc, RGB(0, 0, 0));
            SetBkMode(dc, TRANSPARENT);
            format_text(text, 1400, u"ICC Profile Summary   Page %d", ++page);
            print_line(dc, text, 0.5, dpi_x, dpi_y);
            y = 1.5 * o + 0.5;
        }
        char16_t name[path_buffer_size];
        get_file_name(path.c_str(), name);
        format_text(text, 1400, u"%s (%, bytes)", name, size);
        print_line(dc, text, y, dpi_x, dpi_y);
        format_text(text, 1400, u"   Profile description: %s", description);
        print_line(dc, text, y + o, dpi_x, dpi_y);
        format_text(text, 1400, u"   Profile type: %s  Target color space: %s", kind, space);
        print_line(dc, text, y + 2 * o, dpi_x, dpi_y);
        // Three lines of height o plus half a line as a gap; the next entry adds u before it
        // prints.
        y += 3.5 * o;
    }
    // A font must not be deleted while it is selected into a DC, so the original goes back first.
    SelectObject(dc, old);
    DeleteObject(title);
    DeleteObject(body);
    return failed;
}

void open_color_management_window()
{
    // Only one window is opened at a time, since its state and handle are kept in globals. A
    // second request brings the open window to the front without moving or resizing it.
    if (color_management_window && IsWindow(color_management_window))
    {
        SetWindowPos(color_management_window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return;
    }
    create_frame_popup({.name = u"ColorManagement", .proc = color_management_window_proc},
                       {.title = u"Color Management Settings", .style = cm_style, .width = 400});
}

// Handles the window's messages and owns its cm_window. State exists only between WM_CREATE and
// WM_DESTROY, while messages also arrive outside that span, so the handlers that use w test it
// first.
LRESULT color_management_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    cm_window *w = get_window_state<cm_window>(window);
    switch (message)
    {
    case WM_CREATE:
        w = new (std::nothrow) cm_window{};
        // Returning -1 from WM_CREATE makes the window creation fail.
        if (!w)
            return -1;
        set_window_state(window, w);
        w->window = window;
        open_cm = w;
        color_management_window = window;
        init_ui_font(window, &w->font);
        // Taken before the controls exist, so no edit can slip into the state that revert_settings
        // goes back to.
        take_snapshot(&w->snapshot);
        build(w, true);
        return 0;
    case WM_DESTROY:
        if (w)
        {
            // The parent receives WM_DESTROY before its children are destroyed, so the swatch can
            // still be found by id here. This must come before w is deleted.
            close_color_swatch_picker(control(w, cm_gamut_color_id));
            delete_gdi_object((HGDIOBJ *)&w->font.font);
            delete w;
            // Clears the stored pointer so that messages arriving after this one find no state
            // instead of freed memory.
            set_window_state(window, nullptr);
        }
        remove_popup_window(window);
        open_cm = nullptr;
        if (color_management_window == window)
            color_management_window = nullptr;
        return 0;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint run even without state, because the update region stays invalid
        // otherwise and WM_PAINT would keep coming.
        HDC dc = BeginPaint(window, &ps);
        if (w && dc)
            paint(w, dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_CLOSE:
        // Treated like the Cancel button. Passing the message to DefWindowProcW would destroy the
        // window without asking about modified settings.
        if (w)
            finish(w, false);
        return 0;
    case WM_COMMAND:
        if (!w)
            return 0;
        switch (LOWORD(wparam))
        {
        case cm_ok_id: finish(w, true); break;
        case cm_cancel_id: finish(w, false); break;
        case cm_apply_command: apply_settings(w); break;
        case cm_load_id: load_settings(w); break;
        case cm_save_id: save_settings(w); break;
        case cm_print_id: print_summary(w); break;
        case cm_curves_check_id:
            color_settings.monitor_curves_on_startup = !color_settings.monitor_curves_on_startup;
            SendMessageW(control(w, cm_curves_check_id), BM_SETCHECK,
                         color_settings.monitor_curves_on_startup ? BST_CHECKED : BST_UNCHECKED, 0);
            w->modified = true;
            break;
        default: break;
        }
        return 0;
    case popup_list_changed_message:
        if (w)
            on_list_change(w, int(wparam), int(lparam));
        return 0;
    case color_changed_message:
        if (w && int(wparam) == cm_gamut_color_id)
        {
            // The color is packed with red in the lowest byte, then green, then blue: 0x204060
            // gives red 0x60, green 0x40 and blue 0x20.
            color_settings.gamut_alarm_color[0] = int(lparam & 0xFF);
            color_settings.gamut_alarm_color[1] = int((lparam >> 8) & 0xFF);
            color_settings.gamut_alarm_color[2] = int((lparam >> 16) & 0xFF);
            w->modified = true;
            apply_settings(w);
        }
        return 0;
    case image_bar_click_message:
        if (int(wparam) == cm_help_id && lparam >= 0)
            show_help_topic(cm_help_topic);
        return 0;
    case WM_CTLCOLORSTATIC:
        SetTextColor((HDC)wparam, RGB(0, 0, 0));
        // The same gray as GRAY_BRUSH, so the area behind the letters matches the rest of the
        // label.
        SetBkColor((HDC)wparam, RGB(128, 128, 128));
        return (LRESULT)GetStockObject(GRAY_BRUSH);
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
        SetTextColor((HDC)wparam, RGB(0, 0, 0));
        SetBkColor((HDC)wparam, RGB(192, 192, 192));
        return (LRESULT)GetStockObject(LTGRAY_BRUSH);
    case WM_DPICHANGED:
        // The controls are destroyed and built again at the new size. Their choices come from
        // color_settings, where edits are stored as they are made, so a move to another monitor
        // doesn't lose them.
        if (w)
            rebuild_for_dpi(
                window, lparam, &w->font, [&] { destroy_controls(w); }, [&] { build(w, false); });
        return 0;
    default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}
