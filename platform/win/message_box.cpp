// The layer's own message box, for a backend that does not answer boxes itself: a dialog with
// the text wrapped over a white area and a row of buttons below it.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <string>

#include "platform/unicode.h"
#include "platform/win/win_graphics.h"
#include "platform/win/win_internal.h"

namespace
{
// The same name registers the class in ensure_box_button_class and creates the buttons in
// layout_box, so both must keep using this constant.
const char16_t box_button_class[] = u"lumora box button";
// The same value as BS_DEFPUSHBUTTON. layout_box sets it in the style of one button, and
// WM_GETDLGCODE reads it back.
constexpr DWORD default_button_bit = 0x0001;
// Picks the MB_ICON* kind out of a box type: 0x0134 (Yes/No, warning, second button default) &
// 0x00F0 gives 0x0030, MB_ICONWARNING.
constexpr UINT icon_mask = 0x00F0;

const COLORREF face = RGB(0xFD, 0xFD, 0xFD);
const COLORREF face_pressed = RGB(0xCC, 0xE4, 0xF7);
const COLORREF edge = RGB(0xAD, 0xAD, 0xAD);
const COLORREF accent = RGB(0x00, 0x78, 0xD7);
const COLORREF text_color = RGB(0x1A, 0x1A, 0x1A);
const COLORREF band = RGB(0xF0, 0xF0, 0xF0);

// Kept per button in GWLP_USERDATA: allocated on WM_CREATE and deleted on WM_NCDESTROY. Messages
// that arrive before WM_CREATE find no state, so the handlers test for null.
struct box_button_state
{
    // True from a mouse press until the release, wherever the release happens.
    bool pressed = false;
    // Borrowed from the box through WM_SETFONT; the button never deletes it.
    HFONT font = nullptr;
};

void fill_box_rect(HDC dc, const RECT &r, COLORREF color)
{
    HBRUSH b = CreateSolidBrush(color);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

// Draws width nested outlines, each one pixel thick, stepping inwards by a pixel each time, so the
// edge stays inside r. A width of 0 draws nothing.
void frame(HDC dc, const RECT &r, COLORREF color, int width)
{
    RECT f = r;
    for (int i = 0; i < width; i++)
    {
        HBRUSH b = CreateSolidBrush(color);
        FrameRect(dc, &f, b);
        DeleteObject(b);
        InflateRect(&f, -1, -1);
    }
}

// Reports a press as a standard button does: WM_COMMAND to the parent with the control id in the
// low word and 0 (BN_CLICKED) in the high word. SendMessageW waits, so box_proc has handled the
// answer by the time this returns.
void click_box_button(HWND hwnd)
{
    HWND parent = GetParent(hwnd);
    if (parent)
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), 0), (LPARAM)hwnd);
}

// The letter after the "&" of a button's text, lower-cased; 0 for none.
char16_t box_mnemonic(HWND button)
{
    char16_t t[64];
    int n = GetWindowTextW(button, t, 64);
    // Stops one short of the end, because a trailing "&" has no letter after it. "&Retry" gives
    // 'r' and "OK" gives 0.
    for (int i = 0; i + 1 < n; i++)
    {
        if (t[i] != u'&')
            continue;
        if (t[i + 1] != u'&')
            return t[i + 1] >= u'A' && t[i + 1] <= u'Z' ? char16_t(t[i + 1] - u'A' + u'a') : t[i + 1];
        i++; // "&&" is an ampersand
    }
    return 0;
}

// The underlined letter, typed alone or with Alt, presses its button.
bool press_box_mnemonic(HWND from, WPARAM ch)
{
    // box_mnemonic returns lower case, so A to Z are folded here too; Shift or Caps Lock makes no
    // difference.
    if (ch >= 'A' && ch <= 'Z')
        ch += 'a' - 'A';
    HWND box = GetParent(from);
    // Walks all children of the box, including the button that got the key. The first enabled
    // match wins, and without a parent the loop does not run.
    for (HWND b = box ? GetWindow(box, GW_CHILD) : nullptr; b; b = GetWindow(b, GW_HWNDNEXT))
    {
        if (box_mnemonic(b) == (char16_t)ch && IsWindowEnabled(b))
        {
            click_box_button(b);
            return true;
        }
    }
    return false;
}

