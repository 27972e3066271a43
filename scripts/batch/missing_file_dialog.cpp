#include "scripts/batch/missing_file_dialog.h"

#include <vector>

#include "controls/dialog_placement.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/paths.h"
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
constexpr DWORD missing_style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | WS_VISIBLE;

int remembered_choice = missing_file_select;
char16_t remembered_folder[261] = {};

struct missing_dialog
{
    char16_t *path;
    ui_font font{};
    std::vector<HWND> controls;
    int choice = missing_file_select;
    // The dialog's own writes into the path field do not count as the user's edits.
    bool ignore_change = false;
    SIZE first_size{};
};

HWND add_missing_control(missing_dialog *d, HWND dialog, const char16_t *cls, const char16_t *text, DWORD style, int id,
                         int x, int y, int w, int h)
{
    return add_code_dialog_control(dialog, &d->controls, &d->font, cls, text, style, id, x, y, w, h);
}

void show_choice(HWND dialog, int choice)
{
    const int radios[] = {select_radio_id, edit_radio_id, folder_radio_id};
    for (int i = 0; i < 3; i++)
        CheckDlgButton(dialog, radios[i], i == choice ? BST_CHECKED : BST_UNCHECKED);
}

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
        add_missing_control(d, dialog, u"button", text, BS_RADIOBUTTON | WS_TABSTOP, id, s, y,
                            get_text_width(text, dialog, &d->font) + 2 * b, b);
        y += b + s;
    };
    auto field = [&](int id)
    {
        add_missing_control(d, dialog, u"edit", u"", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, id, s, y, width - 2 * s,
                            h);
        y += h + s;
    };
    radio(u"Select a replacement file", select_radio_id);
    radio(u"Edit pathname", edit_radio_id);
    field(path_field_id);
    radio(u"Change folder to:", folder_radio_id);
    field(folder_field_id);
    d->ignore_change = true;
    SetDlgItemTextW(dialog, path_field_id, d->path);
    d->ignore_change = false;
    SetDlgItemTextW(dialog, folder_field_id, remembered_folder);
    show_choice(dialog, d->choice);
    RECT r{0, 0, width, y};
    AdjustWindowRectExForDpi(&r, missing_style, FALSE, 0, GetDpiForWindow(dialog));
    d->first_size = {r.right - r.left, r.bottom - r.top};
    SetWindowPos(dialog, nullptr, 0, 0, d->first_size.cx, d->first_size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void set_choice(HWND dialog, missing_dialog *d, int choice)
{
    d->choice = choice;
    show_choice(dialog, choice);
}

// The file name of the path in the folder; only the folder when the two are too long.
void move_to_folder(char16_t *path, const char16_t *folder)
{
    char16_t name[path_buffer_size], joined[path_buffer_size];
    get_file_name(path, name);
    if (join_path(joined, folder, name))
        copy_text_limited(joined, folder, max_path_length);
    copy_text_limited(path, joined, max_path_length);
}

INT_PTR missing_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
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
        return TRUE;
    }
    case WM_COMMAND:
        if (!d)
            return FALSE;
        switch (LOWORD(wparam))
        {
        case select_radio_id: set_choice(dialog, d, missing_file_select); break;
        case edit_radio_id: set_choice(dialog, d, missing_file_edited); break;
        case folder_radio_id: set_choice(dialog, d, missing_file_moved); break;
        case path_field_id:
            if (HIWORD(wparam) == EN_CHANGE && !d->ignore_change)
                set_choice(dialog, d, missing_file_edited);
            break;
        case IDOK:
        {
            int result = missing_file_select;
            if (d->choice == missing_file_edited)
            {
                char16_t text[path_buffer_size] = {};
                GetDlgItemTextW(dialog, path_field_id, text, 260);
                copy_text_limited(d->path, text, 259);
                result = missing_file_edited;
            }
            else if (d->choice == missing_file_moved)
            {
                GetDlgItemTextW(dialog, folder_field_id, remembered_folder, 261);
                move_to_folder(d->path, remembered_folder);
                result = missing_file_moved;
            }
            strip_quotes(d->path);
            EndDialog(dialog, result);
            break;
        }
        case IDCANCEL: EndDialog(dialog, missing_file_cancel); break;
        }
        return TRUE;
    case WM_CLOSE: EndDialog(dialog, missing_file_cancel); return TRUE;
    case WM_GETMINMAXINFO:
        if (d)
            keep_first_height(lparam, d->first_size);
        return TRUE;
    case WM_SIZE:
        if (d)
            stretch_fields(dialog, {path_field_id, folder_field_id}, LOWORD(lparam), d->font.spacing);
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
    d.choice = remembered_choice;
    const dialog_template tmpl = {0, u"", missing_style, 0, 320, 110, nullptr, 0};
    const INT_PTR result = run_code_dialog(tmpl, missing_dialog_proc, (LPARAM)&d, &d.controls, &d.font);
    remembered_choice = d.choice;
    return result >= missing_file_select && result <= missing_file_cancel ? int(result) : missing_file_cancel;
}
