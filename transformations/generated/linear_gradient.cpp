// Linear Gradient: a gradient along the line between two end points, laid over the input by
// one of the gradient operations; the iso-colour lines stand perpendicular to that line.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <utility>

#include "controls/control_messages.h"
#include "controls/marker_drawing.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/numeric_kernels.h"
#include "foundation/utilities.h"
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

struct linear_gradient_settings
{
    // The shared gradient fields; the common gradient functions are given &base.g and never see
    // the fields below.
    gradient_record base;
    // Style limits dragging only. process_linear_gradient doesn't read it, so a line typed with
    // style 0 may still slope.
    int32_t style;           // 0 Horizontal, 1 Vertical, 2 Skew: what dragging an end may change
    double lx0, ly0, lx1, ly1; // fractions of width - 1 and height - 1, rows from the bottom
};

linear_gradient_settings *linear_settings_of(void *settings)
{
    return static_cast<linear_gradient_settings *>(settings);
}

// ---- settings text ---------------------------------------------------------------------------

void set_linear_gradient_defaults(void *settings)
{
    // The default line runs from the middle of the top edge to the middle of the bottom edge,
    // because rows count from the bottom and ly0 = 1 is the top row. Style 2 leaves both
    // coordinates of an end free to drag.
    linear_gradient_settings *s = linear_settings_of(settings);
    set_gradient_defaults(&s->base.g);
    s->style = 2;
    s->lx0 = 0.5, s->ly0 = 1.0, s->lx1 = 0.5, s->ly1 = 0.0;
}

// Changes only what the tokens name, so settings must already hold defaults or earlier values. The
// return is false throughout: an unusable value is dropped, not reported as an error.
bool parse_linear_gradient_keys(void *settings, int count, const char16_t *const *tokens)
{
    linear_gradient_settings *s = linear_settings_of(settings);
    get_int_arg(count, tokens, u"style", &s->style);
    // A style outside 0..2 becomes Skew, the one that restricts no drag.
    if (s->style < 0 || s->style > 2)
        s->style = 2;
    for (auto [key, field] : {std::pair{u"lx0", &s->lx0}, std::pair{u"ly0", &s->ly0}, std::pair{u"lx1", &s->lx1},
                              std::pair{u"ly1", &s->ly1}})
    {
        double v = *field;
        // get_double_arg returns true when it has no value to give. An accepted end may lie
        // outside 0..1, since the line may start or finish beyond the image; the 1e6 bound and the
        // finite test keep later pixel arithmetic within reason.
        if (!get_double_arg(count, tokens, key, &v) && std::isfinite(v) && std::fabs(v) < 1e6)
            *field = v;
    }
    parse_gradient_keys(&s->base.g, count, tokens);
    return false;
}

