/*
 * Implements a child control that edits a range on a 0..10008 scale with four draggable handles.
 * Mouse input becomes a handle number and a scale value, drag_to settles the four limits, and then
 * the cached pixel positions are refreshed, the control repainted and the parent notified. The
 * state sits in one record per window, which the public get and set functions reach through the
 * window handle. A change of the limits has to be followed by update_handle_positions, because hit
 * testing looks at the cached pixels. The first set after creation also fixes what a double-click
 * restores.
 */
#include "controls/range_slider.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "controls/control_messages.h"
#include "controls/range_weight.h"
#include "controls/slider.h"
#include "controls/slider_life_cycle.h"
#include "foundation/window_class.h"
#include "image/color_models.h"
#include "platform/win/win.h"

namespace
{

const char16_t range_slider_class[] = u"Range Slider";
constexpr int scale = 10008;

int range_slider_client_width(HWND hwnd)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    return rc.right;
}

int range_slider_client_height(HWND hwnd)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    return rc.bottom;
}

// Caches the pixels that hit_test compares against, using the client width at the time of the
// call. In a client 556 wide one pixel is worth 18 units, so 5004 lands on 278.
void update_handle_positions(HWND hwnd, range_slider *s)
{
    const int64_t w = range_slider_client_width(hwnd);
    s->x_inner_start = (int)(s->inner_start * w / scale);
    s->x_inner_end = (int)(s->inner_end * w / scale);
    s->x_outer_start = (int)(s->outer_start * w / scale);
    s->x_outer_end = (int)(s->outer_end * w / scale);
}

// SendMessageW returns only after the parent has handled the message, so the record must already
// hold the new values: the parent may read them back inside its handler.
void notify_range_slider(HWND hwnd, const range_slider *s, UINT message)
{
    SendMessageW(GetParent(hwnd), message, (WPARAM)s->control_id, 0);
}

// Returns a handle number for drag_handle, or -1. The upper half offers the inner pair, the lower
// half the outer pair, and the exact middle row nothing. Where both handles of a pair are within
// tolerance, the start handle wins because it is tested first.
int hit_test(HWND hwnd, const range_slider *s, int x, int y)
{
    const int tol = s->font.half_button_size;
    const int half = range_slider_client_height(hwnd) / 2;
    x = std::clamp(x, 0, range_slider_client_width(hwnd));
    if (y < half)
    {
        if (std::abs(x - s->x_inner_start) <= tol)
            return 0;
        if (std::abs(x - s->x_inner_end) <= tol)
            return 1;
    }
    else if (y > half)
    {
        if (std::abs(x - s->x_outer_start) <= tol)
            return 2;
        if (std::abs(x - s->x_outer_end) <= tol)
            return 3;
    }
    return -1;
}

