// The "Lines, Arrows, Text" window: the values of the current line, its label commands, and the
// lines drawn in XOR on the input pane, where points, handles and whole lines are dragged,
// inserted and removed.  Moves change the settings only; the image follows at the release.
#include "transformations/overlays/arrow_window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "controls/button_row.h"
#include "controls/color_swatch.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/marker_drawing.h"
#include "controls/slider.h"
#include "controls/text_control.h"
#include "controls/text_settings.h"
#include "display/pane_hooks.h"
#include "foundation/format_text.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "framework/mask_settings.h"
#include "framework/settings_files.h"
#include "framework/probe.h"
#include "image/current_image.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/tree_hooks.h"
#include "platform/win/win.h"
#include "platform/win/win_menu.h"
#include "transformations/geometry/pane_overlay.h"
#include "transformations/overlays/arrow.h"
#include "transformations/overlays/overlay_geometry.h"
#include "transformations/overlays/text_rendering.h"
#include "transformations/transformation_window.h"

namespace
{

// Lets the user edit lines, arrows and their labels through the window's controls and by mouse on
// the input pane. Both routes change the settings' working line, and storing or committing it
// carries the change into the line list that gets rendered. The outlines are XOR-drawn, so drawing
// one twice erases it: an edit draws the old shape, changes the values, then draws the new shape.
// Creating the controls allocates the window state and registers the pane handler; WM_DESTROY
// undoes both, and the handlers must not use the state after that.
constexpr int arrow_width_label_id = 101, arrow_width_slider_id = 102, arrow_head_label_id = 103,
              arrow_head_slider_id = 104, arrow_transparency_label_id = 105, arrow_transparency_slider_id = 106,
              arrow_color_id = 107, arrow_heads_bar_id = 108, arrow_style_bar_id = 109, arrow_head_style_bar_id = 110,
              arrow_snap_bar_id = 111, arrow_text_bar_id = 112, arrow_text_control_id = 113;
constexpr int arrow_input_pane_mode = 0;

// Allocated zeroed with calloc and released with free, so no constructor or destructor runs. A new
// member must be valid as all zero bytes, and anything it owns must be released by hand in
// WM_DESTROY.
struct arrow_window_state
{
    // Nonzero from the press that captures the mouse until the button is released.
    int32_t dragging;
    int32_t drag_mode; // 0 point, 1 incoming handle, 2 outgoing handle, 3 whole line
    // Index into the working line's points; not used while a whole line is dragged.
    int32_t drag_index;
    // Where a whole-line drag was pressed, in input image pixels. Moves are measured from here.
    double drag_x, drag_y;
    std::vector<arrow_point> *drag_points; // the line at the start of a whole-line drag
    // The last right click in the pane's window coordinates, kept with the same spot in image
    // pixels below, because the menu command arrives after the click has been handled.
    POINT context_window;
    double context_x, context_y;
    HWND text_control;
    // Set while this window itself destroys the label editor, so the closed message leaves
    // text_control for the closing code to clear.
    uint8_t closing_text;
    // Set first at WM_DESTROY; from then on the pane handler ignores what it receives.
    uint8_t destroying;
};

// The cast is unchecked, so the window must be one whose run holds arrow settings.
arrow_settings *arrow_of(const transformation_window *w)
{
    return static_cast<arrow_settings *>(w->run.settings);
}

// Null before the controls are created and after WM_DESTROY, so entry points that can run at those
// times test it first.
arrow_window_state *arrow_state_of(const transformation_window *w)
{
    return static_cast<arrow_window_state *>(w->own);
}

// ---- overlay ---------------------------------------------------------------------------------------

bool is_arrow_overlay_shown(const transformation_window *w)
{
    image *img = w->run.img;
    const pixel_buffer *in = w->run.working_input;
    if (!img || img != current_image || !has_pixels(in) || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
        return false;
    return is_side_by_side_display() || is_image_bypassed(img);
}

POINT arrow_window_point(double x, double y)
{
    return input_window_point(x, y);
}

// Turns the stored angles and lengths back into handle positions on the pane. The lengths are kept
// times four, so a stored 40 puts the handle 10 pixels from its point.
void arrow_handle_points(const arrow_point &p, POINT *in, POINT *out)
{
    // Undoes the stored form: in_angle is pi minus the direction d, so -(in_angle + pi) gives d -
    // 2 pi, the same direction. The outgoing angle only needs its sign turned.
    const double a = -(p.in_angle + M_PI), b = -p.out_angle;
    *in = arrow_window_point(p.x + p.in_length / 4 * std::cos(a), p.y + p.in_length / 4 * std::sin(a));
    *out = arrow_window_point(p.x + p.out_length / 4 * std::cos(b), p.y + p.out_length / 4 * std::sin(b));
}

// The label box's corners on the pane, turned with the label.
void get_label_box_corners(const transformation_window *w, const arrow_line *line, int a, int b, POINT *q)
{
    const text_settings &t = *line->label;
    const arrow_settings *s = arrow_of(w);
    // The anchor is a fraction of the last pixel index: with an input 101 wide and t.x 0.5, g is
    // 50.
    const int g = round_to_int((s->input_width - 1) * t.x), h = round_to_int((s->input_height - 1) * t.y);
    const int off = t.offset;
    int o = g, r = h;
    // o and r are the box's lower-left corner, as row 0 is at the bottom. With the anchor at (50,
    // 50), a 40 by 20 box and offset 5, placement 0 centres it at (30, 40), placement 1 puts it to
    // the right at (55, 40) and placement 3 below at (30, 25). Any other value leaves the corner
    // on the anchor.
    switch (t.placement)
    {
    case 0: o = g - a / 2, r = h - b / 2; break;
    case 1: o = g + off, r = h - b / 2; break;
    case 2: o = g - a - off, r = h - b / 2; break;
    case 3: o = g - a / 2, r = h - b - off; break;
    case 4: o = g - a / 2, r = h + off; break;
    case 5: o = g + off, r = h + off; break;
    case 6: o = g + off, r = h - b - off; break;
    case 7: o = g - a - off, r = h + off; break;
    case 8: o = g - a - off, r = h - b - off; break;
    default: break;
    }
    // Negative margins count as none, so the box never gets smaller than the text.
    const int m = std::max(0, t.margins);
    q[0] = arrow_window_point(o - m, r - m);
    q[1] = arrow_window_point(o + a + m, r - m);
    q[2] = arrow_window_point(o + a + m, r + b + m);
    q[3] = arrow_window_point(o - m, r + b + m);
    // The box turns about the label's anchor, not its own centre, so an offset label swings around
    // the anchor. The turn is done in pane coordinates, after the mapping.
    if (t.angle != 0)
    {
        const POINT c = arrow_window_point(g, h);
        for (int k = 0; k < 4; k++)
        {
            int x = q[k].x, y = q[k].y;
            rotate_point_deg(&x, &y, c.x, c.y, t.angle);
            q[k] = {x, y};
        }
    }
}

// Draws the segments, markers, handles and label box of one line in the pen already selected into
// dc. It has to give the same pixels for the same values, since a second call is what erases the
// first.
void draw_line_overlay(transformation_window *w, HDC dc, arrow_line *line, bool selected)
{
    if (line->point_count <= 0)
        return;
    // A line of one point has no segment and shows just its marker, and its label if it has one.
    for (int i = 0; i + 1 < line->point_count; i++)
    {
        double *xs, *ys;
        int n;
        // The overview outline takes fewer samples of a curve, which keeps redrawing during a drag
        // cheap. The two arrays are handed over to the caller and freed below.
        build_segment_outline(line, i, true, &xs, &ys, &n);
        std::vector<POINT> points(static_cast<size_t>(n));
        for (int k = 0; k < n; k++)
            points[size_t(k)] = arrow_window_point(xs[k], ys[k]);
        std::free(xs), std::free(ys);
        if (n > 1)
            Polygon(dc, points.data(), n);
    }
    for (int k = 0; k < line->point_count; k++)
    {
        const arrow_point &p = line->points[k];
        const POINT c = arrow_window_point(p.x, p.y);
        draw_marker(dc, c.x, c.y, selected ? 4 : 0, &w->font);
        // Handles shape curves only, so straight segments show none.
        if (line->line_style != 1)
            continue;
        POINT in, out;
        arrow_handle_points(p, &in, &out);
        // The first point has no segment before it and the last has none after it, so those
        // handles are not drawn.
        if (k > 0)
        {
            draw_line(dc, c.x, c.y, in.x, in.y);
            draw_marker(dc, in.x, in.y, selected ? 5 : 1, &w->font);
        }
        if (k + 1 < line->point_count)
        {
            draw_line(dc, out.x, out.y, c.x, c.y);
            draw_marker(dc, out.x, out.y, selected ? 5 : 1, &w->font);
        }
    }
    if (line->has_text && line->label && line->label->text[0])
    {
        const arrow_settings *s = arrow_of(w);
        // The anchor is worked out again at each draw, because it follows the line's points while
        // they are dragged.
        place_arrow_label(line, s->input_width, s->input_height);
        // The text is measured only while its size is unknown; later draws reuse the stored size.
        if (line->label_width <= 0 || line->label_height <= 0)
            measure_text_settings(s->macro_image, line->label, &line->label_width, &line->label_height);
        POINT q[5];
        get_label_box_corners(w, line, line->label_width, line->label_height, q);
        // Polyline does not close the figure itself, so the first corner is repeated.
        q[4] = q[0];
        Polyline(dc, q, 5);
    }
}

// Every stored line, the current one as selected; the working line when none is current.
void draw_all_line_overlays(transformation_window *w, HWND frame, HDC paint_dc, bool working_only)
{
    if ((!frame && !paint_dc) || !is_arrow_overlay_shown(w))
        return;
    // The inner block ends the pen's life before the DC is released, as the pen works on that DC.
    HDC dc = paint_dc ? paint_dc : GetDC(frame);
    {
        xor_overlay_pen pen(dc, &w->font);
        arrow_settings *s = arrow_of(w);
        if (working_only)
            draw_line_overlay(w, dc, &s->working, true);
        else
        {
            // The stored copy of the current line is skipped: drawn in XOR on top of an identical
            // working line it would erase it.
            for (int i = 0; i < s->line_count; i++)
                if (i != s->current)
                    draw_line_overlay(w, dc, &s->lines[i], false);
            // The working copy is what the current line will become.
            draw_line_overlay(w, dc, &s->working, true);
        }
    }
    if (!paint_dc)
        ReleaseDC(frame, dc);
}

// Called in pairs around a change: once with the old values to erase, once with the new ones to
// draw. Where a pane repaint follows the edit, the second call can be left out.
void draw_working_overlay(transformation_window *w)
{
    draw_all_line_overlays(w, frame_window, nullptr, true);
}

void invalidate_arrow_pane()
{
    call_invalidate_image_panes();
}

// ---- previews --------------------------------------------------------------------------------------

void preview_arrow(transformation_window *w)
{
    commit_working_line(arrow_of(w));
    preview_transformation(w);
    invalidate_arrow_pane();
}

// ---- hits ------------------------------------------------------------------------------------------

int arrow_hit_radius(const transformation_window *w)
{
    return std::max(1, w->font.text_height * 3 / 4);
}

// The defaults mean that nothing was hit, so callers test mode >= 0 before using the other two.
struct arrow_hit
{
    int line = -2; // -1 the working line
    int point = -1;
    int mode = -1; // 0 point, 1 incoming handle, 2 outgoing handle
};

// Tests in pane coordinates, so the reach stays the same at any zoom. The first match in point
// order wins, and a point's handles are tried before the point itself, so a handle lying on its
// point is the one picked up.
arrow_hit hit_line(const transformation_window *w, const arrow_line *line, int index, int x, int y)
{
    const int r = arrow_hit_radius(w);
    for (int k = 0; k < line->point_count; k++)
    {
        const arrow_point &p = line->points[k];
        if (line->line_style == 1)
        {
            POINT in, out;
            arrow_handle_points(p, &in, &out);
            if (is_point_near(x, y, in.x, in.y, r))
                return {index, k, 1};
            if (is_point_near(x, y, out.x, out.y, r))
                return {index, k, 2};
        }
        const POINT c = arrow_window_point(p.x, p.y);
        if (is_point_near(x, y, c.x, c.y, r))
            return {index, k, 0};
    }
    return {};
}

// The working line goes first and reports -1, which tells the caller that no other line needs
// selecting. Without it, a hit always carries an index into the stored lines, which is what the
// removal functions need.
arrow_hit hit_test_control_points(const transformation_window *w, bool include_working, int x, int y)
{
    const arrow_settings *s = arrow_of(w);
    if (include_working)
    {
        const arrow_hit h = hit_line(w, &s->working, -1, x, y);
        if (h.mode >= 0)
            return h;
    }
    for (int i = 0; i < s->line_count; i++)
    {
        const arrow_hit h = hit_line(w, &s->lines[i], i, x, y);
        if (h.mode >= 0)
            return h;
    }
    return {};
}

// A name loads one of the program's own cursor resources; null brings back the system arrow.
void set_arrow_cursor(const char16_t *own)
{
    SetCursor(own ? LoadCursorW(GetModuleHandleW(nullptr), own) : LoadCursorW(nullptr, IDC_ARROW));
}

const char16_t *arrow_cursor_of(int mode)
{
    return mode == 0 ? u"IDCROSSCURSOR" : mode == 3 ? u"IDHANDCURSOR" : u"IDROTATECURSOR";
}

// ---- mouse -----------------------------------------------------------------------------------------

void move_dragged(transformation_window *w, double x, double y)
{
    arrow_settings *s = arrow_of(w);
    arrow_window_state *st = arrow_state_of(w);
    arrow_line &line = s->working;
    if (st->drag_mode == 3)
    {
        // The copy taken at the press must match the line point for point; if the count differs,
        // the move is ignored rather than indexing past the end.
        if (!st->drag_points || int(st->drag_points->size()) != line.point_count)
            return;
        for (int k = 0; k < line.point_count; k++)
        {
            // Each position comes from the copy made at the press, not from the last move, so
            // rounding does not add up. Pressed at (100, 50) and now at (110, 45), every point
            // sits at its start plus (10, -5).
            line.points[k].x = (*st->drag_points)[size_t(k)].x + x - st->drag_x;
            line.points[k].y = (*st->drag_points)[size_t(k)].y + y - st->drag_y;
        }
        store_working_line(s);
        return;
    }
    if (st->drag_index < 0 || st->drag_index >= line.point_count)
        return;
    arrow_point &p = line.points[st->drag_index];
    const double dx = x - p.x, dy = y - p.y;
    switch (st->drag_mode)
    {
    case 0:
        snap_to_45_degrees(s, st->drag_index, &x, &y);
        p.x = x, p.y = y;
        break;
    case 1:
        // atan2 has no meaningful direction for a handle on its point, so the angle is set to 0
        // there.
        p.in_angle = dx == 0 && dy == 0 ? 0 : M_PI - std::atan2(dy, dx);
        // Equal stored angles mean opposite directions, since the two are stored half a turn
        // apart. The curve thus stays smooth through the point: a handle pulled to direction 0
        // stores pi in both, and the other handle points to pi. Only the dragged handle's length
        // changes.
        p.out_angle = p.in_angle;
        p.in_length = 4 * std::hypot(dx, dy);
        break;
    default:
        p.out_angle = dx == 0 && dy == 0 ? 0 : -std::atan2(dy, dx);
        p.in_angle = p.out_angle;
        p.out_length = 4 * std::hypot(dx, dy);
        break;
    }
    store_working_line(s);
}

// Shift starts a new line, Shift and Ctrl move the current line whole, and Ctrl removes the point
// under the mouse. A plain press grabs a point or handle, or inserts a point into the current line
// when it hits nothing. (mx, my) are pane coordinates for hit tests, (x, y) the same spot in image
// pixels.
void arrow_button_down(transformation_window *w, HWND frame, WPARAM keys, int mx, int my, double x, double y)
{
    arrow_settings *s = arrow_of(w);
    arrow_window_state *st = arrow_state_of(w);
    // The keyboard's state too: a press that activates the frame may come without the flags.
    const bool shift = (keys & MK_SHIFT) || GetKeyState(VK_SHIFT) < 0;
    const bool ctrl = (keys & MK_CONTROL) || GetKeyState(VK_CONTROL) < 0;
    // Shift with Ctrl also starts a line when none is current, as there is nothing to move then.
    if (shift && (!ctrl || s->current < 0))
    {
        // Everything is redrawn, not just the working line, because the line that was current
        // changes to the unselected markers.
        draw_all_line_overlays(w, frame, nullptr, false);
        commit_working_line(s);
        start_arrow_line(s, x, y);
        draw_all_line_overlays(w, frame, nullptr, false);
        invalidate_arrow_pane();
        // The new line's single point is dragged at once, so the same press can place it.
        st->dragging = 1, st->drag_mode = 0, st->drag_index = 0;
        set_arrow_cursor(u"IDCROSSCURSOR");
        SetCapture(frame);
        return;
    }
    if (shift && ctrl)
    {
        // A copy from an earlier drag is released here; it is kept after the button goes up.
        delete st->drag_points;
        st->drag_points = new std::vector<arrow_point>(s->working.points, s->working.points + s->working.point_count);
        st->drag_x = x, st->drag_y = y;
        st->dragging = 1, st->drag_mode = 3;
        set_arrow_cursor(u"IDHANDCURSOR");
        SetCapture(frame);
        return;
    }
    if (ctrl)
    {
        draw_working_overlay(w);
        // The working line is left out so that the hit has a stored index, which
        // remove_control_point needs. A press that hits nothing removes nothing.
        const arrow_hit h = hit_test_control_points(w, false, mx, my);
        if (h.mode >= 0)
            remove_control_point(s, h.line, h.point);
        store_working_line(s);
        invalidate_arrow_pane();
        preview_arrow(w);
        return;
    }
    const arrow_hit h = hit_test_control_points(w, true, mx, my);
    if (h.mode >= 0)
    {
        // A hit on the working line has index -1 and needs no selecting; its stored copy is
        // already the current line.
        if (h.line >= 0 && h.line != s->current)
        {
            select_arrow_line(s, h.line);
            refresh_arrow_controls(w);
            invalidate_arrow_pane();
        }
        // Selecting may have replaced the working line, so the point is looked up again there: the
        // drag's index and mode must refer to the line that will be changed.
        const arrow_hit own = hit_line(w, &s->working, -1, mx, my);
        if (own.mode >= 0)
        {
            st->dragging = 1, st->drag_mode = own.mode, st->drag_index = own.point;
            set_arrow_cursor(arrow_cursor_of(own.mode));
            SetCapture(frame);
        }
        return;
    }
    if (s->current < 0)
        return;
    draw_working_overlay(w);
    const int at = insert_control_point(&s->working, x, y);
    // The point is inserted where the mouse is and snapped afterwards, because the snap needs its
    // index and so its neighbours.
    if (at >= 0 && s->snap45)
    {
        double sx = x, sy = y;
        snap_to_45_degrees(s, at, &sx, &sy);
        s->working.points[at].x = sx, s->working.points[at].y = sy;
    }
    store_working_line(s);
    // The insertion was refused and the line is as before, so drawing it again restores the
    // outline erased above.
    if (at < 0)
    {
        draw_working_overlay(w);
        return;
    }
    preview_arrow(w);
}

// Selects the line under the mouse, then offers what applies there. The menu only sends its choice
// as WM_COMMAND to the window, so arrow_menu_command does the work, using the position saved here.
// The item ids must stay the same in both places.
void arrow_context_menu(transformation_window *w, HWND frame, int mx, int my, double x, double y)
{
    arrow_settings *s = arrow_of(w);
    arrow_window_state *st = arrow_state_of(w);
    st->context_window = {mx, my};
    st->context_x = x, st->context_y = y;
    const arrow_hit h = hit_test_control_points(w, false, mx, my);
    if (h.mode >= 0 && h.line >= 0)
    {
        select_arrow_line(s, h.line);
        refresh_arrow_controls(w);
        invalidate_arrow_pane();
    }
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 2000, u"Start new line/arrow/text");
    if (h.mode >= 0)
    {
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, 2002, u"Remove control point");
        AppendMenuW(menu, MF_STRING, 2003, u"Remove entire line/arrow/text");
    }
    if (s->current >= 0)
        AppendMenuW(menu, MF_STRING, 2001, u"Add a control point to the current line");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, 2004, u"Remove all lines");
    POINT p{mx, my};
    ClientToScreen(frame, &p);
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, p.x, p.y, 0, w->window, nullptr);
    DestroyMenu(menu);
}

} // namespace

