// The "Button" class: push buttons, check boxes, radio buttons, group boxes and owner-drawn
// buttons.  A click counts only when the mouse is released over the button; Space clicks the
// focused button.  Plain check boxes and radio buttons change their mark only when told
// (BM_SETCHECK); the automatic kinds change it themselves before telling the parent.
#include <algorithm>

#include "platform/win/win_controls_internal.h"

namespace
{
// Runs and draws a button window from one small heap record, held in the window's extra bytes.
// button_proc creates the record on WM_NCCREATE, frees it on WM_NCDESTROY and routes the messages
// between. Mouse, key and focus messages change the pressed look through set_pushed, which only
// invalidates; WM_PAINT later draws from the record and the live style bits. A completed press
// ends in click, which updates the mark through BM_SETCHECK and then notifies the parent. Messages
// sent out may destroy the window and free the record, so code that goes on after one must test
// IsWindow first.
struct button_state
{
    // Null until WM_SETFONT; control_font then supplies the stock font. The handle is borrowed and
    // is not deleted with the record.
    HFONT font = nullptr;
    // Written only by the BM_SETCHECK case, which keeps it at 0, 1 or 2 (unchecked, checked,
    // indeterminate).
    UINT check = BST_UNCHECKED;
    bool pushed = false;     // drawn pressed
    bool mouse_down = false; // a press of the left button is being tracked
    // Set from Space going down until it comes up. A key-up without it does not click, and losing
    // the focus clears it, which cancels the press.
    bool space_down = false;
};

// Returns null before WM_NCCREATE has been handled and again once WM_NCDESTROY has cleared the
// slot.
button_state *button_state_of(HWND hwnd)
{
    return (button_state *)control_data(hwnd);
}

// Reads the style afresh, so a change by BM_SETSTYLE counts from the next message. The type is a
// number within the mask, not a set of flags, so compare it with ==.
UINT kind_of(HWND hwnd)
{
    return (UINT)GetWindowLongW(hwnd, GWL_STYLE) & BS_TYPEMASK;
}

bool is_check_kind(UINT kind)
{
    return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_3STATE || kind == BS_AUTO3STATE;
}

bool is_radio_kind(UINT kind)
{
    return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
}

// Keeps the flag and the repaint together. The early return stops a captured mouse from
// invalidating the button on every move. The background is not erased because the painters fill
// it.
void set_pushed(HWND hwnd, button_state *s, bool pushed)
{
    if (s->pushed == pushed)
        return;
    s->pushed = pushed;
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Unchecks the other automatic radio buttons of the group (siblings from the last WS_GROUP
// before this one up to the next).
void uncheck_group_siblings(HWND hwnd)
{
    // Walks back to the sibling with WS_GROUP, or to the first sibling if none has it. For A
    // (WS_GROUP), B, C, D (WS_GROUP) and a click on C, the walk reaches A; the loop below then
    // visits A and B, skips C and stops at D.
    HWND first = hwnd;
    while (!(GetWindowLongW(first, GWL_STYLE) & WS_GROUP))
    {
        HWND prev = GetWindow(first, GW_HWNDPREV);
        if (!prev)
            break;
        first = prev;
    }
    for (HWND h = first; h; h = GetWindow(h, GW_HWNDNEXT))
    {
        // The starting window usually carries WS_GROUP itself, so it must not count as the start
        // of the next group.
        if (h != first && (GetWindowLongW(h, GWL_STYLE) & WS_GROUP))
            break;
        if (h == hwnd)
            continue;
        // Only buttons: other controls keep their own meaning of the style bits.
        window_record *other = get_window(h);
        // BM_SETCHECK only changes the mark, so the siblings send no BN_CLICKED and do not start a
        // group walk of their own.
        if (other && other->window_class == get_window(hwnd)->window_class && kind_of(h) == BS_AUTORADIOBUTTON)
            SendMessageW(h, BM_SETCHECK, BST_UNCHECKED, 0);
    }
}

// Shared by mouse, Space and BM_CLICK. The record is read only before the first send, because a
// handler may destroy the window. Push buttons and the plain kinds go straight to the
// notification.
void click(HWND hwnd)
{
    button_state *s = button_state_of(hwnd);
    UINT kind = kind_of(hwnd);
    // The three-state kind steps 0, 1, 2 and wraps by (2 + 1) % 3 = 0.
    if (kind == BS_AUTOCHECKBOX)
        SendMessageW(hwnd, BM_SETCHECK, s->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
    else if (kind == BS_AUTO3STATE)
        SendMessageW(hwnd, BM_SETCHECK, (s->check + 1) % 3, 0);
    else if (kind == BS_AUTORADIOBUTTON)
    {
        SendMessageW(hwnd, BM_SETCHECK, BST_CHECKED, 0);
        if (IsWindow(hwnd))
            uncheck_group_siblings(hwnd);
    }
    if (!IsWindow(hwnd))
        return;
    // A button without a parent still changes its mark but notifies nobody.
    HWND parent = GetParent(hwnd);
    if (parent)
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), BN_CLICKED), (LPARAM)hwnd);
}

// Turns button style bits into DrawText flags. push selects the default alignment when the style
// names none: centred on a push button, left beside a check box.
UINT text_format(DWORD style, bool push)
{
    UINT f = DT_NOCLIP;
    // BS_CENTER is BS_LEFT and BS_RIGHT together, so the masked value must be compared whole;
    // testing BS_LEFT alone would also match centred buttons. BS_VCENTER below is built the same
    // way from BS_TOP and BS_BOTTOM.
    switch (style & BS_CENTER)
    {
    case BS_LEFT: f |= DT_LEFT; break;
    case BS_RIGHT: f |= DT_RIGHT; break;
    case BS_CENTER: f |= DT_CENTER; break;
    default: f |= push ? DT_CENTER : DT_LEFT; break;
    }
    if (!(style & BS_MULTILINE))
    {
        // DrawText honours DT_VCENTER and DT_BOTTOM only with DT_SINGLELINE, so wrapped text gets
        // no vertical flag here and draw_label places it.
        f |= DT_SINGLELINE;
        switch (style & BS_VCENTER)
        {
        case BS_TOP: f |= DT_TOP; break;
        case BS_BOTTOM: f |= DT_BOTTOM; break;
        default: f |= DT_VCENTER; break;
        }
    }
    else
        f |= DT_WORDBREAK;
    return f;
}

// Draws the text in r; multi-line text is centred vertically by measuring it first.  Returns
// the rectangle the text covers (for the focus mark).
RECT draw_label(HDC dc, const std::u16string &text, RECT r, UINT format)
{
    // Empty text returns an all-zero rectangle, so a caller that wants a focus mark must handle
    // that case itself.
    RECT used = r;
    if (text.empty())
        return RECT{0, 0, 0, 0};
    if (format & DT_WORDBREAK)
    {
        RECT m = r;
        // DT_CALCRECT measures without drawing. Only the height is used, so the rectangle returned
        // for wrapped text keeps the full width of r.
        DrawTextW(dc, text.c_str(), (int)text.size(), &m, (format & ~DT_NOCLIP) | DT_CALCRECT);
        int h = m.bottom - m.top;
        // With r 40 high and text 26 high, the top moves down by 7. Text higher than r stays at
        // the top and runs over the bottom, which is why max stops at 0.
        r.top += std::max(0, (int)(r.bottom - r.top - h) / 2);
        r.bottom = r.top + h;
        used = r;
    }
    else
    {
        // DrawText does not report where it puts aligned text, so the position is worked out again
        // here. With r from 10 to 110 and text 40 wide, centring gives x = 10 + (100 - 40) / 2 =
        // 40. DT_NOPREFIX is passed on because it decides whether an ampersand takes up width.
        RECT m{0, 0, 0, 0};
        DrawTextW(dc, text.c_str(), (int)text.size(), &m, DT_SINGLELINE | DT_CALCRECT | (format & DT_NOPREFIX));
        int w = m.right - m.left, h = m.bottom - m.top;
        int x = r.left;
        if (format & DT_CENTER)
            x = r.left + (r.right - r.left - w) / 2;
        else if (format & DT_RIGHT)
            x = r.right - w;
        int y = r.top;
        if (format & DT_VCENTER)
            y = r.top + (r.bottom - r.top - h) / 2;
        else if (format & DT_BOTTOM)
            y = r.bottom - h;
        used = RECT{x, y, x + w, y + h};
    }
    DrawTextW(dc, text.c_str(), (int)text.size(), &r, format);
    return used;
}

// The buffer has one extra place for the terminator that GetWindowTextW writes. The final resize
// uses the count actually copied, so the terminator does not become part of the string.
std::u16string text_of(HWND hwnd)
{
    int n = GetWindowTextLengthW(hwnd);
    std::u16string t((size_t)n + 1, u'\0');
    n = GetWindowTextW(hwnd, t.data(), n + 1);
    t.resize((size_t)std::max(0, n));
    return t;
}

// Each column is a bar of cells, scale pixels to a side, and the whole mark is 7 by 7 cells. At
// scale 1, column 2 covers rows 4 to 6, the lowest point, and column 6 covers rows 0 to 2.
void draw_check_mark(HDC dc, int left, int top, int scale, COLORREF color)
{
    // Seven columns, three pixels tall: down for three, up for four.
    static const int tops[7] = {2, 3, 4, 3, 2, 1, 0};
    for (int i = 0; i < 7; i++)
        fill_color(dc,
                   RECT{left + i * scale, top + tops[i] * scale, left + (i + 1) * scale, top + (tops[i] + 3) * scale},
                   color);
}

void paint_push(HWND hwnd, HDC dc, button_state *s, const RECT &rc, DWORD style, bool enabled, bool focused)
{
    // Must come before the other colour and mode calls, since it resets the text colour and
    // background mode. The brush belongs to the parent or the system, so it is not deleted here.
    HBRUSH brush = control_colors(hwnd, dc, WM_CTLCOLORBTN);
    FillRect(dc, &rc, brush);
    RECT b = rc;
    // The default button's black frame takes one pixel on each side; the edge, label and focus
    // mark are then measured from the smaller rectangle.
    if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
    {
        HBRUSH black = (HBRUSH)GetStockObject(BLACK_BRUSH);
        FrameRect(dc, &b, black);
        InflateRect(&b, -1, -1);
    }
    draw_raised_edge(dc, b, s->pushed);
    RECT t = b;
    InflateRect(&t, -4, -2);
    // The label moves with the press, but the focus dots, measured from b, stay where they are.
    if (s->pushed)
        OffsetRect(&t, 1, 1);
    SetBkMode(dc, TRANSPARENT);
    if (!enabled)
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    draw_label(dc, text_of(hwnd), t, text_format(style, true));
    if (focused)
    {
        RECT f = b;
        InflateRect(&f, -3, -3);
        draw_focus_dots(dc, f);
    }
}

void paint_check_or_radio(HWND hwnd, HDC dc, button_state *s, const RECT &rc, DWORD style, bool enabled, bool focused)
{
    HBRUSH brush = control_colors(hwnd, dc, WM_CTLCOLORSTATIC);
    FillRect(dc, &rc, brush);
    UINT dpi = GetDpiForWindow(hwnd);
    // 13 pixels at 96 dpi, so 26 at 192 dpi, and at least 9. The next line then limits the box to
    // the client height, which may take it below 9.
    int box = std::max(9, MulDiv(13, (int)dpi, 96));
    box = std::min(box, (int)std::max<LONG>(0, rc.bottom - rc.top));
    bool left_text = (style & BS_LEFTTEXT) != 0;
    // BS_LEFTTEXT puts the box at the right edge and leaves the space before it to the text.
    int bx = left_text ? rc.right - box : rc.left;
    int by = rc.top + (rc.bottom - rc.top - box) / 2;
    RECT br{bx, by, bx + box, by + box};
    COLORREF inside = (s->pushed || !enabled) ? GetSysColor(COLOR_BTNFACE) : GetSysColor(COLOR_WINDOW);
    COLORREF mark = enabled ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT);
    if (is_radio_kind(style & BS_TYPEMASK))
    {
        // GDI cannot properly delete an object that is still selected, so the dot's brush and pen
        // are swapped out before they are deleted, and the old pair goes back before fill and pen
        // go.
        HBRUSH fill = CreateSolidBrush(inside);
        HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
        HGDIOBJ old_brush = SelectObject(dc, fill);
        HGDIOBJ old_pen = SelectObject(dc, pen);
        Ellipse(dc, br.left, br.top, br.right, br.bottom);
        if (s->check == BST_CHECKED)
        {
            HBRUSH dot = CreateSolidBrush(mark);
            HPEN dot_pen = CreatePen(PS_SOLID, 1, mark);
            SelectObject(dc, dot);
            SelectObject(dc, dot_pen);
            // A 13-pixel circle is inset by 4 on each side, leaving a 5-pixel dot; a 26-pixel one
            // is inset by 8, leaving 10.
            int in = box * 4 / 13;
            Ellipse(dc, br.left + in, br.top + in, br.right - in, br.bottom - in);
            SelectObject(dc, fill);
            SelectObject(dc, pen);
            DeleteObject(dot);
            DeleteObject(dot_pen);
        }
        SelectObject(dc, old_brush);
        SelectObject(dc, old_pen);
        DeleteObject(fill);
        DeleteObject(pen);
    }
    else
    {
        draw_sunken_edge(dc, br);
        RECT in = br;
        // draw_sunken_edge uses two pixels on each side, so the fill starts inside them.
        InflateRect(&in, -2, -2);
        fill_color(dc, in, inside);
        if (s->check != BST_UNCHECKED)
        {
            // Whole steps only: a box of 13 or 20 gives scale 1 and a 7-pixel mark, a box of 26
            // gives scale 2 and 14 pixels, set in by (26 - 14) / 2 = 6.
            int scale = std::max(1, box / 13);
            int side = 7 * scale;
            COLORREF c = s->check == BST_INDETERMINATE ? GetSysColor(COLOR_BTNSHADOW) : mark;
            draw_check_mark(dc, br.left + (box - side) / 2, br.top + (box - side) / 2, scale, c);
        }
    }
    RECT t = rc;
    int gap = std::max(3, box / 3);
    if (left_text)
        t.right = br.left - gap;
    else
        t.left = br.right + gap;
    if (!enabled)
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    std::u16string text = text_of(hwnd);
    RECT used = draw_label(dc, text, t, text_format(style, false));
    if (focused)
    {
        // Without text the dots go round the whole client area. Otherwise they sit one pixel
        // outside the text, cut to the client area because the label is drawn unclipped and may
        // run past it.
        RECT f = text.empty() ? rc : used;
        if (!text.empty())
        {
            InflateRect(&f, 1, 1);
            IntersectRect(&f, &f, &rc);
        }
        draw_focus_dots(dc, f);
    }
}

