// Warp: a quadrilateral of the input, given by four corners, mapped onto an upright rectangular
// output, either bilinearly (each output row samples a straight line between the side edges)
// or in perspective (straight lines stay straight), so that a region seen at a slant comes out
// square on.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <numbers>

#include "controls/button_row.h"
#include "controls/control_messages.h"
#include "controls/image_bar.h"
#include "controls/integer_field.h"
#include "controls/marker_drawing.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "display/pane_hooks.h"
#include "display/pane_zoom.h"
#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "foundation/preferences.h"
#include "foundation/utilities.h"
#include "framework/amount_settings.h"
#include "framework/probe.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "image/image_record.h"
#include "image/output_buffers.h"
#include "image/pixel_loop_clones.h"
#include "image/pixel_primitives.h"
#include "image/tree_hooks.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/geometry/pane_overlay.h"
#include "transformations/geometry/point_map.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct warp_settings
{
    amount_settings amount; // unused: Warp has no amount
    int32_t warptype;       // 0 bilinear, 1 perspective
    // 0 moves the dragged corner alone and also lets edges be dragged; 1 turns and scales the four
    // corners about their centre, 2 turns them, 3 scales them.
    int32_t rigid;          // how a dragged corner moves the others
    // Drawn by the overlay and not read by a run; at 1 or less the overlay shows a small cross in
    // place of the lines.
    int32_t grid;           // divisions of the overlay grid
    double proportions;     // output width / output height
    int32_t auto_proportions;
    double area; // linear scale from the quadrilateral to the output
    // in_bounds and reset_batch are on at the value 1. constrain is 0 for free movement, 1 for
    // horizontal and 2 for vertical. units selects how the size fields read: 0 pixels, 1 inches, 2
    // centimetres, 3 millimetres.
    int32_t in_bounds, reset_batch, constrain, units;
    // Stored in the output as its resolution, and also the factor between pixels and the physical
    // units of the size fields.
    double dpi;
    // With an input 2000 pixels wide, an ow of 1.5 gives an output 3000 pixels wide. Ratios let
    // one settings line fit inputs of different sizes.
    double ow, oh;     // output size as ratios of the input's
    // The order runs round the quadrilateral: corner 0 lands on the output's column 0, row 0,
    // corner 1 at the end of that row, corner 2 diagonally opposite and corner 3 at column 0 of
    // the last row. Values below 0 or above 1 lie outside the input.
    double corner[8];  // cx0, cy0 .. cx3, cy3 as fractions of (width - 1), (height - 1)
    int32_t lock_area; // the output size follows the scale
    int32_t sized;     // the line gave ow: the size comes from ow and oh
    const pixel_buffer *input;
};

// Larger outputs are refused before anything is allocated.
constexpr double warp_size_limit = 1000000;

// ---- settings text ---------------------------------------------------------------------------

constexpr double warp_any = 1e300;

// The index counts doubles in the flat corner array, x before y, so corner k has its x at 2 * k
// and its y at 2 * k + 1. The range is left practically open because a corner may lie outside the
// input.
constexpr setting_key warp_corner_key(const char16_t *key, int index, double value)
{
    return {.name = key, .kind = key_kind::real, .offset = offsetof(warp_settings, corner) + size_t(index) * sizeof(double),
            .min = -warp_any, .max = warp_any, .fallback = value, .format = u"%8zf"};
}

// The ranges here accept nearly any number, so the checks sit where the values are used:
// process_warp refuses an unknown warptype, and the window clamps grid, units and constrain before
// it hands them to newly made controls. The two no_default rows, proportions and dpi, depend on
// the input and are filled in by set_warp_defaults.
constexpr setting_key warp_keys[] = {
    // The warp type, the drag rule and the batch reset are chosen in the Settings menu.
    {.name = u"warptype", .kind = key_kind::choice, .offset = offsetof(warp_settings, warptype), .min = INT32_MIN,
     .max = INT32_MAX, .fallback = 1},
    {.name = u"rigid", .kind = key_kind::choice, .offset = offsetof(warp_settings, rigid), .min = INT32_MIN,
     .max = INT32_MAX},
    {.name = u"grid", .offset = offsetof(warp_settings, grid), .min = INT32_MIN, .max = INT32_MAX, .fallback = 8},
    {.name = u"proportions", .kind = key_kind::real, .offset = offsetof(warp_settings, proportions),
     .min = -warp_any, .max = warp_any, .format = u"%8zf", .no_default = 1},
    {.name = u"auto_proportions", .kind = key_kind::choice, .offset = offsetof(warp_settings, auto_proportions),
     .min = INT32_MIN, .max = INT32_MAX, .control = key_control::popup, .control_id = 109,
     .label = u"Proportions:\0Custom\0" u"Auto\0\u0001"},
    {.name = u"area", .kind = key_kind::real, .offset = offsetof(warp_settings, area), .min = -warp_any,
     .max = warp_any, .fallback = 1, .format = u"%8zf"},
    {.name = u"in_bounds", .offset = offsetof(warp_settings, in_bounds), .min = INT32_MIN, .max = INT32_MAX},
    {.name = u"reset_batch", .offset = offsetof(warp_settings, reset_batch), .min = INT32_MIN, .max = INT32_MAX},
    {.name = u"constrain", .offset = offsetof(warp_settings, constrain), .min = INT32_MIN, .max = INT32_MAX},
    {.name = u"units", .offset = offsetof(warp_settings, units), .min = INT32_MIN, .max = INT32_MAX},
    {.name = u"dpi", .kind = key_kind::real, .offset = offsetof(warp_settings, dpi), .min = -warp_any,
     .max = warp_any, .format = u"%8zf", .no_default = 1},
    {.name = u"ow", .kind = key_kind::real, .offset = offsetof(warp_settings, ow), .min = -warp_any, .max = warp_any,
     .fallback = 1, .format = u"%8zf"},
    {.name = u"oh", .kind = key_kind::real, .offset = offsetof(warp_settings, oh), .min = -warp_any, .max = warp_any,
     .fallback = 1, .format = u"%8zf"},
    warp_corner_key(u"cx0", 0, 0),
    warp_corner_key(u"cy0", 1, 0),
    warp_corner_key(u"cx1", 2, 1),
    warp_corner_key(u"cy1", 3, 0),
    warp_corner_key(u"cx2", 4, 1),
    warp_corner_key(u"cy2", 5, 1),
    warp_corner_key(u"cx3", 6, 0),
    warp_corner_key(u"cy3", 7, 1),
};

void bind_warp_input(void *settings, const pixel_buffer *input)
{
    static_cast<warp_settings *>(settings)->input = input;
}

// The defaults that depend on the input: the proportions and resolution of the input.
void set_warp_defaults(void *settings)
{
    auto *s = static_cast<warp_settings *>(settings);
    // The schema defaults go in first and the values taken from the input follow. An input of 3000
    // x 2000 gives proportions of 1.5; without an input the square shape and 72 dpi stand in.
    set_schema_defaults<warp_keys>(s);
    const pixel_buffer *in = s->input;
    s->proportions = in && in->height > 0 ? double(in->width) / in->height : 1;
    s->dpi = in ? in->resolution : 72;
    // Together with the default ow and oh of 1 this makes the output as large as the input.
    s->sized = 1;
    s->lock_area = 0;
}

bool parse_warp_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<warp_settings *>(settings);
    // Every key is read as the schema reads it, except for the ones whose absence means
    // something: a missing proportions is 0, a missing in_bounds turns the bound off and a
    // missing ow sizes the output from the scale.
    const double proportions = s->proportions;
    // Cleared before the parse, so that a key missing from the line leaves 0 here and not the
    // value of an earlier line or the default.
    s->proportions = 0;
    s->in_bounds = 0;
    if (parse_schema_keys<warp_keys>(s, count, tokens))
    {
        s->proportions = proportions;
        return true;
    }
    int at = 0;
    // Whether the line named ow decides how the output is sized later, so it is looked up
    // separately: the parsed value alone cannot tell a given 1 from the default 1.
    s->sized = !find_arg(count, tokens, u"ow", &at);
    if (s->sized)
    {
        const int32_t w = s->input ? s->input->width : 0, h = s->input ? s->input->height : 0;
        // Rounded to whole pixels first, so that the proportions match the size a run makes. An
        // input of 1000 x 800 with ow and oh of 0.5 gives 500 x 400 and proportions of 1.25,
        // whatever the line's own proportions said. A height of 0, as without an input, keeps the
        // parsed value.
        const double wide = round_to_int(w * s->ow), high = round_to_int(h * s->oh);
        if (high != 0)
            s->proportions = wide / high;
        // The lock has no row in the schema and is read by hand. It matters only beside a size,
        // since a line without one is sized from the scale anyway.
        get_int_arg(count, tokens, u"lock_area", &s->lock_area);
    }
    else
        s->lock_area = 0;
    // Done after the parse, so that it overrides the corners on the line: a batch run then takes
    // the whole input, while the size, scale and warp type still come from the line.
    if (batch_running && s->reset_batch == 1)
    {
        const double whole[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        for (int k = 0; k < 8; k++)
            s->corner[k] = whole[k];
    }
    return false;
}

