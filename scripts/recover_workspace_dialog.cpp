/*
 * Shows a modal dialog for picking one of eight recoverable workspace files and hands the result
 * back through script_state. One recover_dialog on the caller's stack reaches the dialog procedure
 * through the WM_INITDIALOG lparam and stays in DWLP_USER from then on. The builder lays out the
 * controls at the start and again after a DPI change, reading the selected entry from that struct.
 * A change in the list updates the entry, the remembered choice and the two read-only fields; OK
 * turns the entry into current_workspace_path.
 */
#include "scripts/recover_workspace_dialog.h"

#include <string>
#include <vector>

#include "controls/control_messages.h"
#include "controls/dialog_placement.h"
#include "controls/popup_list.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "foundation/frame_window.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "image/image_record.h"
#include "platform/win/win.h"
#include "scripts/script_commands.h"
#include "scripts/script_state.h"

namespace
{

constexpr int recover_list_id = 100;
constexpr int recover_name_id = 101;
constexpr int recover_folder_id = 102;
constexpr int recover_label_id = 103;
constexpr DWORD recover_style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | WS_VISIBLE;

// The position in this array is the entry number that get_recover_workspace_path turns into a
// file, so the order here must match its cases: 0 is Previous.workspace, 3 is Autosave1.workspace.
const char16_t *const recover_entry_names[recover_entry_count] = {
    u"Last Session", u"Last Loaded or Saved", u"Autosave",   u"Autosave 1",
    u"Autosave 2",   u"Autosave 3",           u"Autosave 4", u"Autosave 5"};

struct recover_dialog
{
    ui_font font{};
    std::vector<HWND> controls;
    // The selected index into recover_entry_names. It is kept apart from the controls, so a
    // rebuild after a DPI change selects the same row again.
    int entry = 2;
    // Size of the whole window, frame included, as last built; WM_GETMINMAXINFO works from it.
    SIZE first_size{};
};

HWND add_recover_control(recover_dialog *d, HWND dialog, const char16_t *cls, const char16_t *text, DWORD style, int id,
                         int x, int y, int w, int h)
{
    return add_code_dialog_control(dialog, &d->controls, &d->font, cls, text, style, id, x, y, w, h);
}

// The entry's file name and folder in the two fields.
void show_recover_entry(HWND dialog, int entry)
{
    // The buffers start empty, so an entry that names no file blanks both fields instead of
    // leaving the previous entry's text.
    char16_t path[path_buffer_size] = {}, name[path_buffer_size] = {}, folder[path_buffer_size] = {};
    if (!get_recover_workspace_path(entry, path))
    {
        get_file_name(path, name);
        copy_text_limited(folder, path, max_path_length);
        remove_file_name(folder);
    }
    SetDlgItemTextW(dialog, recover_name_id, name);
    SetDlgItemTextW(dialog, recover_folder_id, folder);
}

// Runs inside WM_INITDIALOG and again from WM_DPICHANGED. Distances come from the font measured
// first, so nothing here may be laid out before init_ui_font.
void build_recover_dialog(recover_dialog *d, HWND dialog)
{
    init_ui_font(dialog, &d->font);
    const int s = d->font.spacing, b = d->font.button_size, h = d->font.control_height;
    add_ok_cancel_buttons(dialog, &d->controls, &d->font);
    int y = 2 * s + b;
    // The label stands on the dialog's own background; entries without their file are grey and
    // cannot be chosen.
    const int label_width = get_text_width(u"Load:", dialog, &d->font) + s;
    add_recover_control(d, dialog, u"static", u"Load:", 0, recover_label_id, s, y + s / 2, label_width, h);
    // The list text is one buffer with zeros inside it: a leading 0, each name followed by its own
    // 0, then the character 1. The zeros are added as characters because appending a literal would
    // stop at the first one.
    std::u16string items(1, u'\0');
    for (const char16_t *name : recover_entry_names)
        items += name, items.push_back(0);
    items += u"\u0001";
    HWND list = create_popup_list(2 * s + label_width, y, dialog, d->entry, items.c_str(), recover_list_id);
    d->controls.push_back(list);
    for (int entry = 0; entry < recover_entry_count; entry++)
        set_popup_list_item_disabled(list, entry, !is_recover_entry_available(entry));
    y += h + s;
    // Eighty X characters in the dialog's font set the width of the two fields, and through them
    // the width of the window.
    char16_t xs[81];
    for (int i = 0; i < 80; i++)
        xs[i] = u'X';
    xs[80] = 0;
    const int field_width = get_text_width(xs, dialog, &d->font);
    for (int id : {recover_name_id, recover_folder_id})
    {
        add_recover_control(d, dialog, u"edit", u"", ES_READONLY | ES_AUTOHSCROLL | WS_BORDER, id, s, y, field_width,
                            h);
        y += h + s;
    }
    show_recover_entry(dialog, d->entry);
    // y already includes the spacing below the last field, so it serves as the client height; the
    // call below adds the caption and frame for this window's DPI.
    RECT r{0, 0, field_width + 2 * s, y};
    AdjustWindowRectExForDpi(&r, recover_style, FALSE, 0, GetDpiForWindow(dialog));
    // Stored before SetWindowPos, which sends its size messages at once to the procedure that
    // reads this value.
    d->first_size = {r.right - r.left, r.bottom - r.top};
    SetWindowPos(dialog, nullptr, 0, 0, d->first_size.cx, d->first_size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR recover_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *d = (recover_dialog *)GetWindowLongPtrW(dialog, DWLP_USER);
    switch (message)
    {
    case WM_INITDIALOG:
        // Set before building, since the resize at the end of the build already needs the pointer.
        // Messages that come before this one find it null, hence the tests of d below.
        SetWindowLongPtrW(dialog, DWLP_USER, lparam);
        build_recover_dialog((recover_dialog *)lparam, dialog);
        return TRUE;
    case WM_COMMAND:
        if (!d)
            return FALSE;
        if (LOWORD(wparam) == IDOK)
        {
            char16_t path[path_buffer_size] = {};
            get_recover_workspace_path(d->entry, path);
            copy_text_limited(script_state.current_workspace_path, path, max_path_length);
            // 2 is the one result that show_recover_workspace_dialog takes as chosen.
            EndDialog(dialog, 2);
        }
        else if (LOWORD(wparam) == IDCANCEL)
            EndDialog(dialog, 0);
        return TRUE;
    case popup_list_changed_message:
        // The list offers only entries whose file exists; one that went since stays unchosen.
        if (d && wparam == recover_list_id)
        {
            const int chosen = int(lparam);
            if (chosen < 0 || chosen >= recover_entry_count || !is_recover_entry_available(chosen))
            {
                set_popup_list_selection(GetDlgItem(dialog, recover_list_id), d->entry);
                return TRUE;
            }
            d->entry = chosen;
            // Remembered at once, not on OK, so cancelling the dialog afterwards does not undo the
            // choice that restore_workspace uses.
            script_state.workspace_to_recover = chosen;
            show_recover_entry(dialog, chosen);
        }
        return TRUE;
    case WM_CLOSE: EndDialog(dialog, 0); return TRUE;
    case WM_GETMINMAXINFO:
        if (d)
            keep_first_height(lparam, d->first_size);
        return TRUE;
    case WM_SIZE:
        if (d)
            stretch_fields(dialog, {recover_name_id, recover_folder_id}, LOWORD(lparam), d->font.spacing);
        return TRUE;
    case WM_DPICHANGED:
        if (d)
            rebuild_code_dialog(dialog, lparam, &d->controls, &d->font, [&] { build_recover_dialog(d, dialog); });
        return TRUE;
    }
    return FALSE;
}

} // namespace

workspace_choice show_recover_workspace_dialog()
{
    script_state.explicit_path = 0;
    recover_dialog d;
    // A remembered entry outside 0 to 7 falls back to 2, the plain autosave.
    d.entry = script_state.workspace_to_recover >= 0 && script_state.workspace_to_recover < recover_entry_count
                  ? script_state.workspace_to_recover
                  : 2;
    const dialog_template tmpl = {0, u"Recover Workspace", recover_style, 0, 300, 80, nullptr, 0};
    const INT_PTR result = run_code_dialog(tmpl, recover_dialog_proc, (LPARAM)&d, &d.controls, &d.font);
    return result == 2 ? workspace_choice::chosen : workspace_choice::cancelled;
}
