// Warp: a quadrilateral of the input, given by four corners, mapped onto an upright rectangular
// output, either bilinearly (each output row samples a straight line between the side edges)
// or in perspective (straight lines stay straight), so that a region seen at a slant comes out
// square on.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "foundation/args.h"
#include "foundation/batch_state.h"
#include "foundation/format_text.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "framework/amount_settings.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "image/image_record.h"
#include "image/output_buffers.h"
#include "image/pixel_primitives.h"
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
    int32_t rigid;          // how a dragged corner moves the others
    int32_t grid;           // divisions of the overlay grid
    double proportions;     // output width / output height
    int32_t auto_proportions;
    double area; // linear scale from the quadrilateral to the output
    int32_t in_bounds, reset_batch, constrain, units;
    double dpi;
    double ow, oh;     // output size as ratios of the input's
    double corner[8];  // cx0, cy0 .. cx3, cy3 as fractions of (width - 1), (height - 1)
    int32_t lock_area; // the output size follows the scale
    int32_t sized;     // the line gave ow: the size comes from ow and oh
    const pixel_buffer *input;
};

// Larger outputs are refused before anything is allocated.
constexpr double warp_size_limit = 1000000;

// ---- settings text ---------------------------------------------------------------------------

constexpr double warp_any = 1e300;

constexpr setting_key warp_corner_key(const char16_t *key, int index, double value)
{
    return {.name = key, .kind = key_kind::real, .offset = offsetof(warp_settings, corner) + size_t(index) * sizeof(double),
            .min = -warp_any, .max = warp_any, .fallback = value, .format = u"%8zf"};
}

constexpr setting_key warp_keys[] = {
    {.name = u"warptype", .kind = key_kind::choice, .offset = offsetof(warp_settings, warptype), .min = INT32_MIN,
     .max = INT32_MAX, .fallback = 1, .control = key_control::popup, .control_id = 113,
     .label = u"Type:\0Bilinear\0Perspective\0\u0001"},
    {.name = u"rigid", .kind = key_kind::choice, .offset = offsetof(warp_settings, rigid), .min = INT32_MIN,
     .max = INT32_MAX, .control = key_control::popup, .control_id = 114,
     .label = u"Corners:\0Free\0Rigid\0Rotate Only\0Scale Only\0\u0001"},
    {.name = u"grid", .offset = offsetof(warp_settings, grid), .min = INT32_MIN, .max = INT32_MAX, .fallback = 8},
    {.name = u"proportions", .kind = key_kind::real, .offset = offsetof(warp_settings, proportions),
     .min = -warp_any, .max = warp_any, .format = u"%8zf", .no_default = 1},
    {.name = u"auto_proportions", .kind = key_kind::choice, .offset = offsetof(warp_settings, auto_proportions),
     .min = INT32_MIN, .max = INT32_MAX, .control = key_control::popup, .control_id = 109,
     .label = u"Proportions:\0Custom\0" u"Auto\0\u0001"},
    {.name = u"area", .kind = key_kind::real, .offset = offsetof(warp_settings, area), .min = -warp_any,
     .max = warp_any, .fallback = 1, .format = u"%8zf"},
    {.name = u"in_bounds", .offset = offsetof(warp_settings, in_bounds), .min = INT32_MIN, .max = INT32_MAX},
    {.name = u"reset_batch", .offset = offsetof(warp_settings, reset_batch), .min = INT32_MIN, .max = INT32_MAX,
     .control = key_control::check, .control_id = 110, .label = u"Reset warp region in batch mode"},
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
    set_schema_defaults<warp_keys>(s);
    const pixel_buffer *in = s->input;
    s->proportions = in && in->height > 0 ? double(in->width) / in->height : 1;
    s->dpi = in ? in->resolution : 72;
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
    s->proportions = 0;
    s->in_bounds = 0;
    if (parse_schema_keys<warp_keys>(s, count, tokens))
    {
        s->proportions = proportions;
        return true;
    }
    int at = 0;
    s->sized = !find_arg(count, tokens, u"ow", &at);
    if (s->sized)
    {
        const int32_t w = s->input ? s->input->width : 0, h = s->input ? s->input->height : 0;
        const double wide = round_to_int(w * s->ow), high = round_to_int(h * s->oh);
        if (high != 0)
            s->proportions = wide / high;
        get_int_arg(count, tokens, u"lock_area", &s->lock_area);
    }
    else
        s->lock_area = 0;
    if (batch_running && s->reset_batch == 1)
    {
        const double whole[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        for (int k = 0; k < 8; k++)
            s->corner[k] = whole[k];
    }
    return false;
}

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
    double m[64] = {}, b[8];
    for (int k = 0; k < 4; k++)
    {
        const double X = source[k][0], Y = source[k][1], x = target[k][0], y = target[k][1];
        double *r = m + 8 * k, *q = m + 8 * (k + 4);
        r[0] = X, r[1] = Y, r[2] = 1, r[6] = -X * x, r[7] = -Y * x;
        q[3] = X, q[4] = Y, q[5] = 1, q[6] = -X * y, q[7] = -Y * y;
        b[k] = x, b[k + 4] = y;
    }
    if (solve_linear_system(m, 8, b))
        return true;
    for (int k = 0; k < 8; k++)
        if (!std::isfinite(b[k]))
            return true;
    for (int k = 0; k < 8; k++)
        c[k] = b[k];
    return false;
}

