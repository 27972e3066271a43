// The mask tools on the frame's image panes.  One callback receives the frame's paint, key,
// wheel and mouse messages over the input pane and hands them to the current kind's tool.
// Outlines are drawn with an XOR pen so that drawing one twice removes it: a tool erases its
// outline by drawing it again before it changes the geometry.
#include "masks/mask_pane_tools.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "controls/colorline_control.h"
#include "controls/marker_drawing.h"
#include "display/pane_hooks.h"
#include "display/pane_render.h"
#include "display/pane_zoom.h"
#include "display/rotated_shapes.h"
#include "foundation/curves.h"
#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "image/color_models.h"
#include "image/mask_slots.h"
#include "masks/mask_brush.h"
#include "masks/mask_engines.h"
#include "masks/mask_hs_weights.h"
#include "masks/mask_shapes.h"
#include "masks/mask_text.h"
#include "masks/mask_panel_pictures.h"
#include "masks/mask_window.h"
#include "platform/win/win.h"

namespace
{

constexpr double pane_tools_pi = 3.14159265358979323846;

// ---- shared pieces ----------------------------------------------------------------------------

int tool_tolerance(const mask_window_state *s)
{
    // The tolerance is in window pixels and at least 2, so a tiny font setting still leaves the
    // handles large enough to hit.
    return std::max(2, s->font.half_button_size);
}

void set_tool_cursor(const char16_t *name)
{
    SetCursor(LoadCursorW(nullptr, name));
}

const char16_t *const cross_cursor = u"IDCROSSCURSOR";
const char16_t *const rotate_cursor = u"IDROTATECURSOR";

// A drawn operation waits for its commit: the Run button lights up unless every change is
// published at once.
void mark_tool_pending(mask_window_state *s)
{
    // Both calls are made whether or not auto_update is set. Only the pending flag depends on it:
    // with auto_update on, nothing is left waiting for a commit.
    show_run_bar(s);
    set_run_button_active(s, true);
    s->pending = !s->auto_update;
}

// FALSE keeps the background from being erased before the repaint. The handle is tested with
// IsWindow first because it can outlive the window it names.
void invalidate_frame()
{
    if (frame_window && IsWindow(frame_window))
        InvalidateRect(frame_window, nullptr, FALSE);
}

// Only the picture a sample changes is repainted: the colour range rows, the swatches, the
// disc or the hue histogram.
void invalidate_mask_window(const mask_window_state *s, bool erase)
{
    if (!s->window)
        return;
    // A null rectangle makes InvalidateRect take the whole client area. That happens for kinds
    // without an entry below, and for a picture whose rectangle still has no width.
    const RECT *r = nullptr;
    switch (s->current_kind)
    {
    case mask_op_color_range: r = &s->range_rect; break;
    case mask_op_separate: r = &s->separate_rect; break;
    case mask_op_hs_histogram: r = &s->hs_disc_rect; break;
    case mask_op_hue_difference: r = &s->hdiff_hue_rect; break;
    default: break;
    }
    InvalidateRect(s->window, r && r->right > r->left ? r : nullptr, erase);
}

// The solid gray XOR pen and hollow brush, clipped to the input pane; with no device context
// given, one of the frame's.  Everything goes back on destruction.
struct pane_xor_pen
{
    // Stays null when neither a given context nor the frame's own could be had. Callers must test
    // it before drawing, and the destructor then has nothing to undo.
    HDC dc = nullptr;
    // True only for a context obtained here with GetDC; a given one, such as that of a paint
    // message, belongs to the caller and must not be released.
    bool own = false;
    HRGN clip = nullptr;
    HPEN pen = nullptr;
    HGDIOBJ old_pen = nullptr, old_brush = nullptr;

