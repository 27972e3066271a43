// Oval Gradient: a gradient growing from the centre of a turned box to the outline of an oval
// (from a rectangle through a squircle to an ellipse) or of a rounded rectangle inside it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <numbers>
#include <utility>

#include "controls/control_messages.h"
#include "controls/marker_drawing.h"
#include "display/rotated_shapes.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/numeric_kernels.h"
#include "framework/probe.h"
#include "framework/transformation_menu_ids.h"
#include "image/tree_hooks.h"
#include "platform/win/win.h"
#include "transformations/generated/generator_controls.h"
#include "transformations/generated/gradient_window.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct oval_gradient_settings
{
    // Being the first member, the shared gradient record has the same address as the whole block.
    // Keep it first, because process_gradient_run and format_gradient_amount get only the run or
    // the untyped settings pointer and cannot know this struct.
    gradient_record base;
    double roundness; // 0 rectangle .. 1 ellipse; the rectangle's corner rounding
    int32_t shape;    // 0 Oval, 1 Rectangle
    // Two opposite corners of the box before turning, as fractions of width - 1 and height - 1.
    // With an image 401 pixels wide, rx0 = 0.25 is pixel 100. Values outside 0 .. 1 are kept, so
    // the box may reach past the image.
    double rx0, ry0, rx1, ry1;
    double angle; // radians, counter-clockwise
};

// The cast is unchecked: the pointer must be to a block of settings_size bytes that belongs to
// this transformation.
oval_gradient_settings *oval_settings_of(void *settings)
{
    return static_cast<oval_gradient_settings *>(settings);
}

// ---- settings text ---------------------------------------------------------------------------

void set_oval_gradient_defaults(void *settings)
{
    oval_gradient_settings *s = oval_settings_of(settings);
    set_gradient_defaults(&s->base.g);
    // Together with the corners 0 and 1 below, this gives an unturned ellipse that touches all
    // four sides of the image.
    s->roundness = 1, s->shape = 0;
    s->rx0 = s->ry0 = 0, s->rx1 = s->ry1 = 1;
    s->angle = 0;
}

// Reads the keys over the present settings, so a key that is missing keeps its value. The text key
// "shape" holds the roundness and "shape1" the shape, the same pairing that
// write_oval_gradient_line prints; change both together.
bool parse_oval_gradient_keys(void *settings, int count, const char16_t *const *tokens)
{
    oval_gradient_settings *s = oval_settings_of(settings);
    for (auto [key, field] : {std::pair{u"shape", &s->roundness}, std::pair{u"rx0", &s->rx0},
                              std::pair{u"ry0", &s->ry0}, std::pair{u"rx1", &s->rx1}, std::pair{u"ry1", &s->ry1},
                              std::pair{u"angle", &s->angle}})
    {
        // A false result from get_double_arg means the key was read. NaN, infinities and sizes of
        // 1e6 or more are dropped and the old value stays. The finite test matters for the
        // roundness clamp below, since NaN fails both of its comparisons and would pass through.
        double v = *field;
        if (!get_double_arg(count, tokens, key, &v) && std::isfinite(v) && std::fabs(v) < 1e6)
            *field = v;
    }
    get_int_arg(count, tokens, u"shape1", &s->shape);
    int style = 0;
    // The key "style" is read after "shape" and so overrides it when both are given: 0 becomes a
    // full ellipse, any other number a sharp rectangle.
    if (!get_int_arg(count, tokens, u"style", &style))
        s->roundness = style != 0 ? 0 : 1;
    // Brings the values into the range the drawing cases expect: a roundness of 1.7 becomes 1, and
    // a shape other than 1 becomes 0 (Oval).
    s->roundness = s->roundness < 0 ? 0 : s->roundness > 1 ? 1 : s->roundness;
    s->shape = s->shape == 1 ? 1 : 0;
    parse_gradient_keys(&s->base.g, count, tokens);
    return false;
}