// A true result means the message was used here, false lets the pane go on with it. It must stay
// registered only as long as the transformation window lives, since data points to that window.
bool arrow_pane_mouse_handler(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *w = static_cast<transformation_window *>(data);
    arrow_window_state *st = arrow_state_of(w);
    if (!st || st->destroying)
        return false;
    // For this message wparam carries the DC being painted. False is returned because the outlines
    // are only an addition to the pane's own painting.
    if (message == WM_PAINT)
    {
        draw_all_line_overlays(w, frame, reinterpret_cast<HDC>(wparam), false);
        return false;
    }
    arrow_settings *s = arrow_of(w);
    if (message == WM_MOUSEWHEEL)
    {
        draw_working_overlay(w);
        wheel_arrow_width(s, GET_WHEEL_DELTA_WPARAM(wparam));
        refresh_arrow_controls(w);
        draw_working_overlay(w);
        preview_arrow(w);
        return true;
    }
    if (message != WM_MOUSEMOVE && message != WM_LBUTTONDOWN && message != WM_LBUTTONUP && message != WM_RBUTTONDOWN)
        return false;
    const int mx = GET_X_LPARAM(lparam), my = GET_Y_LPARAM(lparam);
    // Handled before the checks below, so that a drag ends even when the button is released far
    // outside the image or the overlay is no longer shown.
    if (message == WM_LBUTTONUP)
    {
        if (frame && GetCapture() == frame)
            ReleaseCapture();
        if (!st->dragging)
            return false;
        st->dragging = 0;
        set_arrow_cursor(nullptr);
        invalidate_arrow_pane();
        preview_arrow(w);
        return true;
    }
    if (!is_arrow_overlay_shown(w))
        return false;
    double x = 0, y = 0;
    map_window_to_input(mx, my, &x, &y);
    // Far outside the image: ignored, and a drag waits.
    if (is_outside_extended_image(w->run.working_input, x, y))
        return st->dragging != 0;
    switch (message)
    {
    case WM_MOUSEMOVE:
        if (st->dragging)
        {
            draw_working_overlay(w);
            move_dragged(w, x, y);
            draw_working_overlay(w);
            return true;
        }
        else
        {
            // With no drag under way, the move only shows by the cursor what a press would grab.
            const arrow_hit h = hit_test_control_points(w, true, mx, my);
            set_arrow_cursor(h.mode < 0 ? nullptr : h.mode == 0 ? u"IDCROSSCURSOR" : u"IDROTATECURSOR");
            return h.mode >= 0;
        }
    case WM_LBUTTONDOWN: arrow_button_down(w, frame, wparam, mx, my, x, y); return true;
    default: arrow_context_menu(w, frame, mx, my, x, y); return true;
    }
}

