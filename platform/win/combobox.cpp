// The "ComboBox" class, drop-down list kind: a field showing the chosen item and an arrow
// button; a press opens the list, a top-level popup ("ComboLBox") of up to ten lines with its
// own scroll bar that holds the mouse while open.  A choice made by the user reaches the parent
// as CBN_SELCHANGE; a press outside the list, Esc or losing the focus close it unchanged.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/win/win_controls_internal.h"

namespace
{
// Upper bound used by line_count, so it also sets the scroll page and the Page Up and Page Down
// step.
const int visible_list_lines = 10;

// One per combo box, created on WM_NCCREATE and deleted on WM_NCDESTROY. The popup keeps no state
// of its own: it stores the combo's handle and reads this structure through it.
struct combo_state
{
    HFONT font = nullptr;
    std::vector<std::u16string> items;
    // Runs parallel to items: an insert, a delete or a reset must change both vectors at the same
    // index.
    std::vector<ULONG_PTR> item_data;
    // Either -1 for no choice or a valid index into items. WM_GETTEXT indexes with it after
    // testing the sign alone, so code that removes items has to correct it.
    int selected = -1;
    HWND list = nullptr;        // the open list
    int hot = -1;               // highlighted line of the open list
    int top = 0;                // first line shown
    bool opening_press = false; // the press that opened the list is still down
    // Set once the pointer is over an item while the opening press is still down, which turns that
    // press into a drag that may choose.
    bool moved_into_list = false;
    bool armed = false; // a press inside the list waits for its release
};

// Checks the window procedure before casting, because control data has a different type in other
// windows; the popup's, for one, is an HWND. Returns null when the handle does not lead to a combo
// box.
combo_state *combo_state_of(HWND combo)
{
    window_record *w = get_window(combo);
    if (!w || !w->window_class || w->window_class->proc != combo_box_proc)
        return nullptr;
    return (combo_state *)control_data(combo);
}

// Folds the ASCII capitals alone, so 'Q' (81) becomes 'q' (113) while accented and other letters
// compare by their exact code.
char16_t fold_for_search(char16_t c)
{
    return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
}

// An empty prefix matches every string, and a prefix longer than the string fails on the size test
// before s[i] is read. The prefix must not be null; find_prefix checks that.
bool starts_with_folded(const std::u16string &s, const char16_t *prefix)
{
    size_t i = 0;
    for (; prefix[i]; i++)
    {
        if (i >= s.size() || fold_for_search(s[i]) != fold_for_search(prefix[i]))
            return false;
    }
    return true;
}

// With the lengths equal, a prefix match covers the whole string, so the folded comparison is not
// written twice.
bool equal_folded(const std::u16string &s, const char16_t *t)
{
    size_t n = 0;
    while (t[n])
        n++;
    return n == s.size() && starts_with_folded(s, t);
}

// Orders by folded code units, not by language rules. When one string is the start of the other
// the shorter goes first, so "Tab" sorts before "Table".
int compare_folded(const std::u16string &a, const std::u16string &b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++)
    {
        char16_t x = fold_for_search(a[i]), y = fold_for_search(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Measured from the current font on each call, so nothing has to be refreshed after WM_SETFONT. A
// text height of 16 gives lines of 18. The minimum of 4 also keeps the division in item_at away
// from zero.
int item_height(HWND combo, combo_state *s)
{
    HDC dc = GetDC(combo);
    HGDIOBJ old = SelectObject(dc, control_font(s->font));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(combo, dc);
    return std::max(4, (int)tm.tmHeight + 2);
}

// The 6 extra pixels leave room for the edge and the inner margin that paint_box takes off on both
// sides.
int box_height(HWND combo, combo_state *s)
{
    return item_height(combo, s) + 6;
}

// Lines the popup has room for, not the number of items: 3 items give 3, 25 give 10, and an empty
// list still gives 1 so that the popup has some height.
int line_count(combo_state *s)
{
    return std::max(1, std::min((int)s->items.size(), visible_list_lines));
}

// SendMessageW returns after the parent has handled the code, and the handler may change the items
// or even destroy the combo. Callers that go on using the state afterwards must first check
// IsWindow, since WM_NCDESTROY deletes it.
void notify(HWND combo, WORD code)
{
    HWND parent = GetParent(combo);
    if (parent)
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), code), (LPARAM)combo);
}

