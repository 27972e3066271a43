/*
 * Runs outside editors on saved images and keeps track of which ones are installed. Three constant
 * tables list the editors; plugin_group_of ties each to its folder in the session state and its
 * array of installed flags, and find_plugin turns a menu id into a group and row. detect_plugins
 * must run after a folder changes, because is_plugin_installed reads only the stored flags.
 * run_plugin saves the image, blocks while the editor runs and then opens the file again. The
 * folders dialog edits its own copy of the paths and writes them to the session on OK.
 */
#include "scripts/plugins.h"

#include <iterator>
#include <string>
#include <vector>

#include "controls/dialog_placement.h"
#include "controls/image_bar.h"
#include "controls/control_messages.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "files/file_dialogs.h"
#include "files/open_image.h"
#include "files/save_image.h"
#include "foundation/directories.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/paths.h"
#include "foundation/session.h"
#include "foundation/strings.h"
#include "image/image_record.h"
#include "platform/win/win.h"
#include "scripts/batch/file_open_run.h"

namespace
{

// Ids must rise by one from row to row, since find_plugin computes the row from the id. The three
// tables' id ranges must not overlap. A subfolder of "bin" also selects the shorter path in
// plugin_program_path.
constexpr plugin_entry nik_plugins[] = {
    {1701, u"Analog Efex Pro 2", u"Analog Efex Pro 2.exe"},
    {1702, u"bin", u"Analog Efex Pro 3.exe"},
    {1703, u"Color Efex Pro 4", u"Color Efex Pro 4.exe"},
    {1704, u"bin", u"Color Efex Pro 5.exe"},
    {1705, u"Dfine 2", u"Dfine2.exe"},
    {1706, u"bin", u"Dfine 3.exe"},
    {1707, u"HDR Efex Pro 2", u"HDR Efex Pro 2.exe"},
    {1708, u"Perspective Efex", u"PerspectiveEfex.exe"},
    {1709, u"Sharpener Pro 3", u"SHP3OS.exe"},
    {1710, u"Sharpener Pro 3", u"SHP3RPS.exe"},
    {1711, u"Silver Efex Pro 2", u"Silver Efex Pro 2.exe"},
    {1712, u"bin", u"Silver Efex Pro 3.exe"},
    {1713, u"Viveza 2", u"Viveza 2.exe"},
    {1714, u"bin", u"Viveza 3.exe"},
    {1715, u"bin", u"Nik 6 Analog Efex.exe"},
    {1716, u"bin", u"Nik 6 Color Efex.exe"},
    {1717, u"bin", u"Nik 6 Dfine.exe"},
    {1718, u"Nik 6 Perspective", u"Nik6Perspective.exe"},
    {1719, u"bin", u"Nik 6 Presharpener.exe"},
    {1720, u"bin", u"Nik 6 Silver Efex.exe"},
    {1721, u"bin", u"Nik 6 Viveza.exe"},
    {1722, u"bin", u"Nik 7 Analog Efex.exe"},
    {1723, u"bin", u"Nik 7 Color Efex.exe"},
    {1724, u"bin", u"Nik 7 Dfine.exe"},
    {1725, u"bin", u"Nik 7 HDR Efex.exe"},
    {1726, u"bin", u"Nik 7 Presharpener.exe"},
    {1727, u"bin", u"Nik 7 Sharpener Output.exe"},
    {1728, u"bin", u"Nik 7 Silver Efex.exe"},
    {1729, u"bin", u"Nik 7 Viveza.exe"},
};
constexpr plugin_entry topaz_plugins[] = {
    {1750, u"Topaz DeNoise 6", u"tldenoise6.exe"},
    {1751, u"Topaz ReMask 5", u"tlremask5.exe"},
    {1752, u"Topaz DeNoise AI", u"Topaz Denoise AI.exe"},
    {1753, u"Topaz Sharpen AI", u"Topaz Sharpen AI.exe"},
    {1754, u"Topaz Photo AI", u"Topaz Photo AI.exe"},
    {1755, u"Topaz Gigapixel AI", u"Topaz Gigapixel AI.exe"},
};
constexpr plugin_entry dxo_plugins[] = {
    {1770, u"DxO FilmPack 5", u"dfpv5.exe"},
    {1771, u"DxO FilmPack 6", u"dfpv6.exe"},
    {1772, u"DxO FilmPack 7", u"dfpv7.exe"},
};

// A view of one table, returned by value but pointing at shared storage: writing through folder
// changes the session state, and writing through installed changes the flags below.
struct plugin_group
{
    const plugin_entry *rows;
    int count;
    char16_t *folder;
    bool nik_layout; // the subfolder repeated with " (64-bit)" unless it is "bin"
    uint8_t *installed;
};

// One flag per table row, sized from the table so that a new row gets its flag too. All are zero,
// meaning not installed, until detect_plugins runs.
uint8_t nik_installed[std::size(nik_plugins)];
uint8_t topaz_installed[std::size(topaz_plugins)];
uint8_t dxo_installed[std::size(dxo_plugins)];

// Group numbers 0, 1 and 2 are also the row numbers of the folders dialog and the indexes of its
// label, title and warning arrays, so the order must stay the same in all of them. Any other index
// gives the third group.
plugin_group plugin_group_of(int index)
{
    switch (index)
    {
    case 0: return {nik_plugins, int(std::size(nik_plugins)), session.nik_folder, true, nik_installed};
    case 1: return {topaz_plugins, int(std::size(topaz_plugins)), session.topaz_folder, false, topaz_installed};
    default: return {dxo_plugins, int(std::size(dxo_plugins)), session.dxo_folder, false, dxo_installed};
    }
}

// The group and row of a menu id; false when the id is none of the tables'.
bool find_plugin(int id, plugin_group *group, int *row)
{
    for (int g = 0; g < 3; g++)
    {
        const plugin_group candidate = plugin_group_of(g);
        const int first = candidate.rows[0].id;
        // The row is the distance from the table's first id: 1709 in the table starting at 1701 is
        // row 8. An id between two tables, such as 1740, matches none of them.
        if (id >= first && id < first + candidate.count)
        {
            *group = candidate;
            *row = id - first;
            return true;
        }
    }
    return false;
}

// Builds folder/subfolder/executable. In the first group a subfolder "X 2" with "x2.exe" gives
// "folder/X 2/X 2 (64-bit)/x2.exe", while "bin" gives "folder/bin/x2.exe". Whether the program
// exists is not checked here.
std::u16string plugin_program_path(const plugin_group &g, int row)
{
    const plugin_entry &e = g.rows[row];
    std::u16string path = g.folder;
    path += u'/';
    path += e.subfolder;
    path += u'/';
    if (g.nik_layout && std::u16string_view(e.subfolder) != u"bin")
    {
        path += e.subfolder;
        path += u" (64-bit)/";
    }
    path += e.executable;
    return path;
}

// An editor is used for as long as the user needs: the wait ends only after a day.
constexpr int plugin_wait_seconds = 24 * 60 * 60;

int run_plugin_row(int group_index, const char16_t *path, int row)
{
    const plugin_group g = plugin_group_of(group_index);
    // A row outside the table gives the failure value without a message, before any path is built.
    if (row < 0 || row >= g.count)
        return 1;
    const std::u16string program = plugin_program_path(g, row);
    // The file goes to the editor as one argument of its own; no shell ever reads it.
    const char16_t *const argv[] = {program.c_str(), path, nullptr};
    int exit_code = 0;
    // Blocks until the editor ends or the wait runs out; a true result means failure and is
    // reported here, so callers need not report it again.
    if (run_program(argv, &exit_code, plugin_wait_seconds))
    {
        // The quotes serve the message only; the program itself receives the unquoted path from
        // argv.
        const std::u16string shown = u"\"" + program + u"\" \"" + path + u"\"";
        report_error(u"Error executing command:\n%s", shown.c_str());
        return 1;
    }
    // Keeps the low byte: an exit code of 259 comes back as 3.
    return exit_code & 0xFF;
}

// ---- folders dialog --------------------------------------------------------------------------

constexpr DWORD plugin_dialog_style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;

// The dialog's working copy. The folders reach the session state only on OK, so Cancel needs no
// undoing.
struct plugin_dialog
{
    ui_font font{};
    std::vector<HWND> controls;
    char16_t folders[3][path_buffer_size] = {};
};

const char16_t *const plugin_folder_labels[3] = {u"Nik Plugin Folder:", u"Topaz Plugin Folder:",
                                                 u"DxO Plugin Folder:"};
const char16_t *const plugin_folder_titles[3] = {u"Locate Nik Folder", u"Locate Topaz Folder",
                                                 u"Locate DxO Folder"};
const char16_t *const plugin_folder_warnings[3] = {u"Nik plug-in folder not detected",
                                                   u"Topaz plug-in folder not detected",
                                                   u"DxO plug-in folder not detected"};

HWND add_plugin_control(plugin_dialog *d, HWND dialog, const char16_t *cls, const char16_t *text, DWORD style, int id,
                        int x, int y, int w, int h)
{
    return add_code_dialog_control(dialog, &d->controls, &d->font, cls, text, style, id, x, y, w, h);
}

// Used at start and after a DPI change. The fields are filled from d->folders, so folders chosen
// but not yet confirmed survive the rebuild.
void build_plugin_dialog(plugin_dialog *d, HWND dialog)
{
    init_ui_font(dialog, &d->font);
    const int s = d->font.spacing, b = d->font.button_size, h = d->font.control_height;
    add_ok_cancel_buttons(dialog, &d->controls, &d->font);
    // All labels get the width of the longest one, which lines up the three fields to their right.
    int label_w = 0;
    for (const char16_t *label : plugin_folder_labels)
        label_w = std::max(label_w, get_text_width(label, dialog, &d->font));
    const int field_w = 80 * get_text_width(u"X", dialog, &d->font);
    int y = 2 * s + b, bar_w = b;
    static const char16_t *const bar_names[] = {u"Folder.bmp"};
    static const char16_t *const bar_tips[] = {u"Set Folder"};
    for (int i = 0; i < 3; i++)
    {
        // The label is shorter than the field, so half the difference is added to y to centre it
        // on the row.
        add_plugin_control(d, dialog, u"static", plugin_folder_labels[i], SS_RIGHT, -1, s, y + (h - d->font.text_height) / 2,
                           label_w, d->font.text_height);
        // Read-only, so a path changes only through the folder button; d->folders and the shown
        // text therefore stay equal.
        add_plugin_control(d, dialog, u"edit", d->folders[i], ES_AUTOHSCROLL | ES_READONLY | WS_BORDER,
                           plugin_folder_field_id + i, 2 * s + label_w, y, field_w, h);
        // The bar is its button and the button's frame: placed and counted by its own size.
        HWND bar = create_image_bar(3 * s + label_w + field_w, y, image_bar_plain, b, 1, 1, bar_names, bar_tips,
                                    dialog, plugin_folder_bar_id + i);
        d->controls.push_back(bar);
        RECT cell{};
        // The bar's real size is known only once it exists. It is measured, then moved so that it
        // is centred on the field: with h 24 and a bar 30 high, it starts 3 above the field.
        GetWindowRect(bar, &cell);
        bar_w = cell.right - cell.left;
        const int bar_h = cell.bottom - cell.top;
        MoveWindow(bar, 3 * s + label_w + field_w, y + (h - bar_h) / 2, bar_w, bar_h, FALSE);
        // The next row starts below the taller of field and bar, so a bar higher than the field
        // does not overlap it.
        y += std::max(h, bar_h) + s;
    }
    // Four gaps across: left margin, label to field, field to bar, right margin. bar_w is the
    // width measured last, and y already includes the bottom margin.
    RECT r{0, 0, 4 * s + label_w + field_w + bar_w, y};
    AdjustWindowRectExForDpi(&r, plugin_dialog_style, FALSE, 0, GetDpiForWindow(dialog));
    SetWindowPos(dialog, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    center_window_on_frame(dialog);
}

INT_PTR plugin_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null until WM_INITDIALOG has stored the pointer; the cases that use d test it for that
    // reason.
    auto *d = (plugin_dialog *)GetWindowLongPtrW(dialog, DWLP_USER);
    switch (message)
    {
    case WM_INITDIALOG:
        d = (plugin_dialog *)lparam;
        SetWindowLongPtrW(dialog, DWLP_USER, lparam);
        SetWindowTextW(dialog, u"Plug-in Folders");
        build_plugin_dialog(d, dialog);
        return TRUE;
    case WM_COMMAND:
        if (!d)
            return FALSE;
        if (LOWORD(wparam) == IDOK)
        {
            // copy_text takes the source first. All three folders are stored before
            // detect_plugins, which reads them from the session state and not from the dialog.
            for (int i = 0; i < 3; i++)
                copy_text(d->folders[i], plugin_group_of(i).folder, max_path_length);
            detect_plugins();
            // Warns about a folder that is set but is not a directory; an empty one is accepted
            // silently. The warnings do not hold the dialog open, and the paths stay stored.
            for (int i = 0; i < 3; i++)
                if (d->folders[i][0] && !is_directory(d->folders[i]))
                    report_warning(plugin_folder_warnings[i]);
            EndDialog(dialog, IDOK);
        }
        else if (LOWORD(wparam) == IDCANCEL)
            EndDialog(dialog, IDCANCEL);
        return TRUE;
    case image_bar_click_message:
    {
        // The bar's control id gives the row: 101 is row 1, whose field has id 111. Other ids are
        // refused before they can index the arrays.
        const int i = int(wparam) - plugin_folder_bar_id;
        if (!d || i < 0 || i > 2)
            return FALSE;
        char16_t chosen[path_buffer_size] = {};
        // The picker starts from the row's current folder and returns true when nothing was
        // chosen, in which case the row keeps its old path.
        if (!select_folder_dialog(plugin_folder_titles[i], d->folders[i], chosen))
        {
            copy_text(chosen, d->folders[i], max_path_length);
            SetDlgItemTextW(dialog, plugin_folder_field_id + i, d->folders[i]);
        }
        return TRUE;
    }
    case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
    case WM_DPICHANGED:
        if (d)
            rebuild_code_dialog(dialog, lparam, &d->controls, &d->font, [&] { build_plugin_dialog(d, dialog); });
        return TRUE;
    }
    return FALSE;
}

} // namespace

