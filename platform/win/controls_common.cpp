// Registration of the control classes, colours from the parent, and the classic 3D drawing.
#include <algorithm>

#include "platform/win/win_controls_internal.h"

namespace
{
// Registers the control classes by name on request and gives their window procedures a common
// base. Each class reserves one pointer of extra bytes per window, which control_data and
// set_control_data use for the control's record. While painting, a control takes its brush and
// text colours from control_colors, which asks the parent first, and draws its edges through
// fill_color. Messages that text controls treat alike are answered in answer_text_control_message,
// before a control's own switch.
struct control_class
{
    const char16_t *name;
    WNDPROC proc;
    UINT style;
};

// Only classes with CS_DBLCLKS receive WM_LBUTTONDBLCLK. Static needs it for STN_DBLCLK; Button
// goes without, so a quick second press arrives as a plain WM_LBUTTONDOWN.
const control_class control_classes[] = {
    {u"Button", button_proc, CS_PARENTDC},        {u"Static", static_proc, CS_PARENTDC | CS_DBLCLKS},
    {u"ScrollBar", scroll_bar_proc, CS_PARENTDC}, {u"ComboBox", combo_box_proc, CS_PARENTDC},
    {u"ComboLBox", combo_list_proc, CS_SAVEBITS}, {u"Edit", edit_proc, CS_DBLCLKS},
};

// Folds only A to Z, so the result does not depend on the locale. The terminators are compared
// too, so "Edit" and "EditX" differ at the fifth character.
bool same_ascii_name(const char16_t *a, const char16_t *b)
{
    for (;; a++, b++)
    {
        char16_t x = *a, y = *b;
        if (x >= 'A' && x <= 'Z')
            x = char16_t(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = char16_t(y + 32);
        if (x != y)
            return false;
        if (!x)
            return true;
    }
}
} // namespace

bool register_system_control_class(LPCWSTR name)
{
    // A class may be given as an atom, a small number in place of a pointer, which must not be
    // read as a string.
    if (!name || IS_INTRESOURCE(name))
        return false;
    for (const control_class &c : control_classes)
    {
        if (!same_ascii_name(c.name, name))
            continue;
        WNDCLASSW wc{};
        wc.style = c.style;
        wc.lpfnWndProc = c.proc;
        // Room for the record pointer at offset 0; control_data and set_control_data depend on it.
        wc.cbWndExtra = sizeof(void *);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = c.name;
        // False here means the name matched but the registration failed, for example because the
        // class already exists.
        return RegisterClassW(&wc) != 0;
    }
    return false;
}

// Extra bytes start as zero, so this gives null until a record is stored; the window procedures
// use that to recognise a new window.
void *control_data(HWND hwnd)
{
    return (void *)GetWindowLongPtrW(hwnd, 0);
}

void set_control_data(HWND hwnd, void *data)
{
    SetWindowLongPtrW(hwnd, 0, (LONG_PTR)data);
}

HFONT control_font(HFONT set_font)
{
    return set_font ? set_font : (HFONT)GetStockObject(DEFAULT_GUI_FONT);
}

// Puts default colours into the dc first, so the parent can override them while it handles the
// message. The caller must not delete the brush it gets.
HBRUSH control_colors(HWND control, HDC dc, UINT message)
{
    bool field = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(field ? COLOR_WINDOW : COLOR_BTNFACE));
    SetBkMode(dc, OPAQUE);
    HBRUSH brush = nullptr;
    HWND parent = GetParent(control);
    // For a window without WS_CHILD, GetParent may return its owner, which is not asked for
    // colours.
    if (parent && (GetWindowLongW(control, GWL_STYLE) & WS_CHILD))
        brush = (HBRUSH)SendMessageW(parent, message, (WPARAM)dc, (LPARAM)control);
    if (!brush)
        brush = (HBRUSH)DefWindowProcW(control, message, (WPARAM)dc, (LPARAM)control);
    return brush;
}

void fill_color(HDC dc, const RECT &r, COLORREF color)
{
    // Small controls can shrink an edge or a box to nothing; an empty or inverted rectangle draws
    // nothing.
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    HBRUSH b = CreateSolidBrush(color);
    FillRect(dc, &r, b);
    DeleteObject(b);
}

