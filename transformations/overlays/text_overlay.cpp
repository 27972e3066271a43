// The Text window's overlay on the input pane, drawn in XOR so that a second drawing erases it,
// and its drags: the anchor with the text, and the custom box by corner, edge or body.  Moves
// change the settings only; the image follows at the release.
#include "transformations/overlays/text_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "controls/marker_drawing.h"
#include "display/pane_hooks.h"
#include "display/rotated_shapes.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "foundation/utilities.h"
#include "framework/probe.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "image/pixel_buffer_holder.h"
#include "image/tree_hooks.h"
#include "platform/win/win.h"
#include "transformations/overlays/box_overlay.h"
#include "transformations/overlays/styled_text.h"
#include "transformations/overlays/text_rendering.h"
#include "transformations/transformation_window.h"

namespace
{

constexpr int32_t text_input_pane_mode = 0;

// The settings pointer of the run is untyped, so the cast holds only for a window whose run
// carries text settings. This view is read-only; store_text_drag makes its own writable cast.
const text_transformation_settings *text_overlay_settings(const transformation_window *w)
{
    return static_cast<const text_transformation_settings *>(w->run.settings);
}

text_window_state *text_overlay_state(const transformation_window *w)
{
    return static_cast<text_window_state *>(w->own);
}

// What both mapping directions need: text_pane_point goes from image to window with it,
// store_text_drag from window to image.
struct text_pane_view
{
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    RECT pane{};
};

// Fills v only if the window's image is the current one, its working input has pixels, and that
// input can be seen, either side by side or because the image is bypassed. On false, v may be
// partly filled and must not be used.
bool find_text_pane_view(const transformation_window *w, text_pane_view *v)
{
    image *img = w->run.img;
    const pixel_buffer *in = w->run.working_input;
    if (!img || img != current_image || !in || !has_pixels(in) ||
        (!is_side_by_side_display() && !is_image_bypassed(img)))
        return false;
    get_pane_input_view(img, -1, &v->shown, &v->view, &v->display, nullptr);
    if (!v->view || !v->display)
        return false;
    v->pane = get_input_side_pane();
    return true;
}

POINT text_pane_point(const text_pane_view &v, double x, double y)
{
    POINT p{};
    int px = 0, py = 0;
    map_pane_image_to_window(v.shown, v.view, v.display, &v.pane, x, y, &px, &py);
    p.x = px, p.y = py;
    return p;
}

// Lower-left corner of the w x h box at the anchor for the alignment, in image pixels.
void text_box_origin(const text_transformation_settings *s, int ex, int ey, int w, int h, int m, int *bx, int *by)
{
    // The offset is the gap between the anchor and the near side of the box; the centred case 0
    // has no use for it. With y counted upwards, case 6 for anchor (100, 50), a 40 x 20 box and
    // offset 5 gives (105, 25): the box lies to the right, its top at 45, five below the anchor.
    const int a = s->offset;
    switch (s->alignment)
    {
    case 0: *bx = ex - w / 2, *by = ey - h / 2; break;
    case 1: *bx = ex + a, *by = ey - h / 2; break;
    case 2: *bx = ex - w - a, *by = ey - h / 2; break;
    case 3: *bx = ex - w / 2, *by = ey - h - a; break;
    case 4: *bx = ex - w / 2, *by = ey + a; break;
    case 5: *bx = ex + a, *by = ey + a; break;
    case 6: *bx = ex + a, *by = ey - h - a; break;
    case 7: *bx = ex - w - a, *by = ey + a; break;
    case 8: *bx = ex - w - a, *by = ey - h - a; break;
    // An unlisted alignment puts the lower-left corner on the anchor itself, without the offset.
    default: *bx = ex, *by = ey; break;
    }
    *bx -= m, *by -= m;
}

// Maps two opposite corners and completes the rectangle in window coordinates, then turns it about
// the anchor. The corners run round the perimeter, as the outline and the hit test on the
// quadrilateral need.
void text_box_corners(const text_pane_view &v, const text_transformation_settings *s, int ex, int ey, int w, int h,
                      int m, POINT *q)
{
    int bx, by;
    // Margin 0 here, because the next step applies m itself, outwards on both corners; passing m
    // as well would count it twice on the lower left. From bx = 105, w = 40 and m = 3 the box
    // spans 102 to 148.
    text_box_origin(s, ex, ey, w, h, 0, &bx, &by);
    const POINT a = text_pane_point(v, bx - m, by - m), b = text_pane_point(v, bx + w + m, by + h + m);
    q[0] = {a.x, a.y}, q[1] = {b.x, a.y}, q[2] = {b.x, b.y}, q[3] = {a.x, b.y};
    if (s->angle == 0)
        return;
    // The pivot is the anchor and not the middle of the box, so text set off from its anchor
    // swings around it.
    const POINT e = text_pane_point(v, ex, ey);
    for (int k = 0; k < 4; k++)
    {
        int x, y;
        rotate_point_rad(q[k].x, q[k].y, e.x, e.y, s->angle * M_PI / 180.0, &x, &y);
        q[k] = {x, y};
    }
}

// Starting at the last point closes the figure with n lines. A one-pixel LineTo leaves out its end
// point, so a shared corner is painted once and does not cancel itself in XOR. n must be at least
// 1.
void draw_text_outline(HDC dc, const POINT *q, int n)
{
    MoveToEx(dc, q[n - 1].x, q[n - 1].y, nullptr);
    for (int k = 0; k < n; k++)
        LineTo(dc, q[k].x, q[k].y);
}

// Draws the overlay on dc, or on a DC of the frame when none is given.
void draw_text_overlay(transformation_window *w, HWND frame, HDC paint_dc)
{
    text_pane_points p{};
    if ((!frame && !paint_dc) || !get_text_pane_points(w, &p))
        return;
    HDC dc = paint_dc ? paint_dc : GetDC(frame);
    HRGN clip = CreateRectRgn(p.pane.left, p.pane.top, p.pane.right, p.pane.bottom);
    // The clip keeps lines that reach beyond the input pane off the rest of the window. GDI takes
    // a copy of the region, so the handle is still ours to delete.
    SelectClipRgn(dc, clip);
    // XOR with 128 flips the top bit of each channel: 200 becomes 72, and a second pass makes it
    // 200 again.
    HPEN pen = CreatePen(PS_SOLID, std::max(get_frame_line_width(), 1), RGB(128, 128, 128));
    HGDIOBJ old_pen = SelectObject(dc, pen);
    // Black is zero under XOR, so the inside of a filled shape leaves the image as it was.
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    const int old_mode = SetROP2(dc, R2_XORPEN);
    const text_transformation_settings *s = text_overlay_settings(w);
    // Margins of -1 stand for the custom box given by its two corners; other values draw the
    // background outline instead.
    if (s->bg_margins == -1)
    {
        draw_xor_box(dc, p.corner0, p.corner1, &w->font);
    }
    draw_marker(dc, p.anchor.x, p.anchor.y, 1, &w->font);
    draw_text_outline(dc, p.box, 4);
    if (s->bg_margins != -1)
        draw_text_outline(dc, p.background, 4);
    SetROP2(dc, old_mode);
    // The old objects go back first, since a pen still selected into a DC cannot be deleted.
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    DeleteObject(pen);
    if (!paint_dc)
        ReleaseDC(frame, dc);
}

// Three quarters of the text height in whole pixels, at least 1: a height of 15 gives 11.
int text_hit_radius(const transformation_window *w)
{
    return std::max(1, w->font.text_height * 3 / 4);
}

void set_text_cursor(LPCWSTR system_cursor, bool own_cross = false)
{
    SetCursor(own_cross ? LoadCursorW(GetModuleHandleW(nullptr), u"IDCROSSCURSOR") : LoadCursorW(nullptr, system_cursor));
}

// The dragged points back into the settings as fractions of the image, clamped to it.
void store_text_drag(transformation_window *w, const text_pane_points &p)
{
    auto *s = static_cast<text_transformation_settings *>(w->run.settings);
    const pixel_buffer *in = w->run.working_input;
    text_pane_view v;
    // A side of one pixel would make the divisor below zero.
    if (!find_text_pane_view(w, &v) || in->width < 2 || in->height < 2)
        return;
    auto back = [&](POINT q, double *fx, double *fy)
    {
        double x = 0, y = 0;
        map_pane_window_to_image(v.shown, v.view, v.display, &v.pane, q.x, q.y, &x, &y, true);
        *fx = std::clamp(x, 0.0, double(in->width - 1)) / (in->width - 1);
        *fy = std::clamp(y, 0.0, double(in->height - 1)) / (in->height - 1);
    };
    back(p.anchor, &s->ax, &s->ay);
    back(p.corner0, &s->cx0, &s->cy0);
    back(p.corner1, &s->cx1, &s->cy1);
}

} // namespace

