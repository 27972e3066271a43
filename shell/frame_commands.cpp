/*
 * Turns the frame's command ids, from menus, accelerator keys and toolbar buttons, into actions on
 * the image tree, the panes, files and scripts. run_frame_command is the entry point: it picks a
 * runner by id range, and the runner switches on the single id. The runners share current_image,
 * and committing the open transformation window may change it, so several commands read it again
 * after the commit. Commands that load or save usually go through fixed steps: the Auto Recalc
 * question, the commit, the refusal while a file is opening, then the work. The file also supplies
 * the frame's accelerator table and the popup menu of open files, whose item ids come back through
 * the same entry point.
 */
#include "shell/frame_commands.h"

#include "controls/color_management_window.h"
#include "controls/colorline_control.h"
#include "controls/help_topics.h"
#include "controls/integer_field.h"
#include "display/count_colors.h"
#include "display/full_screen.h"
#include "display/tool_windows.h"
#include "display/image_browser.h"
#include "display/pane_zoom.h"
#include "controls/image_bar.h"
#include "controls/image_info_window.h"
#include "controls/preview_window.h"
#include "files/clipboard_images.h"
#include "controls/card_to_folder_dialog.h"
#include "files/collapse.h"
#include "controls/geotag_dialog.h"
#include "controls/search_list_dialog.h"
#include "files/default_folder.h"
#include "files/file_dialogs.h"
#include "files/open_image.h"
#include "files/save_image.h"
#include "foundation/batch_state.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/message_box.h"
#include "foundation/paths.h"
#include "foundation/preferences.h"
#include "foundation/session.h"
#include "foundation/strings.h"
#include "framework/recompute.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/tree_branches.h"
#include "image/tree_messages.h"
#include "image/tree_move.h"
#include "image/tree_selection.h"
#include "image/tree_walk.h"
#include "profiles/monitor_curves_window.h"
#include "platform/win/win.h"
#include "platform/win/win_desktop.h"
#include "print/gray_calibration.h"
#include "transformations/generated/paste.h"
#include "transformations/geometry/export.h"
#include "transformations/print_window.h"
#include "scripts/batch/batch_run.h"
#include "scripts/batch/open_commands.h"
#include "scripts/plugins.h"
#include "scripts/script_commands.h"
#include "scripts/workspace_scripts.h"
#include "shell/about_box.h"
#include "shell/autosave.h"
#include "shell/caption_dialog.h"
#include "shell/context_menus.h"
#include "shell/display_modes.h"
#include "shell/favorites.h"
#include "shell/favorites_window.h"
#include "shell/frame.h"
#include "shell/frame_bars.h"
#include "shell/frame_services.h"
#include "shell/frame_state.h"
#include "shell/main_toolbar.h"
#include "shell/panes.h"
#include "shell/portable_install.h"
#include "shell/preferences_window.h"
#include "shell/recent_files.h"
#include "shell/show_dependencies.h"
#include "shell/update_check.h"
#include "transformations/generated/file_new.h"
#include "transformations/generated/paste.h"
#include "transformations/transformation_table.h"