// The keys are built in a buffer of their own and then framed by the command word and the display
// options. ow and oh carry the output size; the lock is not written.
int write_warp_line(const transformation_window *w, char16_t *out, size_t size)
{
    char16_t keys[1024];
    write_schema_keys<warp_keys>(w->run.settings, keys, 1024);
    return format_text_c(out, size, u"warp 0%s display %d auto_preview %d", keys, w->run.display, w->run.auto_preview);
}

// ---- mapping ---------------------------------------------------------------------------------

// The projective map sending each source point to its target; true when the system is
// singular.
bool solve_projective_mapping(const double source[4][2], const double target[4][2], double *c)
{
    // The map is x = (c0 X + c1 Y + c2) / (c6 X + c7 Y + 1), and y likewise with c3 to c5.
    // Multiplying out the divisor makes it linear in the eight unknowns, so four point pairs with
    // two equations apiece determine it.
    double m[64] = {}, b[8];
    for (int k = 0; k < 4; k++)
    {
        const double X = source[k][0], Y = source[k][1], x = target[k][0], y = target[k][1];
        // Rows 0 to 3 hold the equations for x and rows 4 to 7 those for y; both share the
        // unknowns c6 and c7 of the divisor, which is why the system cannot be split into two
        // smaller ones.
        double *r = m + 8 * k, *q = m + 8 * (k + 4);
        r[0] = X, r[1] = Y, r[2] = 1, r[6] = -X * x, r[7] = -Y * x;
        q[3] = X, q[4] = Y, q[5] = 1, q[6] = -X * y, q[7] = -Y * y;
        b[k] = x, b[k + 4] = y;
    }
    if (solve_linear_system(m, 8, b))
        return true;
    // A nearly singular system can be solved and still give infinite or undefined coefficients, so
    // these count as a failure too.
    for (int k = 0; k < 8; k++)
        if (!std::isfinite(b[k]))
            return true;
    // Copied out on success alone: after a failure the caller's coefficients are as they were.
    for (int k = 0; k < 8; k++)
        c[k] = b[k];
    return false;
}

inline void apply_projective_mapping(const double *c, double X, double Y, double *x, double *y)
{
    // The divisor reaches 0 on the line that the perspective sends to infinity. Close to it the
    // quotients would be huge, so the point becomes (-1, -1), which lies outside an input's
    // pixels.
    const double d = c[6] * X + c[7] * Y + 1;
    if (std::fabs(d) <= 0.0001)
    {
        *x = *y = -1;
        return;
    }
    *x = (c[0] * X + c[1] * Y + c[2]) / d;
    *y = (c[3] * X + c[4] * Y + c[5]) / d;
}

// A row of apply_projective_mapping: the same arithmetic per point, without branches.
PIXEL_LOOP_CLONES void map_projective_row(const double *__restrict c, double Y, int32_t n, double *__restrict x,
                                          double *__restrict y)
{
    // X starts at 0 and goes up by 1, so the row must begin at the output's first column. The
    // arrays must hold n values and must not overlap one another or the coefficients.
    for (int32_t i = 0; i < n; i++)
    {
        const double X = i;
        const double d = c[6] * X + c[7] * Y + 1;
        // The division is made for flat points as well and its result dropped by the selections
        // below, which keeps the loop free of branches. The threshold has to stay equal to the one
        // in apply_projective_mapping, or single points and rows would disagree.
        const bool flat = std::fabs(d) <= 0.0001;
        const double px = (c[0] * X + c[1] * Y + c[2]) / d, py = (c[3] * X + c[4] * Y + c[5]) / d;
        x[i] = flat ? -1 : px;
        y[i] = flat ? -1 : py;
    }
}

// The mapping in the form run_point_map takes: one call for a single point and one for a whole
// row. Both go from output pixels to input pixels and must give the same positions.
struct warp_perspective_map
{
    double c[8];

    void map(double X, double Y, double *x, double *y) const { apply_projective_mapping(c, X, Y, x, y); }
    void map_row(double Y, int32_t n, double *x, double *y) const { map_projective_row(c, Y, n, x, y); }
};

// ---- process ---------------------------------------------------------------------------------

struct warp_warp_job
{
    double corner[4][2]; // in input pixels
    // Filled in for the perspective type alone; they lead from an output pixel to the input
    // position it shows, for one particular output size.
    double c[8];         // perspective coefficients
    int32_t warptype;
};

