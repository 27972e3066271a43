/*
 * Runs two slider windows, each with two handles, from their window procedures. Mouse messages
 * change the values in the window's own record, ask for a repaint and send the new pair to the
 * parent, while painting reads the same record. The set functions write the record from the
 * program's side and send nothing, so a parent may call them while handling a notification. The
 * threshold half keeps the handle pixels beside the values and must refresh them after a change of
 * value, margin or width. The dynamic range half works its pixels out from the levels whenever it
 * needs them.
 */
#include "controls/threshold_slider.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "controls/control_messages.h"
#include "controls/slider.h"
#include "controls/slider_life_cycle.h"
#include "foundation/window_class.h"
#include "platform/win/win.h"

namespace
{

const char16_t threshold_class[] = u"Threshold Slider";
const char16_t dynamic_range_class[] = u"Dynamic Range Slider";

RECT client_rect(HWND hwnd)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    return rc;
}

void fill_grey(HDC dc, const RECT &rc)
{
    HBRUSH grey = CreateSolidBrush(0x808080);
    FillRect(dc, &rc, grey);
    DeleteObject(grey);
}

void draw_filled(HDC dc, const POINT *points, int count, COLORREF pen_color, COLORREF fill)
{
    HPEN pen = CreatePen(PS_SOLID, 1, pen_color);
    HBRUSH brush = CreateSolidBrush(fill);
    HGDIOBJ old_pen = SelectObject(dc, pen);
    HGDIOBJ old_brush = SelectObject(dc, brush);
    Polygon(dc, points, count);
    // The old pen and brush go back into the device context before the deletes, because GDI does
    // not delete an object that is still selected.
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(brush);
    DeleteObject(pen);
}

// ---------------------------------------------------------------------------------------------
// Threshold Slider

constexpr int threshold_scale = 10008;

// A control narrower than its two margins still has a scale of one pixel.
int threshold_usable_width(HWND hwnd, const threshold_slider *s)
{
    const int w = client_rect(hwnd).right - 2 * s->margin;
    return w > 0 ? w : 1;
}

// Derives both handle pixels from the values, for threshold_hit and the painting to read. With
// margin 4 and a usable width of 200, a value of 5004 lands at 4 + 5004 * 200 / 10008 = 104. The
// width is held in 64 bits so that the product cannot overflow.
void update_threshold_positions(HWND hwnd, threshold_slider *s)
{
    const int64_t w = threshold_usable_width(hwnd, s);
    s->x_high = s->margin + (int)(s->high * w / threshold_scale);
    s->x_low = s->margin + (int)(s->low * w / threshold_scale);
}

// High is passed first and so travels in the low word, the reverse of the dynamic range
// notification. SendMessageW returns after the parent has handled the message, so the record must
// be consistent before this call.
void notify_threshold(HWND hwnd, const threshold_slider *s, UINT message)
{
    SendMessageW(GetParent(hwnd), message, (WPARAM)s->control_id, pack_slider_values(s->high, s->low));
}

// Keeps low <= high during a drag by letting the moved handle push the other one along. With low
// at 4000, dragging high down to 3000 sets low to 3000 too. The pixel is copied with the value, so
// the two handles meet exactly.
void push_threshold_partner(threshold_slider *s)
{
    if (s->drag_handle == 1 && s->high < s->low)
    {
        s->low = s->high;
        s->x_low = s->x_high;
    }
    else if (s->drag_handle == 2 && s->low > s->high)
    {
        s->high = s->low;
        s->x_high = s->x_low;
    }
}

// Returns the drag_handle code for a client x: 2 for low, 1 for high, -1 for neither. Low is
// tested first and wins where the handles overlap; from a shared spot it can move left alone or
// push high to the right.
int threshold_hit(const threshold_slider *s, int x)
{
    const int tol = s->font.half_button_size;
    if (std::abs(x - s->x_low) <= tol)
        return 2;
    if (std::abs(x - s->x_high) <= tol)
        return 1;
    return -1;
}

