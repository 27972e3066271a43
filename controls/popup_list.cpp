/*
 * Runs a drop-down list control made of two windows: a closed box with a label, the chosen text
 * and an arrow, and a popup that shows the items while the list is open. The items are one block
 * of text, the label first, each entry ended by a zero and the block by 0x0001; each window works
 * on its own copy. A press on the box runs a nested message loop until the popup is destroyed. A
 * choice goes from popup to box as a message, and the box tells its parent. Each window's state is
 * allocated in WM_CREATE and freed in WM_DESTROY, so no state pointer may be used after
 * DestroyWindow.
 */
#include "controls/popup_list.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "controls/interface_bitmaps.h"
#include "foundation/monitor_area.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "foundation/window_class.h"
#include "foundation/window_drawing.h"
#include "image/buffer_drawing.h"

// Set once the popup exists and cleared by its WM_DESTROY. It keeps a second list from opening and
// is also what ends the loop in open_list.
uint8_t popup_list_open = 0;

namespace
{

constexpr COLORREF grey = RGB(128, 128, 128);
constexpr COLORREF light_grey = RGB(192, 192, 192);
constexpr UINT text_flags = DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX;
constexpr UINT_PTR up_timer = 101;
constexpr UINT_PTR down_timer = 102;
// Milliseconds between two scroll steps while an arrow is held or the mouse is dragged past the
// list.
constexpr UINT scroll_interval = 250;

// Set in the popup's WM_CREATE and cleared in its WM_DESTROY, so that the loop and a box being
// destroyed can find the list that is still open.
HWND open_list_window = nullptr;

// What create_popup_list hands to the box's WM_CREATE. It lives on the caller's stack, which is
// enough because CreateWindowExW returns only after WM_CREATE has copied what it needs.
struct popup_list_create
{
    int32_t initial_index;
    int32_t item_count;
    int32_t label_width;
    // Width in pixels of the widest item text, without spacing, arrow or scroll bar.
    int32_t widest;
    const char16_t *items;
    int32_t items_length; // characters of the kept items, without the end mark
};

LRESULT popup_list_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT popup_menu_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// The class "popuplist" is the closed box and "popupmenu" the open list, so popup_menu_window_proc
// is the one that handles open_list_state.
void register_classes()
{
    register_window_class({.name = u"popupmenu",
                           .proc = popup_menu_window_proc,
                           .style = CS_HREDRAW | CS_VREDRAW,
                           .background = LTGRAY_BRUSH});
    register_window_class({.name = u"popuplist",
                           .proc = popup_list_window_proc,
                           .style = CS_HREDRAW | CS_VREDRAW,
                           .background = LTGRAY_BRUSH});
}

// Indexes outside the bit row count as enabled; the range test comes first so that no bit beyond
// the row is read.
bool is_item_disabled(const uint8_t *bits, int i)
{
    return i >= 0 && i < popup_list_max_items && test_bit(bits, i);
}

// The text of item i (0 = first after the label), or an empty text outside the items.
const char16_t *item_text(const char16_t *items, int count, int i)
{
    return i >= 0 && i < count ? get_list_item(items, i + 1) : u"";
}

// The coordinates are signed: with the mouse captured they can lie left of or above the client
// area, and LOWORD would turn -5 into 65531.
int client_x(LPARAM lparam)
{
    return GET_X_LPARAM(lparam);
}
int client_y(LPARAM lparam)
{
    return GET_Y_LPARAM(lparam);
}

// ---------------------------------------------------------------------------------------------
// The open list

open_list_state *list_state(HWND hwnd)
{
    return get_window_state<open_list_state>(hwnd);
}

// Never zero, because the mouse code divides by it.
int row_height(const open_list_state *s)
{
    return s->font.text_height > 0 ? s->font.text_height : 1;
}
// The largest useful value of top: 30 items with 10 rows showing would give 20. It is negative
// when the items don't fill the rows, so a test top < last_top(s) then fails and nothing scrolls.
int last_top(const open_list_state *s)
{
    return s->item_count - popup_list_visible_rows;
}

// The running flags in the state tell whether a timer exists, so stopping one twice does no harm.
void popup_list_stop_timer(HWND hwnd, open_list_state *s, UINT_PTR id)
{
    int32_t *running = id == up_timer ? &s->up_timer_running : &s->down_timer_running;
    if (*running)
    {
        KillTimer(hwnd, id);
        *running = 0;
    }
}

void stop_timers(HWND hwnd, open_list_state *s)
{
    popup_list_stop_timer(hwnd, s, up_timer);
    popup_list_stop_timer(hwnd, s, down_timer);
}

// At most one of the two timers runs, so the other direction is stopped first. A timer that
// already runs is left alone: calling SetTimer again on every mouse move would restart its
// interval and hold back the ticks.
void start_timer(HWND hwnd, open_list_state *s, UINT_PTR id)
{
    popup_list_stop_timer(hwnd, s, id == up_timer ? down_timer : up_timer);
    int32_t *running = id == up_timer ? &s->up_timer_running : &s->down_timer_running;
    if (!*running)
    {
        SetTimer(hwnd, id, scroll_interval, nullptr);
        *running = 1;
    }
}

// Clamps n to the items, so callers may pass a row beyond either end. A disabled item is refused
// and the highlight stays where it was; top is not changed here, so scrolling is the caller's
// work.
void move_highlight(HWND hwnd, open_list_state *s, int n)
{
    if (s->item_count <= 0)
        return;
    if (n < 0)
        n = 0;
    if (n > s->item_count - 1)
        n = s->item_count - 1;
    if (is_item_disabled(s->disabled_items, n) || n == s->highlighted)
        return;
    s->highlighted = n;
    InvalidateRect(hwnd, nullptr, TRUE);
}

// Closes the list on the highlighted item. The owner hears of it only if the item differs from the
// one the list opened with.
void commit(HWND hwnd, open_list_state *s)
{
    if (s->highlighted != s->opening_index)
        SendMessageW(s->owner, popup_list_commit_message, (WPARAM)s->highlighted, 0);
    // WM_DESTROY frees s during this call. The message above may already have destroyed the box
    // and this list with it, so only the handle is used here.
    DestroyWindow(hwnd);
}

// Moves up one item. While the new item is in view only the highlight moves; above the top row the
// list scrolls as well.
void key_up(HWND hwnd, open_list_state *s)
{
    int n = s->highlighted - 1;
    if (n < 0 || s->item_count <= 0)
        return;
    if (n >= s->top)
    {
        move_highlight(hwnd, s, n);
        return;
    }
    // Passes over disabled items above the view. With top and highlight at 5 and item 4 disabled,
    // n goes from 4 to 3, and item 3 becomes both the highlight and the top row. If no enabled
    // item is left, nothing changes.
    while (n >= 0 && is_item_disabled(s->disabled_items, n))
        n--;
    if (n < 0)
        return;
    s->highlighted = n;
    s->top = n;
    InvalidateRect(hwnd, nullptr, TRUE);
}

// The counterpart of key_up: past the last visible row it looks for the next enabled item and
// scrolls just far enough to show it.
void key_down(HWND hwnd, open_list_state *s)
{
    int n = s->highlighted + 1;
    if (n >= s->item_count)
        return;
    if (n < s->top + popup_list_visible_rows)
    {
        move_highlight(hwnd, s, n);
        return;
    }
    while (n < s->item_count && is_item_disabled(s->disabled_items, n))
        n++;
    if (n >= s->item_count)
        return;
    s->highlighted = n;
    // Puts the found item on the last visible row: with 10 rows, item 14 would give top 5. The
    // lower bound of 0 keeps top from going negative.
    s->top = n - (popup_list_visible_rows - 1) > 0 ? n - (popup_list_visible_rows - 1) : 0;
    InvalidateRect(hwnd, nullptr, TRUE);
}

// Closes the list without a choice, as a press outside it does.
void cancel_list(HWND hwnd, open_list_state *s)
{
    s->highlighted = s->opening_index;
    DestroyWindow(hwnd);
}

// A point exactly on r.right or r.bottom still counts as inside.
bool outside_client(HWND hwnd, int x, int y)
{
    RECT r;
    GetClientRect(hwnd, &r);
    return x < r.left || y < r.top || x > r.right || y > r.bottom;
}

// Starts a drag, whose kind drag_mode keeps until the release: 1 chooses items, 2 moves through
// the scroll bar, 3 holds the up arrow and 4 the down arrow. A press outside closes the list, and
// s is gone after that.
void press_popup_list(HWND hwnd, open_list_state *s, int x, int y)
{
    if (y >= 0 && y <= s->list_height)
        s->drag_mode = 1;
    if (outside_client(hwnd, x, y))
    {
        cancel_list(hwnd, s);
        return;
    }
    const RECT &bar = s->scroll_bar_rect;
    if (s->has_scroll_bar && x >= bar.left && x <= bar.right && y >= bar.top && y <= bar.bottom)
    {
        const int a = s->font.button_size;
        if (y < bar.top + a)
        {
            // The first step comes at once; the timer started below repeats it while the button is
            // held.
            if (s->top > 0)
                s->top--;
            s->drag_mode = 3;
            start_timer(hwnd, s, up_timer);
        }
        else if (y > bar.bottom - a)
        {
            if (s->top < last_top(s))
                s->top++;
            s->drag_mode = 4;
            start_timer(hwnd, s, down_timer);
        }
        else
        {
            // A press between the arrows jumps to the matching place. With a = 20, a bar 200 high
            // and a last top of 20, the span is 160, and a press 100 below the bar's top gives 80
            // * 20 / 160 = 10. A bar with no room between the arrows gives 0.
            const int span = bar.bottom - bar.top - 2 * a;
            int top = span > 0 ? (int)std::lround((double)(y - bar.top - a) * last_top(s) / span) : 0;
            s->top = top < 0 ? 0 : top > last_top(s) ? last_top(s) : top;
            s->drag_mode = 2;
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return;
    }
    // Row under the mouse plus the first visible item: y = 35 with rows of 16 and top 4 gives 2 +
    // 4 = 6.
    move_highlight(hwnd, s, y / row_height(s) + s->top);
}

// Follows the mouse while the left button is down. Only y matters, so the drag goes on when the
// mouse slips out sideways. Held arrows (drag_mode 3 and 4) are left to their timer.
void popup_list_mouse_move(HWND hwnd, open_list_state *s, WPARAM keys, int y)
{
    if (!(keys & MK_LBUTTON) || s->drag_mode >= 3)
        return;
    // The button may still be down from the press on the box that opened the list. Until the mouse
    // has been over the rows once, moves outside them are ignored; otherwise the list would scroll
    // or change its highlight at once.
    if (s->awaiting_entry && (y < 0 || y >= s->list_height))
        return;
    if (s->drag_mode == 2)
    {
        const RECT &bar = s->scroll_bar_rect;
        const int height = bar.bottom - bar.top;
        int top = height > 0 ? (int)std::lround((double)last_top(s) * (y - bar.top) / height) : 0;
        s->top = top < 0 ? 0 : top > last_top(s) ? last_top(s) : top;
        InvalidateRect(hwnd, nullptr, TRUE);
        return;
    }
    const int h = row_height(s);
    if (y >= 0 && y < s->list_height)
    {
        // Over the rows the drag becomes a choice, so the release will commit, and scrolling begun
        // outside the list stops.
        s->drag_mode = 1;
        s->awaiting_entry = 0;
        stop_timers(hwnd, s);
        move_highlight(hwnd, s, y / h + s->top);
    }
    else if (y >= s->list_height)
    {
        // Below the rows the timer scrolls as long as there is more to show. At the end the row
        // computed from y lies past the last item, and move_highlight clamps it to that item.
        if (s->top < last_top(s))
            start_timer(hwnd, s, down_timer);
        else
        {
            stop_timers(hwnd, s);
            move_highlight(hwnd, s, y / h + s->top);
        }
    }
    else
    {
        // The same above the rows: at top 0 the computed row is zero or negative and ends as item
        // 0.
        if (s->top > 0)
            start_timer(hwnd, s, up_timer);
        else
        {
            stop_timers(hwnd, s);
            move_highlight(hwnd, s, y / h + s->top);
        }
    }
}

// Ending a scroll bar drag leaves the list open. With drag_mode 0, as when the box was just
// clicked and released without entering the rows, the list stays open too and waits for the next
// press.
void release_popup_list(HWND hwnd, open_list_state *s, int x, int y)
{
    if (s->drag_mode >= 2)
    {
        s->drag_mode = 0;
        stop_timers(hwnd, s);
        return;
    }
    // Putting back the opening item makes commit close the list without telling the owner.
    if (outside_client(hwnd, x, y))
        s->highlighted = s->opening_index;
    if (s->drag_mode == 1)
        commit(hwnd, s);
}

// Scrolls one row per tick and stops its own timer on the tick that finds the end reached.
void popup_list_timer_tick(HWND hwnd, open_list_state *s, UINT_PTR id)
{
    if (id == up_timer)
    {
        if (s->top > 0)
            s->top--;
        else
            popup_list_stop_timer(hwnd, s, up_timer);
        // Only a choosing drag takes the highlight along, to the edge row the mouse was pulled
        // past. A held arrow scrolls the view and leaves the highlight alone.
        if (s->drag_mode < 3)
            move_highlight(hwnd, s, s->top);
    }
    else if (id == down_timer)
    {
        if (s->top < last_top(s))
            s->top++;
        else
            popup_list_stop_timer(hwnd, s, down_timer);
        if (s->drag_mode < 3)
        {
            // The last visible row: with 10 rows and top 20 that is item 29. A short list counts
            // only the rows it has.
            const int rows = s->item_count < popup_list_visible_rows ? s->item_count : popup_list_visible_rows;
            move_highlight(hwnd, s, s->top + rows - 1);
        }
    }
    InvalidateRect(hwnd, nullptr, TRUE);
}

void paint_list(HWND hwnd, open_list_state *s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    HGDIOBJ old_font = SelectObject(dc, s->font.font);
    SetBkMode(dc, TRANSPARENT);
    // Paints only the rows in view; without a scroll bar scroll_bar_width is still zero from
    // calloc, and the rows take the full width.
    int rows = s->item_count;
    if (s->item_count > popup_list_visible_rows)
    {
        paint_popup_menu_scroll_bar(dc, &s->scroll_bar_rect, s->top, last_top(s), &s->font);
        rows = popup_list_visible_rows;
    }
    const int h = s->font.text_height;
    for (int r = 0; r < rows; r++)
    {
        const int i = s->top + r;
        RECT row{0, r * h, s->width - s->scroll_bar_width, (r + 1) * h};
        const char16_t *text = item_text(s->items, s->item_count, i);
        const bool highlighted = i == s->highlighted;
        fill_rect_color(dc, &row, highlighted ? RGB(0, 0, 0) : RGB(255, 255, 255));
        COLORREF color = highlighted ? RGB(255, 255, 255) : RGB(0, 0, 0);
        if (!highlighted && is_item_disabled(s->disabled_items, i))
            color = grey;
        // A leading '-' marks an item as disabled. The mark is not shown, and the text is grey
        // even on a highlighted row.
        if (text[0] == u'-')
        {
            color = grey;
            text++;
        }
        SetTextColor(dc, color);
        RECT text_rect = row;
        text_rect.left += s->font.spacing;
        DrawTextW(dc, text, -1, &text_rect, text_flags);
    }
    SelectObject(dc, old_font);
    EndPaint(hwnd, &ps);
}

// Window procedure of the open list. Messages can arrive before WM_CREATE has stored the state, so
// the cases that use s test it first.
LRESULT popup_menu_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    open_list_state *s = list_state(hwnd);
    switch (message)
    {
    case WM_CREATE:
    {
        const popup_list *box = (const popup_list *)((const CREATESTRUCTW *)lparam)->lpCreateParams;
        s = (open_list_state *)std::calloc(1, sizeof(open_list_state));
        const int length = get_item_list_length(box->items) + 1;
        char16_t *items = (char16_t *)std::malloc(length * sizeof(char16_t));
        if (!s || !items)
        {
            std::free(s);
            std::free(items);
            // Returning -1 makes CreateWindowExW fail with null, and open_list then returns
            // without entering its loop. No state has been stored yet, so both blocks are freed
            // here.
            return -1;
        }
        std::memcpy(items, box->items, length * sizeof(char16_t));
        set_window_state(hwnd, s);
        init_ui_font(hwnd, &s->font);
        // The capture brings presses outside the list here too, which is how such a press can
        // close it.
        SetCapture(hwnd);
        s->item_count = box->item_count;
        s->width = box->box_width;
        s->list_height = box->list_height;
        s->has_scroll_bar = box->has_scroll_bar;
        // Both start equal, so Enter without a move closes the list without a commit message.
        s->highlighted = s->opening_index = box->selected;
        std::memcpy(s->disabled_items, box->disabled_items, sizeof s->disabled_items);
        s->items = items;
        s->owner = box->window;
        s->awaiting_entry = 1;
        if (s->has_scroll_bar)
        {
            // Opens with the selected item five rows below the top where possible. Of 30 items,
            // selection 12 gives top 7, selection 3 gives -2 and so 0, and selection 28 uses the
            // last full page because 33 is past the end.
            s->top = box->selected - 5;
            if (s->top < 0)
                s->top = 0;
            else if (box->selected + 5 > s->item_count)
                s->top = s->item_count - popup_list_visible_rows;
            // The same width that the box added to box_width for the bar.
            s->scroll_bar_width = box->font.button_size + 2;
            RECT client;
            GetClientRect(hwnd, &client);
            s->scroll_bar_rect = client;
            s->scroll_bar_rect.left = client.right - s->scroll_bar_width;
        }
        open_list_window = hwnd;
        return 0;
    }
    case WM_PAINT:
        if (s)
        {
            paint_list(hwnd, s);
            return 0;
        }
        break;
    case WM_KEYDOWN:
        if (!s)
            break;
        switch (wparam)
        {
        case VK_RETURN:
        case VK_SPACE: commit(hwnd, s); break;
        case VK_HOME: move_highlight(hwnd, s, 0); break;
        case VK_END: move_highlight(hwnd, s, s->item_count - 1); break;
        case VK_UP: key_up(hwnd, s); break;
        case VK_DOWN: key_down(hwnd, s); break;
        case VK_ESCAPE: cancel_list(hwnd, s); break;
        default: break;
        }
        return 0;
    case WM_SYSKEYDOWN:
        // Alt+Up and Alt+Down close the list on the highlighted item, as a system drop-down does.
        if (s && (wparam == VK_UP || wparam == VK_DOWN))
        {
            // s is freed on return from commit, so the case leaves at once.
            commit(hwnd, s);
            return 0;
        }
        break;
    case WM_MOUSEWHEEL:
        if (s)
        {
            // Each wheel message moves by one item, whatever the size of its delta.
            const int delta = GET_WHEEL_DELTA_WPARAM(wparam);
            if (delta < 0)
                key_down(hwnd, s);
            else if (delta > 0)
                key_up(hwnd, s);
        }
        return 0;
    case WM_LBUTTONDOWN:
        if (s)
            press_popup_list(hwnd, s, client_x(lparam), client_y(lparam));
        return 0;
    case WM_MOUSEMOVE:
        if (s)
            popup_list_mouse_move(hwnd, s, wparam, client_y(lparam));
        return 0;
    case WM_LBUTTONUP:
        if (s)
            release_popup_list(hwnd, s, client_x(lparam), client_y(lparam));
        return 0;
    case WM_TIMER:
        if (s)
            popup_list_timer_tick(hwnd, s, wparam);
        return 0;
    // The flag and the handle are cleared before the owner is told, so a handler asking for the
    // open list finds none. s is freed last because the steps before it still read it.
    case WM_DESTROY:
        if (s)
        {
            delete_gdi_object((HGDIOBJ *)&s->font.font);
            stop_timers(hwnd, s);
            popup_list_open = 0;
            if (open_list_window == hwnd)
                open_list_window = nullptr;
            if (IsWindow(s->owner))
                SendMessageW(s->owner, popup_list_closed_message, 0, 0);
            if (GetCapture() == hwnd)
                ReleaseCapture();
            std::free(s->items);
            std::free(s);
            set_window_state(hwnd, nullptr);
        }
        return 0;
    default: break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// ---------------------------------------------------------------------------------------------
// The closed box

popup_list *box_state(HWND hwnd)
{
    return get_window_state<popup_list>(hwnd);
}

void paint_box(HWND hwnd, popup_list *s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    const int h = s->font.button_size, l = s->label_width, b = s->box_width;
    HGDIOBJ old_font = SelectObject(dc, s->font.font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    const char16_t *label = get_list_item(s->items, 0);
    if (label[0])
    {
        // The label is optional: an empty first entry leaves label_width at 0, and the box starts
        // at the left edge.
        RECT fill{0, 0, l + 1, h};
        fill_rect_color(dc, &fill, grey);
        RECT text{0, 1, l, h - 1};
        DrawTextW(dc, label, -1, &text, text_flags);
    }
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Rectangle(dc, l, 0, l + b + 1, h);
    // The arrow's square overlaps the box by one column, so the two share a border line.
    Rectangle(dc, l + b, 0, l + b + h, h);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    RECT text{l + s->font.spacing, 1, l + b - s->font.spacing, h - 1};
    DrawTextW(dc, item_text(s->items, s->item_count, s->selected), -1, &text, text_flags);
    if (s->down_arrow.type == pixel_type_gray8)
        draw_gray8_buffer(dc, &s->down_arrow, l + b + 4, 4);
    else
        draw_rgb24_buffer(dc, &s->down_arrow, l + b + 4, 4);
    draw_3d_border(dc, l + b + 4, 4, h - 8, h - 8, 2, 192, false);
    SelectObject(dc, old_font);
    EndPaint(hwnd, &ps);
}

// Opens the list under the box and returns only when it is closed; other windows of the thread go
// on getting their messages through this loop.
void open_list(HWND hwnd, popup_list *s)
{
    if (popup_list_open)
        return;
    const int h = s->font.button_size;
    POINT corner{s->label_width, h - 1};
    ClientToScreen(hwnd, &corner);
    const int below = corner.y;
    RECT parent_rect;
    GetWindowRect(s->parent, &parent_rect);
    // When the list would pass the parent's lower edge it goes above the box. With the box's top
    // at 500, h = 20 and a list height of 160, the corner is at 519 and moves to 339; the window
    // is 162 high with its borders and ends at 501, just over the box's top line. If that is above
    // the work area, the place below is taken after all.
    if (corner.y + s->list_height + 2 > parent_rect.bottom)
    {
        corner.y = corner.y - h - s->list_height;
        RECT work;
        get_monitor_work_area(hwnd, &work);
        if (corner.y < work.top)
            corner.y = below;
    }
    HWND list = CreateWindowExW(0, u"popupmenu", u"", WS_POPUP | WS_VISIBLE | WS_BORDER, corner.x, corner.y,
                                s->box_width + 1, s->list_height + 2, hwnd, nullptr, nullptr, s);
    if (!list)
        return;
    // The box's state may be gone when the loop ends (the box can be destroyed from inside it),
    // so nothing of it is touched afterwards.
    popup_list_open = 1;
    MSG msg;
    for (;;)
    {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0)
        {
            // Pass the quit on to the loop that waits for it.
            if (got == 0)
                PostQuitMessage((int)msg.wParam);
            break;
        }
        if (!popup_list_open)
            break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // A quit or a failed GetMessageW leaves the loop with the list still open, so it is closed
    // here.
    if (open_list_window && IsWindow(open_list_window))
        DestroyWindow(open_list_window);
    popup_list_open = 0;
}

LRESULT popup_list_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    popup_list *s = box_state(hwnd);
    switch (message)
    {
    case WM_CREATE:
    {
        const popup_list_create *c = (const popup_list_create *)((const CREATESTRUCTW *)lparam)->lpCreateParams;
        s = (popup_list *)std::calloc(1, sizeof(popup_list));
        char16_t *items = (char16_t *)std::malloc((c->items_length + 1) * sizeof(char16_t));
        if (!s || !items)
        {
            std::free(s);
            std::free(items);
            return -1;
        }
        std::memcpy(items, c->items, c->items_length * sizeof(char16_t));
        // The kept items may stop short of the caller's end mark, so the copy gets its own.
        items[c->items_length] = 0x0001;
        set_window_state(hwnd, s);
        init_ui_font(hwnd, &s->font);
        const CREATESTRUCTW *cs = (const CREATESTRUCTW *)lparam;
        s->parent = cs->hwndParent;
        // For a child window the menu handle of the creation call carries the control id.
        s->control_id = (int32_t)(intptr_t)cs->hMenu;
        s->window = hwnd;
        s->items = items;
        // Not checked against the items: an index outside them shows an empty text, since
        // item_text returns one.
        s->selected = c->initial_index;
        s->item_count = c->item_count;
        s->has_scroll_bar = s->item_count > popup_list_visible_rows;
        s->label_width = c->label_width;
        s->list_height =
            (s->item_count < popup_list_visible_rows ? s->item_count : popup_list_visible_rows) * s->font.text_height;
        s->box_width = c->widest + 4 * s->font.spacing;
        if (s->has_scroll_bar)
            s->box_width += s->font.button_size + 2;
        // The bit index is the item's number without the label, hence i + 1 in the list.
        // create_popup_list has capped the count, so the bits stay within the row.
        for (int i = 0; i < s->item_count; i++)
        {
            if (get_list_item(s->items, i + 1)[0] == u'-')
                set_bit(s->disabled_items, i);
        }
        clear_pixel_buffer(&s->down_arrow);
        // The arrow is inset by 4 on each side, as paint_box draws it. In a box of 8 pixels or
        // less none is loaded, and the buffer stays cleared.
        const int side = s->font.button_size - 8;
        if (side > 0)
            load_ui_bitmap(&s->down_arrow, u"Down Arrow.bmp", side, side);
        return 0;
    }
    case WM_SIZE:
        // A list widened with its window shows a wider box; the arrow stays at its right end.
        if (s && wparam != SIZE_MINIMIZED)
        {
            // The reverse of the width sum in create_popup_list: a window 176 wide with a label of
            // 40 and a button of 20 has a box of 116. A box squeezed to nothing keeps a width of
            // 1.
            s->box_width = std::max(1, int(LOWORD(lparam)) - s->label_width - s->font.button_size);
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case WM_PAINT:
        if (s)
        {
            paint_box(hwnd, s);
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
        if (s)
            open_list(hwnd, s);
        return 0;
    case WM_CHAR:
        // The closed box has no use for Enter and Escape: they go to its window, which answers
        // them as its OK and Cancel.
        if (wparam == 13 || wparam == 27)
        {
            SendMessageW(GetParent(hwnd), WM_CHAR, wparam, lparam);
            return 0;
        }
        break;
    // Comes from the open list with the new index in wparam. The selection is stored and the
    // capture released before the parent is told, so the parent can already read the new text from
    // the box.
    case popup_list_commit_message:
        if (s)
        {
            InvalidateRect(hwnd, nullptr, TRUE);
            s->selected = (int32_t)wparam;
            ReleaseCapture();
            SendMessageW(s->parent, control_clicked_message, 0, 0);
            SendMessageW(s->parent, popup_list_changed_message, (WPARAM)s->control_id, (LPARAM)s->selected);
        }
        return 0;
    case WM_DESTROY:
        if (s)
        {
            // An open list must not outlive the box whose loop runs it.
            if (open_list_window && list_state(open_list_window) && list_state(open_list_window)->owner == hwnd)
                DestroyWindow(open_list_window);
            delete_gdi_object((HGDIOBJ *)&s->font.font);
            std::free(s->items);
            free_pixel_buffer(&s->down_arrow);
            std::free(s);
            set_window_state(hwnd, nullptr);
        }
        return 0;
    default: break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

} // namespace

// Measures the items to size the box, then creates it. The caller keeps its items, which WM_CREATE
// copies; null or a list without even a label is treated as an empty label with no items.
HWND create_popup_list(int x, int y, HWND parent, int initial_index, const char16_t *items, int control_id)
{
    register_classes();
    static const char16_t empty_list[] = {0, 0x0001};
    if (!items)
        items = empty_list;
    // Keep the label and at most popup_list_max_items items: the disabled-items bit row has
    // room for no more.
    popup_list_create c{};
    c.initial_index = initial_index;
    const char16_t *p = items;
    // Starts at -1 because the first entry passed is the label: a label and two items end with
    // kept = 2. p stops on the end mark, or just after the last item that fits.
    int kept = -1;
    while (*p != 0x0001 && kept < popup_list_max_items)
    {
        while (*p)
            p++;
        p++;
        kept++;
    }
    if (kept < 0)
    {
        items = empty_list;
        p = empty_list + 1;
        kept = 0;
    }
    c.items = items;
    c.items_length = (int32_t)(p - items);
    c.item_count = kept;
    ui_font font;
    init_ui_font(parent, &font);
    const char16_t *label = items;
    c.label_width = label[0] ? get_text_width(label, parent, &font) + font.spacing : 0;
    for (int i = 1; i <= kept; i++)
    {
        const int w = get_text_width(get_list_item(items, i), parent, &font);
        if (w > c.widest)
            c.widest = w;
    }
    // Must agree with the box_width computed in WM_CREATE, plus label and arrow: 40 + 100 + 4 * 4
    // + 20 = 176, of which the box is 116. A scroll bar adds the same button_size + 2 in both
    // places.
    int width = c.label_width + c.widest + 4 * font.spacing + font.button_size;
    if (kept > popup_list_visible_rows)
        width += font.button_size + 2;
    const int height = font.button_size;
    delete_gdi_object((HGDIOBJ *)&font.font);
    return CreateWindowExW(0, u"popuplist", u"", WS_CHILD | WS_VISIBLE, x, y, width, height, parent,
                           (HMENU)(intptr_t)control_id, nullptr, &c);
}

// Widens the boxes to the widest among them, so none shrinks. Handles that are not popup lists are
// passed over.
void even_popup_list_widths(const HWND *boxes, int count)
{
    int widest = 0;
    for (int i = 0; i < count; i++)
        if (const popup_list *s = get_popup_list(boxes[i]))
            widest = std::max(widest, int(s->box_width));
    for (int i = 0; i < count; i++)
    {
        popup_list *s = get_popup_list(boxes[i]);
        if (!s || s->box_width == widest)
            continue;
        s->box_width = widest;
        RECT r{};
        GetWindowRect(boxes[i], &r);
        // The resize sends WM_SIZE, which works out the same box_width from the new window width.
        SetWindowPos(boxes[i], nullptr, 0, 0, s->label_width + widest + s->font.button_size, r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(boxes[i], nullptr, TRUE);
    }
}

// Null for anything but a live box of this control; the class test keeps another window's state
// from being read as a popup_list. The state belongs to the window and dies with it, so callers
// should not hold on to the pointer.
popup_list *get_popup_list(HWND box)
{
    if (!box || !IsWindow(box))
        return nullptr;
    char16_t name[16];
    if (!GetClassNameW(box, name, 16) || !is_same_text_nocase(name, u"POPUPLIST"))
        return nullptr;
    return box_state(box);
}

HWND get_open_popup_list_window()
{
    return open_list_window;
}

// Gives the selected item's text, or an empty text when box is no popup list or nothing valid is
// selected. A negative n is refused because the cast to size_t would make it huge.
void get_popup_list_text(HWND box, char16_t *buffer, int n)
{
    if (!buffer || n < 0)
        return;
    popup_list *s = get_popup_list(box);
    copy_text(s ? item_text(s->items, s->item_count, s->selected) : u"", buffer, (size_t)n);
}

// Takes effect the next time the list opens, since an open list works on its own copy of the bits.
// The closed box does not show the disabled state, so it needs no repaint.
void set_popup_list_item_disabled(HWND box, int item, bool disabled)
{
    popup_list *s = get_popup_list(box);
    if (!s || item < 0 || item >= popup_list_max_items)
        return;
    if (disabled)
        set_bit(s->disabled_items, item);
    else
        clear_bit(s->disabled_items, item);
}

// Sends no message to the parent, unlike a choice made in the list. An index outside the items
// leaves the selection as it was.
void set_popup_list_selection(HWND box, int index)
{
    popup_list *s = get_popup_list(box);
    if (!s || index < 0 || index >= s->item_count)
        return;
    s->selected = index;
    InvalidateRect(box, nullptr, TRUE);
}

// Returns true when the text was not found or box is no popup list, and false once it has been
// handled.
bool select_popup_list_text(HWND box, const char16_t *text)
{
    popup_list *s = get_popup_list(box);
    if (!s || !text)
        return true;
    const int entry = find_list_item(s->items, text);
    if (entry < 0)
        return true;
    // The found entry counts the label as 0, so entry 3 is item 2.
    set_popup_list_selection(box, entry - 1);
    return false;
}

// Draws the bar from top, the first visible item, and last, the largest top; last <= 0 keeps the
// thumb under the up arrow.
void paint_popup_menu_scroll_bar(HDC dc, const RECT *rect, int top, int last, const ui_font *font)
{
    const int a = font->button_size;
    fill_rect_color(dc, rect, light_grey);
    const int height = rect->bottom - rect->top;
    // The thumb is as high as an arrow button, so it can travel the height less three buttons.
    // With a = 20 and a height of 200 that is 140: top 5 of 20 puts it 35 below the up arrow, and
    // top 20 puts its lower edge right at the down arrow.
    const int thumb_top = rect->top + a + (last > 0 ? (height - 3 * a) * top / last : 0);
    RECT thumb{rect->left + 1, thumb_top, rect->right - 1, thumb_top + a};
    fill_rect_color(dc, &thumb, grey);
    // In a bar a + 2 wide the triangle's base is a - 4; t is its height and g the gap that centres
    // it in the button. For a = 20, t is 14 and g is 3.
    const int t = (int)std::lround((a - 4) * 0.866);
    const int g = (a - t) / 2;
    const int center = (rect->left + rect->right) / 2;
    HBRUSH brush = CreateSolidBrush(grey);
    HGDIOBJ old_brush = SelectObject(dc, brush);
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
    const POINT up[3] = {
        {rect->left + 3, rect->top + a - g}, {rect->right - 3, rect->top + a - g}, {center, rect->top + g}};
    const POINT down[3] = {
        {rect->left + 3, rect->bottom - a + g}, {rect->right - 3, rect->bottom - a + g}, {center, rect->bottom - g}};
    Polygon(dc, up, 3);
    Polygon(dc, down, 3);
    // The brush has to be out of the dc before DeleteObject can free it.
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    DeleteObject(brush);
}
