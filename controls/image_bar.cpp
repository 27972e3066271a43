/*
 * Draws and runs a grid of bitmap buttons as one child window, and owns the small help window that
 * appears near the mouse. Mouse messages go through hit_button to press, release and mouse_move,
 * which change the per-button flags, request a repaint and send click messages to the parent.
 * Hovering is driven by two timers and the mouse capture, and end_hover undoes both. The outside
 * functions take a window handle and reach the state through get_image_bar, so a wrong handle ends
 * in a refusal. The help window borrows a font from its caller, so it has to be closed before that
 * font is deleted.
 */
#include "controls/image_bar.h"

#include <cstdlib>
#include <cstring>

#include "controls/interface_bitmaps.h"
#include "foundation/strings.h"
#include "foundation/window_class.h"
#include "foundation/window_drawing.h"
#include "image/buffer_drawing.h"

HWND current_popup_help = nullptr;

namespace
{

// Both timers run on the bar's own window, so their ids must differ: a help text opens after one
// second on a button and closes five seconds later.
constexpr UINT_PTR hover_timer = 100;
constexpr UINT_PTR hide_timer = 101;
constexpr UINT hover_delay = 1000;
constexpr UINT hide_delay = 5000;
constexpr int popup_help_max_text = 255;

// Carries the arguments of create_image_bar to WM_CREATE. It lives on that function's stack and is
// gone after CreateWindowExW returns, so create_bar_state copies what it needs.
struct image_bar_create
{
    int32_t mode;
    int32_t button_size;
    int32_t columns;
    int32_t rows;
    const char16_t *const *names;
    const char16_t *const *tooltips;
};

// Allocated by show_popup_help and freed in the window's WM_DESTROY. The text is a copy, but the
// font is borrowed.
struct popup_help_state
{
    HWND parent;
    const ui_font *font;
    char16_t text[popup_help_max_text + 1];
};

// Null becomes an empty string, so a null result means the allocation failed. The caller owns the
// copy and releases it with std::free.
char16_t *copy_owned_text(const char16_t *text)
{
    if (!text)
        text = u"";
    const size_t n = get_text_length(text);
    char16_t *copy = (char16_t *)std::malloc((n + 1) * sizeof(char16_t));
    if (copy)
        copy_text(text, copy, n);
    return copy;
}

// ---------------------------------------------------------------------------------------------
// Popup help

LRESULT popup_help_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    popup_help_state *s = get_window_state<popup_help_state>(hwnd);
    switch (message)
    {
    case WM_CREATE: set_window_state(hwnd, ((const CREATESTRUCTW *)lparam)->lpCreateParams); return 0;
    case WM_PAINT:
        // Without state there is no font to draw with, so the message falls through to the default
        // handling, which validates the window.
        if (s)
        {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT client;
            GetClientRect(hwnd, &client);
            fill_rect_color(dc, &client, RGB(255, 255, 192));
            HGDIOBJ old = SelectObject(dc, s->font->font);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, RGB(0, 0, 0));
            DrawTextW(dc, s->text, -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
            SelectObject(dc, old);
            EndPaint(hwnd, &ps);
            return 0;
        }
        break;
    case WM_DESTROY:
        // The window can also be destroyed with its parent, without hide_popup_help. Clearing the
        // global here keeps a dead handle from being destroyed later.
        if (current_popup_help == hwnd)
            current_popup_help = nullptr;
        std::free(s);
        set_window_state(hwnd, nullptr);
        return 0;
    default: break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// ---------------------------------------------------------------------------------------------
// The bar

image_bar *bar_state(HWND hwnd)
{
    return get_window_state<image_bar>(hwnd);
}

int button_count(const image_bar *s)
{
    return s->columns * s->rows;
}

// Accepts a null state, so callers can pass the result of get_image_bar unchecked and test bar and
// index in one go.
bool valid_index(const image_bar *s, int i)
{
    return s && i >= 0 && i < button_count(s);
}

// The button under a client point, -1 for the gaps and the border.
int hit_button(const image_bar *s, int x, int y)
{
    // A cell is the button plus 5 pixels, and the button starts 2 pixels into it. With size 32 the
    // first button covers x 2 to 34 and the second 39 to 71, both ends included, so 35 to 38 is a
    // gap.
    const int cell = s->button_size + 5;
    for (int r = 0; r < s->rows; r++)
    {
        const int top = r * cell + 2;
        if (y < top || y > top + s->button_size)
            continue;
        for (int c = 0; c < s->columns; c++)
        {
            const int left = c * cell + 2;
            if (x >= left && x <= left + s->button_size)
                return c + r * s->columns;
        }
    }
    return -1;
}

// Returns the bar to the state of no button hovered, and may be called when nothing is hovered.
void end_hover(HWND hwnd, image_bar *s)
{
    s->hover_index = -1;
    // Only a capture taken for hovering is released. While a push button is held the capture
    // belongs to the press, and dropping it here would lose the button-up message outside the bar.
    if (s->hover_captured)
    {
        s->hover_captured = 0;
        if (GetCapture() == hwnd)
            ReleaseCapture();
    }
    KillTimer(hwnd, hover_timer);
    KillTimer(hwnd, hide_timer);
    hide_popup_help();
}

// Buffers of another type, including the empty one, draw nothing.
void draw_bitmap(HDC dc, const pixel_buffer *b, int x, int y)
{
    if (b->type == pixel_type_gray8)
        draw_gray8_buffer(dc, b, x, y);
    else if (b->type == pixel_type_rgb24)
        draw_rgb24_buffer(dc, b, x, y);
}

void image_bar_paint_bar(HWND hwnd, image_bar *s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    const int size = s->button_size, cell = size + 5;
    for (int i = 0; i < button_count(s); i++)
    {
        // Turns the row-by-row index into a position: with 5 columns and size 32, button 7 is
        // column 2 of row 1, so x is 2 * 37 + 2 = 76 and y is 39.
        const int x = (i % s->columns) * cell + 2, y = (i / s->columns) * cell + 2;
        const pixel_buffer *b = &s->bitmaps[i];
        // A disabled button is painted from a temporary faded copy, so its stored bitmap stays
        // intact for when it is enabled again. If the copy can't be allocated, only the border is
        // drawn.
        if (s->button_disabled[i] && b->type != pixel_type_none)
        {
            pixel_buffer faded;
            clear_pixel_buffer(&faded);
            if (!alloc_pixel_buffer(&faded, b->type, b->width, b->height, b->resolution))
            {
                const int bytes = b->width * get_pixel_size(b->type);
                for (int row = 0; row < b->height; row++)
                {
                    const uint8_t *in = b->rows[row];
                    uint8_t *out = faded.rows[row];
                    // Mixes one fifth of the value with four fifths of 192: 0 becomes 153 and 255
                    // becomes 204, which leaves a pale image of low contrast. Working by bytes
                    // treats gray and RGB buffers alike.
                    for (int k = 0; k < bytes; k++)
                        out[k] = (uint8_t)((in[k] + 768) / 5);
                }
                draw_bitmap(dc, &faded, x, y);
                free_pixel_buffer(&faded);
            }
        }
        else
            draw_bitmap(dc, b, x, y);
        draw_3d_border(dc, x, y, size, size, 2, 192, s->button_down[i] != 0);
    }
    RECT client;
    GetClientRect(hwnd, &client);
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    // The separators run in the gaps: with size 32 the first one is at y = 36, between a button
    // that ends at 34 and one that starts at 39.
    for (int r = 1; r < s->rows; r++)
    {
        MoveToEx(dc, 0, r * cell - 1, nullptr);
        LineTo(dc, client.right, r * cell - 1);
    }
    for (int c = 1; c < s->columns; c++)
    {
        MoveToEx(dc, c * cell - 1, 0, nullptr);
        LineTo(dc, c * cell - 1, client.bottom);
    }
    SelectObject(dc, old_pen);
    EndPaint(hwnd, &ps);
}

void press(HWND hwnd, image_bar *s, int x, int y, bool right)
{
    end_hover(hwnd, s);
    // Sent for a press anywhere in the bar, also in a gap or on a disabled button, before the
    // button is looked up.
    SendMessageW(GetParent(hwnd), control_clicked_message, 0, 0);
    const int i = hit_button(s, x, y);
    if (i < 0)
        return;
    s->pressed_index = i;
    if (s->button_disabled[i])
        return;
    // A right click is only reported; it changes no button in any mode.
    if (right)
    {
        SendMessageW(s->parent, image_bar_right_click_message, (WPARAM)s->control_id, i);
        return;
    }
    switch (s->mode)
    {
    case image_bar_radio:
        // Pressing the button that is already down changes nothing here, but the click message
        // below is still sent.
        if (!s->button_down[i])
        {
            for (int k = 0; k < button_count(s); k++)
                s->button_down[k] = k == i;
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        break;
    case image_bar_toggle:
        s->button_down[i] = !s->button_down[i];
        InvalidateRect(hwnd, nullptr, TRUE);
        break;
    case image_bar_push:
        // The capture makes the button-up message arrive even when the mouse is let go outside the
        // bar; push_held tells release that there is a press to finish.
        s->push_held = 1;
        if (GetCapture() != hwnd)
            SetCapture(hwnd);
        s->button_down[i] = 1;
        InvalidateRect(hwnd, nullptr, TRUE);
        break;
    default: break;
    }
    // Sent after the flags are updated, so a parent that asks for the button state in its handler
    // sees the new one. The state isn't touched after this call; keep it that way, since the
    // handler runs before SendMessageW returns.
    SendMessageW(s->parent, image_bar_click_message, (WPARAM)s->control_id, i);
}

void release(HWND hwnd, image_bar *s)
{
    end_hover(hwnd, s);
    // Only push mode has work to do on button-up. In the other modes the press has already done
    // everything.
    if (!s->push_held)
        return;
    if (valid_index(s, s->pressed_index))
        s->button_down[s->pressed_index] = 0;
    InvalidateRect(hwnd, nullptr, TRUE);
    s->push_held = 0;
    if (GetCapture() == hwnd)
        ReleaseCapture();
    // A release is reported as -1 minus the index, so it can't be mistaken for a press: button 0
    // gives -1 and button 3 gives -4.
    SendMessageW(s->parent, image_bar_click_message, (WPARAM)s->control_id, (LPARAM)(-1 - s->pressed_index));
}

void mouse_move(HWND hwnd, image_bar *s, int x, int y)
{
    RECT client;
    GetClientRect(hwnd, &client);
    // Under capture, moves outside the window arrive here too, so the point is checked against the
    // client area first.
    const bool inside = x >= 0 && y >= 0 && x < client.right && y < client.bottom;
    const int i = inside ? hit_button(s, x, y) : -1;
    // Small moves on the same button must not restart the delay, or the help text would never
    // appear under a moving hand.
    if (i >= 0 && i == s->hover_index)
        return;
    if (i < 0)
    {
        end_hover(hwnd, s);
        return;
    }
    s->hover_index = i;
    hide_popup_help();
    // The capture lets the bar notice the mouse leaving it. The flag is set only when the capture
    // is taken here, so that end_hover leaves the capture of a held push button alone.
    if (GetCapture() != hwnd)
    {
        SetCapture(hwnd);
        s->hover_captured = 1;
    }
    // When the mouse goes from one button to the next, the hide timer of the previous text must
    // not close the new one. SetTimer with the same id restarts a running hover timer.
    KillTimer(hwnd, hide_timer);
    SetTimer(hwnd, hover_timer, hover_delay, nullptr);
}

void timer_tick(HWND hwnd, image_bar *s, UINT_PTR id)
{
    if (id == hover_timer)
    {
        // Windows timers repeat, so this one is stopped at its first tick.
        KillTimer(hwnd, hover_timer);
        if (s->hover_index < 0)
            hide_popup_help();
        else
        {
            // The text opens as a child of the bar's parent, so the bar's small area doesn't clip
            // it. The font belongs to the bar's state, which is why WM_DESTROY closes the text
            // first.
            show_popup_help(s->tooltips[s->hover_index], s->parent, &s->font);
            SetTimer(hwnd, hide_timer, hide_delay, nullptr);
        }
    }
    else if (id == hide_timer)
        end_hover(hwnd, s);
}

bool create_bar_state(HWND hwnd, const CREATESTRUCTW *cs)
{
    const image_bar_create *c = (const image_bar_create *)cs->lpCreateParams;
    // Zeroed memory leaves the buttons up and enabled, with no capture or press recorded.
    image_bar *s = (image_bar *)std::calloc(1, sizeof(image_bar));
    if (!s)
        return false;
    set_window_state(hwnd, s);
    // For a child window the menu field of the creation data holds the control id.
    s->control_id = (int32_t)(intptr_t)cs->hMenu;
    s->parent = cs->hwndParent;
    s->mode = c->mode;
    s->button_size = c->button_size;
    s->columns = c->columns;
    s->rows = c->rows;
    for (int i = 0; i < button_count(s); i++)
    {
        clear_pixel_buffer(&s->bitmaps[i]);
        if (c->names && c->names[i] && c->button_size > 0)
            load_ui_bitmap(&s->bitmaps[i], c->names[i], c->button_size, c->button_size);
        // The texts are copied, so the caller's arrays need to live only until create_image_bar
        // returns.
        s->tooltips[i] = copy_owned_text(c->tooltips ? c->tooltips[i] : nullptr);
    }
    // A radio bar starts with its first button down, and no message tells the parent.
    if (s->mode == image_bar_radio && button_count(s) > 0)
        s->button_down[0] = 1;
    // Zero would mean that the first button is hovered, so none has to be set explicitly.
    s->hover_index = -1;
    init_ui_font(s->parent, &s->font);
    return true;
}

LRESULT image_bar_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    image_bar *s = bar_state(hwnd);
    switch (message)
    {
    // Returning -1 makes CreateWindowExW destroy the window and return null.
    case WM_CREATE: return create_bar_state(hwnd, (const CREATESTRUCTW *)lparam) ? 0 : -1;
    case WM_PAINT:
        if (s)
        {
            image_bar_paint_bar(hwnd, s);
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        if (s)
            press(hwnd, s, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam), message == WM_RBUTTONDOWN);
        return 0;
    case WM_LBUTTONUP:
        if (s)
            release(hwnd, s);
        return 0;
    case WM_MOUSEMOVE:
        // These macros keep the sign; under capture, coordinates left of or above the bar are
        // negative.
        if (s)
            mouse_move(hwnd, s, GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam));
        return 0;
    case WM_TIMER:
        if (s)
            timer_tick(hwnd, s, wparam);
        return 0;
    case WM_DESTROY:
        if (s)
        {
            KillTimer(hwnd, hover_timer);
            KillTimer(hwnd, hide_timer);
            // The help window may still use this bar's font, so it is closed before the font is
            // deleted and the state freed.
            hide_popup_help();
            delete_gdi_object((HGDIOBJ *)&s->font.font);
            for (int i = 0; i < button_count(s); i++)
            {
                free_pixel_buffer(&s->bitmaps[i]);
                std::free(s->tooltips[i]);
            }
            std::free(s);
            set_window_state(hwnd, nullptr);
        }
        return 0;
    default: break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

void register_class(const char16_t *name, UINT style, WNDPROC proc, int brush)
{
    register_window_class({.name = name, .proc = proc, .style = style, .background = brush});
}

} // namespace

HWND create_image_bar(int x, int y, int mode, int button_size, int columns, int rows,
                      const char16_t *const *bitmap_names, const char16_t *const *tooltips, HWND parent, int control_id)
{
    // The limit protects the fixed arrays in image_bar, which are indexed without further checks
    // while the bar is built and painted.
    if (columns < 0 || rows < 0 || columns * rows > image_bar_max_buttons || button_size < 0)
        return nullptr;
    register_class(u"image bar", CS_HREDRAW | CS_VREDRAW, image_bar_window_proc, GRAY_BRUSH);
    image_bar_create c{mode, button_size, columns, rows, bitmap_names, tooltips};
    const int cell = button_size + 5;
    // WS_BORDER takes one pixel on each side, which the extra 2 make up for: 5 columns of size 32
    // give a window 187 wide with 185 inside, exactly 5 cells.
    return CreateWindowExW(0, u"image bar", u"", WS_CHILD | WS_VISIBLE | WS_BORDER, x, y, columns * cell + 2,
                           rows * cell + 2, parent, (HMENU)(intptr_t)control_id, nullptr, &c);
}

// The class name is checked before the state pointer is used, since another window's pointer would
// be read as an image_bar. A name too long for the buffer is cut off and doesn't match.
image_bar *get_image_bar(HWND bar)
{
    if (!bar || !IsWindow(bar))
        return nullptr;
    char16_t name[16];
    if (!GetClassNameW(bar, name, 16) || !is_same_text_nocase(name, u"IMAGE BAR"))
        return nullptr;
    return bar_state(bar);
}

bool is_image_bar_button_down(HWND bar, int i)
{
    image_bar *s = get_image_bar(bar);
    return valid_index(s, i) && s->button_down[i];
}

int get_image_bar_first_down(HWND bar)
{
    image_bar *s = get_image_bar(bar);
    if (!s)
        return -1;
    for (int i = 0; i < button_count(s); i++)
    {
        if (s->button_down[i])
            return i;
    }
    return -1;
}

// Changes this one button only, also in radio mode, and sends no message. Use
// select_image_bar_button to move a radio selection.
void set_image_bar_button_down(HWND bar, int i, bool down)
{
    image_bar *s = get_image_bar(bar);
    if (!valid_index(s, i))
        return;
    s->button_down[i] = down;
    InvalidateRect(bar, nullptr, TRUE);
}

void select_image_bar_button(HWND bar, int i)
{
    image_bar *s = get_image_bar(bar);
    // If the button is already down the others are left as they are, even if some of them are down
    // too.
    if (!valid_index(s, i) || s->button_down[i])
        return;
    for (int k = 0; k < button_count(s); k++)
        s->button_down[k] = k == i;
    InvalidateRect(bar, nullptr, TRUE);
}

void set_image_bar_tooltip(HWND bar, int i, const char16_t *text)
{
    image_bar *s = get_image_bar(bar);
    if (!valid_index(s, i))
        return;
    // The copy is made before the old text is freed, so a failed allocation keeps the old text,
    // and the caller may pass the current text itself.
    char16_t *copy = copy_owned_text(text);
    if (!copy)
        return;
    std::free(s->tooltips[i]);
    s->tooltips[i] = copy;
}

void set_image_bar_button_disabled(HWND bar, int i, bool disabled)
{
    image_bar *s = get_image_bar(bar);
    // An unchanged state returns early and saves a repaint of the whole bar.
    if (!valid_index(s, i) || (s->button_disabled[i] != 0) == disabled)
        return;
    s->button_disabled[i] = disabled;
    InvalidateRect(bar, nullptr, TRUE);
}

void set_image_bar_button_image(HWND bar, int i, const pixel_buffer *image)
{
    image_bar *s = get_image_bar(bar);
    if (!valid_index(s, i) || !image)
        return;
    // A buffer of another size would paint outside its square.
    if (image->width != s->button_size || image->height != s->button_size)
        return;
    copy_pixel_buffer(image, &s->bitmaps[i]);
    InvalidateRect(bar, nullptr, TRUE);
    UpdateWindow(bar);
}

void set_image_bar_button_bitmap(HWND bar, int i, const char16_t *name)
{
    image_bar *s = get_image_bar(bar);
    if (!valid_index(s, i))
        return;
    // The old bitmap goes first, so a null name leaves the button empty.
    free_pixel_buffer(&s->bitmaps[i]);
    if (name && s->button_size > 0)
        load_ui_bitmap(&s->bitmaps[i], name, s->button_size, s->button_size);
    InvalidateRect(bar, nullptr, TRUE);
}

void set_run_button_state(HWND bar, bool busy)
{
    image_bar *s = get_image_bar(bar);
    if (!valid_index(s, 0))
        return;
    free_pixel_buffer(&s->bitmaps[0]);
    load_ui_bitmap(&s->bitmaps[0], busy ? u"Run.bmp" : u"Run Active.bmp", s->button_size, s->button_size);
    // A disabled button sends no click messages, so a run can't be started again from here while
    // busy is set.
    s->button_disabled[0] = busy;
    InvalidateRect(bar, nullptr, TRUE);
}

void show_popup_help(const char16_t *text, HWND parent, const ui_font *font)
{
    if (!text || !font || !parent)
        return;
    const size_t length = get_text_length(text);
    if (length < 1 || length > 100)
        return;
    register_class(u"Popup Help", CS_DBLCLKS, popup_help_window_proc, GRAY_BRUSH);
    // Comes after the checks on the text, so a rejected text leaves an open one in place. From
    // here on the old window is gone, even if creating the new one fails.
    hide_popup_help();
    const int h = font->text_height, s = font->spacing;
    const int width = get_text_width(text, parent, font) + 2 * s;
    const int height = h + 2 * s;
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(parent, &p);
    RECT client;
    GetClientRect(parent, &client);
    // The text normally opens two text heights below the mouse, and moves back inside with 4
    // pixels to spare. With a text height of 16, a tip 24 high, a parent 300 high and the mouse at
    // 270, p.y becomes 240 and the tip covers 272 to 296.
    if (p.x + width > client.right)
        p.x = client.right - width - 4;
    if (p.y + 2 * h + height > client.bottom)
        p.y = client.bottom - 2 * h - height - 4;
    // A tip wider or taller than the parent starts at its corner rather than outside it.
    if (p.x < 0)
        p.x = 0;
    // The window is placed at p.y + 2 * h, so this value puts its top at 0.
    if (p.y + 2 * h < 0)
        p.y = -2 * h;
    popup_help_state *state = (popup_help_state *)std::calloc(1, sizeof(popup_help_state));
    if (!state)
        return;
    state->parent = parent;
    state->font = font;
    copy_text(text, state->text, popup_help_max_text);
    HWND tip = CreateWindowExW(0, u"Popup Help", u"", WS_CHILD | WS_VISIBLE, p.x, p.y + 2 * h, width, height, parent,
                               nullptr, nullptr, state);
    if (!tip)
    {
        std::free(state);
        return;
    }
    current_popup_help = tip;
}

// DestroyWindow runs the help window's WM_DESTROY before it returns, which frees its state.
// Calling this with nothing open does nothing.
void hide_popup_help()
{
    if (current_popup_help)
        DestroyWindow(current_popup_help);
    current_popup_help = nullptr;
}
