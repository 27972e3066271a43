// Default handling of window messages.
#include "platform/win/win_internal.h"

LRESULT default_text_message(window_record *w, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT default_erase_background(window_record *w, HDC hdc);

namespace
{

// The order of the tests settles overlaps: client area first, then sizing edges, caption, scroll
// bars, and HTBORDER for what is left.
LRESULT hit_test(window_record *w, POINT pt)
{
    RECT wr;
    GetWindowRect(w, &wr);
    if (!PtInRect(&wr, pt))
        return HTNOWHERE;
    RECT cr;
    GetClientRect(w, &cr);
    POINT o = get_client_origin_screen(w);
    // GetClientRect starts at 0,0 while pt and wr are in screen coordinates, so the client
    // rectangle is shifted before the comparison.
    OffsetRect(&cr, o.x, o.y);
    if (PtInRect(&cr, pt))
        return HTCLIENT;
    RECT in = get_nc_insets(w->style, w->ex_style, FALSE, w->dpi);
    int frame = in.left;
    if (w->style & WS_THICKFRAME)
    {
        // The left inset serves as the thickness of all four edges. With wr.left 100, wr.right 500
        // and frame 8, x from 100 to 107 is left and 492 to 499 is right.
        bool left = pt.x < wr.left + frame, right = pt.x >= wr.right - frame;
        bool top = pt.y < wr.top + frame, bottom = pt.y >= wr.bottom - frame;
        // Corners come before edges, since a corner point also passes both single-edge tests.
        if (top && left)
            return HTTOPLEFT;
        if (top && right)
            return HTTOPRIGHT;
        if (bottom && left)
            return HTBOTTOMLEFT;
        if (bottom && right)
            return HTBOTTOMRIGHT;
        if (left)
            return HTLEFT;
        if (right)
            return HTRIGHT;
        if (top)
            return HTTOP;
        if (bottom)
            return HTBOTTOM;
    }
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME. A plain nonzero test would give a caption
    // to a window that only has a border.
    if ((w->style & WS_CAPTION) == WS_CAPTION && pt.y < wr.top + in.top)
    {
        int button = GetSystemMetricsForDpi(SM_CXSIZE, w->dpi);
        if ((w->style & WS_SYSMENU) && pt.x >= wr.right - frame - button)
            return HTCLOSE;
        return HTCAPTION;
    }
    if (w->style & WS_VSCROLL && pt.x >= cr.right)
        return HTVSCROLL;
    if (w->style & WS_HSCROLL && pt.y >= cr.bottom)
        return HTHSCROLL;
    return HTBORDER;
}

HCURSOR cursor_for_hit(int hit)
{
    switch (hit)
    {
    case HTLEFT:
    case HTRIGHT: return LoadCursorW(nullptr, IDC_SIZEWE);
    case HTTOP:
    case HTBOTTOM: return LoadCursorW(nullptr, IDC_SIZENS);
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: return LoadCursorW(nullptr, IDC_SIZENWSE);
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: return LoadCursorW(nullptr, IDC_SIZENESW);
    }
    return LoadCursorW(nullptr, IDC_ARROW);
}

} // namespace

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    window_record *w = get_window(hwnd);
    // An unknown handle or a remote window gets 0 for every message, so the cases below use w
    // without checking it.
    if (!w || w->remote)
        return 0;
    switch (message)
    {
    case WM_NCCREATE:
    {
        const CREATESTRUCTW *cs = (const CREATESTRUCTW *)lparam;
        // lpszName can carry a small integer ID instead of a pointer, and that must not be read as
        // text.
        if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName))
            w->text = cs->lpszName;
        return TRUE;
    }
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: return default_text_message(w, message, wparam, lparam);
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        BeginPaint(hwnd, &ps);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: return default_erase_background(w, (HDC)wparam);
    // The macros sign-extend, so points on a monitor left of or above the primary one stay
    // negative.
    case WM_NCHITTEST: return hit_test(w, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
    case WM_SETCURSOR:
    {
        // The parent may decide first; then the class cursor in the client area.
        if (w->parent && send_message(w->parent, WM_SETCURSOR, wparam, lparam))
            return TRUE;
        // The cast keeps negative codes: HTERROR arrives as 0xFFFE and becomes -2, not 65534.
        int hit = (short)LOWORD(lparam);
        if (hit == HTCLIENT)
        {
            HCURSOR c = w->window_class ? w->window_class->cursor : nullptr;
            if (c)
            {
                SetCursor(c);
                return TRUE;
            }
            // FALSE lets a child that passed the message up go on to choose its own cursor.
            return FALSE;
        }
        SetCursor(cursor_for_hit(hit));
        return TRUE;
    }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
        // An unhandled wheel message climbs one parent at a time until some procedure takes it or
        // the top is reached.
        if (w->parent)
            return send_message(w->parent, message, wparam, lparam);
        return 0;
    case WM_ACTIVATE:
        // The high word is nonzero for a minimized window, which gets no focus. Focus already
        // inside this window is left where it is.
        if (LOWORD(wparam) != WA_INACTIVE && !HIWORD(wparam))
        {
            HWND focus = GetFocus();
            if (!focus || get_top_level(focus) != w)
                SetFocus(hwnd);
        }
        return 0;
    case WM_NCLBUTTONDOWN:
        // Closing goes through WM_SYSCOMMAND, then WM_CLOSE, then DestroyWindow, so the window's
        // own procedure can step in at either message.
        if (wparam == HTCLOSE)
            send_message(w, WM_SYSCOMMAND, SC_CLOSE, lparam);
        else if (wparam == HTVSCROLL || wparam == HTHSCROLL)
            window_scroll_bar_button_down(w, (int)wparam, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
        return 0;
    case WM_NCLBUTTONDBLCLK:
        if (wparam == HTCAPTION && (w->style & WS_MAXIMIZEBOX))
            send_message(w, WM_SYSCOMMAND, w->maximized ? SC_RESTORE : SC_MAXIMIZE, lparam);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of the command are reserved for the system: 0xF032 must still match
        // SC_MAXIMIZE, 0xF030.
        switch (wparam & 0xFFF0)
        {
        case SC_CLOSE: send_message(w, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        }
        return 0;
    case WM_SYSKEYDOWN:
        // Bit 29 is set while Alt is held. The command goes to the top-level window, so Alt+F4 in
        // a child control closes the whole window.
        if (wparam == VK_F4 && (lparam & ((LPARAM)1 << 29)))
        {
            window_record *top = get_top_level(w);
            send_message(top, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        else if (wparam == VK_F10 || wparam == VK_MENU)
            send_message(get_top_level(w), WM_SYSCOMMAND, SC_KEYMENU, 0);
        return 0;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC: return (LRESULT)GetSysColorBrush(COLOR_BTNFACE);
    case WM_CTLCOLORSCROLLBAR: return (LRESULT)GetSysColorBrush(COLOR_SCROLLBAR);
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: return (LRESULT)GetSysColorBrush(COLOR_WINDOW);
    case WM_NCPAINT: draw_window_frame(w); return 0;
    // 1 is MA_ACTIVATE: activate the window and still deliver the click.
    case WM_MOUSEACTIVATE: return 1;
    }
    return 0;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (!proc)
        return 0;
    return proc(hwnd, message, wparam, lparam);
}
