/*
 * Runs a horizontal slider window whose state record holds values on the 0..10008 scale and the
 * pixel positions derived from them. Mouse messages reach the press, move, release and
 * double-click routines, which change the record, invalidate the window and notify the parent;
 * painting then reads the stored positions. The drag state set by a press decides what later moves
 * and the release do. Calls from outside find the record through the window, change it and repaint
 * without notifying the parent. The tick, packing and colour strip helpers need no slider record.
 */
#include "controls/slider.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "controls/control_messages.h"
#include "controls/slider_life_cycle.h"
#include "foundation/pixel_math.h"
#include "foundation/window_class.h"
#include "platform/win/win.h"

namespace
{

const char16_t slider_class[] = u"Slider";

// A control narrower than its two margins still has a scale of one pixel.
int usable_width(HWND hwnd, const slider *s)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    const int w = rc.right - 2 * s->margin;
    return w > 0 ? w : 1;
}

// Truncates: with margin 4 and w 200, value 5004 lands at 4 + 100 = 104, but 5000 gives 99.9 and
// lands at 103. Pixels are coarser than values, so the value is kept and the position derived from
// it.
int value_to_x(const slider *s, int v, int w)
{
    return s->margin + (int)((int64_t)v * w / slider_scale);
}

// Inverse of value_to_x; x must already lie between margin and margin + w for the result to stay
// in 0..10008. With margin 4 and w 200, x 104 gives 5004.
int x_to_value(const slider *s, int x, int w)
{
    return (int)((int64_t)(x - s->margin) * slider_scale / w);
}

// Needed after a change of values or of window width. A single thumb keeps x2 equal to x1.
void update_thumb_positions(HWND hwnd, slider *s)
{
    const int w = usable_width(hwnd, s);
    s->x1 = value_to_x(s, s->value1, w);
    s->x2 = s->value2 == -1 ? s->x1 : value_to_x(s, s->value2, w);
}

void notify(HWND hwnd, const slider *s, UINT message)
{
    SendMessageW(GetParent(hwnd), message, (WPARAM)s->control_id, pack_slider_values(s->value1, s->value2));
}

// Moves the dragged thumb to x (and its value with it), then reports the values.
void jump_thumb(HWND hwnd, slider *s, int x)
{
    const int w = usable_width(hwnd, s);
    int *thumb_x = s->drag_thumb == 2 ? &s->x2 : &s->x1;
    // A press on the thumb's own pixel keeps the exact value instead of rounding it to that pixel;
    // the parent is notified either way.
    if (*thumb_x != x)
    {
        *thumb_x = x;
        if (s->drag_thumb == 2)
            s->value2 = x_to_value(s, x, w);
        else
        {
            s->value1 = x_to_value(s, x, w);
            if (s->value2 == -1)
                s->x2 = s->x1;
        }
        InvalidateRect(hwnd, nullptr, FALSE);
    }
    notify(hwnd, s, slider_moved_message);
}

void slider_press(HWND hwnd, slider *s, WPARAM keys, int x, int y)
{
    SendMessageW(GetParent(hwnd), control_clicked_message, 0, 0);
    RECT rc;
    GetClientRect(hwnd, &rc);
    const int w = usable_width(hwnd, s);
    s->anchor_x = clamp_int(x, s->margin, s->margin + w);
    s->anchor_value1 = s->value1;
    s->anchor_value2 = s->value2;
    s->anchor_y = clamp_int(y, 0, rc.bottom);
    // With two thumbs the height of the press chooses: at line height 16, y 0 to 7 takes the
    // second thumb, drawn above, and 8 or more the first.
    const int thumb = s->value2 == -1 ? 1 : s->anchor_y < s->font.line_height / 2 ? 2 : 1;
    SetCapture(hwnd);
    if (keys & MK_CONTROL)
    {
        // A Ctrl+click moves the thumb 4 pixels towards the click, or 1 with Shift, stopping at
        // the ends of the scale. A click right on the thumb counts as a step to the right.
        const int step = keys & MK_SHIFT ? 1 : 4;
        int *thumb_x = thumb == 2 ? &s->x2 : &s->x1;
        if (s->anchor_x < *thumb_x)
            *thumb_x = *thumb_x - step < s->margin ? s->margin : *thumb_x - step;
        else
            *thumb_x = *thumb_x + step > s->margin + w ? s->margin + w : *thumb_x + step;
        const int v = x_to_value(s, *thumb_x, w);
        if (thumb == 2)
            s->value2 = v;
        else
        {
            s->value1 = v;
            if (s->value2 == -1)
                s->x2 = s->x1;
        }
        InvalidateRect(hwnd, nullptr, FALSE);
        // 99 makes move ignore the mouse while slider_release still reports, so the parent hears
        // of the nudge when the button comes up.
        s->drag_thumb = 99;
        return;
    }
    s->drag_thumb = thumb;
    jump_thumb(hwnd, s, s->anchor_x);
}