namespace
{

// Messages the frame sends to the windows of the current image.
constexpr UINT window_toggle_display = WM_APP + 0x3C;
constexpr UINT mask_window_key_f3 = WM_APP + 0x3D;
constexpr UINT mask_window_key_f4 = WM_APP + 0x3E;
// Buttons of a transformation window's row.
constexpr WPARAM window_ok = 1;
// The keys reach these buttons through commands: F1 is 1801 (OK), F2 is 1802 (Cancel), F5 is 1803
// (reset) and Ctrl+R is 1134 (reload last).
constexpr WPARAM window_cancel = 2;
constexpr WPARAM window_reset = 55;
constexpr WPARAM window_reload_last = 57;

// Ctrl+letter entries match the control character; none lights a menu title.
constexpr BYTE character = FNOINVERT;
// Entries with this flag match virtual key codes, so they also work for keys that produce no
// character, such as the arrows and function keys.
constexpr BYTE key = FVIRTKEY | FNOINVERT;

// In a character entry the second number is the letter's place in the alphabet: 14 is Ctrl+N and
// sends 1000, 19 is Ctrl+S and sends 1003. The third number is a command id for run_frame_command,
// so an id changed there must be changed here too.
constexpr ACCEL frame_accelerator_table[] = {
    {character, 2, 1800},
    {character, 4, 1080},
    {character, 5, 1139},
    {character, 6, 1120},
    {character, 14, 1000},
    {character, 15, 1001},
    {character, 16, 1020},
    {character, 17, 1028},
    {character, 18, 1134},
    {character, 19, 1003},
    {character, 23, 1411},
    {key | FALT, VK_LEFT, 1122},
    {key | FALT, VK_RIGHT, 1123},
    {key | FALT, VK_UP, 1124},
    {key | FALT, VK_DOWN, 1125},
    {key | FALT, VK_PRIOR, 11250},
    {key | FALT, VK_NEXT, 11252},
    {key, VK_INSERT, 1112},
    {key, VK_ADD, 1126},
    {key, VK_SUBTRACT, 1127},
    {key, VK_MULTIPLY, 1128},
    {key | FSHIFT, VK_ADD, 1129},
    {key | FSHIFT, VK_SUBTRACT, 1130},
    {key | FSHIFT, VK_MULTIPLY, 1131},
    {key, VK_F1, 1801},
    {key, VK_F2, 1802},
    {key, VK_F3, 1137},
    {key, VK_F4, 1138},
    {key, VK_F5, 1803},
};

// Table 1 belongs to the program as a resource would: it is there before the frame loads it.
const bool accelerators_registered =
    (register_accelerator_resource(
         frame_accelerator_table_id, frame_accelerator_table,
         static_cast<int>(sizeof(frame_accelerator_table) / sizeof(frame_accelerator_table[0]))),
     true);

// Each id stands for a child index of the image root, so the range holds 200 images: 1900 is child
// 0 and 2099 is child 199. build_open_files_menu hands the ids out and run_frame_command turns
// them back into an index.
constexpr int first_open_file_id = 1900;
constexpr int last_open_file_id = 2099;

// Transformations that start without an image: they make one, or take their inputs in their
// own windows.
constexpr int needs_no_image_ids[] = {1242, 1244, 1246, 1261, 1271, 1272, 1273, 1274, 1275, 1276, 1277, 1278,
                                      1280, 1281, 1286, 1287, 1312, 1313, 1314, 1315, 1320, 1321, 1322, 1338};

// Decides whether run_transformation_command may go on with no current image. A transformation
// missing from the list is silently ignored when nothing is open.
bool starts_without_image(int id)
{
    for (int candidate : needs_no_image_ids)
    {
        if (candidate == id)
            return true;
    }
    return false;
}

void not_available(const char16_t *what)
{
    report_not_available_yet(what);
}

// A command that reads or writes images waits for a file open to end.
bool refuse_during_file_open()
{
    // A true result means the user has already been told, so the caller simply returns. Callers
    // commit the open transformation first, so that commit stands even when the command is then
    // refused.
    if (!file_open_in_progress)
        return false;
    report_error(u"A file open is currently in progress - please wait for it to complete.");
    return true;
}

// The commit can change which image is current. Code that must act on the current image afterwards
// reads current_image again instead of using a pointer taken before the call.
void commit_open_transformation()
{
    commit_current_transformation();
}

image *top_level_image(int k)
{
    // A missing root or an index out of range gives null, which lets build_open_files_menu use
    // this as its loop end and lets a menu id whose image has gone be ignored.
    if (!image_root || k < 0 || k >= image_root->child_count)
        return nullptr;
    return image_root->children[k];
}

// Sends the frame a scroll command from the pane's bar: the input pane's when the panes are
// side by side and scroll on their own, else the single or output pane's.
void scroll_pane(HWND frame, UINT message, WPARAM code)
{
    const bool horizontal = message == WM_HSCROLL;
    const bool input_side = side_by_side && !sync_scroll;
    HWND bar = horizontal ? (input_side ? frame_bars.input_horizontal_scroll : frame_bars.horizontal_scroll)
                          : (input_side ? frame_bars.input_vertical_scroll : frame_bars.vertical_scroll);
    // The bar's handle travels in lParam, as it does when a scroll bar control sends the message
    // itself, so a keyboard scroll looks to the frame like a click on that bar. Command 1122, for
    // example, arrives as WM_HSCROLL with SB_LINELEFT.
    SendMessageW(frame, message, code, reinterpret_cast<LPARAM>(bar));
}

// Does nothing when the current image has no open window, so the function keys need no check of
// their own. The key commands 1801 to 1803 pass 1 as lparam and 1134 passes 0.
void send_to_open_window(WPARAM command, LPARAM lparam)
{
    image *p = current_image;
    if (p && p->window)
        SendMessageW(p->window, WM_COMMAND, command, lparam);
}

void send_to_open_mask_window(UINT message)
{
    image *p = current_image;
    // current_mask can lie outside the slots, for instance when it is negative, so it is checked
    // against mask_count before it is used to fetch one.
    if (!p || !p->window || p->current_mask < 0 || p->current_mask >= p->mask_count)
        return;
    mask_slot *slot = get_mask_slot(p, p->current_mask);
    if (slot && slot->mask_window)
        SendMessageW(slot->mask_window, message, 0, 0);
}

void select_default_folder()
{
    char16_t start[path_buffer_size];
    get_default_folder(start, path_buffer_size, true);
    char16_t chosen[path_buffer_size];
    // A true result from the dialog or an empty choice stores the starting folder, so
    // session.default_folder receives the folder that was in effect when the dialog opened.
    if (select_folder_dialog(u"Select Default Folder", start, chosen) || !chosen[0])
        copy_text(start, session.default_folder, max_path_length);
    else
        copy_text(chosen, session.default_folder, max_path_length);
}

void close_current_image()
{
    image *p = current_image;
    if (!p)
        return;
    // A window still editing is closed first, by a synchronous send, so it has handled the close
    // message before its image is removed.
    if (p->window && p->editing)
        SendMessageW(p->window, WM_CLOSE, 0, 0);
    // The closing routine works on the selection, so the selection is reduced to this one image
    // first. Without the clear, other selected images would be closed as well.
    clear_image_selection();
    p->selected = 1;
    close_selected_images();
    clear_image_selection();
}

void close_all_images_command()
{
    commit_open_transformation();
    if (show_message_box(frame_window, u"Close All Images?", u"Confirm", MB_OKCANCEL) == IDCANCEL)
        return;
    // Autosaved after the user agrees and before the images go, while there is still a workspace
    // to record.
    autosave_workspace();
    // The remembered script pathname is cleared only when close_all_images returns false; a true
    // result leaves it as it was.
    if (!close_all_images(preferences.save_workspace_on_close_all == 1))
        script_pathname[0] = 0;
}

void show_open_files_menu(HWND frame)
{
    HMENU menu = build_open_files_menu();
    if (!menu)
        return;
    POINT cursor{};
    GetCursorPos(&cursor);
    // TPM_RETURNCMD is not given, so the choice reaches the frame as a WM_COMMAND carrying the
    // item's id and the return value is not needed. The menu belongs to this function, which
    // destroys it once tracking ends.
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_LEFTBUTTON, cursor.x, cursor.y, 0, frame, nullptr);
    DestroyMenu(menu);
}

