// The "Edit Search List" dialog over the eight search rules.
#include "controls/search_list_dialog.h"

#include <cstring>
#include <string>
#include <vector>

#include "controls/control_messages.h"
#include "controls/dialog_placement.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/popup_list.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "files/default_folder.h"
#include "files/file_dialogs.h"
#include "files/missing_file.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/utilities.h"
#include "platform/win/win.h"

namespace
{

constexpr int search_dialog_id = 3354;
constexpr int search_ok_id = 100, search_cancel_id = 101, search_help_id = 102, search_settings_id = 103;
constexpr int search_type_id = 104, search_text_id = 105, search_folder_id = 106, search_drive_id = 107;
constexpr int search_move_id = 108;
// These are menu commands, but they arrive through WM_COMMAND as the controls' notifications do,
// so their values must stay apart from the control ids above.
constexpr int search_reset_id = 200, search_load_id = 201, search_save_id = 202;

// Working state of one run of the dialog. The rules themselves are edited in place in the global
// search_rules, so this holds only the copy that Cancel restores, the selected index, the
// measurements that layout and painting share, and the child windows to destroy when the layout is
// made again.
struct search_dialog_state
{
    // Filled before the dialog opens; Cancel and Esc copy it back over search_rules.
    search_rule saved[search_rule_count];
    int current = 0;
    int list_top = 0;
    int field_y = 0;
    // Set while the program itself fills the edit field, so that the resulting EN_CHANGE is not
    // taken for typing.
    bool ignore_text = false;
    // The Drive list's volume roots, in its order.
    std::vector<std::u16string> drives;
    ui_font font{};
    // Each child control goes in here when it is created and must come out if it is destroyed
    // singly, because a DPI change destroys every handle in the list.
    std::vector<HWND> children;
};

// Points at the state on edit_search_list's stack, so it is valid only while the modal dialog
// runs. The dialog procedure dereferences it on each message, hence it must be set before the
// dialog is created.
search_dialog_state *search_dialog = nullptr;

// Creates a standard control, gives it the dialog's font and records it in children. The font must
// already be set up. For a child window the menu argument of CreateWindowExW carries the control
// id.
HWND search_child(HWND dialog, const char16_t *cls, const char16_t *text, DWORD style, int x, int y, int w, int h, int id)
{
    HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, dialog, (HMENU)(intptr_t)id,
                             nullptr, nullptr);
    SendMessageW(c, WM_SETFONT, (WPARAM)search_dialog->font.font, 0);
    search_dialog->children.push_back(c);
    return c;
}