// ---- controls --------------------------------------------------------------------------------------

namespace
{

// The slider runs from 0 to 10008 on an exponential scale, so thin lines get most of its travel:
// position 0 gives width 0, 5004 about 119 and 10008 gives 1000. refresh_arrow_controls maps back
// with the same 1000 and 4, and the two must agree.
double arrow_width_of(int p)
{
    return 1000 * (std::exp(4.0 * p / 10008) - 1) / (std::exp(4.0) - 1);
}

// The head's label reads "size" as the window is made and "Size" once it is updated.
void show_arrow_values(transformation_window *w, bool created = false)
{
    const arrow_line &l = arrow_of(w)->working;
    char16_t text[64];
    format_text(text, 64, u"Line Width: %1f", l.line_width);
    SetWindowTextW(GetDlgItem(w->window, arrow_width_label_id), reinterpret_cast<LPCWSTR>(text));
    format_text(text, 64, created ? u"Arrowhead size: %1f" : u"Arrowhead Size: %1f", l.head_size);
    SetWindowTextW(GetDlgItem(w->window, arrow_head_label_id), reinterpret_cast<LPCWSTR>(text));
    format_text(text, 64, u"Transparency: %1f%%", l.transparency);
    SetWindowTextW(GetDlgItem(w->window, arrow_transparency_label_id), reinterpret_cast<LPCWSTR>(text));
}

HWND make_arrow_label(transformation_window *w, int x, int y, int width, int id, const char16_t *text)
{
    HWND label =
        CreateWindowExW(0, u"STATIC", reinterpret_cast<LPCWSTR>(text), WS_CHILD | WS_VISIBLE, x, y, width,
                        w->font.text_height, w->window, reinterpret_cast<HMENU>(intptr_t(id)), nullptr, nullptr);
    if (label)
        SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(w->font.font), 0);
    return label;
}