// The extension is passed with its dot, as in ".script", and case is ignored, so "A.SCRIPT"
// matches.
bool has_extension(const char16_t *path, const char16_t *extension)
{
    char16_t found[path_buffer_size];
    get_extension(path, found);
    return is_same_text_nocase(found, extension);
}

// slot is 0 to 9, from command ids 1050 to 1059. The extension decides the loader: scripts and
// workspaces go to the script loaders and anything else is opened as an image.
void open_recent_file(int slot)
{
    commit_open_transformation();
    if (refuse_during_file_open())
        return;
    const char16_t *entry = get_recent_file(slot);
    if (!entry)
        return;
    // The list may lose the entry below; keep the name.
    char16_t path[path_buffer_size];
    copy_text(entry, path, max_path_length);
    // A file that has gone is reported and then dropped from the list, so the same dead entry is
    // not offered again.
    if (!does_file_exist(path))
    {
        report_error(u"No such file: %s", path);
        remove_recent_file(path);
        return;
    }
    count_transformation_use(1001);
    if (has_extension(path, u".script"))
        load_script(path, true);
    else if (has_extension(path, u".workspace"))
        load_workspace_script(path, true);
    else
    {
        // The folder is remembered only after an image opens, and an error is shown only for
        // outcome::failed; other outcomes end quietly.
        const outcome opened = open_image_file(path, nullptr, false);
        if (opened == outcome::ok)
            get_folder_of(path, session.last_file_open_folder);
        else if (opened == outcome::failed)
            report_error(u"Cannot open file: %s", path);
    }
}

