// Magnify: enlarges (or shrinks) the part of an image around a centre like a loupe.  The region
// is a circle, a square or a diamond; with an abrupt edge it is scaled by one factor, with a
// smooth edge the scale eases from the centre to twice the radius, where the image is untouched.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/marker_drawing.h"
#include "controls/slider.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "framework/probe.h"
#include "framework/process_rows.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/image_record.h"
#include "image/tree_hooks.h"
#include "masks/mask_brush.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/geometry/pane_overlay.h"
#include "transformations/geometry/warp_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct magnify_settings
{
    amount_settings amount; // unused: no amount
    int32_t shape;          // 0 Round, 1 Square, 2 Diamond
    int32_t edge;           // 1 Abrupt, anything else Smooth
    double cx, cy;          // fractions of (width - 1) and (height - 1)
    double radius;          // pixels
    double factor;          // 0 unchanged, above 0 magnifies, below shrinks
};

magnify_settings *magnify_settings_of(void *settings)
{
    return static_cast<magnify_settings *>(settings);
}

constexpr double magnify_pi = 3.14159265358979323846;

// ---- settings text ---------------------------------------------------------------------------

constexpr double magnify_unbounded = 1e300;

// Maps a factor of -1 to 1 onto slider positions 0 to 10008: -1 gives 0, 0 gives 5004 and 1 gives
// 10008.
int factor_to_slider(double v)
{
    return round_to_int((v + 1) * 0.5 * 10008);
}

// Inverse of factor_to_slider. Position 5004 gives exactly 0, so the middle of the slider reaches
// the plain copy in process_magnify.
double slider_to_factor(int p)
{
    return 2.0 * p / 10008 - 1;
}

// The integer limits let any shape number through, which is why process_magnify checks it again.
// The centre and radius have no control here: the overlay drags both, and the radius also has its
// own slider, built in create_magnify_controls.
constexpr setting_key magnify_keys[] = {
    {.name = u"shape", .kind = key_kind::choice, .offset = offsetof(magnify_settings, shape), .min = INT32_MIN,
     .max = INT32_MAX, .control = key_control::popup, .control_id = 100,
     .label = u"Shape:\0Round\0Square\0Diamond\0\u0001"},
    {.name = u"edge", .kind = key_kind::choice, .offset = offsetof(magnify_settings, edge), .min = INT32_MIN,
     .max = INT32_MAX, .control = key_control::popup, .control_id = 101, .label = u"Edge:\0Smooth\0Abrupt\0\u0001"},
    {.name = u"cx", .kind = key_kind::real, .offset = offsetof(magnify_settings, cx), .min = -magnify_unbounded,
     .max = magnify_unbounded, .fallback = 0.5},
    {.name = u"cy", .kind = key_kind::real, .offset = offsetof(magnify_settings, cy), .min = -magnify_unbounded,
     .max = magnify_unbounded, .fallback = 0.5},
    {.name = u"radius", .kind = key_kind::real, .offset = offsetof(magnify_settings, radius),
     .min = -magnify_unbounded, .max = magnify_unbounded, .fallback = 100},
    {.name = u"factor", .kind = key_kind::real, .offset = offsetof(magnify_settings, factor),
     .min = -magnify_unbounded, .max = magnify_unbounded, .control = key_control::slider, .control_id = 104,
     .label_id = 105, .label = u"Scale Factor: %2zf", .widest = u"Scale Factor: -0.99", .to_slider = factor_to_slider,
     .from_slider = slider_to_factor, .row = 2},
};

// The older key method stood for a round region, abrupt when not 0; it wins over shape and edge.
bool parse_magnify_keys(void *settings, int count, const char16_t *const *tokens)
{
    magnify_settings *s = magnify_settings_of(settings);
    // A true result ends parsing at once, and method is then not read.
    if (parse_schema_keys<magnify_keys>(s, count, tokens))
        return true;
    int method;
    // A false result means method was present. For example, method 1 gives shape 0 with edge 1,
    // and method 0 gives shape 0 with edge 0.
    if (!get_int_arg(count, tokens, u"method", &method))
    {
        s->shape = 0;
        s->edge = method != 0 ? 1 : 0;
    }
    return false;
}

// No synchronized scrolling key.
int write_magnify_line(const transformation_window *w, char16_t *out, size_t size)
{
    // Only the schema keys are written, so settings that came from a method key are saved as shape
    // and edge.
    char16_t keys[512];
    write_schema_keys<magnify_keys>(w->run.settings, keys, 512);
    return format_text_c(out, size, u"magnify 0%s display %d auto_preview %d", keys, w->run.display,
                         w->run.auto_preview);
}