// Inner handles carry their outer partner along; crossing the other inner handle wraps the
// range and pulls the outer limits onto the inner ones.  Outer handles push the inner ones.
void drag_to(range_slider *s, int v)
{
    switch (s->drag_handle)
    {
    case 0:
    case 1:
        if (s->drag_handle == 0)
        {
            // The outer partner moves by the same distance, which keeps the ramp's width until the
            // clamp stops it. With inner 4000..6000 and outer 3000..7000, dragging the inner start
            // to 4500 puts the outer start at 3500. The distance needs the old inner_start, so
            // this line comes before the assignment.
            s->outer_start = std::clamp(s->outer_start + (v - s->inner_start), 0, scale);
            s->inner_start = v;
        }
        else
        {
            s->outer_end = std::clamp(s->outer_end + (v - s->inner_end), 0, scale);
            s->inner_end = v;
        }
        if (s->inner_start <= s->inner_end)
        {
            s->outer_start = std::min(s->outer_start, s->inner_start);
            s->outer_end = std::max(s->outer_end, s->inner_end);
        }
        else
        {
            // From the same start, a drag straight to 6500 passes the inner end: outer_start
            // becomes 5500 above and 6500 here, and outer_end drops from 7000 to 6000. The wrapped
            // range then has no ramps.
            s->outer_start = std::max(s->outer_start, s->inner_start);
            s->outer_end = std::min(s->outer_end, s->inner_end);
        }
        break;
    case 2:
        s->outer_start = v;
        if (s->inner_start <= s->inner_end)
        {
            if (v > s->inner_start)
            {
                // The inner end is pushed too once the inner start reaches it. With inner
                // 4000..6000, a drag to 6500 leaves both inner handles at 6500 and an outer end of
                // 7000 where it was.
                s->inner_start = v;
                if (v > s->inner_end)
                    s->inner_end = v;
                s->outer_end = std::max(s->outer_end, s->inner_end);
            }
        }
        else if (v < s->inner_start)
        {
            // In a wrapped range the outer start belongs above the inner start, so the push goes
            // downwards here.
            s->inner_start = v;
            if (v < s->inner_end)
                s->inner_end = v;
            s->outer_end = std::min(s->outer_end, s->inner_end);
        }
        break;
    case 3:
        s->outer_end = v;
        if (s->inner_start <= s->inner_end)
        {
            if (v < s->inner_end)
            {
                s->inner_end = v;
                if (v < s->inner_start)
                    s->inner_start = v;
                s->outer_start = std::min(s->outer_start, s->inner_start);
            }
        }
        else if (v > s->inner_end)
        {
            s->inner_end = v;
            if (v > s->inner_start)
                s->inner_start = v;
            s->outer_start = std::max(s->outer_start, s->inner_start);
        }
        break;
    }
}

// The weight on a 0..top scale (255 or 4096), the same shape as get_range_weight.
int scaled_weight(int v, const range_slider *s, int top)
{
    const int64_t a = s->inner_start, b = s->inner_end, x = v;
    if (a <= b)
    {
        // An outer limit on the wrong side of its inner partner is pulled onto it, which gives a
        // hard edge. No divisor can be zero, since a ramp needs x >= p and x < a, or the mirror of
        // that. With outer start 2000, inner start 4000 and top 4096, x 3000 gives 1000 * 4096 /
        // 2000 = 2048.
        const int64_t p = std::min<int64_t>(s->outer_start, a), q = std::max<int64_t>(s->outer_end, b);
        if (x >= a && x <= b)
            return top;
        if (x >= p && x < a)
            return (int)((x - p) * top / (a - p));
        if (x > b && x <= q)
            return (int)(top - (x - b) * top / (q - b));
        return 0;
    }
    // Wrapped, the gap from b to a weighs 0 and the ramps rise away from it. With b 2000 and an
    // outer end of 1000, x 1500 gives 4096 - 500 * 4096 / 1000 = 2048, and x below 1000 gives the
    // full top.
    const int64_t q = std::min<int64_t>(s->outer_end, b), p = std::max<int64_t>(s->outer_start, a);
    if (x >= b && x <= a)
        return 0;
    if (x >= q && x < b)
        return (int)(top - (x - q) * top / (b - q));
    if (x > a && x <= p)
        return (int)((x - a) * top / (p - a));
    return top;
}

void draw_triangle(HDC dc, const POINT *points, bool white)
{
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(white ? WHITE_PEN : BLACK_PEN));
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(white ? WHITE_BRUSH : BLACK_BRUSH));
    Polygon(dc, points, 3);
    // The old objects go back before the DC is released; the stock pen and brush need no deletion.
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
}

