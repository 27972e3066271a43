// Kaleidoscope: a wedge cut from the input about a centre, its first edge pointing at a second
// point whose distance is the wedge's radius, repeated straight or mirrored all the way round
// into a new square image.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <numbers>

#include "controls/control_messages.h"
#include "controls/marker_drawing.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "framework/amount_settings.h"
#include "framework/probe.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/image_record.h"
#include "image/output_buffers.h"
#include "image/tree_hooks.h"
#include "platform/win/win.h"
#include "transformations/geometry/pane_overlay.h"
#include "transformations/geometry/point_map.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct kaleidoscope_settings
{
    // These settings are filled by set_schema_defaults, changed by the keys and by dragging in the
    // input pane, and read by process_kaleidoscope.
    amount_settings amount; // unused: no amount
    // The centre and the second point as fractions of (width - 1), (height - 1); a replayed
    // line puts them on whole pixels of its input.
    double xc, yc, xc1, yc1;
    // The wedge angle is 2 pi / n, so 6 gives 60 degrees. process_kaleidoscope refuses values
    // outside the range with an error text.
    int32_t n;     // wedges around the circle, 2..1000
    int32_t style; // 0 left, 1 right, 2 left reflected, 3 right reflected
    int32_t circular;
    // Borrowed pointer set by bind_kaleidoscope_input. parse_kaleidoscope_keys needs it for the
    // width and height, so it has to be bound before a line is parsed if the points are to be
    // snapped to that input.
    const pixel_buffer *input;
};

// ---- settings text ---------------------------------------------------------------------------

constexpr double kaleidoscope_any = 1e300;

// By default the centre is the middle and the second point lies at the right end of the same row.
// On a 101 x 101 input that is (50, 50) and (100, 50), a radius of 50 and a 100 x 100 output. The
// key range of n is wider than its field range of 2..1000, so the process step checks it again.
// The popup entries stand in the order of the values 0, 1, 2, 3 that map() switches on.
constexpr setting_key kaleidoscope_keys[] = {
    {.name = u"xc", .kind = key_kind::real, .offset = offsetof(kaleidoscope_settings, xc), .min = -kaleidoscope_any,
     .max = kaleidoscope_any, .fallback = 0.5, .format = u"%4f"},
    {.name = u"yc", .kind = key_kind::real, .offset = offsetof(kaleidoscope_settings, yc), .min = -kaleidoscope_any,
     .max = kaleidoscope_any, .fallback = 0.5, .format = u"%4f"},
    {.name = u"xc1", .kind = key_kind::real, .offset = offsetof(kaleidoscope_settings, xc1),
     .min = -kaleidoscope_any, .max = kaleidoscope_any, .fallback = 1, .format = u"%4f"},
    {.name = u"yc1", .kind = key_kind::real, .offset = offsetof(kaleidoscope_settings, yc1),
     .min = -kaleidoscope_any, .max = kaleidoscope_any, .fallback = 0.5, .format = u"%4f"},
    {.name = u"n", .offset = offsetof(kaleidoscope_settings, n), .min = INT32_MIN, .max = INT32_MAX, .fallback = 6,
     .control = key_control::integer, .control_id = 100, .label = u"Repeat Factor:", .widest = u"9999",
     .field_min = 2, .field_max = 1000},
    {.name = u"style", .kind = key_kind::choice, .offset = offsetof(kaleidoscope_settings, style), .min = INT32_MIN,
     .max = INT32_MAX, .fallback = 2, .control = key_control::popup, .control_id = 101,
     .label = u"Style:\0Left\0Right\0Left Reflected\0Right Reflected\0\u0001"},
    {.name = u"circular", .kind = key_kind::choice, .offset = offsetof(kaleidoscope_settings, circular),
     .min = INT32_MIN, .max = INT32_MAX, .control = key_control::popup, .control_id = 102,
     .label = u"Shape:\0Square\0Circular\0\u0001"},
};

void bind_kaleidoscope_input(void *settings, const pixel_buffer *input)
{
    static_cast<kaleidoscope_settings *>(settings)->input = input;
}

// A fraction placed on the nearest whole pixel of a span; 0 for an empty span.
double snap_kaleidoscope_fraction(double f, int32_t length)
{
    // With length 101, 0.504 becomes pixel 50 and so 0.5. A length of 1 returns 0 because length -
    // 1 would be a zero divisor.
    return length > 1 ? round_to_int(f * (length - 1)) / double(length - 1) : 0;
}