// ---- row kernel ------------------------------------------------------------------------------

constexpr int magnify_table_size = 1000;

// Maps a destination pixel to the source position it is read from. process_magnify fills it once
// per run, and map_row then only reads it.
struct magnify_mapper
{
    int32_t shape;
    bool abrupt;
    double px, py, radius, k;
    double table[magnify_table_size]; // smooth: source distance by destination distance 2R i / 999

    // The measure whose circle of equal distance has the chosen shape. For dx 3 and dy 4 it gives
    // 5 for Round, 4 for Square and 7 for Diamond. All three grow in proportion to the offset,
    // which map_row relies on when it rescales dx and dy together.
    double distance(double dx, double dy) const
    {
        switch (shape)
        {
        case 0: return std::sqrt(dx * dx + dy * dy);
        case 1: return std::max(std::fabs(dx), std::fabs(dy));
        default: return std::fabs(dx) + std::fabs(dy);
        }
    }

    void map_row(int32_t y, int32_t width, double *sx, double *sy) const
    {
        const double dy = y - py;
        for (int32_t i = 0; i < width; i++)
        {
            const double dx = i - px, f = distance(dx, dy);
            // Start with the pixel mapped to itself; only pixels inside the region are changed
            // below.
            sx[i] = i, sy[i] = y;
            // The centre maps to itself, and skipping it also avoids dividing by a zero f in the
            // smooth case. With no positive radius there is no region, and the table has not been
            // built.
            if (radius <= 0 || f == 0)
                continue;
            if (abrupt)
            {
                // A k below 1 reads from nearer the centre and so enlarges. With k 0.5, a pixel 40
                // to the right of the centre shows the one 20 to the right.
                if (f < radius)
                    sx[i] = px + k * dx, sy[i] = py + k * dy;
            }
            else if (f < 2 * radius)
            {
                // Position in the table, where 2 * radius lands on index 999. With radius 100 and
                // f 50, t is 249.75, so entries 249 and 250 are blended with weights 0.25 and
                // 0.75.
                const double t = f * 0.5 / radius * (magnify_table_size - 1);
                // Capping j at 998 keeps table[j + 1] inside the array even if rounding brings t
                // up to 999.
                const int j = std::min(int(t), magnify_table_size - 2);
                const double s = (1 - (t - j)) * table[j] + (t - j) * table[j + 1];
                // Scaling both offsets by s / f keeps the direction from the centre and makes the
                // source distance s in the chosen measure.
                sx[i] = px + dx * s / f, sy[i] = py + dy * s / f;
            }
        }
    }
};

// The abrupt scale, or the smooth curve's source distances by destination distance.
void build_magnify_table(magnify_mapper *m, double factor)
{
    // The sign is turned because the formulas below describe how far out the source is read, which
    // is the opposite of enlarging.
    double b = -factor;
    if (m->abrupt)
    {
        // A factor of -1 would ask for the tangent of a right angle. With 0.999 instead, k is
        // about 1273, large but finite.
        if (b == 1)
            b = 0.999;
        // Factor 0 gives k 1, 0.5 gives about 0.41 and -0.5 about 2.41, so opposite factors give
        // reciprocal scales. Factor 1 gives k 0, and the whole region shows the centre pixel.
        m->k = std::tan((b + 1) * magnify_pi / 4);
        return;
    }
    // The table stays unfilled here; map_row makes the same test before it would read it.
    if (m->radius <= 0)
        return;
    const double r = m->radius;
    // A parametric curve: at step i, a is the destination distance and s the source distance. Both
    // run from 0 to 2r and have slope 3r at the end, so the scale there is 1 and the region joins
    // the untouched image without a visible step.
    double a[magnify_table_size], s[magnify_table_size];
    for (int i = 0; i < magnify_table_size; i++)
    {
        const double t = i / double(magnify_table_size - 1);
        // With factor 0.5 (b is -0.5), radius 100 and t 0.5, a is about 90.6 and s about 71.9: a
        // pixel 90.6 from the centre shows what lay at 71.9. Changing the sign of b swaps the two
        // formulas, so shrinking is the inverse of enlarging.
        a[i] = r * t * (((1 - 3 * b) / 2) * t * t + 3 * b * t + 1.5 * (1 - b));
        s[i] = r * t * (((1 + 3 * b) / 2) * t * t - 3 * b * t + 1.5 * (1 + b));
    }
    // The end points are set directly, so the centre and the outer limit at twice the radius are
    // exact.
    m->table[0] = 0;
    m->table[magnify_table_size - 1] = 2 * r;
    // Turns the curve into evenly spaced destination distances. j carries on from one k to the
    // next because d rises, and for b between -1 and 1 the values in a never fall, so one pass
    // over a is enough.
    int j = 0;
    for (int k = 1; k < magnify_table_size - 1; k++)
    {
        const double d = 2 * r * k / (magnify_table_size - 1);
        while (j < magnify_table_size - 1 && a[j] < d)
            j++;
        // a[j] is the first sample at or beyond d. An exact hit needs no blending; otherwise s is
        // interpolated between samples j - 1 and j. The test for j == 0 keeps j - 1 from going
        // below the array.
        if (a[j] == d || j == 0)
            m->table[k] = s[j];
        else
            m->table[k] = s[j - 1] + (s[j] - s[j - 1]) * (d - a[j - 1]) / (a[j] - a[j - 1]);
    }
}