int write_oval_gradient_line(const transformation_window *w, char16_t *out, size_t size)
{
    oval_gradient_settings *s = oval_settings_of(w->run.settings);
    const gradient_settings *g = &s->base.g;
    std::unique_ptr<gradient_line_texts> texts(new gradient_line_texts);
    format_gradient_texts(g, texts.get());
    char16_t amount[amount_settings_text_size];
    format_gradient_amount(w->run.settings, amount);
    begin_c_number_format();
    // The arguments must stay in the order of the placeholders. The length is held in n so that
    // end_c_number_format still runs before the return and closes the begin call above.
    const int n = format_text_c(
        out, size,
        u"oval_gradient 0 shape %4zf shape1 %d operation %d rx0 %4zf ry0 %4zf rx1 %4zf ry1 %4zf angle %4zf cycle %d "
        u"oversample %d iscurve %d isgray %d is16bit %d colorline %s startcolor %x endcolor %x exposure %d, "
        u"floatcurve %s display %d sync_scroll %d auto_preview %d amount %s",
        s->roundness, s->shape, g->operation, s->rx0, s->ry0, s->rx1, s->ry1, s->angle, g->cycle, g->oversample,
        g->iscurve, g->isgray, g->is16bit, texts->colorline, texts->startcolor, texts->endcolor, g->exposure,
        texts->floatcurve, w->run.display, w->run.sync_scroll, w->run.auto_preview, amount);
    end_c_number_format();
    return n;
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_oval_gradient(transformation_run *run)
{
    const oval_gradient_settings *s = oval_settings_of(run->settings);
    // Without pixels there is no size to scale the box fractions by, so the run still goes through
    // the shared code, but with no shape.
    if (!has_pixels(run->working_input))
        return process_gradient_run(run, nullptr);
    std::unique_ptr<gradient_shape> shape(new gradient_shape{});
    set_oval_shape(shape.get(), run->working_input, s->rx0, s->ry0, s->rx1, s->ry1, s->angle, s->roundness,
                   s->shape);
    // The shape is only lent: it is freed when this function returns, so nothing may keep the
    // pointer after the run.
    return process_gradient_run(run, shape.get());
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps oval_gradient_steps = {
    .command = u"oval_gradient",
    .title = u"Oval Gradient",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(oval_gradient_settings),
    .default_display = 2,
    .set_defaults = set_oval_gradient_defaults,
    .parse_keys = parse_oval_gradient_keys,
    .process = process_oval_gradient,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int oval_angle_id = 110;

// Turns the stored fraction into the figure on the slider's label: 0.25 is shown as 25.
double oval_percent(double roundness)
{
    return roundness * 100;
}

// This one table builds the rows, shows the values and takes the messages, reaching the settings
// by offset. The popup's entries after the title must stay in the order of the shape values, Oval
// 0 and Rectangle 1. The angle is not here; it has its own field and calls.
constexpr setting_key oval_gradient_keys[] = {
    {.name = u"shape1", .kind = key_kind::choice, .offset = offsetof(oval_gradient_settings, shape), .max = 1,
     .control = key_control::popup, .control_id = 103, .label = u"Shape:\0Oval\0Rectangle\0\u0001"},
    {.name = u"shape", .kind = key_kind::real, .offset = offsetof(oval_gradient_settings, roundness), .max = 1,
     .fallback = 1, .control = key_control::slider, .control_id = 102, .label = u"Roundness: %2zf%%",
     .widest = u"Roundness: 100.00%", .label_value = oval_percent},
};

// Declared early because the controls register it, while its body needs the handle functions
// further down.
bool oval_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam);

// Stacks the key rows above the angle field and the shared gradient controls, and returns the
// height used. With y = 10, rows 60 high, spacing 5 and a rest of 100, top is 75 and the result is
// 75 - 10 + 100 = 165. The width is that of the wider part.
int create_oval_gradient_controls(transformation_window *w, int x, int y, int *width)
{
    int own_width = 0, rest_width = 0;
    const int h = create_key_rows(w, x, y, &own_width, oval_gradient_keys, std::size(oval_gradient_keys));
    const int top = y + h + w->font.spacing;
    const int rest = create_own_angle_field(w, oval_gradient_ids, oval_angle_id, x, top, &rest_width,
                                            oval_settings_of(w->run.settings)->angle);
    *width = std::max(own_width, rest_width);
    set_overlay(oval_overlay, w, 0);
    return top - y + rest;
}

void refresh_oval_gradient_controls(transformation_window *w)
{
    show_key_rows(w, oval_gradient_keys, std::size(oval_gradient_keys));
    show_own_angle_field(w, oval_settings_of(w->run.settings)->angle);
    refresh_gradient_controls(w, oval_gradient_ids);
}

bool oval_gradient_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Comes before the other handlers, and returns false so the message does not count as used up.
    if (take_back_overlay(w, oval_overlay, message))
        return false;
    if (take_key_message(w, oval_gradient_keys, std::size(oval_gradient_keys), message, wparam, lparam))
    {
        // The level lines follow the shape and its roundness.
        call_invalidate_image_panes();
        return true;
    }
    return take_gradient_message(w, oval_gradient_ids, message, wparam, lparam);
}

void extend_oval_gradient_menu(transformation_window *w, HMENU menu)
{
    extend_gradient_menu(w, oval_gradient_ids, menu);
}

bool oval_gradient_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam,
                                   LRESULT *result)
{
    // Runs first for every message, so that neither return below can skip removing the overlay.
    drop_overlay_at_close(oval_overlay, message);
    if (take_gradient_sizing(w, oval_gradient_ids, message, wparam, lparam))
        return *result = 0, true;
    // The angle is passed by address, so the field's code can write the setting directly.
    return take_own_angle_message(w, &oval_settings_of(w->run.settings)->angle, message, wparam, result);
}