void paint_group(HWND hwnd, HDC dc, const RECT &rc, bool enabled)
{
    HBRUSH brush = control_colors(hwnd, dc, WM_CTLCOLORSTATIC);
    FillRect(dc, &rc, brush);
    std::u16string text = text_of(hwnd);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    // The frame starts at half the text height so that its top line runs behind the middle of the
    // title: a height of 16 puts it 8 pixels down.
    int top = rc.top + tm.tmHeight / 2;
    RECT frame{rc.left, top, rc.right, rc.bottom};
    // Two frames one pixel apart make an etched line. Both stay inside rc, and the dark one is
    // drawn last so that it wins where they cross.
    RECT outer = frame;
    outer.right--;
    outer.bottom--;
    RECT inner = frame;
    OffsetRect(&inner, 1, 1);
    inner.right--;
    inner.bottom--;
    HBRUSH light = CreateSolidBrush(GetSysColor(COLOR_BTNHIGHLIGHT));
    FrameRect(dc, &inner, light);
    DeleteObject(light);
    HBRUSH dark = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
    FrameRect(dc, &outer, dark);
    DeleteObject(dark);
    if (!text.empty())
    {
        SIZE sz{};
        GetTextExtentPoint32W(dc, text.c_str(), (int)text.size(), &sz);
        // Filling this strip breaks the frame line behind the title. For rc.left 0 and text 40
        // wide it covers 8 to 52; the inset below then leaves 10 to 50 for the text.
        RECT t{rc.left + 8, rc.top, rc.left + 8 + sz.cx + 4, rc.top + tm.tmHeight};
        FillRect(dc, &t, brush);
        if (!enabled)
            SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        InflateRect(&t, -2, 0);
        DrawTextW(dc, text.c_str(), (int)text.size(), &t, DT_SINGLELINE | DT_LEFT | DT_TOP | DT_NOCLIP);
    }
}