// Writes the settings as one command line with the key names parse_linear_gradient_keys looks up.
// A key renamed here must be renamed there too, or a saved line loses that value when read back.
int write_linear_gradient_line(const transformation_window *w, char16_t *out, size_t size)
{
    linear_gradient_settings *s = linear_settings_of(w->run.settings);
    const gradient_settings *g = &s->base.g;
    // Held by a unique_ptr so that the texts last until format_text_c has copied them into out,
    // and are freed on return.
    std::unique_ptr<gradient_line_texts> texts(new gradient_line_texts);
    format_gradient_texts(g, texts.get());
    char16_t amount[amount_settings_text_size];
    format_gradient_amount(w->run.settings, amount);
    // The begin and end calls form a pair around the formatting; a return added between them would
    // leave the number format switched.
    begin_c_number_format();
    const int n = format_text_c(
        out, size,
        u"linear_gradient 0 style %d operation %d lx0 %4f ly0 %4f lx1 %4f ly1 %4f cycle %d oversample %d iscurve %d "
        u"isgray %d is16bit %d colorline %s startcolor %x endcolor %x exposure %d floatcurve %s display %d "
        u"sync_scroll %d auto_preview %d amount %s",
        s->style, g->operation, s->lx0, s->ly0, s->lx1, s->ly1, g->cycle, g->oversample, g->iscurve, g->isgray,
        g->is16bit, texts->colorline, texts->startcolor, texts->endcolor, g->exposure, texts->floatcurve,
        w->run.display, w->run.sync_scroll, w->run.auto_preview, amount);
    end_c_number_format();
    return n;
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_linear_gradient(transformation_run *run)
{
    const linear_gradient_settings *s = linear_settings_of(run->settings);
    // set_linear_shape is skipped for an input without pixels; process_gradient_run then gets a
    // null shape and decides the result.
    if (!has_pixels(run->working_input))
        return process_gradient_run(run, nullptr);
    gradient_shape shape{};
    // The ends go over as fractions together with the input, so one set of settings fits an image
    // of any size.
    set_linear_shape(&shape, run->working_input, s->lx0, s->ly0, s->lx1, s->ly1);
    return process_gradient_run(run, &shape);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps linear_gradient_steps = {
    .command = u"linear_gradient",
    .title = u"Linear Gradient",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(linear_gradient_settings),
    .default_display = 2,
    .set_defaults = set_linear_gradient_defaults,
    .parse_keys = parse_linear_gradient_keys,
    .process = process_linear_gradient,
};

// ---- window ----------------------------------------------------------------------------------

constexpr setting_key linear_gradient_keys[] = {
    {.name = u"style", .kind = key_kind::choice, .offset = offsetof(linear_gradient_settings, style), .max = 2,
     .fallback = 2, .control = key_control::popup, .control_id = 101,
     .label = u"Type:\0Horizontal\0Vertical\0Skew\0\u0001"},
};

// Declared early because the control functions install and compare this address, while its body
// needs the handle functions defined further down.
bool linear_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam);

// Stacks the Type popup above the shared gradient controls and returns the height of both. With y
// = 10, a popup row of 20 and spacing 5, top is 35 and the result is 25 plus the height of the
// shared part. The width is that of the wider part.
int create_linear_gradient_controls(transformation_window *w, int x, int y, int *width)
{
    // The shared gradient state is set up before any control is made and before the overlay can
    // receive messages.
    own_gradient_state(w);
    int own_width = 0, rest_width = 0;
    const int h = create_key_rows(w, x, y, &own_width, linear_gradient_keys, std::size(linear_gradient_keys));
    const int top = y + h + w->font.spacing;
    const int rest = create_gradient_controls(w, linear_gradient_ids, x, top, &rest_width);
    *width = own_width > rest_width ? own_width : rest_width;
    set_overlay(linear_overlay, w, 0);
    return top - y + rest;
}

void refresh_linear_gradient_controls(transformation_window *w)
{
    show_key_rows(w, linear_gradient_keys, std::size(linear_gradient_keys));
    refresh_gradient_controls(w, linear_gradient_ids);
}

bool linear_gradient_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    linear_gradient_settings *s = linear_settings_of(w->run.settings);
    // Only the Type popup is handled here, ahead of the shared handler. Horizontal and Vertical
    // put the line back across the middle of the image, which discards dragged ends; Skew leaves
    // the ends as they are.
    if (message == popup_list_changed_message && wparam == 101)
    {
        s->style = int32_t(lparam);
        if (s->style == 0)
            s->lx0 = 0, s->ly0 = 0.5, s->lx1 = 1, s->ly1 = 0.5;
        else if (s->style == 1)
            s->lx0 = 0.5, s->ly0 = 1, s->lx1 = 0.5, s->ly1 = 0;
        // The handles are drawn over the image panes, so the panes must repaint to show the line
        // at its new ends.
        call_invalidate_image_panes();
        return true;
    }
    // When the overlay helper takes the message, no setting has changed, so the answer is false
    // and the shared handler doesn't see it.
    if (take_back_overlay(w, linear_overlay, message))
        return false;
    return take_gradient_message(w, linear_gradient_ids, message, wparam, lparam);
}

void extend_linear_gradient_menu(transformation_window *w, HMENU menu)
{
    extend_gradient_menu(w, linear_gradient_ids, menu);
}

bool linear_gradient_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam,
                                   LRESULT *result)
{
    // Runs for each message before the early return below, so that the overlay's own test for
    // closing is not skipped.
    drop_overlay_at_close(linear_overlay, message);
    if (take_gradient_sizing(w, linear_gradient_ids, message, wparam, lparam))
        return *result = 0, true;
    // The angle helper needs somewhere to put an angle. These settings hold no angle, the
    // direction coming from the two ends, so the value goes to a local and is dropped.
    double unused = 0;
    return take_own_angle_message(w, &unused, message, wparam, result);
}

// ---- handles ---------------------------------------------------------------------------------

// The stops in window pixels, the first on the start point and the last on the end point.
struct linear_handles
{
    input_pane_view view;
    POINT start, end;
    int count;
    // Room for 256 stops; find_linear_handles fills count entries without a check, so
    // gradient_stop_count must stay within that.
    POINT stop[256];
};