    // Selects everything into the context for the lifetime of the object, so a scope around one of
    // these brackets the drawing. The clipped choice matters for erasing: an outline must be drawn
    // the second time with the same clipping as the first, or the parts outside the pane stay on
    // the screen.
    pane_xor_pen(const mask_window_state *s, HDC given, bool clipped)
    {
        dc = given;
        if (!dc && frame_window)
        {
            dc = GetDC(frame_window);
            own = dc != nullptr;
        }
        if (!dc)
            return;
        if (clipped)
        {
            mask_tool_view v{};
            // The result can be ignored here, because get_mask_tool_view fills in the pane
            // rectangle even when it reports that there is no image to show.
            get_mask_tool_view(s, &v);
            clip = CreateRectRgn(v.pane.left, v.pane.top, v.pane.right, v.pane.bottom);
            SelectClipRgn(dc, clip);
        }
        // Mid gray flips the top bit of every colour channel: a channel of 0x20 becomes 0xA0, and
        // the second pass turns it back to 0x20. The line is therefore visible on dark and light
        // pixels alike. A line width of 0 is raised to 1.
        pen = CreatePen(PS_SOLID, std::max(1, s->font.line_width), 0x808080);
        old_pen = SelectObject(dc, pen);
        old_brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
        SetROP2(dc, R2_XORPEN);
    }
    ~pane_xor_pen()
    {
        if (!dc)
            return;
        // The drawing mode goes to the context's default and the clip region to none. Neither was
        // saved, so code that passes its own context has to set up any other mode or clip again
        // afterwards.
        SetROP2(dc, R2_COPYPEN);
        // The old objects are selected back before the pen is deleted, since GDI does not delete a
        // pen that is still selected into a context.
        SelectObject(dc, old_brush);
        SelectObject(dc, old_pen);
        DeleteObject(pen);
        if (clip)
        {
            // SelectClipRgn works on a copy of the region, so the handle made in the constructor
            // is still owned here and has to be deleted as well.
            SelectClipRgn(dc, nullptr);
            DeleteObject(clip);
        }
        if (own)
            ReleaseDC(frame_window, dc);
    }
    // A copy would delete the same pen and region and release the same context a second time.
    pane_xor_pen(const pane_xor_pen &) = delete;
    pane_xor_pen &operator=(const pane_xor_pen &) = delete;
};

// LineTo leaves out the end pixel. With the XOR pen this lets consecutive segments meet without
// the shared pixel being drawn twice and so vanishing.
void draw_segment(HDC dc, int x0, int y0, int x1, int y1)
{
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
}

// A number or short text beside a marker, above it.
void label_marker(const mask_window_state *s, HDC dc, int x, int y, const char16_t *text)
{
    xor_text(frame_window, dc, x, y - s->font.spacing - s->font.text_height, text, &s->font);
}

// Sixteen characters hold the longest int, eleven with its sign, and the terminator.
void label_marker_number(const mask_window_state *s, HDC dc, int x, int y, int n)
{
    char16_t text[16];
    format_text(text, u"%d", n);
    label_marker(s, dc, x, y, text);
}

bool near_point(const mask_window_state *s, int x, int y, int px, int py)
{
    return is_point_near(x, y, px, py, tool_tolerance(s));
}

bool near_segment(const mask_window_state *s, int x, int y, int x1, int y1, int x2, int y2)
{
    return is_point_near_segment(x, y, x1, y1, x2, y2, tool_tolerance(s));
}

// The bounds are those of pixel positions, not of the image's area: with a width of 100, x = 99 is
// inside and 99.5 is outside.
bool is_inside_base(const mask_window_state *s, double x, double y)
{
    return x >= 0 && y >= 0 && x <= s->base_width - 1 && y <= s->base_height - 1;
}

// The colour is set to black first, so callers get a defined value even without a base image.
void sample_base(const mask_window_state *s, double x, double y, int32_t rgb[3])
{
    rgb[0] = rgb[1] = rgb[2] = 0;
    if (has_pixels(s->base_pixels))
        sample_pixel_rgb8(s->base_pixels, x, y, &rgb[0], &rgb[1], &rgb[2]);
}

bool is_gray_base(const mask_window_state *s)
{
    return s->base_pixels && (s->base_pixels->type == pixel_type_gray8 || s->base_pixels->type == pixel_type_gray16);
}

// The working mask starts as the committed one, for engines that only add to it.
bool start_from_committed(mask_window_state *s)
{
    // Returns true on failure, like the mask engines, so callers can chain it with an engine by ||
    // and reach the error report from either. The copy is attempted only after the destination has
    // been prepared.
    return prepare_mask_destination(&s->committed_mask, &s->working_mask) ||
           copy_pixel_buffer(&s->committed_mask, &s->working_mask);
}

// ---- rectangle and oval --------------------------------------------------------------------

bool has_box(const mask_window_state *s)
{
    // Two coinciding corners mean that no box exists. A box that is flat in one direction only
    // still counts, so it can be drawn, grabbed and widened again.
    return s->shape_x0 != s->shape_x1 || s->shape_y0 != s->shape_y1;
}

// The box's corners turned about its centre, in window pixels.
void get_box_window_corners(const mask_window_state *s, POINT p[4])
{
    // The stored corners are those of the unturned box; the angle is applied here. The order is 0
    // (x0, y0), 1 (x1, y0), 2 (x1, y1), 3 (x0, y1), and the hit test and the drawing rely on it.
    // For a box 0,0 to 20,10 turned by a quarter, the centre is (10, 5) and corner 1 at (20, 0)
    // lands on (5, -5), so a positive angle turns counter-clockwise in an image whose y grows
    // downwards.
    const double cx = (s->shape_x0 + s->shape_x1) / 2, cy = (s->shape_y0 + s->shape_y1) / 2;
    const double c = std::cos(s->shape_angle), n = std::sin(s->shape_angle);
    const double xs[4] = {s->shape_x0, s->shape_x1, s->shape_x1, s->shape_x0};
    const double ys[4] = {s->shape_y0, s->shape_y0, s->shape_y1, s->shape_y1};
    for (int i = 0; i < 4; i++)
    {
        const double x = (xs[i] - cx) * c + (ys[i] - cy) * n + cx;
        const double y = (ys[i] - cy) * c - (xs[i] - cx) * n + cy;
        int wx = 0, wy = 0;
        map_mask_image_to_window(s, x, y, &wx, &wy);
        p[i] = POINT{wx, wy};
    }
}

// The mean of the four turned corners is the centre whatever the angle, within the rounding to
// whole pixels.
POINT box_centre(const POINT p[4])
{
    return POINT{(p[0].x + p[1].x + p[2].x + p[3].x) / 4, (p[0].y + p[1].y + p[2].y + p[3].y) / 4};
}

// The handle sits in the middle of the edge from corner 1 to corner 2, the right one of an
// unturned box.
POINT box_rotation_handle(const POINT p[4])
{
    return POINT{(p[1].x + p[2].x) / 2, (p[1].y + p[2].y) / 2};
}

// What a press at (x, y) grabs of the box: 0..3 a corner, 4..7 an edge, 8 moves, 10 turns; -1.
int hit_mask_box(const mask_window_state *s, int x, int y, const char16_t **cursor)
{
    // The tables are indexed by corner and by edge. Edge i runs from corner i to the next one, so
    // it is top, right, bottom, left for an unturned box. The cursors do not follow the angle.
    static const char16_t *const corner_cursors[4] = {IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZENWSE, IDC_SIZENESW};
    static const char16_t *const edge_cursors[4] = {IDC_SIZENS, IDC_SIZEWE, IDC_SIZENS, IDC_SIZEWE};
    *cursor = IDC_ARROW;
    if (!has_box(s))
        return -1;
    POINT p[4];
    get_box_window_corners(s, p);
    // The tests run from the smallest target to the largest, since the targets overlap: each
    // corner lies on two edges, and the centre and the rotation line lie inside the box. With the
    // interior tested first, nothing in the middle could be grabbed but a move.
    for (int i = 0; i < 4; i++)
        if (near_point(s, x, y, p[i].x, p[i].y))
        {
            *cursor = corner_cursors[i];
            return i;
        }
    for (int i = 0; i < 4; i++)
        if (near_segment(s, x, y, p[i].x, p[i].y, p[(i + 1) % 4].x, p[(i + 1) % 4].y))
        {
            *cursor = edge_cursors[i];
            return 4 + i;
        }
    const POINT m = box_centre(p), r = box_rotation_handle(p);
    if (near_point(s, x, y, m.x, m.y))
    {
        *cursor = IDC_SIZEALL;
        return 8;
    }
    // The far end of this line lies on the right edge, which has been tested already, so a press
    // close to that edge resizes and the rest of the line turns the box.
    if (near_segment(s, x, y, m.x, m.y, r.x, r.y))
    {
        *cursor = rotate_cursor;
        return 10;
    }
    if (is_point_in_quad(x, y, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y))
    {
        *cursor = IDC_SIZEALL;
        return 8;
    }
    return -1;
}

// With a null context this draws straight onto the frame. The drag code calls it once before and
// once after a change, so the geometry must not be altered between a drawing and the call that
// erases it.
void draw_mask_box(mask_window_state *s, HDC given)
{
    if (!has_box(s))
        return;
    pane_xor_pen pen(s, given, true);
    if (!pen.dc)
        return;
    POINT p[4];
    get_box_window_corners(s, p);
    MoveToEx(pen.dc, p[0].x, p[0].y, nullptr);
    // Running to 4 with the index taken modulo 4 brings the line back to corner 0.
    for (int i = 1; i <= 4; i++)
        LineTo(pen.dc, p[i % 4].x, p[i % 4].y);
    for (const POINT &c : p)
        draw_marker(pen.dc, c.x, c.y, 1, &s->font);
    const POINT m = box_centre(p), r = box_rotation_handle(p);
    draw_marker(pen.dc, m.x, m.y, 2, &s->font);
    draw_segment(pen.dc, m.x, m.y, r.x, r.y);
    draw_marker(pen.dc, r.x, r.y, 0, &s->font);
    if (s->current_kind != mask_op_oval)
        return;
    int ax = 0, ay = 0, bx = 0, by = 0;
    // The radii are measured between the unturned corners, because the angle is handed to the
    // ellipse separately.
    map_mask_image_to_window(s, s->shape_x0, s->shape_y0, &ax, &ay);
    map_mask_image_to_window(s, s->shape_x1, s->shape_y1, &bx, &by);
    draw_rotated_ellipse(pen.dc, (ax + bx) / 2, (ay + by) / 2, std::abs(bx - ax) / 2, std::abs(by - ay) / 2,
                         -s->shape_angle);
}

// A new box may be dragged up or to the left, which leaves its first corner beyond the second.
// After the swap x0 <= x1 and y0 <= y1, so corner and edge numbers agree with their cursors again.
void order_box(mask_window_state *s)
{
    if (s->shape_x1 < s->shape_x0)
        std::swap(s->shape_x0, s->shape_x1);
    if (s->shape_y1 < s->shape_y0)
        std::swap(s->shape_y0, s->shape_y1);
}

// Starts a new box only when there is none. With a box present the press grabs a part of it, or
// nothing.
void press_mask_box(int x, int y, double px, double py, HWND frame, mask_window_state *s)
{
    order_box(s);
    // The press point and the geometry at that moment are kept, and every later move is computed
    // from them and the total distance dragged. Rounding errors therefore do not add up over many
    // mouse messages.
    s->shape_win_x0 = x, s->shape_win_y0 = y;
    s->press_shape_x0 = s->shape_x0, s->press_shape_y0 = s->shape_y0;
    s->press_shape_x1 = s->shape_x1, s->press_shape_y1 = s->shape_y1;
    s->press_shape_angle = s->shape_angle;
    if (has_box(s))
    {
        const char16_t *cursor = IDC_ARROW;
        s->gradient_drag = hit_mask_box(s, x, y, &cursor);
        set_tool_cursor(cursor);
        // The event handler has captured the mouse before every press. When the press hits no part
        // of the box, the capture is given back.
        if (s->gradient_drag < 0)
            ReleaseCapture();
        else
            SetCapture(frame);
        return;
    }
    // The new box starts as a single point, which has_box treats as no box. The first move
    // therefore has nothing to erase, and drag kind 9 lets the second corner follow the pointer.
    s->shape_x0 = s->shape_x1 = px;
    s->shape_y0 = s->shape_y1 = py;
    s->shape_angle = 0;
    s->gradient_drag = 9;
    mark_tool_pending(s);
}

void drag_mask_box(int x, int y, double mx, double my, bool shift, mask_window_state *s)
{
    // A negative drag kind means that the pointer is only hovering, so the cursor is updated and
    // the geometry left alone.
    if (s->gradient_drag < 0)
    {
        const char16_t *cursor = IDC_ARROW;
        hit_mask_box(s, x, y, &cursor);
        set_tool_cursor(cursor);
        return;
    }
    // Erases the outline at its present place. The paths that change the box below all draw it
    // once more before they return.
    draw_mask_box(s, nullptr);
    double px = 0, py = 0;
    // The press point was stored in window pixels and is mapped to the image again here, to be
    // compared with the pointer's image position.
    map_mask_window_to_image(s, s->shape_win_x0, s->shape_win_y0, &px, &py);
    const double d = mx - px, e = my - py, a = s->shape_angle;
    const double w0 = std::fabs(s->press_shape_x0 - s->press_shape_x1) / 2;
    const double h0 = std::fabs(s->press_shape_y0 - s->press_shape_y1) / 2;
    const double cx0 = (s->press_shape_x0 + s->press_shape_x1) / 2, cy0 = (s->press_shape_y0 + s->press_shape_y1) / 2;
    // q is the length of the drag and phi its direction relative to the box. With these signs q *
    // sin(phi) is the drag along the box's own vertical axis, and -q * cos(phi) the drag along its
    // horizontal one, whatever the angle.
    const double q = std::hypot(d, e), phi = std::atan2(e, -d) - a;
    double w = w0, h = h0, cx = cx0, cy = cy0;
    switch (s->gradient_drag)
    {
    case 4:
    case 6:
    {
        // The opposite edge has to stay where it is, so half of the movement goes into the
        // half-height and half into the centre. With y from 10 to 30 and no angle, pulling the top
        // down by 4 gives r = 4, a half-height of 8 and a centre at 22: the box now runs from 14
        // to 30.
        const double r = q * std::sin(phi);
        h = s->gradient_drag == 4 ? h0 - r / 2 : h0 + r / 2;
        // Shift makes the box square by taking the dragged dimension for the other one.
        w = shift ? h : w0;
        cx = cx0 + std::sin(a) * r / 2;
        cy = cy0 + std::cos(a) * r / 2;
        break;
    }
    case 5:
    case 7:
    {
        // p is positive when the edge moves outwards, on either side. The sign below then moves
        // the centre towards the dragged edge, so that the opposite one stays in place.
        const double p = s->gradient_drag == 5 ? -q * std::cos(phi) : q * std::cos(phi);
        w = w0 + p / 2;
        h = shift ? w : h0;
        const double sign = s->gradient_drag == 5 ? 1 : -1;
        cx = cx0 + sign * std::cos(a) * p / 2;
        cy = cy0 - sign * std::sin(a) * p / 2;
        break;
    }
    case 8:
        // Both corners get the same offset from their places at the press, so the size is kept.
        s->shape_x0 = s->press_shape_x0 + d, s->shape_x1 = s->press_shape_x1 + d;
        s->shape_y0 = s->press_shape_y0 + e, s->shape_y1 = s->press_shape_y1 + e;
        draw_mask_box(s, nullptr);
        return;
    case 9:
        s->shape_x1 = mx, s->shape_y1 = my;
        draw_mask_box(s, nullptr);
        return;
    case 10:
    {
        POINT p[4];
        get_box_window_corners(s, p);
        const POINT m = box_centre(p);
        s->shape_angle = std::atan2(double(y - m.y), double(x - m.x));
        draw_mask_box(s, nullptr);
        return;
    }
    default:
    {
        // A corner scales the box about its centre, by the ratio of the pointer's distance from
        // the centre to that of the press. Pressed at 50 and dragged to 75, both half sizes grow
        // by 1.5. A press exactly on the centre has no ratio, and the box becomes one pixel wide
        // and high.
        const double big_q = std::hypot(px - cx0, py - cy0), big_r = std::hypot(mx - cx0, my - cy0);
        if (big_q != 0)
            w = w0 * big_r / big_q, h = h0 * big_r / big_q;
        else
            w = h = 0.5;
        // The smaller half size wins, so the square stays within the scaled box.
        if (shift)
            w = h = std::min(w, h);
        break;
    }
    }
    // The cases that break out of the switch leave a centre and half sizes, which become corners
    // here. A half size may be negative while an edge is pulled past the opposite one; order_box
    // sorts the corners on release.
    s->shape_x0 = cx - w, s->shape_y0 = cy - h, s->shape_x1 = cx + w, s->shape_y1 = cy + h;
    draw_mask_box(s, nullptr);
}

void release_mask_box(mask_window_state *s)
{
    // The drag ends even if the engine fails below, so that later moves only hover.
    s->gradient_drag = -1;
    order_box(s);
    const int32_t kind = s->current_kind;
    // The engine returns true on failure. The outline then stays as it is and no result is shown.
    if (run_mask_kind_engine(s, kind))
    {
        report_error(kind == mask_op_rectangle ? u"Error creating rectangular mask" : u"Error creating oval mask");
        return;
    }
    show_mask_result(s);
}

// ---- freehand outline ------------------------------------------------------------------------

void clamp_to_base(const mask_window_state *s, double *x, double *y)
{
    *x = std::clamp(*x, 0.0, double(s->base_width));
    *y = std::clamp(*y, 0.0, double(s->base_height));
}

// The path is held inside the base image even if the pointer is outside it. The old path is
// dropped before the first point is added. The pressure of -1 marks a point that was not made with
// a pen.
void press_lasso(double px, double py, mask_window_state *s)
{
    clamp_to_base(s, &px, &py);
    reset_pending_shape(s);
    append_mask_point(&s->point_list, px, py, -1);
}

// Draws just the segment that leads to the new point; the earlier ones are on the screen already
// and a second XOR pass would remove them.
void extend_lasso(double px, double py, mask_window_state *s)
{
    mask_point_list &l = s->point_list;
    if (l.count == 0)
        return;
    clamp_to_base(s, &px, &py);
    {
        // The inner scope ends the pen, and with it the frame's device context, before the point
        // list grows.
        pane_xor_pen pen(s, nullptr, false);
        if (pen.dc)
        {
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            map_mask_image_to_window(s, l.x[l.count - 1], l.y[l.count - 1], &x0, &y0);
            map_mask_image_to_window(s, px, py, &x1, &y1);
            draw_segment(pen.dc, x0, y0, x1, y1);
        }
    }
    // The point is added after the drawing, which takes the last stored point as the start of its
    // segment.
    append_mask_point(&l, px, py, -1);
}

// The same polyline as the segments of extend_lasso together, pixel for pixel, because LineTo
// leaves out each end point. One call can thus erase what was drawn piece by piece.
void draw_lasso(mask_window_state *s, HDC given, bool clipped)
{
    const mask_point_list &l = s->point_list;
    if (l.count < 2)
        return;
    pane_xor_pen pen(s, given, clipped);
    if (!pen.dc)
        return;
    for (int32_t i = 0; i < l.count; i++)
    {
        int x = 0, y = 0;
        map_mask_image_to_window(s, l.x[i], l.y[i], &x, &y);
        if (i == 0)
            MoveToEx(pen.dc, x, y, nullptr);
        else
            LineTo(pen.dc, x, y);
    }
}

void finish_lasso(double px, double py, mask_window_state *s)
{
    mask_point_list &l = s->point_list;
    // A click without a drag leaves one point, which encloses nothing, so no mask is made and no
    // operation recorded.
    if (l.count < 2)
        return;
    // Erased before the release point is added, since no segment to that point was drawn. It is
    // unclipped like the segments of extend_lasso; a clipped pass would leave the parts outside
    // the pane behind.
    draw_lasso(s, nullptr, false);
    // The release point joins the outline without a segment on the screen: the path is gone.
    clamp_to_base(s, &px, &py);
    append_mask_point(&l, px, py, -1);
    int *xs = static_cast<int *>(std::malloc(sizeof(int) * size_t(l.count)));
    int *ys = static_cast<int *>(std::malloc(sizeof(int) * size_t(l.count)));
    if (xs && ys && !start_from_committed(s))
    {
        // The rasterizer gets whole numbers in fifths of a pixel, which keeps part of the position
        // between pixels: 10.4 becomes 52.
        for (int32_t i = 0; i < l.count; i++)
            xs[i] = round_to_int(l.x[i] * 5), ys[i] = round_to_int(l.y[i] * 5);
        rasterize_mask_polygon(xs, ys, l.count, &s->committed_mask, &s->working_mask, s->combine_mode);
    }
    std::free(xs);
    std::free(ys);
    // The operation is recorded while the points are still in the list, and the working mask
    // becomes the committed one before the shape is reset and the mask published.
    record_mask_operation(s, mask_op_freehand);
    copy_pixel_buffer(&s->working_mask, &s->committed_mask);
    reset_pending_shape(s);
    publish_mask(s);
    update_undo_redo_buttons(s);
}

// ---- polygon and spline ----------------------------------------------------------------------

struct outline_points
{
    // The number of usable entries in x and y. It is 0 after a failed allocation, so loops up to n
    // never touch a null array.
    int32_t n = 0;
    int *x = nullptr;
    int *y = nullptr;
    explicit outline_points(int32_t count) : n(count)
    {
        // At least one entry is requested, because calloc with a count of 0 may return null, which
        // would look like a failure.
        x = static_cast<int *>(std::calloc(size_t(std::max(count, 1)), sizeof(int)));
        y = static_cast<int *>(std::calloc(size_t(std::max(count, 1)), sizeof(int)));
        if (!x || !y)
            n = 0;
    }
    // One array may have been allocated without the other; free accepts null, so both are passed
    // on unconditionally.
    ~outline_points()
    {
        std::free(x);
        std::free(y);
    }
    // The arrays have a single owner; a copy would free them twice.
    outline_points(const outline_points &) = delete;
    outline_points &operator=(const outline_points &) = delete;
};

// The point list must hold at least w->n points, which is so when w was made from its current
// count.
void get_vertex_window_points(const mask_window_state *s, outline_points *w)
{
    for (int32_t i = 0; i < w->n; i++)
        map_mask_image_to_window(s, s->point_list.x[i], s->point_list.y[i], &w->x[i], &w->y[i]);
}

// The first point replaces the old box instead of joining it, so a box measured earlier does not
// leak into the new one.
void widen_outline(mask_window_state *s, int x, int y, bool first)
{
    if (first)
    {
        s->outline_left = s->outline_right = x;
        s->outline_top = s->outline_bottom = y;
        return;
    }
    s->outline_left = std::min(s->outline_left, x), s->outline_right = std::max(s->outline_right, x);
    s->outline_top = std::min(s->outline_top, y), s->outline_bottom = std::max(s->outline_bottom, y);
}

// The closed curve through the window points: each segment from its two neighbours, in 40
// points.  Every point widens the outline box; dc null only measures.
void trace_spline_outline(HDC dc, const outline_points &w, mask_window_state *s)
{
    const int32_t n = w.n;
    for (int32_t i = 0; i < n; i++)
    {
        // The indices wrap round, which closes the curve. With four points, segment 0 uses points
        // 3, 0, 1, 2 and segment 3 uses 2, 3, 0, 1: the curve runs between the middle two and the
        // outer two shape its ends.
        const int32_t k[4] = {(i - 1 + n) % n, i, (i + 1) % n, (i + 2) % n};
        // Vertices that fall on the same window pixel have no curve between them, as for a new
        // outline whose four points still coincide.
        if (w.x[k[1]] == w.x[k[2]] && w.y[k[1]] == w.y[k[2]])
            continue;
        double xs[4], ys[4], ox[40], oy[40];
        for (int j = 0; j < 4; j++)
            xs[j] = w.x[k[j]], ys[j] = w.y[k[j]];
        if (sample_curve_segment(xs, ys, ox, oy, 40))
            continue;
        POINT p[40];
        for (int j = 0; j < 40; j++)
        {
            p[j] = POINT{round_to_int(ox[j]), round_to_int(oy[j])};
            // The caller has started the box from the vertices, so the curve's points may only
            // widen it.
            widen_outline(s, p[j].x, p[j].y, false);
        }
        if (dc)
            Polyline(dc, p, 40);
    }
}

// The vertices' window box (for the spline, of the drawn curve), drawing the outline when dc is
// given.
void trace_polygon_outline(mask_window_state *s, HDC dc)
{
    // With no vertices, or no memory for them, the outline box keeps its former value.
    const outline_points w(s->point_list.count);
    if (w.n == 0)
        return;
    get_vertex_window_points(s, const_cast<outline_points *>(&w));
    // This also starts the box afresh. For the spline it then grows further, because the curve can
    // bulge out beyond its vertices.
    for (int32_t i = 0; i < w.n; i++)
        widen_outline(s, w.x[i], w.y[i], i == 0);
    if (s->current_kind == mask_op_spline)
        trace_spline_outline(dc, w, s);
    else if (dc)
    {
        MoveToEx(dc, w.x[0], w.y[0], nullptr);
        for (int32_t i = 1; i <= w.n; i++)
            LineTo(dc, w.x[i % w.n], w.y[i % w.n]);
    }
    if (!dc)
        return;
    // The sums are 64 bits wide, as many window coordinates added together could exceed an int.
    // Their mean is the marker that moves the outline, and hit_polygon_frame computes the same
    // point.
    int64_t sx = 0, sy = 0;
    for (int32_t i = 0; i < w.n; i++)
    {
        draw_marker(dc, w.x[i], w.y[i], 1, &s->font);
        sx += w.x[i], sy += w.y[i];
    }
    draw_marker(dc, int(sx / w.n), int(sy / w.n), 1, &s->font);
    const int l = s->outline_left, t = s->outline_top, r = s->outline_right, b = s->outline_bottom;
    // The frame lies 8 pixels outside the box, so that its handles keep clear of the vertices.
    // Rectangle leaves out its right and bottom edge, hence 9 there: the line is drawn at r + 8
    // and b + 8, where the hit test looks for it.
    Rectangle(dc, l - 8, t - 8, r + 9, b + 9);
    // The corner handles are squares of 5 pixels centred on the frame's corners: from l - 10 up to
    // but not including l - 5 covers l - 10 to l - 6, with l - 8 in the middle.
    Rectangle(dc, l - 10, t - 10, l - 5, t - 5);
    Rectangle(dc, r + 6, t - 10, r + 11, t - 5);
    Rectangle(dc, r + 6, b + 6, r + 11, b + 11);
    Rectangle(dc, l - 10, b + 6, l - 5, b + 11);
}

void draw_mask_polygon(mask_window_state *s, HDC given)
{
    if (s->point_list.count == 0)
        return;
    pane_xor_pen pen(s, given, true);
    if (pen.dc)
        trace_polygon_outline(s, pen.dc);
}

// What a press grabs of the outline besides a vertex: 1 moves it, -10..-13 the frame's corners,
// -14..-17 its edges; 0 nothing.
int hit_polygon_frame(const mask_window_state *s, int x, int y, const int *wx, const int *wy, int32_t n,
                      const char16_t **cursor)
{
    // Uses the stored outline box, so trace_polygon_outline must have measured it for the present
    // vertices and zoom. Both callers do that just before.
    int64_t sx = 0, sy = 0;
    for (int32_t i = 0; i < n; i++)
        sx += wx[i], sy += wy[i];
    *cursor = IDC_ARROW;
    if (n > 0 && near_point(s, x, y, int(sx / n), int(sy / n)))
    {
        *cursor = IDC_SIZEALL;
        return 1;
    }
    const int l = s->outline_left - 8, t = s->outline_top - 8, r = s->outline_right + 8, b = s->outline_bottom + 8;
    const struct
    {
        int x, y, kind;
        const char16_t *cursor;
    } corners[] = {{l, t, -10, IDC_SIZENWSE}, {r, t, -11, IDC_SIZENESW}, {r, b, -12, IDC_SIZENWSE},
                   {l, b, -13, IDC_SIZENESW}};
    // Corners come before edges, since the end of an edge is also a corner and would otherwise
    // pull in one direction only.
    for (const auto &c : corners)
        if (near_point(s, x, y, c.x, c.y))
        {
            *cursor = c.cursor;
            return c.kind;
        }
    const struct
    {
        int x1, y1, x2, y2, kind;
        const char16_t *cursor;
    } edges[] = {{l, t, l, b, -14, IDC_SIZEWE},
                 {l, b, r, b, -15, IDC_SIZENS},
                 {r, t, r, b, -16, IDC_SIZEWE},
                 {l, t, r, t, -17, IDC_SIZENS}};
    for (const auto &e : edges)
        if (near_segment(s, x, y, e.x1, e.y1, e.x2, e.y2))
        {
            *cursor = e.cursor;
            return e.kind;
        }
    return 0;
}

// When several vertices are in reach, the one with the lowest index is taken.
int hit_polygon_vertex(const mask_window_state *s, int x, int y, const int *wx, const int *wy, int32_t n)
{
    for (int32_t i = 0; i < n; i++)
        if (near_point(s, x, y, wx[i], wy[i]))
            return i;
    return -1;
}

// Closes the gap in all three parallel arrays. The index must be valid: with 5 points and i = 1,
// the 3 points behind it move down by one place.
void remove_mask_point(mask_point_list *l, int32_t i)
{
    const size_t tail = size_t(l->count - i - 1);
    std::memmove(l->x + i, l->x + i + 1, tail * sizeof(double));
    std::memmove(l->y + i, l->y + i + 1, tail * sizeof(double));
    std::memmove(l->pressure + i, l->pressure + i + 1, tail * sizeof(double));
    l->count--;
}

bool insert_mask_point(mask_point_list *l, int32_t after, double x, double y)
{
    // Appending first makes room for one more point and raises the count; the value it writes at
    // the end is overwritten below. True means that this failed and the list has no new point.
    if (append_mask_point(l, x, y, -1))
        return true;
    // The count already includes the new point. Inserting after index 1 into 4 points gives a
    // count of 5 and a tail of 2: points 2 and 3 move to 3 and 4, and slot 2 takes the new one.
    // After the last index the tail is 0 and nothing moves.
    const size_t tail = size_t(l->count - after - 2);
    std::memmove(l->x + after + 2, l->x + after + 1, tail * sizeof(double));
    std::memmove(l->y + after + 2, l->y + after + 1, tail * sizeof(double));
    std::memmove(l->pressure + after + 2, l->pressure + after + 1, tail * sizeof(double));
    l->x[after + 1] = x, l->y[after + 1] = y, l->pressure[after + 1] = -1;
    return false;
}

// Clearing the pointers makes a second call harmless, and it tells drag_mask_polygon that there
// are no press positions to work from.
void free_press_vertices(mask_window_state *s)
{
    std::free(s->press_vertex_x);
    std::free(s->press_vertex_y);
    s->press_vertex_x = s->press_vertex_y = nullptr;
}

void press_mask_polygon(int x, int y, double px, double py, HWND frame, bool shift, bool ctrl, mask_window_state *s)
{
    mask_point_list &l = s->point_list;
    s->vertex_press_x = x, s->vertex_press_y = y;
    // The first press places four points on one spot, and drag kind 0 spreads them into a
    // rectangle as the pointer moves. This holds for polygon and spline alike.
    if (l.count == 0)
    {
        for (int i = 0; i < 4; i++)
            append_mask_point(&l, px, py, -1);
        s->vertex_drag = 0;
        draw_mask_polygon(s, nullptr);
        mark_tool_pending(s);
        return;
    }
    outline_points w(l.count);
    get_vertex_window_points(s, &w);
    if (ctrl)
    {
        // Removal stops at the fewest vertices the shape may have: a polygon keeps at least 3 and
        // a spline at least 4.
        if (l.count <= (s->current_kind == mask_op_spline ? 4 : 3))
            return;
        int32_t hit = -1;
        // The loop runs on after a hit, so of several vertices in reach the last one is removed.
        for (int32_t i = 0; i < w.n; i++)
            if (near_point(s, x, y, w.x[i], w.y[i]))
                hit = i;
        if (hit < 0)
            return;
        // Erased with the old vertex list and drawn again with the new one.
        draw_mask_polygon(s, nullptr);
        remove_mask_point(&l, hit);
        draw_mask_polygon(s, nullptr);
        return;
    }
    if (shift)
    {
        int32_t best = 0;
        double best_d = -1;
        for (int32_t i = 0; i < l.count; i++)
        {
            // The last vertex is joined to the first, so the closing side can take a new vertex
            // too. The nearest side is found by its squared distance in image coordinates, which
            // orders the sides just as the distance would.
            const int32_t j = (i + 1) % l.count;
            const double d = get_segment_distance_sq(px, py, l.x[i], l.y[i], l.x[j], l.y[j]);
            if (best_d < 0 || d < best_d)
                best = i, best_d = d;
        }
        draw_mask_polygon(s, nullptr);
        // The new vertex goes behind the first end of the nearest side, hence between that side's
        // two ends.
        insert_mask_point(&l, best, px, py);
        draw_mask_polygon(s, nullptr);
        return;
    }
    // The window positions at the press are kept for moving and scaling the outline as a whole.
    // Without memory for them the press grabs nothing.
    free_press_vertices(s);
    s->press_vertex_x = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * size_t(w.n)));
    s->press_vertex_y = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * size_t(w.n)));
    if (!s->press_vertex_x || !s->press_vertex_y)
    {
        free_press_vertices(s);
        s->vertex_drag = -1;
        return;
    }
    std::memcpy(s->press_vertex_x, w.x, sizeof(int32_t) * size_t(w.n));
    std::memcpy(s->press_vertex_y, w.y, sizeof(int32_t) * size_t(w.n));
    const int32_t vertex = hit_polygon_vertex(s, x, y, w.x, w.y, w.n);
    if (vertex >= 0)
    {
        set_tool_cursor(cross_cursor);
        SetCapture(frame);
        // The value of vertex_drag says what is dragged: -1 nothing, 0 a new outline, 1 the whole
        // outline, 2 and up a vertex with 2 added to its index, and -10 to -17 a corner or edge of
        // the frame. Vertex 0 is thus stored as 2, clear of the other meanings.
        s->vertex_drag = vertex + 2;
        return;
    }
    // Measures without drawing, as the hit test needs the box at the present zoom. The box is also
    // kept as it was at the press, since scaling compares the pointer with that one.
    trace_polygon_outline(s, nullptr);
    s->press_outline_left = s->outline_left, s->press_outline_top = s->outline_top;
    s->press_outline_right = s->outline_right, s->press_outline_bottom = s->outline_bottom;
    const char16_t *cursor = IDC_ARROW;
    const int kind = hit_polygon_frame(s, x, y, w.x, w.y, w.n, &cursor);
    set_tool_cursor(cursor);
    if (kind == 0)
    {
        ReleaseCapture();
        s->vertex_drag = -1;
        return;
    }
    SetCapture(frame);
    s->vertex_drag = kind;
}

