/*
 * Places and builds the program's dialogs and popup windows around the shared frame_window.
 * Code-built dialogs keep their controls in a vector and their font in a ui_font:
 * add_code_dialog_control fills the vector, and drop_dialog_controls empties it and deletes the
 * font, both on a DPI change and after the modal run. Controls are destroyed before the font they
 * draw with. The message helpers are meant to be called from a window's own procedure.
 */
#include "controls/dialog_placement.h"

#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "foundation/frame_window.h"
#include "foundation/window_class.h"
#include "platform/win/win.h"

void center_window_on_frame_offset(HWND window, int dx, int dy)
{
    // The screen stands in until there is a frame. Adding both edges and taking off the window's
    // size centres it: a frame from 100 to 900 and a window 300 wide give (1000 - 300) / 2 = 350.
    RECT frame{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (frame_window)
        GetWindowRect(frame_window, &frame);
    RECT r;
    GetWindowRect(window, &r);
    SetWindowPos(window, nullptr, (frame.left + frame.right - (r.right - r.left)) / 2 + dx,
                 (frame.top + frame.bottom - (r.bottom - r.top)) / 2 + dy, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void center_window_on_frame(HWND window)
{
    center_window_on_frame_offset(window, 0, 0);
}

void keep_first_height(LPARAM minmax_info, SIZE first_size)
{
    // A zero width means no first size has been noted yet. The system can ask for these limits
    // while the window is still being created, and zeros would then lock its height.
    if (!first_size.cx)
        return;
    auto *info = (MINMAXINFO *)minmax_info;
    // Equal minimum and maximum heights stop vertical sizing; the maximum width keeps the system's
    // value.
    info->ptMinTrackSize.x = first_size.cx;
    info->ptMinTrackSize.y = first_size.cy;
    info->ptMaxTrackSize.y = first_size.cy;
}

void stretch_fields(HWND dialog, std::initializer_list<int> ids, int client_width, int margin)
{
    for (int id : ids)
    {
        HWND field = GetDlgItem(dialog, id);
        RECT r;
        GetWindowRect(field, &r);
        // Position is left alone, so the equal margins hold for fields that already start at the
        // margin. A client width of 400 and a margin of 10 give 380.
        SetWindowPos(field, nullptr, 0, 0, client_width - 2 * margin, r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void move_to_suggested_rect(HWND window, LPARAM suggested, bool resize)
{
    const RECT *r = (const RECT *)suggested;
    if (!r)
        return;
    SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                 SWP_NOZORDER | SWP_NOACTIVATE | (resize ? 0u : SWP_NOSIZE));
}

void rebuild_for_dpi(HWND window, LPARAM suggested, ui_font *font, const std::function<void()> &drop_controls,
                     const std::function<void()> &build_controls)
{
    move_to_suggested_rect(window, suggested, true);
    // The old controls still use the old font, so they go first; the new font must exist before
    // build_controls measures or assigns it.
    drop_controls();
    delete_gdi_object((HGDIOBJ *)&font->font);
    init_ui_font(window, font);
    build_controls();
    InvalidateRect(window, nullptr, TRUE);
}

void drop_dialog_controls(std::vector<HWND> *controls, ui_font *font)
{
    // Child windows die with their dialog, so after a modal run the handles may be stale, and
    // IsWindow skips those. Clearing the list keeps a later call from meeting them again.
    for (HWND control : *controls)
        if (IsWindow(control))
            DestroyWindow(control);
    controls->clear();
    delete_gdi_object((HGDIOBJ *)&font->font);
}

HWND add_code_dialog_control(HWND dialog, std::vector<HWND> *controls, const ui_font *font, const char16_t *cls,
                             const char16_t *text, DWORD style, int id, int x, int y, int w, int h)
{
    HWND control = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, dialog, (HMENU)(intptr_t)id,
                                   nullptr, nullptr);
    // A control does not take over its parent's font by itself, and it does not own this one, so
    // the font has to outlive it.
    SendMessageW(control, WM_SETFONT, (WPARAM)font->font, 0);
    controls->push_back(control);
    return control;
}

void add_ok_cancel_buttons(HWND dialog, std::vector<HWND> *controls, const ui_font *font)
{
    const int s = font->spacing;
    // x runs along the row. With a spacing of 8 and a text 20 wide, OK starts at 8 and is 36 wide,
    // so Cancel starts at 52.
    int x = s;
    for (auto [text, id] : {std::pair{u"OK", IDOK}, std::pair{u"Cancel", IDCANCEL}})
    {
        const int w = get_text_width(text, dialog, font) + 2 * s;
        add_code_dialog_control(dialog, controls, font, u"button", text,
                                (id == IDOK ? BS_DEFPUSHBUTTON : 0) | WS_TABSTOP, id, x, s, w, font->button_size);
        x += w + s;
    }
}

INT_PTR run_code_dialog(const dialog_template &tmpl, DLGPROC proc, LPARAM param, std::vector<HWND> *controls,
                        ui_font *font)
{
    // The popup windows stay disabled for the whole modal loop, as the system disables just the
    // owner. Controls and font are dropped once the dialog has gone.
    disable_popup_windows();
    const INT_PTR result = DialogBoxIndirectParamW(nullptr, &tmpl, frame_window, proc, param);
    enable_popup_windows();
    drop_dialog_controls(controls, font);
    return result;
}

void rebuild_code_dialog(HWND dialog, LPARAM suggested, std::vector<HWND> *controls, ui_font *font,
                         const std::function<void()> &build_controls)
{
    // The dialog is moved but not sized here. The drop also deletes the font, so unlike in
    // rebuild_for_dpi, build_controls has to make the new one itself.
    move_to_suggested_rect(dialog, suggested, false);
    drop_dialog_controls(controls, font);
    build_controls();
}

HWND create_frame_popup(const frame_popup_class &window_class, const frame_popup_start &start)
{
    register_window_class({.name = window_class.name,
                           .proc = window_class.proc,
                           .style = window_class.style,
                           .background = window_class.gray ? GRAY_BRUSH : -1,
                           .extra_bytes = window_class.extra_bytes});
    // Without a frame the rectangle stays zero and the window starts at dx, dy.
    RECT frame{0, 0, 0, 0};
    if (frame_window)
        GetWindowRect(frame_window, &frame);
    HWND window = CreateWindowExW(start.ex_style, window_class.name, start.title, start.style,
                                  (frame.left + frame.right) / 2 + start.dx, (frame.top + frame.bottom) / 2 + start.dy,
                                  start.width, start.height, frame_window, nullptr, nullptr, nullptr);
    if (window)
        add_popup_window(window);
    return window;
}

bool gray_dialog_message(HWND dialog, UINT message, WPARAM wparam, INT_PTR *result)
{
    if (message != WM_PAINT)
        return gray_dialog_colors(message, wparam, result);
    PAINTSTRUCT ps;
    // BeginPaint also validates the window; without it the system would keep sending WM_PAINT.
    HDC dc = BeginPaint(dialog, &ps);
    RECT rc;
    GetClientRect(dialog, &rc);
    FillRect(dc, &rc, (HBRUSH)GetStockObject(GRAY_BRUSH));
    EndPaint(dialog, &ps);
    *result = TRUE;
    return true;
}

bool gray_dialog_colors(UINT message, WPARAM wparam, INT_PTR *result)
{
    // The returned brush fills the control's background while SetBkColor fills behind its text, so
    // the two must be the same gray. The brushes are stock objects and need no deleting.
    switch (message)
    {
    case WM_CTLCOLOREDIT:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, 0xC0C0C0);
        *result = (INT_PTR)GetStockObject(LTGRAY_BRUSH);
        return true;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
        SetTextColor((HDC)wparam, 0);
        SetBkColor((HDC)wparam, 0x808080);
        *result = (INT_PTR)GetStockObject(GRAY_BRUSH);
        return true;
    }
    return false;
}
