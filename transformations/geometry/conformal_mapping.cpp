// Conformal Mapping: the image pushed through one of fourteen functions of a complex variable
// about a centre; every output point samples the input where the inverse of the function
// sends it, optionally wrapped around the input and supersampled.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "controls/marker_drawing.h"
#include "foundation/pixel_math.h"
#include "framework/amount_settings.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/image_record.h"
#include "image/output_buffers.h"
#include "platform/win/win.h"
#include "transformations/geometry/point_map.h"
#include "transformations/geometry/point_overlay.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct conformal_mapping_settings
{
    amount_settings amount; // unused: no amount
    int32_t code;           // the function, 0..13
    int32_t tile;           // wrap the source around the input
    int32_t antialias;      // n: (2n + 1)^2 samples, 0..5
    double power1, power2;  // pre- and postmagnification
    double xc, yc;          // centre as fractions of (width - 1), (height - 1)
    // Not a key: set only on a preview's copy whose input is the working input reduced to the
    // pane, to the full size that input stands for (0 otherwise).
    int32_t full_width, full_height;
};

// ---- settings text ---------------------------------------------------------------------------

int conformal_power_to_slider(double v)
{
    return v > 0 ? clamp_int(round_to_int((std::log10(v) + 3) / 6 * 10008), 0, 10008) : 0;
}
double conformal_power_from_slider(int p)
{
    return std::pow(10.0, 6.0 * p / 10008 - 3);
}

constexpr double conformal_any = 1e300;

constexpr setting_key conformal_mapping_keys[] = {
    {.name = u"code", .kind = key_kind::choice, .offset = offsetof(conformal_mapping_settings, code),
     .min = INT32_MIN, .max = INT32_MAX, .fallback = 1, .control = key_control::popup, .control_id = 100,
     .label = u"Type:\0(z+1)/(z-1)\0" u"1/z\0z^2\0sqrt(z)\0sin(z)\0asin(z)\0cos(z)\0acos(z)\0tan(z)\0atan(z)\0"
              u"exp(z)\0ln(z)\0Joukowsky\0Inverse Joukowsky\0\u0001"},
    {.name = u"tile", .kind = key_kind::choice, .offset = offsetof(conformal_mapping_settings, tile),
     .min = INT32_MIN, .max = INT32_MAX, .fallback = 1, .control = key_control::popup, .control_id = 101,
     .label = u"Tile:\0No\0Yes\0\u0001"},
    {.name = u"antialias", .kind = key_kind::choice, .offset = offsetof(conformal_mapping_settings, antialias),
     .min = INT32_MIN, .max = INT32_MAX, .control = key_control::popup, .control_id = 106,
     .label = u"Antialias:\0None\0" u"1\0" u"2\0" u"3\0" u"4\0" u"5\0\u0001", .row = 2},
    {.name = u"power1", .kind = key_kind::real, .offset = offsetof(conformal_mapping_settings, power1),
     .min = -conformal_any, .max = conformal_any, .fallback = 1, .control = key_control::slider, .control_id = 103,
     .label = u"Premagnification: %4f", .format = u"%4f", .to_slider = conformal_power_to_slider,
     .from_slider = conformal_power_from_slider, .row = 1},
    {.name = u"power2", .kind = key_kind::real, .offset = offsetof(conformal_mapping_settings, power2),
     .min = -conformal_any, .max = conformal_any, .fallback = 1, .control = key_control::slider, .control_id = 105,
     .label = u"Postmagnification: %4f", .format = u"%4f", .to_slider = conformal_power_to_slider,
     .from_slider = conformal_power_from_slider, .row = 1},
    {.name = u"xc", .kind = key_kind::real, .offset = offsetof(conformal_mapping_settings, xc),
     .min = -conformal_any, .max = conformal_any, .fallback = 0.5, .format = u"%4f"},
    {.name = u"yc", .kind = key_kind::real, .offset = offsetof(conformal_mapping_settings, yc),
     .min = -conformal_any, .max = conformal_any, .fallback = 0.5, .format = u"%4f"},
};

// ---- row kernel ------------------------------------------------------------------------------