// v between the anchor a and the dragged side f of the press box, the side following m.
int scale_outline_coordinate(int v, int a, int f, int m, bool low_side)
{
    // The pointer holds the frame, which lies 8 pixels outside the outline, so 8 are taken off to
    // get the outline's own side. With the anchor at 100, the left side at 50 and the pointer at
    // 22, the span is -70, and a vertex at 75 goes to 100 + (-25 * -70) / -50 = 65. With the
    // pointer at 42, where the frame was, the vertex stays at 75.
    const int64_t span = low_side ? m - a + 8 : m - a - 8;
    // A flat outline has no extent to divide by. Its coordinates all equal the anchor, so they
    // stay there.
    if (f == a)
        return int(a + int64_t(v - a) * span);
    return int(a + int64_t(v - a) * span / (f - a));
}

void drag_mask_polygon(int x, int y, mask_window_state *s)
{
    mask_point_list &l = s->point_list;
    if (l.count == 0)
    {
        set_tool_cursor(IDC_ARROW);
        return;
    }
    outline_points w(l.count);
    if (w.n == 0)
        return;
    get_vertex_window_points(s, &w);
    // Nothing is dragged, so only the cursor is chosen. Vertices come first, as on a press, and
    // the frame is measured again before it is tested.
    if (s->vertex_drag == -1)
    {
        const char16_t *cursor = cross_cursor;
        if (hit_polygon_vertex(s, x, y, w.x, w.y, w.n) < 0)
        {
            trace_polygon_outline(s, nullptr);
            hit_polygon_frame(s, x, y, w.x, w.y, w.n, &cursor);
        }
        set_tool_cursor(cursor);
        return;
    }
    const bool has_press = s->press_vertex_x && s->press_vertex_y;
    const int dx = x - s->vertex_press_x, dy = y - s->vertex_press_y;
    // Erases the outline while the point list still holds the old positions; the list is replaced
    // further down, just before the second drawing.
    draw_mask_polygon(s, nullptr);
    const int k = s->vertex_drag;
    if (k == 0 && w.n >= 4)
    {
        // Point 0 stays at the press. Point 1 takes the pointer's x, point 3 its y and point 2
        // both, which makes an upright rectangle.
        w.x[1] = x;
        w.x[2] = x, w.y[2] = y;
        w.y[3] = y;
    }
    else if (k == 1 && has_press)
    {
        for (int32_t i = 0; i < w.n; i++)
            w.x[i] = s->press_vertex_x[i] + dx, w.y[i] = s->press_vertex_y[i] + dy;
    }
    else if (k >= 2 && k - 2 < w.n)
        w.x[k - 2] = x, w.y[k - 2] = y;
    else if (k <= -10 && k >= -17 && has_press)
    {
        const int pl = s->press_outline_left, pt = s->press_outline_top;
        const int pr = s->press_outline_right, pb = s->press_outline_bottom;
        // Kinds -15 and -17 are the bottom and top edges and leave x alone; -14 and -16 are the
        // left and right edges and leave y alone. The four corners scale both.
        const bool scale_x = k != -15 && k != -17, scale_y = k != -14 && k != -16;
        // The dragged side: left for -10, -13, -14; top for -10, -11, -17.
        const bool left = k == -10 || k == -13 || k == -14, top = k == -10 || k == -11 || k == -17;
        for (int32_t i = 0; i < w.n; i++)
        {
            // Scaling starts from the press positions on every move. Starting from the last result
            // would compound the scale from one mouse message to the next.
            w.x[i] = s->press_vertex_x[i], w.y[i] = s->press_vertex_y[i];
            if (scale_x)
                w.x[i] = left ? scale_outline_coordinate(w.x[i], pr, pl, x, true)
                              : scale_outline_coordinate(w.x[i], pl, pr, x, false);
            if (scale_y)
                w.y[i] = top ? scale_outline_coordinate(w.y[i], pb, pt, y, true)
                             : scale_outline_coordinate(w.y[i], pt, pb, y, false);
        }
    }
    // The drag works in window pixels; the image coordinates, which the engines and later drawings
    // use, are derived from them here.
    for (int32_t i = 0; i < w.n; i++)
        map_mask_window_to_image(s, w.x[i], w.y[i], &l.x[i], &l.y[i]);
    draw_mask_polygon(s, nullptr);
}

