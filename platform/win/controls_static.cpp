// The "Static" class: a text label in the colours its parent gives (WM_CTLCOLORSTATIC).
// Without SS_NOTIFY it is transparent to the mouse, so clicks reach the window beneath.
#include "platform/win/win_controls_internal.h"

namespace
{
// Draws a text label and, with SS_NOTIFY, reports clicks to the parent. static_proc creates a
// record on WM_NCCREATE and frees it on WM_NCDESTROY; the record holds only the font, as paint
// reads the text and style afresh each time. The answer to WM_NCHITTEST decides whether mouse
// input reaches the label at all, and notify_static_parent turns the presses that do into
// WM_COMMAND.
struct static_state
{
    HFONT font = nullptr;
};

UINT text_format(DWORD style)
{
    UINT f = 0;
    if (style & SS_NOPREFIX)
        f |= DT_NOPREFIX;
    // The type is a number under the mask, not flags. SS_LEFTNOWORDWRAP omits DT_SINGLELINE, so
    // line breaks in the text still work; types not listed are drawn as wrapped left text.
    switch (style & SS_TYPEMASK)
    {
    case SS_CENTER: f |= DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: f |= DT_RIGHT | DT_WORDBREAK; break;
    case SS_SIMPLE: f |= DT_LEFT | DT_SINGLELINE; break;
    case SS_LEFTNOWORDWRAP: f |= DT_LEFT | DT_EXPANDTABS; break;
    default: f |= DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS; break;
    }
    // DT_VCENTER works only on a single line, so wrapping has to go: SS_CENTER with SS_CENTERIMAGE
    // ends as DT_CENTER, DT_SINGLELINE and DT_VCENTER.
    if (style & SS_CENTERIMAGE)
        f = (f & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
    return f;
}

void paint(HWND hwnd, static_state *s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc)
        return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    HGDIOBJ old_font = SelectObject(dc, control_font(s->font));
    // Sets the text colour, so it must run before the grey for a disabled label is chosen.
    HBRUSH brush = control_colors(hwnd, dc, WM_CTLCOLORSTATIC);
    FillRect(dc, &rc, brush);
    if (!IsWindowEnabled(hwnd))
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    int n = GetWindowTextLengthW(hwnd);
    if (n > 0)
    {
        std::u16string text((size_t)n + 1, u'\0');
        // The copied count replaces the first length, which may be larger than the real one.
        n = GetWindowTextW(hwnd, text.data(), n + 1);
        DrawTextW(dc, text.c_str(), n, &rc, text_format((DWORD)GetWindowLongW(hwnd, GWL_STYLE)));
    }
    SelectObject(dc, old_font);
    EndPaint(hwnd, &ps);
}

void notify_static_parent(HWND hwnd, WORD code)
{
    // Tested here as well as in the hit test, because a mouse message sent straight to the window
    // skips WM_NCHITTEST.
    if (!(GetWindowLongW(hwnd, GWL_STYLE) & SS_NOTIFY))
        return;
    HWND parent = GetParent(hwnd);
    if (parent)
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), code), (LPARAM)hwnd);
}
} // namespace

LRESULT static_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    static_state *s = (static_state *)control_data(hwnd);
    if (!s)
    {
        // Without a record only WM_NCCREATE goes further; it ends in DefWindowProcW, which lets
        // the creation continue.
        if (message != WM_NCCREATE)
            return DefWindowProcW(hwnd, message, wparam, lparam);
        s = new static_state;
        set_control_data(hwnd, s);
    }
    LRESULT answer = 0;
    if (answer_text_control_message(hwnd, message, wparam, lparam, &s->font, &answer))
        return answer;
    switch (message)
    {
    case WM_NCDESTROY:
        // Cleared first, so a late message finds null and not the freed record.
        set_control_data(hwnd, nullptr);
        delete s;
        return 0;
    case WM_PAINT: paint(hwnd, s); return 0;
    case WM_NCHITTEST:
        if (!(GetWindowLongW(hwnd, GWL_STYLE) & SS_NOTIFY))
            return HTTRANSPARENT;
        break;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_LBUTTONDOWN: notify_static_parent(hwnd, STN_CLICKED); return 0;
    case WM_LBUTTONDBLCLK: notify_static_parent(hwnd, STN_DBLCLK); return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}