// The Drive list of the mounted volumes, made again for the rule: a volume the rule names that
// is not mounted now stays offered, so that choosing the rule does not lose it.  An empty rule
// takes the first volume.
void show_drive_list(HWND dialog, search_rule &r)
{
    search_dialog_state &d = *search_dialog;
    d.drives.clear();
    for (const mounted_volume &v : list_mounted_volumes())
        d.drives.push_back(v.root);
    // Keeps the list from being empty, since drives[0] is read below for a rule without text.
    if (d.drives.empty())
        d.drives.push_back(u"/");
    size_t chosen = 0;
    while (chosen < d.drives.size() && d.drives[chosen] != r.text)
        chosen++;
    // The search ran off the end, so chosen equals the old size and becomes the index of the entry
    // appended here. With three volumes and an unmounted fourth, chosen is 3.
    if (chosen == d.drives.size() && r.text[0])
        d.drives.push_back(r.text);
    // This writes to the rule itself, so merely showing an empty drive rule gives it a volume.
    if (!r.text[0])
        copy_text(d.drives[0].c_str(), r.text, 259), chosen = 0;
    std::u16string items = u"Drive:";
    items.push_back(0);
    for (const std::u16string &root : d.drives)
        items += root, items.push_back(0);
    items += u"\u0001";
    if (HWND old = GetDlgItem(dialog, search_drive_id))
    {
        // The old handle must leave children before the window goes, or a later DPI change would
        // destroy a stale handle. The old list must also be gone before its successor takes the
        // same id, so that GetDlgItem finds the new one.
        std::erase(d.children, old);
        DestroyWindow(old);
    }
    HWND list = create_popup_list(d.font.spacing, d.field_y, dialog, int(chosen), items.c_str(), search_drive_id);
    d.children.push_back(list);
    // A long volume path keeps the list inside the dialog, as the folder field is.
    RECT client{}, box{};
    GetClientRect(dialog, &client);
    GetWindowRect(list, &box);
    // One spacing is kept free on both sides: a client width of 288 with spacing 8 leaves 272.
    const int room = client.right - 2 * d.font.spacing;
    if (box.right - box.left > room)
        SetWindowPos(list, nullptr, 0, 0, room, box.bottom - box.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Makes rule i current and brings the controls into line with it. Everything that changes the
// selection, a rule's type or the order of the rules ends here. The index must lie within the
// rules, and the controls must already exist.
void select_search_rule(HWND dialog, int i)
{
    search_dialog_state &d = *search_dialog;
    d.current = i;
    search_rule &r = search_rules[i];
    // The kind serves directly as the item index; a kind outside 0 to 3 is shown as None.
    set_popup_list_selection(GetDlgItem(dialog, search_type_id), r.kind >= 0 && r.kind <= 3 ? r.kind : 0);
    const bool drive = r.kind == search_rule_drive, folder = r.kind == search_rule_folder;
    // Must come before the text field is filled, because it may put the first volume into an empty
    // rule. It also makes the list anew, so the ShowWindow calls below must look up its handle
    // afterwards.
    if (drive)
        show_drive_list(dialog, r);
    d.ignore_text = true;
    SetDlgItemTextW(dialog, search_text_id, r.text);
    d.ignore_text = false;
    ShowWindow(GetDlgItem(dialog, search_text_id), folder ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(dialog, search_folder_id), folder ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(dialog, search_drive_id), drive ? SW_SHOW : SW_HIDE);
    HWND bar = GetDlgItem(dialog, search_move_id);
    set_image_bar_button_disabled(bar, 0, i == 0);
    set_image_bar_button_disabled(bar, 1, i == search_rule_count - 1);
    InvalidateRect(dialog, nullptr, TRUE);
}

// Measures the finished window, so that the next bar can be placed after the width this one really
// took.
int search_bar_width(HWND bar)
{
    RECT r{};
    GetWindowRect(bar, &r);
    return r.right - r.left;
}

// Creates all the controls from the font's measurements, sizes the dialog around them and selects
// the current rule. It runs at start and again after a DPI change, when the old children must be
// gone first. With spacing 8, button size 24 and text height 16, eight rules start at 40, the type
// list sits at 184, the field at 216, and the client height is 248.
void layout_search_dialog(HWND dialog)
{
    search_dialog_state &d = *search_dialog;
    const int s = d.font.spacing, b = d.font.button_size, h = d.font.text_height;
    int x = s;
    for (auto button : {std::pair{u"OK", search_ok_id}, std::pair{u"Cancel", search_cancel_id}})
    {
        const int w = get_text_width(button.first, dialog, &d.font) + 2 * s;
        search_child(dialog, u"button", button.first, BS_PUSHBUTTON, x, s, w, b, button.second);
        x += w + s;
    }
    const char16_t *settings_name[] = {u"Settings.bmp"}, *settings_tip[] = {u"Settings"};
    if (HWND bar = create_image_bar(x, s, image_bar_plain, b, 1, 1, settings_name, settings_tip, dialog,
                                    search_settings_id))
    {
        d.children.push_back(bar);
        x += search_bar_width(bar) + s;
    }
    // The order of the pictures is the button number that move_search_rule receives and that
    // select_search_rule uses to disable Up (0) and Down (1).
    const char16_t *move_names[] = {u"Up.bmp", u"Down.bmp", u"Plus.bmp", u"Minus.bmp"};
    const char16_t *move_tips[] = {u"Move current rule up one position", u"Move current rule down one position",
                                   u"Insert new rule", u"Remove current rule"};
    if (HWND bar = create_image_bar(x, s, image_bar_plain, b, 4, 1, move_names, move_tips, dialog, search_move_id))
    {
        d.children.push_back(bar);
        x += search_bar_width(bar) + s;
    }
    const char16_t *help_name[] = {u"Help.bmp"}, *help_tip[] = {u"Help"};
    if (HWND bar = create_image_bar(x, s, image_bar_plain, b, 1, 1, help_name, help_tip, dialog, search_help_id))
    {
        d.children.push_back(bar);
        x += search_bar_width(bar) + s;
    }
    // x already includes the spacing after the last bar, so it is the full width the top row
    // needs.
    const int width = std::max(x, 12 * b);
    d.list_top = 2 * s + b;
    int y = d.list_top + search_rule_count * h + 2 * s;
    // The item order must match the values of the rule kinds, because the chosen index is stored
    // as the kind unchanged.
    HWND type =
        create_popup_list(s, y, dialog, 0, u"Type:\0None\0Drive Letter\0Folder\0Relative\0\u0001", search_type_id);
    d.children.push_back(type);
    y += s + b;
    d.field_y = y;
    // The width leaves a margin at both sides and a gap before the square folder button: for width
    // 288, spacing 8 and button size 24 the field runs from 8 to 248 and the button starts at 256.
    search_child(dialog, u"edit", u"", WS_BORDER | ES_AUTOHSCROLL, s, y, width - 3 * s - b, b, search_text_id);
    const char16_t *folder_name[] = {u"Folder.bmp"}, *folder_tip[] = {u"Set Folder"};
    if (HWND bar = create_image_bar(width - s - b, y, image_bar_plain, b, 1, 1, folder_name, folder_tip, dialog,
                                    search_folder_id))
        d.children.push_back(bar);
    RECT rc{0, 0, width, y + b + s};
    // Turns the wanted client size into the outer window size for the dialog's own DPI.
    AdjustWindowRectExForDpi(&rc, 0x80C80000u, FALSE, 0, GetDpiForWindow(dialog));
    SetWindowPos(dialog, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top, SWP_NOMOVE | SWP_NOZORDER);
    // Comes last because the Drive list needs field_y and measures the dialog's final client
    // width.
    select_search_rule(dialog, d.current);
}

void paint_search_rules(HWND dialog, HDC dc)
{
    search_dialog_state &d = *search_dialog;
    RECT client;
    GetClientRect(dialog, &client);
    FillRect(dc, &client, (HBRUSH)GetStockObject(GRAY_BRUSH));
    HGDIOBJ old = SelectObject(dc, d.font.font);
    SetBkMode(dc, TRANSPARENT);
    const int s = d.font.spacing, h = d.font.text_height;
    // Sized for two digits, so the rule texts line up whatever their numbers.
    const int column = get_text_width(u"99:", dialog, &d.font) + s;
    for (int i = 0; i < search_rule_count; i++)
    {
        const search_rule &r = search_rules[i];
        SetTextColor(dc, i == d.current ? 0xFFFFFF : 0);
        char16_t text[300];
        format_text_c(text, 300, u"%d:", i + 1);
        TextOutW(dc, s, d.list_top + i * h, text, int(get_text_length(text)));
        // A rule of no known kind leaves this empty, and only its number is drawn.
        text[0] = 0;
        if (r.kind == search_rule_drive)
            format_text_c(text, 300, u"Drive: %s", r.text);
        else if (r.kind == search_rule_folder)
            format_text_c(text, 300, u"Folder: %s", r.text);
        else if (r.kind == search_rule_relative)
            copy_text(u"Relative", text, 299);
        TextOutW(dc, s + column, d.list_top + i * h, text, int(get_text_length(text)));
    }
    // The dialog's font must not stay selected in the device context, since it is deleted later by
    // its owner.
    SelectObject(dc, old);
}

// Carries out a click on the move bar: 0 up, 1 down, 2 insert, 3 remove. The number of rules is
// fixed, so inserting and removing shift the rules within the array. Up and Down take current
// along, so the same rule stays selected; insert and remove leave the index alone.
void move_search_rule(HWND dialog, int button)
{
    search_dialog_state &d = *search_dialog;
    const int i = d.current;
    if (button == 0 && i > 0)
        std::swap(search_rules[i], search_rules[i - 1]), d.current--;
    else if (button == 1 && i < search_rule_count - 1)
        std::swap(search_rules[i], search_rules[i + 1]), d.current++;
    else if (button == 2)
    {
        // Runs from the end so that each rule is copied before it is overwritten. Inserting at
        // index 2 moves rules 2 to 6 into 3 to 7, and the former last rule drops out.
        for (int k = search_rule_count - 1; k > i; k--)
            search_rules[k] = search_rules[k - 1];
        search_rules[i] = {};
    }
    else if (button == 3)
    {
        // Runs forward for the same reason; the last place is then cleared, or its rule would
        // appear twice.
        for (int k = i; k < search_rule_count - 1; k++)
            search_rules[k] = search_rules[k + 1];
        search_rules[search_rule_count - 1] = {};
    }
    select_search_rule(dialog, d.current);
}

// Runs a command of the Settings menu. Reset and Load replace the rules and then select the first
// one; Save leaves rules and selection as they are. The file dialogs return nonzero when no file
// was chosen.
void run_search_settings(HWND dialog, int command)
{
    char16_t path[path_buffer_size] = {};
    if (command == search_reset_id)
        clear_search_rules();
    else if (command == search_load_id)
    {
        if (open_file_dialog(path, path_buffer_size, u"Search List", u"*.search list", u"Search List",
                             u"Load Search List") ||
            !path[0])
            return;
        if (load_search_list_file(path))
            report_error(u"Error reading search list file: %s", path);
    }
    else if (command == search_save_id)
    {
        // Repeats until the name has the right extension or the user cancels. A wrong one is
        // replaced in path before the dialog is shown again, so "places.txt" comes back as
        // "places.search list".
        for (;;)
        {
            if (save_file_dialog(path, u"Search List", u"*.search list", u"Search List", u"Save Search List File", true) ||
                !path[0])
                return;
            if (!check_extension(path, u".search list"))
                break;
            report_error(u"Search List files must have an extension of .search list");
            strip_extension(path);
            append_text(path, path_buffer_size, u".search list");
        }
        if (write_search_list_file(path))
            report_error(u"Error saving search list file: %s", path);
        return;
    }
    // Reached even after a failed load, so the controls show whatever the rules then hold.
    select_search_rule(dialog, 0);
}

INT_PTR search_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    search_dialog_state &d = *search_dialog;
    if (INT_PTR gray = 0; gray_dialog_colors(message, wparam, &gray))
        return gray;
    switch (message)
    {
    case WM_INITDIALOG:
        // The font comes first, because the layout measures with it; centring comes last, because
        // the layout sets the window's size.
        init_ui_font(dialog, &d.font);
        layout_search_dialog(dialog);
        center_window_on_frame(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam))
        {
        // The edits are already in search_rules, so OK has nothing to copy.
        case search_ok_id: EndDialog(dialog, 0); return TRUE;
        case search_cancel_id:
        case IDCANCEL:
            std::memcpy(search_rules, d.saved, sizeof d.saved);
            EndDialog(dialog, 1);
            return TRUE;
        case search_text_id:
            if (HIWORD(wparam) == EN_CHANGE && !d.ignore_text)
            {
                // The limit of 260 includes the closing zero, so at most 259 characters reach the
                // rule.
                GetDlgItemTextW(dialog, search_text_id, search_rules[d.current].text, 260);
                InvalidateRect(dialog, nullptr, TRUE);
            }
            return TRUE;
        case search_reset_id:
        case search_load_id:
        case search_save_id: run_search_settings(dialog, LOWORD(wparam)); return TRUE;
        default: return TRUE;
        }
    case popup_list_changed_message:
        if (wparam == search_type_id)
        {
            search_rule &r = search_rules[d.current];
            r.kind = int32_t(lparam);
            // Needed because a new type shows and hides different fields; the rule's text is kept
            // across the change.
            select_search_rule(dialog, d.current);
        }
        else if (wparam == search_drive_id && size_t(lparam) < d.drives.size())
        {
            copy_text(d.drives[size_t(lparam)].c_str(), search_rules[d.current].text, 259);
            InvalidateRect(dialog, nullptr, TRUE);
        }
        return TRUE;
    case image_bar_click_message:
        if (wparam == search_help_id)
            show_help_topic(510);
        else if (wparam == search_move_id)
            move_search_rule(dialog, int(lparam));
        else if (wparam == search_settings_id)
        {
            HMENU menu = CreatePopupMenu();
            AppendMenuW(menu, MF_STRING, search_reset_id, u"Reset");
            AppendMenuW(menu, MF_STRING, search_load_id, u"Load Search List...");
            AppendMenuW(menu, MF_STRING, search_save_id, u"Save Search List...");
            POINT p;
            GetCursorPos(&p);
            // Without TPM_RETURNCMD the choice is posted as WM_COMMAND, so it reaches
            // run_search_settings through the case above, after the menu has been destroyed.
            TrackPopupMenu(menu, TPM_LEFTALIGN, p.x, p.y, 0, dialog, nullptr);
            DestroyMenu(menu);
        }
        else if (wparam == search_folder_id)
        {
            char16_t start[path_buffer_size], chosen[path_buffer_size] = {};
            get_default_folder(start, path_buffer_size, false);
            // ignore_text is off here, so the field's EN_CHANGE stores the chosen folder in the
            // current rule and repaints the list.
            if (!select_folder_dialog(u"New Folder", start, chosen) && chosen[0])
                SetDlgItemTextW(dialog, search_text_id, chosen);
        }
        return TRUE;
    case WM_LBUTTONDOWN:
    {
        const int y = int(int16_t(HIWORD(lparam))), h = d.font.text_height;
        // The lower bound matters because division rounds toward zero: with list_top 40 and text
        // height 16, a click at 30 would otherwise pick rule 0. A click at 75 gives index 2.
        if (y >= d.list_top && y < d.list_top + search_rule_count * h)
            select_search_rule(dialog, (y - d.list_top) / h);
        return TRUE;
    }
    case WM_CLOSE: EndDialog(dialog, 1); return TRUE;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(dialog, &ps);
        paint_search_rules(dialog, dc);
        EndPaint(dialog, &ps);
        return TRUE;
    }
    case WM_DPICHANGED:
        // The first callback removes the old controls and the second builds them again; current
        // lives in the state, so the selection survives.
        rebuild_for_dpi(
            dialog, lparam, &d.font,
            [&d]
            {
                for (HWND c : d.children)
                    DestroyWindow(c);
                d.children.clear();
            },
            [&] { layout_search_dialog(dialog); });
        return TRUE;
    case WM_DESTROY:
        delete_gdi_object((HGDIOBJ *)&d.font.font);
        // Windows destroys the child windows along with the dialog, so only the handles are
        // dropped.
        d.children.clear();
        return TRUE;
    }
    return FALSE;
}

} // namespace

// Runs the dialog modally over the frame window and returns true when it was not closed with OK. A
// dialog that could not be created gives -1 and so counts as cancelled too.
bool edit_search_list()
{
    search_dialog_state state;
    std::memcpy(state.saved, search_rules, sizeof state.saved);
    search_dialog = &state;
    disable_popup_windows();
    const INT_PTR result =
        DialogBoxParamW(nullptr, MAKEINTRESOURCEW(search_dialog_id), frame_window, search_dialog_proc, 0);
    enable_popup_windows();
    // The state ends with this function, so the pointer must not outlive it.
    search_dialog = nullptr;
    return result != 0;
}