// The output side's pane: the output pane side by side, else the single pane.
int output_pane_index()
{
    // Pane indexes are 0 for the single pane, 1 for the input pane and 2 for the output pane.
    return side_by_side ? 2 : 0;
}

void fit_pane(bool input_pane)
{
    // The two calls number panes differently: the centre is recorded under 1 for input and 0 for
    // output, while the refresh takes the pane index, which is 2 for output when the panes are
    // side by side.
    record_pane_center(input_pane ? 1 : 0);
    refresh_current_display_pane(input_pane ? 1 : output_pane_index());
}

// Zoom to 1:1 of a view shown at exactly 1:1 fits it instead.
void zoom_one_to_one_or_fit(bool input_pane)
{
    image *p = current_image;
    if (!p)
        return;
    image *effective = get_effective_image(p);
    // The input pane's zoom is kept on the current image itself, while the output zoom is kept on
    // its effective image, falling back to the current image when there is none.
    const view_state &view = input_pane ? p->input_view : (effective ? effective->own_view : p->own_view);
    // The comparison is exact, so a view at 0.99 goes to 1:1 first and only the next press fits
    // it.
    if (view.zoom == 1.0)
        fit_pane(input_pane);
    else
        zoom_display_1_to_1(input_pane ? 1 : output_pane_index());
}

void add_current_to_favorites()
{
    if (!current_image)
        return;
    char16_t title[256];
    int32_t id = -1;
    get_transformation_title(current_image, title, &id);
    // The id starts at -1 and still has that value when the title lookup supplied none, in which
    // case nothing is added. A false result from add_favorite is the one that refreshes the
    // window.
    if (id != -1 && !add_favorite(title, id))
        refresh_favorites_window();
}

void set_composition_guide(HWND frame, int id)
{
    const int size = get_guide_size(guide_setting);
    const int type = id - 200;
    // Size and type share one number, with the type in the last three digits. Choosing id 208
    // while the size is 50 stores 50008, so changing the guide type keeps the size already set.
    guide_setting = 1000 * size + type;
    if (HWND field = frame_bars.guide_size)
    {
        set_integer_control_value(field, size);
        // Only types 1 and 8 show the size field; for the others it is hidden but still holds the
        // size.
        ShowWindow(field, type == 1 || type == 8 ? SW_SHOW : SW_HIDE);
    }
    InvalidateRect(frame, nullptr, FALSE);
}

void run_transformation_command(int id)
{
    transformation_entry *row = find_transformation_by_menu_id(id);
    // Ids 1000, 1001 and 1101 are run by run_file_command and run_edit_command, so they are turned
    // away here even if the table has rows for them.
    if (!row || id == 1000 || id == 1001 || id == 1101)
        return;
    image *p = current_image;
    if (!p && !starts_without_image(id))
        return;
    if (id == 1288 || id == 1316 || id == 1340)
    {
        // Asked before the commit, so a user who backs out returns with the open transformation
        // still uncommitted.
        if (confirm_without_auto_recalc())
            return;
    }
    commit_open_transformation();
    if ((id == 1288 || id == 1316) && refuse_during_file_open())
        return;
    // A table row may have no open function; the user is then told by its title, or by its command
    // name when it has no title.
    if (!row->open)
    {
        not_available(row->title ? row->title : row->command);
        return;
    }
    // Reads current_image again because the commit may have changed it. It can be null here for
    // the transformations in needs_no_image_ids.
    row->open(current_image, 0, nullptr);
}

