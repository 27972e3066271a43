// The "Geotag Folder" dialog over the geotag settings.
#include "controls/geotag_dialog.h"

#include <vector>

#include "controls/control_messages.h"
#include "controls/dialog_placement.h"
#include "controls/dialog_settings_menu.h"
#include "controls/help_topics.h"
#include "controls/image_bar.h"
#include "controls/popup_list.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "files/default_folder.h"
#include "files/file_dialogs.h"
#include "files/geotag.h"
#include "foundation/frame_window.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "foundation/utilities.h"
#include "platform/win/win.h"

namespace
{

constexpr int geotag_dialog_id = 3000;
constexpr int geotag_settings_id = 102, geotag_help_id = 103;
constexpr int geotag_gpx_field = 105, geotag_folder_field = 106, geotag_gpx_button = 107, geotag_folder_button = 108;
constexpr int geotag_zone_box = 109, geotag_hour_list = 110, geotag_minute_list = 111, geotag_dst_box = 112;
constexpr int geotag_originals_box = 113;

// Zero-ended strings closed by a character of value 1, the first string being empty. The 27 hours
// run from 12 behind to 14 ahead. Negative ones use the minus sign U+2212 rather than a hyphen,
// which is harmless because the settings keep the number sent by the popup list and not this text.
const char16_t geotag_hours[] = u"\0\u221212\0\u221211\0\u221210\0\u221209\0\u221208\0\u221207\0\u221206\0\u221205\0"
                                u"\u221204\0\u221203\0\u221202\0\u221201\0+00\0+01\0+02\0+03\0+04\0+05\0+06\0+07\0"
                                u"+08\0+09\0+10\0+11\0+12\0+13\0+14\0\u0001";
const char16_t geotag_minutes[] = u"\0:00\0:15\0:30\0:45\0\u0001";

// Shared by the controls made through geotag_child, so it has to outlive them. It is made in
// WM_INITDIALOG and deleted in WM_DESTROY.
ui_font geotag_font{};
// The controls made by the layout, remembered so that they can be destroyed and laid out anew
// while the dialog stays open.
std::vector<HWND> geotag_children;

HWND geotag_child(HWND dialog, const char16_t *cls, const char16_t *text, DWORD style, int x, int y, int w, int h, int id)
{
    HWND c = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, dialog, (HMENU)(intptr_t)id,
                             nullptr, nullptr);
    SendMessageW(c, WM_SETFONT, (WPARAM)geotag_font.font, 0);
    geotag_children.push_back(c);
    return c;
}

void show_time_zone_controls(HWND dialog)
{
    // The controls are hidden, not destroyed, so their choices are still there when the custom
    // zone is switched on again.
    for (int id : {geotag_hour_list, geotag_minute_list, geotag_dst_box})
        ShowWindow(GetDlgItem(dialog, id), geotag_state.custom_time_zone ? SW_SHOW : SW_HIDE);
}