// Fits the box to its font; the height the caller gave is the height with the list open.
void fit_height(HWND combo, combo_state *s)
{
    RECT r;
    GetWindowRect(combo, &r);
    int h = box_height(combo, s);
    // Setting the size brings another WM_SIZE, which calls this function again; the comparison
    // ends that loop because the second pass finds the height already right.
    if (r.bottom - r.top != h)
        SetWindowPos(combo, nullptr, 0, 0, r.right - r.left, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The common last step after top or the item count changes. Callers may set top out of range and
// rely on the clamp here, as SB_BOTTOM and the wheel do.
void set_list_scroll(combo_state *s)
{
    if (!s->list)
        return;
    int lines = line_count(s);
    // With 25 items and 10 lines top stays within 0 to 15; when all items fit it is forced to 0.
    s->top = std::clamp(s->top, 0, std::max(0, (int)s->items.size() - lines));
    if ((int)s->items.size() > lines)
    {
        // The range ends at the last item's index and the page is the line count, so the largest
        // thumb position is 24 - 10 + 1 = 15 for 25 items, the same limit as the clamp above.
        SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, (int)s->items.size() - 1, (UINT)lines, s->top, 0};
        SetScrollInfo(s->list, SB_VERT, &si, TRUE);
    }
    InvalidateRect(s->list, nullptr, FALSE);
}

void show_line(combo_state *s, int line)
{
    int lines = line_count(s);
    if (line < s->top)
        s->top = line;
    else if (line >= s->top + lines)
        s->top = line - lines + 1;
    set_list_scroll(s);
}

void close_list(HWND combo, combo_state *s)
{
    if (!s->list)
        return;
    HWND list = s->list;
    // Cleared before the capture is released and the window destroyed. Both can send messages to
    // the popup, and combo_list_proc ignores them once list no longer matches; otherwise
    // WM_CAPTURECHANGED would enter close_list a second time.
    s->list = nullptr;
    s->opening_press = s->armed = s->moved_into_list = false;
    if (GetCapture() == list)
        ReleaseCapture();
    DestroyWindow(list);
    InvalidateRect(combo, nullptr, FALSE);
    // Sent last, when the state is already that of a closed list, because the parent's handler may
    // reopen the list or destroy the combo.
    notify(combo, CBN_CLOSEUP);
}

// The list closes first, so the parent gets CBN_CLOSEUP while the old choice is still in place,
// and CBN_SELCHANGE after the new one is stored. Picking the current item again, or passing -1,
// just closes the list.
void choose(HWND combo, combo_state *s, int item)
{
    close_list(combo, s);
    // The CBN_CLOSEUP handler may have destroyed the combo or changed its items, so the window is
    // tested before s is read and the index is checked against the items as they are now.
    if (!IsWindow(combo) || item < 0 || item >= (int)s->items.size() || item == s->selected)
        return;
    s->selected = item;
    InvalidateRect(combo, nullptr, FALSE);
    notify(combo, CBN_SELCHANGE);
}

void open_list(HWND combo, combo_state *s)
{
    if (s->list || !IsWindowEnabled(combo))
        return;
    // Sent before anything is measured, so that a parent which fills the list in its CBN_DROPDOWN
    // handler gets a popup sized for the new items.
    notify(combo, CBN_DROPDOWN);
    // The handler may have destroyed the combo, or opened the list itself through CB_SHOWDROPDOWN.
    if (!IsWindow(combo) || s->list)
        return;
    int ih = item_height(combo, s);
    int lines = line_count(s);
    bool scroll = (int)s->items.size() > lines;
    RECT r;
    GetWindowRect(combo, &r);
    int width = r.right - r.left;
    // The 2 pixels are the popup's top and bottom border: 10 lines of 18 make 182.
    int height = lines * ih + 2;
    int y = r.bottom;
    MONITORINFO mi{sizeof mi, {}, {}, 0};
    // Opens upwards when the list would pass the bottom of the work area and fits above. A box
    // from 978 to 1000 with a 182 high list and a work area ending at 1040 gives 1182, so the list
    // starts at 796. If neither side has room it stays below.
    if (GetMonitorInfoW(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &mi) && y + height > mi.rcWork.bottom &&
        r.top - height >= mi.rcWork.top)
        y = r.top - height; // no room below: open upwards
    s->hot = s->selected;
    s->top = 0;
    s->opening_press = s->moved_into_list = s->armed = false;
    // Neither activated nor focused, so the combo keeps the keyboard and handles the keys for the
    // open list. While it is being created its messages get default handling, because its control
    // data and s->list are not set yet.
    HWND list = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, u"ComboLBox", u"",
                                WS_POPUP | WS_BORDER | (scroll ? WS_VSCROLL : 0u), r.left, y, width, height, combo,
                                nullptr, nullptr, nullptr);
    if (!list)
        return;
    set_control_data(list, combo);
    // Must be set before the popup is shown and takes the mouse, since combo_list_proc paints and
    // tracks only for the window stored here.
    s->list = list;
    if (s->hot >= 0)
        show_line(s, s->hot);
    else
        set_list_scroll(s);
    ShowWindow(list, SW_SHOWNA);
    SetCapture(list);
    InvalidateRect(combo, nullptr, FALSE);
}