bool oval_gradient_before_confirm(transformation_window *w)
{
    check_own_angle(w, &oval_settings_of(w->run.settings)->angle);
    return false;
}

// ---- handles ---------------------------------------------------------------------------------

constexpr int32_t oval_edge_handle = 1001, oval_centre_handle = 1005, oval_turn_handle = 1006;

// The box's corners, centre and edge handles (1001 .. 1004) and the stops, in window pixels.
struct oval_handles
{
    input_pane_view view;
    // a and b are the corners before turning, centre is the middle between them, and edge holds
    // the side middles after turning.
    POINT a, b, centre, edge[4];
    int count;
    // Only the first count entries are filled.
    POINT stop[256];
};

// Works out all handle positions afresh from the settings. Drawing, picking and dragging all use
// it, so what is seen is what can be grabbed. Returns false when there is no input pane view, and
// the result must then not be used.
bool find_oval_handles(transformation_window *w, oval_handles *h)
{
    if (!find_input_pane_view(w, &h->view))
        return false;
    const oval_gradient_settings *s = oval_settings_of(w->run.settings);
    const pixel_buffer *in = w->run.working_input;
    // The last pixel's index, so that fraction 1 falls on the last pixel and not one past it.
    const double wx = in->width - 1, hy = in->height - 1;
    h->a = input_pane_window_point(h->view, std::round(s->rx0 * wx), std::round(s->ry0 * hy));
    h->b = input_pane_window_point(h->view, std::round(s->rx1 * wx), std::round(s->ry1 * hy));
    // Whole-number halves: corners at 10 and 21 give a centre of 15.
    const POINT c{(h->a.x + h->b.x) / 2, (h->a.y + h->b.y) / 2};
    h->centre = c;
    // The order fixes the handle numbers: 1001 the ry0 side, 1002 the ry1 side, 1003 the rx0 side,
    // 1004 the rx1 side. Dragging takes the last two as width handles, and edge[3] is also the end
    // of the rotation line.
    const POINT mid[4] = {{c.x, h->a.y}, {c.x, h->b.y}, {h->a.x, c.y}, {h->b.x, c.y}};
    for (int k = 0; k < 4; k++)
        rotate_point_rad(mid[k].x, mid[k].y, c.x, c.y, s->angle, &h->edge[k].x, &h->edge[k].y);
    // Stops run from the centre pixel towards edge handle 1002.
    const double cx = (s->rx0 + s->rx1) / 2 * wx, cy = (s->ry0 + s->ry1) / 2 * hy;
    const POINT pc = input_pane_window_point(h->view, std::round(cx), std::round(cy));
    const POINT pt = input_pane_window_point(h->view, std::round(cx), std::round(s->ry1 * hy));
    h->count = gradient_stop_count(&s->base.g);
    for (int i = 0; i < h->count; i++)
    {
        // Places the stop on the upright axis first and turns it afterwards. With the centre at y
        // = 200, the edge at 400 and a position of 0.25, y is 250 before turning.
        const int y = pc.y + int(std::lround((pt.y - pc.y) * gradient_stop_position(&s->base.g, i)));
        rotate_point_rad(pc.x, y, pc.x, pc.y, s->angle, &h->stop[i].x, &h->stop[i].y);
    }
    return true;
}