void release_mask_polygon(mask_window_state *s)
{
    s->vertex_drag = -1;
    mask_point_list &l = s->point_list;
    // Points that all coincide come from a click without a drag.
    bool all_same = l.count > 0;
    for (int32_t i = 1; i < l.count && all_same; i++)
        all_same = l.x[i] == l.x[0] && l.y[i] == l.y[0];
    if (all_same && l.count >= 4)
    {
        draw_mask_polygon(s, nullptr);
        // Such a click gets a square with sides of 16 image pixels, with the pressed point as its
        // first corner, so that there is something to see and grab. The drawings around it erase
        // the old outline and show the new one.
        l.x[1] = l.x[0] + 16, l.y[1] = l.y[0];
        l.x[2] = l.x[0] + 16, l.y[2] = l.y[0] + 16;
        l.x[3] = l.x[0], l.y[3] = l.y[0] + 16;
        draw_mask_polygon(s, nullptr);
    }
    // The press positions belong to one drag; without them a later drag cannot work from stale
    // ones.
    free_press_vertices(s);
    const int32_t kind = s->current_kind;
    if (run_mask_kind_engine(s, kind))
    {
        report_error(kind == mask_op_polygon ? u"Error creating polygon mask" : u"Error creating spline mask");
        return;
    }
    show_mask_result(s);
}

// ---- linear and oval gradients ---------------------------------------------------------------

bool has_gradient(const mask_window_state *s)
{
    return s->shape_x0 != s->shape_x1 || s->shape_y0 != s->shape_y1;
}

// The image coordinates are the lasting ones. The window points follow from them and the present
// zoom and scroll, so they are refreshed before they are used and not relied on between events.
void refresh_gradient_window_points(mask_window_state *s)
{
    map_mask_image_to_window(s, s->shape_x0, s->shape_y0, &s->shape_win_x0, &s->shape_win_y0);
    map_mask_image_to_window(s, s->shape_x1, s->shape_y1, &s->shape_win_x1, &s->shape_win_y1);
}

// The way back: called after a drag has changed the window points, since the next refresh would
// overwrite them from the image coordinates.
void take_gradient_image_points(mask_window_state *s)
{
    map_mask_window_to_image(s, s->shape_win_x0, s->shape_win_y0, &s->shape_x0, &s->shape_y0);
    map_mask_window_to_image(s, s->shape_win_x1, s->shape_win_y1, &s->shape_x1, &s->shape_y1);
}

// The refresh comes first because the view may have been zoomed or scrolled since the window
// points were last computed.
void store_gradient_press(int x, int y, mask_window_state *s)
{
    refresh_gradient_window_points(s);
    s->press_win_x0 = s->shape_win_x0, s->press_win_y0 = s->shape_win_y0;
    s->press_win_x1 = s->shape_win_x1, s->press_win_y1 = s->shape_win_y1;
    s->press_x = x, s->press_y = y;
}

// A gradient can be saved once one is drawn.
void enable_gradient_save(const mask_window_state *s)
{
    // The linear and the oval gradient have a button each, found by its id. The window may be
    // closed while the tool is in use, so its handle is tested.
    const int id = s->current_kind == mask_op_linear_gradient ? 1602 : 1605;
    if (HWND button = s->window ? GetDlgItem(s->window, id) : nullptr)
        EnableWindow(button, TRUE);
}

void show_colorline_change(mask_window_state *s)
{
    if (HWND control = s->window ? GetDlgItem(s->window, mask_colorline_id) : nullptr)
        set_colorline_in_control(control, &s->gradient_colorline);
}

POINT linear_stop(const mask_window_state *s, int j)
{
    const double p = s->gradient_colorline.position[j];
    return POINT{round_to_int(s->shape_win_x0 + p * (s->shape_win_x1 - s->shape_win_x0)),
                 round_to_int(s->shape_win_y0 + p * (s->shape_win_y1 - s->shape_win_y0))};
}

// 100 end 0, 101 end 1, 200 + j stop j, 102 the line; -1 nothing.
int hit_linear_gradient(mask_window_state *s, int x, int y, const char16_t **cursor)
{
    *cursor = IDC_ARROW;
    if (!has_gradient(s))
        return -1;
    refresh_gradient_window_points(s);
    // The ends are tested before the stops and the stops before the line, because they all lie on
    // it. The last stop is left out, as end 1 stands for it.
    int kind = -1;
    if (near_point(s, x, y, s->shape_win_x0, s->shape_win_y0))
        kind = 100;
    else if (near_point(s, x, y, s->shape_win_x1, s->shape_win_y1))
        kind = 101;
    else
        for (int j = 0; j <= s->gradient_colorline.count - 2 && kind < 0; j++)
        {
            const POINT p = linear_stop(s, j);
            if (near_point(s, x, y, p.x, p.y))
                kind = 200 + j;
        }
    if (kind >= 0)
    {
        *cursor = IDC_SIZENWSE;
        return kind;
    }
    if (near_segment(s, x, y, s->shape_win_x0, s->shape_win_y0, s->shape_win_x1, s->shape_win_y1))
    {
        *cursor = IDC_SIZEALL;
        return 102;
    }
    return -1;
}

void draw_linear_gradient(mask_window_state *s, HDC given)
{
    if (!has_gradient(s))
        return;
    refresh_gradient_window_points(s);
    // A short gradient in a strongly reduced view can fall on a single window pixel although its
    // image points differ; nothing is drawn then.
    if (s->shape_win_x0 == s->shape_win_x1 && s->shape_win_y0 == s->shape_win_y1)
        return;
    pane_xor_pen pen(s, given, true);
    if (!pen.dc)
        return;
    draw_segment(pen.dc, s->shape_win_x0, s->shape_win_y0, s->shape_win_x1, s->shape_win_y1);
    const int n = s->gradient_colorline.count;
    draw_marker(pen.dc, s->shape_win_x0, s->shape_win_y0, 1, &s->font);
    // Markers are numbered from 1: end 0 is 1, end 1 is the number of stops, and stop j between
    // them is j + 1.
    label_marker_number(s, pen.dc, s->shape_win_x0, s->shape_win_y0, 1);
    draw_marker(pen.dc, s->shape_win_x1, s->shape_win_y1, 1, &s->font);
    label_marker_number(s, pen.dc, s->shape_win_x1, s->shape_win_y1, n);
    for (int j = 1; j <= n - 2; j++)
    {
        const POINT p = linear_stop(s, j);
        draw_marker(pen.dc, p.x, p.y, 0, &s->font);
        label_marker_number(s, pen.dc, p.x, p.y, j + 1);
    }
}

// A stop slides to t when it stays between its neighbours.
bool slide_gradient_stop(mask_window_state *s, int j, double t)
{
    colorline_record &c = s->gradient_colorline;
    // The last stop cannot be slid, which also keeps position[j + 1] within the used entries.
    if (j < 0 || j + 1 >= c.count)
        return false;
    // Both bounds are exclusive, so the stops keep their order and no two coincide. Between
    // neighbours at 0.2 and 0.8, a move to 0.85 is refused and the stop stays where it was. The
    // first stop has 0 as its lower bound.
    const double previous = j == 0 ? 0 : c.position[j - 1];
    if (!(previous < t && t < c.position[j + 1]))
        return false;
    c.position[j] = t;
    show_colorline_change(s);
    return true;
}

void snap_end(int fx, int fy, int x, int y, int *ox, int *oy)
{
    // Turns the line about its fixed end (fx, fy) to the nearest multiple of 15 degrees and keeps
    // its length. From (0, 0) to (100, 20) the angle is about 11.3 degrees and the length 101.98,
    // so the end goes to (99, 26).
    double theta = std::atan2(double(y - fy), double(x - fx));
    if (theta < 0)
        theta += 2 * pane_tools_pi;
    theta = std::round(theta / (pane_tools_pi / 12)) * (pane_tools_pi / 12);
    const double d = std::hypot(double(x - fx), double(y - fy));
    if (d == 0)
        theta = 0;
    *ox = fx + round_to_int(d * std::cos(theta));
    *oy = fy + round_to_int(d * std::sin(theta));
}