inline void apply_projective_mapping(const double *c, double X, double Y, double *x, double *y)
{
    const double d = c[6] * X + c[7] * Y + 1;
    if (std::fabs(d) <= 0.0001)
    {
        *x = *y = -1;
        return;
    }
    *x = (c[0] * X + c[1] * Y + c[2]) / d;
    *y = (c[3] * X + c[4] * Y + c[5]) / d;
}

struct warp_perspective_map
{
    double c[8];

    void map(double X, double Y, double *x, double *y) const { apply_projective_mapping(c, X, Y, x, y); }
};

// ---- process ---------------------------------------------------------------------------------

struct warp_job
{
    double corner[4][2]; // in input pixels
    double c[8];         // perspective coefficients
    int32_t warptype;
};

// The output rows of both kinds: bilinear rows along the line between the side edges, or
// bilevel perspective rows by the nearest pixel (the other perspective types use the point map).
uint8_t warp_rows(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first, int32_t last,
                  void *data)
{
    const warp_job &j = *static_cast<const warp_job *>(data);
    const int32_t Wo = out->width, Ho = out->height;
    for (int32_t Y = first; Y <= last; Y++)
    {
        uint8_t *row = out->rows[Y];
        if (j.warptype == 1)
        {
            std::fill(row, row + out->row_bytes, uint8_t(0));
            for (int32_t X = 0; X < Wo; X++)
            {
                double x, y;
                apply_projective_mapping(j.c, X, Y, &x, &y);
                if (sample_bilevel_nearest(in, x, y, 0) == 255)
                    row[X >> 3] |= uint8_t(0x80 >> (X & 7));
            }
        }
        else
        {
            const double v = double(Y) / (Ho - 1);
            const double lx = (1 - v) * j.corner[0][0] + v * j.corner[3][0];
            const double ly = (1 - v) * j.corner[0][1] + v * j.corner[3][1];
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
            default:
                sample_line_rgb48(in, lx, ly, rx, ry, reinterpret_cast<uint16_t *>(row), Wo, 0, 0, 0, &a, &b);
                break;
            }
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// The locked size: the output follows the scale and the proportions, at least 2 x 2.
void size_warp_from_scale(double quad_area, double proportions, double area, double *wide, double *high)
{
    if (!(proportions > 0) || !std::isfinite(proportions))
    {
        *wide = *high = 2;
        return;
    }
    *wide = std::round(std::sqrt(quad_area * proportions) * area) + 1;
    if (!(*wide > 1))
        *wide = 2;
    *high = std::round(*wide / proportions);
    if (!(*high > 1))
        *high = 2;
}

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
    if (s.warptype != 0 && s.warptype != 1)
        return fail(u"Illegal warp type");
    const double right = in->width - 1, top = in->height - 1;
    warp_job j{};
    j.warptype = s.warptype;
    for (int k = 0; k < 4; k++)
        j.corner[k][0] = s.corner[2 * k] * right, j.corner[k][1] = s.corner[2 * k + 1] * top;
    const double(&q)[4][2] = j.corner;
    const double quad = std::max(std::fabs((q[3][0] - q[1][0]) * q[0][1] + (q[0][0] - q[2][0]) * q[1][1] +
                                           (q[1][0] - q[3][0]) * q[2][1] + (q[2][0] - q[0][0]) * q[3][1]) /
                                     2,
                                 0.00001);
    double wide, high;
    if (s.lock_area == 1 || !s.sized)
        size_warp_from_scale(quad, s.proportions, s.area, &wide, &high);
    else
    {
        // Typed or replayed sizes below 2 become 2: a row of one pixel divides by Ho - 1.
        wide = std::max(std::round(in->width * s.ow), 2.0);
        high = std::max(std::round(in->height * s.oh), 2.0);
    }
    if (!(wide <= warp_size_limit && high <= warp_size_limit))
        return fail(u"Output image is too large");
    const bool identity = s.corner[0] == 0 && s.corner[1] == 0 && s.corner[2] == 1 && s.corner[3] == 0 &&
                          s.corner[4] == 1 && s.corner[5] == 1 && s.corner[6] == 0 && s.corner[7] == 1;
    if (identity && wide == in->width && high == in->height)
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    auto solve = [&j](double w, double h) -> bool
    {
        const double source[4][2] = {{0, 0}, {w - 1, 0}, {w - 1, h - 1}, {0, h - 1}};
        return solve_projective_mapping(source, j.corner, j.c);
    };
    if (s.auto_proportions == 1 && s.warptype == 1 && !solve(wide, high))
    {
        // Where a horizontal and a vertical step of the output cover equal distances in the
        // input, at the output's own centre.
        const double l = (wide - 1) / 2, m = (high - 1) / 2;
        double ax, ay, bx, by, cx, cy, dx, dy;
        apply_projective_mapping(j.c, l - 1, m, &ax, &ay);
        apply_projective_mapping(j.c, l + 1, m, &bx, &by);
        apply_projective_mapping(j.c, l, m - 1, &cx, &cy);
        apply_projective_mapping(j.c, l, m + 1, &dx, &dy);
        const double B = std::hypot(bx - ax, by - ay), V = std::hypot(dx - cx, dy - cy);
        if (V > 0)
            s.proportions *= B / V;
    }
    if (s.auto_proportions == 1)
    {
        size_warp_from_scale(quad, s.proportions, s.area, &wide, &high);
        if (!(wide <= warp_size_limit && high <= warp_size_limit))
            return fail(u"Output image is too large");
    }
    if (s.warptype == 1 && solve(wide, high))
        return fail(u"The warp corners do not span a quadrilateral");
    if (alloc_pixel_buffer_with_profile(run->output, in->type, int32_t(wide), int32_t(high), s.dpi, in->profile,
                                        in->profile_size, in->tags))
        return 1;
    if (s.warptype == 1 && in->type != pixel_type_bilevel)
        return run_point_map(u"Warp", in, run->output, warp_perspective_map{{j.c[0], j.c[1], j.c[2], j.c[3], j.c[4],
                                                                              j.c[5], j.c[6], j.c[7]}},
                             point_map_grid{}, point_map_fill{});
    return run_strips(warp_rows, u"Warp", in, run->output, &j, 1);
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

const transformation_window_steps warp_window = {
    .steps = &warp_steps,
    .class_name = u"warp",
    .help_topic = 1540,
    .same_size = 0,
    .has_amount = 0,
    .write_keys = write_schema_keys<warp_keys>,
    .create_controls = create_schema_controls<warp_keys>,
    .refresh_controls = show_schema_controls<warp_keys>,
    .control_message = take_schema_message<warp_keys>,
    .write_line = write_warp_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(warp) = describe<warp_window>(menu_warp);