// A push button of the box: drawn flat, the focused (or default) one with an accent edge.
LRESULT box_button_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    box_button_state *s = (box_button_state *)GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    switch (message)
    {
    case WM_CREATE: SetWindowLongPtrW(hwnd, GWLP_USERDATA, (LONG_PTR) new box_button_state); return 0;
    // The last message a window gets, so nothing can use the state after the delete; clearing the
    // pointer keeps that explicit.
    case WM_NCDESTROY:
        delete s;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        break;
    case WM_SETFONT:
        if (s)
            s->font = (HFONT)wparam;
        return 0;
    case WM_GETFONT: return s ? (LRESULT)s->font : 0;
    // Tells the dialog manager that this is a push button and whether it is the default one. A
    // custom class has to answer this itself to take part in Enter and focus handling.
    case WM_GETDLGCODE:
        return DLGC_BUTTON |
               ((GetWindowLongW(hwnd, GWL_STYLE) & default_button_bit) ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    // The edge colour and width depend on the focus, so gaining or losing it needs a repaint.
    case WM_SETFOCUS:
    case WM_KILLFOCUS: InvalidateRect(hwnd, nullptr, FALSE); break;
    case WM_LBUTTONDOWN:
        if (s)
        {
            s->pressed = true;
            // With the capture held, the release arrives here even when the mouse has left the
            // button; otherwise the button could stay drawn as pressed.
            SetCapture(hwnd);
            SetFocus(hwnd);
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_LBUTTONUP:
        // A release counts only after a press on this same button.
        if (s && s->pressed)
        {
            s->pressed = false;
            ReleaseCapture();
            InvalidateRect(hwnd, nullptr, FALSE);
            RECT r;
            GetClientRect(hwnd, &r);
            // Letting go outside the button cancels the press. Captured coordinates can be
            // negative, so they are read as signed values.
            if (PtInRect(&r, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}))
                click_box_button(hwnd);
        }
        return 0;
    // Space presses at once, on key down, without showing the pressed look. Other keys that get
    // here are swallowed.
    case WM_KEYDOWN:
        if (wparam == VK_SPACE)
            click_box_button(hwnd);
        return 0;
    case WM_CHAR: press_box_mnemonic(hwnd, wparam); return 0;
    // An Alt combination that matches no button goes on to DefWindowProcW, which keeps system keys
    // such as Alt+Space working. A plain WM_CHAR is consumed whether it matches or not.
    case WM_SYSCHAR:
        if (press_box_mnemonic(hwnd, wparam))
            return 0;
        break;
    case BM_CLICK: click_box_button(hwnd); return 0;
    // WM_PAINT fills the whole client area, so erasing first would only add flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        bool focused = GetFocus() == hwnd;
        fill_box_rect(dc, r, s && s->pressed ? face_pressed : face);
        // The edge unit follows the DPI but is at least one pixel: 1 at 96 DPI, and 1.5 rounded to
        // 2 at 144 DPI. The focused edge is twice that, so 2 and 4.
        int u = std::max(1, MulDiv(1, (int)GetDpiForWindow(hwnd), 96));
        frame(dc, r, focused ? accent : edge, focused ? 2 * u : u);
        HGDIOBJ old = SelectObject(dc, s && s->font ? (HGDIOBJ)s->font : GetStockObject(DEFAULT_GUI_FONT));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, text_color);
        // One extra character leaves room for the terminator that GetWindowTextW writes; n does
        // not count it.
        std::u16string t(GetWindowTextLengthW(hwnd) + 1, u'\0');
        int n = GetWindowTextW(hwnd, t.data(), (int)t.size());
        // Without DT_NOPREFIX the "&" is not drawn but underlines the next letter, the one
        // box_mnemonic looks for. DT_VCENTER works only together with DT_SINGLELINE.
        DrawTextW(dc, t.c_str(), n, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        SelectObject(dc, old);
        EndPaint(hwnd, &ps);
        return 0;
    }
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Can be called before every box: once the class is registered, the lookup succeeds and nothing
// more is done.
void ensure_box_button_class()
{
    WNDCLASSEXW wc{};
    if (GetClassInfoExW(nullptr, box_button_class, &wc))
        return;
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = box_button_proc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = box_button_class;
    RegisterClassExW(&wc);
}

// Everything one box needs, shared by layer_message_box, layout_box and box_proc. It lives on the
// stack of layer_message_box, which works because the modal call returns only after the dialog has
// ended. The strings are borrowed for the same span.
struct box_state
{
    const char16_t *text;
    const char16_t *caption;
    UINT type;
    // Button ids from left to right; only the first count entries are set, and no box type has
    // more than three.
    int buttons[3];
    int count;
    // Index into buttons, not an id; buttons_of keeps it below count.
    int default_index;
    int escape_answer; // 0: Esc and the close box do nothing
    // Created in layout_box and used by the text and all buttons. Whoever deletes it sets it to
    // null or is the last to look at it.
    HFONT font = nullptr;
    UINT icon = 0; // MB_ICON* kind, 0 for none
    RECT icon_rect{};
    RECT text_rect{};
    // Client y where the white text area ends and the grey button band begins.
    int band_top = 0;
};

const char16_t *button_text(int id)
{
    switch (id)
    {
    case IDOK: return u"OK";
    case IDCANCEL: return u"Cancel";
    case IDABORT: return u"&Abort";
    case IDRETRY: return u"&Retry";
    case IDIGNORE: return u"&Ignore";
    case IDYES: return u"&Yes";
    case IDNO: return u"&No";
    }
    return u"";
}

// The buttons of a box type, and the answer of Esc and the close box: Cancel where there is
// one, OK for a lone OK, nothing where the box asks Yes or No (a reflexive Esc must not
// throw away what the question offers to keep).
void buttons_of(UINT type, box_state *s)
{
    auto set = [s](std::initializer_list<int> ids, int escape)
    {
        s->count = 0;
        for (int id : ids)
            s->buttons[s->count++] = id;
        s->escape_answer = escape;
    };
    // Abort/Retry/Ignore has no Esc answer either, like Yes/No. A type not listed gets a lone OK,
    // so a box always has at least one button.
    switch (type & MB_TYPEMASK)
    {
    case MB_OKCANCEL: set({IDOK, IDCANCEL}, IDCANCEL); break;
    case MB_ABORTRETRYIGNORE: set({IDABORT, IDRETRY, IDIGNORE}, 0); break;
    case MB_YESNOCANCEL: set({IDYES, IDNO, IDCANCEL}, IDCANCEL); break;
    case MB_YESNO: set({IDYES, IDNO}, 0); break;
    case MB_RETRYCANCEL: set({IDRETRY, IDCANCEL}, IDCANCEL); break;
    default: set({IDOK}, IDOK); break;
    }
    // MB_DEFBUTTON1, 2, 3 are 0x000, 0x100, 0x200, so the shift gives an index from 0.
    // MB_DEFBUTTON2 on Yes/No gives 1, the No button; MB_DEFBUTTON3 there gives 2, which is out of
    // range and falls back to 0.
    int def = (int)((type >> 8) & 0xF);
    s->default_index = def < s->count ? def : 0;
}

// Measures the text and the button labels, derives the client size, creates the buttons and then
// sizes and places the dialog. It needs buttons, count, default_index and icon filled in, and it
// leaves font, icon_rect, text_rect and band_top for painting.
void layout_box(HWND dlg, box_state *s)
{
    UINT dpi = GetDpiForWindow(dlg);
    // Lengths below are written for 96 DPI and scaled here: px(20) is 20 at 96 DPI and 30 at 144.
    auto px = [dpi](int v) { return MulDiv(v, (int)dpi, 96); };
    // A negative height asks for the character height without internal leading. 9 points at 96 DPI
    // is 9 * 96 / 72 = 12 pixels.
    s->font = CreateFontW(-MulDiv(9, (int)dpi, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, DEFAULT_QUALITY,
                          0, u"Segoe UI");
    HDC dc = GetDC(dlg);
    HGDIOBJ old = SelectObject(dc, s->font);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromWindow(dlg, MONITOR_DEFAULTTONEAREST), &mi);
    // The text wraps at 480 scaled pixels, or at two thirds of the work area on a narrow monitor.
    // A work area 600 wide gives 400.
    int max_text = std::min(px(480), (int)(mi.rcWork.right - mi.rcWork.left) * 2 / 3);
    RECT tr{0, 0, max_text, 0};
    // DT_CALCRECT only measures, shrinking or growing tr to the wrapped text. The other flags must
    // match those in WM_PAINT, or the drawn text would break differently from the space reserved
    // for it.
    DrawTextW(dc, s->text, -1, &tr, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    int button_w = px(88), button_h = px(26), gap = px(8), margin = px(20);
    // All buttons share one width, that of the widest label plus padding, and at least px(88).
    for (int i = 0; i < s->count; i++)
    {
        SIZE sz{};
        const char16_t *t = button_text(s->buttons[i]);
        GetTextExtentPoint32W(dc, t, (int)std::char_traits<char16_t>::length(t), &sz);
        button_w = std::max(button_w, (int)sz.cx + px(24));
    }
    SelectObject(dc, old);
    ReleaseDC(dlg, dc);
    // Two buttons of 88 with a gap of 8 make a row of 184. With 12 at each side that is 208, which
    // the minimum client width then raises to 240.
    int row_w = s->count * button_w + (s->count - 1) * gap;
    int client_w = std::max((int)(tr.right - tr.left) + 2 * margin, row_w + 2 * px(12));
    client_w = std::max(client_w, px(240));
    // The icon's 32 plus 12 of space before the text. The width is checked once more with it, so
    // the wrapped text keeps its measured width: text 300 wide needs 300 + 40 + 44 = 384.
    int icon_w = s->icon ? px(32) + px(12) : 0;
    client_w = std::max(client_w, (int)(tr.right - tr.left) + 2 * margin + icon_w);
    int text_h = std::max((int)(tr.bottom - tr.top), px(16));
    if (s->icon)
    {
        s->icon_rect = RECT{margin, margin, margin + px(32), margin + px(32)};
        // A single line sits beside the middle of the icon.
        int top = text_h < px(32) ? margin + (px(32) - text_h) / 2 : margin;
        s->text_rect = RECT{margin + icon_w, top, client_w - margin, top + text_h};
        // Done after text_rect is set: from here on text_h stands for the height of the whole row,
        // so a short text cannot pull the band up over the icon.
        text_h = std::max(text_h, px(32));
    }
    else
        s->text_rect = RECT{margin, margin, client_w - margin, margin + text_h};
    s->band_top = margin + text_h + margin;
    int band_h = button_h + 2 * px(12);
    int client_h = s->band_top + band_h;
    // The row is aligned to the right, with px(12) left free beside it.
    int x = client_w - px(12) - row_w;
    int y = s->band_top + px(12);
    for (int i = 0; i < s->count; i++)
    {
        // WS_GROUP on the first button alone puts the whole row in one group for the arrow keys;
        // WS_TABSTOP lets Tab reach each button.
        DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 0 ? WS_GROUP : 0) |
                      (i == s->default_index ? default_button_bit : 0);
        // For a child window the menu argument carries the control id, the id that
        // click_box_button later sends back.
        HWND b = CreateWindowExW(0, box_button_class, button_text(s->buttons[i]), style, x, y, button_w, button_h, dlg,
                                 (HMENU)(intptr_t)s->buttons[i], nullptr, nullptr);
        SendMessageW(b, WM_SETFONT, (WPARAM)s->font, 0);
        x += button_w + gap;
    }
    RECT wr{0, 0, client_w, client_h};
    AdjustWindowRectExForDpi(&wr, (DWORD)GetWindowLongW(dlg, GWL_STYLE), FALSE, (DWORD)GetWindowLongW(dlg, GWL_EXSTYLE),
                             dpi);
    int w = wr.right - wr.left, h = wr.bottom - wr.top;
    // Centres over the owner if there is one, otherwise in the work area. The result is still held
    // inside the work area of the dialog's monitor.
    RECT around = mi.rcWork;
    if (HWND owner = GetWindow(dlg, GW_OWNER))
        GetWindowRect(owner, &around);
    // std::clamp needs its upper bound not to be below the lower one. For a box wider than the
    // work area the inner max makes both equal, so the left edge stays visible.
    int left = std::clamp((int)(around.left + around.right - w) / 2, (int)mi.rcWork.left,
                          std::max((int)mi.rcWork.left, (int)mi.rcWork.right - w));
    int top = std::clamp((int)(around.top + around.bottom - h) / 2, (int)mi.rcWork.top,
                         std::max((int)mi.rcWork.top, (int)mi.rcWork.bottom - h));
    SetWindowPos(dlg, nullptr, left, top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The box's icon, drawn antialiased in r: a red disc with a cross for errors, a yellow triangle
// with an exclamation mark for warnings, a blue disc with a question mark or an "i".
void draw_box_icon(HDC dc, UINT icon, const RECT &r)
{
    GpGraphics *g = nullptr;
    if (GdipCreateFromHDC(dc, &g) != Ok)
        return;
    GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
    // Shapes are given as fractions of the width of r, which is taken to be square. In a 32 pixel
    // icon at x 20, a fraction of 0.5 lands at 36.
    REAL x = (REAL)r.left, y = (REAL)r.top, size = (REAL)(r.right - r.left);
    auto at = [&](REAL fx, REAL fy) { return GpPointF{x + fx * size, y + fy * size}; };
    const ARGB red = 0xFFD83B2E, blue = 0xFF1F6FC5, yellow = 0xFFF4C10F, white = 0xFFFFFFFF, dark = 0xFF202020;
    bool triangle = icon == MB_ICONWARNING;
    GpSolidFill *ground = nullptr;
    GdipCreateSolidFill(icon == MB_ICONERROR ? red : triangle ? yellow : blue, &ground);
    if (triangle)
    {
        GpPointF corners[3] = {at(0.5f, 0.04f), at(0.98f, 0.92f), at(0.02f, 0.92f)};
        GdipFillPolygon(g, ground, corners, 3, FillModeAlternate);
    }
    else
        GdipFillEllipse(g, ground, x, y, size - 1, size - 1);
    GdipDeleteBrush(ground);
    GpSolidFill *mark = nullptr;
    GdipCreateSolidFill(triangle ? dark : white, &mark);
    GpPen *pen = nullptr;
    GdipCreatePen1(triangle ? dark : white, size * 0.11f, UnitPixel, &pen);
    auto line = [&](GpPointF a, GpPointF b) { GdipDrawLine(g, pen, a.X, a.Y, b.X, b.Y); };
    // Takes a centre and a radius as fractions and turns them into the corner and size that GDI+
    // wants: a radius of 0.065 in a 32 pixel icon makes a dot about 4 pixels across.
    auto dot = [&](REAL fx, REAL fy, REAL fr)
    { GdipFillEllipse(g, mark, x + (fx - fr) * size, y + (fy - fr) * size, 2 * fr * size, 2 * fr * size); };
    switch (icon)
    {
    case MB_ICONERROR:
        line(at(0.32f, 0.32f), at(0.68f, 0.68f));
        line(at(0.68f, 0.32f), at(0.32f, 0.68f));
        break;
    case MB_ICONWARNING:
        line(at(0.5f, 0.34f), at(0.5f, 0.64f));
        dot(0.5f, 0.78f, 0.065f);
        break;
    case MB_ICONQUESTION:
    {
        // The hook of the question mark as a short polyline over the stem and the dot.
        GpPointF hook[] = {at(0.36f, 0.36f), at(0.40f, 0.27f), at(0.5f, 0.23f), at(0.60f, 0.27f),
                           at(0.64f, 0.36f), at(0.60f, 0.44f), at(0.5f, 0.51f), at(0.5f, 0.62f)};
        GdipDrawLines(g, pen, hook, (INT)std::size(hook));
        dot(0.5f, 0.76f, 0.065f);
        break;
    }
    default: // information
        dot(0.5f, 0.27f, 0.065f);
        line(at(0.5f, 0.42f), at(0.5f, 0.76f));
        break;
    }
    GdipDeletePen(pen);
    GdipDeleteBrush(mark);
    GdipDeleteGraphics(g);
}

// Handles the dialog's messages. TRUE means handled and FALSE leaves the message to the dialog
// manager. The state is null until WM_INITDIALOG stores it, hence the tests in the other cases.
INT_PTR box_proc(HWND dlg, UINT message, WPARAM wparam, LPARAM lparam)
{
    box_state *s = (box_state *)GetWindowLongPtrW(dlg, DWLP_USER);
    switch (message)
    {
    case WM_INITDIALOG:
    {
        s = (box_state *)lparam;
        SetWindowLongPtrW(dlg, DWLP_USER, (LONG_PTR)s);
        SetWindowTextW(dlg, s->caption);
        // Has to come before the lines below, since it creates the buttons that they look up and
        // focus.
        layout_box(dlg, s);
        HWND def = GetDlgItem(dlg, s->buttons[s->default_index]);
        // Names the button that Enter presses when no button has the focus.
        SendMessageW(dlg, DM_SETDEFID, (WPARAM)s->buttons[s->default_index], 0);
        SetFocus(def);
        // Returning TRUE would make the dialog manager set the focus itself, to the first control
        // that can take it, and override a default such as No.
        return FALSE; // the focus is set
    }
    case WM_ERASEBKGND:
    {
        RECT r;
        GetClientRect(dlg, &r);
        HDC dc = (HDC)wparam;
        fill_box_rect(dc, RECT{0, 0, r.right, s ? s->band_top : r.bottom}, RGB(0xFF, 0xFF, 0xFF));
        if (s)
            fill_box_rect(dc, RECT{0, s->band_top, r.right, r.bottom}, band);
        // A dialog procedure returns its result through DWLP_MSGRESULT; 1 here says the background
        // is already erased.
        SetWindowLongPtrW(dlg, DWLP_MSGRESULT, 1);
        return TRUE;
    }
    case WM_PAINT:
    {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(dlg, &ps);
        if (s)
        {
            if (s->icon)
                draw_box_icon(dc, s->icon, s->icon_rect);
            HGDIOBJ old = SelectObject(dc, s->font);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, text_color);
            RECT r = s->text_rect;
            DrawTextW(dc, s->text, -1, &r, DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
            SelectObject(dc, old);
        }
        EndPaint(dlg, &ps);
        return TRUE;
    }
    case WM_COMMAND:
    {
        if (!s)
            return FALSE;
        int id = LOWORD(wparam);
        // Only ids of this box's own buttons may end it. The dialog manager sends IDCANCEL for Esc
        // and the close box even when there is no Cancel button, and that case is sorted out
        // below.
        bool is_button = std::find(s->buttons, s->buttons + s->count, id) != s->buttons + s->count;
        if (!is_button && id == IDCANCEL)
        {
            // Esc or the close box without a Cancel button.
            if (!s->escape_answer)
            {
                MessageBeep(0);
                return TRUE;
            }
            // In a box with a lone OK, Esc therefore ends the dialog with IDOK.
            id = s->escape_answer;
            is_button = true;
        }
        if (is_button)
            EndDialog(dlg, id);
        return TRUE;
    }
    case WM_DESTROY:
        if (s && s->font)
        {
            DeleteObject(s->font);
            // Cleared so that layer_message_box does not delete the font a second time.
            s->font = nullptr;
        }
        return FALSE;
    }
    return FALSE;
}
} // namespace

// Shows the layer's own box modally over owner and returns the button chosen.
int layer_message_box(HWND owner, const char16_t *text, const char16_t *caption, UINT type)
{
    ensure_box_button_class();
    box_state s{};
    s.text = text ? text : u"";
    s.caption = caption ? caption : u"Error";
    s.type = type;
    UINT icon = type & icon_mask;
    if (icon == MB_ICONERROR || icon == MB_ICONQUESTION || icon == MB_ICONWARNING || icon == MB_ICONINFORMATION)
        s.icon = icon;
    // The icon and the buttons must be settled before the dialog starts, because WM_INITDIALOG
    // lays out the box from them.
    buttons_of(type, &s);
    // The size here is only a start; layout_box sets the final one after measuring the text.
    static const dialog_template box_template = {
        0, u"", WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 160, 60, nullptr, 0,
    };
    INT_PTR r = DialogBoxIndirectParamW(nullptr, &box_template, owner, box_proc, (LPARAM)&s);
    // Normally null by now, since WM_DESTROY has deleted it; this covers a font that is still
    // held.
    if (s.font)
        DeleteObject(s.font);
    // Button ids are positive, so 0 or less means the dialog could not be shown. The caller then
    // gets the Esc answer or, for a type without one, the default button: Yes/No with
    // MB_DEFBUTTON2 gives IDNO.
    if (r <= 0)
        return s.escape_answer ? s.escape_answer : s.buttons[s.default_index];
    return (int)r;
}

// ---------------------------------------------------------------------------------------------
// Runs that nobody answers

namespace
{
std::atomic<bool> nobody_answers{false};
std::atomic<int> unattended_failures{0};

// What the last counted failure said, and the lines written while a transcript is kept.
struct unattended_record
{
    // Guards the three members below; the failure count and the on/off flag are atomics outside
    // it.
    std::mutex lock;
    std::u16string last_failure;
    bool keeping = false;
    std::string transcript;
};

unattended_record &unattended_records()
{
    // Allocated once and never deleted, so a line can still be written while static objects are
    // being destroyed at exit.
    static unattended_record *r = new unattended_record;
    return *r;
}

// One line of the run's report on the standard error stream; a failure is counted and what it
// said kept.
void write_unattended_line(const std::string &line, bool failure, const char16_t *text)
{
    unattended_record &r = unattended_records();
    {
        // The lock covers only the records. The stream is written after it is released, so a slow
        // stderr does not hold up threads that read them.
        std::lock_guard<std::mutex> hold(r.lock);
        if (failure)
        {
            unattended_failures++;
            r.last_failure = text ? text : u"";
        }
        if (r.keeping)
            r.transcript += line;
    }
    std::fputs(line.c_str(), stderr);
    // Flushed per line, so the report is complete up to this point even if the process ends
    // abruptly.
    std::fflush(stderr);
}

// The answer that loses nothing and starts nothing that was not asked for.
int unattended_safe_answer(UINT type)
{
    switch (type & MB_TYPEMASK)
    {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDOK;
    }
}
} // namespace

// Returns the previous setting, so a caller can put it back afterwards.
bool set_unattended(bool on)
{
    return nobody_answers.exchange(on);
}

// Neither layer_message_box nor answer_unattended_box reads this flag; choosing between them is up
// to the caller.
bool is_unattended()
{
    return nobody_answers.load();
}

int answer_unattended_box(const char16_t *text, const char16_t *caption, UINT type)
{
    const std::u16string_view title = caption ? caption : u"Error";
    const bool question = (type & MB_TYPEMASK) != MB_OK;
    // A box that offers a choice counts as a failure whatever its icon. A plain OK box counts only
    // with the title "Error", which a null caption also gives, or with the error icon; an OK box
    // titled "Notice" with a warning icon is printed but not counted.
    const bool failure = question || title == u"Error" || (type & icon_mask) == MB_ICONERROR;
    const int answer = unattended_safe_answer(type);
    // Title "Save", text "Keep it?" and MB_YESNO give "Save: Keep it? [answered No: nobody to
    // answer]", and the call returns IDNO.
    const std::string line = utf16_to_utf8(title) + ": " + utf16_to_utf8(text ? text : u"") +
                             (!question           ? ""
                              : answer == IDNO    ? " [answered No: nobody to answer]"
                              : answer == IDABORT ? " [answered Abort: nobody to answer]"
                                                  : " [answered Cancel: nobody to answer]") +
                             "\n";
    // Only the text is kept as the last failure here, without the title, unlike in
    // report_unattended_failure.
    write_unattended_line(line, failure, text);
    return answer;
}

void report_unattended_failure(const char16_t *caption, const char16_t *text)
{
    // The caption names what failed (a dialog, a step), so it stays with the text.
    const std::u16string told =
        std::u16string(caption && caption[0] ? caption : u"Error") + u": " + (text ? text : u"");
    write_unattended_line(utf16_to_utf8(told) + "\n", true, told.c_str());
}

// A dialog that would wait for an answer is cancelled before it shows.
void refuse_unattended_dialog(const char16_t *caption)
{
    // With a null or empty caption the line reads "Dialog: cancelled, nobody to answer". It counts
    // as a failure like any other report.
    report_unattended_failure(caption && caption[0] ? caption : u"Dialog", u"cancelled, nobody to answer");
}

int get_unattended_failures()
{
    return unattended_failures.load();
}

std::u16string get_last_unattended_failure()
{
    // Returns a copy made under the lock, so a later failure cannot change it in the caller's
    // hands.
    unattended_record &r = unattended_records();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.last_failure;
}

// Clears the transcript when switched off as well as on, so the text has to be taken before
// keeping ends.
void keep_unattended_transcript(bool on)
{
    unattended_record &r = unattended_records();
    std::lock_guard<std::mutex> hold(r.lock);
    r.keeping = on;
    r.transcript.clear();
}

std::string take_unattended_transcript()
{
    unattended_record &r = unattended_records();
    std::lock_guard<std::mutex> hold(r.lock);
    // Hands the text over and starts again from empty without ending the keeping. A moved-from
    // string has unspecified contents, hence the clear after it.
    std::string text = std::move(r.transcript);
    r.transcript.clear();
    return text;
}