void press_linear_gradient(int x, int y, double px, double py, HWND frame, mask_window_state *s)
{
    store_gradient_press(x, y, s);
    if (!has_gradient(s))
    {
        // Both ends start on the pressed point, and drag kind 103 then moves end 1 exactly as 101
        // does. The mouse is already captured by the event handler, so this path need not do it.
        s->shape_x0 = s->shape_x1 = px, s->shape_y0 = s->shape_y1 = py;
        s->shape_win_x0 = s->shape_win_x1 = x, s->shape_win_y0 = s->shape_win_y1 = y;
        s->gradient_drag = 103;
        mark_tool_pending(s);
        enable_gradient_save(s);
        return;
    }
    const char16_t *cursor = IDC_ARROW;
    s->gradient_drag = hit_linear_gradient(s, x, y, &cursor);
    set_tool_cursor(cursor);
    if (s->gradient_drag < 0)
        ReleaseCapture();
    else
        SetCapture(frame);
}

void drag_linear_gradient(int x, int y, bool shift, mask_window_state *s)
{
    if (s->gradient_drag < 0)
    {
        const char16_t *cursor = IDC_ARROW;
        hit_linear_gradient(s, x, y, &cursor);
        set_tool_cursor(cursor);
        return;
    }
    draw_linear_gradient(s, nullptr);
    const int k = s->gradient_drag;
    if (k >= 200)
    {
        // A stop is placed by the pointer's distance from end 0 alone, divided by the length of
        // the line. The pointer need not stay on the line: 50 pixels away in any direction on a
        // line of 200 gives 0.25.
        const double length = std::hypot(double(s->press_win_x1 - s->press_win_x0), double(s->press_win_y1 - s->press_win_y0));
        if (length > 0)
            slide_gradient_stop(s, k - 200, std::hypot(double(x - s->press_win_x0), double(y - s->press_win_y0)) / length);
        // The outline is drawn again even if the stop was refused, because it was erased above.
        draw_linear_gradient(s, nullptr);
        return;
    }
    refresh_gradient_window_points(s);
    if (k == 100)
    {
        s->shape_win_x0 = x, s->shape_win_y0 = y;
        // The other end is the fixed one, so the line turns about it.
        if (shift)
            snap_end(s->shape_win_x1, s->shape_win_y1, x, y, &s->shape_win_x0, &s->shape_win_y0);
    }
    else if (k == 101 || k == 103)
    {
        s->shape_win_x1 = x, s->shape_win_y1 = y;
        if (shift)
            snap_end(s->shape_win_x0, s->shape_win_y0, x, y, &s->shape_win_x1, &s->shape_win_y1);
    }
    else if (k == 102)
    {
        // Both ends move by the distance from the press, so length and direction are kept.
        const int dx = x - s->press_x, dy = y - s->press_y;
        s->shape_win_x0 = s->press_win_x0 + dx, s->shape_win_y0 = s->press_win_y0 + dy;
        s->shape_win_x1 = s->press_win_x1 + dx, s->shape_win_y1 = s->press_win_y1 + dy;
    }
    take_gradient_image_points(s);
    draw_linear_gradient(s, nullptr);
}

void release_gradient(mask_window_state *s)
{
    s->gradient_drag = -1;
    const bool linear = s->current_kind == mask_op_linear_gradient;
    // An engine runs only if the working mask could be prepared; a failure in either step leads to
    // the same report.
    bool failed = start_from_committed(s);
    if (!failed && linear)
        failed = mask_linear_gradient(s->shape_x0, s->shape_y0, s->shape_x1, s->shape_y1, &s->gradient_colorline,
                                      &s->committed_mask, &s->working_mask, s->combine_mode, s);
    else if (!failed)
        failed = mask_oval_gradient(s->shape_x0, s->shape_y0, s->shape_x1, s->shape_y1, s->oval_gradient_angle,
                                    s->oval_gradient_roundness, s->oval_gradient_shape, &s->gradient_colorline,
                                    &s->committed_mask, &s->working_mask, s->combine_mode, s);
    if (failed)
        report_error(linear ? u"Error creating linear gradient" : u"Error creating oval gradient");
    show_mask_result(s);
    invalidate_frame();
}

// The oval's handles in window pixels: 0 top, 1 bottom, 2 left, 3 right, turned about K.
struct oval_handles
{
    // The centre of the oval, half-way between the two stored corners.
    POINT k;
    POINT side[4];
};

oval_handles get_oval_handles(mask_window_state *s)
{
    // Refreshing the window points is a side effect the callers make use of: they read
    // shape_win_x0 and its companions right after this call.
    refresh_gradient_window_points(s);
    oval_handles h{};
    h.k = POINT{(s->shape_win_x0 + s->shape_win_x1) / 2, (s->shape_win_y0 + s->shape_win_y1) / 2};
    // The middles of the four sides of the unturned box. They are turned about the centre
    // afterwards; the stored corners themselves are never turned.
    const POINT local[4] = {{h.k.x, s->shape_win_y0}, {h.k.x, s->shape_win_y1}, {s->shape_win_x0, h.k.y},
                            {s->shape_win_x1, h.k.y}};
    for (int i = 0; i < 4; i++)
        rotate_point_rad(local[i].x, local[i].y, h.k.x, h.k.y, s->oval_gradient_angle, &h.side[i].x, &h.side[i].y);
    return h;
}

// Stops run along the radius from the centre, at 0, to the right handle, at 1, and so turn with
// the oval.
POINT oval_stop(const mask_window_state *s, const oval_handles &h, int j)
{
    const double p = s->gradient_colorline.position[j];
    return POINT{round_to_int(h.k.x + p * (h.side[3].x - h.k.x)), round_to_int(h.k.y + p * (h.side[3].y - h.k.y))};
}

// 8 the centre, 5 top, 4 bottom, 7 left, 6 right, 200 + j stop j, 10 the radius line; -1.
int hit_oval_gradient(mask_window_state *s, int x, int y, const char16_t **cursor)
{
    *cursor = IDC_ARROW;
    if (!has_gradient(s))
        return -1;
    const oval_handles h = get_oval_handles(s);
    const struct
    {
        POINT p;
        int kind;
    } handles[] = {{h.k, 8}, {h.side[0], 5}, {h.side[1], 4}, {h.side[2], 7}, {h.side[3], 6}};
    // The handles come first, then the stops, then the radius line. The right handle is the end of
    // that line, so a press on it resizes and the rest of the line turns the oval.
    for (const auto &c : handles)
        if (near_point(s, x, y, c.p.x, c.p.y))
        {
            *cursor = cross_cursor;
            return c.kind;
        }
    for (int j = 0; j <= s->gradient_colorline.count - 2; j++)
    {
        const POINT p = oval_stop(s, h, j);
        if (near_point(s, x, y, p.x, p.y))
        {
            *cursor = IDC_SIZENWSE;
            return 200 + j;
        }
    }
    if (near_segment(s, x, y, h.k.x, h.k.y, h.side[3].x, h.side[3].y))
    {
        *cursor = rotate_cursor;
        return 10;
    }
    return -1;
}

void draw_oval_gradient(mask_window_state *s, HDC given)
{
    if (!has_gradient(s))
        return;
    const oval_handles h = get_oval_handles(s);
    if (s->shape_win_x0 == s->shape_win_x1 && s->shape_win_y0 == s->shape_win_y1)
        return;
    pane_xor_pen pen(s, given, true);
    if (!pen.dc)
        return;
    const double rx = std::abs(s->shape_win_x1 - s->shape_win_x0) / 2.0;
    const double ry = std::abs(s->shape_win_y1 - s->shape_win_y0) / 2.0;
    const double a = s->oval_gradient_angle, round = s->oval_gradient_roundness;
    // The roundness picks the shape: 0 is a plain rectangle, even for shape 1; any other value
    // with shape 1 is a rounded rectangle. Otherwise 1 is an ellipse and what lies elsewhere a
    // squircle.
    if (s->oval_gradient_shape == 1 && round != 0)
        draw_rotated_rounded_rect(pen.dc, h.k.x, h.k.y, rx, ry, a, round);
    else if (round == 0)
        draw_rotated_rect(pen.dc, h.k.x, h.k.y, rx, ry, a);
    else if (round == 1)
        draw_rotated_ellipse(pen.dc, h.k.x, h.k.y, rx, ry, a);
    else
        draw_rotated_squircle(pen.dc, h.k.x, h.k.y, rx, ry, a, round);
    for (const POINT &p : h.side)
        draw_marker(pen.dc, p.x, p.y, 1, &s->font);
    const int n = s->gradient_colorline.count;
    draw_segment(pen.dc, h.k.x, h.k.y, h.side[3].x, h.side[3].y);
    label_marker_number(s, pen.dc, h.side[3].x, h.side[3].y, n);
    draw_marker(pen.dc, h.k.x, h.k.y, 1, &s->font);
    label_marker_number(s, pen.dc, h.k.x, h.k.y, 1);
    for (int j = 1; j <= n - 2; j++)
    {
        const POINT p = oval_stop(s, h, j);
        draw_marker(pen.dc, p.x, p.y, 0, &s->font);
        label_marker_number(s, pen.dc, p.x, p.y, j + 1);
    }
}

void press_oval_gradient(int x, int y, double px, double py, HWND frame, mask_window_state *s)
{
    store_gradient_press(x, y, s);
    s->press_centre_x = (s->shape_win_x0 + s->shape_win_x1) / 2;
    s->press_centre_y = (s->shape_win_y0 + s->shape_win_y1) / 2;
    if (!has_gradient(s))
    {
        // A new oval starts as a point without an angle, and drag kind 9 pulls out its second
        // corner.
        s->shape_x0 = s->shape_x1 = px, s->shape_y0 = s->shape_y1 = py;
        s->shape_win_x0 = s->shape_win_x1 = x, s->shape_win_y0 = s->shape_win_y1 = y;
        s->oval_gradient_angle = 0;
        s->gradient_drag = 9;
        mark_tool_pending(s);
        enable_gradient_save(s);
        return;
    }
    const char16_t *cursor = IDC_ARROW;
    s->gradient_drag = hit_oval_gradient(s, x, y, &cursor);
    set_tool_cursor(cursor);
    if (s->gradient_drag < 0)
        ReleaseCapture();
    else
        SetCapture(frame);
}

void drag_oval_gradient(int x, int y, bool shift, mask_window_state *s)
{
    if (s->gradient_drag < 0)
    {
        const char16_t *cursor = IDC_ARROW;
        hit_oval_gradient(s, x, y, &cursor);
        set_tool_cursor(cursor);
        return;
    }
    draw_oval_gradient(s, nullptr);
    const oval_handles h = get_oval_handles(s);
    const int k = s->gradient_drag;
    if (k >= 200)
    {
        // The left handle is as far from the centre as the right one, on which the stops lie, so
        // either gives the radius. As with the linear gradient, only the pointer's distance
        // counts.
        const double radius = std::hypot(double(h.side[2].x - h.k.x), double(h.side[2].y - h.k.y));
        if (radius > 0)
            slide_gradient_stop(s, k - 200, std::hypot(double(x - h.k.x), double(y - h.k.y)) / radius);
        draw_oval_gradient(s, nullptr);
        return;
    }
    const int dx = x - s->press_x, dy = y - s->press_y;
    const double a = s->oval_gradient_angle;
    int r = dx, o = dy;
    // The drag is split along the oval's own axes: r along the radius line and o across it. With
    // the oval turned by a quarter, an upward drag of 10 pixels (dy = -10) gives r = 10, because
    // the radius line then points up.
    if (a != 0)
    {
        r = round_to_int(dy * std::sin(-a) + dx * std::cos(-a));
        o = round_to_int(dy * std::cos(-a) - dx * std::sin(-a));
    }
    // References, so that the cases below write straight into the window points.
    int &x0 = s->shape_win_x0, &y0 = s->shape_win_y0, &x1 = s->shape_win_x1, &y1 = s->shape_win_y1;
    const int kx = h.k.x, ky = h.k.y;
    switch (k)
    {
    case 4:
    case 5:
        // Opposite sides move by the same amount in opposite directions, so the centre stays.
        // Pulling the bottom handle outwards by 10 makes the oval 20 pixels higher.
        y0 = k == 4 ? s->press_win_y0 - o : s->press_win_y0 + o;
        y1 = k == 4 ? s->press_win_y1 + o : s->press_win_y1 - o;
        // Shift makes the width equal to the new height, about the same centre.
        if (shift)
            x0 = kx - std::abs(y1 - ky), x1 = kx + std::abs(y1 - ky);
        break;
    case 6:
    case 7:
        x0 = k == 6 ? s->press_win_x0 - r : s->press_win_x0 + r;
        x1 = k == 6 ? s->press_win_x1 + r : s->press_win_x1 - r;
        if (shift)
            y1 = ky - std::abs(x1 - kx), y0 = ky + std::abs(x1 - kx);
        break;
    case 8:
        // The centre handle moves both corners by the undivided screen distance; the turned parts
        // r and o would send a turned oval the wrong way.
        x0 = s->press_win_x0 + dx, y0 = s->press_win_y0 + dy;
        x1 = s->press_win_x1 + dx, y1 = s->press_win_y1 + dy;
        break;
    case 9:
        x1 = x, y1 = y;
        if (shift)
        {
            // Shift gives both directions the same extent while each keeps to the pointer's side
            // of the start. From (100, 100) with the pointer at (140, 120), t is 20 and the corner
            // goes to (120, 120).
            const int t = std::abs(std::max(x0 - x, y0 - y));
            x1 = x0 - x < 0 ? x0 + t : x0 - t;
            y1 = y0 - y < 0 ? y0 + t : y0 - t;
        }
        break;
    case 10:
        // The angle grows counter-clockwise on the screen. For a pointer straight above the
        // centre, atan2 gives minus a quarter turn, and the half turn added makes it a quarter
        // turn.
        s->oval_gradient_angle = std::atan2(double(y - ky), double(kx - x)) + pane_tools_pi;
        if (shift)
            s->oval_gradient_angle = snap_angle_to_15_degrees(s->oval_gradient_angle);
        break;
    default: break;
    }
    // The image points are updated from the window points just changed; without this the drawing
    // below would refresh them back to their old place.
    take_gradient_image_points(s);
    draw_oval_gradient(s, nullptr);
}