void move(HWND hwnd, slider *s, WPARAM keys, int x, int y)
{
    if (s->drag_thumb != 1 && s->drag_thumb != 2)
        return;
    const int w = usable_width(hwnd, s);
    if (keys & MK_SHIFT)
    {
        // Fine adjustment: 625 units across the whole usable width, from the anchor.
        const int d = (int)((int64_t)(x - s->anchor_x) * 625 / w);
        if (s->drag_thumb == 2)
        {
            s->value2 = clamp_int(s->anchor_value2 + d, 0, slider_scale);
            s->x2 = value_to_x(s, s->value2, w);
        }
        else
        {
            s->value1 = clamp_int(s->anchor_value1 + d, 0, slider_scale);
            s->x1 = value_to_x(s, s->value1, w);
            if (s->value2 == -1)
                s->x2 = s->x1;
        }
        InvalidateRect(hwnd, nullptr, FALSE);
        notify(hwnd, s, slider_moved_message);
        return;
    }
    // Plain movement renews the anchor each time, so pressing Shift in mid-drag continues from the
    // present value without a jump.
    s->anchor_value1 = s->value1;
    s->anchor_value2 = s->value2;
    s->anchor_y = y;
    s->anchor_x = clamp_int(x, s->margin, s->margin + w);
    jump_thumb(hwnd, s, s->anchor_x);
}

void slider_release(HWND hwnd, slider *s)
{
    if (s->drag_thumb == 0)
        return;
    // Cleared before the capture goes, as ReleaseCapture itself brings a WM_CAPTURECHANGED. The
    // button-up that follows a double click finds 0 and returns above, so nothing is reported
    // twice.
    s->drag_thumb = 0;
    ReleaseCapture();
    notify(hwnd, s, slider_moved_message);
    notify(hwnd, s, slider_released_message);
}

void double_click(HWND hwnd, slider *s, WPARAM keys)
{
    // Nothing to restore before the first set call.
    if (keys & (MK_CONTROL | MK_SHIFT) || s->reset_blocked || s->reset_value1 == slider_no_reset)
        return;
    s->value1 = s->reset_value1;
    s->value2 = s->reset_value2;
    update_thumb_positions(hwnd, s);
    InvalidateRect(hwnd, nullptr, FALSE);
    // The double click starts no drag, so it sends both messages itself; a parent that acts on the
    // release alone still sees the reset.
    notify(hwnd, s, slider_moved_message);
    notify(hwnd, s, slider_released_message);
}

// A five-cornered pointer whose outline uses the pen the caller has selected. With tip_y 8, edge_y
// 0 and q 4, dir is -1: the tip is at 8, the shoulders at 4 and the flat end at 0.
void draw_thumb(HDC dc, int x, int tip_y, int q, int edge_y, COLORREF fill)
{
    const int dir = edge_y > tip_y ? 1 : -1;
    const POINT points[5] = {
        {x, tip_y}, {x - q, edge_y - dir * q}, {x - q, edge_y}, {x + q, edge_y}, {x + q, edge_y - dir * q}};
    HBRUSH brush = CreateSolidBrush(fill);
    HGDIOBJ old_brush = SelectObject(dc, brush);
    Polygon(dc, points, 5);
    SelectObject(dc, old_brush);
    DeleteObject(brush);
}