// Commands 1000 to 1059 and 1200 to 1399 aside: the file and program commands.
// The file the image was saved as, else the file it was opened from, becomes the desktop
// background; other images have no file to show.
void set_desktop_background(const image *p)
{
    char16_t path[image_path_size] = u"";
    // The saved pathname wins. Without one the image must have an opened file, or nothing happens;
    // a default save pathname, when set, then replaces the opened file's path.
    if (p->saved_as_pathname[0])
        copy_text_limited(path, p->saved_as_pathname, image_path_size - 1);
    else if (!get_opened_file_path(p, path))
        return;
    else if (p->default_save_as_pathname[0])
        copy_text_limited(path, p->default_save_as_pathname, image_path_size - 1);
    if (!path[0] || SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, path, SPIF_UPDATEINIFILE))
        return;
    if (GetLastError() == ERROR_FILE_NOT_FOUND)
        report_error(u"No such file: %s", path);
    else
        report_error(u"Cannot set the desktop background: no GNOME, Cinnamon or MATE desktop settings took %s", path);
}

void run_file_command(HWND frame, int id)
{
    image *p = current_image;
    switch (id)
    {
    case 1000:
        commit_open_transformation();
        if (refuse_during_file_open())
            return;
        count_transformation_use(1000);
        open_file_new(nullptr, 0, nullptr);
        return;
    case 1001:
    case 1004:
    case 1010:
        commit_open_transformation();
        if (refuse_during_file_open())
            return;
        // The three ways of opening a file are counted together under 1001.
        count_transformation_use(1001);
        if (id == 1001)
            open_file_open(nullptr, 0, nullptr);
        else if (id == 1004)
            open_file_open_from_default(nullptr, 0, nullptr);
        else
            open_file_open_list(nullptr, 0, nullptr);
        return;
    case 1002:
    case 1003:
    case 1006:
    case 1007:
    case 1009:
    case 1013:
    case 1030:
        // A true answer ends the command before anything is committed. The question applies to
        // this group because each of these commands writes out results of the image.
        if (confirm_without_auto_recalc())
            return;
        commit_open_transformation();
        if (refuse_during_file_open())
            return;
        // The commit may have made another image current.
        p = current_image;
        if (!p)
            return;
        if (id == 1006)
            collapse_image(p);
        else if (id == 1009)
            save_image_profile();
        else if (id == 1007)
            export_from_file_menu(p);
        else
            save_image_file(p, id == 1002   ? save_mode_back
                               : id == 1003 ? save_mode_as
                               : id == 1013 ? save_mode_copy_metadata
                                            : save_mode_re_save);
        return;
    case 1005:
    case 1031:
    case 1032:
        // Unlike the group above, these commands do not ask about Auto Recalc; the commit, the
        // refusal and the fresh read of current_image are the same.
        commit_open_transformation();
        if (refuse_during_file_open())
            return;
        p = current_image;
        if (!p)
            return;
        if (id == 1005)
            save_image_file(p, save_mode_to_default);
        else if (id == 1031)
            set_default_save_path(p);
        else
            reset_default_save_path(p);
        return;
    case 1008: select_default_folder(); return;
    case 1011:
        commit_open_transformation();
        if (!refuse_during_file_open())
            close_current_image();
        return;
    case 1012: close_all_images_command(); return;
    case 1020:
        if (confirm_without_auto_recalc())
            return;
        commit_open_transformation();
        if (p)
            print_from_file_menu(p);
        return;
    case 1021:
        if (confirm_without_auto_recalc())
            return;
        commit_open_transformation();
        if (!refuse_during_file_open())
            open_geotag_dialog();
        return;
    case 1022: open_preferences(); return;
    case 1023: open_color_management_window(); return;
    case 1024: open_monitor_curves_window(); return;
    case 1025: open_gray_calibration_dialog(); return;
    case 1026: open_card_to_folder_dialog(); return;
    case 1027: enter_white_screen(); return;
    case 1028:
        commit_open_transformation();
        // Posted rather than sent, so the frame starts closing only after this command has
        // returned and its callers have unwound.
        PostMessageW(frame, WM_CLOSE, 0, 0);
        return;
    case 1029:
        if (show_message_box(frame_window, u"Clear recent file list?", u"Confirm", MB_OKCANCEL) == IDOK)
            clear_recent_files();
        return;
    case 1033: show_open_files_menu(frame); return;
    case 1034:
        if (p)
            set_desktop_background(p);
        return;
    default:
        // Ids 1050 to 1059 are the recent files, so 1053 opens slot 3. Other unlisted ids are
        // ignored.
        if (id >= 1050 && id <= 1059)
            open_recent_file(id - 1050);
        return;
    }
}