// The settings hold fractions of the last pixel index: in an image 101 wide, 0.25 is column 25.
// store_text_drag applies the inverse, so the two must change together.
bool get_text_pane_points(transformation_window *w, text_pane_points *p)
{
    text_pane_view v;
    const text_window_state *state = text_overlay_state(w);
    if (!state || !find_text_pane_view(w, &v))
        return false;
    const text_transformation_settings *s = text_overlay_settings(w);
    const pixel_buffer *in = w->run.working_input;
    const double W1 = in->width - 1, H1 = in->height - 1;
    p->pane = v.pane;
    p->anchor = text_pane_point(v, W1 * s->ax, H1 * s->ay);
    p->corner0 = text_pane_point(v, W1 * s->cx0, H1 * s->cy0);
    p->corner1 = text_pane_point(v, W1 * s->cx1, H1 * s->cy1);
    // The boxes are laid out in whole image pixels, hence the rounded anchor; the marker above is
    // mapped from the unrounded one.
    const int ex = round_to_int(W1 * s->ax), ey = round_to_int(H1 * s->ay);
    text_box_corners(v, s, ex, ey, state->text_box_width, state->text_box_height, 0, p->box);
    // The -1 of the custom box is a flag, not a size; held to 0, it makes the background equal the
    // text box.
    text_box_corners(v, s, ex, ey, state->text_box_width, state->text_box_height, std::max(0, s->bg_margins),
                     p->background);
    return true;
}