void threshold_press(HWND hwnd, threshold_slider *s, int x, int y)
{
    SendMessageW(GetParent(hwnd), control_clicked_message, (WPARAM)s->control_id, 0);
    const int w = threshold_usable_width(hwnd, s);
    // The press is held to the track before the hit test, so a click in the margin counts as one
    // on the end of the scale: with margin 4, x = 0 is tested as 4. The values stored beside it
    // are the starting point for a Shift drag.
    s->anchor_x = std::clamp(x, s->margin, s->margin + w);
    s->anchor_high = s->high;
    s->anchor_low = s->low;
    s->anchor_y = std::clamp(y, 0, (int)client_rect(hwnd).bottom);
    s->drag_handle = threshold_hit(s, s->anchor_x);
    if (s->drag_handle != -1)
    {
        // With the capture set, moves and the button release reach this window even when the
        // pointer has left it.
        SetCapture(hwnd);
        SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
    }
    else
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

// Without a grabbed handle this just shows by the cursor whether a press here would take one.
// During a drag it changes the grabbed value, settles the other one and then reports both.
void threshold_move(HWND hwnd, threshold_slider *s, WPARAM keys, int x, int y)
{
    if (s->drag_handle == -1)
    {
        SetCursor(LoadCursorW(nullptr, threshold_hit(s, x) != -1 ? IDC_SIZEWE : IDC_ARROW));
        return;
    }
    SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
    const int w = threshold_usable_width(hwnd, s);
    int *value = s->drag_handle == 1 ? &s->high : &s->low;
    int *value_x = s->drag_handle == 1 ? &s->x_high : &s->x_low;
    if (keys & MK_SHIFT)
    {
        // Fine adjustment: 625 units across the whole usable width, from the anchor.
        const int d = (int)((int64_t)(x - s->anchor_x) * 625 / w);
        // The step is measured from the anchor and not from the previous move, so rounding does
        // not add up over a long drag. With a usable width of 200, moving 10 pixels right adds 10
        // * 625 / 200 = 31 units, where a plain move adds about 500.
        const int anchor = s->drag_handle == 1 ? s->anchor_high : s->anchor_low;
        *value = std::clamp(anchor + d, 0, threshold_scale);
        *value_x = s->margin + (int)((int64_t)*value * w / threshold_scale);
    }
    else
    {
        // A plain move renews the anchors, so when Shift goes down later in the drag the distance
        // is counted from this x and not from the button press.
        s->anchor_high = s->high;
        s->anchor_low = s->low;
        s->anchor_y = y;
        s->anchor_x = std::clamp(x, s->margin, s->margin + w);
        // One pixel stands for many values, so a handle that stays on its pixel keeps its exact
        // value. At a usable width of 200 a value of 5020 sits 100 pixels along; converting that
        // pixel back would turn it into 5004.
        if (s->anchor_x != *value_x)
        {
            *value_x = s->anchor_x;
            *value = (int)((int64_t)(s->anchor_x - s->margin) * threshold_scale / w);
        }
    }
    // The pair is put in order before the repaint is requested and the parent is told, so neither
    // sees low above high from a drag.
    push_threshold_partner(s);
    InvalidateRect(hwnd, nullptr, FALSE);
    notify_threshold(hwnd, s, slider_moved_message);
}

// Paints from the back forward: grey ground, ramp, scale line with ticks, then the handles over
// them. The vertical measures are ninths of the button size, which is also the height the control
// is created with.
void paint_threshold(HWND hwnd, threshold_slider *s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    const RECT rc = client_rect(hwnd);
    const int big = s->font.button_size;
    const int h = s->font.line_height;
    const int w = threshold_usable_width(hwnd, s);
    const int y0 = 4 * big / 9, y1 = 5 * big / 9;
    fill_grey(dc, rc);

    // The ramp has w + 2 columns, numbered 0 to w + 1. Dividing by w + 1 below makes the first
    // column stand for exactly 0 and the last for exactly 10008.
    std::vector<uint32_t> ramp((size_t)w + 2);
    for (int i = 0; i < w + 2; i++)
    {
        const int f = (int)((int64_t)i * threshold_scale / (w + 1));
        uint32_t level;
        // The order of these tests keeps the division valid. When low equals or exceeds high, one
        // of the first two branches takes every f, so the last one runs with high - low above
        // zero. It rounds to nearest: low 2000, high 6000 and f 4000 give (2000 * 510 + 4000) /
        // 8000 = 128.
        if (f <= s->low)
            level = 0;
        else if (f >= s->high)
            level = 255;
        else
            level = (uint32_t)(((int64_t)(f - s->low) * 510 + (s->high - s->low)) / (2 * (int64_t)(s->high - s->low)));
        ramp[i] = level | level << 8 | level << 16;
    }
    draw_column_strip(dc, s->margin, y0 + 1, ramp.data(), w + 2, y1 - y0);

    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    MoveToEx(dc, s->margin, y0, nullptr);
    LineTo(dc, s->margin + w, y0);
    const int n = get_slider_tick_count(w);
    // The loop includes n, so there is a tick at both ends of the line. Multiplying before
    // dividing spreads the rounding instead of letting it build up towards the right.
    for (int i = 0; i <= n; i++)
    {
        const int x = s->margin + i * w / n;
        MoveToEx(dc, x, get_slider_tick_inset(i, w, h), nullptr);
        LineTo(dc, x, y0);
    }
    SelectObject(dc, old_pen);

    // The upright edge of each triangle stands on its value. Low extends to the right of it and
    // high to the left, so the two lie side by side when the values are equal.
    const int t = 2 * big / 9;
    const POINT low[3] = {{s->x_low, 5 * big / 9 + 1}, {s->x_low + t, 7 * big / 9}, {s->x_low, big}};
    const POINT high[3] = {{s->x_high, 5 * big / 9 + 1}, {s->x_high - t, 7 * big / 9}, {s->x_high, big}};
    draw_filled(dc, low, 3, 0x808080, 0xFFFFFF);
    draw_filled(dc, high, 3, 0x808080, 0x000000);
    EndPaint(hwnd, &ps);
}

LRESULT threshold_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    threshold_slider *s = get_window_state<threshold_slider>(hwnd);
    // During a captured drag the pointer may be left of or above the client area. The cast to
    // int16_t keeps such positions negative: a low word of 0xFFFB is -5, not 65531.
    const int x = (int16_t)LOWORD(lparam);
    const int y = (int16_t)HIWORD(lparam);
    LRESULT result;
    // The shared handler gets the message first and ends it here when it returns true. The record
    // pointer may still be null at this point, since the record is made in WM_CREATE.
    if (handle_slider_life_cycle(hwnd, message, s, update_threshold_positions, paint_threshold, &result))
        return result;
    switch (message)
    {
    case WM_CREATE:
        s = create_slider_record<threshold_slider>(hwnd, lparam);
        // Returning -1 from WM_CREATE makes Windows destroy the window, and CreateWindowExW then
        // returns null to the caller.
        if (!s)
            return -1;
        // The margin must be set before update_threshold_positions, which measures the track with
        // it.
        s->margin = s->font.line_height / 4;
        s->reset_high = s->reset_low = slider_no_reset;
        s->drag_handle = -1;
        update_threshold_positions(hwnd, s);
        return 0;
    case WM_LBUTTONDOWN: threshold_press(hwnd, s, x, y); return 0;
    case WM_MOUSEMOVE: threshold_move(hwnd, s, wparam, x, y); return 0;
    case WM_LBUTTONUP:
        // A release counts when a handle was held. The state is cleared before ReleaseCapture,
        // because that call sends WM_CAPTURECHANGED back into this procedure. The parent gets a
        // last moved message and then the released one.
        if (s->drag_handle != -1)
        {
            s->drag_handle = -1;
            ReleaseCapture();
            notify_threshold(hwnd, s, slider_moved_message);
            notify_threshold(hwnd, s, slider_released_message);
        }
        return 0;
    case WM_LBUTTONDBLCLK:
        // Nothing to restore before the first set call.
        if (s->reset_high == slider_no_reset)
            return 0;
        // Moved and released are both sent, so the parent sees a reset as a finished drag. No
        // handle is grabbed here, so the button release that follows a double click sends nothing
        // more.
        s->high = s->reset_high;
        s->low = s->reset_low;
        update_threshold_positions(hwnd, s);
        InvalidateRect(hwnd, nullptr, FALSE);
        notify_threshold(hwnd, s, slider_moved_message);
        notify_threshold(hwnd, s, slider_released_message);
        return 0;
    case WM_CAPTURECHANGED:
        // The message names the window that gains the capture. Losing it to another window ends
        // the drag where it stands, without a released notification.
        if (s && (HWND)lparam != hwnd)
            s->drag_handle = -1;
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// ---------------------------------------------------------------------------------------------
// Dynamic Range Slider

void notify_dynamic_range(HWND hwnd, const dynamic_range_slider *s, UINT message)
{
    // Low is passed first here and travels in the low word, the opposite of notify_threshold. A
    // parent that holds both kinds of slider must unpack them differently.
    SendMessageW(GetParent(hwnd), message, (WPARAM)s->control_id, pack_slider_values(s->low, s->high));
}

void notify_dynamic_range_both(HWND hwnd, const dynamic_range_slider *s)
{
    notify_dynamic_range(hwnd, s, dynamic_range_moved_message);
    notify_dynamic_range(hwnd, s, dynamic_range_released_message);
}

// Returns 0 for low, 1 for high and -1 for neither, which differs from the codes of the threshold
// slider. The pixels are computed from the levels on each call, so a new width or scale needs no
// update step. Low wins where both are in reach.
int dynamic_range_hit(HWND hwnd, const dynamic_range_slider *s, int x)
{
    const int w = client_rect(hwnd).right;
    const int tol = s->font.half_button_size;
    if (std::abs(x - get_dynamic_range_x(s, s->low, w)) < tol)
        return 0;
    if (std::abs(x - get_dynamic_range_x(s, s->high, w)) < tol)
        return 1;
    return -1;
}

void dynamic_range_press(HWND hwnd, dynamic_range_slider *s, WPARAM keys, int x)
{
    // Cleared first, so that the Shift and Ctrl shortcuts leave no handle held. They complete
    // their change at once, and the later button release then does not report it again.
    s->drag_handle = -1;
    if (keys & MK_SHIFT)
    {
        s->low = 0;
        s->high = 255;
        InvalidateRect(hwnd, nullptr, FALSE);
        notify_dynamic_range_both(hwnd, s);
        return;
    }
    // Ctrl goes back to the reference levels, and needs both of them: -1 in either one means there
    // is no reference, and the press is then treated as a plain one.
    if (keys & MK_CONTROL && s->reference_low != -1 && s->reference_high != -1)
    {
        s->low = s->reference_low;
        s->high = s->reference_high;
        InvalidateRect(hwnd, nullptr, FALSE);
        notify_dynamic_range_both(hwnd, s);
        return;
    }
    s->drag_handle = dynamic_range_hit(hwnd, s, x);
    if (s->drag_handle != -1)
    {
        SetCapture(hwnd);
        SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
    }
    else
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

void dynamic_range_move(HWND hwnd, dynamic_range_slider *s, int x)
{
    if (s->drag_handle == -1)
    {
        SetCursor(LoadCursorW(nullptr, dynamic_range_hit(hwnd, s, x) != -1 ? IDC_SIZEWE : IDC_ARROW));
        return;
    }
    SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
    const int cw = client_rect(hwnd).right;
    const int w = cw > 0 ? cw : 1;
    x = std::clamp(x, 0, w);
    // The inverse of get_dynamic_range_x. When extended, level 0 lies a quarter of the way in and
    // the whole width spans 510 levels: at width 400, x = 200 gives (200 - 100) * 510 / 400 = 127.
    // On the plain scale the same x gives 200 * 255 / 400 = 127.
    const int level = s->extended ? std::clamp((x - w / 4) * 510 / w, -128, 383) : std::clamp(x * 255 / w, 0, 255);
    // A handle stops one level short of the other instead of pushing it. With high at 100,
    // dragging low to 120 leaves it at 99.
    if (s->drag_handle == 0)
        s->low = level < s->high ? level : s->high - 1;
    else
        s->high = level > s->low ? level : s->low + 1;
    notify_dynamic_range(hwnd, s, dynamic_range_moved_message);
    InvalidateRect(hwnd, nullptr, FALSE);
}

void paint_dynamic_range(HWND hwnd, dynamic_range_slider *s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    const RECT rc = client_rect(hwnd);
    const int w = rc.right;
    const int h = s->font.line_height;
    const int sp = s->font.spacing;
    FillRect(dc, &rc, (HBRUSH)GetStockObject(GRAY_BRUSH));

    // On the extended scale the levels 0 to 255 cover half the width, starting a quarter of the
    // way in. The parts on both sides keep the grey ground and stand for levels below 0 and above
    // 255.
    const int n = s->extended ? w / 2 : w;
    if (n > 0)
    {
        std::vector<uint32_t> ramp((size_t)n);
        for (int b = 0; b < n; b++)
        {
            // Dividing by n - 1 brings the last column to 255. A ramp of one column would divide
            // by zero and is drawn black instead.
            const uint32_t level = n > 1 ? (uint32_t)(b * 255 / (n - 1)) : 0;
            ramp[b] = level | level << 8 | level << 16;
        }
        draw_column_strip(dc, s->extended ? w / 4 : 0, 0, ramp.data(), n, h);
    }

    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    MoveToEx(dc, 0, h, nullptr);
    LineTo(dc, w, h);
    for (int reference : {s->reference_low, s->reference_high})
    {
        if (reference == -1)
            continue;
        const int x = get_dynamic_range_x(s, reference, w);
        MoveToEx(dc, x, h, nullptr);
        // The mark is longer than the handles, which end at h + 2 * sp. That is also the height
        // the control is created with, so the mark runs on to the lower edge.
        LineTo(dc, x, h + 4 * sp);
    }
    SelectObject(dc, old_pen);

    int x = get_dynamic_range_x(s, s->low, w);
    const POINT low[3] = {{x, h}, {x + sp, h + sp}, {x, h + 2 * sp}};
    x = get_dynamic_range_x(s, s->high, w);
    const POINT high[3] = {{x, h}, {x - sp, h + sp}, {x, h + 2 * sp}};
    draw_filled(dc, low, 3, 0x000000, 0x000000);
    draw_filled(dc, high, 3, 0xFFFFFF, 0xFFFFFF);
    EndPaint(hwnd, &ps);
}

LRESULT dynamic_range_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    dynamic_range_slider *s = get_window_state<dynamic_range_slider>(hwnd);
    const int x = (int16_t)LOWORD(lparam);
    LRESULT result;
    // No position update is passed, because this slider stores no handle pixels that a resize
    // could make stale.
    if (handle_slider_life_cycle<dynamic_range_slider>(hwnd, message, s, nullptr, paint_dynamic_range, &result))
        return result;
    switch (message)
    {
    case WM_CREATE:
        s = create_slider_record<dynamic_range_slider>(hwnd, lparam);
        if (!s)
            return -1;
        s->high = 255;
        s->reference_high = 255;
        s->drag_handle = -1;
        s->window = hwnd;
        return 0;
    case WM_LBUTTONDOWN: dynamic_range_press(hwnd, s, wparam, x); return 0;
    case WM_MOUSEMOVE: dynamic_range_move(hwnd, s, x); return 0;
    case WM_LBUTTONUP:
        if (s->drag_handle != -1)
        {
            s->drag_handle = -1;
            SetCursor(LoadCursorW(nullptr, IDC_ARROW));
            ReleaseCapture();
            notify_dynamic_range_both(hwnd, s);
        }
        return 0;
    case WM_CAPTURECHANGED:
        if (s && (HWND)lparam != hwnd)
            s->drag_handle = -1;
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

} // namespace

HWND create_threshold_slider(int x, int y, int width, HWND parent, int control_id)
{
    register_window_class(
        {.name = threshold_class, .proc = threshold_proc, .style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS});
    // This font supplies the control's height and is deleted again below. The creation data may
    // live on the stack, because WM_CREATE runs inside CreateWindowExW.
    ui_font font;
    init_ui_font(parent, &font);
    slider_create_data data{control_id};
    HWND hwnd = CreateWindowExW(0, threshold_class, u"", WS_CHILD | WS_VISIBLE, x, y, width, font.button_height, parent,
                                (HMENU)(intptr_t)control_id, GetModuleHandleW(nullptr), &data);
    delete_gdi_object(&font.font);
    return hwnd;
}

threshold_slider *get_threshold_slider_state(HWND control)
{
    return get_window_state<threshold_slider>(control, threshold_class);
}

void set_threshold_slider_values(HWND control, int high, int low)
{
    threshold_slider *s = get_threshold_slider_state(control);
    if (!s)
        return;
    s->high = high;
    s->low = low;
    // Hit testing and painting read the stored pixels, so they must follow the new values before
    // the repaint.
    update_threshold_positions(control, s);
    if (s->reset_high == slider_no_reset)
    {
        s->reset_high = high;
        s->reset_low = low;
    }
    InvalidateRect(control, nullptr, FALSE);
}

HWND create_dynamic_range_slider(int x, int y, int width, HWND parent, int control_id)
{
    register_window_class({.name = dynamic_range_class,
                           .proc = dynamic_range_proc,
                           .style = CS_HREDRAW | CS_VREDRAW,
                           .background = WHITE_BRUSH});
    ui_font font;
    init_ui_font(parent, &font);
    slider_create_data data{control_id};
    HWND hwnd = CreateWindowExW(0, dynamic_range_class, u"", WS_CHILD | WS_VISIBLE, x, y, width, font.control_height,
                                parent, (HMENU)(intptr_t)control_id, GetModuleHandleW(nullptr), &data);
    delete_gdi_object(&font.font);
    return hwnd;
}

dynamic_range_slider *get_dynamic_range_slider_state(HWND control)
{
    return get_window_state<dynamic_range_slider>(control, dynamic_range_class);
}

// Replaces the whole state, levels and references alike, and leaves the order and range of the
// levels to the caller. Does nothing when the control has no record.
void set_dynamic_range_slider_values(HWND control, int low, int high, int reference_low, int reference_high,
                                     int extended)
{
    dynamic_range_slider *s = get_dynamic_range_slider_state(control);
    if (!s)
        return;
    s->low = low;
    s->high = high;
    s->reference_low = reference_low;
    s->reference_high = reference_high;
    s->extended = extended ? 1 : 0;
    InvalidateRect(control, nullptr, FALSE);
}

// On the extended scale at width 400, level -128 maps to -100 + 100 = 0, level 0 to 100 and level
// 255 to 200 + 100 = 300. The clamp holds levels outside the scale at the nearer edge; it needs w
// to be zero or more.
int get_dynamic_range_x(const dynamic_range_slider *s, int level, int w)
{
    const int x = s->extended ? level * w / 510 + w / 4 : level * w / 255;
    return std::clamp(x, 0, w);
}
