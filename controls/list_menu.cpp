/*
 * Runs a popup list window that does its own painting, keyboard, wheel, drag and timer handling
 * for both menu kinds. A caller creates it hidden, adds the entries and then shows it; size and
 * place are worked out once, on showing. The window procedure fetches the list_menu record from
 * the window's user data and hands messages to handlers, which change the highlight, scroll
 * position or drag mode there and normally ask for a repaint. Closing from within goes through
 * menu_finish_menu, whose DestroyWindow call frees the record, so a handler must return without
 * touching it afterwards.
 */
#include "controls/list_menu.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "controls/control_messages.h"
#include "controls/image_select.h"
#include "controls/popup_windows.h"
#include "display/image_browser.h"
#include "foundation/malloc_block.h"
#include "foundation/window_class.h"
#include "image/buffer_drawing.h"
#include "image/image_tree.h"
#include "image/orientation.h"
#include "platform/win/win.h"

namespace
{

constexpr UINT_PTR up_timer_id = 101;
constexpr UINT_PTR down_timer_id = 102;
constexpr UINT_PTR idle_timer_id = 103;
constexpr UINT auto_scroll_ms = 250;
constexpr UINT idle_ms = 10000;

// The largest first_visible that still fills the view: 30 entries give 18, and 12 or fewer give 0.
int menu_last_first_visible(const list_menu *m)
{
    return std::max(m->count - list_menu_visible_rows, 0);
}

bool menu_has_scroll_bar(const list_menu *m)
{
    return m->count > list_menu_visible_rows;
}

// Callers may pass a row out of range, such as first_visible - 1 at the top; the clamp here is
// what keeps the painter's index from going negative.
void menu_scroll_to(list_menu *m, int first)
{
    m->first_visible = std::clamp(first, 0, menu_last_first_visible(m));
}

// The text a row shows: the image's caption for candidates, else the entry's text.
void menu_row_text(const list_menu_entry &e, char16_t *text)
{
    if (e.img)
        format_image_caption(e.img, text);
    else
        copy_text_limited(text, e.text, list_menu_text_size - 1);
    // Cuts the drawn text at 259 characters although an entry can hold 340, so measuring and
    // painting see the same shortened text.
    text[list_menu_drawn_text] = 0;
}

// Measures the rows through menu_row_text, so captions count as they will be drawn. An empty menu
// gives 0.
int menu_widest_text(const list_menu *m)
{
    int widest = 0;
    char16_t text[400];
    for (int i = 0; i < m->count; i++)
    {
        menu_row_text(m->entries[i], text);
        widest = std::max(widest, get_text_width(text, m->window, &m->font));
    }
    return widest;
}

void menu_fill_box(HDC dc, int left, int top, int right, int bottom, COLORREF color)
{
    RECT r{left, top, right, bottom};
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

void menu_draw_line(HDC dc, int x0, int y0, int x1, int y1)
{
    HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    SelectObject(dc, old);
}

// Works within a two-pixel margin. For size 20 the base is 16 wide and the height is lround(16 *
// 0.866) = 14, placed 3 pixels below top; up only swaps which of y0 and y1 carries the base.
void menu_draw_triangle(HDC dc, int left, int top, int size, bool up)
{
    const int height = (int)std::lround((size - 4) * 0.866);
    const int l = left + 2, r = left + size - 2, mid = left + size / 2;
    const int y0 = top + (size - height) / 2, y1 = y0 + height;
    POINT points[3] = {{l, up ? y1 : y0}, {r, up ? y1 : y0}, {mid, up ? y0 : y1}};
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    Polygon(dc, points, 3);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
}

// Draws straight to the window from first_visible down, then the scroll bar over its own column on
// the right. It changes nothing in the record, so handlers only need to invalidate.
void menu_paint_menu(HWND hwnd, list_menu *m)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client{};
    GetClientRect(hwnd, &client);
    const int b = m->font.button_size, s = m->font.spacing, row = m->row_height;
    const int right = menu_has_scroll_bar(m) ? client.right - (b + 2) : client.right;
    HGDIOBJ old_font = SelectObject(dc, m->font.font);
    SetBkMode(dc, TRANSPARENT);
    char16_t text[400];
    for (int r = 0; r < list_menu_visible_rows; r++)
    {
        const int i = m->first_visible + r;
        if (i >= m->count)
            break;
        const list_menu_entry &e = m->entries[i];
        const int top = r * row;
        menu_fill_box(dc, 0, top, right, top + row, i == m->highlighted ? 0xC0C0C0 : 0x808080);
        // The last entry gets no separator, as nothing follows it.
        if (i != m->count - 1)
            menu_draw_line(dc, 0, top + row - 1, right, top + row - 1);
        menu_row_text(e, text);
        const pixel_buffer *source = e.img ? &get_effective_image(e.img)->output : e.source;
        // In the image menu, keys below 2 are plain centred rows; in the mask menu a row has a
        // thumbnail column when it was added with a source.
        const bool with_thumbnail = m->kind == list_menu_images ? e.key >= 2 : e.source != nullptr;
        if (with_thumbnail)
        {
            const int side = row - 1;
            pixel_buffer thumbnail{};
            // The thumbnail is made anew on each paint and released below. make_thumbnail returns
            // true on failure, in which case the column stays blank but keeps its place.
            if (source && has_pixels(source) && !make_thumbnail(source, &thumbnail, side, side))
                draw_pixel_buffer_centered(dc, &thumbnail, 0, top, side, side);
            free_pixel_buffer(&thumbnail);
            menu_draw_line(dc, side, top, side, top + row - 1);
            RECT box{side + s, top, right, top + row - 1};
            // COLORREF holds red in the low byte, so 0x0000FF is red.
            SetTextColor(dc, e.red_caption && m->kind == list_menu_images ? 0x0000FF : 0x000000);
            DrawTextW(dc, text, -1, &box, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
        }
        else
        {
            RECT box{s, top, right - s, top + row - 1};
            SetTextColor(dc, 0x000000);
            DrawTextW(dc, text, -1, &box, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_CENTER);
        }
    }
    if (menu_has_scroll_bar(m))
    {
        const int left = right, track = client.bottom;
        menu_fill_box(dc, left, 0, client.right, track, 0xC0C0C0);
        // The thumb is b high and travels between the two arrow boxes. With b = 20, a track of
        // 480, 30 entries and first_visible 9 it starts at 20 + 420 * 9 / 18 = 230; at 18 it
        // starts at 440 and ends at 460, where the lower arrow box begins.
        const int thumb = b + (track - 3 * b) * m->first_visible / std::max(m->count - list_menu_visible_rows, 1);
        menu_fill_box(dc, left, thumb, client.right, thumb + b, 0x808080);
        menu_fill_box(dc, left, 0, client.right, b, 0xC0C0C0);
        menu_fill_box(dc, left, track - b, client.right, track, 0xC0C0C0);
        menu_draw_triangle(dc, left, 0, b, true);
        menu_draw_triangle(dc, left, track - b, b, false);
    }
    SelectObject(dc, old_font);
    EndPaint(hwnd, &ps);
}

// SetTimer with an id already running replaces that timer, so each call starts the ten seconds
// again.
void menu_restart_idle_timer(HWND hwnd)
{
    SetTimer(hwnd, idle_timer_id, idle_ms, nullptr);
}

// Acts only when the state changes. A drag outside the list calls this on each mouse move, and
// setting the timer again every time would keep pushing back its next tick.
void menu_set_scroll_timer(HWND hwnd, list_menu *m, bool up, bool on)
{
    bool &flag = up ? m->up_timer : m->down_timer;
    if (on && !flag)
        SetTimer(hwnd, up ? up_timer_id : down_timer_id, auto_scroll_ms, nullptr);
    else if (!on && flag)
        KillTimer(hwnd, up ? up_timer_id : down_timer_id);
    flag = on;
}

void menu_stop_scroll_timers(HWND hwnd, list_menu *m)
{
    menu_set_scroll_timer(hwnd, m, true, false);
    menu_set_scroll_timer(hwnd, m, false, false);
}

// Closes the menu, then tells the owner of the choice (never of an entry that does not exist).
void menu_finish_menu(HWND hwnd, list_menu *m, bool choose, int index)
{
    // All that the message needs is copied out first: DestroyWindow sends WM_DESTROY, which frees
    // the entries and the record before it returns.
    const HWND owner = m->owner;
    const int id = m->menu_id;
    const bool send = choose && is_list_menu_entry(m, index);
    const int key = send ? m->entries[index].key : 0;
    const UINT message = m->kind == list_menu_images ? image_menu_choice_message : mask_menu_choice_message;
    DestroyWindow(hwnd);
    // Sent after the window is gone, so the owner can open another menu from its handler. A
    // dismissed menu sends nothing.
    if (send && owner)
        SendMessageW(owner, message, (WPARAM)id, (LPARAM)key);
}

// Turns a height on the track into a first visible row: with 30 entries and a height of 440, y 220
// gives 220 * 18 / 440 = 9. The result may lie out of range, so it has to go through
// menu_scroll_to.
int menu_thumb_position(const list_menu *m, int y, int top, int height)
{
    if (height <= 0)
        return 0;
    return (int)std::lround(double(y - top) * (m->count - list_menu_visible_rows) / height);
}

// Hands a press that the menu's capture has taken from the image browser on to it, so that images
// can be clicked while the menu is up. True means the browser window was under the point and has
// already handled the press.
bool menu_pass_to_browser(POINT screen, LPARAM)
{
    HWND browser = image_browser_window;
    if (!browser || !IsWindow(browser))
        return false;
    RECT r{};
    GetWindowRect(browser, &r);
    if (screen.x < r.left || screen.x >= r.right || screen.y < r.top || screen.y >= r.bottom)
        return false;
    POINT p = screen;
    ScreenToClient(browser, &p);
    SendMessageW(browser, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    return true;
}

// The menu holds the mouse capture, so presses outside it arrive here too, with coordinates beyond
// the client area; those close the menu unless the browser takes them.
void menu_on_button_down(HWND hwnd, list_menu *m, int x, int y)
{
    RECT client{};
    GetClientRect(hwnd, &client);
    if (x < 0 || y < 0 || x >= client.right || y >= client.bottom)
    {
        POINT screen{x, y};
        ClientToScreen(hwnd, &screen);
        // Returns at once, as the browser's handler has run by now and may have sent a pick that
        // closed this menu.
        if (m->kind == list_menu_images && menu_pass_to_browser(screen, 0))
            return;
        menu_finish_menu(hwnd, m, false, -1);
        return;
    }
    const int b = m->font.button_size;
    if (menu_has_scroll_bar(m) && x >= client.right - (b + 2))
    {
        if (y < b)
        {
            // Scrolls one row at once; the timer repeats the step every 250 ms until the button is
            // released.
            menu_scroll_to(m, m->first_visible - 1);
            m->drag_mode = list_drag_up_arrow;
            menu_set_scroll_timer(hwnd, m, true, true);
        }
        else if (y >= client.bottom - b)
        {
            menu_scroll_to(m, m->first_visible + 1);
            m->drag_mode = list_drag_down_arrow;
            menu_set_scroll_timer(hwnd, m, false, true);
        }
        else
        {
            // Pressing on the track moves the list straight to that place, measured between the
            // arrow boxes, and the drag goes on from there.
            menu_scroll_to(m, menu_thumb_position(m, y - b, 0, client.bottom - 2 * b));
            m->drag_mode = list_drag_thumb;
        }
    }
    else
    {
        // With rows 40 high and first_visible 9, y 95 is row 2 and so entry 11. The highlight
        // stays put if no such entry exists.
        const int i = y / m->row_height + m->first_visible;
        if (is_list_menu_entry(m, i))
            m->highlighted = i;
        m->drag_mode = list_drag_row;
    }
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Any movement counts as activity, but only a move with the left button held changes the list.
// While an arrow is held its timer does the scrolling and moves are ignored.
void menu_on_mouse_move(HWND hwnd, list_menu *m, WPARAM buttons, int x, int y)
{
    (void)x;
    menu_restart_idle_timer(hwnd);
    if (!(buttons & MK_LBUTTON) || m->drag_mode == list_drag_up_arrow || m->drag_mode == list_drag_down_arrow)
        return;
    RECT client{};
    GetClientRect(hwnd, &client);
    if (m->drag_mode == list_drag_thumb)
        menu_scroll_to(m, menu_thumb_position(m, y, 0, client.bottom));
    else if (y < 0)
        menu_set_scroll_timer(hwnd, m, true, true);
    else if (y >= client.bottom)
        menu_set_scroll_timer(hwnd, m, false, true);
    else
    {
        menu_stop_scroll_timers(hwnd, m);
        const int i = y / m->row_height + m->first_visible;
        if (is_list_menu_entry(m, i))
            m->highlighted = i;
    }
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Ends whatever drag was under way. Only a drag that began on a row can choose; letting go of the
// thumb or an arrow leaves the menu open.
void menu_on_button_up(HWND hwnd, list_menu *m, int x, int y)
{
    RECT client{};
    GetClientRect(hwnd, &client);
    if (x < 0 || y < 0 || x >= client.right || y >= client.bottom)
        m->highlighted = m->selected;
    const int mode = m->drag_mode;
    m->drag_mode = list_drag_none;
    menu_stop_scroll_timers(hwnd, m);
    if (mode == list_drag_row && is_list_menu_entry(m, m->highlighted))
    {
        menu_finish_menu(hwnd, m, true, m->highlighted);
        return;
    }
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Scroll ticks move the view by one row and leave the highlight alone; at either end the timer
// switches itself off.
void menu_on_timer(HWND hwnd, list_menu *m, UINT_PTR id)
{
    if (id == idle_timer_id)
    {
        menu_finish_menu(hwnd, m, false, -1);
        return;
    }
    if (id == up_timer_id)
    {
        if (m->first_visible > 0)
            menu_scroll_to(m, m->first_visible - 1);
        else
            menu_set_scroll_timer(hwnd, m, true, false);
    }
    else if (id == down_timer_id)
    {
        if (m->first_visible < menu_last_first_visible(m))
            menu_scroll_to(m, m->first_visible + 1);
        else
            menu_set_scroll_timer(hwnd, m, false, false);
    }
    InvalidateRect(hwnd, nullptr, FALSE);
}

// Handles an image picked elsewhere: null closes the menu without a choice, the first entry
// holding that same image pointer is chosen, and an image not on the list only beeps.
void menu_on_pick(HWND hwnd, list_menu *m, image *img)
{
    if (!img)
    {
        menu_finish_menu(hwnd, m, false, -1);
        return;
    }
    for (int i = 0; i < m->count; i++)
        if (m->entries[i].img == img)
        {
            menu_finish_menu(hwnd, m, true, i);
            return;
        }
    MessageBeep(0);
}

LRESULT list_menu_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    list_menu *m = get_list_menu(hwnd);
    // There is no record while CreateWindowExW is still running nor after WM_DESTROY, so those
    // messages take the default path.
    if (!m)
        return DefWindowProcW(hwnd, message, wparam, lparam);
    // The casts to short keep the sign: under capture a point left of or above the menu has
    // negative coordinates, and 0xFFFF must read as -1, not 65535.
    const int x = (short)LOWORD(lparam), y = (short)HIWORD(lparam);
    switch (message)
    {
    case WM_PAINT: menu_paint_menu(hwnd, m); return 0;
    // The painter fills each row's background itself, so erasing first would only cause flicker.
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN:
    {
        menu_restart_idle_timer(hwnd);
        const list_menu_action action = apply_list_menu_key(m, (int)wparam);
        if (action != list_menu_stay)
            menu_finish_menu(hwnd, m, action == list_menu_choose, m->highlighted);
        else
            InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    }
    case WM_MOUSEWHEEL:
        menu_restart_idle_timer(hwnd);
        // A negative wheel delta means the wheel was turned towards the user.
        apply_list_menu_wheel(m, GET_WHEEL_DELTA_WPARAM(wparam) < 0);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_MOUSEMOVE: menu_on_mouse_move(hwnd, m, wparam, x, y); return 0;
    case WM_LBUTTONDOWN: menu_on_button_down(hwnd, m, x, y); return 0;
    case WM_LBUTTONUP: menu_on_button_up(hwnd, m, x, y); return 0;
    case WM_TIMER: menu_on_timer(hwnd, m, (UINT_PTR)wparam); return 0;
    // The one place where the record is released, however the window came to be destroyed.
    case WM_DESTROY:
        remove_popup_window(hwnd);
        KillTimer(hwnd, up_timer_id);
        KillTimer(hwnd, down_timer_id);
        KillTimer(hwnd, idle_timer_id);
        if (GetCapture() == hwnd)
            ReleaseCapture();
        // Cleared only if it still names this window, since a newer image menu may have taken its
        // place.
        if (open_image_menu_window == hwnd)
            open_image_menu_window = nullptr;
        // Must precede the frees, so that messages arriving later in the destruction find no
        // record instead of freed memory.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        delete_gdi_object((HGDIOBJ *)&m->font.font);
        std::free(m->entries);
        std::free(m);
        return 0;
    default:
        // The mask menu lets this message fall through to the default handling.
        if (message == pick_image_message && m->kind == list_menu_images)
        {
            menu_on_pick(hwnd, m, (image *)wparam);
            return 0;
        }
        break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

const char16_t *menu_class_name(int kind)
{
    return kind == list_menu_images ? u"imgmenu" : u"maskmenu";
}

} // namespace

// Also refuses a null menu and the index -1 that stands for none, so highlighted and selected can
// be passed unchecked.
bool is_list_menu_entry(const list_menu *menu, int index)
{
    return menu && index >= 0 && index < menu->count;
}

// Puts the selected entry on the top row unless that would leave blank rows below: of 30 entries,
// selecting 25 leaves 5, so the view starts at 18. A selection of -1 ends up as 0.
int get_list_menu_first_visible(const list_menu *menu)
{
    if (menu->count < list_menu_visible_rows)
        return 0;
    int first = menu->selected;
    if (menu->count - first < list_menu_visible_rows)
        first = menu->count - list_menu_visible_rows;
    return std::max(first, 0);
}

// Moves highlighted and selected together and shifts first_visible just far enough to show the new
// row. It changes the record only; closing and repainting are left to the window procedure.
list_menu_action apply_list_menu_key(list_menu *m, int key)
{
    switch (key)
    {
    case VK_RETURN:
    case VK_SPACE: return is_list_menu_entry(m, m->highlighted) ? list_menu_choose : list_menu_stay;
    case VK_ESCAPE: return list_menu_dismiss;
    case VK_HOME:
        // An empty list keeps its highlight, as there is no entry 0 to point to.
        if (m->count > 0)
            m->highlighted = m->selected = 0;
        m->first_visible = 0;
        break;
    case VK_END:
        if (m->count > 0)
            m->highlighted = m->selected = m->count - 1;
        m->first_visible = menu_last_first_visible(m);
        break;
    case VK_UP:
    {
        // A highlight past the list (a one-entry mask menu) comes back to the last entry.
        const int from = std::min(m->highlighted, m->count);
        if (from > 0)
        {
            m->highlighted = m->selected = from - 1;
            if (m->highlighted < m->first_visible)
                m->first_visible = m->highlighted;
        }
        break;
    }
    case VK_DOWN:
        // With no highlight (-1), Down goes to entry 0; on the last entry it does nothing.
        if (m->highlighted + 1 < m->count)
        {
            m->highlighted = m->selected = m->highlighted + 1;
            // Makes the new row the twelfth in view: moving to 12 with first_visible 0 scrolls to
            // 1.
            if (m->highlighted >= m->first_visible + list_menu_visible_rows)
                m->first_visible = std::max(m->highlighted - (list_menu_visible_rows - 1), 0);
        }
        break;
    default: break;
    }
    return list_menu_stay;
}

// The wheel moves the highlight, not just the view. The returned action can be dropped because Up
// and Down always give list_menu_stay.
void apply_list_menu_wheel(list_menu *menu, bool towards_user)
{
    apply_list_menu_key(menu, towards_user ? VK_DOWN : VK_UP);
}

// The user data is cast unchecked, so window must be null or a window made by create_list_menu.
// Null comes back once the menu has been destroyed.
list_menu *get_list_menu(HWND window)
{
    return window ? (list_menu *)GetWindowLongPtrW(window, GWLP_USERDATA) : nullptr;
}

// Returns null if memory or the window cannot be had. The size of 100 by 100 is provisional until
// show_list_menu sets the real one.
HWND create_list_menu(int kind, int x, int y, HWND owner, int menu_id)
{
    register_window_class({.name = menu_class_name(kind), .proc = list_menu_proc, .extra_bytes = 0});
    // The window owns both blocks once it is made.
    malloc_block<list_menu> menu((list_menu *)std::calloc(1, sizeof(list_menu)));
    // Room for the full 1000 entries is taken at once, so entries never move. Both blocks come
    // from calloc because WM_DESTROY gives them to std::free.
    malloc_block<list_menu_entry> entries(
        (list_menu_entry *)std::calloc(list_menu_max_entries, sizeof(list_menu_entry)));
    if (!menu || !entries)
        return nullptr;
    HWND window = CreateWindowExW(WS_EX_TOPMOST, menu_class_name(kind), u"", WS_POPUP | WS_BORDER, x, y, 100, 100,
                                  owner, nullptr, nullptr, nullptr);
    if (!window)
        return nullptr;
    list_menu *m = menu.release();
    m->kind = kind;
    m->entries = entries.release();
    m->menu_id = menu_id;
    m->owner = owner;
    m->window = window;
    // calloc left both at 0, which would mean the first entry.
    m->highlighted = m->selected = -1;
    // The mask menu follows its owner's DPI; the image menu its own.
    init_ui_font(kind == list_menu_masks && owner ? owner : window, &m->font);
    m->row_height = 2 * m->font.button_size;
    // From here on destroying the window frees the record, so it is attached only after its
    // fields, entries and font are set.
    SetWindowLongPtrW(window, GWLP_USERDATA, (LONG_PTR)m);
    add_popup_window(window);
    if (kind == list_menu_images)
        open_image_menu_window = window;
    return window;
}

// Call between creation and showing, as the size is not worked out again. Entries past 1000 are
// dropped without notice. The text is copied and cut at 340 characters, but img and source are
// kept as pointers and read on each paint, so they must outlive the menu.
void add_list_menu_entry(HWND window, int key, image *img, const pixel_buffer *source, const char16_t *text, int value,
                         bool red_caption)
{
    list_menu *m = get_list_menu(window);
    if (!m || m->count >= list_menu_max_entries)
        return;
    list_menu_entry &e = m->entries[m->count++];
    e = list_menu_entry{};
    e.key = key;
    e.img = img;
    e.source = source;
    copy_text_limited(e.text, text ? text : u"", list_menu_text_size - 1);
    e.value = value;
    e.red_caption = red_caption ? 1 : 0;
}

// Two button sizes make up the thumbnail column (or the margins of a plain row), and the last 2
// pixels of the height go to the window's one-pixel border at top and bottom.
void get_list_menu_size(const list_menu *m, int *width, int *height)
{
    const int b = m->font.button_size, s = m->font.spacing;
    *width = menu_widest_text(m) + (menu_has_scroll_bar(m) ? b + 2 : 0) + 2 * b + 2 * s;
    *height = std::min(m->count, list_menu_visible_rows) * m->row_height + 2;
}

void show_list_menu(HWND window, int key)
{
    list_menu *m = get_list_menu(window);
    if (!m)
        return;
    m->selected = -1;
    // Stops at the first match when keys repeat; without a match selected stays -1.
    for (int i = 0; i < m->count && m->selected < 0; i++)
        if (m->entries[i].key == (m->kind == list_menu_images ? key : 0))
            m->selected = i;
    m->first_visible = get_list_menu_first_visible(m);
    if (m->kind == list_menu_images)
        m->highlighted = m->selected;
    else
        m->highlighted = m->count > 1 ? 1 : m->count - 1; // never past the list
    int width = 0, height = 0;
    get_list_menu_size(m, &width, &height);
    const int widest = menu_widest_text(m);
    const int b = m->font.button_size, s = m->font.spacing;
    const int rows = std::min(m->count, list_menu_visible_rows);
    POINT cursor{};
    GetCursorPos(&cursor);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    const POINT anchor = cursor;
    HMONITOR monitor = MonitorFromPoint(anchor, MONITOR_DEFAULTTONEAREST);
    // The mask menu stays on the monitor holding its owner's top left corner, even if the cursor
    // is on another one.
    if (m->kind == list_menu_masks && m->owner)
    {
        RECT owner_rect{};
        GetWindowRect(m->owner, &owner_rect);
        monitor = MonitorFromPoint(POINT{owner_rect.left, owner_rect.top}, MONITOR_DEFAULTTONEAREST);
    }
    GetMonitorInfoW(monitor, &info);
    const RECT work = info.rcWork;
    int left = cursor.x, top = cursor.y;
    // Lifts the menu clear of the bottom edge. With a work area ending at 1040, the cursor at 900,
    // 5 rows of 40 and s = 6, 1108 is too far, so top becomes 1040 - 202 - 6 = 832.
    if (cursor.y + rows * m->row_height + s + 2 >= work.bottom)
        top = work.bottom - height - s;
    // Only the mask menu is moved left. With a right edge of 1920, x 1700, widest 200, b = 20 and
    // s = 6, 1958 is too far and left becomes 1662; without a scroll bar the menu is 252 wide and
    // ends 6 pixels short of the edge.
    if (m->kind == list_menu_masks && cursor.x + 3 * s + 2 * b + widest >= work.right)
        left = work.right - 2 * b - 3 * s - widest;
    SetWindowPos(window, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    // Puts the cursor in the middle of the highlighted row: entry 1 with first_visible 0 and rows
    // of 40 gives top + 60.
    if (m->kind == list_menu_masks && is_list_menu_entry(m, m->highlighted))
        SetCursorPos(left + widest / 2, top + m->row_height * (m->highlighted - m->first_visible) + m->row_height / 2);
    ShowWindow(window, SW_SHOW);
    // Keys reach the menu while it is up.
    SetFocus(window);
    // The capture brings presses outside the menu to menu_on_button_down, which is how clicking
    // elsewhere closes it.
    SetCapture(window);
    // Started only now, so a menu still being filled cannot time out.
    menu_restart_idle_timer(window);
}