namespace
{

// The top and left lines stop one pixel short, so the bottom-right colour owns the corners where
// they meet. In a 10 by 10 rectangle the top line covers x 0 to 8 and the right line all of x 9.
void edge_pair(HDC dc, const RECT &r, COLORREF top_left, COLORREF bottom_right)
{
    fill_color(dc, RECT{r.left, r.top, r.right - 1, r.top + 1}, top_left);
    fill_color(dc, RECT{r.left, r.top, r.left + 1, r.bottom - 1}, top_left);
    fill_color(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, bottom_right);
    fill_color(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, bottom_right);
}

} // namespace

void draw_raised_edge(HDC dc, const RECT &r, bool pressed)
{
    // A pressed button gets a flat one-pixel frame in place of the two-ring edge.
    if (pressed)
    {
        edge_pair(dc, r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNSHADOW));
        return;
    }
    edge_pair(dc, r, GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
    RECT in = r;
    InflateRect(&in, -1, -1);
    edge_pair(dc, in, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
}

// Draws two nested one-pixel rings, so contents must start two pixels in.
void draw_sunken_edge(HDC dc, const RECT &r)
{
    edge_pair(dc, r, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    RECT in = r;
    InflateRect(&in, -1, -1);
    edge_pair(dc, in, GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
}

void draw_focus_dots(HDC dc, const RECT &r)
{
    if (r.right - r.left < 2 || r.bottom - r.top < 2)
        return;
    COLORREF c = GetSysColor(COLOR_WINDOWTEXT);
    // Sets every second pixel outright rather than inverting as DrawFocusRect does, so drawing
    // twice does not erase the mark; only repainting the background removes it.
    for (int x = r.left; x < r.right; x += 2)
    {
        SetPixel(dc, x, r.top, c);
        SetPixel(dc, x, r.bottom - 1, c);
    }
    for (int y = r.top; y < r.bottom; y += 2)
    {
        SetPixel(dc, r.left, y, c);
        SetPixel(dc, r.right - 1, y, c);
    }
}

void draw_arrow_glyph(HDC dc, const RECT &r, int direction, COLORREF color)
{
    int w = r.right - r.left, h = r.bottom - r.top;
    // A 16 by 16 box gives n = 4: rows 1, 3, 5 and 7 pixels wide, and for direction 0 the tip is
    // two pixels above the centre.
    int n = std::max(2, std::min(w, h) / 4); // rows of the triangle
    int cx = r.left + w / 2, cy = r.top + h / 2;
    for (int i = 0; i < n; i++)
    {
        int half = i; // row i is 2i + 1 pixels wide
        // 1 points down, 2 left and any other value right. Row 0 is the tip in each case and later
        // rows step away from it.
        switch (direction)
        {
        case 0: // up: the tip is the first row
            fill_color(dc, RECT{cx - half, cy - n / 2 + i, cx + half + 1, cy - n / 2 + i + 1}, color);
            break;
        case 1: fill_color(dc, RECT{cx - half, cy + n / 2 - i, cx + half + 1, cy + n / 2 - i + 1}, color); break;
        case 2: fill_color(dc, RECT{cx - n / 2 + i, cy - half, cx - n / 2 + i + 1, cy + half + 1}, color); break;
        default: fill_color(dc, RECT{cx + n / 2 - i, cy - half, cx + n / 2 - i + 1, cy + half + 1}, color); break;
        }
    }
}

// True means the message is finished and *result holds the answer; false leaves *result and *font
// untouched. font points into the control's record, so the record must exist first.
bool answer_text_control_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, HFONT *font, LRESULT *result)
{
    switch (message)
    {
    // Claims the background is erased, since the controls fill it while painting; a separate erase
    // would flicker.
    case WM_ERASEBKGND: *result = 1; return true;
    case WM_SETFONT:
        *font = (HFONT)wparam;
        if (lparam)
            InvalidateRect(hwnd, nullptr, FALSE);
        *result = 0;
        return true;
    case WM_GETFONT: *result = (LRESULT)*font; return true;
    case WM_SETTEXT:
        *result = DefWindowProcW(hwnd, message, wparam, lparam);
        // Comes after the default handling has stored the new text, so the repaint shows it.
        InvalidateRect(hwnd, nullptr, FALSE);
        return true;
    case WM_ENABLE:
        InvalidateRect(hwnd, nullptr, FALSE);
        *result = 0;
        return true;
    }
    return false;
}