// Reuses an editor that is still open by loading the current label into it; otherwise opens one at
// the window's top right corner.
void open_arrow_label_editor(transformation_window *w)
{
    arrow_window_state *st = arrow_state_of(w);
    arrow_line &l = arrow_of(w)->working;
    if (st->text_control && IsWindow(st->text_control))
        set_text_settings(st->text_control, l.label);
    else
    {
        RECT r{};
        GetWindowRect(w->window, &r);
        st->text_control = open_text_control(r.right, r.top, w->window, arrow_text_control_id, l.label);
    }
}

void close_arrow_label_editor(transformation_window *w)
{
    arrow_window_state *st = arrow_state_of(w);
    // The handle may be out of date if the editor has already gone, hence the IsWindow test.
    if (st->text_control && IsWindow(st->text_control))
    {
        st->closing_text = 1;
        DestroyWindow(st->text_control);
        st->closing_text = 0;
    }
    st->text_control = nullptr;
}

// The first click gives the line a label and opens the editor; once it has one, the click brings
// up a menu instead. The choice comes back as WM_COMMAND and is handled in arrow_menu_command.
void arrow_label_command(transformation_window *w)
{
    arrow_line &l = arrow_of(w)->working;
    if (!l.has_text)
    {
        l.has_text = 1;
        open_arrow_label_editor(w);
        preview_arrow(w);
        return;
    }
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 3000, u"Remove Text Box");
    AppendMenuW(menu, MF_STRING, 3001, u"Edit Text Box");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | (l.text_location == 0 ? MF_CHECKED : 0), 3002, u"Text box at beginning of line");
    AppendMenuW(menu, MF_STRING | (l.text_location == 1 ? MF_CHECKED : 0), 3003, u"Text box at end of line");
    AppendMenuW(menu, MF_STRING | (l.text_location == 2 ? MF_CHECKED : 0), 3004, u"Text box in middle of line");
    POINT p{};
    GetCursorPos(&p);
    TrackPopupMenu(menu, TPM_RIGHTBUTTON, p.x, p.y, 0, w->window, nullptr);
    DestroyMenu(menu);
}