// Turns the settings into window positions for drawing, picking and dragging alike, so that all
// three agree on where a handle is. False means there is no input view to work on.
bool find_linear_handles(transformation_window *w, linear_handles *h)
{
    if (!find_input_pane_view(w, &h->view))
        return false;
    const linear_gradient_settings *s = linear_settings_of(w->run.settings);
    const pixel_buffer *in = w->run.working_input;
    const double wx = in->width - 1, hy = in->height - 1;
    // Fractions span the first to the last pixel centre: at width 201, 0.5 is column 100. Rounding
    // puts each end on a whole image pixel before it is mapped to the window.
    h->start = input_pane_window_point(h->view, std::round(s->lx0 * wx), std::round(s->ly0 * hy));
    h->end = input_pane_window_point(h->view, std::round(s->lx1 * wx), std::round(s->ly1 * hy));
    h->count = gradient_stop_count(&s->base.g);
    for (int i = 0; i < h->count; i++)
    {
        const double t = gradient_stop_position(&s->base.g, i);
        // Interpolates between the window points already found. With the start at x = 100, the end
        // at 300 and a position of 0.25, the stop lands at 150.
        h->stop[i] = POINT{int(std::lround(h->start.x + (h->end.x - h->start.x) * t)),
                           int(std::lround(h->start.y + (h->end.y - h->start.y) * t))};
    }
    // The outer stops are pinned to the ends whatever their stored positions say. This needs a
    // count of at least 1, or the second index would be -1.
    h->stop[0] = h->start, h->stop[h->count - 1] = h->end;
    return true;
}

void draw_linear_handles(transformation_window *w, HWND frame, HDC paint_dc)
{
    linear_handles h{};
    overlay_pen o{};
    // The pen is begun last in this test, so the early return never leaves one open.
    if (!find_linear_handles(w, &h) || !begin_overlay_pen(&o, frame, paint_dc, h.view.pane, RGB(128, 128, 128)))
        return;
    // d is the sum of the absolute steps, not the true length. It serves as the divisor for the
    // iso-lines and is 0 just when both ends share a window pixel.
    const int dx = h.end.x - h.start.x, dy = h.end.y - h.start.y, d = std::abs(dx) + std::abs(dy);
    // Coinciding ends give no direction for a perpendicular, and dividing by d would fail, so a
    // single marker stands for all the stops.
    if (d == 0)
        draw_marker(o.dc, h.start.x, h.start.y, 0, &w->font);
    else
    {
        MoveToEx(o.dc, h.start.x, h.start.y, nullptr);
        LineTo(o.dc, h.end.x, h.end.y);
        // Each stop's iso-line, long enough to cross the pane.
        const int64_t l = int64_t(h.view.pane.right) + h.view.pane.bottom;
        // The perpendicular of (dx, dy) is (-dy, dx). With dx = 30, dy = 40 and l = 1400, d is 70
        // and the iso-line reaches from the stop by (-800, 600) and by (800, -600). The 64-bit l
        // keeps the products from overflowing an int.
        for (int i = 0; i < h.count; i++)
        {
            const POINT p = h.stop[i];
            draw_marker(o.dc, p.x, p.y, 0, &w->font);
            char16_t number[16];
            format_text_c(number, 16, u"%d", i + 1);
            xor_text(frame, o.dc, p.x, p.y, number, &w->font);
            MoveToEx(o.dc, int(p.x - dy * l / d), int(p.y + dx * l / d), nullptr);
            LineTo(o.dc, int(p.x + dy * l / d), int(p.y - dx * l / d));
        }
    }
    end_overlay_pen(&o);
}

// Must stay above every stop index; those end at 255, the size of the stop array less one.
constexpr int32_t linear_line_handle = 1000;

// Inner stops first (the lowest wins), then the start, then the end; then the line.
int32_t pick_linear_handle(transformation_window *w, const linear_handles &h, int mx, int my)
{
    // The hit radius grows with the font: text 16 pixels high gives 12.
    const int r = w->font.text_height * 3 / 4;
    for (int i = 1; i < h.count - 1; i++)
        if (is_point_near(mx, my, h.stop[i].x, h.stop[i].y, r))
            return i;
    if (is_point_near(mx, my, h.start.x, h.start.y, r))
        return 0;
    if (is_point_near(mx, my, h.end.x, h.end.y, r))
        return h.count - 1;
    // Tested last, because the handles lie on the line themselves and would otherwise be hidden by
    // it.
    if (is_point_near_segment(mx, my, h.start.x, h.start.y, h.end.x, h.end.y, r))
        return linear_line_handle;
    return -1;
}