// The output rows of both kinds: bilinear rows along the line between the side edges, or
// bilevel perspective rows by the nearest pixel (the other perspective types use the point map).
uint8_t warp_rows(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first, int32_t last,
                  void *data)
{
    // The job is only read here, and the rows written are those from first to last, both included,
    // so separate ranges do not touch each other's output.
    const warp_warp_job &j = *static_cast<const warp_warp_job *>(data);
    const int32_t Wo = out->width, Ho = out->height;
    for (int32_t Y = first; Y <= last; Y++)
    {
        uint8_t *row = out->rows[Y];
        if (j.warptype == 1)
        {
            // The loop below only sets bits, so the row has to be 0 beforehand; this also covers
            // the unused bits after the last pixel.
            std::fill(row, row + out->row_bytes, uint8_t(0));
            for (int32_t X = 0; X < Wo; X++)
            {
                double x, y;
                apply_projective_mapping(j.c, X, Y, &x, &y);
                // The leftmost pixel is the highest bit of its byte: X = 10 goes to byte 1 with
                // the mask 0x80 >> 2 = 0x20.
                if (sample_bilevel_nearest(in, x, y, 0) == 255)
                    row[X >> 3] |= uint8_t(0x80 >> (X & 7));
            }
        }
        else
        {
            // Runs from 0 on the first row to 1 on the last. With 101 rows, row 25 has v = 0.25,
            // so its left end is three quarters corner 0 and one quarter corner 3. The sizing code
            // keeps Ho at 2 or more, which the division needs.
            const double v = double(Y) / (Ho - 1);
            const double lx = (1 - v) * j.corner[0][0] + v * j.corner[3][0];
            const double ly = (1 - v) * j.corner[0][1] + v * j.corner[3][1];
            // The right end moves from corner 1 to corner 2 at the same rate. The pixels between
            // the two ends come from the straight line joining them, even where the quadrilateral
            // is tilted or narrows.
            const double rx = (1 - v) * j.corner[1][0] + v * j.corner[2][0];
            const double ry = (1 - v) * j.corner[1][1] + v * j.corner[2][1];
            int a, b;
            switch (in->type)
            {
            case pixel_type_bilevel: sample_line_bilevel(in, lx, ly, rx, ry, row, Wo, 0, &a, &b); break;
            case pixel_type_gray8: sample_line_gray8(in, lx, ly, rx, ry, row, Wo, 0, &a, &b); break;
            case pixel_type_rgb24: sample_line_rgb24(in, lx, ly, rx, ry, row, Wo, 0, 0, 0, &a, &b); break;
            case pixel_type_gray16:
                sample_line_gray16(in, lx, ly, rx, ry, reinterpret_cast<uint16_t *>(row), Wo, 0, &a, &b);
                break;
            // What remains is 48-bit colour, as process_warp has already refused types outside the
            // supported range.
            default:
                sample_line_rgb48(in, lx, ly, rx, ry, reinterpret_cast<uint16_t *>(row), Wo, 0, 0, 0, &a, &b);
                break;
            }
        }
        // Asked once per finished row; a result other than 0 ends the strip at once and is handed
        // on to the runner as its result.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// The locked size: the output follows the scale and the proportions, at least 2 x 2.
void size_warp_from_scale(double quad_area, double proportions, double area, double *wide, double *high)
{
    // A quadrilateral of area A becomes a rectangle sqrt(A * proportions) wide, times the scale.
    // The 1 is added because distances run between pixel centres. An area of 500000 with
    // proportions 2 and scale 1 gives 1000 + 1 = 1001 by 501; scale 0.5 gives 501 by 251. The
    // negated test also catches proportions that are not a number.
    if (!(proportions > 0) || !std::isfinite(proportions))
    {
        *wide = *high = 2;
        return;
    }
    *wide = std::round(std::sqrt(quad_area * proportions) * area) + 1;
    // One pixel would leave no distance between the left and right corners, and the perspective
    // could not be solved. Written as a negation, so that an undefined value ends up here too.
    if (!(*wide > 1))
        *wide = 2;
    *high = std::round(*wide / proportions);
    // Very large proportions would otherwise round the height to 0 or 1, and the bilinear rows
    // divide by the height less 1.
    if (!(*high > 1))
        *high = 2;
}

// The shoelace area of the corners in input pixels, at least 0.00001.
double get_warp_quad_area(const double (&q)[4][2])
{
    // Half the absolute sum, so a mirrored quadrilateral, whose corners run the other way round,
    // has the same area. The corners of a whole 101 x 51 input give 100 * 50 = 5000. The lower
    // bound matters because the scale is found by dividing by this area, and corners in one line
    // have none.
    return std::max(std::fabs((q[3][0] - q[1][0]) * q[0][1] + (q[0][0] - q[2][0]) * q[1][1] +
                              (q[1][0] - q[3][0]) * q[2][1] + (q[2][0] - q[0][0]) * q[3][1]) /
                        2,
                    0.00001);
}

void get_warp_corner_points(const warp_settings &s, const pixel_buffer *in, double (&q)[4][2])
{
    // A fraction of 1 means the centre of the last pixel, hence the size less 1: in an input 101
    // pixels wide, 0.25 is x = 25. Without an input the points all fall on 0.
    const double right = in ? in->width - 1 : 0, top = in ? in->height - 1 : 0;
    for (int k = 0; k < 4; k++)
        q[k][0] = s.corner[2 * k] * right, q[k][1] = s.corner[2 * k + 1] * top;
}

// The output size before the Auto proportions step: from the scale when locked or when the line
// gave no size, otherwise from the size ratios.
void get_warp_output_size(const warp_settings &s, const pixel_buffer *in, double quad, double *wide, double *high)
{
    // The ratio branch reads the input, so the input must not be null there; the callers return
    // early without one. An unlocked size with a given ow takes no notice of the scale.
    if (s.lock_area == 1 || !s.sized)
        size_warp_from_scale(quad, s.proportions, s.area, wide, high);
    else
    {
        // Typed or replayed sizes below 2 become 2: a row of one pixel divides by Ho - 1.
        *wide = std::max(std::round(in->width * s.ow), 2.0);
        *high = std::max(std::round(in->height * s.oh), 2.0);
    }
}

// The steps depend on their order: corners to pixels, a first size, the exact-copy shortcut, the
// Auto correction measured at that first size, the final size, and the perspective solved again
// for it before the output is allocated. Returns 0 on success; the checks made here leave their
// message in the image's error text.
uint8_t process_warp(transformation_run *run)
{
    auto &s = *static_cast<warp_settings *>(run->settings);
    const pixel_buffer *in = run->working_input;
    auto fail = [run](const char16_t *text) -> uint8_t
    {
        copy_text_limited(run->img->error_text, text, image_text_size - 1);
        return 1;
    };
    if (!in || in->type < pixel_type_bilevel || in->type > pixel_type_rgb48)
        return fail(u"Illegal input image type");
    // Checked up front because the later code treats a type other than 1 as bilinear.
    if (s.warptype != 0 && s.warptype != 1)
        return fail(u"Illegal warp type");
    warp_warp_job j{};
    j.warptype = s.warptype;
    get_warp_corner_points(s, in, j.corner);
    const double quad = get_warp_quad_area(j.corner);
    double wide, high;
    get_warp_output_size(s, in, quad, &wide, &high);
    // The negated form also refuses a size that is not a number, which could not be converted to
    // an integer below.
    if (!(wide <= warp_size_limit && high <= warp_size_limit))
        return fail(u"Output image is too large");
    // The comparison is exact: the defaults and a batch reset give precisely these values, while a
    // corner dragged by a fraction of a pixel goes through the full mapping.
    const bool identity = s.corner[0] == 0 && s.corner[1] == 0 && s.corner[2] == 1 && s.corner[3] == 0 &&
                          s.corner[4] == 1 && s.corner[5] == 1 && s.corner[6] == 0 && s.corner[7] == 1;
    // Untouched corners at the input's own size need no resampling, so the pixels are copied as
    // they are and the Auto step is passed over as well.
    if (identity && wide == in->width && high == in->height)
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    // The output rectangle is the source and the input corners are the target, so the map tells
    // for an output pixel where to sample. The coefficients depend on the output size and must be
    // solved again when it changes.
    auto solve = [&j](double w, double h) -> bool
    {
        const double source[4][2] = {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}};
        return solve_projective_mapping(source, j.corner, j.c);
    };
    // Corners that cannot be solved skip the correction here; the solve after the final sizing
    // reports them.
    if (s.auto_proportions == 1 && s.warptype == 1 && !solve(wide, high))
    {
        // Where a horizontal and a vertical step of the output cover equal distances in the
        // input, at the output's own centre.
        const double l = (wide - 1) / 2, m = (high - 1) / 2;
        // The four points lie one pixel to the left, right, below and above the centre, so both
        // distances span two output pixels and their ratio needs no scaling.
        double ax, ay, bx, by, cx, cy, dx, dy;
        apply_projective_mapping(j.c, l - 1, m, &ax, &ay);
        apply_projective_mapping(j.c, l + 1, m, &bx, &by);
        apply_projective_mapping(j.c, l, m - 1, &cx, &cy);
        apply_projective_mapping(j.c, l, m + 1, &dx, &dy);
        const double B = std::hypot(bx - ax, by - ay), V = std::hypot(dx - cx, dy - cy);
        // If two columns cover 2.4 input pixels where two rows cover 1.6, the image would come out
        // squeezed sideways, and the proportions grow by 1.5. A vertical distance of 0 gives no
        // ratio and leaves them alone.
        if (V > 0)
            s.proportions *= B / V;
    }
    // Under Auto the size follows the scale for both warp types, even when ow and oh were given,
    // so the limit has to be tested a second time.
    if (s.auto_proportions == 1)
    {
        size_warp_from_scale(quad, s.proportions, s.area, &wide, &high);
        if (!(wide <= warp_size_limit && high <= warp_size_limit))
            return fail(u"Output image is too large");
    }
    // Needed even after the Auto step, since that one solved for the earlier size. Corners in one
    // line, for example, end here, before an output is allocated.
    if (s.warptype == 1 && solve(wide, high))
        return fail(u"The warp corners do not span a quadrilateral");
    // Both row kinds write every pixel of every row.
    if (alloc_pixel_buffer_with_profile_for_overwrite(run->output, in->type, int32_t(wide), int32_t(high), s.dpi,
                                                      in->profile, in->profile_size, in->tags))
        return 1;
    if (s.warptype == 1 && in->type != pixel_type_bilevel)
        return run_point_map(u"Warp", in, run->output, warp_perspective_map{{j.c[0], j.c[1], j.c[2], j.c[3], j.c[4],
                                                                              j.c[5], j.c[6], j.c[7]}},
                             point_map_grid{}, point_map_fill{});
    return run_strips_claimed(warp_rows, u"Warp", in, run->output, &j);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps warp_steps = {
    .command = u"warp",
    .title = u"Warp",
    .settings_size = sizeof(warp_settings),
    .default_display = 2,
    .bind_input = bind_warp_input,
    .set_defaults = set_warp_defaults,
    .parse_keys = parse_warp_keys,
    .process = process_warp,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int grid_field_id = 100;
constexpr int warp_width_field_id = 105;
constexpr int warp_height_field_id = 106;
constexpr int warp_units_list_id = 107;
constexpr int warp_resolution_field_id = 108;
constexpr int proportion_label_id = 101;
constexpr int proportion_slider_id = 102;
constexpr int scale_label_id = 103;
constexpr int scale_slider_id = 104;
constexpr int bounds_bar_id = 111;
constexpr int constrain_bar_id = 112;
// Started by a change in the size or resolution fields, so that a number is taken once typing
// pauses and not after its first digit.
constexpr UINT_PTR warp_typed_timer = 200;
// Follows directly on the hits 0..3 for corners and 4..7 for edges, which move_warp_corners tells
// apart by range.
constexpr int drag_inside = 8;

// The window's own state, hung on the transformation window by create_warp_controls and freed when
// that window is destroyed. It is allocated as zeroed memory without a constructor, so its members
// have to stay plain data for which zero is a valid start, apart from drag.
struct warp_window
{
    transformation_window *w;
    HWND bounds_bar, constrain_bar, grid_field, width_field, height_field, units_list, resolution_field;
    HWND proportion_label, proportion_slider, scale_label, scale_slider;
    int32_t drag; // -1 none, 0..3 a corner, 4..7 the edge from that corner on, 8 inside
    // Where the button went down. Edges and the whole quadrilateral move by the distance from
    // here.
    POINT press;
    // The corners in window points when the button went down. Each move is worked out from these
    // and not from the previous move, so rounding does not add up during a drag.
    POINT at_press[4];
    POINT centre; // of the corners at the press
    // The corner the number keys showed last; pressing the same number again zooms in on it.
    int32_t zoom_corner;
    uint8_t writing; // the window writes a field itself: no timer
};

// Null until the controls have been made and again after the window is destroyed, so most callers
// test the result.
warp_window *warp_of(transformation_window *w)
{
    return static_cast<warp_window *>(w->own);
}

warp_settings *warp_settings_of(transformation_window *w)
{
    return static_cast<warp_settings *>(w->run.settings);
}

// The settings hold fractions of the input, so the window points are worked out afresh for a
// paint, a hit test or a press and follow the view's present position and zoom.
void get_warp_window_corners(transformation_window *w, POINT (&p)[4])
{
    double q[4][2];
    get_warp_corner_points(*warp_settings_of(w), w->run.working_input, q);
    for (int k = 0; k < 4; k++)
        p[k] = input_window_point(q[k][0], q[k][1]);
}

// The current output size in pixels, as a run would make it before any Auto step.
void get_window_output_size(transformation_window *w, double *wide, double *high)
{
    const warp_settings &s = *warp_settings_of(w);
    const pixel_buffer *in = w->run.working_input;
    *wide = *high = 2;
    // Without an input the 2 x 2 just set is the answer, which keeps later divisions by the height
    // valid.
    if (!in)
        return;
    double q[4][2];
    get_warp_corner_points(s, in, q);
    get_warp_output_size(s, in, get_warp_quad_area(q), wide, high);
}

// Setting the text of an edit control sends its change notice to the parent before the call
// returns. The flag is up for just that time, so that a value shown by the program does not start
// the typing timer and get applied as if typed.
void set_warp_field(warp_window *ww, HWND field, const char16_t *text)
{
    ww->writing = 1;
    SetWindowTextW(field, text);
    ww->writing = 0;
}

void show_warp_output_size(warp_window *ww)
{
    const warp_settings &s = *warp_settings_of(ww->w);
    double size[2];
    get_window_output_size(ww->w, &size[0], &size[1]);
    const HWND fields[2] = {ww->width_field, ww->height_field};
    // Guards the divisions below against a resolution of 0.
    const double r = s.dpi > 0 ? s.dpi : 72;
    char16_t text[64];
    for (int i = 0; i < 2; i++)
    {
        // At 300 dpi a size of 600 pixels reads 600, 2 inches, 5.08 centimetres or 50.8
        // millimetres.
        switch (s.units)
        {
        case 1: format_text_c(text, 64, u"%2f", size[i] / r); break;
        case 2: format_text_c(text, 64, u"%2f", size[i] * 2.54 / r); break;
        case 3: format_text_c(text, 64, u"%2f", size[i] * 25.4 / r); break;
        default: format_text_c(text, 64, u"%d", int(size[i])); break;
        }
        set_warp_field(ww, fields[i], text);
    }
    format_text_c(text, 64, u"%2f", s.dpi);
    set_warp_field(ww, ww->resolution_field, text);
}

// Proportions and scale run over 0.01..100 on an arctangent slider.
int warp_ratio_to_slider(double x)
{
    // A ratio of 1 sits in the middle at 5004, and a ratio and its inverse lie equally far to
    // either side: 0.01 comes to 64 and 100 to 9944.
    return round_to_int(std::atan(x) * 10008 / (std::numbers::pi / 2));
}

double warp_ratio_from_slider(int v)
{
    // The tangent has no finite value at the far end, so a large number takes its place and is
    // then clamped to 100. The near end gives 0 and is raised to 0.01, so a ratio from the slider
    // can be divided by.
    const double x = v >= 10008 ? 1e10 : std::tan(v * (std::numbers::pi / 2) / 10008);
    return std::clamp(x, 0.01, 100.0);
}

// The two values are passed in and not read from the settings, so that a slider still being moved
// can show its number before anything is changed.
void show_warp_ratio_labels(warp_window *ww, double proportions, double scale)
{
    char16_t text[64];
    // The larger side is the one written as a number: proportions of 2 read 1 : 2 and those of 0.5
    // read 2 : 1. The scale is worded the other way round, so 0.25 reads 1 : 4.
    if (proportions >= 1)
        format_text_c(text, 64, u"Proportions: 1 : %3zf", proportions);
    else
        format_text_c(text, 64, u"Proportions: %3zf : 1", 1 / proportions);
    SetWindowTextW(ww->proportion_label, text);
    if (scale > 1)
        format_text_c(text, 64, u"Scale Factor: %3zf : 1", scale);
    else
        format_text_c(text, 64, u"Scale Factor: 1 : %3zf", 1 / scale);
    SetWindowTextW(ww->scale_label, text);
}

void show_warp_proportions(warp_window *ww)
{
    const warp_settings &s = *warp_settings_of(ww->w);
    // The handles are null until the labels exist, and until then there is nothing to show.
    if (!ww->proportion_label || !ww->scale_label)
        return;
    show_warp_ratio_labels(ww, s.proportions, s.area);
    set_slider_values(ww->proportion_slider, warp_ratio_to_slider(s.proportions), -1);
    set_slider_values(ww->scale_slider, warp_ratio_to_slider(s.area), -1);
    // The proportion slider serves Custom only.
    ShowWindow(ww->proportion_label, s.auto_proportions == 1 ? SW_HIDE : SW_SHOW);
    ShowWindow(ww->proportion_slider, s.auto_proportions == 1 ? SW_HIDE : SW_SHOW);
}

// Unlocked, the scale follows the output size; locked (or Lock Scale chosen), the size follows
// the scale. The size is kept as ratios of the input so that the line replays it.
void update_warp_output_size(warp_window *ww, bool locked)
{
    warp_settings &s = *warp_settings_of(ww->w);
    const pixel_buffer *in = ww->w->run.working_input;
    if (!in)
        return;
    double q[4][2];
    get_warp_corner_points(s, in, q);
    const double quad = get_warp_quad_area(q);
    double wide, high;
    // The locked argument sizes from the scale for this one call without changing the setting; the
    // proportion slider uses it to resize the output while the size lock is chosen.
    if (locked || s.lock_area == 1 || !s.sized)
        size_warp_from_scale(quad, s.proportions, s.area, &wide, &high);
    else
    {
        get_warp_output_size(s, in, quad, &wide, &high);
        // The reverse of the sizing formula: the root of the ratio of the areas, as the scale is a
        // length. Corners covering 100 x 50 and an output of 201 x 101 give sqrt(200 * 100 / 5000)
        // = 2.
        s.area = std::sqrt((wide - 1) * (high - 1) / quad);
    }
    // A size found from the scale is stored as ratios too, so later unlocked calls keep it. The
    // proportions are taken from the rounded size and can differ a little from what the slider
    // asked for.
    s.ow = wide / in->width, s.oh = high / in->height;
    s.sized = 1;
    s.proportions = wide / high;
    show_warp_output_size(ww);
    show_warp_proportions(ww);
}

// Every corner into the input, each coordinate on its own.
void clamp_warp_corners(warp_settings *s)
{
    for (double &c : s->corner)
        c = std::clamp(c, 0.0, 1.0);
}

void preview_warp(warp_window *ww)
{
    // The readouts are refreshed after the preview because a run under Auto changes the
    // proportions in its settings.
    preview_transformation(ww->w);
    show_warp_output_size(ww);
    show_warp_proportions(ww);
    call_invalidate_image_panes();
    call_refresh_current_display();
}

// A typed size in pixels, or -1 when the text is refused.
int32_t read_typed_size(HWND field, const warp_settings &s)
{
    char16_t text[41];
    GetWindowTextW(field, text, 41);
    double v;
    // The evaluation comes first because the number is usable only if it succeeded. Text that is
    // no expression and negative values are refused, and the caller then keeps the size it had.
    if (eval_expression(text, &v) || round_to_int(v) < 0)
        return -1;
    const double r = s.dpi;
    int32_t px;
    switch (s.units)
    {
    // At 300 dpi, 1.5 inches become 450 pixels and 5.08 centimetres become 600.
    case 1: px = round_to_int(v * r); break;
    case 2: px = round_to_int(v * r / 2.54); break;
    case 3: px = round_to_int(v * r / 25.4); break;
    default: px = round_to_int(v); break;
    }
    // An accepted 0 becomes 1, so that the caller can tell it from the -1 of a refusal by a test
    // for a positive number.
    return std::max(px, 1);
}

void apply_warp_typed_values(warp_window *ww)
{
    transformation_window *w = ww->w;
    // A window timer repeats until it is stopped, so without this the same text would be applied
    // again after every further delay.
    KillTimer(w->window, warp_typed_timer);
    warp_settings &s = *warp_settings_of(w);
    const pixel_buffer *in = w->run.working_input;
    if (!in)
        return;
    double size[2];
    // Begins with the present size, so that a field with refused text leaves its side unchanged
    // while the other one still counts.
    get_window_output_size(w, &size[0], &size[1]);
    // The sizes convert at the resolution they were shown in; the new resolution comes after.
    const int32_t typed[2] = {read_typed_size(ww->width_field, s), read_typed_size(ww->height_field, s)};
    for (int i = 0; i < 2; i++)
        if (typed[i] > 0)
            size[i] = typed[i];
    char16_t text[41];
    double v;
    GetWindowTextW(ww->resolution_field, text, 41);
    // A new resolution alone keeps the pixel count, because both sizes were converted at the old
    // one: an output of 600 pixels shown as 2 inches at 300 dpi is shown as 1 inch after typing
    // 600.
    if (!eval_expression(text, &v) && v > 0)
        s.dpi = v;
    // The typed size is used as it stands; the scale and proportions follow it.
    s.ow = size[0] / in->width, s.oh = size[1] / in->height;
    s.sized = 1;
    // Under the lock the next sizing would come from the scale and overwrite what was typed, so
    // typing a size gives the lock up.
    s.lock_area = 0;
    s.proportions = size[0] / size[1];
    double q[4][2];
    get_warp_corner_points(s, in, q);
    // A typed size of 1 would leave no distance between the pixel centres and make the scale 0, so
    // each side counts as at least 1 here.
    s.area = std::sqrt(std::max(size[0] - 1, 1.0) * std::max(size[1] - 1, 1.0) / get_warp_quad_area(q));
    preview_warp(ww);
}

// ---- overlay

// Grid lines between matching points of opposite edges (the bilinear way).
void draw_straight_grid(HDC dc, const POINT (&p)[4], int n)
{
    // With fewer than two divisions there are no inner lines, and a cross marks the average of the
    // corners. LineTo leaves out its end point, so -4 to +5 draws 9 pixels centred on the point.
    if (n <= 1)
    {
        const int x = (p[0].x + p[1].x + p[2].x + p[3].x) / 4, y = (p[0].y + p[1].y + p[2].y + p[3].y) / 4;
        MoveToEx(dc, x - 4, y, nullptr);
        LineTo(dc, x + 5, y);
        MoveToEx(dc, x, y - 4, nullptr);
        LineTo(dc, x, y + 5);
        return;
    }
    // The point i / n of the way from a to b: from x = 100 to 300 with n = 8, i = 2 gives 150. The
    // product is formed in 64 bits because a zoomed view can put corners far outside the window.
    auto at = [n](POINT a, POINT b, int i)
    { return POINT{a.x + int((int64_t(b.x) - a.x) * i / n), a.y + int((int64_t(b.y) - a.y) * i / n)}; };
    // These lines join the edges 3-0 and 1-2, like the output's rows; the second loop joins the
    // edges 0-1 and 3-2, like its columns.
    for (int i = 1; i < n; i++)
    {
        const POINT a = at(p[0], p[3], i), b = at(p[1], p[2], i);
        MoveToEx(dc, a.x, a.y, nullptr);
        LineTo(dc, b.x, b.y);
    }
    for (int i = 1; i < n; i++)
    {
        const POINT a = at(p[0], p[1], i), b = at(p[3], p[2], i);
        MoveToEx(dc, a.x, a.y, nullptr);
        LineTo(dc, b.x, b.y);
    }
}

// Grid lines of the unit square's image under the perspective through the corners, clipped to
// the pane.
void draw_perspective_grid(HDC dc, const POINT (&p)[4], int n, const RECT &pane)
{
    // In the same order as the window corners, so a point (u, 0) lies on the edge from corner 0 to
    // corner 1. Solving straight into window points avoids a detour through input pixels.
    const double unit[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const double target[4][2] = {{double(p[0].x), double(p[0].y)},
                                 {double(p[1].x), double(p[1].y)},
                                 {double(p[2].x), double(p[2].y)},
                                 {double(p[3].x), double(p[3].y)}};
    double c[8];
    // Corners without a perspective get no grid; the outline and the markers have been drawn by
    // then.
    if (solve_projective_mapping(unit, target, c))
        return;
    if (n <= 1)
    {
        double x, y;
        // The image of the square's centre, where the diagonals cross. Under a slant this is not
        // the average of the corners that the bilinear cross uses.
        apply_projective_mapping(c, 0.5, 0.5, &x, &y);
        const int cx = round_to_int(x), cy = round_to_int(y);
        MoveToEx(dc, cx - 4, cy, nullptr);
        LineTo(dc, cx + 5, cy);
        MoveToEx(dc, cx, cy - 4, nullptr);
        LineTo(dc, cx, cy + 5);
        return;
    }
    // Pass 0 draws the lines of constant u and pass 1 those across them. A perspective keeps lines
    // straight, so two mapped end points are enough for a whole line, and the spacing shows the
    // foreshortening.
    for (int pass = 0; pass < 2; pass++)
        for (int i = 1; i < n; i++)
        {
            const double u = double(i) / n;
            double x1, y1, x2, y2, a1, b1, a2, b2;
            if (pass == 0)
                apply_projective_mapping(c, u, 0, &x1, &y1), apply_projective_mapping(c, u, 1, &x2, &y2);
            else
                apply_projective_mapping(c, 0, u, &x1, &y1), apply_projective_mapping(c, 1, u, &x2, &y2);
            // Clipped while still in floating point, since the ends can lie far off the pane when
            // zoomed in. A line that misses the pane is left out.
            if (!clip_segment_to_rect(x1, y1, x2, y2, pane.left, pane.top, pane.right, pane.bottom, &a1, &b1, &a2,
                                      &b2))
                continue;
            MoveToEx(dc, round_to_int(a1), round_to_int(b1), nullptr);
            LineTo(dc, round_to_int(a2), round_to_int(b2));
        }
}

void draw_warp_grid(warp_window *ww, HDC dc)
{
    transformation_window *w = ww->w;
    const warp_settings &s = *warp_settings_of(w);
    if (!dc || !is_input_overlay_shown(w->run.img, w->run.display) || (s.warptype != 0 && s.warptype != 1))
        return;
    POINT p[4];
    get_warp_window_corners(w, p);
    const ui_font *font = &w->font;
    xor_overlay_pen pen(dc, font);
    MoveToEx(dc, p[0].x, p[0].y, nullptr);
    // The index wraps at 4, so the last line goes back to corner 0 and closes the outline.
    for (int k = 1; k <= 4; k++)
        LineTo(dc, p[k % 4].x, p[k % 4].y);
    static const char16_t *const labels[4] = {u"1", u"2", u"3", u"4"};
    HWND pane_window = WindowFromDC(dc);
    for (int k = 0; k < 4; k++)
    {
        draw_marker(dc, p[k].x, p[k].y, 1, font);
        xor_text(pane_window, dc, p[k].x, p[k].y - font->spacing - font->text_height, labels[k], font);
    }
    const double *q = s.corner;
    // True when the sides are level and plumb. The perspective of such a rectangle has even
    // spacing, so the simpler straight grid shows the same lines.
    const bool upright = q[0] == q[6] && q[1] == q[3] && q[2] == q[4] && q[5] == q[7];
    if (s.warptype == 0 || upright)
        draw_straight_grid(dc, p, s.grid);
    else
        draw_perspective_grid(dc, p, s.grid, get_input_side_pane());
}

// Corners first, then (Free only) the edges, then the inside; -1 none.
int hit_warp_quad(warp_window *ww, int x, int y)
{
    transformation_window *w = ww->w;
    const warp_settings &s = *warp_settings_of(w);
    if (s.warptype != 0 && s.warptype != 1)
        return -1;
    POINT p[4];
    get_warp_window_corners(w, p);
    const int r = w->font.half_button_size;
    // Tested before edges and inside because a corner also lies on two edges and at the rim of the
    // inside, and could otherwise not be grabbed.
    for (int k = 0; k < 4; k++)
        if (is_point_near(x, y, p[k].x, p[k].y, r))
            return k;
    // With the other drag rules the corners move together, so a single edge cannot be moved. Hit 4
    // + k stands for the edge from corner k to the next one, and hit 7 closes the ring from corner
    // 3 to corner 0.
    if (s.rigid == 0)
        for (int k = 0; k < 4; k++)
            if (is_point_near_segment(x, y, p[k].x, p[k].y, p[(k + 1) % 4].x, p[(k + 1) % 4].y, r))
                return 4 + k;
    if (is_point_in_quad(x, y, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y))
        return drag_inside;
    return -1;
}

// The arrows suit an upright quadrilateral with corner 0 at the lower left; they do not turn with
// it. The values are the system's cursor resources, not texts.
const char16_t *warp_cursor(int hit)
{
    switch (hit)
    {
    case 0:
    case 2: return IDC_SIZENESW;
    case 1:
    case 3: return IDC_SIZENWSE;
    case 4:
    case 6: return IDC_SIZENS;
    case 5:
    case 7: return IDC_SIZEWE;
    case drag_inside: return IDC_SIZEALL;
    default: return IDC_ARROW;
    }
}

// The corners' new window positions for the mouse at m; the corners a drag writes back.
void move_warp_corners(const warp_window *ww, int rigid, int constrain, POINT m, POINT (&out)[4], bool (&write)[4])
{
    const int k = ww->drag;
    const POINT c = ww->centre;
    // A corner not marked for writing keeps its exact fractions in the settings. Sending it
    // through whole window pixels and back would shift it slightly with every drag.
    for (int j = 0; j < 4; j++)
        out[j] = ww->at_press[j], write[j] = false;
    if (k >= 0 && k < 4)
    {
        const POINT pk = ww->at_press[k];
        if (rigid == 0)
        {
            // The constraint replaces one coordinate of the mouse with the one from the press. It
            // applies to free corners, edges and the inside, but not to the turning and scaling
            // below.
            out[k] = constrain == 1 ? POINT{m.x, pk.y} : constrain == 2 ? POINT{pk.x, m.y} : m;
            write[k] = true;
            return;
        }
        // The scale is how far the mouse is from the centre compared with the corner at the press.
        // A corner lying on the centre has no distance to compare, so the scale stays 1.
        const double from = std::hypot(double(pk.x - c.x), double(pk.y - c.y));
        const double scale = from > 0 ? std::hypot(double(m.x - c.x), double(m.y - c.y)) / from : 1;
        const double turn = std::atan2(double(m.y - c.y), double(m.x - c.x)) - std::atan2(double(pk.y - c.y),
                                                                                            double(pk.x - c.x));
        // A corner pulled from 100 to 150 points off the centre and 30 degrees round it scales by
        // 1.5 and turns by 30 degrees under rule 1, turns without scaling under rule 2 and scales
        // without turning under rule 3.
        const double s = rigid == 2 ? 1 : scale, t = rigid == 3 ? 0 : turn;
        for (int j = 0; j < 4; j++)
        {
            const POINT pj = ww->at_press[j];
            const double d = std::hypot(double(pj.x - c.x), double(pj.y - c.y));
            const double a = std::atan2(double(pj.y - c.y), double(pj.x - c.x)) + t;
            out[j] = POINT{c.x + round_to_int(d * s * std::cos(a)), c.y + round_to_int(d * s * std::sin(a))};
            write[j] = true;
        }
        // Turning and scaling together bring the grabbed corner to the mouse; setting it outright
        // removes the last rounding difference.
        if (rigid == 1)
            out[k] = m;
        return;
    }
    int dx = m.x - ww->press.x, dy = m.y - ww->press.y;
    if (constrain == 1)
        dy = 0;
    else if (constrain == 2)
        dx = 0;
    // An edge moves its two end corners: hit 4 moves corners 0 and 1, and hit 7 moves 3 and (7 -
    // 3) % 4 = 0. Hit 8 moves all four.
    for (int j = 0; j < 4; j++)
        if (k == drag_inside || j == k - 4 || j == (k - 3) % 4)
        {
            out[j] = POINT{ww->at_press[j].x + dx, ww->at_press[j].y + dy};
            write[j] = true;
        }
}

void drag_warp_corners(warp_window *ww, int x, int y)
{
    transformation_window *w = ww->w;
    warp_settings &s = *warp_settings_of(w);
    const pixel_buffer *in = w->run.working_input;
    if (!in)
        return;
    POINT p[4];
    bool write[4];
    move_warp_corners(ww, s.rigid, s.constrain, POINT{x, y}, p, write);
    // Corner fractions are pixels divided by the size less 1, the reverse of
    // get_warp_corner_points. An input one pixel wide or high would divide by 0, so 1 is the least
    // divisor.
    const double right = std::max(in->width - 1, 1), top = std::max(in->height - 1, 1);
    for (int k = 0; k < 4; k++)
        if (write[k])
        {
            double ix, iy;
            map_window_to_input(p[k].x, p[k].y, &ix, &iy, false);
            s.corner[2 * k] = ix / right, s.corner[2 * k + 1] = iy / top;
        }
    if (s.in_bounds == 1)
        clamp_warp_corners(&s);
    // While the mouse moves just the overlay is redrawn; the new size or scale and the preview
    // wait until the button is released.
    call_invalidate_image_panes();
}

void press_warp_corner_key(warp_window *ww, int key)
{
    transformation_window *w = ww->w;
    if (w->run.display == 1 || !w->run.working_input)
        return;
    double q[4][2];
    get_warp_corner_points(*warp_settings_of(w), w->run.working_input, q);
    // The same key again zooms in; another one centres the view on its corner first.
    zoom_display_at(w->run.display == 2 ? 1 : 0, q[key][0], q[key][1], key == ww->zoom_corner ? zoom_step : 1.0,
                    false);
    ww->zoom_corner = key;
}

bool warp_overlay(void *data, HWND frame, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *ww = static_cast<warp_window *>(data);
    if (!ww || !ww->w->run.img)
        return false;
    transformation_window *w = ww->w;
    // Read as signed 16-bit numbers, because a drag with the mouse captured can leave the pane to
    // the left or the top and then reports negative positions.
    const int x = int16_t(LOWORD(lparam)), y = int16_t(HIWORD(lparam));
    switch (message)
    {
    case WM_PAINT: draw_warp_grid(ww, (HDC)wparam); return true;
    case WM_CHAR:
        // Escape and Enter in the pane act as the window's Cancel and OK. They are posted and not
        // sent, so this handler has returned before the window acts on them.
        if (wparam == 27)
            PostMessageW(w->window, WM_COMMAND, button_cancel, 1);
        else if (wparam == 13)
            PostMessageW(w->window, WM_COMMAND, button_ok, 1);
        else if (wparam >= '1' && wparam <= '4')
            press_warp_corner_key(ww, int(wparam - '1'));
        return true;
    case WM_LBUTTONDOWN:
    {
        const int hit = is_input_overlay_shown(w->run.img, w->run.display) ? hit_warp_quad(ww, x, y) : -1;
        ww->drag = hit;
        set_pane_cursor(warp_cursor(hit));
        if (hit < 0)
        {
            ReleaseCapture();
            return true;
        }
        ww->press = POINT{x, y};
        // The snapshot that the drag works from; its centre is fixed here as well, so the pivot
        // stays in place while the corners turn about it.
        get_warp_window_corners(w, ww->at_press);
        const POINT *p = ww->at_press;
        ww->centre = POINT{(p[0].x + p[1].x + p[2].x + p[3].x) / 4, (p[0].y + p[1].y + p[2].y + p[3].y) / 4};
        // Keeps the moves and the release coming when the mouse leaves the pane; without it a drag
        // could be left unfinished.
        SetCapture(frame);
        return true;
    }
    case WM_MOUSEMOVE:
        if (ww->drag >= 0)
            drag_warp_corners(ww, x, y);
        else
            set_pane_cursor(warp_cursor(hit_warp_quad(ww, x, y)));
        return true;
    case WM_LBUTTONUP:
        if (ww->drag >= 0)
        {
            // Cleared before the preview starts, so that a mouse move handled in the meantime is
            // not taken for part of the drag.
            ww->drag = -1;
            // Without the lock the output keeps its pixel size and the scale is worked out anew
            // from the moved corners; with it the output is resized.
            update_warp_output_size(ww, false);
            preview_warp(ww);
        }
        set_pane_cursor(IDC_ARROW);
        ReleaseCapture();
        return true;
    default: return false;
    }
}

void set_overlay_for_warp(warp_window *ww)
{
    // Called again when a control is clicked, so the window takes the overlay back if another one
    // has replaced it.
    if (!is_current_overlay(warp_overlay))
        set_overlay(warp_overlay, ww, 0);
}

// ---- controls

HWND make_warp_label(transformation_window *w, int x, int y, const char16_t *text, int *width)
{
    *width = get_text_width(text, w->window, &w->font) + w->font.spacing / 2;
    // The width handed back includes a small gap, so the caller can place the edit straight after
    // it. Two pixels down centres the label on the edits, which are 4 pixels taller.
    HWND label = CreateWindowExW(0, u"static", text, WS_CHILD | WS_VISIBLE | SS_LEFT, x, y + 2, *width,
                                 w->font.text_height, w->window, nullptr, nullptr, nullptr);
    SendMessageW(label, WM_SETFONT, (WPARAM)w->font.font, 0);
    return label;
}

HWND make_warp_edit(transformation_window *w, int x, int y, int width, int id)
{
    HWND edit = CreateWindowExW(0, u"edit", u"", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, x, y, width,
                                w->font.text_height + 4, w->window, (HMENU)(intptr_t)id, nullptr, nullptr);
    SendMessageW(edit, WM_SETFONT, (WPARAM)w->font.font, 0);
    return edit;
}

void refresh_warp_controls(transformation_window *w);

int create_warp_controls(transformation_window *w, int x, int y, int *width)
{
    // The state survives a second call, which then replaces the handles in it. Zeroed memory would
    // mean a drag of corner 0, so drag is set to -1 at once. Without memory the height returned is
    // 0 and no controls are made.
    if (!w->own)
    {
        w->own = std::calloc(1, sizeof(warp_window));
        if (!w->own)
            return 0;
        warp_of(w)->w = w;
        warp_of(w)->drag = -1;
    }
    warp_window *ww = warp_of(w);
    const warp_settings &s = *warp_settings_of(w);
    const int sp = w->font.spacing, bs = w->font.button_size;
    int yy = y;
    static const char16_t *const bounds_names[] = {u"Not In Bounds.bmp", u"In Bounds.bmp"};
    static const char16_t *const bounds_tips[] = {u"Allow control points outside input image",
                                                  u"Force control points inside input image"};
    static const char16_t *const constrain_names[] = {u"Move All.bmp", u"Reflect Horizontal.bmp",
                                                      u"Reflect Vertical.bmp"};
    static const char16_t *const constrain_tips[] = {u"Move control points in any direction",
                                                     u"Only move control points horizontally",
                                                     u"Only move control points vertically"};
    ww->bounds_bar = create_image_bar(x, yy, image_bar_radio, bs, 2, 1, bounds_names, bounds_tips, w->window,
                                      bounds_bar_id);
    // Starts after the two buttons of the first bar and a gap, so the row ends at five buttons and
    // two spacings, which is where right starts out below.
    ww->constrain_bar = create_image_bar(x + 2 * bs + 2 * sp, yy, image_bar_radio, bs, 3, 1, constrain_names,
                                         constrain_tips, w->window, constrain_bar_id);
    select_image_bar_button(ww->bounds_bar, s.in_bounds == 1 ? 1 : 0);
    select_image_bar_button(ww->constrain_bar, std::clamp(s.constrain, 0, 2));
    int right = 5 * bs + 2 * sp;
    yy += bs + sp;
    yy += create_schema_controls<warp_keys>(w, x, yy, width);
    right = std::max(right, *width);
    // The longest texts the labels are expected to show, given so that the rows are made wide
    // enough before a real value is known.
    static const char16_t *const proportion_widest[] = {u"Proportions: 100.000 : 1", nullptr};
    static const char16_t *const scale_widest[] = {u"Scale Factor: 1 : 100.000", nullptr};
    ww->proportion_label = add_label_row(w, x, &yy, &right, u"Proportions:", proportion_widest, proportion_label_id);
    ww->proportion_slider = add_slider_row(w, x, &yy, &right, 0, proportion_slider_id);
    ww->scale_label = add_label_row(w, x, &yy, &right, u"Scale Factor:", scale_widest, scale_label_id);
    ww->scale_slider = add_slider_row(w, x, &yy, &right, 0, scale_slider_id);
    const int field_w = get_text_width(u"999999", w->window, &w->font) + 2 * sp;
    int lw, xx = x;
    make_warp_label(w, xx, yy, u"Width:", &lw);
    // xx is moved on inside the arguments, past the label here and past the edit in the next call,
    // so the order of these calls is also the layout from left to right.
    ww->width_field = make_warp_edit(w, xx += lw, yy, field_w, warp_width_field_id);
    make_warp_label(w, xx += field_w + sp, yy, u"Height:", &lw);
    ww->height_field = make_warp_edit(w, xx += lw, yy, field_w, warp_height_field_id);
    ww->units_list = create_popup_list(xx += field_w + sp, yy, w->window, std::clamp(s.units, 0, 3),
                                       u"\0pixels\0in\0cm\0mm\0\u0001", warp_units_list_id);
    right = std::max(right, get_control_right(w->window, ww->units_list) - x);
    yy += w->font.control_height;
    xx = x;
    make_warp_label(w, xx, yy, u"Resolution (dpi):", &lw);
    ww->resolution_field = make_warp_edit(w, xx += lw, yy, field_w, warp_resolution_field_id);
    yy += w->font.control_height;
    ww->grid_field = create_integer_control(x, yy, get_text_width(u"999", w->window, &w->font) + 2 * sp, w->window,
                                            u"Grid Divisions:", std::clamp(s.grid, 1, 999), 1, 999, grid_field_id);
    yy += w->font.control_height;
    *width = right;
    // Comes after the last control is made, as both functions write into fields, labels and
    // sliders created above.
    show_warp_output_size(ww);
    show_warp_proportions(ww);
    set_overlay_for_warp(ww);
    return yy - y;
}

void refresh_warp_controls(transformation_window *w)
{
    show_schema_controls<warp_keys>(w);
    warp_window *ww = warp_of(w);
    // The settings can be refreshed while the window has no state of its own, and then only the
    // schema's controls are brought up to date.
    if (!ww)
        return;
    const warp_settings &s = *warp_settings_of(w);
    select_image_bar_button(ww->bounds_bar, s.in_bounds == 1 ? 1 : 0);
    select_image_bar_button(ww->constrain_bar, std::clamp(s.constrain, 0, 2));
    set_popup_list_selection(ww->units_list, std::clamp(s.units, 0, 3));
    set_integer_control_value(ww->grid_field, s.grid);
    show_warp_output_size(ww);
    show_warp_proportions(ww);
    call_invalidate_image_panes();
}

// The Settings menu's drag rules, locks and warp types; each checked while it is the choice.
constexpr int menu_rigid = 120, menu_free = 121, menu_rotate_only = 122, menu_scale_only = 123;
constexpr int menu_bilinear = 124, menu_perspective = 125, menu_lock_scale = 126, menu_lock_size = 127;
// Lies apart from the others, which run without a gap from 120 to 127 because warp_control_message
// tests them as one range. A new choice has to fall inside that range or get a test of its own, as
// this one has.
constexpr int menu_reset_batch = 110;

void extend_warp_settings_menu(transformation_window *w, HMENU menu)
{
    const warp_settings &s = *warp_settings_of(w);
    auto item = [menu](int id, bool checked, const char16_t *text)
    { AppendMenuW(menu, MF_STRING | (checked ? MF_CHECKED : 0), id, text); };
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    item(menu_rigid, s.rigid == 1, u"Rigid");
    item(menu_rotate_only, s.rigid == 2, u"Rotate Only");
    item(menu_scale_only, s.rigid == 3, u"Scale Only");
    item(menu_free, s.rigid == 0, u"Free");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    // The pair is tested as equal to 1 and not equal to 1, so exactly one of the two is checked
    // whatever number the setting holds.
    item(menu_lock_scale, s.lock_area == 1, u"Lock Scale, Vary Output Image Size");
    item(menu_lock_size, s.lock_area != 1, u"Lock Output Image Size, Vary Scale");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    item(menu_bilinear, s.warptype == 0, u"Bilinear");
    item(menu_perspective, s.warptype == 1, u"Perspective");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    item(menu_reset_batch, s.reset_batch == 1, u"Reset warp region in batch mode");
}

// A menu choice; true when the warp type changed (a preview follows).
bool take_warp_menu_item(transformation_window *w, int id)
{
    warp_settings &s = *warp_settings_of(w);
    // Kept for the comparison at the end: the drag rules and the batch reset leave the present
    // picture alone, so a change of type is what asks for a preview.
    const int32_t type = s.warptype;
    switch (id)
    {
    case menu_rigid: s.rigid = 1; break;
    case menu_free: s.rigid = 0; break;
    case menu_rotate_only: s.rigid = 2; break;
    case menu_scale_only: s.rigid = 3; break;
    case menu_lock_scale: s.lock_area = 1; break;
    case menu_lock_size: s.lock_area = 0; break;
    case menu_bilinear: s.warptype = 0; break;
    case menu_perspective: s.warptype = 1; break;
    case menu_reset_batch: s.reset_batch = s.reset_batch == 1 ? 0 : 1; break;
    default: return false;
    }
    show_schema_controls<warp_keys>(w);
    serialize_transformation(w);
    call_invalidate_image_panes();
    return s.warptype != type;
}

bool warp_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    warp_window *ww = warp_of(w);
    warp_settings &s = *warp_settings_of(w);
    // The menu choices need the settings and not the window's state, so they are handled before
    // the state is tested.
    if (message == WM_COMMAND &&
        ((LOWORD(wparam) >= menu_rigid && LOWORD(wparam) <= menu_lock_size) || LOWORD(wparam) == menu_reset_batch))
        return take_warp_menu_item(w, LOWORD(wparam));
    if (ww && (message == slider_moved_message || message == slider_released_message) &&
        (wparam == proportion_slider_id || wparam == scale_slider_id))
    {
        int v = 0;
        get_slider_values(wparam == proportion_slider_id ? ww->proportion_slider : ww->scale_slider, &v, nullptr);
        const double x = warp_ratio_from_slider(v);
        // During the movement just the label of the moved slider shows the coming value; the
        // settings change on release, so one drag leads to one preview.
        if (message == slider_moved_message)
        {
            show_warp_ratio_labels(ww, wparam == proportion_slider_id ? x : s.proportions,
                                   wparam == scale_slider_id ? x : s.area);
            return false;
        }
        double &field = wparam == proportion_slider_id ? s.proportions : s.area;
        // A slider brought back to the stored value changes nothing, but its label may still show
        // a number from the movement and is written again from the settings.
        if (x != field)
        {
            field = x;
            // A new proportion resizes the output; a new scale does so only under Lock Scale,
            // otherwise the slider goes back to the scale the size implies.
            update_warp_output_size(ww, wparam == proportion_slider_id);
            preview_warp(ww);
        }
        else
            show_warp_proportions(ww);
        // The preview has been made above where one was needed, so no further one is asked for.
        return false;
    }
    // Handled apart from the other schema controls because this choice also hides or shows the
    // proportion slider, which is done after the new value has been stored.
    if (ww && message == popup_list_changed_message && wparam == 109)
    {
        const bool changed = take_schema_message<warp_keys>(w, message, wparam, lparam);
        show_warp_proportions(ww);
        return changed;
    }
    // The unit changes how the size reads and not the pixels, so the fields are rewritten and the
    // settings line is brought up to date without a preview.
    if (ww && message == popup_list_changed_message && wparam == warp_units_list_id)
    {
        s.units = int32_t(lparam);
        show_warp_output_size(ww);
        serialize_transformation(w);
        return false;
    }
    if (ww && message == integer_changed_message && wparam == grid_field_id)
    {
        // Only the overlay shows the grid: no preview.
        if (int32_t(lparam) != s.grid)
        {
            s.grid = int32_t(lparam);
            serialize_transformation(w);
            call_invalidate_image_panes();
        }
        return false;
    }
    const bool changed = take_schema_message<warp_keys>(w, message, wparam, lparam);
    if (changed)
        call_invalidate_image_panes();
    return changed;
}

bool warp_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result)
{
    warp_window *ww = warp_of(w);
    if (!ww)
        return false;
    *result = 0;
    warp_settings &s = *warp_settings_of(w);
    switch (message)
    {
    // The timer and the overlay both lead back to this state, so they are taken away before it is
    // freed. The pointer is then cleared, and the null tests elsewhere keep later messages away
    // from it.
    case WM_DESTROY:
        KillTimer(w->window, warp_typed_timer);
        if (is_current_overlay(warp_overlay))
            clear_overlay();
        std::free(ww);
        w->own = nullptr;
        return false;
    case WM_TIMER:
        if (wparam != warp_typed_timer)
            return false;
        apply_warp_typed_values(ww);
        return true;
    case WM_COMMAND:
    {
        const int id = LOWORD(wparam);
        if (HIWORD(wparam) == EN_CHANGE && (id == warp_width_field_id || id == warp_height_field_id || id ==
                                            warp_resolution_field_id))
        {
            // Setting a timer that is already running starts its delay anew, so the typed values
            // are applied once, after the last key. The delay is at least 1 in case the preference
            // is 0 or less.
            if (!ww->writing)
                SetTimer(w->window, warp_typed_timer, UINT(std::max(preferences.text_delay, 1)), nullptr);
            return true;
        }
        return false;
    }
    case image_bar_click_message:
        if (int(wparam) == bounds_bar_id)
        {
            s.in_bounds = get_image_bar_first_down(ww->bounds_bar) == 1 ? 1 : 0;
            serialize_transformation(w);
            // Switching the bound on pulls outside corners in at once, which can change the area
            // and with it the scale or size. Switching it off leaves the corners where they are
            // and needs no preview.
            if (s.in_bounds == 1)
            {
                clamp_warp_corners(&s);
                update_warp_output_size(ww, false);
                preview_warp(ww);
            }
            return true;
        }
        if (int(wparam) == constrain_bar_id)
        {
            // Affects later drags alone, so the picture stays as it is and there is no preview.
            s.constrain = std::clamp(int32_t(lparam), 0, 2);
            select_image_bar_button(ww->constrain_bar, s.constrain);
            serialize_transformation(w);
            return true;
        }
        return false;
    case control_clicked_message: set_overlay_for_warp(ww); return false;
    default: return false;
    }
}

// Typed text still waiting for its delay counts at OK and Apply.
bool warp_before_confirm(transformation_window *w)
{
    if (warp_window *ww = warp_of(w))
    {
        // KillTimer succeeds only if the timer was still running, which means that typed text has
        // not been applied yet. Without this a quick OK would use the old size.
        if (KillTimer(w->window, warp_typed_timer))
            apply_warp_typed_values(ww);
    }
    return false;
}

void warp_input_replaced(transformation_window *w, uint32_t)
{
    // Corners and size are stored relative to the input and carry over: an ow of 0.5 gives 2000
    // pixels on an input 4000 wide. The scale, the proportions and the readouts depend on real
    // pixels and are worked out again here.
    if (warp_window *ww = warp_of(w))
        update_warp_output_size(ww, false);
}

// The rows that follow the window's width.
constexpr int32_t warp_wide_controls[] = {proportion_label_id, proportion_slider_id, scale_label_id, scale_slider_id,
                                          0};

// This table has the same name as the state structure above and hides it from here on, so the
// plain name below means the table. Code that needs the structure has to stand before this line or
// write struct in front of the name.
const transformation_window_steps warp_window = {
    .steps = &warp_steps,
    .class_name = u"warp",
    .help_topic = 1540,
    .same_size = 0,
    .has_amount = 0,
    .write_keys = write_schema_keys<warp_keys>,
    .create_controls = create_warp_controls,
    .wide_controls = warp_wide_controls,
    .refresh_controls = refresh_warp_controls,
    .extend_settings_menu = extend_warp_settings_menu,
    .control_message = warp_control_message,
    .window_message = warp_window_message,
    .input_replaced = warp_input_replaced,
    .before_confirm = warp_before_confirm,
    .write_line = write_warp_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(warp) = describe<warp_window>(menu_warp);