void paint(HWND hwnd, button_state *s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc)
        return;
    RECT rc;
    GetClientRect(hwnd, &rc);
    DWORD style = (DWORD)GetWindowLongW(hwnd, GWL_STYLE);
    UINT kind = style & BS_TYPEMASK;
    bool enabled = IsWindowEnabled(hwnd) != FALSE;
    bool focused = GetFocus() == hwnd;
    if (kind == BS_OWNERDRAW)
    {
        // The parent draws the whole button, background included. State changes invalidate the
        // full window, so the action is ODA_DRAWENTIRE rather than a partial one.
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = (UINT)GetDlgCtrlID(hwnd);
        dis.itemAction = ODA_DRAWENTIRE;
        dis.itemState = (s->pushed ? ODS_SELECTED : 0) | (focused ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
        dis.hwndItem = hwnd;
        dis.hDC = dc;
        dis.rcItem = rc;
        HWND parent = GetParent(hwnd);
        // Selected before the send so that the parent draws in the button's font. The record is
        // not read after the send, as the parent may destroy the button.
        HGDIOBJ old_font = SelectObject(dc, control_font(s->font));
        if (parent)
            SendMessageW(parent, WM_DRAWITEM, dis.CtlID, (LPARAM)&dis);
        if (IsWindow(hwnd))
            SelectObject(dc, old_font);
        EndPaint(hwnd, &ps);
        return;
    }
    // The painters measure text with this dc, so the font must be in place before they run.
    HGDIOBJ old_font = SelectObject(dc, control_font(s->font));
    // Kinds not named here or above are drawn as push buttons.
    if (is_check_kind(kind) || is_radio_kind(kind))
        paint_check_or_radio(hwnd, dc, s, rc, style, enabled, focused);
    else if (kind == BS_GROUPBOX)
        paint_group(hwnd, dc, rc, enabled);
    else
        paint_push(hwnd, dc, s, rc, style, enabled, focused);
    SelectObject(dc, old_font);
    EndPaint(hwnd, &ps);
}