bool parse_kaleidoscope_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<kaleidoscope_settings *>(settings);
    // True means the line could not be read, and it goes straight back to the caller before any
    // point is snapped.
    if (parse_schema_keys<kaleidoscope_keys>(s, count, tokens))
        return true;
    // Without a bound input both spans are 0, and a coordinate given on the line then snaps to 0.
    const int32_t w = s->input ? s->input->width : 0, h = s->input ? s->input->height : 0;
    double *fields[4] = {&s->xc, &s->yc, &s->xc1, &s->yc1};
    const char16_t *const names[4] = {u"xc", u"yc", u"xc1", u"yc1"};
    for (int k = 0; k < 4; k++)
    {
        int at = 0;
        // find_arg returns false when it finds the key, so a coordinate named on the line is
        // snapped and one left out keeps its value untouched. Odd k are the y coordinates and take
        // the height.
        if (!find_arg(count, tokens, names[k], &at))
            *fields[k] = snap_kaleidoscope_fraction(*fields[k], k % 2 ? h : w);
    }
    return false;
}

// ---- row kernel ------------------------------------------------------------------------------

struct kaleidoscope_map
{
    // Centre in input pixels, half the output side, the wedge angle and the negated angle of the
    // second point, in radians. process_kaleidoscope fills the struct by position, so a change of
    // field order must be made there too.
    double xc, yc, half, wedge, f;
    int32_t style, circular, half_int;

