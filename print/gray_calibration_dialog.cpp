// The 21-step gray calibration dialog: the target gamma and 21 measured densities in, the
// response and correction curves shown, and the correction saved as a printer curve.
#include <algorithm>
#include <string>
#include <vector>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/help_topics.h"
#include "controls/curve_editor.h"
#include "controls/dialog_placement.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "files/file_dialogs.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/paths.h"
#include "foundation/strings.h"
#include "framework/settings_files.h"
#include "platform/win/win.h"
#include "print/gray_calibration.h"

namespace
{

constexpr int gray_dialog_template = 2523;
// The density fields take 101 .. 121, so the Save button has an id of its own past them.
constexpr int gray_save_id = 122;
constexpr int gray_gamma_id = 100;
constexpr int gray_first_density_id = 101;
constexpr int gray_response_id = 200;
constexpr int gray_correction_id = 201;
constexpr COLORREF gray_dialog_gray = RGB(128, 128, 128);
constexpr int gray_text_size = 256;

struct gray_dialog_state
{
    ui_font font{};
    gray_calibration_settings settings;
    HWND gamma = nullptr;
    HWND density[gray_calibration_patches] = {};
    HWND response = nullptr, correction = nullptr;
    std::vector<HWND> children;
};

gray_dialog_state *gray_dialog = nullptr;

HWND add_gray_child(HWND dialog, const char16_t *cls, const char16_t *text, DWORD style, int x, int y, int w, int h,
                    int id)
{
    HWND child = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, dialog,
                                 (HMENU)(intptr_t)id, nullptr, nullptr);
    SendMessageW(child, WM_SETFONT, (WPARAM)gray_dialog->font.font, 0);
    gray_dialog->children.push_back(child);
    return child;
}

void show_gray_calibration_settings()
{
    char16_t text[64];
    format_text(text, u"%3zf", gray_dialog->settings.gamma);
    SetWindowTextW(gray_dialog->gamma, text);
    for (int i = 0; i < gray_calibration_patches; i++)
    {
        text[0] = 0;
        if (gray_dialog->settings.density[i] >= 0)
            format_text(text, u"%3f", gray_dialog->settings.density[i]);
        SetWindowTextW(gray_dialog->density[i], text);
    }
}