// (u, v) of the inverse of the listed function at z; false for a code outside the list.
inline bool map_conformal_z(int32_t code, double zx, double zy, double *u, double *v)
{
    switch (code)
    {
    case 0:
    {
        const double d = zx * zx + zy * zy - 2 * zx + 1;
        *u = d == 0 ? 0 : (zx * zx + zy * zy - 1) / d;
        *v = d == 0 ? 0 : 2 * zy / d;
        return true;
    }
    case 1:
    {
        double q = zx * zx + zy * zy;
        if (q == 0)
            q = 1;
        *u = zx / q, *v = -zy / q;
        return true;
    }
    case 2:
    {
        const double rho = std::sqrt(std::hypot(zx, zy));
        const double theta = rho == 0 ? 0 : std::atan2(zy, zx) / 2;
        *u = rho * std::cos(theta), *v = rho * std::sin(theta);
        return true;
    }
    case 3: *u = (zx * zx - zy * zy) / 2, *v = zx * zy; return true;
    case 4:
    case 6:
    {
        const double p = std::hypot(zx + 1, zy), m = std::hypot(zx - 1, zy);
        const double alpha = (p + m) / 2, beta = (p - m) / 2;
        const double root = std::sqrt(alpha * alpha - 1);
        if (code == 4)
            *u = std::fabs(beta) <= 1 ? std::asin(beta) : 0, *v = std::log(alpha - root);
        else
            *u = std::fabs(beta) <= 1 ? std::acos(beta) : 0, *v = -std::log(alpha + root);
        return true;
    }
    case 5:
    {
        const double a = std::atan(zx);
        *u = std::sin(a) * std::cosh(zy), *v = std::cos(a) * std::sinh(zy);
        return true;
    }
    case 7:
    {
        const double a = std::atan(zx);
        *u = std::cos(a) * std::cosh(zy), *v = -std::sin(a) * std::sinh(zy);
        return true;
    }
    case 8:
        *u = std::atan(2 * zx / (1 - zx * zx - zy * zy)) / 2;
        *v = std::log(((zy + 1) * (zy + 1) + zx * zx) / ((zy - 1) * (zy - 1) + zx * zx)) / 4;
        return true;
    case 9:
    {
        const double a = std::atan(zx), c = std::cos(2 * a) + std::cosh(2 * zy);
        *u = std::sin(2 * a) / c, *v = std::sinh(2 * zy) / c;
        return true;
    }
    case 10:
    {
        const double r = std::hypot(zx, zy);
        *u = r == 0 ? 0 : std::log(r), *v = r == 0 ? 0 : std::atan2(zy, zx);
        return true;
    }
    case 11: *u = std::exp(zx) * std::cos(zy), *v = std::exp(zx) * std::sin(zy); return true;
    case 12:
    {
        const double wx = zx * zx - 1, wy = 2 * zx * zy;
        const double rho = std::sqrt(std::hypot(wx, wy)), theta = std::atan2(wy, wx) / 2;
        *u = rho * std::cos(theta) + zx, *v = rho * std::sin(theta) + zy;
        return true;
    }
    case 13:
    {
        double q = zx * zx + zy * zy;
        if (q == 0)
            q = 0.00001;
        *u = zx * (q + 1) / (2 * q), *v = zy * (q - 1) / (2 * q);
        return true;
    }
    default: return false;
    }
}

struct conformal_map
{
    int32_t code, tile;
    double cx, cy, pre, post, right, top;

    void map(double x, double y, double *sx, double *sy) const
    {
        double u, v;
        if (!map_conformal_z(code, (x - cx) * pre, (y - cy) * pre, &u, &v))
        {
            *sx = 0, *sy = 0;
            return;
        }
        *sx = cx + post * u, *sy = cy + post * v;
        if (tile)
        {
            // Period W - 1: a source of exactly W - 1 wraps to 0.  A zero period gives a point
            // that is not a number, which samples the fallback.
            *sx = std::fmod(*sx, right), *sy = std::fmod(*sy, top);
            if (*sx < 0)
                *sx += right;
            if (*sy < 0)
                *sy += top;
        }
    }
};

// The full-size map of an input of width x height.  A zero scale (a one-pixel input, a
// magnification of 0) makes points that are not numbers; the loop gives them the fallback.
conformal_map make_conformal_map(const conformal_mapping_settings &s, int32_t width, int32_t height)
{
    const double right = width - 1, top = height - 1;
    const double M = std::max(right, top);
    return {s.code, s.tile, s.xc * right, s.yc * top, s.power1 / M, M / s.power2, right, top};
}

// A preview on the input reduced to the pane: every reduced pixel averages the full-size map at
// points spread over the full-size pixels it covers, each sampled on the reduced input.  Sampled
// once a pixel, the map's squeezed parts (it squeezes much of the image many times over) show
// one scattered point instead of the average of many that the full result reduced shows.
struct conformal_preview_map
{
    conformal_map full;
    double sx, sy;       // full-size pixels per reduced pixel
    double rright, rtop; // the reduced input's last column and row