// ---- the brush -----------------------------------------------------------------------------

void press_brush(double px, double py, mask_window_state *s)
{
    // The pointer is hidden, as the brush outline shows the place and the size.
    SetCursor(nullptr);
    // Without a device context draw_brush_circle only marks the outline's area for repainting. It
    // is called before and after the dab so that the outline is repainted on both sides of the
    // change.
    draw_brush_circle(s, nullptr);
    reset_pending_shape(s);
    // The brush profile is built only if there is none yet.
    if (!has_pixels(&s->brush_preview))
        build_brush_profile(s);
    begin_mask_stroke(px, py, s);
    double p = -1;
    // The first dab of a stroke does not ask for the pen's pressure: it is painted with 0 when a
    // tablet is open and pressure is in use, and otherwise with -1, the value for points without a
    // pressure.
    if (s->new_stroke)
        p = is_tablet_open() && s->paint_pressure != 0 ? 0 : -1;
    else
        p = get_pen_pressure();
    paint_mask_dabs(&s->working_mask, px, py, p, true, s, true);
    // The point keeps the pressure its dab was painted with, so that a replay paints the same.
    append_mask_point(&s->point_list, px, py, p);
    // Later dabs use the measured pressure, until release_brush sets the flag again.
    s->new_stroke = 0;
    draw_brush_circle(s, nullptr);
}

void move_brush(double px, double py, mask_window_state *s)
{
    // This runs for hovering as well as for painting, so that the outline follows the pointer; a
    // point is recorded only during a stroke.
    draw_brush_circle(s, nullptr);
    const double p = get_pen_pressure();
    paint_mask_dabs(&s->working_mask, px, py, p, false, s, true);
    if (s->drag_mode)
    {
        SetCursor(nullptr);
        append_mask_point(&s->point_list, px, py, p);
    }
    draw_brush_circle(s, nullptr);
}

void release_brush(mask_window_state *s)
{
    // The stroke is published and recorded before the shape is reset below, while its points are
    // still in the list.
    if (s->point_list.count > 0)
    {
        publish_mask(s);
        record_mask_operation(s, mask_op_paint);
        draw_brush_circle(s, nullptr);
        update_undo_redo_buttons(s);
    }
    reset_pending_shape(s);
    s->new_stroke = 1;
    format_mask_settings(s, false);
}