// Menu commands of the pane's context menu and of the label menu.
bool arrow_menu_command(transformation_window *w, int id)
{
    arrow_settings *s = arrow_of(w);
    arrow_window_state *st = arrow_state_of(w);
    switch (id)
    {
    case 2000:
        commit_working_line(s);
        start_arrow_line(s, st->context_x, st->context_y);
        break;
    case 2001:
        if (s->current < 0)
            return true;
        insert_control_point(&s->working, st->context_x, st->context_y);
        store_working_line(s);
        break;
    case 2002:
    {
        // The line and point are found again from the saved click position instead of being kept
        // from when the menu opened, so no stored index can go stale.
        const arrow_hit h = hit_test_control_points(w, false, st->context_window.x, st->context_window.y);
        if (h.mode >= 0)
            remove_control_point(s, h.line, h.point);
        break;
    }
    case 2003:
    {
        const arrow_hit h = hit_test_control_points(w, false, st->context_window.x, st->context_window.y);
        if (h.mode >= 0)
            remove_arrow_line(s, h.line);
        break;
    }
    case 2004: remove_all_arrow_lines(s); break;
    case 3000:
        s->working.has_text = 0;
        close_arrow_label_editor(w);
        store_working_line(s);
        break;
    case 3001: open_arrow_label_editor(w); break;
    case 3002:
    case 3003:
    // The three ids run in the order of the text_location values: 3002 is the first point, 3003
    // the last, 3004 the middle.
    case 3004: s->working.text_location = id - 3002; break;
    default: return false;
    }
    refresh_arrow_controls(w);
    invalidate_arrow_pane();
    preview_arrow(w);
    return true;
}

} // namespace