void paint_range_slider(HWND hwnd, range_slider *s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    const int w = rc.right;
    const int h = s->font.button_size;
    const int sp = s->font.spacing;

    // Repaints are requested without erasing, so this fill is what wipes the triangles from their
    // old places.
    HBRUSH grey = CreateSolidBrush(0x808080);
    FillRect(dc, &rc, grey);
    DeleteObject(grey);

    const int strip_height = h / 2;
    if (w > 0 && strip_height > 0)
    {
        // Dividing by w - 1 makes the last column stand for exactly 10008; a client one pixel wide
        // divides by 1 instead of 0.
        const int last = w > 1 ? w - 1 : 1;
        std::vector<uint32_t> columns((size_t)w);
        for (int i = 0; i < w; i++)
        {
            const int f = (int)((int64_t)i * scale / last);
            if (s->hue_mode)
            {
                int r = 0, g = 0, b = 0;
                // The hue runs across the full width at full saturation and the weight serves as
                // brightness, so positions of weight 0 come out black.
                convert_hsv12_to_rgb8((int)((int64_t)i * 4096 / last), 4096, scaled_weight(f, s, 4096), &r, &g, &b);
                columns[i] = (uint32_t)b | (uint32_t)g << 8 | (uint32_t)r << 16;
            }
            else
            {
                const uint32_t level = get_range_weight(f, s->outer_start, s->outer_end, s->inner_start, s->inner_end);
                columns[i] = level | level << 8 | level << 16;
            }
        }
        draw_column_strip(dc, 0, h / 2, columns.data(), w, strip_height);
    }

    // Scaling by w - 1 keeps the tip for 10008 on the last column instead of one past it. With a
    // button size of 20, the inner triangles span 0..10, the strip 10..20 and the outer triangles
    // 20..30.
    auto x_of = [&](int value) { return (int)((int64_t)(w - 1) * value / scale); };
    int x = x_of(s->inner_start);
    const POINT inner_start[3] = {{x, 0}, {x + sp, h / 2}, {x, h / 2}};
    x = x_of(s->inner_end);
    const POINT inner_end[3] = {{x, 0}, {x, h / 2}, {x - sp, h / 2}};
    x = x_of(s->outer_start);
    const POINT outer_start[3] = {{x, h}, {x + sp, 3 * h / 2}, {x, 3 * h / 2}};
    x = x_of(s->outer_end);
    const POINT outer_end[3] = {{x, h}, {x, 3 * h / 2}, {x - sp, 3 * h / 2}};
    draw_triangle(dc, inner_start, true);
    draw_triangle(dc, inner_end, true);
    draw_triangle(dc, outer_start, false);
    draw_triangle(dc, outer_end, false);
    EndPaint(hwnd, &ps);
}

void restore_reset_values(HWND hwnd, range_slider *s)
{
    s->inner_start = s->reset_inner_start;
    s->inner_end = s->reset_inner_end;
    s->outer_start = s->reset_outer_start;
    s->outer_end = s->reset_outer_end;
    update_handle_positions(hwnd, s);
    InvalidateRect(hwnd, nullptr, FALSE);
}

