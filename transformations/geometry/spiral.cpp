// Spiral: the image twisted inside a circle about a centre, each pixel taken from the same
// distance at an angle turned by one of four laws of the distance; outside the circle the image
// stays.  Optional supersampling, and edges that can be frozen so the twist fades toward the
// border.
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
#include "transformations/geometry/pane_overlay.h"
#include "transformations/geometry/point_map.h"
#include "transformations/geometry/point_overlay.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct spiral_settings
{
    // Nothing in process_spiral or the window code reads it, yet it counts toward the
    // settings_size given to the framework.
    amount_settings amount; // unused: Spiral has no amount
    int32_t type;           // 0 linear, 1 logarithmic, 2 hyperbolic, 3 solid
    int32_t antialias;      // samples per axis, 1..3
    int32_t freeze;
    // The key table gives these two no control. The window reaches them by offset through the
    // point overlay set up in spiral_centre.
    double xc, yc; // centre as fractions of (width - 1), (height - 1)
    double spin;   // radians
    double radius; // fraction of min(width - 1, height - 1) / 2
};

// ---- settings text ---------------------------------------------------------------------------

int spiral_spin_to_slider(double spin)
{
    // Maps -4..4 radians evenly onto 0..10008, so no spin sits at 5004 and a spin of 1 at 5 *
    // 10008 / 8 = 6255. A spin typed outside that range pins the slider to an end, while the
    // setting itself keeps its value.
    return clamp_int(round_to_int((spin + 4) * 10008 / 8), 0, 10008);
}
double spiral_spin_from_slider(int v)
{
    // Inverse of spiral_spin_to_slider. One slider step is 8 / 10008, about 0.0008 radians, and
    // 5004 gives exactly 0.
    return v * 8.0 / 10008 - 4;
}
int spiral_radius_to_slider(double radius)
{
    // Radius 0..2 over the same 10008 steps: the default of 1 lands on 5004, and larger radii stop
    // at the right end.
    return clamp_int(round_to_int(radius * 10008 / 2), 0, 10008);
}
double spiral_radius_from_slider(int v)
{
    return v * 2.0 / 10008;
}

// Bound for the real keys, far wider than the sliders reach, so a settings line can carry a spin
// or radius that no slider position stands for.
constexpr double spiral_any = 1e300;

// One table serves defaults, parsing, writing and the controls. The names in the type label must
// stay in the order of the cases in spiral_map::map. The antialias key accepts the whole int32
// range and just its edit field is held to 1..3, which is why process_spiral checks the value
// again.
constexpr setting_key spiral_keys[] = {
    {.name = u"type", .kind = key_kind::choice, .offset = offsetof(spiral_settings, type), .min = INT32_MIN,
     .max = INT32_MAX, .control = key_control::popup, .control_id = 100,
     .label = u"Type:\0Linear\0Logarithmic\0Hyperbolic\0Solid\0\u0001"},
    {.name = u"antialias", .offset = offsetof(spiral_settings, antialias), .min = INT32_MIN, .max = INT32_MAX,
     .fallback = 1, .control = key_control::integer, .control_id = 105, .label = u"Antialias:", .widest = u"99",
     .field_min = 1, .field_max = 3, .row = 3},
    {.name = u"freeze", .offset = offsetof(spiral_settings, freeze), .min = INT32_MIN, .max = INT32_MAX,
     .control = key_control::check, .control_id = 106, .label = u"Freeze edges", .row = 4},
    {.name = u"xc", .kind = key_kind::real, .offset = offsetof(spiral_settings, xc), .min = -spiral_any,
     .max = spiral_any, .fallback = 0.5, .format = u"%4f"},
    {.name = u"yc", .kind = key_kind::real, .offset = offsetof(spiral_settings, yc), .min = -spiral_any,
     .max = spiral_any, .fallback = 0.5, .format = u"%4f"},
    {.name = u"spin", .kind = key_kind::real, .offset = offsetof(spiral_settings, spin), .min = -spiral_any,
     .max = spiral_any, .fallback = 1.0, .control = key_control::slider, .control_id = 102, .label = u"Spin: %2f",
     .format = u"%4f", .to_slider = spiral_spin_to_slider, .from_slider = spiral_spin_from_slider, .row = 2},
    {.name = u"radius", .kind = key_kind::real, .offset = offsetof(spiral_settings, radius), .min = -spiral_any,
     .max = spiral_any, .fallback = 1.0, .control = key_control::slider, .control_id = 104,
     .label = u"Radius: %2f", .format = u"%4f", .to_slider = spiral_radius_to_slider,
     .from_slider = spiral_radius_from_slider, .row = 1},
};

// ---- row kernel ------------------------------------------------------------------------------

struct spiral_map
{
    int32_t type, freeze;
    // Centre and radius in pixels; right and top are the last column and row, not the width and
    // height.
    double cx, cy, r, spin, right, top;