    // Goes backwards from an output pixel to the input position it shows: the pixel's angle is
    // folded into one wedge, turned to the second point's direction, and its distance from the
    // output centre is carried over to the input centre.
    void map(double x, double y, double *sx, double *sy) const
    {
        const double px = x - half, py = y - half;
        double d = std::sqrt(px * px + py * py);
        // In the circular shape, pixels at or beyond the radius have no input position, which the
        // NaN pair expresses.
        if (circular && d >= half_int)
        {
            *sx = *sy = std::numeric_limits<double>::quiet_NaN();
            return;
        }
        double a = std::atan2(py, px);
        // atan2 gives angles from -pi to pi. Lifting the negative ones by a full turn keeps the
        // fmod below from returning a negative remainder.
        if (a < 0)
            a += 2 * std::numbers::pi;
        // Angle within the wedge, from 0 up to but not including wedge. With n = 6 an angle of 200
        // degrees becomes 20.
        const double c = std::fmod(a, wedge);
        double e = c;
        // For a 60 degree wedge and c = 50 the styles 0 to 3 give 50, -50, 10 and -10. The
        // reflected styles run up to half the wedge and back, so neighbouring copies meet without
        // a jump and the input is read over half the wedge angle.
        switch (style)
        {
        case 1: e = -c; break;
        case 2: e = c > wedge / 2 ? wedge - c : c; break;
        case 3: e = c > wedge / 2 ? -(wedge - c) : -c; break;
        default: break;
        }
        // The square shape shrinks distances by 1 / sqrt(2), so that its corners still read within
        // the radius. With side 100 the corner (0, 0) is 70.7 from the centre and reads at 50.
        if (!circular)
            d *= 0.7071067811865475;
        *sx = xc + d * std::cos(e - f);
        *sy = yc + d * std::sin(e - f);
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_kaleidoscope(transformation_run *run)
{
    const auto &s = *static_cast<const kaleidoscope_settings *>(run->settings);
    const pixel_buffer *in = run->working_input;
    // The comparison relies on the pixel types being numbered in order from gray8 to rgb48. A
    // bilevel input has its own step, promote_bilevel_to_gray, named as convert_input.
    if (!in || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    // Checked before anything is divided by n or allocated, since a replayed line can carry a
    // number the field would not offer.
    if (s.n < 2 || s.n > 1000)
    {
        copy_text_limited(run->img->error_text, u"Repeat factor must lie between 2 and 1000", image_text_size - 1);
        return 1;
    }
    // Fractions refer to width - 1 and height - 1, so 1.0 is the last pixel and not one past it.
    const double right = in->width - 1, top = in->height - 1;
    const double xc = s.xc * right, yc = s.yc * top, xc1 = s.xc1 * right, yc1 = s.yc1 * top;
    const int64_t r = round_to_int(std::hypot(xc - xc1, yc - yc1));
    // The side is twice the rounded radius and at least 8: radii 0 to 3 give 8, as 4 does, and 50
    // gives 100. It is therefore even, and side / 2 in whole numbers equals half exactly.
    const int64_t size = 2 * r < 7 ? 8 : 2 * r;
    // The largest radius that passes is 32767, for a side of 65534.
    if (size > 65535)
    {
        copy_text_limited(run->img->error_text, u"Output image is too large", image_text_size - 1);
        return 1;
    }
    const auto side = int32_t(size);
    // The allocation reports failure with true, and the run then ends before the map touches the
    // output.
    if (alloc_output_like(in, run->output, side, side))
        return 1;
    // Negated so that e - f in map() adds the second point's angle. Two points in the same place
    // have no direction, and the wedge then starts at angle 0.
    const double f = xc1 == xc && yc1 == yc ? 0 : std::atan2(-(yc1 - yc), xc1 - xc);
    const kaleidoscope_map m{xc, yc, side / 2.0, 2 * std::numbers::pi / s.n, f, s.style, s.circular, side / 2};
    return run_point_map(u"Kaleidoscope", in, run->output, m, point_map_grid{}, point_map_fill{});
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps kaleidoscope_steps = {
    .command = u"kaleidoscope",
    .title = u"Kaleidoscope",
    .settings_size = sizeof(kaleidoscope_settings),
    .default_display = 2,
    .bind_input = bind_kaleidoscope_input,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<kaleidoscope_keys>,
    .parse_keys = parse_kaleidoscope_keys,
    .process = process_kaleidoscope,
};

// ---- window ----------------------------------------------------------------------------------

int write_kaleidoscope_line(const transformation_window *w, char16_t *out, size_t size)
{
    // The key text follows the 0 directly in the format below, so it has to bring its own leading
    // space.
    char16_t keys[512];
    write_schema_keys<kaleidoscope_keys>(w->run.settings, keys, 512);
    return format_text_c(out, size, u"kaleidoscope 0%s display %d auto_preview %d", keys, w->run.display,
                         w->run.auto_preview);
}

// drag_none must stay 0, because calloc creates the window state and nothing else sets drag before
// the first press.
enum kaleidoscope_drag : int32_t
{
    drag_none,
    drag_centre,
    drag_second,
    drag_both,
};

// Per-window state held in w->own and handed to the overlay as its data. It is allocated in
// create_kaleidoscope_controls and freed on WM_DESTROY.
struct kaleidoscope_window
{
    transformation_window *w;
    int32_t drag;
    double at_press[4]; // both points in image pixels at a press for drag_both
    double press_x, press_y;
};

// Null until the controls have been created and again after WM_DESTROY.
kaleidoscope_window *kaleidoscope_of(transformation_window *w)
{
    return static_cast<kaleidoscope_window *>(w->own);
}

kaleidoscope_settings *kaleidoscope_settings_of(transformation_window *w)
{
    return static_cast<kaleidoscope_settings *>(w->run.settings);
}

// The centre and the second point in image pixels.
void get_kaleidoscope_points(transformation_window *w, double (&p)[4])
{
    // Without a working input all four coordinates come out as 0.
    const kaleidoscope_settings &s = *kaleidoscope_settings_of(w);
    const pixel_buffer *in = w->run.working_input;
    const double right = in ? in->width - 1 : 0, top = in ? in->height - 1 : 0;
    p[0] = s.xc * right, p[1] = s.yc * top, p[2] = s.xc1 * right, p[3] = s.yc1 * top;
}

// Both points, the wedge's first edge and its second edge turned as the style repeats it
// (counter-clockwise as seen is positive).
void draw_kaleidoscope_wedge(kaleidoscope_window *kw, HDC dc)
{
    transformation_window *w = kw->w;
    // The same visibility test guards the press and the hover cursor in kaleidoscope_overlay, so
    // points that are not drawn cannot be grabbed.
    if (!dc || !is_input_overlay_shown(w->run.img, w->run.display))
        return;
    const kaleidoscope_settings &s = *kaleidoscope_settings_of(w);
    double p[4];
    get_kaleidoscope_points(w, p);
    const POINT c = input_window_point(p[0], p[1]), e = input_window_point(p[2], p[3]);
    xor_overlay_pen pen(dc, &w->font);
    draw_marker(dc, c.x, c.y, 1, &w->font);
    draw_marker(dc, e.x, e.y, 1, &w->font);
    MoveToEx(dc, c.x, c.y, nullptr);
    LineTo(dc, e.x, e.y);
    // Coinciding points give no edge to turn, and n below 1 would spoil the division that follows.
    if ((p[0] == p[2] && p[1] == p[3]) || s.n < 1)
        return;
    const double pi = std::numbers::pi, n = s.n;
    // Angle from the first edge to the second for styles 0 to 3. With n = 6 that is 60, -60, 30
    // and -30 degrees; the reflected styles get half because map() reads half the wedge. Keep this
    // in step with the switch there.
    const double turns[4] = {2 * pi / n, -2 * pi / n, pi / n, -pi / n};
    const double a = turns[s.style >= 0 && s.style < 4 ? s.style : 2];
    // The first edge is rotated about the centre with its length kept. Centre (50, 50), second
    // point (100, 50) and 30 degrees put the end at about (93.3, 75).
    const double dx = p[2] - p[0], dy = p[3] - p[1];
    const POINT f =
        input_window_point(p[0] + dx * std::cos(a) - dy * std::sin(a), p[1] + dx * std::sin(a) + dy * std::cos(a));
    MoveToEx(dc, c.x, c.y, nullptr);
    LineTo(dc, f.x, f.y);
}

// The centre is tried before the second point.
int32_t hit_kaleidoscope_point(kaleidoscope_window *kw, int x, int y)
{
    double p[4];
    get_kaleidoscope_points(kw->w, p);
    const int r = kw->w->font.half_button_size;
    const POINT c = input_window_point(p[0], p[1]), e = input_window_point(p[2], p[3]);
    // When both points coincide, a press takes the centre, and moving it away uncovers the second
    // point again.
    return is_point_near(x, y, c.x, c.y, r) ? drag_centre : is_point_near(x, y, e.x, e.y, r) ? drag_second : drag_none;
}

void drag_kaleidoscope_points(kaleidoscope_window *kw, int x, int y)
{
    kaleidoscope_settings &s = *kaleidoscope_settings_of(kw->w);
    const pixel_buffer *in = kw->w->run.working_input;
    if (!in)
        return;
    double ix, iy;
    map_window_to_input(x, y, &ix, &iy, false);
    // A one-pixel side would make the divisor 0, so at least 1 is used.
    const double right = std::max(in->width - 1, 1), top = std::max(in->height - 1, 1);
    if (kw->drag == drag_both)
    {
        // The shift is measured from the press and not from the last move, so errors do not add
        // up. Both points move by the same amount, which keeps the radius, the output size and the
        // edge angle.
        const double dx = ix - kw->press_x, dy = iy - kw->press_y;
        s.xc = (kw->at_press[0] + dx) / right, s.yc = (kw->at_press[1] + dy) / top;
        s.xc1 = (kw->at_press[2] + dx) / right, s.yc1 = (kw->at_press[3] + dy) / top;
    }
    else if (kw->drag == drag_centre)
        s.xc = ix / right, s.yc = iy / top;
    else
        s.xc1 = ix / right, s.yc1 = iy / top;
    // A move repaints the panes; the preview waits for the button to be released.
    call_invalidate_image_panes();
}

bool kaleidoscope_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *kw = static_cast<kaleidoscope_window *>(data);
    if (!kw || !kw->w->run.img)
        return false;
    transformation_window *w = kw->w;
    // The casts to int16_t keep the sign, since a captured mouse can report negative coordinates
    // outside the frame.
    const int x = int16_t(LOWORD(lparam)), y = int16_t(HIWORD(lparam));
    const bool shift = (wparam & MK_SHIFT) != 0;
    const bool shown = is_input_overlay_shown(w->run.img, w->run.display);
    switch (message)
    {
    // Here wparam carries the device context to draw into, not message flags.
    case WM_PAINT: draw_kaleidoscope_wedge(kw, (HDC)wparam); return true;
    case WM_LBUTTONDOWN:
        // With Shift down a press anywhere takes both points; without it the press must land near
        // one of them.
        kw->drag = !shown ? drag_none : shift ? drag_both : hit_kaleidoscope_point(kw, x, y);
        if (kw->drag == drag_none)
        {
            set_pane_cursor(IDC_ARROW);
            ReleaseCapture();
            return true;
        }
        if (kw->drag == drag_both)
        {
            // drag_both needs the points and the mouse position as they were at the press, so they
            // are saved before the first move.
            get_kaleidoscope_points(w, kw->at_press);
            map_window_to_input(x, y, &kw->press_x, &kw->press_y, false);
        }
        set_pane_cursor(kw->drag == drag_centre ? IDC_SIZEALL : u"IDCROSSCURSOR");
        SetCapture(frame);
        return true;
    case WM_MOUSEMOVE:
        if (kw->drag != drag_none)
            drag_kaleidoscope_points(kw, x, y);
        else if (shown && shift)
            set_pane_cursor(IDC_SIZEALL);
        else
            set_pane_cursor(shown && hit_kaleidoscope_point(kw, x, y) != drag_none ? u"IDCROSSCURSOR" : IDC_ARROW);
        return true;
    case WM_LBUTTONUP:
        if (kw->drag != drag_none)
        {
            // Reset before the preview starts, so a mouse message arriving meanwhile does not
            // continue the drag.
            kw->drag = drag_none;
            preview_transformation(w);
            call_refresh_current_display();
        }
        set_pane_cursor(IDC_ARROW);
        ReleaseCapture();
        return true;
    default: return false;
    }
}

void set_overlay_for_kaleidoscope(kaleidoscope_window *kw)
{
    // Installing is skipped when this overlay is already current, which makes the call harmless to
    // repeat on each control click.
    if (!is_current_overlay(kaleidoscope_overlay))
        set_overlay(kaleidoscope_overlay, kw, 0);
}

int create_kaleidoscope_controls(transformation_window *w, int x, int y, int *width)
{
    // A repeated call keeps the existing state. If memory runs out the function returns height 0
    // and creates no controls.
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(kaleidoscope_window));
        if (!w->own)
            return 0;
        kaleidoscope_of(w)->w = w;
    }
    const int height = create_schema_controls<kaleidoscope_keys>(w, x, y, width);
    // Comes after w has been stored in the state, because the overlay follows kw->w as soon as it
    // gets a message.
    set_overlay_for_kaleidoscope(kaleidoscope_of(w));
    return height;
}

void refresh_kaleidoscope_controls(transformation_window *w)
{
    show_schema_controls<kaleidoscope_keys>(w);
    call_invalidate_image_panes();
}

bool kaleidoscope_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Changed settings also move the drawn wedge, for example its second edge after a new n, hence
    // the repaint.
    const bool changed = take_schema_message<kaleidoscope_keys>(w, message, wparam, lparam);
    if (changed)
        call_invalidate_image_panes();
    return changed;
}