// Recomputes every flag, so editors that have disappeared are cleared as well as new ones set.
void detect_plugins()
{
    for (int g = 0; g < 3; g++)
    {
        const plugin_group group = plugin_group_of(g);
        // Without a usable folder the whole group becomes not installed and no program path is
        // looked up. The test for empty matters because the paths would otherwise begin at "/".
        const bool present = group.folder[0] && is_directory(group.folder);
        for (int row = 0; row < group.count; row++)
            group.installed[row] = present && does_file_exist(plugin_program_path(group, row).c_str());
    }
}

bool is_plugin_installed(int id)
{
    plugin_group g{};
    int row = 0;
    // The flag is read only if find_plugin succeeded; otherwise g.installed is still null.
    return find_plugin(id, &g, &row) && g.installed[row];
}

// Gives the path where the editor is expected, installed or not. path is left untouched for an
// unknown id.
bool get_plugin_program_path(int id, char16_t *path)
{
    plugin_group g{};
    int row = 0;
    if (!find_plugin(id, &g, &row))
        return true;
    copy_text(plugin_program_path(g, row).c_str(), path, max_path_length);
    return false;
}

int run_nik_plugin(const char16_t *path, int row)
{
    return run_plugin_row(0, path, row);
}

int run_topaz_plugin(const char16_t *path, int row)
{
    return run_plugin_row(1, path, row);
}

