/*
 * Renames the file behind a top-level image through a modal dialog. open_rename_dialog checks the
 * image, fills a rename_state on its own stack and passes it as the creation parameter; the dialog
 * procedure keeps that pointer in DWLP_USER for later messages. OK hands the typed name to
 * rename_image_file, which checks it and moves the file, and the dialog closes only if that
 * worked. Throughout, false or 0 means renamed, and true or nonzero means refused or cancelled.
 */
#include "controls/rename_dialog.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "controls/dialog_placement.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "files/file_dialogs.h"
#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/utilities.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/tree_walk.h"
#include "platform/win/win.h"

namespace
{

constexpr int rename_dialog_id = 2512;
constexpr int rename_name_id = 100;
constexpr COLORREF rename_gray = 0x808080;
constexpr COLORREF rename_light_gray = 0xC0C0C0;

// Lives on the stack of open_rename_dialog, which is enough because the modal call returns only
// after the dialog has ended.
struct rename_state
{
    image *img;
    char16_t *path_out;
    // Folder and name are split off for display; the rename itself starts again from the image's
    // own path.
    char16_t folder[path_buffer_size];
    char16_t name[path_buffer_size];
    char16_t proposed[path_buffer_size];
    ui_font font;
    // Every control made by the layout, so that a DPI change can destroy them all and lay out
    // afresh.
    std::vector<HWND> children;
};

// Places the control at *y and then moves *y below it by its height plus one spacing, so
// successive calls stack downwards.
HWND add_rename_control(HWND dialog, rename_state *r, const char16_t *cls, const char16_t *text, DWORD style, int x,
                        int *y, int width, int height, int id)
{
    HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, *y, width, height, dialog,
                             (HMENU)(intptr_t)id, nullptr, nullptr);
    SendMessageW(c, WM_SETFONT, (WPARAM)r->font.font, 0);
    r->children.push_back(c);
    *y += height + r->font.spacing;
    return c;
}

void layout_rename_dialog(HWND dialog, rename_state *r)
{
    const int s = r->font.spacing, b = r->font.button_size, h = r->font.text_height;
    const int field = r->font.wide_field_width;
    int x = s, y = s;
    for (auto button : {std::pair{u"OK", IDOK}, std::pair{u"Cancel", IDCANCEL}})
    {
        const int w = get_text_width(button.first, dialog, &r->font) + 2 * s;
        // The helper advances the position it is given, so each button gets a copy of y; both then
        // share one row and y moves on once, after the loop.
        int row = y;
        add_rename_control(dialog, r, u"button", button.first, BS_PUSHBUTTON, x, &row, w, b, button.second);
        x += w + s;
    }
    y += b + s;
    // A long folder or name runs past the wide field: each line gets the room its text needs.
    const int folder_width = std::max(field, get_text_width(r->folder, dialog, &r->font));
    const int name_width = std::max(field, get_text_width(r->name, dialog, &r->font));
    add_rename_control(dialog, r, u"static", u"Folder:", 0, s, &y, field, h, -1);
    add_rename_control(dialog, r, u"static", r->folder, 0, 4 * s, &y, folder_width, h, -1);
    add_rename_control(dialog, r, u"static", u"Current Filename:", 0, s, &y, field, h, -1);
    add_rename_control(dialog, r, u"static", r->name, 0, 4 * s, &y, name_width, h, -1);
    add_rename_control(dialog, r, u"static", u"New Filename:", 0, s, &y, field, h, -1);
    add_rename_control(dialog, r, u"edit", r->proposed, WS_BORDER | ES_AUTOHSCROLL, 4 * s, &y, field, h + 4,
                       rename_name_id);
    // The indented texts start at 4 * s, so 5 * s leaves one spacing free at their right.
    RECT rc{0, 0, std::max(folder_width, name_width) + 5 * s, y};
    AdjustWindowRectExForDpi(&rc, 0x80C80000u, FALSE, 0, GetDpiForWindow(dialog));
    // Only the size is set here; centring follows in WM_INITDIALOG, once the size is known.
    SetWindowPos(dialog, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top, SWP_NOMOVE | SWP_NOZORDER);
}