void draw_oval_handles(transformation_window *w, HWND frame, HDC paint_dc)
{
    oval_handles h{};
    overlay_pen o{};
    // The order matters: the pen needs the pane that find_oval_handles fills in, and an early
    // return here leaves no pen to end.
    if (!find_oval_handles(w, &h) || !begin_overlay_pen(&o, frame, paint_dc, h.view.pane, RGB(128, 128, 128)))
        return;
    const oval_gradient_settings *s = oval_settings_of(w->run.settings);
    // Half sizes in window pixels. The absolute value covers corners stored in reverse order, such
    // as rx0 greater than rx1.
    const double rx = std::abs(h.b.x - h.a.x) / 2.0, ry = std::abs(h.b.y - h.a.y) / 2.0;
    for (int i = 0; i < h.count; i++)
    {
        const double t = gradient_stop_position(&s->base.g, i);
        // Roundness 0 is tested first, so both shapes then draw a plain rectangle. A Rectangle
        // with any other roundness has rounded corners, and an Oval is a squircle below 1 and an
        // ellipse at 1. With rx = 100, a stop at 0.5 gets a line of half width 50.
        if (i >= 1)
        {
            // The stop's level line: the outline scaled by its position.
            if (s->roundness <= 0)
                draw_rotated_rect(o.dc, h.centre.x, h.centre.y, rx * t, ry * t, s->angle);
            else if (s->shape == 1)
                draw_rotated_rounded_rect(o.dc, h.centre.x, h.centre.y, rx * t, ry * t, s->angle, s->roundness);
            else if (s->roundness < 1)
                draw_rotated_squircle(o.dc, h.centre.x, h.centre.y, rx * t, ry * t, s->angle, s->roundness);
            else
                draw_rotated_ellipse(o.dc, h.centre.x, h.centre.y, rx * t, ry * t, s->angle);
        }
        // The first and last stops get a number but no marker: at positions 0 and 1 they lie on
        // the centre and on edge handle 1002, which are marked below.
        if (i >= 1 && i < h.count - 1)
            draw_marker(o.dc, h.stop[i].x, h.stop[i].y, 0, &w->font);
        char16_t number[16];
        format_text_c(number, 16, u"%d", i + 1);
        xor_text(frame, o.dc, h.stop[i].x, h.stop[i].y, number, &w->font);
    }
    for (const POINT &e : h.edge)
        draw_marker(o.dc, e.x, e.y, 1, &w->font);
    // The rotation line runs from the centre to handle 1004. The centre marker is drawn after it
    // and so lies on top.
    MoveToEx(o.dc, h.centre.x, h.centre.y, nullptr);
    LineTo(o.dc, h.edge[3].x, h.edge[3].y);
    draw_marker(o.dc, h.centre.x, h.centre.y, 1, &w->font);
    end_overlay_pen(&o);
}