int run_dxo_plugin(const char16_t *path, int row)
{
    return run_plugin_row(2, path, row);
}

// A null image is not an error: nothing happens and the result is false.
bool run_plugin(image *img, int id)
{
    if (!img)
        return false;
    plugin_group g{};
    int row = 0;
    if (!find_plugin(id, &g, &row))
    {
        report_error(u"Unrecognized plug-in");
        return true;
    }
    // The editor works on the file and not on the pixels in memory, so nothing is started unless
    // the save ended with outcome::ok.
    if (save_image_file(img, save_mode_back) != outcome::ok)
        return false;
    // The path is copied before the long wait, so the editor and the reopening use the same file
    // whatever becomes of img meanwhile.
    char16_t saved[path_buffer_size] = {};
    copy_text(img->saved_as_pathname, saved, max_path_length);
    // find_plugin copied the group, but its rows pointer still identifies the table, and that
    // picks the runner.
    const int result = g.rows == nik_plugins ? run_nik_plugin(saved, row)
                       : g.rows == topaz_plugins ? run_topaz_plugin(saved, row)
                                                 : run_dxo_plugin(saved, row);
    // Opens the file after the editor has returned, whatever its result, so that saved edits show
    // up as a new image.
    open_image_file(saved, nullptr, false);
    get_folder_of(saved, last_open_folder);
    return result != 0;
}

// Starts from the session's current folders. The size in the template is provisional:
// build_plugin_dialog sets the real one from the font.
void show_plugin_folders_dialog()
{
    plugin_dialog d;
    for (int i = 0; i < 3; i++)
        copy_text(plugin_group_of(i).folder, d.folders[i], max_path_length);
    const dialog_template tmpl = {0, u"", plugin_dialog_style, 0, 320, 110, nullptr, 0};
    run_code_dialog(tmpl, plugin_dialog_proc, (LPARAM)&d, &d.controls, &d.font);
}