namespace
{

void copy_current_image(HWND frame)
{
    // The caller must have checked that current_image is not null. The output copied is that of
    // the effective image, which need not be the current one.
    const pixel_buffer *b = &get_effective_image(current_image)->output;
    if (b->type == pixel_type_gray16 || b->type == pixel_type_rgb48)
        report_warning(u"16-bit images are copied to the clipboard as 8-bit");
    copy_image_to_clipboard(frame, b, preferences.copy_as_dibv5 != 0);
    update_toolbar_buttons();
}

} // namespace

void run_edit_command(HWND frame, int id)
{
    image *p = current_image;
    switch (id)
    {
    case 1080:
        // One command with three meanings: an open window is told to toggle its own display, an
        // image without a window has its bypass toggled, and with no image the frame layout steps
        // through 0 to 3, so 3 is followed by 0.
        if (p && p->window)
            SendMessageW(p->window, window_toggle_display, 0, 0);
        else if (p)
            toggle_bypass_and_refresh(p, true);
        else
            set_frame_layout((frame_layout + 1) % 4);
        return;
    case 1100:
        if (!p)
            return;
        commit_open_transformation();
        // Checked a second time because the commit runs in between, and copy_current_image needs
        // an image.
        if (current_image)
            copy_current_image(frame);
        return;
    case 1101:
        commit_open_transformation();
        count_transformation_use(1101);
        paste_new_image();
        return;
    case 1102:
        commit_open_transformation();
        if (p && !is_top_level_image(p))
            select_image_ex(p->parent, -1, true);
        return;
    case 1103:
        commit_open_transformation();
        if (p && peek_current_child(p))
            select_image_ex(peek_current_child(p), -1, true);
        return;
    case 1104:
        commit_open_transformation();
        if (p && !is_top_level_image(p))
            move_image_up(p);
        return;
    case 1105:
        commit_open_transformation();
        if (p && p->child_count > 0)
            move_image_down(p);
        return;
    case 1106:
        commit_open_transformation();
        if (p)
            move_image_left(p);
        return;
    case 1107:
        commit_open_transformation();
        if (p)
            move_image_right(p);
        return;
    case 1108:
        if (p)
            edit_image_transformation(p);
        return;
    case 1109:
        if (p)
            open_image_info();
        return;
    case 1110:
        if (p)
            count_colors(p);
        return;
    case 1111:
        if (p)
            show_caption_dialog();
        return;
    case 1112:
        commit_open_transformation();
        if (current_image && !is_splitter(current_image))
            add_side_branch(current_image);
        return;
    case 1113:
        commit_open_transformation();
        // From a side branch the command first steps up to the parent, so the new branch is added
        // beside the present one and not beneath it. Nothing is added unless the image reached is
        // a splitter.
        if (current_image && is_side_branch(current_image))
            current_image = current_image->parent;
        if (current_image && is_splitter(current_image))
            add_side_branch(current_image);
        return;
    case 1116:
        commit_open_transformation();
        if (current_image && !is_splitter(current_image))
        {
            // The autosave follows only when a branch was really copied; on a splitter the command
            // changes nothing.
            copy_to_new_branch(current_image);
            autosave_workspace();
        }
        return;
    case 1117:
        if (p)
            toggle_breakpoint(current_image);
        return;
    case 1118:
        if (p)
            delete_all_breakpoints();
        return;
    case 1119:
        breakpoints_disabled = !breakpoints_disabled;
        // The flag applies to the whole program, so no image is needed, but the browser must be
        // repainted to show it and may not exist at the time.
        if (image_browser_window)
            InvalidateRect(image_browser_window, nullptr, FALSE);
        return;
    case 1120:
        if (p)
            show_full_screen();
        return;
    case 1121: paste_file_list(p); return;
    case 1122:
    case 1123: scroll_pane(frame, WM_HSCROLL, id == 1122 ? SB_LINELEFT : SB_LINERIGHT); return;
    case 1124:
    case 1125: scroll_pane(frame, WM_VSCROLL, id == 1124 ? SB_LINEUP : SB_LINEDOWN); return;
    case 1126:
        if (p)
            zoom_display_in(output_pane_index());
        return;
    case 1127:
        if (p)
            zoom_display_out(output_pane_index());
        return;
    case 1128: zoom_one_to_one_or_fit(false); return;
    case 1129:
        // The Shift zoom keys act on the input pane, which is there only when the panes are side
        // by side.
        if (p && side_by_side)
            zoom_display_in(1);
        return;
    case 1130:
        if (p && side_by_side)
            zoom_display_out(1);
        return;
    case 1131:
        if (side_by_side)
            zoom_one_to_one_or_fit(true);
        return;
    case 1132:
        if (p)
            fit_pane(false);
        return;
    case 1133:
        if (p)
            fit_pane(true);
        return;
    case 1134: send_to_open_window(window_reload_last, 0); return;
    case 1135:
        if (p)
            convert_to_copy();
        return;
    case 1136: add_current_to_favorites(); return;
    case 1137:
    case 1138: send_to_open_mask_window(id == 1137 ? mask_window_key_f3 : mask_window_key_f4); return;
    case 1139:
        if (!p)
            return;
        // An open preview takes the current image; otherwise one opens on it.
        if (preview_window && IsWindow(preview_window))
        {
            set_preview_image(current_image);
            // Sent after the new image is set, so the preview already has it when it handles the
            // message. IsWindow above guards against a handle left over from a closed preview.
            SendMessageW(preview_window, input_replaced_message, 0, 0);
        }
        else
            open_preview_tool(current_image);
        return;
    case 1140:
    case 1141:
        commit_open_transformation();
        // Tested after the commit and on current_image, since both tools accept only an image of
        // kind image_kind_image.
        if (!current_image || current_image->kind != image_kind_image)
            return;
        if (id == 1140)
            open_show_dependencies();
        else
            open_color_line_dialog();
        return;
    default: return;
    }
}

