// The draggable box of the overlays.
#include "transformations/overlays/box_overlay.h"

#include <algorithm>

#include "controls/marker_drawing.h"
#include "foundation/numeric_kernels.h"
#include "image/tree_hooks.h"
#include "foundation/utilities.h"
#include "transformations/geometry/pane_overlay.h"
#include "transformations/transformation_window.h"

// LineTo leaves out its end point, so starting at the last corner and visiting all four gives each
// corner to one segment. A corner drawn by two segments would cancel itself under XOR.
void draw_xor_box(HDC dc, POINT p0, POINT p1, const ui_font *font)
{
    const POINT box[4] = {p0, {p1.x, p0.y}, p1, {p0.x, p1.y}};
    MoveToEx(dc, box[3].x, box[3].y, nullptr);
    for (const POINT &c : box)
        LineTo(dc, c.x, c.y);
    for (const POINT &c : box)
        draw_marker(dc, c.x, c.y, 1, font);
    draw_marker(dc, (p0.x + p1.x) / 2, (p0.y + p1.y) / 2, 2, font);
}

// The first hit wins, so the order of the tests matters: corners lie on the edges and the edges
// bound the body, and an earlier body test would hide both. On a miss *cursor keeps the caller's
// value.
int find_box_drag_mode(int x, int y, POINT a, POINT b, int r, LPCWSTR *cursor)
{
    const POINT ab{b.x, a.y}, ba{a.x, b.y};
    const struct
    {
        bool hit;
        LPCWSTR cursor;
    } tests[] = {
        {is_point_near(x, y, a.x, a.y, r), IDC_SIZENESW},
        {is_point_near(x, y, ab.x, ab.y, r), IDC_SIZENWSE},
        {is_point_near(x, y, b.x, b.y, r), IDC_SIZENESW},
        {is_point_near(x, y, ba.x, ba.y, r), IDC_SIZENWSE},
        {is_point_near_segment(x, y, a.x, a.y, ba.x, ba.y, r), IDC_SIZEWE},
        {is_point_near_segment(x, y, ba.x, ba.y, b.x, b.y, r), IDC_SIZENS},
        {is_point_near_segment(x, y, b.x, b.y, ab.x, ab.y, r), IDC_SIZEWE},
        {is_point_near_segment(x, y, ab.x, ab.y, a.x, a.y, r), IDC_SIZENS},
        {is_point_in_rect(x, y, std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)),
         IDC_SIZEALL},
    };
    for (int mode = 0; mode < 9; mode++)
        if (tests[mode].hit)
        {
            if (cursor)
                *cursor = tests[mode].cursor;
            return mode;
        }
    return -1;
}

// Modes 0 to 7 write only the coordinates that move, so the caller must fill *p0 and *p1
// beforehand.
void apply_box_drag(int mode, int x, int y, int px, int py, POINT q0, POINT q1, POINT *p0, POINT *p1)
{
    switch (mode)
    {
    case 0: *p0 = {x, y}; break;
    case 1: p1->x = x, p0->y = y; break;
    case 2: *p1 = {x, y}; break;
    case 3: p0->x = x, p1->y = y; break;
    case 4: p0->x = x; break;
    case 5: p1->y = y; break;
    case 6: p1->x = x; break;
    case 7: p0->y = y; break;
    // The body moves by the whole distance since the press, so rounding between steps cannot add
    // up. Pressed at (100, 50) and now at (110, 45), a q0 of (20, 30) becomes (30, 25).
    case 8:
        *p0 = {q0.x + x - px, q0.y + y - py};
        *p1 = {q1.x + x - px, q1.y + y - py};
        break;
    default: break;
    }
}

void draw_pane_figure(const pane_drag_steps &steps, void *owner, const ui_font *font, HWND frame, HDC paint_dc)
{
    if (!frame && !paint_dc)
        return;
    HDC dc = paint_dc ? paint_dc : GetDC(frame);
    {
        // The inner block ends the pen's life while the DC is still held; ReleaseDC comes after
        // it.
        xor_overlay_pen pen(dc, font);
        steps.draw(owner, dc);
    }
    if (!paint_dc)
        ReleaseDC(frame, dc);
}

bool run_pane_drag(const pane_drag_steps &steps, void *owner, const ui_font *font, int32_t *drag_mode, HWND frame,
                   UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_PAINT)
    {
        draw_pane_figure(steps, owner, font, frame, reinterpret_cast<HDC>(wparam));
        return false;
    }
    if (message != WM_MOUSEMOVE && message != WM_LBUTTONDOWN && message != WM_LBUTTONUP)
        return false;
    const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
    if (message == WM_LBUTTONUP)
    {
        if (frame && GetCapture() == frame)
            ReleaseCapture();
        if (*drag_mode < 0)
            return false;
        *drag_mode = -1;
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        // The mode is already -1 here, so a mouse move arriving during the release step counts as
        // a hover, not as another drag step.
        steps.release(owner);
        return true;
    }
    if (message == WM_LBUTTONDOWN)
    {
        *drag_mode = steps.hit(owner, x, y, true);
        // Capture keeps the moves and the button release coming when the mouse leaves the frame.
        if (*drag_mode >= 0 && frame)
            SetCapture(frame);
        else if (frame && GetCapture() == frame)
            ReleaseCapture();
        return *drag_mode >= 0;
    }
    if (*drag_mode < 0)
        return steps.hit(owner, x, y, false) >= 0;
    // The first drawing erases the figure at its old place, so it must come before the step
    // changes the settings; the second draws the new place.
    draw_pane_figure(steps, owner, font, frame, nullptr);
    steps.drag(owner, *drag_mode, x, y);
    draw_pane_figure(steps, owner, font, frame, nullptr);
    return true;
}

void leave_pane_overlay(overlay_callback callback)
{
    // An overlay that another owner has set meanwhile is left in place.
    if (is_current_overlay(callback))
        clear_overlay();
    call_invalidate_image_panes();
}

void preview_after_pane_drag(void *window_record)
{
    preview_transformation(static_cast<transformation_window *>(window_record));
}