// Lays the controls out from (x, y) downwards, returns the height used and sets *width. With text
// height h, spacing sp and button size b the height is 6h + 4sp + 2b. Returns 0 when the window
// state cannot be allocated.
int create_arrow_controls(transformation_window *w, int x, int y, int *width)
{
    // State that already exists is kept, so a second call does not leak it or lose an open editor.
    if (!w->own)
        w->own = std::calloc(1, sizeof(arrow_window_state));
    if (!w->own)
        return 0;
    arrow_settings *s = arrow_of(w);
    s->macro_image = w->run.input;
    const int h = w->font.text_height, sp = w->font.spacing, b = w->font.button_size;
    const int wide = 18 * h, top = y;
    const int ids[3][2] = {{arrow_width_label_id, arrow_width_slider_id},
                           {arrow_head_label_id, arrow_head_slider_id},
                           {arrow_transparency_label_id, arrow_transparency_slider_id}};
    const char16_t *labels[3] = {u"Line Width:", u"Arrowhead size:", u"Transparency:"};
    for (int i = 0; i < 3; i++)
    {
        make_arrow_label(w, x, y, wide, ids[i][0], labels[i]);
        y += h;
        create_slider(x, y, wide, w->window, ids[i][1]);
        y += h + sp;
    }
    static const char16_t *const style_bitmaps[] = {u"Arrow Straight.bmp", u"Arrow Curved.bmp"};
    static const char16_t *const style_tips[] = {u"Broken Line", u"Curved Line"};
    static const char16_t *const heads_bitmaps[] = {u"Arrowhead None.bmp", u"Arrowhead End.bmp", u"Arrowhead Begin.bmp",
                                                    u"Arrowhead Both.bmp"};
    static const char16_t *const heads_tips[] = {u"No arrowheads", u"Arrowhead at end of line",
                                                 u"Arrowhead at beginning of line", u"Arrowhead at both ends of line"};
    static const char16_t *const head_style_bitmaps[] = {u"Arrowhead Normal.bmp", u"Arrowhead Sharp.bmp",
                                                         u"Arrowhead Blunt.bmp"};
    static const char16_t *const head_style_tips[] = {u"Normal arrowheads", u"Sharp arrowheads", u"Blunt arrowheads"};
    static const char16_t *const snap_bitmaps[] = {u"Snap 45.bmp"};
    static const char16_t *const snap_tips[] = {u"Snap line slope to 45 degree increments"};
    static const char16_t *const text_bitmaps[] = {u"Text.bmp"};
    static const char16_t *const text_tips[] = {u"Add/Remove/Edit Text"};
    int bx = x;
    const struct
    {
        int id, count, mode;
        const char16_t *const *bitmaps, *const *tips;
    } bars[] = {{arrow_style_bar_id, 2, image_bar_radio, style_bitmaps, style_tips},
                {arrow_heads_bar_id, 4, image_bar_radio, heads_bitmaps, heads_tips},
                {arrow_head_style_bar_id, 3, image_bar_radio, head_style_bitmaps, head_style_tips},
                {arrow_snap_bar_id, 1, image_bar_toggle, snap_bitmaps, snap_tips},
                {arrow_text_bar_id, 1, image_bar_plain, text_bitmaps, text_tips}};
    for (const auto &bar : bars)
    {
        HWND made = create_image_bar(bx, y, bar.mode, b, bar.count, 1, bar.bitmaps, bar.tips, w->window, bar.id);
        RECT r{};
        GetWindowRect(made, &r);
        // The real width of the bar is used, but at least its buttons' width, so the next bar does
        // not overlap it.
        bx += std::max(int(r.right - r.left), bar.count * b) + sp;
    }
    y += b + sp;
    const arrow_line &l = s->working;
    create_color_swatch(x, y, w->window, u"Color:", u"Arrow Color", l.color[0], l.color[1], l.color[2], arrow_color_id,
                        0, 0);
    y += b + sp;
    *width = std::max(wide, bx - x);
    set_overlay(arrow_pane_mouse_handler, w, arrow_input_pane_mode);
    refresh_arrow_controls(w);
    // Must follow the refresh, which writes the same labels in their updated wording.
    show_arrow_values(w, true);
    invalidate_arrow_pane();
    return y - top - sp;
}