bool get_brush_circle_box(const mask_window_state *s, RECT *box)
{
    // Both coordinates at -1 mean that there is no brush position, as after the pointer has left
    // the frame.
    if (s->paint_last_x == -1 && s->paint_last_y == -1)
        return false;
    // The radius is in image pixels. Two opposite corners of the circle's box are mapped to the
    // window, so the outline scales with the zoom.
    const double r = s->paint_radius;
    int ax = 0, ay = 0, bx = 0, by = 0;
    map_mask_image_to_window(s, s->paint_last_x - r, s->paint_last_y - r, &ax, &ay);
    map_mask_image_to_window(s, s->paint_last_x + r, s->paint_last_y + r, &bx, &by);
    *box = RECT{std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
    return true;
}

// ---- sampling clicks ---------------------------------------------------------------------------

void sample_color_range(double px, double py, bool shift, bool ctrl, mask_window_state *s)
{
    set_tool_cursor(cross_cursor);
    // A press or drag outside the base image leaves the former sample in place.
    if (!is_inside_base(s, px, py))
        return;
    sample_base(s, px, py, s->range_sample);
    // Shift widens the range to take in the sample, Ctrl collapses it onto the sample, and without
    // either key only the sample changes. Shift wins if both are down.
    if (shift)
        extend_color_range(s);
    else if (ctrl)
        center_color_range_on_sample(s);
    // The mask itself is not computed while sampling; release_color_range does that once at the
    // end.
    invalidate_mask_window(s, false);
}

void release_color_range(mask_window_state *s)
{
    const uint32_t type = s->base_pixels ? s->base_pixels->type : pixel_type_none;
    if (start_from_committed(s) || mask_color_range(&s->committed_mask, &s->working_mask, type, s->range_colorspace,
                                                    s->range_limits, s->base_pixels, s->combine_mode))
        report_error(u"Error creating color range mask");
    show_mask_result(s);
    invalidate_frame();
}

void press_flood_fill(double px, double py, bool shift, bool ctrl, mask_window_state *s)
{
    if (!is_inside_base(s, px, py))
        return;
    set_tool_cursor(cross_cursor);
    // With both keys a new fill begins: a pending one is committed first, so that moving the seed
    // does not replace it.
    if (ctrl && shift)
    {
        if (s->pending || s->auto_update)
            commit_pending_mask_operation(s);
        s->flood_x = px, s->flood_y = py;
    }
    else if (shift)
    {
        // Shift sets the second point, which makes sense only once there is a seed. Ctrl takes it
        // away again, and a plain press moves the seed and leaves the second point alone.
        if (s->flood_x != -1 && s->flood_y != -1)
            s->flood_x1 = px, s->flood_y1 = py;
    }
    else if (ctrl)
        s->flood_x1 = s->flood_y1 = -1;
    else
        s->flood_x = px, s->flood_y = py;
    // The fill is computed at the press from the committed mask, so repeated presses replace each
    // other's result and do not add to it. Nothing is left for the release but the settings text.
    if (start_from_committed(s) ||
        create_flood_fill_mask(s->flood_x, s->flood_y, s->flood_x1, s->flood_y1, s->flood_threshold,
                               &s->committed_mask, &s->working_mask, s->combine_mode, s))
        report_error(u"Flood fill mask error");
    show_mask_result(s);
    mark_tool_pending(s);
    invalidate_frame();
}

void draw_flood_seed(mask_window_state *s, HDC given)
{
    // A coordinate of -1 means that the point is not set. The line to the second point is drawn
    // only when both points are.
    if (s->flood_x == -1 || s->flood_y == -1)
        return;
    pane_xor_pen pen(s, given, true);
    if (!pen.dc)
        return;
    int x = 0, y = 0;
    map_mask_image_to_window(s, s->flood_x, s->flood_y, &x, &y);
    draw_marker(pen.dc, x, y, 0, &s->font);
    if (s->flood_x1 == -1 || s->flood_y1 == -1)
        return;
    int x1 = 0, y1 = 0;
    map_mask_image_to_window(s, s->flood_x1, s->flood_y1, &x1, &y1);
    draw_segment(pen.dc, x, y, x1, y1);
}

void tick_separate_box(const mask_window_state *s, int i)
{
    // The panel's check boxes of the samples, when the panel shows them.
    if (HWND box = s->window ? GetDlgItem(s->window, 1400 + i) : nullptr)
        SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
}

void press_separate(double px, double py, bool shift, mask_window_state *s)
{
    separate_settings &p = s->separate;
    int32_t &current = s->separate_current;
    // Keeps a stored index inside the arrays before it is used to address them.
    current = std::clamp(current, 0, separate_entry_count - 1);
    if (shift)
    {
        // The entries form two rows, the first from 0 and the second from 8. Shift looks for a
        // free entry in the row of the current one only, from its beginning.
        const int first = current >= 8 ? 8 : 0;
        int found = -1;
        for (int i = first; i < first + 8 && found < 0; i++)
            if (p.off[i])
                found = i;
        // Returns before anything is sampled, so a full row loses none of its colours.
        if (found < 0)
        {
            report_error(u"Color patch row is full, cannot add any new colors");
            return;
        }
        current = found;
        p.off[found] = 0;
        tick_separate_box(s, found);
        invalidate_mask_window(s, false);
    }
    set_tool_cursor(cross_cursor);
    sample_base(s, px, py, p.rgb[current]);
    p.off[current] = 0;
    // The position is stored as a fraction of the image's size: with a width of 101, x = 25
    // becomes 0.25, and draw_separate_samples multiplies it by 100 again. An image one pixel wide
    // would divide by zero, so it gets 0.
    p.x[current] = s->base_width > 1 ? px / (s->base_width - 1) : 0;
    p.y[current] = s->base_height > 1 ? py / (s->base_height - 1) : 0;
    tick_separate_box(s, current);
    if (start_from_committed(s) || mask_separate(s->base_pixels, &s->committed_mask, &s->working_mask, p.off, p.rgb,
                                                 s->combine_mode))
        report_error(u"Error creating separate mask");
    show_mask_result(s);
    invalidate_frame();
    invalidate_mask_window(s, true);
}

void draw_separate_samples(mask_window_state *s, HDC given)
{
    pane_xor_pen pen(s, given, true);
    if (!pen.dc)
        return;
    const separate_settings &p = s->separate;
    for (int i = 0; i < separate_entry_count; i++)
    {
        // An entry is drawn only if it is in use and has a position; -1 stands for none.
        if (p.off[i] || p.x[i] == -1 || p.y[i] == -1)
            continue;
        int x = 0, y = 0;
        map_mask_image_to_window(s, p.x[i] * (s->base_width - 1), p.y[i] * (s->base_height - 1), &x, &y);
        draw_marker(pen.dc, x, y, 0, &s->font);
        char16_t text[8];
        // Entries 0 to 7 are labelled W1 to W8, and those from 8 on count from B1. W labels stand
        // above the marker and B labels below, so the two rows do not write over each other where
        // samples are close.
        if (i <= 7)
        {
            format_text(text, u"W%d", i + 1);
            xor_text(frame_window, pen.dc, x, y - s->font.spacing - s->font.text_height, text, &s->font);
        }
        else
        {
            format_text(text, u"B%d", i - 7);
            xor_text(frame_window, pen.dc, x, y + s->font.spacing, text, &s->font);
        }
    }
}

// The hue and the brightness of a sampled colour on 0..4096, HSL or HSV.
void sample_hue(const mask_window_state *s, double px, double py, int *hue, int *saturation, int *level)
{
    int32_t c[3];
    sample_base(s, px, py, c);
    if (s->hs.colorspace == 1)
        convert_rgb8_to_hsl12(c[0], c[1], c[2], hue, saturation, level);
    else
        convert_rgb8_to_hsv12(c[0], c[1], c[2], hue, saturation, level);
}

void sample_hs_cell(double px, double py, mask_window_state *s)
{
    set_tool_cursor(cross_cursor);
    int h = 0, sat = 0, v = 0;
    sample_hue(s, px, py, &h, &sat, &v);
    const int32_t cell = get_hs_wheel_cell(h, sat);
    // A colour whose hue and saturation give no valid cell is ignored, since the index addresses
    // bits of the selection.
    if (cell < 0 || cell >= hs_wheel_cell_count)
        return;
    // The same press adds or removes the cell according to the panel's setting. As moves with the
    // button down come here too, a drag paints over many cells.
    if (s->hs.add_remove == 1)
        clear_bit(s->hs.selection, cell);
    else
        set_bit(s->hs.selection, cell);
    // The weights follow from the selection, so they are brought up to date after each change to
    // it.
    update_hs_cell_weights(s);
    draw_hs_level_marker(s, v);
    invalidate_mask_window(s, false);
}

void release_hs_histogram(mask_window_state *s)
{
    if (start_from_committed(s) ||
        create_hs_histogram_mask(&s->committed_mask, &s->working_mask, s->base_pixels, s->combine_mode, s))
    {
        report_error(u"Error creating hue saturation histogram mask");
        invalidate_frame();
        return;
    }
    show_mask_result(s);
    invalidate_frame();
}

void sample_hue_difference(double px, double py, bool shift, bool erase, mask_window_state *s)
{
    set_tool_cursor(cross_cursor);
    int h = 0, sat = 0, v = 0;
    sample_hue(s, px, py, &h, &sat, &v);
    // The sampled hue goes to hb with Shift and to hw without. The other two values are not used.
    if (shift)
        s->hdiff.hb = h;
    else
        s->hdiff.hw = h;
    invalidate_mask_window(s, erase);
}

void release_hue_difference(mask_window_state *s)
{
    const uint32_t type = s->base_pixels ? s->base_pixels->type : pixel_type_none;
    if (start_from_committed(s) || create_hue_difference_mask(s->base_pixels, type, &s->committed_mask,
                                                              &s->working_mask, &s->hdiff, s->combine_mode))
    {
        report_error(u"Error creating hue difference mask");
        invalidate_frame();
        return;
    }
    show_mask_result(s);
    invalidate_frame();
}

// ---- sample match ------------------------------------------------------------------------------

void press_sample_match(int x, int y, double px, double py, bool shift, bool ctrl, mask_window_state *s)
{
    const sample_match_settings &t = s->touch;
    const int c = std::clamp(t.current, 0, touch_slot_count - 1);
    // This must come before the edit, while the current point is still the old one.
    // edit_touch_points looks at Shift first, so with both keys down it goes on to add a point.
    if (ctrl && shift && (t.x[c] != -1 || t.y[c] != -1))
        build_mask_panel(mask_op_sample_match, s, true, false);
    edit_touch_points(x, y, px, py, shift, ctrl, s);
}

void drag_sample_match(double px, double py, mask_window_state *s)
{
    sample_match_settings &t = s->touch;
    if (t.count <= 0)
        return;
    // The points are erased at their old places before the current one moves, then drawn again.
    draw_touch_points(s, nullptr);
    const int c = std::clamp(t.current, 0, t.count - 1);
    t.x[c] = px, t.y[c] = py;
    draw_touch_points(s, nullptr);
    mark_tool_pending(s);
    set_tool_cursor(cross_cursor);
}

void release_sample_match(mask_window_state *s)
{
    // Without points there is nothing to match, and the working mask simply goes back to the
    // committed one.
    if (s->touch.count > 0)
        mask_sample_match(s->base_pixels, &s->committed_mask, &s->working_mask, s);
    else if (start_from_committed(s))
        report_error(u"Error creating touch mask");
    show_mask_result(s);
    invalidate_frame();
}

// Slot i of every per-point array from slot j.
void copy_touch_slot(sample_match_settings *t, int i, int j)
{
    // All per-point values move together here, for new points and for closing the gap of a removed
    // one. A new per-point array has to be added to this list, or its values stay with the slot
    // and not with the point.
    t->x[i] = t->x[j], t->y[i] = t->y[j];
    t->inner[i] = t->inner[j], t->outer[i] = t->outer[j];
    t->colorspace[i] = t->colorspace[j], t->softness[i] = t->softness[j];
    t->bthresh[i] = t->bthresh[j], t->sthresh[i] = t->sthresh[j];
    t->hthresh[i] = t->hthresh[j], t->tthresh[i] = t->tthresh[j];
    t->mode[i] = t->mode[j];
}

void select_touch_key(mask_window_state *s, int d)
{
    sample_match_settings &t = s->touch;
    // Keys count from 1 and slots from 0. A digit beyond the number of points is ignored.
    if (d - 1 >= t.count)
        return;
    if (t.current != d - 1)
    {
        // The current point has a different marker from the others, so the drawing depends on
        // t.current and has to be erased before that changes.
        draw_touch_points(s, nullptr);
        t.current = d - 1;
        draw_touch_points(s, nullptr);
        refresh_mask_panel(s);
    }
    // The hook may not be set; then the display counts as not side by side.
    const bool side = mask_frame_hooks.is_side_by_side && mask_frame_hooks.is_side_by_side();
    zoom_display_at(side ? 1 : 0, t.x[t.current], t.y[t.current], zoom_step, true);
}

// ---- keys and routing --------------------------------------------------------------------------

void handle_tool_key(mask_window_state *s, WPARAM ch)
{
    const mask_operation_list *list = s->op_list;
    // WM_CHAR delivers Ctrl+Z as 26 and Ctrl+Y as 25. At the first operation there is nothing to
    // undo and at the last nothing to redo, and the key is then swallowed without an effect.
    if (ch == 26)
    {
        if (list && list->current != list->first)
        {
            undo_mask_operation(s);
            update_undo_redo_buttons(s);
            publish_mask(s);
        }
        return;
    }
    if (ch == 25)
    {
        if (list && list->current != list->last)
        {
            redo_mask_operation(s);
            update_undo_redo_buttons(s);
            publish_mask(s);
        }
        return;
    }
    if (s->current_kind == mask_op_separate)
    {
        // B and W jump to the start of the other row. If the current entry is in the wanted row
        // already, it stays selected.
        const bool black = ch == 'B' || ch == 'b', white = ch == 'W' || ch == 'w';
        if (black && s->separate_current <= 7)
            s->separate_current = 8;
        else if (white && s->separate_current >= 8)
            s->separate_current = 0;
        else
            return;
        invalidate_mask_window(s, true);
        return;
    }
    if (s->current_kind == mask_op_sample_match && ch >= '1' && ch <= '9')
        select_touch_key(s, int(ch - '0'));
}

bool is_wheel_kind(int32_t kind)
{
    return kind == mask_op_feather || kind == mask_op_blur || kind == mask_op_paint || kind == mask_op_flood_fill ||
           kind == mask_op_remove_pinholes || kind == mask_op_median || kind == mask_op_sample_match;
}

void handle_tool_wheel(mask_window_state *s, WPARAM wparam)
{
    if (!is_wheel_kind(s->current_kind))
        return;
    const bool shift = (LOWORD(wparam) & MK_SHIFT) != 0;
    // The wheel changes sizes that the outlines show, so they are handled before the change and
    // again after it: the brush by repainting its area, the touch points by an XOR pass each time.
    if (s->current_kind == mask_op_paint)
        draw_brush_circle(s, nullptr);
    if (s->current_kind == mask_op_sample_match)
        draw_touch_points(s, nullptr);
    handle_mask_wheel(s, GET_WHEEL_DELTA_WPARAM(wparam), shift);
    if (s->current_kind == mask_op_paint)
        draw_brush_circle(s, nullptr);
    if (s->current_kind == mask_op_sample_match)
    {
        const sample_match_settings &t = s->touch;
        const int c = std::clamp(t.current, 0, touch_slot_count - 1);
        // Two controls of the panel are shown only while the inner radius does not exceed the
        // outer one.
        const bool hide = t.inner[c] > t.outer[c];
        for (int id : {1906, 1907})
            if (HWND control = s->window ? GetDlgItem(s->window, id) : nullptr)
                ShowWindow(control, hide ? SW_HIDE : SW_SHOW);
        draw_touch_points(s, nullptr);
    }
}

void handle_tool_move(mask_window_state *s, int x, int y, double px, double py, WPARAM keys)
{
    const bool shift = (keys & MK_SHIFT) != 0;
    // The arrow is the starting point; the tools below replace it when the pointer is over
    // something they can use.
    set_tool_cursor(IDC_ARROW);
    switch (s->current_kind)
    {
    // The shape tools are called with and without the button down, since they keep their own drag
    // state and show the fitting cursor while hovering. They return before the test of drag_mode.
    case mask_op_rectangle:
    case mask_op_oval: drag_mask_box(x, y, px, py, shift, s); return;
    case mask_op_polygon:
    case mask_op_spline: drag_mask_polygon(x, y, s); return;
    case mask_op_linear_gradient: drag_linear_gradient(x, y, shift, s); return;
    case mask_op_oval_gradient: drag_oval_gradient(x, y, shift, s); return;
    case mask_op_sample_match:
        if (s->drag_mode)
            drag_sample_match(px, py, s);
        else
            set_tool_cursor(hit_test_touch_point(x, y, s) >= 0 ? cross_cursor : IDC_ARROW);
        return;
    case mask_op_color_range:
    case mask_op_flood_fill:
    case mask_op_separate:
    case mask_op_hs_histogram:
    case mask_op_hue_difference: set_tool_cursor(cross_cursor); break;
    default: break;
    }
    // Without the button only the brush has something left to do: its outline follows the pointer.
    if (!s->drag_mode)
    {
        if (s->current_kind == mask_op_paint)
            move_brush(px, py, s);
        return;
    }
    // Flood fill and separate do their work at the press, so a drag changes nothing for them.
    switch (s->current_kind)
    {
    case mask_op_freehand: extend_lasso(px, py, s); break;
    case mask_op_color_range: sample_color_range(px, py, shift, false, s); break;
    case mask_op_paint: move_brush(px, py, s); break;
    case mask_op_hs_histogram: sample_hs_cell(px, py, s); break;
    case mask_op_hue_difference: sample_hue_difference(px, py, shift, false, s); break;
    default: break;
    }
}

void handle_tool_press(mask_window_state *s, HWND frame, int x, int y, double px, double py, WPARAM keys)
{
    // The keys come from the mouse message itself and so tell the state at the time of the press,
    // not at that of its handling.
    const bool shift = (keys & MK_SHIFT) != 0, ctrl = (keys & MK_CONTROL) != 0;
    switch (s->current_kind)
    {
    case mask_op_freehand: press_lasso(px, py, s); break;
    case mask_op_rectangle:
    case mask_op_oval: press_mask_box(x, y, px, py, frame, s); break;
    case mask_op_polygon:
    case mask_op_spline: press_mask_polygon(x, y, px, py, frame, shift, ctrl, s); break;
    case mask_op_color_range: sample_color_range(px, py, shift, ctrl, s); break;
    case mask_op_paint: press_brush(px, py, s); break;
    case mask_op_flood_fill: press_flood_fill(px, py, shift, ctrl, s); break;
    case mask_op_separate: press_separate(px, py, shift, s); break;
    case mask_op_linear_gradient: press_linear_gradient(x, y, px, py, frame, s); break;
    case mask_op_oval_gradient: press_oval_gradient(x, y, px, py, frame, s); break;
    case mask_op_hs_histogram: sample_hs_cell(px, py, s); break;
    case mask_op_hue_difference: sample_hue_difference(px, py, shift, true, s); break;
    case mask_op_sample_match: press_sample_match(x, y, px, py, shift, ctrl, s); break;
    default: break;
    }
}

void handle_tool_release(mask_window_state *s, double px, double py)
{
    switch (s->current_kind)
    {
    // Most tools compute their mask here, once for the whole drag. Kinds without an entry reach
    // the default, which only writes the settings text.
    case mask_op_freehand: finish_lasso(px, py, s); break;
    case mask_op_rectangle:
    case mask_op_oval: release_mask_box(s); break;
    case mask_op_polygon:
    case mask_op_spline: release_mask_polygon(s); break;
    case mask_op_color_range: release_color_range(s); break;
    case mask_op_paint: release_brush(s); break;
    case mask_op_linear_gradient:
    case mask_op_oval_gradient: release_gradient(s); break;
    case mask_op_hs_histogram: release_hs_histogram(s); break;
    case mask_op_hue_difference: release_hue_difference(s); break;
    case mask_op_sample_match: release_sample_match(s); break;
    default: format_mask_settings(s, false); break;
    }
}

} // namespace

bool get_mask_tool_view(const mask_window_state *s, mask_tool_view *v)
{
    *v = mask_tool_view{};
    // The overlay is requested because the call returns it, but the tools do not use it.
    pixel_buffer *overlay = nullptr;
    if (s->masked_image)
        get_pane_input_view(s->masked_image, s->input_index, &v->shown, &v->view, &v->display, &overlay);
    // Filled in even without an image, because pane_xor_pen needs the pane for clipping in any
    // case. The function returns true when there is no view to map with.
    v->pane = get_input_side_pane();
    return !v->shown || !v->display;
}

void map_mask_image_to_window(const mask_window_state *s, double x, double y, int *wx, int *wy)
{
    // Without a view the result is (0, 0), so callers always get defined coordinates.
    mask_tool_view v{};
    *wx = *wy = 0;
    if (!get_mask_tool_view(s, &v))
        map_pane_image_to_window(v.shown, v.view, v.display, &v.pane, x, y, wx, wy);
}