void paint_box(HWND combo, combo_state *s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(combo, &ps);
    if (!dc)
        return;
    RECT rc;
    GetClientRect(combo, &rc);
    HGDIOBJ old_font = SelectObject(dc, control_font(s->font));
    bool enabled = IsWindowEnabled(combo) != FALSE;
    // While the list is open the highlight belongs to the hot line in the popup, so the box drops
    // its own.
    bool focused = GetFocus() == combo && !s->list;
    HBRUSH brush = control_colors(combo, dc, WM_CTLCOLORLISTBOX);
    RECT field = rc;
    InflateRect(&field, -2, -2);
    if (enabled)
        FillRect(dc, &field, brush);
    else
        fill_color(dc, field, GetSysColor(COLOR_BTNFACE));
    draw_sunken_edge(dc, rc);
    UINT dpi = GetDpiForWindow(combo);
    int arrow_width = std::min((int)(field.right - field.left), GetSystemMetricsForDpi(SM_CXVSCROLL, dpi));
    RECT arrow{field.right - arrow_width, field.top, field.right, field.bottom};
    fill_color(dc, arrow, GetSysColor(COLOR_BTNFACE));
    draw_raised_edge(dc, arrow, s->list != nullptr);
    RECT glyph = arrow;
    if (s->list)
        OffsetRect(&glyph, 1, 1);
    draw_arrow_glyph(dc, glyph, 1, enabled ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT));
    RECT text{field.left, field.top, arrow.left, field.bottom};
    InflateRect(&text, -1, -1);
    if (focused)
    {
        fill_color(dc, text, GetSysColor(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    }
    // Comes after the focus colours so that grey text wins in a disabled box.
    if (!enabled)
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    if (s->selected >= 0 && s->selected < (int)s->items.size())
    {
        const std::u16string &t = s->items[(size_t)s->selected];
        RECT tr = text;
        tr.left += 2;
        SetBkMode(dc, TRANSPARENT);
        DrawTextW(dc, t.c_str(), (int)t.size(), &tr, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    }
    if (focused)
        draw_focus_dots(dc, text);
    SelectObject(dc, old_font);
    EndPaint(combo, &ps);
}

void paint_list(HWND list, HWND combo, combo_state *s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(list, &ps);
    if (!dc)
        return;
    RECT rc;
    GetClientRect(list, &rc);
    HGDIOBJ old_font = SelectObject(dc, control_font(s->font));
    HBRUSH brush = control_colors(combo, dc, WM_CTLCOLORLISTBOX);
    // Read after control_colors so that a text colour set there is kept; the loop needs it back
    // for each line that follows the highlighted one.
    COLORREF text_color = GetTextColor(dc);
    FillRect(dc, &rc, brush);
    SetBkMode(dc, TRANSPARENT);
    int ih = item_height(combo, s);
    int lines = line_count(s);
    // Stops at the last item as well as the last line, so an empty list paints just the
    // background.
    for (int i = 0; i < lines && s->top + i < (int)s->items.size(); i++)
    {
        int item = s->top + i;
        RECT line{rc.left, rc.top + i * ih, rc.right, rc.top + (i + 1) * ih};
        if (item == s->hot)
        {
            fill_color(dc, line, GetSysColor(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        }
        else
            SetTextColor(dc, text_color);
        RECT tr = line;
        tr.left += 3;
        const std::u16string &t = s->items[(size_t)item];
        DrawTextW(dc, t.c_str(), (int)t.size(), &tr, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    }
    SelectObject(dc, old_font);
    EndPaint(list, &ps);
}

// The item under a client point of the list, or -1.
int item_at(HWND list, HWND combo, combo_state *s, POINT p)
{
    RECT rc;
    GetClientRect(list, &rc);
    if (!PtInRect(&rc, p))
        return -1;
    // With top 3 and lines of 18, y = 37 falls in the third line shown and gives item 5. The
    // rectangle test above matters because the captured mouse also reports points outside the
    // list, some with negative coordinates.
    int item = s->top + p.y / item_height(combo, s);
    return item < (int)s->items.size() ? item : -1;
}

void set_hot(combo_state *s, int item)
{
    if (item == s->hot)
        return;
    s->hot = item;
    if (s->list)
        InvalidateRect(s->list, nullptr, FALSE);
}

// Clamps, so callers can pass hot - 1 or hot + 1 without checking the ends. Moves the highlight
// and scrolls to it; the choice and the parent are untouched until choose runs.
void move_hot(combo_state *s, int to)
{
    if (s->items.empty())
        return;
    to = std::clamp(to, 0, (int)s->items.size() - 1);
    set_hot(s, to);
    show_line(s, to);
}

// A key with the list closed moves the choice at once.
void move_selection(HWND combo, combo_state *s, int to)
{
    if (s->items.empty())
        return;
    to = std::clamp(to, 0, (int)s->items.size() - 1);
    // At either end of the list the clamp gives back the current item, and no CBN_SELCHANGE is
    // sent.
    if (to == s->selected)
        return;
    s->selected = to;
    InvalidateRect(combo, nullptr, FALSE);
    notify(combo, CBN_SELCHANGE);
}

// Searches circularly from the item behind after and tests that item itself last. With 5 items and
// after = 3 the order is 4, 0, 1, 2, 3. An after of -1 or out of range starts at 0.
int find_prefix(combo_state *s, int after, const char16_t *prefix, bool exact)
{
    int n = (int)s->items.size();
    if (!prefix || !n)
        return CB_ERR;
    int start = (after < -1 || after >= n) ? 0 : after + 1;
    for (int k = 0; k < n; k++)
    {
        int i = (start + k) % n;
        if (exact ? equal_folded(s->items[(size_t)i], prefix) : starts_with_folded(s->items[(size_t)i], prefix))
            return i;
    }
    return CB_ERR;
}

int insert_item(combo_state *s, int at, const char16_t *text, bool sorted)
{
    std::u16string t = text ? text : u"";
    int n = (int)s->items.size();
    if (sorted)
    {
        at = 0;
        // The <= places a new item behind those equal to it, so equal strings keep the order in
        // which they were added.
        while (at < n && compare_folded(s->items[(size_t)at], t) <= 0)
            at++;
    }
    else if (at < 0 || at > n)
        at = n;
    s->items.insert(s->items.begin() + at, t);
    s->item_data.insert(s->item_data.begin() + at, 0);
    // Keeps the choice on the same item: with item 2 selected, an insert at 1 makes it 3. A
    // selected of -1 stays, because at is 0 or more here.
    if (s->selected >= at)
        s->selected++;
    return at;
}

// Returns true when the key was used; otherwise the window procedure passes it on to
// DefWindowProcW. With the list open keys move the highlight, with it closed they move the choice
// and notify the parent.
bool handle_key(HWND combo, combo_state *s, WPARAM key, bool alt)
{
    int lines = line_count(s);
    if (s->list)
    {
        switch (key)
        {
        case VK_UP:
        case VK_LEFT:
            if (alt)
                choose(combo, s, s->hot);
            else
                move_hot(s, s->hot < 0 ? 0 : s->hot - 1);
            return true;
        case VK_DOWN:
        case VK_RIGHT:
            if (alt)
                choose(combo, s, s->hot);
            else
                move_hot(s, s->hot + 1);
            return true;
        // A page is one line less than the list shows, so one line stays in common: with 10 lines,
        // hot 12 goes to 3.
        case VK_PRIOR: move_hot(s, s->hot - (lines - 1)); return true;
        // The max treats "no highlight" (-1) as the first item, so the step from there ends at
        // item 9 with 10 lines.
        case VK_NEXT: move_hot(s, std::max(0, s->hot) + (lines - 1)); return true;
        case VK_HOME: move_hot(s, 0); return true;
        case VK_END: move_hot(s, (int)s->items.size() - 1); return true;
        case VK_RETURN:
        case VK_F4: choose(combo, s, s->hot); return true;
        case VK_ESCAPE: close_list(combo, s); return true;
        }
        return false;
    }
    if (alt && (key == VK_DOWN || key == VK_UP))
    {
        open_list(combo, s);
        return true;
    }
    switch (key)
    {
    case VK_F4: open_list(combo, s); return true;
    case VK_UP:
    case VK_LEFT: move_selection(combo, s, s->selected < 0 ? 0 : s->selected - 1); return true;
    case VK_DOWN:
    case VK_RIGHT: move_selection(combo, s, s->selected + 1); return true;
    case VK_PRIOR: move_selection(combo, s, s->selected - (lines - 1)); return true;
    case VK_NEXT: move_selection(combo, s, std::max(0, s->selected) + (lines - 1)); return true;
    case VK_HOME: move_selection(combo, s, 0); return true;
    case VK_END: move_selection(combo, s, (int)s->items.size() - 1); return true;
    }
    return false;
}
} // namespace

LRESULT combo_box_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Messages that arrive before WM_NCCREATE or after WM_NCDESTROY find no state and get default
    // handling.
    combo_state *s = (combo_state *)control_data(hwnd);
    if (!s)
    {
        if (message != WM_NCCREATE)
            return DefWindowProcW(hwnd, message, wparam, lparam);
        s = new combo_state;
        set_control_data(hwnd, s);
        // WS_VSCROLL asks for a scroll bar on the list, not on the box.
        if (window_record *w = get_window(hwnd))
            w->style &= ~(WS_VSCROLL | WS_HSCROLL);
    }
    switch (message)
    {
    case WM_NCDESTROY:
        if (s->list)
        {
            HWND list = s->list;
            // Same order as in close_list, but without CBN_CLOSEUP. The popup has to go before the
            // state it paints from is deleted.
            s->list = nullptr;
            if (GetCapture() == list)
                ReleaseCapture();
            DestroyWindow(list);
        }
        set_control_data(hwnd, nullptr);
        delete s;
        return 0;
    case WM_SIZE: fit_height(hwnd, s); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: paint_box(hwnd, s); return 0;
    case WM_SETFONT:
        s->font = (HFONT)wparam;
        fit_height(hwnd, s);
        if (lparam)
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_GETFONT: return (LRESULT)s->font;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
    {
        std::u16string t = s->selected >= 0 ? s->items[(size_t)s->selected] : u"";
        if (message == WM_GETTEXTLENGTH)
            return (LRESULT)t.size();
        if (!lparam || !wparam)
            return 0;
        // wparam counts the terminating zero too: a buffer of 4 takes "App" from "Apple", and the
        // returned length is 3.
        size_t n = std::min(t.size(), (size_t)wparam - 1);
        std::copy(t.begin(), t.begin() + (ptrdiff_t)n, (char16_t *)lparam);
        ((char16_t *)lparam)[n] = 0;
        return (LRESULT)n;
    }
    case WM_ENABLE:
        if (!wparam)
            close_list(hwnd, s);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_SETFOCUS:
        InvalidateRect(hwnd, nullptr, FALSE);
        notify(hwnd, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        close_list(hwnd, s);
        // close_list may have sent CBN_CLOSEUP, and the parent may have destroyed the combo in
        // answer.
        if (IsWindow(hwnd))
        {
            InvalidateRect(hwnd, nullptr, FALSE);
            notify(hwnd, CBN_KILLFOCUS);
        }
        return 0;
    // While the list is open a dialog must leave Enter and Esc to the combo, which uses them to
    // choose or close; otherwise they would press the dialog's default or cancel button.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS | (s->list ? DLGC_WANTALLKEYS : 0);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        SetFocus(hwnd);
        if (!IsWindow(hwnd) || GetFocus() != hwnd)
            return 0;
        if (s->list)
            close_list(hwnd, s);
        else
        {
            open_list(hwnd, s);
            // Set here and not in open_list, which clears it, because a list opened by a key or by
            // CB_SHOWDROPDOWN has no button release to wait for.
            s->opening_press = s->list != nullptr;
        }
        return 0;
    case WM_KEYDOWN:
        if (handle_key(hwnd, s, wparam, false))
            return 0;
        break;
    case WM_SYSKEYDOWN:
        // Takes just Alt+Up and Alt+Down; other Alt keys go on to the default handling, so Alt+F4
        // still closes the window instead of opening the list.
        if ((wparam == VK_DOWN || wparam == VK_UP) && handle_key(hwnd, s, wparam, true))
            return 0;
        break;
    case WM_CHAR:
    {
        // A letter picks the next item that starts with it.
        if (wparam < 32)
            return 0;
        char16_t prefix[2] = {(char16_t)wparam, 0};
        // The search starts behind the current line, so typing the same letter again steps through
        // the items that begin with it.
        int from = s->list ? s->hot : s->selected;
        int found = find_prefix(s, from, prefix, false);
        if (found >= 0)
        {
            if (s->list)
                move_hot(s, found);
            else
                move_selection(hwnd, s, found);
        }
        return 0;
    }
    case WM_MOUSEWHEEL:
        // The wheel message goes to the combo, which has the focus, and is handed to the popup
        // that does the scrolling.
        if (s->list)
            return SendMessageW(s->list, message, wparam, lparam);
        break;
    case CB_ADDSTRING:
        return insert_item(s, -1, (const char16_t *)lparam, (GetWindowLongW(hwnd, GWL_STYLE) & CBS_SORT) != 0);
    // Inserts at the given place even when the box has CBS_SORT; an index of -1 or past the end
    // appends.
    case CB_INSERTSTRING: return insert_item(s, (int)(intptr_t)wparam, (const char16_t *)lparam, false);
    case CB_DELETESTRING:
    {
        int i = (int)(intptr_t)wparam;
        if (i < 0 || i >= (int)s->items.size())
            return CB_ERR;
        s->items.erase(s->items.begin() + i);
        s->item_data.erase(s->item_data.begin() + i);
        // Deleting the chosen item leaves no choice; deleting one before it moves the index down,
        // so with 3 selected, removing item 1 gives 2. No CBN_SELCHANGE is sent.
        if (s->selected == i)
            s->selected = -1;
        else if (s->selected > i)
            s->selected--;
        InvalidateRect(hwnd, nullptr, FALSE);
        set_list_scroll(s);
        return (LRESULT)s->items.size();
    }
    case CB_RESETCONTENT:
        s->items.clear();
        s->item_data.clear();
        s->selected = s->hot = -1;
        s->top = 0;
        // Comes after the state is emptied, so a parent handling CBN_CLOSEUP finds no items and no
        // choice.
        close_list(hwnd, s);
        InvalidateRect(hwnd, nullptr, FALSE);
        return CB_OKAY;
    case CB_GETCOUNT: return (LRESULT)s->items.size();
    case CB_GETCURSEL: return s->selected;
    case CB_SETCURSEL:
    {
        int i = (int)(intptr_t)wparam;
        if (i < 0 || i >= (int)s->items.size())
        {
            s->selected = -1;
            InvalidateRect(hwnd, nullptr, FALSE);
            return CB_ERR;
        }
        s->selected = i;
        // Keeps the highlight of an open list on the new choice. A choice set by message sends no
        // CBN_SELCHANGE.
        if (s->list)
            move_hot(s, i);
        InvalidateRect(hwnd, nullptr, FALSE);
        return i;
    }
    case CB_GETLBTEXT:
    {
        int i = (int)(intptr_t)wparam;
        if (i < 0 || i >= (int)s->items.size() || !lparam)
            return CB_ERR;
        const std::u16string &t = s->items[(size_t)i];
        // The message carries no buffer size, so the caller must provide room for the length from
        // CB_GETLBTEXTLEN plus the terminating zero.
        std::copy(t.begin(), t.end(), (char16_t *)lparam);
        ((char16_t *)lparam)[t.size()] = 0;
        return (LRESULT)t.size();
    }
    case CB_GETLBTEXTLEN:
    {
        int i = (int)(intptr_t)wparam;
        if (i < 0 || i >= (int)s->items.size())
            return CB_ERR;
        return (LRESULT)s->items[(size_t)i].size();
    }
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
        return find_prefix(s, (int)(intptr_t)wparam, (const char16_t *)lparam, message == CB_FINDSTRINGEXACT);
    case CB_SELECTSTRING:
    {
        int i = find_prefix(s, (int)(intptr_t)wparam, (const char16_t *)lparam, false);
        if (i >= 0)
        {
            s->selected = i;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return i;
    }
    case CB_GETITEMDATA:
    {
        int i = (int)(intptr_t)wparam;
        return i >= 0 && i < (int)s->items.size() ? (LRESULT)s->item_data[(size_t)i] : CB_ERR;
    }
    case CB_SETITEMDATA:
    {
        int i = (int)(intptr_t)wparam;
        if (i < 0 || i >= (int)s->items.size())
            return CB_ERR;
        s->item_data[(size_t)i] = (ULONG_PTR)lparam;
        return TRUE;
    }
    case CB_GETITEMHEIGHT: return item_height(hwnd, s);
    case CB_SHOWDROPDOWN:
        if (wparam)
            open_list(hwnd, s);
        else
            close_list(hwnd, s);
        return TRUE;
    case CB_GETDROPPEDSTATE: return s->list != nullptr;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT combo_list_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    HWND combo = (HWND)control_data(hwnd);
    combo_state *s = combo ? combo_state_of(combo) : nullptr;
    // Also true for a popup that is still being created or already being closed; it must not touch
    // the combo's state then.
    if (!s || s->list != hwnd)
    {
        if (message == WM_MOUSEACTIVATE)
            return 3; // MA_NOACTIVATE
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
    switch (message)
    {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: paint_list(hwnd, combo, s); return 0;
    case WM_MOUSEACTIVATE: return 3; // MA_NOACTIVATE
    case WM_CAPTURECHANGED:
        // Someone else took the mouse: the list goes.
        if (GetCapture() != hwnd)
            close_list(combo, s);
        return 0;
    case WM_MOUSEMOVE:
    {
        int item = item_at(hwnd, combo, s, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
        if (item >= 0)
        {
            // Off the items the last highlight stays, so Enter can still choose it.
            set_hot(s, item);
            if (s->opening_press)
                s->moved_into_list = true;
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    {
        POINT screen{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        // Tested against the whole window in screen coordinates, because the border and the scroll
        // bar lie outside the client area but still belong to the list.
        ClientToScreen(hwnd, &screen);
        RECT wr;
        GetWindowRect(hwnd, &wr);
        if (!PtInRect(&wr, screen))
        {
            close_list(combo, s); // a press outside: nothing chosen
            return 0;
        }
        if (message != WM_LBUTTONDOWN && message != WM_LBUTTONDBLCLK)
            return 0;
        // Must come before the item test and returns without arming, so that releasing after a
        // scroll does not choose an item.
        if (window_scroll_bar_at(hwnd, screen) >= 0)
        {
            scroll_bar_press(hwnd, SB_VERT, screen);
            return 0;
        }
        int item = item_at(hwnd, combo, s, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
        if (item >= 0)
        {
            set_hot(s, item);
            s->armed = true;
        }
        return 0;
    }
    case WM_LBUTTONUP:
    {
        int item = item_at(hwnd, combo, s, POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)});
        if (s->opening_press)
        {
            // The press that opened the list chooses only when it was dragged onto an item.
            s->opening_press = false;
            // A plain click on the box therefore leaves the list open for a second click, while
            // press, drag and release chooses in one go.
            if (item >= 0 && s->moved_into_list)
                choose(combo, s, item);
            return 0;
        }
        // The release decides, not the press: sliding to another item chooses that one, and
        // releasing off the items disarms and leaves the list open.
        if (s->armed && item >= 0)
            choose(combo, s, item);
        else
            s->armed = false;
        return 0;
    }
    case WM_MOUSEWHEEL:
    {
        int notches = GET_WHEEL_DELTA_WPARAM(wparam) / WHEEL_DELTA;
        // Turning the wheel away from the user gives a positive delta and lowers top. A delta of
        // 240 is two notches, or 6 lines; set_list_scroll stops it at the ends. The highlighted
        // item does not change.
        s->top -= notches * 3;
        set_list_scroll(s);
        return 0;
    }
    case WM_VSCROLL:
    {
        int lines = line_count(s);
        switch (LOWORD(wparam))
        {
        case SB_LINEUP: s->top--; break;
        case SB_LINEDOWN: s->top++; break;
        case SB_PAGEUP: s->top -= lines; break;
        case SB_PAGEDOWN: s->top += lines; break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: s->top = HIWORD(wparam); break;
        case SB_TOP: s->top = 0; break;
        // Past the last valid position on purpose; the clamp in set_list_scroll brings it back, 25
        // to 15 with 10 lines shown.
        case SB_BOTTOM: s->top = (int)s->items.size(); break;
        default: return 0;
        }
        set_list_scroll(s);
        return 0;
    }
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}