INT_PTR rename_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null until WM_INITDIALOG has stored it, and messages can arrive before that, hence the tests
    // of r below.
    auto *r = (rename_state *)GetWindowLongPtrW(dialog, DWLP_USER);
    switch (message)
    {
    case WM_INITDIALOG:
        r = (rename_state *)lparam;
        SetWindowLongPtrW(dialog, DWLP_USER, (LONG_PTR)r);
        // The font comes first because the layout measures its texts with it.
        init_ui_font(dialog, &r->font);
        layout_rename_dialog(dialog, r);
        center_window_on_frame(dialog);
        return TRUE;
    case WM_COMMAND:
        if (!r)
            return TRUE;
        if (LOWORD(wparam) == IDOK)
        {
            char16_t name[path_buffer_size];
            GetDlgItemTextW(dialog, rename_name_id, name, path_buffer_size);
            // After a refusal the reason has already been reported, and the dialog stays open for
            // another name.
            if (!rename_image_file(r->img, name, r->path_out))
                EndDialog(dialog, 0);
        }
        else if (LOWORD(wparam) == IDCANCEL)
            EndDialog(dialog, 1);
        return TRUE;
    case WM_CLOSE: EndDialog(dialog, 1); return TRUE;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(dialog, &ps);
        RECT rc;
        GetClientRect(dialog, &rc);
        FillRect(dc, &rc, (HBRUSH)GetStockObject(GRAY_BRUSH));
        EndPaint(dialog, &ps);
        return TRUE;
    }
    case WM_CTLCOLOREDIT:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, rename_light_gray);
        return (INT_PTR)GetStockObject(LTGRAY_BRUSH);
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, rename_gray);
        return (INT_PTR)GetStockObject(GRAY_BRUSH);
    case WM_DPICHANGED:
        if (r)
            rebuild_for_dpi(
                dialog, lparam, &r->font,
                [r]
                {
                    // The handles must leave the list as well, since the second callback fills it
                    // again with the new controls.
                    for (HWND c : r->children)
                        DestroyWindow(c);
                    r->children.clear();
                },
                [&] { layout_rename_dialog(dialog, r); });
        return TRUE;
    case WM_DESTROY:
        if (r)
            delete_gdi_object((HGDIOBJ *)&r->font.font);
        return TRUE;
    }
    return FALSE;
}

} // namespace

void propose_rename_name(const char16_t *path, char16_t *name)
{
    char16_t candidate[path_buffer_size];
    copy_text(path, candidate, max_path_length);
    // At least one version step is taken before the first test, so the name the file already has
    // is not offered back.
    do
        add_version_number(candidate);
    while (does_file_exist(candidate));
    get_file_name(candidate, name);
}

bool rename_image_file(image *img, const char16_t *name, char16_t *path_out)
{
    // Cleared first, so that each refusal below leaves it empty; only a completed move fills it.
    path_out[0] = 0;
    const std::u16string_view n(name);
    if (n.empty() || n == u"." || n == u".." || n.find(u'/') != n.npos)
    {
        report_error(u"Cannot rename - the name must be a file name in the same folder");
        return true;
    }
    char16_t folder[path_buffer_size], target[path_buffer_size];
    copy_text(img->default_save_as_pathname, folder, max_path_length);
    remove_file_name(folder);
    if (join_path(target, folder, name))
        return true;
    // Open images are tested before the disk, so a target that is both open and present gets the
    // more precise message. The move comes last, after both tests have passed.
    if (find_top_level_image_by_path(target))
        report_error(u"Cannot rename - a file of that name is currently open");
    else if (does_file_exist(target))
        report_error(u"Cannot rename - a file of that name already exists");
    else if (move_file(img->default_save_as_pathname, target))
        report_error(u"Cannot rename file");
    else
    {
        // The image record is not changed here; the caller learns the new path from path_out.
        copy_text(target, path_out, max_path_length);
        return false;
    }
    return true;
}

bool open_rename_dialog(image *img, int, char16_t *path_out)
{
    path_out[0] = 0;
    if (!img)
    {
        report_error(u"Nothing to rename");
        return true;
    }
    if (!is_top_level_image(img))
    {
        report_error(u"Can only rename top level images");
        return true;
    }
    // Without a path there is neither a folder to stay in nor a file to move.
    if (!img->default_save_as_pathname[0])
    {
        report_error(u"Image has no associated pathname, first save it to assign a name");
        return true;
    }
    rename_state state{};
    state.img = img;
    state.path_out = path_out;
    copy_text(img->default_save_as_pathname, state.folder, max_path_length);
    remove_file_name(state.folder);
    get_file_name(img->default_save_as_pathname, state.name);
    propose_rename_name(img->default_save_as_pathname, state.proposed);
    // Must be paired with the enabling call after the dialog, so no return may come between them.
    disable_popup_windows();
    const INT_PTR result =
        DialogBoxParamW(nullptr, MAKEINTRESOURCEW(rename_dialog_id), frame_window, rename_dialog_proc, (LPARAM)&state);
    enable_popup_windows();
    // DialogBoxParamW gives -1 when the dialog cannot be created, which therefore counts as
    // refused too.
    return result != 0;
}