void slider_paint(HWND hwnd, slider *s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    const int h = s->font.line_height;
    const int w = usable_width(hwnd, s);

    HBRUSH background = CreateSolidBrush(s->background);
    FillRect(dc, &rc, background);
    DeleteObject(background);

    HPEN scale_pen = CreatePen(PS_SOLID, 1, s->disabled ? 0x909090 : 0x000000);
    HGDIOBJ old_pen = SelectObject(dc, scale_pen);
    MoveToEx(dc, s->margin, h / 2, nullptr);
    LineTo(dc, s->margin + w, h / 2);
    // One more tick than intervals, so both ends of the scale are marked; x is worked out from i
    // each time so rounding does not add up.
    const int n = get_slider_tick_count(w);
    for (int i = 0; i <= n; i++)
    {
        const int x = s->margin + i * w / n;
        const int b = get_slider_tick_inset(i, w, h);
        MoveToEx(dc, x, b, nullptr);
        LineTo(dc, x, h - b);
    }

    if (!s->disabled)
    {
        HPEN outline = CreatePen(PS_SOLID, 1, 0x808080);
        SelectObject(dc, outline);
        const int q = h / 4;
        const COLORREF light = s->dark_thumb ? 0x000000 : 0xFFFFFF;
        const bool single = s->value2 == -1;
        draw_thumb(dc, single ? s->x1 : s->x2, h / 2, q, 0, light);
        draw_thumb(dc, s->x1, h / 2, q, h, single ? light : 0x000000);
        // The outline pen must leave the device context before it can be deleted; the same holds
        // for scale_pen below.
        SelectObject(dc, scale_pen);
        DeleteObject(outline);
    }
    SelectObject(dc, old_pen);
    DeleteObject(scale_pen);
    EndPaint(hwnd, &ps);
}

LRESULT slider_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    slider *s = get_window_state<slider>(hwnd);
    // Signed, because captured mouse movement can lie left of or above the window. Other messages
    // compute x and y too but do not use them.
    const int x = (int16_t)LOWORD(lparam);
    const int y = (int16_t)HIWORD(lparam);
    LRESULT result;
    if (handle_slider_life_cycle(hwnd, message, s, update_thumb_positions, slider_paint, &result))
        return result;
    switch (message)
    {
    case WM_CREATE:
        s = create_slider_record<slider>(hwnd, lparam);
        if (!s)
            return -1;
        // The record arrives zeroed, so just the fields with another starting value are set. The
        // reset markers make the first store_values call record its pair.
        s->value2 = -1;
        s->margin = s->font.line_height / 4;
        s->x1 = s->x2 = s->margin;
        s->reset_value1 = s->reset_value2 = slider_no_reset;
        s->background = 0x808080;
        return 0;
    case WM_LBUTTONDOWN: slider_press(hwnd, s, wparam, x, y); return 0;
    case WM_MOUSEMOVE: move(hwnd, s, wparam, x, y); return 0;
    case WM_LBUTTONUP: slider_release(hwnd, s); return 0;
    case WM_LBUTTONDBLCLK: double_click(hwnd, s, wparam); return 0;
    case WM_CAPTURECHANGED:
        // Capture taken away mid-drag: stop following the mouse.
        if (s && (HWND)lparam != hwnd)
            s->drag_thumb = 0;
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

void register_slider_class()
{
    // CS_DBLCLKS is what makes Windows send WM_LBUTTONDBLCLK; the redraw styles repaint the whole
    // scale when its size changes.
    register_window_class({.name = slider_class,
                           .proc = slider_proc,
                           .style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS,
                           .background = WHITE_BRUSH});
}

void store_values(HWND control, int value1, int value2, int block)
{
    slider *s = get_slider_state(control);
    if (!s)
        return;
    s->value1 = value1;
    s->value2 = value2;
    s->reset_blocked = block ? 1 : 0;
    update_thumb_positions(control, s);
    // The first pair stored becomes the double-click target; later calls change the values but not
    // the target.
    if (s->reset_value1 == slider_no_reset)
    {
        s->reset_value1 = value1;
        s->reset_value2 = value2;
    }
    InvalidateRect(control, nullptr, FALSE);
}

} // namespace