// ---- process ---------------------------------------------------------------------------------

struct magnify_state
{
    magnify_mapper mapper;
};

// Returns 0 on success and 1 on failure. The two checks on input type and shape also leave a
// message in the image's error text.
uint8_t process_magnify(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    if (!is_warp_type(in))
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    const magnify_settings *s = magnify_settings_of(run->settings);
    if (s->shape < 0 || s->shape > 2)
    {
        format_text_c(run->img->error_text, image_text_size, u"Illegal shape: %d", s->shape);
        return 1;
    }
    // A zero factor changes nothing, so the pixels are copied without resampling.
    if (s->factor == 0)
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    magnify_mapper &m = static_cast<magnify_state *>(run->state)->mapper;
    m.shape = s->shape;
    m.abrupt = s->edge == 1;
    // The centre is a fraction of the last pixel index: 0.5 in an image 101 wide is column 50.
    // get_magnify_centre uses the same formula, so the outline sits where the effect is applied.
    m.px = (in->width - 1) * s->cx;
    m.py = (in->height - 1) * s->cy;
    m.radius = s->radius;
    // Needs abrupt and radius, so it follows their assignment, and it must finish before the rows
    // are run.
    build_magnify_table(&m, s->factor);
    if (alloc_run_output(run, 0, true))
        return 1;
    return run_warp_rows(m, in, run->output, u"Magnify");
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps magnify_steps = {
    .command = u"magnify",
    .title = u"Magnify",
    .settings_size = sizeof(magnify_settings),
    .state_size = sizeof(magnify_state),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<magnify_keys>,
    .parse_keys = parse_magnify_keys,
    .process = process_magnify,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int magnify_radius_label_id = 103;
constexpr int magnify_radius_slider_id = 102;
// Passed to both slider conversions, in show_radius and magnify_control_message. The two must
// agree, or the slider would jump when its value is shown again.
constexpr double radius_curvature = 4;

// Window state kept in w->own: allocated zeroed by create_magnify_controls, so drag starts at 0,
// and freed on WM_DESTROY.
struct magnify_window
{
    transformation_window *w;
    HWND radius_label, radius_slider;
    int32_t drag; // 0 none, 1 the centre, 2 the radius
};

// Gives null before the controls are created and after WM_DESTROY, so callers that can run then
// test for it.
magnify_window *magnify_of(transformation_window *w)
{
    return static_cast<magnify_window *>(w->own);
}

magnify_settings *magnify_settings_of(transformation_window *w)
{
    return magnify_settings_of(w->run.settings);
}

// Scale for the radius slider. Without an input it is 1, so the conversions still get a positive
// size.
double input_diagonal(const transformation_window *w)
{
    const pixel_buffer *in = w->run.working_input;
    return in ? std::hypot(double(in->width), double(in->height)) : 1;
}

// Brings label and slider into line with the stored radius. Both controls must exist by then.
void show_radius(magnify_window *mw)
{
    const double radius = magnify_settings_of(mw->w)->radius;
    char16_t text[64];
    format_text_c(text, 64, u"Radius: %2zf", radius);
    SetWindowTextW(mw->radius_label, text);
    set_slider_values(mw->radius_slider, map_brush_value_to_slider(radius, input_diagonal(mw->w), radius_curvature),
                      -1);
}

void get_magnify_centre(transformation_window *w, double *px, double *py)
{
    const magnify_settings *s = magnify_settings_of(w);
    const pixel_buffer *in = w->run.working_input;
    *px = in ? (in->width - 1) * s->cx : 0;
    *py = in ? (in->height - 1) * s->cy : 0;
}

// Draws the region at the radius itself; with a smooth edge the effect reaches twice as far out as
// this outline.
void draw_magnify_outline(magnify_window *mw, HDC dc)
{
    transformation_window *w = mw->w;
    if (!dc || !is_input_overlay_shown(w->run.img, w->run.display))
        return;
    const magnify_settings *s = magnify_settings_of(w);
    double px, py;
    get_magnify_centre(w, &px, &py);
    const double r = s->radius;
    xor_overlay_pen pen(dc, &w->font);
    const POINT a = input_window_point(px - r, py - r), b = input_window_point(px + r, py + r);
    // The corners are sorted with min and max, so the shape is right even if the window mapping
    // turns an axis round.
    if (s->shape == 0)
        Ellipse(dc, std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
    else if (s->shape == 1)
        Rectangle(dc, std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
    else
    {
        const POINT d[4] = {input_window_point(px - r, py), input_window_point(px, py - r),
                            input_window_point(px + r, py), input_window_point(px, py + r)};
        // Starting at the last corner lets the four lines close the diamond. LineTo leaves out its
        // end point, so no corner is drawn twice.
        MoveToEx(dc, d[3].x, d[3].y, nullptr);
        for (const POINT &p : d)
            LineTo(dc, p.x, p.y);
    }
    const POINT c = input_window_point(px, py), h = input_window_point(px + r, py);
    draw_marker(dc, c.x, c.y, 2, &w->font);
    draw_marker(dc, h.x, h.y, 0, &w->font);
}

// 1 the centre, 2 the radius handle, 0 neither.
int hit_magnify_handle(magnify_window *mw, int x, int y)
{
    double px, py;
    get_magnify_centre(mw->w, &px, &py);
    const POINT c = input_window_point(px, py);
    const POINT h = input_window_point(px + magnify_settings_of(mw->w)->radius, py);
    const int r = mw->w->font.half_button_size;
    // The centre is tested first, so it wins when a small radius puts both handles under the
    // pointer.
    return is_point_near(x, y, c.x, c.y, r) ? 1 : is_point_near(x, y, h.x, h.y, r) ? 2 : 0;
}

bool magnify_overlay_proc(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *mw = static_cast<magnify_window *>(data);
    if (!mw || !mw->w->run.img)
        return false;
    transformation_window *w = mw->w;
    // The signed casts keep coordinates negative when a captured drag goes left of or above the
    // pane.
    const int x = int16_t(LOWORD(lparam)), y = int16_t(HIWORD(lparam));
    switch (message)
    {
    case WM_PAINT: draw_magnify_outline(mw, (HDC)wparam); return true;
    case WM_LBUTTONDOWN:
        mw->drag = is_input_overlay_shown(w->run.img, w->run.display) ? hit_magnify_handle(mw, x, y) : 0;
        if (mw->drag)
        {
            set_pane_cursor(u"IDCROSSCURSOR");
            // With the mouse captured, moves and the button release still arrive when the pointer
            // leaves the pane.
            SetCapture(frame);
        }
        else
        {
            set_pane_cursor(IDC_ARROW);
            ReleaseCapture();
        }
        return true;
    case WM_MOUSEMOVE:
        if (!mw->drag)
        {
            const int hit = hit_magnify_handle(mw, x, y);
            set_pane_cursor(hit == 1 ? u"IDCROSSCURSOR" : hit == 2 ? IDC_SIZEWE : IDC_ARROW);
            return true;
        }
        {
            magnify_settings *s = magnify_settings_of(w);
            const pixel_buffer *in = w->run.working_input;
            double ix, iy;
            if (mw->drag == 1)
            {
                map_window_to_input(x, y, &ix, &iy, true);
                // An image one pixel wide has no span to divide by, so its centre is 0. Otherwise
                // the centre is kept inside the image.
                s->cx = in && in->width > 1 ? std::clamp(ix / (in->width - 1), 0.0, 1.0) : 0;
                s->cy = in && in->height > 1 ? std::clamp(iy / (in->height - 1), 0.0, 1.0) : 0;
            }
            else
            {
                double px, py;
                get_magnify_centre(w, &px, &py);
                map_window_to_input(x, y, &ix, &iy, false);
                // Straight-line distance whatever the shape: a pointer 30 across and 40 down from
                // the centre gives radius 50, and the handle is then drawn 50 to the right.
                s->radius = std::hypot(ix - px, iy - py);
                show_radius(mw);
            }
            // While dragging, only the panes are redrawn; the settings are serialized and
            // previewed on release.
            call_invalidate_image_panes();
        }
        return true;
    case WM_LBUTTONUP:
        set_pane_cursor(IDC_ARROW);
        ReleaseCapture();
        // A release without a handle held changes nothing, so it starts no preview.
        if (mw->drag)
        {
            mw->drag = 0;
            serialize_transformation(w);
            preview_transformation(w);
            call_refresh_current_display();
        }
        return true;
    default: return false;
    }
}

void set_overlay_for_magnify(magnify_window *mw)
{
    // Called at creation and on each control click, so a click in this window takes the overlay
    // back if another one has replaced it.
    if (!is_current_overlay(magnify_overlay_proc))
        set_overlay(magnify_overlay_proc, mw, 2);
}

int create_magnify_controls(transformation_window *w, int x, int y, int *width)
{
    // State left from an earlier call is reused. If allocation fails, the height returned is 0 and
    // no controls are made.
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(magnify_window));
        if (!w->own)
            return 0;
        magnify_of(w)->w = w;
    }
    magnify_window *mw = magnify_of(w);
    int yy = y + create_schema_controls<magnify_keys>(w, x, y, width);
    static const char16_t *const widest[] = {u"Radius: 99999.99", nullptr};
    mw->radius_label = add_label_row(w, x, &yy, width, u"Radius:", widest, magnify_radius_label_id);
    mw->radius_slider = add_slider_row(w, x, &yy, width, 0, magnify_radius_slider_id);
    // Must follow both add calls, since it writes to the label and slider they return.
    show_radius(mw);
    set_overlay_for_magnify(mw);
    return yy - y;
}

void refresh_magnify_controls(transformation_window *w)
{
    show_schema_controls<magnify_keys>(w);
    if (magnify_window *mw = magnify_of(w))
        show_radius(mw);
    call_invalidate_image_panes();
}

bool magnify_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    magnify_window *mw = magnify_of(w);
    if (mw && wparam == magnify_radius_slider_id)
    {
        // Moves only store the value and update the label; the display is refreshed once the
        // slider is released.
        if (message == slider_released_message)
        {
            call_refresh_current_display();
            return true;
        }
        if (message == slider_moved_message)
        {
            magnify_settings_of(w)->radius =
                map_slider_to_brush_value(int16_t(lparam & 0xFFFF), input_diagonal(w), radius_curvature);
            // The label is written here rather than through show_radius, which would also set the
            // slider the user is holding.
            char16_t text[64];
            format_text_c(text, 64, u"Radius: %2zf", magnify_settings_of(w)->radius);
            SetWindowTextW(mw->radius_label, text);
        }
        return false;
    }
    const bool changed = take_schema_message<magnify_keys>(w, message, wparam, lparam);
    if (changed)
    {
        call_invalidate_image_panes();
        call_refresh_current_display();
    }
    return changed;
}

bool magnify_window_message(transformation_window *w, UINT message, WPARAM, LPARAM, LRESULT *)
{
    magnify_window *mw = magnify_of(w);
    if (!mw)
        return false;
    switch (message)
    {
    case WM_DESTROY:
        // The overlay holds a pointer to mw, so it is cleared before mw is freed.
        if (is_current_overlay(magnify_overlay_proc))
            clear_overlay();
        std::free(mw);
        // Later calls then find no window state and skip their work.
        w->own = nullptr;
        return false;
    case control_clicked_message: set_overlay_for_magnify(mw); return false;
    default: return false;
    }
}

// The radius slider follows the new input's diagonal.
void magnify_input_replaced(transformation_window *w, uint32_t)
{
    // The radius is in pixels and stays as it was; only the slider position that stands for it
    // changes.
    if (magnify_window *mw = magnify_of(w))
        show_radius(mw);
}

// The rows that follow the window's width.
constexpr int32_t magnify_wide_controls[] = {105, 104, magnify_radius_label_id, magnify_radius_slider_id, 0};

// no_sync_scroll goes with write_magnify_line, which writes no such key, and has_amount 0 with the
// unused amount in the settings.
const transformation_window_steps magnify_window_steps = {
    .steps = &magnify_steps,
    .class_name = u"magnify",
    .help_topic = 2000,
    .no_sync_scroll = 1,
    .has_amount = 0,
    .fixed_height = 1,
    .create_controls = create_magnify_controls,
    .wide_controls = magnify_wide_controls,
    .refresh_controls = refresh_magnify_controls,
    .control_message = magnify_control_message,
    .window_message = magnify_window_message,
    .input_replaced = magnify_input_replaced,
    .write_line = write_magnify_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(magnify) = describe<magnify_window_steps>(menu_magnify);