// A drag step: the settings follow the pointer; the output waits for the release.
void drag_linear_handle(transformation_window *w, const gradient_drag &drag, const linear_handles &h, int mx, int my,
                        bool shift)
{
    linear_gradient_settings *s = linear_settings_of(w->run.settings);
    const pixel_buffer *in = w->run.working_input;
    const double wx = in->width - 1, hy = in->height - 1;
    // A local copy, so that Shift can force an axis for one step without changing the chosen Type.
    int mode = s->style;
    const int last = h.count - 1;
    const bool end_point = drag.handle == 0 || drag.handle == last;
    // Pointers let one piece of code move either end; for the last handle they are swapped and
    // write through to the right fields.
    double *x0 = &s->lx0, *y0 = &s->ly0, *x1 = &s->lx1, *y1 = &s->ly1;
    if (drag.handle == last)
        std::swap(x0, x1), std::swap(y0, y1); // x0, y0 the dragged end
    // Extents are compared in pixels, not fractions: 0.2 of 1000 columns is 200 and beats 0.5 of
    // 300 rows, 150, so that line turns horizontal. The undragged end is brought level, and the
    // dragged one then moves along the axis only.
    if (shift && end_point)
    {
        // The line snaps to the axis it is nearer first.
        if (std::fabs(*x1 - *x0) * wx > std::fabs(*y1 - *y0) * hy)
            mode = 0, *y1 = *y0;
        else
            mode = 1, *x1 = *x0;
    }
    double px = 0, py = 0;
    input_pane_image_point(h.view, mx, my, &px, &py, false);
    // An image one pixel wide or high has no span to divide by; its fraction is 0.
    const double fx = wx > 0 ? px / wx : 0, fy = hy > 0 ? py / hy : 0;
    if (end_point)
    {
        if (mode != 1)
            *x0 = fx;
        if (mode != 0)
            *y0 = fy;
        return;
    }
    if (drag.handle == linear_line_handle)
    {
        // The offset is measured from drag.mouse and added to drag.a and drag.b, not to the
        // current ends, so the rounding of one step isn't carried into the next. The style can
        // hold back one axis.
        const int ddx = mx - drag.mouse.x, ddy = my - drag.mouse.y;
        double ax = 0, ay = 0, bx = 0, by = 0;
        input_pane_image_point(h.view, drag.a.x + ddx, drag.a.y + ddy, &ax, &ay, false);
        input_pane_image_point(h.view, drag.b.x + ddx, drag.b.y + ddy, &bx, &by, false);
        if (mode != 1 && wx > 0)
            s->lx0 = ax / wx, s->lx1 = bx / wx;
        if (mode != 0 && hy > 0)
            s->ly0 = ay / hy, s->ly1 = by / hy;
        return;
    }
    // An inner stop: along the line by the style; nothing when the line has no length that way.
    double t = std::nan("");
    // With lx0 = 0.2, lx1 = 0.6 and the pointer at 0.5, t is 0.75. Equal ends along the axis leave
    // t as NaN.
    if (mode == 0 && s->lx1 != s->lx0)
        t = (fx - s->lx0) / (s->lx1 - s->lx0);
    else if (mode == 1 && s->ly1 != s->ly0)
        t = (fy - s->ly0) / (s->ly1 - s->ly0);
    else if (mode == 2)
    {
        // Skew projects the pointer onto the line in window pixels. From (100, 100) to (300, 100),
        // a pointer at (150, 140) gives 50 * 200 / 40000 = 0.25; the distance from the line has no
        // effect.
        const double dx = h.end.x - h.start.x, dy = h.end.y - h.start.y, dd = dx * dx + dy * dy;
        t = dd > 0 ? ((mx - h.start.x) * dx + (my - h.start.y) * dy) / dd : 0;
    }
    // t isn't limited here: a pointer past an end gives a value below 0 or above 1.
    set_gradient_stop(w, linear_gradient_ids, drag.handle, t);
}

bool pick_linear(transformation_window *w, int x, int y, int32_t *handle, POINT *a, POINT *b)
{
    linear_handles h{};
    if (!find_linear_handles(w, &h))
        return false;
    *handle = pick_linear_handle(w, h, x, y), *a = h.start, *b = h.end;
    return true;
}

// The handles are found again at each step, because the step before may have moved the ends.
void drag_linear(transformation_window *w, const gradient_drag &drag, int x, int y, bool shift)
{
    linear_handles h{};
    if (find_linear_handles(w, &h))
        drag_linear_handle(w, drag, h, x, y, shift);
}

LPCWSTR linear_cursor(int32_t handle)
{
    return handle < 0 ? IDC_ARROW : handle == linear_line_handle ? IDC_SIZEWE : u"IDCROSSCURSOR";
}

// Filled by position: draw, pick, drag, cursor.
constexpr gradient_handle_steps linear_handle_steps = {draw_linear_handles, pick_linear, drag_linear, linear_cursor};

bool linear_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    return drive_gradient_handles(linear_handle_steps, data, frame, message, wparam, lparam);
}

const transformation_window_steps linear_gradient_window = {
    .steps = &linear_gradient_steps,
    .class_name = u"linear gradient",
    .help_topic = 1040,
    .same_size = 1,
    .mask_count = 1,
    .create_controls = create_linear_gradient_controls,
    .refresh_controls = refresh_linear_gradient_controls,
    .extend_settings_menu = extend_linear_gradient_menu,
    .control_message = linear_gradient_message,
    .window_message = linear_gradient_window_message,
    .write_line = write_linear_gradient_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(linear_gradient) = describe<linear_gradient_window>(menu_linear_gradient);