LPARAM pack_slider_values(int low_word, int high_word)
{
    // Masking keeps a negative low word out of the high one. A single thumb at 5004 packs as
    // 0xFFFF138C, so readers must take each word as a signed 16-bit number.
    const uint32_t packed = ((uint32_t)(high_word & 0xFFFF) << 16) | (uint32_t)(low_word & 0xFFFF);
    return (LPARAM)(int32_t)packed;
}

int get_slider_tick_count(int w)
{
    // Each threshold gives intervals of at least 4 pixels: 128/32, 256/64 and 512/128.
    return w >= 512 ? 128 : w >= 256 ? 64 : w >= 128 ? 32 : 16;
}

// A smaller inset makes a longer tick. The width thresholds must match get_slider_tick_count: each
// count is four times the period used here, so full-height ticks fall on the quarters. At w 600
// and h 16, tick 32 has inset 0, tick 16 has 1, tick 20 has 2 and odd ticks have 5.
int get_slider_tick_inset(int i, int w, int h)
{
    if (i % 2)
        return h / 3;
    if (w >= 512)
    {
        const int m = i % 32;
        return m == 0 ? 0 : m == 16 ? h / 16 : m == 8 || m == 24 ? h / 8 : i % 8 == 4 ? h / 6 : h / 4;
    }
    if (w >= 256)
    {
        const int m = i % 16;
        return m == 0 ? 0 : m == 8 ? h / 16 : m == 4 || m == 12 ? h / 8 : h / 4;
    }
    if (w >= 128)
    {
        const int m = i % 8;
        return m == 0 ? 0 : m == 4 ? h / 8 : h / 4;
    }
    return i % 4 == 0 ? 0 : h / 6;
}

void draw_column_strip(HDC dc, int x, int y, const uint32_t *columns, int n, int rows)
{
    if (n <= 0 || rows <= 0)
        return;
    // The rows are identical, so the bottom-up order of the bitmap does not matter, and 32-bit
    // pixels need no row padding.
    std::vector<uint32_t> pixels((size_t)n * rows);
    for (int row = 0; row < rows; row++)
        std::memcpy(&pixels[(size_t)row * n], columns, (size_t)n * sizeof(uint32_t));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = n;
    info.bmiHeader.biHeight = rows;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(dc, x, y, (DWORD)n, (DWORD)rows, 0, 0, 0, (UINT)rows, pixels.data(), &info, DIB_RGB_COLORS);
}

HWND create_slider(int x, int y, int width, HWND parent, int control_id)
{
    register_slider_class();
    ui_font font;
    init_ui_font(parent, &font);
    // May live on the stack: WM_CREATE reads it before CreateWindowExW returns. The font here
    // serves just for the window height; the control makes its own.
    slider_create_data data{control_id};
    HWND hwnd = CreateWindowExW(0, slider_class, u"", WS_CHILD | WS_VISIBLE, x, y, width, font.line_height, parent,
                                (HMENU)(intptr_t)control_id, GetModuleHandleW(nullptr), &data);
    delete_gdi_object(&font.font);
    return hwnd;
}

slider *get_slider_state(HWND control)
{
    return get_window_state<slider>(control, slider_class);
}

void get_slider_values(HWND control, int *value1, int *value2)
{
    const slider *s = get_slider_state(control);
    // For a window that is not a slider the caller's variables stay untouched, so they need a
    // starting value.
    if (!s)
        return;
    if (value1)
        *value1 = s->value1;
    if (value2)
        *value2 = s->value2;
}

void set_slider_values(HWND control, int value1, int value2)
{
    store_values(control, value1, value2, 0);
}

void set_slider_values_ex(HWND control, int value1, int value2, int block)
{
    store_values(control, value1, value2, block);
}

void set_slider_disabled(HWND control, int disabled)
{
    slider *s = get_slider_state(control);
    if (!s)
        return;
    s->disabled = disabled ? 1 : 0;
    // Disabling the window stops its mouse input; the flag makes slider_paint grey the scale and
    // leave out the thumbs.
    EnableWindow(control, !disabled);
    InvalidateRect(control, nullptr, FALSE);
}

void set_slider_dark_thumb(HWND control)
{
    slider *s = get_slider_state(control);
    if (!s)
        return;
    s->dark_thumb = 1;
    InvalidateRect(control, nullptr, FALSE);
}