void layout_gray_dialog(HWND dialog)
{
    const ui_font &f = gray_dialog->font;
    const int s = f.spacing, h = f.button_size, th = f.text_height + 4;
    int x = s, y = s;
    const struct
    {
        const char16_t *text;
        int id;
    } buttons[] = {{u"Save Printer Curve...", gray_save_id}};
    HWND row[4] = {};
    x = create_short_button_row(x, y, dialog, &row[0], &row[1], &row[2], &row[3], &f);
    for (HWND control : row)
        if (control)
            gray_dialog->children.push_back(control);
    for (auto &b : buttons)
    {
        const int width = get_text_width(b.text, dialog, &f) + 2 * s;
        add_gray_child(dialog, u"button", b.text, BS_PUSHBUTTON, x, y, width, h, b.id);
        x += width + s;
    }
    y += h + s;
    const int label_w = get_text_width(u"100%", dialog, &f) + s;
    const int field_w = get_text_width(u"99.999", dialog, &f) + 2 * s;
    const int gamma_w = get_text_width(u"Target gamma:", dialog, &f);
    add_gray_child(dialog, u"static", u"Target gamma:", SS_RIGHT, s, y + 2, gamma_w, f.text_height, -1);
    gray_dialog->gamma = add_gray_child(dialog, u"edit", u"", WS_BORDER | ES_RIGHT | ES_AUTOHSCROLL, 2 * s + gamma_w,
                                        y, get_text_width(u"9.99999", dialog, &f) + 2 * s, th, gray_gamma_id);
    y += f.control_height;
    add_gray_child(dialog, u"static", u"Enter measured patch densities below:", 0, s, y + 2,
                   get_text_width(u"Enter measured patch densities below:", dialog, &f), f.text_height, -1);
    y += f.control_height;
    int widest = x;
    for (int i = 0; i < gray_calibration_patches; i++)
    {
        const int column = i % 7;
        const int px = s + column * (label_w + field_w + 2 * s);
        char16_t label[8];
        format_text(label, u"%d%%", 100 - 5 * i);
        add_gray_child(dialog, u"static", label, SS_RIGHT, px, y + 2, label_w, f.text_height, -1);
        gray_dialog->density[i] = add_gray_child(dialog, u"edit", u"", WS_BORDER | ES_RIGHT | ES_AUTOHSCROLL,
                                                 px + label_w + s, y, field_w, th, gray_first_density_id + i);
        widest = std::max(widest, px + label_w + s + field_w + s);
        if (column == 6)
            y += f.control_height;
    }
    y += s;
    const int side = std::max(widest / 2 - 2 * s, 8 * s);
    add_gray_child(dialog, u"static", u"Response Curve:", 0, s, y, side, f.text_height, -1);
    add_gray_child(dialog, u"static", u"Correction Curve:", 0, 2 * s + side, y, side, f.text_height, -1);
    y += f.text_height + s;
    gray_dialog->response = create_curve_control(s, y, side, side, dialog, gray_response_id, 0, nullptr, nullptr,
                                                 nullptr, nullptr, false, nullptr, nullptr);
    gray_dialog->correction = create_curve_control(2 * s + side, y, side, side, dialog, gray_correction_id, 0, nullptr,
                                                   nullptr, nullptr, nullptr, false, nullptr, nullptr);
    for (HWND control : {gray_dialog->response, gray_dialog->correction})
    {
        gray_dialog->children.push_back(control);
        lock_curve_control(control, true);
        set_curve_control_display(control, 0, 8, 0);
        set_curve_control_smoothing(control, 0);
    }
    y += side + s;
    RECT r{0, 0, std::max(widest, 3 * s + 2 * side), y};
    AdjustWindowRectExForDpi(&r, 0x80C80000u, FALSE, 0, GetDpiForWindow(dialog));
    SetWindowPos(dialog, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    show_gray_calibration_settings();
}

// Reads the fields and shows the curves; true when a value was refused.
bool compute_gray_dialog_curves()
{
    char16_t gamma[gray_text_size];
    GetWindowTextW(gray_dialog->gamma, gamma, gray_text_size);
    std::vector<std::u16string> texts(gray_calibration_patches);
    const char16_t *pointers[gray_calibration_patches];
    for (int i = 0; i < gray_calibration_patches; i++)
    {
        char16_t text[gray_text_size];
        GetWindowTextW(gray_dialog->density[i], text, gray_text_size);
        texts[size_t(i)] = text;
        pointers[i] = texts[size_t(i)].c_str();
    }
    curve_record response{}, correction{};
    if (compute_gray_calibration_curves(gamma, pointers, &gray_dialog->settings, &response, &correction))
        return true;
    set_curve_in_control(gray_dialog->response, &response);
    set_curve_in_control(gray_dialog->correction, &correction);
    return false;
}

void save_gray_printer_curve()
{
    if (compute_gray_dialog_curves())
        return;
    char16_t name[path_buffer_size] = {};
    for (;;)
    {
        if (save_file_dialog(name, u"Curve Files", u"*.curve", u"Printer Curves", u"Save Printer Curve File", true))
            return;
        char16_t extension[path_buffer_size];
        get_extension(name, extension);
        if (extension[0] && !is_same_text_nocase(extension, u".curve"))
        {
            report_error(u"Printer curve files must have an extension of .curve");
            strip_extension(name);
            add_default_extension(name, u".curve");
            continue;
        }
        add_default_extension(name, u".curve");
        break;
    }
    curve_record correction{};
    get_curve_from_control(gray_dialog->correction, &correction);
    if (save_curve_file(name, &correction))
        report_error(u"Cannot write file: %s", name);
}

void load_gray_calibration_settings(gray_calibration_settings *settings)
{
    set_gray_calibration_defaults(settings);
    arg_list args;
    if (has_default_settings_file(u"Gray Calibration", u".gray calibration") &&
        load_settings_file(&args, u"gray_calibration", u"Default", u"Gray Calibration", u".gray calibration",
                           nullptr) == outcome::ok)
        parse_gray_calibration_settings(args.count, args.tokens, settings);
}

// Settings loaded from a file are shown and computed at once.
void load_gray_settings_from(const char16_t *name, const char16_t *dialog_title)
{
    arg_list args;
    if (load_settings_file(&args, u"gray_calibration", name, u"Gray Calibration", u".gray calibration",
                           dialog_title) != outcome::ok)
        return;
    parse_gray_calibration_settings(args.count, args.tokens, &gray_dialog->settings);
    show_gray_calibration_settings();
    compute_gray_dialog_curves();
}

void save_gray_settings_as(const char16_t *name, const char16_t *dialog_title)
{
    save_settings_file(format_gray_calibration_settings(&gray_dialog->settings).c_str(), name, u"Gray Calibration",
                       u".gray calibration", dialog_title);
}

void show_gray_settings_menu(HWND dialog)
{
    HMENU menu = create_short_settings_menu(has_default_settings_file(u"Gray Calibration", u".gray calibration"),
                                            has_previous_settings_file(u"Gray Calibration", u".gray calibration"));
    POINT p;
    GetCursorPos(&p);
    TrackPopupMenu(menu, TPM_LEFTBUTTON, p.x, p.y, 0, dialog, nullptr);
    DestroyMenu(menu);
}

// The Help and Settings buttons and the Settings menu's commands; true when the id was one.
bool gray_settings_command(HWND dialog, int id)
{
    switch (id)
    {
    case button_help: show_help_topic(250); return true;
    case button_settings: show_gray_settings_menu(dialog); return true;
    case menu_reset:
        load_gray_calibration_settings(&gray_dialog->settings);
        show_gray_calibration_settings();
        return true;
    case menu_reload_last: load_gray_settings_from(u"Previous", nullptr); return true;
    case menu_load: load_gray_settings_from(nullptr, u"Load Gray Calibration Settings"); return true;
    case menu_save_as: save_gray_settings_as(nullptr, u"Save Gray Calibration Settings"); return true;
    case menu_save_default: save_gray_settings_as(u"Default", nullptr); return true;
    case menu_clear_default: clear_default_settings(u"Gray Calibration", u".gray calibration"); return true;
    default: return false;
    }
}

INT_PTR gray_calibration_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message)
    {
    case WM_INITDIALOG:
        init_ui_font(dialog, &gray_dialog->font);
        load_gray_calibration_settings(&gray_dialog->settings);
        layout_gray_dialog(dialog);
        center_window_on_frame(dialog);
        return TRUE;
    case WM_COMMAND:
        if (HIWORD(wparam) != BN_CLICKED)
            return FALSE;
        switch (LOWORD(wparam))
        {
        case IDCANCEL: EndDialog(dialog, 0); return TRUE;
        case IDOK:
            if (!compute_gray_dialog_curves())
                save_settings_file(format_gray_calibration_settings(&gray_dialog->settings).c_str(), u"Previous",
                                   u"Gray Calibration", u".gray calibration", nullptr);
            return TRUE;
        case gray_save_id: save_gray_printer_curve(); return TRUE;
        }
        return gray_settings_command(dialog, LOWORD(wparam)) ? TRUE : FALSE;
    case image_bar_click_message: return gray_settings_command(dialog, int(wparam)) ? TRUE : FALSE;
    case WM_CLOSE: EndDialog(dialog, 0); return TRUE;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(dialog, &ps);
        RECT r;
        GetClientRect(dialog, &r);
        FillRect(dc, &r, (HBRUSH)GetStockObject(GRAY_BRUSH));
        EndPaint(dialog, &ps);
        return TRUE;
    }
    case WM_CTLCOLOREDIT:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, RGB(192, 192, 192));
        return (INT_PTR)GetStockObject(LTGRAY_BRUSH);
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, gray_dialog_gray);
        return (INT_PTR)GetStockObject(GRAY_BRUSH);
    case WM_DPICHANGED:
        rebuild_for_dpi(
            dialog, lparam, &gray_dialog->font,
            []
            {
                for (HWND child : gray_dialog->children)
                    DestroyWindow(child);
                gray_dialog->children.clear();
            },
            [&] { layout_gray_dialog(dialog); });
        return TRUE;
    case WM_DESTROY:
        delete_gdi_object((HGDIOBJ *)&gray_dialog->font.font);
        gray_dialog->children.clear();
        return TRUE;
    }
    return FALSE;
}

} // namespace

void open_gray_calibration_dialog()
{
    gray_dialog_state state;
    gray_dialog = &state;
    disable_popup_windows();
    DialogBoxParamW(nullptr, MAKEINTRESOURCEW(gray_dialog_template), frame_window, gray_calibration_dialog_proc, 0);
    enable_popup_windows();
    gray_dialog = nullptr;
}