void map_mask_window_to_image(const mask_window_state *s, int wx, int wy, double *x, double *y)
{
    // Works like the mapping the other way, and also yields (0, 0) without a view.
    mask_tool_view v{};
    *x = *y = 0;
    if (!get_mask_tool_view(s, &v))
        map_pane_window_to_image(v.shown, v.view, v.display, &v.pane, wx, wy, x, y, false);
}

void draw_mask_tool_overlay(mask_window_state *s, HDC dc)
{
    // Draws the current tool's shape once onto the freshly painted frame. The tools count on that:
    // their next erasing pass removes an outline that has to be on the screen.
    switch (s->current_kind)
    {
    case mask_op_freehand: draw_lasso(s, dc, true); break;
    case mask_op_rectangle:
    case mask_op_oval: draw_mask_box(s, dc); break;
    case mask_op_polygon:
    case mask_op_spline: draw_mask_polygon(s, dc); break;
    case mask_op_paint: draw_brush_circle(s, dc); break;
    case mask_op_flood_fill: draw_flood_seed(s, dc); break;
    case mask_op_separate: draw_separate_samples(s, dc); break;
    case mask_op_linear_gradient: draw_linear_gradient(s, dc); break;
    case mask_op_oval_gradient: draw_oval_gradient(s, dc); break;
    case mask_op_sample_match: draw_touch_points(s, dc); break;
    default: break;
    }
}

bool handle_mask_pane_event(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    mask_window_state *s = static_cast<mask_window_state *>(data);
    // Messages of any other window, and those without tool data, are refused; the false result
    // means that the event was not handled here.
    if (!s || !frame || frame != frame_window)
        return false;
    switch (message)
    {
    case WM_PAINT:
        // For this message wparam carries the device context of the painting. Without one nothing
        // is drawn.
        if (wparam)
            draw_mask_tool_overlay(s, reinterpret_cast<HDC>(wparam));
        return true;
    case WM_CHAR: handle_tool_key(s, wparam); return true;
    case WM_MOUSEWHEEL: handle_tool_wheel(s, wparam); return true;
    case WM_MOUSELEAVE:
        // The brush outline goes with the pointer; a stroke keeps it.
        if (s->current_kind == mask_op_paint && !s->drag_mode)
        {
            // The area is marked for repainting before the position is cleared, since the
            // outline's box is computed from that position.
            draw_brush_circle(s, nullptr);
            s->paint_last_x = s->paint_last_y = -1;
        }
        return true;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: break;
    default: return false;
    }
    // The cast to 16 signed bits keeps negative positions, which occur when the captured mouse is
    // dragged out to the left or above: 0xFFFE becomes -2 and not 65534.
    const int x = int16_t(LOWORD(lparam)), y = int16_t(HIWORD(lparam));
    double px = 0, py = 0;
    map_mask_window_to_image(s, x, y, &px, &py);
    if (message == WM_MOUSEMOVE)
    {
        handle_tool_move(s, x, y, px, py, wparam);
        return true;
    }
    if (message == WM_LBUTTONDOWN)
    {
        // Set before the tool sees the press, because a tool may clear it again when nothing was
        // hit. The capture brings the moves and the release here even from outside the frame.
        s->drag_mode = 1;
        SetCapture(frame);
        handle_tool_press(s, frame, x, y, px, py, wparam);
        return true;
    }
    // A release without a drag in progress is taken but starts no engine.
    if (!s->drag_mode)
        return true;
    // The drag is over and the capture returned before the tool's release code runs, so an
    // engine's error report does not appear with the mouse still captured.
    s->drag_mode = 0;
    set_tool_cursor(IDC_ARROW);
    ReleaseCapture();
    handle_tool_release(s, px, py);
    return true;
}

void draw_brush_circle(mask_window_state *s, HDC given)
{
    RECT box{};
    if (!get_brush_circle_box(s, &box))
        return;
    // Without a device context the outline is not drawn but its area invalidated, and the paint
    // message that follows draws it with its own context. This outline is therefore not erased by
    // a second XOR pass as the others are.
    if (!given)
    {
        if (frame_window && IsWindow(frame_window))
        {
            // One pixel of margin on every side. Right and bottom get 2, because a rectangle's
            // right and bottom edge are not part of it.
            RECT grown{box.left - 1, box.top - 1, box.right + 2, box.bottom + 2};
            InvalidateRect(frame_window, &grown, FALSE);
        }
        return;
    }
    pane_xor_pen pen(s, given, true);
    if (pen.dc)
        Ellipse(pen.dc, box.left, box.top, box.right + 1, box.bottom + 1);
}

void extend_color_range(mask_window_state *s)
{
    int32_t *l = s->range_limits; // outer min, max of channels 1..3, then the inner ones
    const int32_t *c = s->range_sample;
    // The linear rule of one channel: the value joins its side of the range.
    auto extend_linear = [l](int k, int v)
    {
        // A value outside the inner range moves the outer and the inner limit to itself, so that
        // side loses its soft zone. With an inner range of 300 to 600, 250 becomes both minimums;
        // 450 changes nothing.
        if (v < l[6 + 2 * k])
            l[2 * k] = l[6 + 2 * k] = v;
        else if (v > l[6 + 2 * k + 1])
            l[2 * k + 1] = l[6 + 2 * k + 1] = v;
    };
    if (is_gray_base(s))
    {
        // The limits run from 0 to 1024, so 255 becomes 1024 and 128 becomes 514. A gray image
        // uses the first channel only.
        extend_linear(0, c[0] * 1024 / 255);
        return;
    }
    if (s->range_colorspace == 2)
    {
        for (int k = 0; k < 3; k++)
            extend_linear(k, c[k] * 1024 / 255);
        return;
    }
    if (s->range_colorspace != 0 && s->range_colorspace != 1)
        return;
    int h = 0, sat = 0, v = 0;
    if (s->range_colorspace == 0)
        convert_rgb8_to_hsv12(c[0], c[1], c[2], &h, &sat, &v);
    else
        convert_rgb8_to_hsl12(c[0], c[1], c[2], &h, &sat, &v);
    // The conversion gives values up to 4096, a quarter of which fits the scale of the limits.
    h /= 4, sat /= 4, v /= 4;
    extend_linear(1, sat);
    extend_linear(2, v);
    // The hue is circular: a new limit joins the range the shorter way round.
    const int lo = l[6], hi = l[7];
    bool lower = false, change = false;
    // With limits 100 and 300, a hue of 50 is 50 below the range but 774 above it round the
    // circle, so the lower limit moves. A hue of 900 is 600 above and 224 below by way of 0, so
    // the lower limit becomes 900 and the range now wraps from 900 through 0 to 300. In a wrapped
    // range the gap lies between the upper and the lower limit.
    if (lo <= hi)
    {
        if (h < lo)
            change = true, lower = !(h + 1024 - hi < lo - h);
        else if (h > hi)
            change = true, lower = lo - h + 1024 < h - hi;
    }
    else if (hi < h && h < lo)
        change = true, lower = lo - h < h - hi;
    if (!change)
        return;
    if (lower)
        l[0] = l[6] = h;
    else
        l[1] = l[7] = h;
}

void center_color_range_on_sample(mask_window_state *s)
{
    int32_t *l = s->range_limits;
    const int32_t *c = s->range_sample;
    int v[3] = {c[0] * 1024 / 255, c[1] * 1024 / 255, c[2] * 1024 / 255};
    // Colour models other than 2 are sampled as hue, saturation and level and scaled down from
    // 4096 to 1024, as in extend_color_range.
    if (!is_gray_base(s) && s->range_colorspace != 2)
    {
        int h = 0, sat = 0, b = 0;
        if (s->range_colorspace == 1)
            convert_rgb8_to_hsl12(c[0], c[1], c[2], &h, &sat, &b);
        else
            convert_rgb8_to_hsv12(c[0], c[1], c[2], &h, &sat, &b);
        v[0] = h / 4, v[1] = sat / 4, v[2] = b / 4;
    }
    // All four limits of a channel take the sample's value, which leaves a range without width;
    // Shift presses can widen it from there. For a gray image the other channels keep their
    // limits.
    const int channels = is_gray_base(s) ? 1 : 3;
    for (int k = 0; k < channels; k++)
        l[2 * k] = l[2 * k + 1] = l[6 + 2 * k] = l[6 + 2 * k + 1] = v[k];
}

int hit_test_touch_point(int x, int y, const mask_window_state *s)
{
    const sample_match_settings &t = s->touch;
    // Distances are measured in window pixels, so the points are equally easy to hit at any zoom.
    // Where several are in reach, the first one is returned.
    for (int p = 0; p < std::min(t.count, touch_slot_count); p++)
    {
        int px = 0, py = 0;
        map_mask_image_to_window(s, t.x[p], t.y[p], &px, &py);
        if (std::hypot(double(x - px), double(y - py)) < s->font.half_button_size)
            return p;
    }
    return -1;
}

void draw_touch_points(mask_window_state *s, HDC given)
{
    const sample_match_settings &t = s->touch;
    if (t.count <= 0)
        return;
    pane_xor_pen pen(s, given, true);
    if (!pen.dc)
        return;
    for (int p = 0; p < std::min(t.count, touch_slot_count); p++)
    {
        // Used slots are kept without gaps, so an unset position ends the list.
        if (t.x[p] == -1 || t.y[p] == -1)
            break;
        int cx = 0, cy = 0, ix = 0, iy = 0, ox = 0, oy = 0;
        map_mask_image_to_window(s, t.x[p], t.y[p], &cx, &cy);
        // The radii are in image pixels. Mapping a point one radius to the right of the centre and
        // taking the distance gives them at the present zoom.
        map_mask_image_to_window(s, t.x[p] + t.inner[p], t.y[p], &ix, &iy);
        map_mask_image_to_window(s, t.x[p] + t.outer[p], t.y[p], &ox, &oy);
        const int inner = std::abs(ix - cx), outer = std::abs(ox - cx);
        draw_marker(pen.dc, cx, cy, p == t.current ? 1 : 2, &s->font);
        label_marker_number(s, pen.dc, cx, cy, p + 1);
        Ellipse(pen.dc, cx - inner, cy - inner, cx + inner, cy + inner);
        // The outer ring is drawn only if it is larger. Two rings of equal size would cancel each
        // other under the XOR pen, and neither would show.
        if (outer > inner)
            Ellipse(pen.dc, cx - outer, cy - outer, cx + outer, cy + outer);
    }
}

void edit_touch_points(int x, int y, double px, double py, bool shift, bool ctrl, mask_window_state *s)
{
    sample_match_settings &t = s->touch;
    if (shift)
    {
        // The points are erased before anything changes and drawn again at the end, on the path
        // with the warning as well.
        draw_touch_points(s, nullptr);
        if (t.count < touch_max_points)
        {
            // A new point takes over the radii and the other settings of the current one, and then
            // gets its own position. The very first point keeps what slot 0 holds.
            const int before = std::clamp(t.current, 0, touch_slot_count - 1);
            const int n = std::max(t.count, 0);
            if (n > 0)
                copy_touch_slot(&t, n, before);
            t.x[n] = px, t.y[n] = py;
            t.current = n;
            t.count = n + 1;
        }
        else
            report_warning(u"Too many touch points");
        refresh_mask_panel(s);
        // The new point is current and the drag is on, so moving on with the button down places
        // it.
        s->drag_mode = 1;
        draw_touch_points(s, nullptr);
    }
    else if (ctrl)
    {
        const int i = hit_test_touch_point(x, y, s);
        if (i < 0)
            return;
        draw_touch_points(s, nullptr);
        // The points behind the removed one move down a slot each: removing point 1 of 4 copies
        // slot 2 to 1 and slot 3 to 2.
        for (int j = i; j + 1 < t.count; j++)
            copy_touch_slot(&t, j, j + 1);
        t.count--;
        // With no points left, slot 0 is marked unset by -1. Otherwise the current index is pulled
        // back if it pointed past the new end.
        if (t.count <= 0)
        {
            t.count = 0;
            t.current = 0;
            t.x[0] = t.y[0] = -1;
        }
        else if (t.current > t.count - 1)
            t.current = t.count - 1;
        refresh_mask_panel(s);
        draw_touch_points(s, nullptr);
    }
    else
    {
        const int i = hit_test_touch_point(x, y, s);
        if (i < 0)
        {
            // A press beside all points starts no drag, so the moves that follow only update the
            // cursor, and nothing is marked as pending.
            s->drag_mode = 0;
            return;
        }
        s->drag_mode = 1;
        // The panel is refreshed only when another point becomes current. The XOR passes around
        // the change swap the two markers.
        if (i != t.current)
        {
            draw_touch_points(s, nullptr);
            t.current = i;
            draw_touch_points(s, nullptr);
            refresh_mask_panel(s);
        }
    }
    mark_tool_pending(s);
    set_tool_cursor(cross_cursor);
}