// Brings the controls in line with the working line after something other than the controls has
// changed it. Does nothing while the window has no state.
void refresh_arrow_controls(transformation_window *w)
{
    if (!w->own)
        return;
    const arrow_settings *s = arrow_of(w);
    const arrow_line &l = s->working;
    HWND win = w->window;
    // The values are clamped to the buttons that exist, as nothing here ensures that the settings
    // hold one of them.
    select_image_bar_button(GetDlgItem(win, arrow_style_bar_id), std::clamp(l.line_style, 0, 1));
    select_image_bar_button(GetDlgItem(win, arrow_head_style_bar_id), std::clamp(l.head_style, 0, 2));
    select_image_bar_button(GetDlgItem(win, arrow_heads_bar_id), std::clamp(l.heads, 0, 3));
    set_image_bar_button_down(GetDlgItem(win, arrow_snap_bar_id), 0, s->snap45 != 0);
    set_slider_values(GetDlgItem(win, arrow_width_slider_id), map_value_to_log_slider(l.line_width, 1000, 4), -1);
    // The inverse of the conversion in arrow_control_message: size 1 is position 0, 10.5 is 5004
    // and 20 is 10008.
    set_slider_values(GetDlgItem(win, arrow_head_slider_id), round_to_int((l.head_size - 1) * 10008 / 19), -1);
    set_slider_values(GetDlgItem(win, arrow_transparency_slider_id), round_to_int(l.transparency * 10008 / 100), -1);
    set_color_swatch_rgb(GetDlgItem(win, arrow_color_id), l.color[0], l.color[1], l.color[2]);
    show_arrow_values(w);
}