// Creates the controls from geotag_state and then fits the dialog around them. The font must be
// ready and earlier controls dropped before the call, or two controls would share an id and
// GetDlgItem could return the old one.
void layout_geotag_dialog(HWND dialog)
{
    const int s = geotag_font.spacing, b = geotag_font.button_size, h = geotag_font.text_height;
    const int v = b + 7;
    int x = s;
    for (auto button : {std::pair{u"OK", IDOK}, std::pair{u"Cancel", IDCANCEL}})
    {
        // Each button is its text plus a space on both sides. With s = 8 and a text 20 wide, OK is
        // 36 wide and Cancel starts at 8 + 36 + 8 = 52.
        const int w = get_text_width(button.first, dialog, &geotag_font) + 2 * s;
        geotag_child(dialog, u"button", button.first, button.second == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, x, s, w,
                     b, button.second);
        x += w + s;
    }
    const char16_t *settings_name[] = {u"Settings.bmp"};
    const char16_t *settings_tip[] = {u"Settings Menu"};
    if (HWND bar = create_image_bar(x, s, image_bar_plain, b, 1, 1, settings_name, settings_tip, dialog,
                                    geotag_settings_id))
    {
        geotag_children.push_back(bar);
        RECT r{};
        GetWindowRect(bar, &r);
        // Advances by the bar's real width. If the bar could not be made, x stays and the help
        // button takes its place.
        x += (r.right - r.left) + s;
    }
    const char16_t *help_name[] = {u"Help.bmp"};
    const char16_t *help_tip[] = {u"Help"};
    if (HWND help = create_image_bar(x, s, image_bar_plain, b, 1, 1, help_name, help_tip, dialog, geotag_help_id))
        geotag_children.push_back(help);
    const char16_t *labels[] = {u"GPX or Other Log File:", u"Folder:", u"Time Zone:", u"Save Originals:"};
    int label_width = 0;
    // The widest label sets the column, so the right-aligned labels all end at the same x, just
    // before the fields.
    for (const char16_t *l : labels)
        label_width = std::max(label_width, get_text_width(l, dialog, &geotag_font));
    const int field = 60 * get_text_width(u"X", dialog, &geotag_font) + 2 * s;
    const int cx = 2 * s + label_width;
    int y = 2 * s + v;
    const char16_t *folder_name[] = {u"Folder.bmp"};
    // After the last row y has moved on by one more row step, so it already includes the bottom
    // margin and serves as the client height below. With s = 8 and b = 24 it starts at 16 + 31 =
    // 47 and ends at 47 + 4 * 32 = 175.
    for (int row = 0; row < 4; row++, y += b + s)
    {
        geotag_child(dialog, u"static", labels[row], SS_RIGHT, s, y + (b - h) / 2, label_width, h, -1);
        if (row < 2)
        {
            geotag_child(dialog, u"edit", row == 0 ? geotag_state.GPX_file : geotag_state.folder,
                         WS_BORDER | ES_AUTOHSCROLL, cx, y, field, b, row == 0 ? geotag_gpx_field : geotag_folder_field);
            const char16_t *tip[] = {row == 0 ? u"Select GPX file" : u"Select Folder"};
            if (HWND bar = create_image_bar(cx + field + s, y, image_bar_plain, b, 1, 1, folder_name, tip, dialog,
                                            row == 0 ? geotag_gpx_button : geotag_folder_button))
                geotag_children.push_back(bar);
        }
        else if (row == 2)
        {
            // A BS_CHECKBOX button does not toggle itself when clicked. The mark is set here from
            // the settings and later by flip_geotag_box.
            HWND box = geotag_child(dialog, u"button", u"", BS_CHECKBOX, cx, y, b, b, geotag_zone_box);
            SendMessageW(box, BM_SETCHECK, geotag_state.custom_time_zone ? BST_CHECKED : BST_UNCHECKED, 0);
            HWND hours = create_popup_list(cx + b + s, y, dialog, geotag_state.time_zone_hour, geotag_hours,
                                           geotag_hour_list);
            geotag_children.push_back(hours);
            RECT r{};
            // The popup list gets no width from this code, so the window is measured to place the
            // next control beside it.
            GetWindowRect(hours, &r);
            const int mx = cx + b + 2 * s + (r.right - r.left);
            HWND minutes = create_popup_list(mx, y, dialog, geotag_state.time_zone_min, geotag_minutes,
                                             geotag_minute_list);
            geotag_children.push_back(minutes);
            GetWindowRect(minutes, &r);
            HWND dst = geotag_child(dialog, u"button", u"DST", BS_CHECKBOX, mx + (r.right - r.left) + s, y,
                                    get_text_width(u"DST", dialog, &geotag_font) + b + s, b, geotag_dst_box);
            SendMessageW(dst, BM_SETCHECK, geotag_state.dst ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        else
        {
            HWND box = geotag_child(dialog, u"button", u"", BS_CHECKBOX, cx, y, b, b, geotag_originals_box);
            SendMessageW(box, BM_SETCHECK, geotag_state.save_originals ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
    // Has to follow the loop, because it looks the controls up by id.
    show_time_zone_controls(dialog);
    RECT rc{0, 0, cx + field + 2 * s + v, y};
    // Turns the wanted client size into the outer window size for the dialog's DPI. The left and
    // top edges may become negative, so the size is taken as differences.
    AdjustWindowRectExForDpi(&rc, 0x80C80000u, FALSE, 0, GetDpiForWindow(dialog));
    SetWindowPos(dialog, nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top, SWP_NOMOVE | SWP_NOZORDER);
}

// Typed text lives only in the edit controls until this copies it into the settings. Call it
// before anything that uses, saves or rebuilds from geotag_state.
void read_geotag_fields(HWND dialog)
{
    GetDlgItemTextW(dialog, geotag_gpx_field, geotag_state.GPX_file, path_buffer_size);
    GetDlgItemTextW(dialog, geotag_folder_field, geotag_state.folder, path_buffer_size);
}

// Ties the shared settings menu code to this dialog. The three functions turn geotag_state into
// text, apply one line of tokens to it and restore its defaults. They take no dialog handle, so
// the controls have to be brought into line separately.
const dialog_settings_files geotag_files = {
    u"geotag",
    u"Geotag",
    u".geotag",
    u"Save Geotag Settings",
    u"Load Geotag Settings",
    [] { return format_geotag_settings(geotag_state); },
    [](int count, const char16_t *const *tokens) { parse_geotag_settings(&geotag_state, count, tokens); },
    [] { set_geotag_defaults(&geotag_state); },
};

void drop_geotag_controls()
{
    for (HWND c : geotag_children)
        DestroyWindow(c);
    // The handles are dead after DestroyWindow. Clearing them keeps a second call from using them
    // again. The font is left alone.
    geotag_children.clear();
}

// Settings replaced as a whole: the controls are made again from them.
void rebuild_geotag_controls(HWND dialog)
{
    drop_geotag_controls();
    layout_geotag_dialog(dialog);
    InvalidateRect(dialog, nullptr, TRUE);
}

// Changes the setting at once, without waiting for OK, then makes the check mark follow it.
void flip_geotag_box(HWND dialog, int id, int32_t *field)
{
    *field = !*field;
    SendMessageW(GetDlgItem(dialog, id), BM_SETCHECK, *field ? BST_CHECKED : BST_UNCHECKED, 0);
}

INT_PTR geotag_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Messages that the shared gray dialog code answers with a nonzero result end here and never
    // reach the switch.
    if (INT_PTR gray = 0; gray_dialog_message(dialog, message, wparam, &gray))
        return gray;
    switch (message)
    {
    case WM_INITDIALOG:
        geotag_children.clear();
        init_ui_font(dialog, &geotag_font);
        // The layout measures text and takes its spacing from geotag_font, so the font has to be
        // made first. Centring comes last because the layout sets the final size.
        layout_geotag_dialog(dialog);
        center_window_on_frame(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wparam))
        {
        case IDOK:
            read_geotag_fields(dialog);
            // A nonzero result from run_geotag keeps the dialog open with the user's entries in
            // place.
            if (!run_geotag(geotag_state))
                EndDialog(dialog, 0);
            return TRUE;
        case IDCANCEL: EndDialog(dialog, 1); return TRUE;
        case geotag_zone_box:
            flip_geotag_box(dialog, geotag_zone_box, &geotag_state.custom_time_zone);
            show_time_zone_controls(dialog);
            return TRUE;
        case geotag_dst_box: flip_geotag_box(dialog, geotag_dst_box, &geotag_state.dst); return TRUE;
        case geotag_originals_box:
            flip_geotag_box(dialog, geotag_originals_box, &geotag_state.save_originals);
            return TRUE;
        default:
            // Menu commands arrive here, as do notifications from the edit fields. Reading the
            // fields first lets a save include what has just been typed.
            read_geotag_fields(dialog);
            // True means the settings were replaced, so the controls on screen no longer match
            // them and are made again.
            if (take_dialog_settings_command(geotag_files, LOWORD(wparam)))
                rebuild_geotag_controls(dialog);
            return TRUE;
        }
    case popup_list_changed_message:
        // The list sends its id in wparam and the new choice in lparam, which goes straight into
        // the settings.
        if (wparam == geotag_hour_list)
            geotag_state.time_zone_hour = int32_t(lparam);
        else if (wparam == geotag_minute_list)
            geotag_state.time_zone_min = int32_t(lparam);
        return TRUE;
    case image_bar_click_message:
        if (wparam == geotag_help_id)
            show_help_topic(1810);
        else if (wparam == geotag_settings_id)
            show_dialog_settings_menu(dialog, GetDlgItem(dialog, geotag_settings_id), geotag_files, nullptr);
        else if (wparam == geotag_gpx_button)
        {
            char16_t path[path_buffer_size] = {};
            open_file_dialog(path, path_buffer_size, u"GPX or Other Log Files", u"*.*", nullptr,
                             u"Load GPX or Other Log File");
            SetDlgItemTextW(dialog, geotag_gpx_field, path);
        }
        else if (wparam == geotag_folder_button)
        {
            // Picks up a folder typed by hand, so that browsing starts there. With an empty field
            // it starts at the default folder.
            read_geotag_fields(dialog);
            char16_t start[path_buffer_size], chosen[path_buffer_size] = {};
            if (geotag_state.folder[0])
                copy_text(geotag_state.folder, start, max_path_length);
            else
                get_default_folder(start, path_buffer_size, false);
            // Zero from the dialog together with a non-empty path counts as a choice. Otherwise
            // the field keeps its text.
            if (!select_folder_dialog(u"Select Folder", start, chosen) && chosen[0])
                SetDlgItemTextW(dialog, geotag_folder_field, chosen);
        }
        return TRUE;
    case WM_CLOSE: EndDialog(dialog, 2); return TRUE;
    case WM_DPICHANGED:
        // The controls are about to be destroyed and refilled from geotag_state, so text not
        // copied now would be lost.
        read_geotag_fields(dialog);
        rebuild_for_dpi(dialog, lparam, &geotag_font, drop_geotag_controls, [&] { layout_geotag_dialog(dialog); });
        return TRUE;
    case WM_DESTROY:
        delete_gdi_object((HGDIOBJ *)&geotag_font.font);
        // Windows destroys the child windows along with the dialog, so only the stored handles are
        // dropped here.
        geotag_children.clear();
        return TRUE;
    }
    return FALSE;
}

} // namespace

bool open_geotag_dialog()
{
    // Comes before the dialog opens, because WM_INITDIALOG fills the controls from geotag_state.
    reset_dialog_settings(geotag_files);
    disable_popup_windows();
    // Blocks until EndDialog is called, so the popup windows stay disabled for as long as the
    // dialog is open. Its result (0 after a run, 1 for Cancel, 2 for closing the window) is not
    // used, and the function returns false in each case.
    DialogBoxParamW(nullptr, MAKEINTRESOURCEW(geotag_dialog_id), frame_window, geotag_dialog_proc, 0);
    enable_popup_windows();
    return false;
}