int find_text_drag_mode(const transformation_window *w, const text_pane_points &p, int x, int y, bool press)
{
    const text_transformation_settings *s = text_overlay_settings(w);
    const POINT *q = p.box;
    // The text box is tested before the custom box and wins where they overlap. A press takes the
    // anchor only with location 0; otherwise it falls through to the custom box behind.
    if (is_point_in_quad(x, y, q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, q[3].x, q[3].y) &&
        (!press || s->location == 0))
    {
        set_text_cursor(nullptr, true);
        return press ? 9 : -1;
    }
    // Without a custom box there is nothing else to grab.
    if (s->bg_margins != -1)
    {
        set_text_cursor(IDC_ARROW);
        return -1;
    }
    LPCWSTR cursor = IDC_ARROW;
    const int mode = find_box_drag_mode(x, y, p.corner0, p.corner1, text_hit_radius(w), &cursor);
    if (mode >= 0)
        set_text_cursor(cursor);
    return mode;
}

void measure_text_box(transformation_window *w)
{
    text_window_state *state = text_overlay_state(w);
    if (!state)
        return;
    const text_settings &t = state->control.settings;
    text_settings *record = static_cast<text_settings *>(std::malloc(sizeof(text_settings)));
    // Cleared first, so a failed allocation or drawing leaves an empty box at the anchor instead
    // of the size of earlier text.
    state->text_box_width = state->text_box_height = 0;
    if (record)
    {
        fill_text_record(text_overlay_settings(w), w->run.input, record);
        (void)t;
        pixel_buffer_holder bilevel;
        int x0, y0, x1, y1;
        // True means failure here, as with rasterize_text.
        if (!rasterize_styled_text(record, false, &bilevel.b, &x0, &y0, &x1, &y1))
        {
            // The drawing is four times the size and its ink box includes both ends, so this
            // rounds up: 10 to 50 is 41 pixels, and 44 / 4 gives 11. downsample_bilevel_coverage
            // sizes its result the same way for n = 4.
            state->text_box_width = (x1 - x0 + 4) / 4;
            state->text_box_height = (y1 - y0 + 4) / 4;
        }
        std::free(record);
    }
    call_invalidate_image_panes();
}