// Puts a control's new value into the working line. True is returned only after the line has been
// committed; slider moves, the snap toggle and the label button return false.
bool arrow_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    arrow_settings *s = arrow_of(w);
    arrow_line &l = s->working;
    const int id = int(wparam);
    switch (message)
    {
    case slider_moved_message:
    {
        const int p = int(LOWORD(lparam));
        // Transparency does not alter the outline, so only width and head size need the erase and
        // redraw.
        const bool outline = id == arrow_width_slider_id || id == arrow_head_slider_id;
        if (outline)
            draw_working_overlay(w);
        if (id == arrow_width_slider_id)
            l.line_width = arrow_width_of(p);
        else if (id == arrow_head_slider_id)
            l.head_size = 1 + 19.0 * p / 10008;
        else if (id == arrow_transparency_slider_id)
            l.transparency = 100.0 * p / 10008;
        else
            return false;
        store_working_line(s);
        show_arrow_values(w);
        if (outline)
            draw_working_overlay(w);
        return false;
    }
    case slider_released_message:
        if (id != arrow_width_slider_id && id != arrow_head_slider_id && id != arrow_transparency_slider_id)
            return false;
        commit_working_line(s);
        return true;
    case color_changed_message:
        if (id != arrow_color_id)
            return false;
        // The three components are packed with the first in the low byte: 0x1E140A gives 10, 20
        // and 30.
        l.color[0] = int32_t(lparam & 255), l.color[1] = int32_t(lparam >> 8 & 255),
        l.color[2] = int32_t(lparam >> 16 & 255);
        commit_working_line(s);
        return true;
    case image_bar_click_message:
        if (lparam < 0)
            return false;
        if (id == arrow_heads_bar_id || id == arrow_style_bar_id || id == arrow_head_style_bar_id)
        {
            draw_working_overlay(w);
            (id == arrow_heads_bar_id   ? l.heads
             : id == arrow_style_bar_id ? l.line_style
                                        : l.head_style) = int32_t(lparam);
            commit_working_line(s);
            draw_working_overlay(w);
            invalidate_arrow_pane();
            return true;
        }
        if (id == arrow_snap_bar_id)
        {
            // Snapping is a setting of the whole window and not of a line, so nothing is committed
            // and points already placed stay where they are.
            s->snap45 = !s->snap45;
            set_image_bar_button_down(GetDlgItem(w->window, arrow_snap_bar_id), 0, s->snap45 != 0);
            return false;
        }
        if (id == arrow_text_bar_id)
        {
            arrow_label_command(w);
            return false;
        }
        return false;
    case control_clicked_message:
        // The pane has one current overlay, which something else may have taken over; a click on
        // this window's controls claims it back.
        if (!is_current_overlay(arrow_pane_mouse_handler))
            set_overlay(arrow_pane_mouse_handler, w, arrow_input_pane_mode);
        invalidate_arrow_pane();
        return false;
    default: return false;
    }
}

// Text typed in the label editor waits for its Run button; OK, Apply and Preview take it first,
// so a typed label is never dropped.
bool arrow_before_confirm(transformation_window *w)
{
    arrow_window_state *st = arrow_state_of(w);
    if (!st || !st->text_control || !IsWindow(st->text_control))
        return false;
    if (text_control_state *c = get_text_control_state(st->text_control))
        apply_text_control_typing(c);
    return false;
}

// The Default file keeps the colours, sizes and styles but no lines: a Reset then starts with
// none.  The image's own line keeps them.
void save_arrow_default(transformation_window *w)
{
    image *img = w->run.img;
    // Mask edits still pending in their windows are taken in first, so that the saved settings
    // include them.
    if (window_hooks.commit_mask_windows)
        window_hooks.commit_mask_windows(img);
    const std::u16string line =
        format_arrow_line(arrow_of(w), w->run.display, w->run.sync_scroll, w->run.auto_preview, true);
    // The image's own settings line is borrowed for the save, with no arrow lines in it. The call
    // to serialize_transformation at the end must stay, as it writes the full line back.
    replace_text(&img->command_line, line.c_str());
    append_mask_settings(img, true);
    save_image_settings_file(img, u"Default", settings_title_of(w->window_steps), u".arrow", u"Save Arrow Settings");
    serialize_transformation(w);
}

// Handles what the window receives beyond its controls: menu commands, the label editor's messages
// and its own end. Without state, before creation or after WM_DESTROY, it takes nothing.
bool arrow_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    arrow_window_state *st = arrow_state_of(w);
    if (!st)
        return false;
    arrow_settings *s = arrow_of(w);
    switch (message)
    {
    case WM_COMMAND:
        if (LOWORD(wparam) == menu_save_default && w->run.img)
        {
            save_arrow_default(w);
            *result = 0;
            return true;
        }
        // The range covers both menus and has gaps; for an id in a gap arrow_menu_command returns
        // false and the message stays unhandled.
        if (LOWORD(wparam) >= 2000 && LOWORD(wparam) <= 3004 && arrow_menu_command(w, LOWORD(wparam)))
        {
            *result = 0;
            return true;
        }
        return false;
    case image_bar_click_message:
        if (int(wparam) == button_preview && lparam >= 0)
            arrow_before_confirm(w);
        return false;
    case text_control_changed_message:
        if (int(wparam) != arrow_text_control_id || !st->text_control)
            return false;
        get_text_settings(st->text_control, s->working.label);
        // Set after the editor's settings have been copied in, so the label's macros refer to this
        // run's input whatever the copy held.
        s->working.label->macro_image = w->run.input;
        // Placing the label needs a point to anchor it. The size is measured again because the
        // text may have changed, and the overlay would otherwise keep the old box.
        if (s->working.point_count > 0)
        {
            place_arrow_label(&s->working, s->input_width, s->input_height);
            measure_text_settings(w->run.input, s->working.label, &s->working.label_width, &s->working.label_height);
        }
        store_working_line(s);
        preview_arrow(w);
        *result = 0;
        return true;
    case text_control_closed_message:
        if (!st->closing_text)
            st->text_control = nullptr;
        *result = 0;
        return true;
    case WM_DESTROY:
        // The order matters. The flag silences the pane handler, the editor closes while the state
        // its messages read still exists, and the overlay is cleared before that state is freed.
        // With own set to null, later calls return early, and the last repaint removes the
        // outlines.
        st->destroying = 1;
        close_arrow_label_editor(w);
        if (is_current_overlay(arrow_pane_mouse_handler))
            clear_overlay();
        delete st->drag_points;
        std::free(st);
        w->own = nullptr;
        invalidate_arrow_pane();
        return false;
    default: return false;
    }
}