// The centre, the edge handles, the rotation line, then the stops (the lowest wins).
int32_t pick_oval_handle(transformation_window *w, const oval_handles &h, int mx, int my)
{
    // The grab distance grows with the font: text 16 pixels high gives 12. Multiplying before
    // dividing is needed, as 3 / 4 alone is 0 in whole numbers.
    const int r = w->font.text_height * 3 / 4;
    // The centre and the edges must be tested before the rotation line, because its two ends lie
    // on the centre and on handle 1004 and it would otherwise take their clicks.
    if (is_point_near(mx, my, h.centre.x, h.centre.y, r))
        return oval_centre_handle;
    for (int k = 0; k < 4; k++)
        if (is_point_near(mx, my, h.edge[k].x, h.edge[k].y, r))
            return oval_edge_handle + k;
    if (is_point_near_segment(mx, my, h.centre.x, h.centre.y, h.edge[3].x, h.edge[3].y, r))
        return oval_turn_handle;
    // Stop 0 cannot be picked. A stop that lies on an edge handle or the rotation line loses to
    // it, as those were tested above.
    for (int i = 1; i < h.count; i++)
        if (is_point_near(mx, my, h.stop[i].x, h.stop[i].y, r))
            return i;
    return -1;
}

void drag_oval_handle(transformation_window *w, const gradient_drag &drag, const oval_handles &h, int mx, int my,
                      bool shift)
{
    oval_gradient_settings *s = oval_settings_of(w->run.settings);
    const pixel_buffer *in = w->run.working_input;
    // Unlike in find_oval_handles, these are divisors, so an image one pixel wide or high must
    // give 1 and not 0.
    const double wx = std::max(1, in->width - 1), hy = std::max(1, in->height - 1);
    if (drag.handle == oval_turn_handle)
    {
        // Window y grows downwards, and the swapped x difference plus pi makes the angle
        // counter-clockwise from the right, up to 2 pi. A pointer straight above the centre gives
        // atan2(-100, 0) = -pi/2, hence pi/2, so handle 1004 follows the pointer.
        double a = std::atan2(double(my - h.centre.y), double(h.centre.x - mx)) + std::numbers::pi;
        if (shift)
            a = snap_angle_to_15_degrees(a);
        s->angle = a;
        show_own_angle_field(w, s->angle);
        return;
    }
    if (drag.handle == oval_centre_handle)
    {
        // Both corners kept in the drag move by the same window offset, so the box holds its size.
        // Starting from those corners and not from the present box keeps rounding from adding up
        // over many moves.
        const int dx = mx - drag.mouse.x, dy = my - drag.mouse.y;
        double ax = 0, ay = 0, bx = 0, by = 0;
        input_pane_image_point(h.view, drag.a.x + dx, drag.a.y + dy, &ax, &ay, false);
        input_pane_image_point(h.view, drag.b.x + dx, drag.b.y + dy, &bx, &by, false);
        s->rx0 = ax / wx, s->ry0 = ay / hy, s->rx1 = bx / wx, s->ry1 = by / hy;
        return;
    }
    // The pointer in the box's own axes.
    int ux = mx, uy = my;
    // Undoing the turn lets the steps below treat the box as upright.
    rotate_point_rad(mx, my, h.centre.x, h.centre.y, -s->angle, &ux, &uy);
    double px = 0, py = 0;
    input_pane_image_point(h.view, ux, uy, &px, &py, false);
    const double cxf = (s->rx0 + s->rx1) / 2, cyf = (s->ry0 + s->ry1) / 2;
    // The distance from the centre in fractions of the image, over both axes: offsets of 0.3 and
    // 0.4 give 0.5. It is never negative, so an edge drag leaves the corners in rising order and
    // changes both sides equally about a fixed centre.
    const double d = std::hypot(px / wx - cxf, py / hy - cyf);
    if (drag.handle >= oval_edge_handle && drag.handle < oval_edge_handle + 4)
    {
        const bool across = drag.handle >= oval_edge_handle + 2; // 1003, 1004: the width
        if (across)
            s->rx0 = cxf - d, s->rx1 = cxf + d;
        else
            s->ry0 = cyf - d, s->ry1 = cyf + d;
        if (shift && across)
        {
            // Shift makes both half sizes equal in pixels, not in fractions. A half width of 0.25
            // with wx = 800 and hy = 400 is 200 pixels, so the half height becomes 0.5.
            const double f = (s->rx1 - s->rx0) / 2 * wx / hy;
            s->ry0 = cyf - f, s->ry1 = cyf + f;
        }
        else if (shift)
        {
            const double f = (s->ry1 - s->ry0) / 2 * hy / wx;
            s->rx0 = cxf - f, s->rx1 = cxf + f;
        }
        return;
    }
    // The reverse of the stop placement in find_oval_handles: the height from the centre over half
    // the box's height. With ry0 = 0.2, ry1 = 0.8 and the pointer at 0.65, the position is 0.15 *
    // 2 / 0.6 = 0.5. A box of no height would divide by zero, so the stop then stays put.
    if (s->ry1 != s->ry0)
        set_gradient_stop(w, oval_gradient_ids, drag.handle, (py / hy - cyf) * 2 / (s->ry1 - s->ry0));
}

