// The crop box on the input pane.
#include "transformations/generated/layout_pane_box.h"

#include "transformations/geometry/pane_overlay.h"
#include "transformations/overlays/box_overlay.h"

// Turns the pane's mouse messages into changes of a crop box and draws that box by XOR. A press
// stores the mouse position, the corners and the part held in the drag record, moves apply to
// these until the release sets mode back to -1, and the returned event tells the caller what
// happened. The frame may be null, and then the mouse is not captured.
pane_box_event track_pane_box(pane_box_drag *d, HWND frame, UINT message, LPARAM lparam, POINT *p0, POINT *p1,
                              int radius)
{
    const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
    LPCWSTR cursor = IDC_ARROW;
    switch (message)
    {
    case WM_LBUTTONDOWN:
        d->press_x = x, d->press_y = y, d->press0 = *p0, d->press1 = *p1;
        d->mode = find_box_drag_mode(x, y, *p0, *p1, radius, &cursor);
        SetCursor(LoadCursorW(nullptr, cursor));
        if (d->mode >= 0 && frame)
            SetCapture(frame);
        else if (frame && GetCapture() == frame)
            ReleaseCapture();
        return d->mode >= 0 ? pane_box_event::pressed : pane_box_event::missed;
    case WM_MOUSEMOVE:
        if (d->mode < 0)
        {
            const bool over = find_box_drag_mode(x, y, *p0, *p1, radius, &cursor) >= 0;
            SetCursor(LoadCursorW(nullptr, cursor));
            return over ? pane_box_event::hovered : pane_box_event::missed;
        }
        // The box is worked out from the corners at the press and not from the last step, so
        // errors do not add up.
        apply_box_drag(d->mode, x, y, d->press_x, d->press_y, d->press0, d->press1, p0, p1);
        return pane_box_event::dragged;
    case WM_LBUTTONUP:
    {
        if (frame && GetCapture() == frame)
            ReleaseCapture();
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        const bool held = d->mode >= 0;
        d->mode = -1;
        return held ? pane_box_event::released : pane_box_event::missed;
    }
    default: return pane_box_event::none;
    }
}

void draw_pane_box(HWND frame, HDC paint_dc, POINT p0, POINT p1, const ui_font *font)
{
    if (!frame && !paint_dc)
        return;
    // A DC fetched here is released here, after the pen's block has ended; the caller's paint DC
    // is left alone.
    HDC dc = paint_dc ? paint_dc : GetDC(frame);
    {
        xor_overlay_pen pen(dc, font);
        draw_xor_box(dc, p0, p1, font);
    }
    if (!paint_dc)
        ReleaseDC(frame, dc);
}