void run_script_command(int id)
{
    // The search list is edited without a commit or any check for an image or a file open, so it
    // returns before those steps.
    if (id == 1412)
    {
        edit_search_list();
        return;
    }
    // The saving commands differ from the loading ones in two ways: they ask about Auto Recalc
    // first, and they need a current image, which is checked after the commit.
    const bool saves = (id >= 1403 && id <= 1405) || (id >= 1408 && id <= 1410);
    if (saves && confirm_without_auto_recalc())
        return;
    commit_open_transformation();
    if (refuse_during_file_open())
        return;
    if (saves && !current_image)
        return;
    switch (id)
    {
    case 1401:
        // The first autosave records the workspace before the load changes it, the second records
        // what the load left behind.
        autosave_workspace();
        load_script(nullptr, true);
        autosave_workspace();
        return;
    case 1402: insert_snippet(); return;
    case 1403:
    case 1404:
    case 1405:
        // The third argument is the save variant, 0 to 2: 1403 gives 0 and 1405 gives 2. The
        // workspace commands 1408 to 1410 map to 0 to 2 in the same way.
        save_script(current_image, nullptr, id - 1403, true, nullptr, nullptr, -1);
        autosave_workspace();
        return;
    case 1406:
        autosave_workspace();
        load_workspace_script(nullptr, true);
        autosave_workspace();
        return;
    case 1407: recover_workspace(); return;
    case 1408:
    case 1409:
    case 1410:
        save_workspace_script(nullptr, id - 1408, true, true, nullptr, nullptr, -1);
        autosave_workspace();
        return;
    case 1411: restore_workspace(); return;
    default: return;
    }
}

bool is_plugin_editor_command(int id)
{
    // 1702 and 1704 are offered in the menu beside their neighbours and run their editors the same
    // way, rather than doing nothing when chosen.
    return (id >= 1701 && id <= 1729) || (id >= 1750 && id <= 1755) || (id >= 1770 && id <= 1772);
}