bool kaleidoscope_window_message(transformation_window *w, UINT message, WPARAM, LPARAM, LRESULT *)
{
    kaleidoscope_window *kw = kaleidoscope_of(w);
    if (!kw)
        return false;
    switch (message)
    {
    case WM_DESTROY:
        // The overlay holds kw as its data, so it must be taken down before kw is freed. Clearing
        // w->own then makes later messages leave at the null test above.
        if (is_current_overlay(kaleidoscope_overlay))
            clear_overlay();
        std::free(kw);
        w->own = nullptr;
        return false;
    // A click on a control brings this window's overlay back if another one has replaced it in the
    // meantime.
    case control_clicked_message: set_overlay_for_kaleidoscope(kw); return false;
    default: return false;
    }
}

// The output is a square whose side comes from the radius, which is why same_size is 0. The
// functions made from kaleidoscope_keys share one table, so a new key there reaches the text, the
// controls and the refresh together.
const transformation_window_steps kaleidoscope_window_steps = {
    .steps = &kaleidoscope_steps,
    .class_name = u"kaleidoscope",
    .help_topic = 1110,
    .same_size = 0,
    .has_amount = 0,
    .fixed_size = 1,
    .write_keys = write_schema_keys<kaleidoscope_keys>,
    .create_controls = create_kaleidoscope_controls,
    .refresh_controls = refresh_kaleidoscope_controls,
    .control_message = kaleidoscope_control_message,
    .window_message = kaleidoscope_window_message,
    .before_confirm = commit_schema_fields<kaleidoscope_keys>,
    .write_line = write_kaleidoscope_line,
    .preview_at_pane_scale = 1,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(kaleidoscope) = describe<kaleidoscope_window_steps>(menu_kaleidoscope);