void set_text_overlay(transformation_window *w)
{
    if (!is_current_overlay(text_pane_callback))
        set_overlay(text_pane_callback, w, text_input_pane_mode);
    call_invalidate_image_panes();
}

void clear_text_overlay(transformation_window *)
{
    // Only our own overlay is removed; one that has since replaced it stays.
    if (is_current_overlay(text_pane_callback))
        clear_overlay();
    call_invalidate_image_panes();
}

// Runs the drag as a small state machine on drag_mode: the press picks the mode and records the
// points, moves rewrite the settings, the release ends it and starts the preview.
bool text_pane_callback(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *w = static_cast<transformation_window *>(data);
    text_window_state *state = text_overlay_state(w);
    if (!state || state->destroying)
        return true;
    if (message == WM_PAINT)
    {
        draw_text_overlay(w, frame, reinterpret_cast<HDC>(wparam));
        return false;
    }
    if (message == WM_MOUSEWHEEL)
        return true;
    if (message != WM_MOUSEMOVE && message != WM_LBUTTONDOWN && message != WM_LBUTTONUP)
        return false;
    const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
    text_pane_points p{};
    const bool shown = get_text_pane_points(w, &p);
    switch (message)
    {
    case WM_MOUSEMOVE:
        // With no drag under way the hit test is made for its cursor alone.
        if (state->drag_mode < 0)
        {
            if (shown)
                find_text_drag_mode(w, p, x, y, false);
            return true;
        }
        if (shown)
        {
            // Must come before the settings change: the erasing pass draws from the settings, and
            // only the same lines cancel the ones on screen.
            draw_text_overlay(w, frame, nullptr);
            // Measured from the press and not from the last move, so rounding does not build up.
            // Pressed at 200 with the anchor at 190, a pointer at 230 puts the anchor at 220.
            const int dx = x - state->press_x, dy = y - state->press_y;
            if (state->drag_mode == 9)
                p.anchor = {state->anchor_at_press.x + dx, state->anchor_at_press.y + dy};
            else
                apply_box_drag(state->drag_mode, x, y, state->press_x, state->press_y, state->corner0_at_press,
                               state->corner1_at_press, &p.corner0, &p.corner1);
            store_text_drag(w, p);
            draw_text_overlay(w, frame, nullptr);
        }
        return true;
    case WM_LBUTTONDOWN:
        state->drag_mode = -1;
        if (shown)
        {
            state->press_x = x, state->press_y = y;
            state->anchor_at_press = p.anchor, state->corner0_at_press = p.corner0, state->corner1_at_press = p.corner1;
            state->drag_mode = find_text_drag_mode(w, p, x, y, true);
        }
        // Capture keeps moves and the release coming when the pointer leaves the frame; a press
        // that hits nothing gives up a capture still held.
        if (state->drag_mode >= 0 && frame)
            SetCapture(frame);
        else if (frame && GetCapture() == frame)
            ReleaseCapture();
        return true;
    // Only WM_LBUTTONUP gets here, as the other messages were turned away above.
    default:
        if (frame && GetCapture() == frame)
            ReleaseCapture();
        // A release without a drag must not start a preview.
        if (state->drag_mode >= 0)
        {
            state->drag_mode = -1;
            set_text_cursor(IDC_ARROW);
            preview_transformation(w);
        }
        return true;
    }
}