LPCWSTR oval_cursor(int32_t handle)
{
    return handle < 0 ? IDC_ARROW : handle == oval_turn_handle ? u"IDROTATECURSOR" : u"IDCROSSCURSOR";
}

// True means the handles could be found, not that one was hit: a miss gives handle -1, which
// oval_cursor turns into the arrow. The corners go back with it as the fixed start for moving the
// box.
bool pick_oval(transformation_window *w, int x, int y, int32_t *handle, POINT *a, POINT *b)
{
    oval_handles h{};
    if (!find_oval_handles(w, &h))
        return false;
    *handle = pick_oval_handle(w, h, x, y), *a = h.a, *b = h.b;
    return true;
}

void drag_oval(transformation_window *w, const gradient_drag &drag, int x, int y, bool shift)
{
    oval_handles h{};
    // The handles are found again on each call, so a drag works from the centre as the last step
    // left it. Without a view the move is ignored.
    if (find_oval_handles(w, &h))
        drag_oval_handle(w, drag, h, x, y, shift);
}

constexpr gradient_handle_steps oval_handle_steps = {draw_oval_handles, pick_oval, drag_oval, oval_cursor};

// The data pointer is the window that create_oval_gradient_controls passed to set_overlay.
bool oval_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    return drive_gradient_handles(oval_handle_steps, data, frame, message, wparam, lparam);
}

// Ties the dialog to the processing steps above. Both sides work on the same settings block, so a
// new setting needs its default, its parsing and its place in write_line as well as a control.
const transformation_window_steps oval_gradient_window = {
    .steps = &oval_gradient_steps,
    .class_name = u"oval gradient",
    .help_topic = 1040,
    .same_size = 1,
    .mask_count = 1,
    .create_controls = create_oval_gradient_controls,
    .refresh_controls = refresh_oval_gradient_controls,
    .extend_settings_menu = extend_oval_gradient_menu,
    .control_message = oval_gradient_message,
    .window_message = oval_gradient_window_message,
    .before_confirm = oval_gradient_before_confirm,
    .write_line = write_oval_gradient_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(oval_gradient) = describe<oval_gradient_window>(menu_oval_gradient);