void run_other_command(int id)
{
    switch (id)
    {
    case 1501:
    case 1502: show_favorites(id == 1502); return;
    case 1600: open_about(); return;
    case 1601: show_help_topic(10); return;
    case 1602: show_default_help_topic(); return;
    case 1603: show_help_topic(20); return;
    case 1604: show_help_topic(1850); return;
    case 1605: check_for_update(); return;
    case 1606: create_portable_install(); return;
    case 1700: show_plugin_folders_dialog(); return;
    case 1800:
        // Steps the border through 0, 1 and 2 and back to 0, and any larger value also returns to
        // 0. The bar's pressed button is set to match before the panes are redrawn.
        border_choice = border_choice >= 2 ? 0 : border_choice + 1;
        select_image_bar_button(frame_bars.border, border_choice);
        invalidate_image_panes(true);
        return;
    case 1801: send_to_open_window(window_ok, 1); return;
    case 1802: send_to_open_window(window_cancel, 1); return;
    case 1803: send_to_open_window(window_reset, 1); return;
    default:
        // Unknown ids end here without effect. Plugin editors run only if an image is current
        // after the commit.
        if (is_plugin_editor_command(id))
        {
            commit_open_transformation();
            if (current_image)
                run_plugin(current_image, id);
        }
        return;
    }
}

} // namespace

HACCEL load_frame_accelerators()
{
    (void)accelerators_registered;
    // Relies on the registration made during static initialization above. The handle is both
    // returned and kept in frame_accelerators.
    frame_accelerators = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(frame_accelerator_table_id));
    return frame_accelerators;
}


// Returns null when no top-level image has an opened file, so callers must check. Otherwise the
// caller owns the menu and destroys it.
HMENU build_open_files_menu()
{
    HMENU menu = nullptr;
    for (int k = 0; top_level_image(k) && first_open_file_id + k <= last_open_file_id; k++)
    {
        image *img = top_level_image(k);
        char16_t path[image_path_size];
        // An image without an opened file gets no item, yet its index is still used up, so ids
        // keep matching child positions: if child 1 is skipped, child 2 still gets 1902.
        if (!get_opened_file_path(img, path))
            continue;
        if (!menu && !(menu = CreatePopupMenu()))
            return nullptr;
        // Only top-level images are listed, so no item is checked while the current image lies
        // deeper in the tree.
        const UINT checked = img == current_image ? MF_CHECKED : MF_UNCHECKED;
        AppendMenuW(menu, MF_STRING | checked, static_cast<UINT_PTR>(first_open_file_id + k), path);
    }
    return menu;
}

// The ranges are tested in order and the first match wins. Ids outside all of them, such as 1501
// or 1800, fall through to run_other_command.
void run_frame_command(HWND frame, int id)
{
    if (id >= 1000 && id <= 2000)
    {
        // Clears the multiple selection and lays the browser out again before the command runs.
        // Guide commands (200 to 209) and page scrolling (11250 and 11252) fall outside this range
        // and leave the selection alone.
        clear_image_selection();
        relayout_browser();
    }
    if (id >= 1200 && id <= 1399)
    {
        count_transformation_use(id);
        // Called before the transformation starts, so the split orientation is chosen from the
        // image that is current at that moment, which is null when none is open.
        choose_split_orientation(current_image);
        run_transformation_command(id);
    }
    else if (id >= first_open_file_id && id <= last_open_file_id)
    {
        if (image *img = top_level_image(id - first_open_file_id))
            select_image_ex(img, -1, true);
    }
    else if ((id >= 200 && id <= 209) && id != 202)
        set_composition_guide(frame, id);
    else if (id >= 1000 && id <= 1059)
        run_file_command(frame, id);
    else if ((id >= 1080 && id <= 1141))
        run_edit_command(frame, id);
    else if (id >= 1401 && id <= 1412)
        run_script_command(id);
    else if (id == 11250 || id == 11252)
        scroll_pane(frame, WM_VSCROLL, id == 11250 ? SB_PAGEUP : SB_PAGEDOWN);
    else
        run_other_command(id);
}