    // Works backwards: takes an output point and returns the input point whose colour belongs
    // there.
    void map(double x, double y, double *sx, double *sy) const
    {
        const double dx = x - cx, dy = y - cy;
        const double d = std::sqrt(dx * dx + dy * dy);
        // The centre has no angle, and the hyperbolic law would divide by d = 0 there. A zero or
        // negative r makes d >= r true for each point, so the whole image stays.
        if (d == 0 || d >= r || r == 0)
        {
            *sx = x, *sy = y;
            return;
        }
        // With spin 1 and d = r / 2 the laws give -0.5, -0.69, 1 and 1. The first three fall to 0
        // at d = r and so join the still image smoothly; solid keeps its full turn up to the rim
        // and shows an edge there. An unknown type leaves the turn at 0, which maps the point to
        // itself.
        double turn = 0;
        switch (type)
        {
        case 0: turn = spin * (d / r - 1); break;
        case 1: turn = spin * std::log(d / r); break;
        case 2: turn = spin * (r / d - 1); break;
        case 3: turn = spin; break;
        default: break;
        }
        const double theta = std::atan2(dy, dx) + turn;
        double f = 1;
        // The weight is 0 on the border and 1 at the image's middle: with right = top = 100, the
        // point (25, 50) gets 2 * 0.25 = 0.5, halfway between twisted and still. The range test
        // keeps sample points beyond the border from getting a negative weight. An image one pixel
        // wide or high has r = 0 and has already returned, so right and top are not 0 as divisors.
        if (freeze == 1 && x >= 0 && x <= right && y >= 0 && y <= top)
            f = 2 * std::min(std::min(x / right, (right - x) / right), std::min(y / top, (top - y) / top));
        *sx = f * (cx + d * std::cos(theta)) + (1 - f) * x;
        *sy = f * (cy + d * std::sin(theta)) + (1 - f) * y;
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_spiral(transformation_run *run)
{
    const auto &s = *static_cast<const spiral_settings *>(run->settings);
    const pixel_buffer *in = run->working_input;
    // Relies on the pixel types being numbered in a row from gray8 to rgb48.
    if (!in || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    // Must come before the grid is filled, because the branches below know just 2 and 3 and leave
    // 1 to the grid's defaults.
    if (s.antialias < 1 || s.antialias > 3)
    {
        copy_text_limited(run->img->error_text, u"Antialias must lie between 1 and 3", image_text_size - 1);
        return 1;
    }
    if (alloc_output_like(in, run->output))
        return 1;
    // For a 101 by 81 image these are 100 and 80, so the default settings put the centre at (50,
    // 40) with a radius of 40.
    const double right = in->width - 1, top = in->height - 1;
    // Filled by position, so the values must follow the field order of spiral_map.
    const spiral_map m{s.type, s.freeze, right * s.xc, top * s.yc, std::min(right, top) * 0.5 * s.radius,
                       s.spin, right, top};
    point_map_grid grid;
    if (s.antialias == 2)
    {
        // Four x, y pairs, copied as eight doubles in a row; this needs grid.offsets to hold
        // doubles in the same pair layout. The bias is half the count.
        const double o[4][2] = {{-0.5, -0.5}, {0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}};
        std::copy(&o[0][0], &o[0][0] + 8, &grid.offsets[0][0]);
        grid.count = 4, grid.bias = 2;
    }
    else if (s.antialias == 3)
    {
        // Nine samples, x changing fastest; entry 4 is the pixel's own position. The bias is 9 / 2
        // rounded down.
        const double steps[3] = {-0.667, 0, 0.667};
        for (int j = 0; j < 3; j++)
            for (int i = 0; i < 3; i++)
                grid.offsets[3 * j + i][0] = steps[i], grid.offsets[3 * j + i][1] = steps[j];
        grid.count = 9, grid.bias = 4;
    }
    return run_point_map(u"Spiral", in, run->output, m, grid, point_map_fill{});
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps spiral_steps = {
    .command = u"spiral",
    .title = u"Spiral",
    .settings_size = sizeof(spiral_settings),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<spiral_keys>,
    .parse_keys = parse_schema_keys<spiral_keys>,
    .process = process_spiral,
};

// ---- window ----------------------------------------------------------------------------------

// The centre's square and the circle the spiral turns inside.
void draw_spiral_circle(transformation_window *w, HDC dc, POINT c)
{
    // Repeats the centre and radius formulas of process_spiral, so a change to either must be made
    // in both or the circle no longer bounds the twist.
    const auto &s = *static_cast<const spiral_settings *>(w->run.settings);
    const pixel_buffer *in = w->run.working_input;
    if (!in)
        return;
    const double right = in->width - 1, top = in->height - 1;
    const double px = right * s.xc, py = top * s.yc, r = std::min(right, top) * 0.5 * s.radius;
    draw_marker(dc, c.x, c.y, 1, &w->font);
    // Two opposite corners of the circle's box. Their order in the window can differ from their
    // order in the image, so the call below sorts each pair with min and max.
    const POINT a = input_window_point(px + r, py + r), b = input_window_point(px - r, py - r);
    Ellipse(dc, std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
}

// Tells the shared point overlay where the centre lies within the settings and what to draw for
// it.
constexpr point_overlay_kind spiral_centre = {offsetof(spiral_settings, xc), offsetof(spiral_settings, yc),
                                              draw_spiral_circle};

int create_spiral_controls(transformation_window *w, int x, int y, int *width)
{
    const int height = create_schema_controls<spiral_keys>(w, x, y, width);
    // Opening the overlay here pairs with point_overlay_window_message in spiral_window, which
    // passes it the window's later messages.
    open_point_overlay(w, &spiral_centre);
    return height;
}

// The rows that follow the window's width.
constexpr int32_t spiral_wide_controls[] = {101, 102, 103, 104, 0};

// Apart from creating the controls, the window runs on shared functions instantiated with
// spiral_keys, so a new setting mostly needs just a new table row.
const transformation_window_steps spiral_window = {
    .steps = &spiral_steps,
    .class_name = u"spiral",
    .help_topic = 1410,
    .has_amount = 0,
    .write_keys = write_schema_keys<spiral_keys>,
    .create_controls = create_spiral_controls,
    .wide_controls = spiral_wide_controls,
    .refresh_controls = show_schema_controls<spiral_keys>,
    .control_message = take_schema_message<spiral_keys>,
    .window_message = point_overlay_window_message,
    .before_confirm = commit_schema_fields<spiral_keys>,
    .preview_at_pane_scale = 1,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(spiral) = describe<spiral_window>(menu_spiral);