    void map(double x, double y, double *px, double *py) const
    {
        double u, v;
        full.map((x + 0.5) * sx - 0.5, (y + 0.5) * sy - 0.5, &u, &v);
        if (!(u >= 0 && u <= full.right && v >= 0 && v <= full.top))
        {
            *px = -2, *py = -2;
            return;
        }
        // Inside the full input is inside the reduced one, up to its border pixels' centres.
        *px = std::clamp((u + 0.5) / sx - 0.5, 0.0, rright);
        *py = std::clamp((v + 0.5) / sy - 0.5, 0.0, rtop);
    }
};

// Points a side over a reduced pixel: enough to stand for its footprint's average without
// costing the full-size run.
constexpr int32_t conformal_preview_points = 4;

uint8_t process_conformal_preview(const conformal_mapping_settings &s, const pixel_buffer *in, pixel_buffer *out)
{
    const conformal_map full = make_conformal_map(s, s.full_width, s.full_height);
    const double sx = double(s.full_width) / in->width, sy = double(s.full_height) / in->height;
    const conformal_preview_map m{full, sx, sy, double(in->width - 1), double(in->height - 1)};
    const int32_t k =
        std::clamp(int32_t(std::ceil(std::max(sx, sy) - 1e-6)), int32_t(1), conformal_preview_points);
    point_map_grid grid;
    grid.count = 0;
    for (int32_t r = 0; r < k; r++)
        for (int32_t c = 0; c < k; c++, grid.count++)
            grid.offsets[grid.count][0] = (c + 0.5) / k - 0.5, grid.offsets[grid.count][1] = (r + 0.5) / k - 0.5;
    grid.bias = grid.count / 2;
    return run_point_map(u"Conformal Mapping", in, out, m, grid, point_map_fill{});
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_conformal_mapping(transformation_run *run)
{
    const auto &s = *static_cast<const conformal_mapping_settings *>(run->settings);
    const pixel_buffer *in = run->working_input;
    if (!in || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    if (alloc_output_like(in, run->output))
        return 1;
    if (s.full_width > in->width && s.full_height > in->height)
        return process_conformal_preview(s, in, run->output);
    const conformal_map m = make_conformal_map(s, in->width, in->height);
    point_map_grid grid;
    const int32_t n = s.antialias >= 1 && s.antialias <= 5 ? s.antialias : 0;
    if (n > 0)
    {
        const double d = n + 1;
        grid.count = 0;
        for (int r = -n; r <= n; r++)
            for (int c = -n; c <= n; c++, grid.count++)
                grid.offsets[grid.count][0] = c / d, grid.offsets[grid.count][1] = r / d;
    }
    return run_point_map(u"Conformal Mapping", in, run->output, m, grid, point_map_fill{});
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps conformal_mapping_steps = {
    .command = u"conformal_mapping",
    .title = u"Conformal Mapping",
    .settings_size = sizeof(conformal_mapping_settings),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<conformal_mapping_keys>,
    .parse_keys = parse_schema_keys<conformal_mapping_keys>,
    .process = process_conformal_mapping,
};

// ---- window ----------------------------------------------------------------------------------

void draw_conformal_centre(transformation_window *w, HDC dc, POINT c)
{
    draw_marker(dc, c.x, c.y, 1, &w->font);
}

constexpr point_overlay_kind conformal_centre = {offsetof(conformal_mapping_settings, xc),
                                                 offsetof(conformal_mapping_settings, yc), draw_conformal_centre};

int create_conformal_mapping_controls(transformation_window *w, int x, int y, int *width)
{
    const int height = create_schema_controls<conformal_mapping_keys>(w, x, y, width);
    open_point_overlay(w, &conformal_centre);
    return height;
}

void bind_conformal_preview_input(void *settings, int32_t full_width, int32_t full_height)
{
    auto *s = static_cast<conformal_mapping_settings *>(settings);
    s->full_width = full_width, s->full_height = full_height;
}

const transformation_window_steps conformal_mapping_window = {
    .steps = &conformal_mapping_steps,
    .class_name = u"conformal mapping",
    .help_topic = 820,
    .settings_menu = settings_menu_short,
    .has_amount = 0,
    .fixed_height = 1,
    .write_keys = write_schema_keys<conformal_mapping_keys>,
    .create_controls = create_conformal_mapping_controls,
    .wide_controls = slider_row_ids<conformal_mapping_keys>.data(),
    .refresh_controls = show_schema_controls<conformal_mapping_keys>,
    .control_message = take_schema_message<conformal_mapping_keys>,
    .window_message = point_overlay_window_message,
    .preview_at_pane_scale = 1,
    .bind_preview_input = bind_conformal_preview_input,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(conformal_mapping) = describe<conformal_mapping_window>(menu_conformal_mapping, u"Conformal");
