/*
 * Asks the user what to do about a path that does not exist and applies the answer to the caller's
 * buffer. The entry function puts the remembered choice and volume index in range, then runs a
 * modal dialog whose procedure builds the controls and keeps the radios, the path field and the
 * session in step. Picking a folder or a volume rewrites the path at once, while typed text is
 * read back when OK is pressed. The session is written as the user clicks, so a choice made before
 * Cancel is still remembered.
 */
#include "scripts/batch/missing_file_dialog.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "controls/control_messages.h"
#include "controls/dialog_placement.h"
#include "controls/image_bar.h"
#include "controls/popup_list.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "files/file_dialogs.h"
#include "files/missing_file.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/paths.h"
#include "foundation/pixel_math.h"
#include "foundation/session.h"
#include "foundation/strings.h"
#include "image/image_record.h"
#include "platform/win/win.h"

namespace
{

constexpr int select_radio_id = 100;
constexpr int edit_radio_id = 101;
constexpr int path_field_id = 102;
constexpr int folder_radio_id = 103;
constexpr int folder_field_id = 104;
constexpr int folder_button_id = 105;
constexpr int drive_radio_id = 106;
constexpr int drive_list_id = 107;
// Used both to create the window and to compute its outer size from the client size, so the two
// have to share one value.
constexpr DWORD missing_style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | WS_VISIBLE;

// The choices: the three answers of the header and a fourth, another volume for the path.
constexpr int choice_drive = 3;

// Lives on the stack of open_missing_file_dialog for the whole modal run; the dialog procedure
// reaches it through DWLP_USER.
struct missing_dialog
{
    // The caller's buffer, not a copy: a folder or drive choice changes it before OK is pressed.
    char16_t *path;
    ui_font font{};
    std::vector<HWND> controls;
    // "/" and the mounted volumes: what the drive list offers.
    std::vector<std::u16string> volumes;
    // The dialog's own writes into the path field do not count as the user's edits.
    bool ignore_change = false;
    // Outer size computed by the last build; WM_GETMINMAXINFO uses it to hold the height while the
    // width can be dragged.
    SIZE first_size{};
};

HWND add_missing_control(missing_dialog *d, HWND dialog, const char16_t *cls, const char16_t *text, DWORD style, int id,
                         int x, int y, int w, int h)
{
    return add_code_dialog_control(dialog, &d->controls, &d->font, cls, text, style, id, x, y, w, h);
}

// The order of the ids is the numbering of the choices: select 0, edited 1, moved 2, drive 3.
// BS_RADIOBUTTON buttons do not check themselves on a click, so the whole group is set here.
void show_choice(HWND dialog, int choice)
{
    const int radios[] = {select_radio_id, edit_radio_id, folder_radio_id, drive_radio_id};
    for (int i = 0; i < 4; i++)
        CheckDlgButton(dialog, radios[i], i == choice ? BST_CHECKED : BST_UNCHECKED);
}

int folder_button_width(const missing_dialog *d)
{
    return d->font.button_size + 2; // a one-button bar and its frame
}

// Setting the text of a single-line edit sends EN_CHANGE before the call returns. Without the flag
// that message would switch the choice to "Edit pathname" after a folder or drive was picked.
void show_path(HWND dialog, missing_dialog *d)
{
    d->ignore_change = true;
    SetDlgItemTextW(dialog, path_field_id, d->path);
    d->ignore_change = false;
}

// The path's volume root becomes the one of the drive index.
void apply_drive(missing_dialog *d, char16_t *path)
{
    // The session holds an index into volumes, where 0 is "/". An index outside the list leaves
    // the path as it is.
    const int index = session.no_file_number;
    if (index < 0 || index >= int(d->volumes.size()))
        return;
    char16_t swapped[path_buffer_size];
    // swap_volume_root returns zero on success; otherwise swapped is not used and the path stays
    // unchanged.
    if (!swap_volume_root(path, d->volumes[size_t(index)].c_str(), swapped))
        copy_text_limited(path, swapped, max_path_length);
}

// Runs at WM_INITDIALOG and again after a DPI change, so sizes come from the freshly initialised
// font. The width is derived from the caption, which therefore has to be set before the first
// call. y is the running top of the next row, starting below the OK and Cancel buttons.
void build_missing_dialog(missing_dialog *d, HWND dialog)
{
    init_ui_font(dialog, &d->font);
    const int s = d->font.spacing, b = d->font.button_size, h = d->font.control_height;
    char16_t caption[400];
    GetWindowTextW(dialog, caption, 400);
    const int width = get_text_width(caption, dialog, &d->font) + 40 * s;
    add_ok_cancel_buttons(dialog, &d->controls, &d->font);
    int y = 2 * s + b;
    auto radio = [&](const char16_t *text, int id)
    {
        const int w = get_text_width(text, dialog, &d->font) + 2 * b;
        add_missing_control(d, dialog, u"button", text, BS_RADIOBUTTON | WS_TABSTOP, id, s, y, w, b);
        return w;
    };
    radio(u"Select a replacement file", select_radio_id);
    y += b + s;
    radio(u"Edit pathname", edit_radio_id);
    y += b + s;
    add_missing_control(d, dialog, u"edit", u"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, path_field_id, s, y,
                        width - 2 * s, h);
    y += h + s;
    radio(u"Change folder to:", folder_radio_id);
    y += b + s;
    const int bar = folder_button_width(d);
    add_missing_control(d, dialog, u"edit", session.no_file_text, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP,
                        folder_field_id, s, y, width - 3 * s - bar, h);
    const char16_t *const folder_name[] = {u"Folder.bmp"};
    const char16_t *const folder_tip[] = {u"Set Folder"};
    if (HWND button = create_image_bar(width - s - bar, y, image_bar_plain, b, 1, 1, folder_name, folder_tip, dialog,
                                       folder_button_id))
        d->controls.push_back(button);
    y += std::max(h, b) + s;
    const int drive_width = radio(u"Change drive letter to:", drive_radio_id);
    // The item text has embedded zeros, so it is assembled in a string object. Volumes "/" and
    // "/mnt/a" give a zero, "/", a zero, "/mnt/a", a zero, and then the character 1 as the last
    // item.
    std::u16string items(1, u'\0');
    for (const std::u16string &v : d->volumes)
        items += v + u'\0';
    items += u"\u0001";
    if (HWND list = create_popup_list(s + drive_width + s, y, dialog, std::max(0, session.no_file_number),
                                      items.c_str(), drive_list_id))
    {
        d->controls.push_back(list);
        RECT r{};
        GetWindowRect(list, &r);
        // The list gets no height argument, so the next row is placed from the size it really
        // took.
        y += std::max<int>(b, r.bottom - r.top) + s;
    }
    else
        y += b + s;
    show_path(dialog, d);
    show_choice(dialog, session.no_file_choice);
    RECT r{0, 0, width, y};
    AdjustWindowRectExForDpi(&r, missing_style, FALSE, 0, GetDpiForWindow(dialog));
    d->first_size = {r.right - r.left, r.bottom - r.top};
    SetWindowPos(dialog, nullptr, 0, 0, d->first_size.cx, d->first_size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void set_choice(HWND dialog, int choice)
{
    session.no_file_choice = choice;
    show_choice(dialog, choice);
}

// The file name of the path in the folder; only the folder when the two are too long.
void move_to_folder(char16_t *path, const char16_t *folder)
{
    // For a path ending in "pic.tif" the name "pic.tif" is joined to the folder. The result is
    // built in a separate buffer because path is still the source of the name.
    char16_t name[path_buffer_size], joined[path_buffer_size];
    get_file_name(path, name);
    if (join_path(joined, folder, name))
        copy_text_limited(joined, folder, max_path_length);
    copy_text_limited(path, joined, max_path_length);
}

void pick_folder(HWND dialog, missing_dialog *d)
{
    char16_t start[path_buffer_size], chosen[path_buffer_size] = {};
    // copy_text takes the source first, while copy_text_limited takes the destination first.
    copy_text(d->path, start, max_path_length);
    remove_file_name(start);
    // A nonzero result or an empty folder ends the call before the session, the path or the choice
    // is touched.
    if (select_folder_dialog(u"New Folder", start, chosen) || !chosen[0])
        return;
    copy_text_limited(session.no_file_text, chosen, max_path_length);
    SetDlgItemTextW(dialog, folder_field_id, chosen);
    move_to_folder(d->path, chosen);
    show_path(dialog, d);
    set_choice(dialog, missing_file_moved);
}

void choose_drive(HWND dialog, missing_dialog *d)
{
    apply_drive(d, d->path);
    show_path(dialog, d);
    set_choice(dialog, choice_drive);
}

// Turns the remembered choice into a dialog result. choice_drive has the same value as
// missing_file_cancel, so it must not be passed to EndDialog; a changed volume is reported as
// missing_file_moved instead. For a replacement file, the path is only stripped of quotes, since
// the caller then has to ask for the file.
void confirm_missing(HWND dialog, missing_dialog *d)
{
    int result = missing_file_select;
    char16_t text[path_buffer_size] = {};
    switch (session.no_file_choice)
    {
    case missing_file_edited:
        GetDlgItemTextW(dialog, path_field_id, text, max_path_length);
        copy_text_limited(d->path, text, max_path_length);
        result = missing_file_edited;
        break;
    case missing_file_moved:
        // A folder typed by hand gets here without pick_folder, so the field is read again,
        // straight into the remembered text.
        GetDlgItemTextW(dialog, folder_field_id, session.no_file_text, path_buffer_size);
        move_to_folder(d->path, session.no_file_text);
        result = missing_file_moved;
        break;
    case choice_drive:
        GetDlgItemTextW(dialog, path_field_id, text, max_path_length);
        copy_text_limited(d->path, text, max_path_length);
        apply_drive(d, d->path);
        result = missing_file_moved;
        break;
    default: break;
    }
    strip_quotes(d->path);
    EndDialog(dialog, result);
}

INT_PTR missing_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null until WM_INITDIALOG stores it. Windows sends sizing messages before that, which is why
    // the cases below test d. It is stored before the build, because creating and sizing the
    // controls calls back into this procedure.
    auto *d = (missing_dialog *)GetWindowLongPtrW(dialog, DWLP_USER);
    switch (message)
    {
    case WM_INITDIALOG:
    {
        d = (missing_dialog *)lparam;
        SetWindowLongPtrW(dialog, DWLP_USER, lparam);
        char16_t caption[400];
        format_text(caption, u"File does not exist: %s", d->path);
        SetWindowTextW(dialog, caption);
        build_missing_dialog(d, dialog);
        center_window_on_frame(dialog);
        return TRUE;
    }
    case WM_COMMAND:
        if (!d)
            return FALSE;
        switch (LOWORD(wparam))
        {
        case select_radio_id: set_choice(dialog, missing_file_select); break;
        case edit_radio_id: set_choice(dialog, missing_file_edited); break;
        case folder_radio_id: set_choice(dialog, missing_file_moved); break;
        case drive_radio_id: choose_drive(dialog, d); break;
        case path_field_id:
            // Typing in the path selects "Edit pathname"; the text itself stays in the field until
            // OK.
            if (HIWORD(wparam) == EN_CHANGE && !d->ignore_change)
                set_choice(dialog, missing_file_edited);
            break;
        case IDOK: confirm_missing(dialog, d); break;
        case IDCANCEL: EndDialog(dialog, missing_file_cancel); break;
        }
        return TRUE;
    case popup_list_changed_message:
        if (d && int(wparam) == drive_list_id)
        {
            session.no_file_number = int32_t(lparam);
            choose_drive(dialog, d);
        }
        return TRUE;
    case image_bar_click_message:
        if (d && int(wparam) == folder_button_id)
            pick_folder(dialog, d);
        return TRUE;
    case WM_CLOSE: EndDialog(dialog, missing_file_cancel); return TRUE;
    case WM_GETMINMAXINFO:
        if (d)
            keep_first_height(lparam, d->first_size);
        return TRUE;
    case WM_SIZE:
        if (d)
        {
            // The row holds a margin, the folder field, a gap, the button and a margin. With s =
            // 4, a 24 pixel button and width 400, bar is 26, the field is 362 wide and ends at
            // 366, and the button spans 370 to 396.
            const int s = d->font.spacing, width = LOWORD(lparam), bar = folder_button_width(d);
            stretch_fields(dialog, {path_field_id}, width, s);
            RECT r{};
            HWND folder = GetDlgItem(dialog, folder_field_id);
            GetWindowRect(folder, &r);
            // Converts both corners from screen to client coordinates; r.top then places the
            // button level with the field.
            MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&r), 2);
            SetWindowPos(folder, nullptr, 0, 0, std::max(1, width - 3 * s - bar), r.bottom - r.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            SetWindowPos(GetDlgItem(dialog, folder_button_id), nullptr, width - s - bar, r.top, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        return TRUE;
    case WM_DPICHANGED:
        if (d)
            rebuild_code_dialog(dialog, lparam, &d->controls, &d->font, [&] { build_missing_dialog(d, dialog); });
        return TRUE;
    }
    return FALSE;
}

} // namespace

int open_missing_file_dialog(char16_t *path)
{
    missing_dialog d;
    d.path = path;
    d.volumes.push_back(u"/");
    for (const mounted_volume &v : list_mounted_volumes())
        d.volumes.push_back(v.root);
    // The remembered choice, drive and folder live in the session ("no_file"); a drive never
    // chosen is the path's own volume.
    session.no_file_choice = clamp_int(session.no_file_choice, 0, choice_drive);
    const int volumes = int(d.volumes.size());
    // A negative number means no drive was chosen yet. The search starts at 1 because index 0,
    // "/", is already the fallback when no mounted volume matches the path's root.
    if (session.no_file_number < 0)
    {
        const std::u16string_view own(path, size_t(get_volume_root_length(path)));
        session.no_file_number = 0;
        for (int i = 1; i < volumes; i++)
            if (d.volumes[size_t(i)] == own)
                session.no_file_number = i;
    }
    // The index may date from a time when more volumes were mounted: a remembered 5 with three
    // volumes becomes 2.
    session.no_file_number = clamp_int(session.no_file_number, 0, volumes - 1);
    // A remembered drive choice is applied up front, so the path field opens with the new root
    // already in place.
    if (session.no_file_choice == choice_drive)
        apply_drive(&d, path);
    const dialog_template tmpl = {0, u"", missing_style, 0, 320, 110, nullptr, 0};
    const INT_PTR result = run_code_dialog(tmpl, missing_dialog_proc, (LPARAM)&d, &d.controls, &d.font);
    // A result outside 0 to 3, such as -1, counts as giving up on the file.
    return result >= missing_file_select && result <= missing_file_cancel ? int(result) : missing_file_cancel;
}