// Tells the dialog manager how to treat the button. The DEFPUSHBUTTON and UNDEFPUSHBUTTON codes
// let it move the default frame as the focus moves; check boxes get the plain DLGC_BUTTON.
UINT dialog_code(UINT kind)
{
    switch (kind)
    {
    case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_PUSHBUTTON:
    case BS_OWNERDRAW: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
    case BS_GROUPBOX: return DLGC_STATIC;
    }
    return DLGC_BUTTON;
}
} // namespace

LRESULT button_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    button_state *s = button_state_of(hwnd);
    if (!s)
    {
        // Messages that arrive before creation or after destruction have no record and get default
        // handling. WM_NCCREATE itself goes on to DefWindowProcW at the end, whose answer lets the
        // creation continue.
        if (message != WM_NCCREATE)
            return DefWindowProcW(hwnd, message, wparam, lparam);
        s = new button_state;
        set_control_data(hwnd, s);
    }
    UINT kind = kind_of(hwnd);
    LRESULT answer = 0;
    if (answer_text_control_message(hwnd, message, wparam, lparam, &s->font, &answer))
        return answer;
    switch (message)
    {
    case WM_NCDESTROY:
        // The slot is cleared before the delete, so a later message finds null rather than a freed
        // record.
        set_control_data(hwnd, nullptr);
        delete s;
        return 0;
    case WM_PAINT: paint(hwnd, s); return 0;
    case WM_NCHITTEST:
        // A group box surrounds other controls, so hits on it pass through to the windows beneath.
        if (kind == BS_GROUPBOX)
            return HTTRANSPARENT;
        break;
    case WM_GETDLGCODE: return dialog_code(kind);
    case WM_SETFOCUS:
        InvalidateRect(hwnd, nullptr, FALSE);
        if (GetWindowLongW(hwnd, GWL_STYLE) & BS_NOTIFY)
            SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), BN_SETFOCUS), (LPARAM)hwnd);
        return 0;
    case WM_KILLFOCUS:
        s->space_down = false;
        // mouse_down is not cleared here: releasing the capture leads to WM_CAPTURECHANGED, whose
        // case does it.
        if (s->mouse_down && GetCapture() == hwnd)
            ReleaseCapture();
        set_pushed(hwnd, s, false);
        // Needed even if the button was not pressed, because the focus mark has to go.
        InvalidateRect(hwnd, nullptr, FALSE);
        if (IsWindow(hwnd) && (GetWindowLongW(hwnd, GWL_STYLE) & BS_NOTIFY))
            SendMessageW(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(hwnd), BN_KILLFOCUS), (LPARAM)hwnd);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (kind == BS_GROUPBOX)
            return 0;
        SetFocus(hwnd);
        // SetFocus can run the parent's code through BN_SETFOCUS. The press starts only if the
        // button still exists and really has the focus.
        if (!IsWindow(hwnd) || GetFocus() != hwnd)
            return 0;
        // Capture brings the moves and the release here even when the mouse is outside the button.
        SetCapture(hwnd);
        s->mouse_down = true;
        set_pushed(hwnd, s, true);
        return 0;
    case WM_MOUSEMOVE:
        if (s->mouse_down && GetCapture() == hwnd)
        {
            RECT rc;
            GetClientRect(hwnd, &rc);
            // Dragging out raises the button and dragging back presses it again. Captured
            // coordinates can be negative, so they must be read as signed values.
            set_pushed(hwnd, s, PtInRect(&rc, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}) != FALSE);
        }
        return 0;
    case WM_LBUTTONUP:
    {
        if (!s->mouse_down)
            return 0;
        RECT rc;
        GetClientRect(hwnd, &rc);
        bool inside = PtInRect(&rc, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}) != FALSE;
        // Cleared before the capture is released, so the WM_CAPTURECHANGED case finds nothing left
        // to cancel.
        s->mouse_down = false;
        set_pushed(hwnd, s, false);
        if (GetCapture() == hwnd)
            ReleaseCapture();
        if (inside && IsWindow(hwnd))
            click(hwnd);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Another window took the capture in mid-press: the press is dropped without a click.
        if (s->mouse_down)
        {
            s->mouse_down = false;
            set_pushed(hwnd, s, false);
        }
        return 0;
    case WM_KEYDOWN:
        if (wparam == VK_SPACE && kind != BS_GROUPBOX)
        {
            // A held key repeats WM_KEYDOWN; the repeats, and Space during a mouse press, change
            // nothing.
            if (!s->mouse_down && !s->space_down)
            {
                s->space_down = true;
                set_pushed(hwnd, s, true);
            }
            return 0;
        }
        break;
    case WM_KEYUP:
        if (wparam == VK_SPACE && s->space_down)
        {
            s->space_down = false;
            set_pushed(hwnd, s, false);
            click(hwnd);
            return 0;
        }
        break;
    case WM_CHAR: return 0;
    case BM_GETCHECK: return (is_check_kind(kind) || is_radio_kind(kind)) ? s->check : BST_UNCHECKED;
    case BM_SETCHECK:
    {
        if (!is_check_kind(kind) && !is_radio_kind(kind))
            return 0;
        // The mask gives 0 to 3. On a two-state kind 2 becomes checked, and 3 becomes unchecked on
        // any kind.
        UINT check = (UINT)wparam & 3;
        if (check == BST_INDETERMINATE && kind != BS_3STATE && kind != BS_AUTO3STATE)
            check = BST_CHECKED;
        if (check > BST_INDETERMINATE)
            check = BST_UNCHECKED;
        // Setting the mark sends no notification, so a parent can do it while handling BN_CLICKED
        // without starting a loop.
        if (check != s->check)
        {
            s->check = check;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    }
    case BM_GETSTATE:
        // The check value fits in the low two bits, so the flags can be joined to it: checked,
        // pressed and focused is 1 | 4 | 8 = 13.
        return (LRESULT)((is_check_kind(kind) || is_radio_kind(kind) ? s->check : 0) | (s->pushed ? BST_PUSHED : 0) |
                         (GetFocus() == hwnd ? BST_FOCUS : 0));
    // Changes the look only; no press is tracked and no click follows.
    case BM_SETSTATE: set_pushed(hwnd, s, wparam != 0); return 0;
    case BM_SETSTYLE:
    {
        DWORD style = (DWORD)GetWindowLongW(hwnd, GWL_STYLE);
        // The button styles fill the low word and are replaced as a whole; the window styles in
        // the high word, such as WS_CHILD and WS_GROUP, are kept.
        SetWindowLongW(hwnd, GWL_STYLE, (LONG)((style & 0xFFFF0000u) | LOWORD(wparam)));
        if (lparam)
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case BM_CLICK:
        if (IsWindowEnabled(hwnd) && kind != BS_GROUPBOX)
            click(hwnd);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}