LRESULT range_slider_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    range_slider *s = get_window_state<range_slider>(hwnd);
    // Signed halves, because a captured drag can leave the window to the left or the top and
    // report negative coordinates.
    const int x = (int16_t)LOWORD(lparam);
    const int y = (int16_t)HIWORD(lparam);
    LRESULT result;
    if (handle_slider_life_cycle(hwnd, message, s, update_handle_positions, paint_range_slider, &result))
        return result;
    switch (message)
    {
    case WM_CREATE:
        s = create_slider_record<range_slider>(hwnd, lparam);
        if (!s)
            return -1;
        s->first_set = 1;
        s->inner_start = s->inner_end = scale;
        s->reset_inner_start = s->reset_inner_end = scale;
        // No drag is marked by -1, as 0 already means the inner start handle.
        s->drag_handle = -1;
        update_handle_positions(hwnd, s);
        return 0;
    case WM_LBUTTONDOWN:
        notify_range_slider(hwnd, s, control_clicked_message);
        s->drag_handle = hit_test(hwnd, s, x, y);
        if (s->drag_handle != -1)
            SetCapture(hwnd);
        return 0;
    case WM_MOUSEMOVE:
        if (s->drag_handle == -1)
        {
            SetCursor(LoadCursorW(nullptr, hit_test(hwnd, s, x, y) != -1 ? IDC_SIZEWE : IDC_ARROW));
            return 0;
        }
        else
        {
            const int w = range_slider_client_width(hwnd);
            // With a client 556 wide, x 139 gives 139 * 10008 / 556 = 2502. A width of 0 gives 0
            // rather than a division by zero.
            const int v = w > 0 ? std::clamp((int)((int64_t)std::clamp(x, 0, w) * scale / w), 0, scale) : 0;
            drag_to(s, v);
            update_handle_positions(hwnd, s);
            InvalidateRect(hwnd, nullptr, FALSE);
            notify_range_slider(hwnd, s, slider_moved_message);
        }
        return 0;
    case WM_LBUTTONUP:
        if (s->drag_handle != -1)
        {
            // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED straight back to this
            // procedure.
            s->drag_handle = -1;
            ReleaseCapture();
            notify_range_slider(hwnd, s, slider_moved_message);
            notify_range_slider(hwnd, s, slider_released_message);
        }
        return 0;
    // The button-up that follows a double-click finds no drag in progress, so the two messages
    // sent here are not repeated.
    case WM_LBUTTONDBLCLK:
        restore_reset_values(hwnd, s);
        notify_range_slider(hwnd, s, slider_moved_message);
        notify_range_slider(hwnd, s, slider_released_message);
        return 0;
    // Losing the capture to another window ends the drag at its last position, without a released
    // message.
    case WM_CAPTURECHANGED:
        if (s && (HWND)lparam != hwnd)
            s->drag_handle = -1;
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

void register_range_slider_class()
{
    register_window_class(
        {.name = range_slider_class, .proc = range_slider_proc, .style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS});
}

} // namespace

HWND create_range_slider(int x, int y, int width, HWND parent, int control_id)
{
    register_range_slider_class();
    // This font only supplies the control's height and is deleted again below.
    ui_font font;
    init_ui_font(parent, &font);
    // Can live on the stack, because WM_CREATE, which receives its address, runs before
    // CreateWindowExW returns.
    slider_create_data data{control_id};
    HWND hwnd = CreateWindowExW(0, range_slider_class, u"", WS_CHILD | WS_VISIBLE, x, y, width, font.large_button_size,
                                parent, (HMENU)(intptr_t)control_id, GetModuleHandleW(nullptr), &data);
    delete_gdi_object(&font.font);
    return hwnd;
}

range_slider *get_range_slider_state(HWND control)
{
    return get_window_state<range_slider>(control, range_slider_class);
}

void get_range_slider_values(HWND control, int *inner_start, int *inner_end, int *outer_start, int *outer_end)
{
    const range_slider *s = get_range_slider_state(control);
    if (!s)
        return;
    if (inner_start)
        *inner_start = s->inner_start;
    if (inner_end)
        *inner_end = s->inner_end;
    if (outer_start)
        *outer_start = s->outer_start;
    if (outer_end)
        *outer_end = s->outer_end;
}

void set_range_slider_values(HWND control, int inner_start, int inner_end, int outer_start, int outer_end, int hue_mode)
{
    range_slider *s = get_range_slider_state(control);
    if (!s)
        return;
    s->inner_start = inner_start;
    s->inner_end = inner_end;
    s->outer_start = outer_start;
    s->outer_end = outer_end;
    s->hue_mode = hue_mode;
    update_handle_positions(control, s);
    // Later calls leave the reset values alone, so a double-click returns to the first values set,
    // not the latest. The hue mode is not part of the reset.
    if (s->first_set)
    {
        s->first_set = 0;
        s->reset_inner_start = inner_start;
        s->reset_inner_end = inner_end;
        s->reset_outer_start = outer_start;
        s->reset_outer_end = outer_end;
    }
    InvalidateRect(control, nullptr, FALSE);
}
