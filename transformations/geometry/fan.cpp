// Fan: the image bent around a point.  "Fan" curls it into a sector of a ring (columns become
// rays, rows arcs) about an inner radius; "Full Circle" wraps its whole width once around a
// disc.  What the image does not cover takes a background colour.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

#include "controls/compass.h"
#include "controls/control_messages.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "framework/amount_settings.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/image_record.h"
#include "image/pixel_convert.h"
#include "transformations/geometry/point_map.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct fan_settings
{
    amount_settings amount; // unused: Fan has no amount
    double r0;              // inner radius in pixels; negative: infinite
    int32_t method;         // 0 fan, 1 full circle
    int32_t n;              // full circle size, 2..50000
    double angle;           // full circle rotation, degrees
    int32_t bg_color[3];    // R, G, B
};

constexpr double fan_any = 1e300;

// ---- settings text ---------------------------------------------------------------------------

// The far right of the slider is the infinite radius; elsewhere the radius in input heights
// follows the tangent.  The input height is not known here, so the slider works in heights of
// 100 pixels.
int fan_radius_to_slider(double r0)
{
    return r0 < 0 ? 10008 : clamp_int(round_to_int(std::atan(r0 / 100) * (2 / std::numbers::pi) * 10008), 0, 10008);
}
double fan_radius_from_slider(int p)
{
    return p >= 10008 ? -1 : std::tan(p * (std::numbers::pi / 2) / 10008) * 100;
}
bool is_fan_method(const transformation_window *w)
{
    return static_cast<const fan_settings *>(w->run.settings)->method != 1;
}
bool is_full_circle(const transformation_window *w)
{
    return !is_fan_method(w);
}
const char16_t *fan_radius_label(const transformation_window *w)
{
    return static_cast<const fan_settings *>(w->run.settings)->r0 < 0 ? u"Inner Radius: \u221e" : u"Inner Radius: %2f";
}

// The compass points down at 270 degrees, the rotation that puts the input's right column
// straight below the centre.
int fan_angle_to_compass(double angle)
{
    double u = angle + 90;
    if (u < 0)
        u += 360 * std::ceil(-u / 360);
    return round_to_int(u * compass_full_turn / 360);
}
double fan_angle_from_compass(int units)
{
    const double angle = units * 360.0 / compass_full_turn + 270;
    return angle > 360 ? angle - 360 * std::ceil((angle - 360) / 360) : angle;
}

constexpr setting_key fan_keys[] = {
    {.name = u"r0", .kind = key_kind::real, .offset = offsetof(fan_settings, r0), .min = -fan_any, .max = fan_any,
     .fallback = -1, .control = key_control::slider, .control_id = 101, .widest = u"Inner Radius: 999999.99",
     .to_slider = fan_radius_to_slider, .from_slider = fan_radius_from_slider, .shown = is_fan_method,
     .label_of = fan_radius_label, .row = 2},
    {.name = u"method", .kind = key_kind::choice, .offset = offsetof(fan_settings, method), .min = INT32_MIN,
     .max = INT32_MAX, .control = key_control::popup, .control_id = 103, .label = u"Method:\0Fan\0Full Circle\0\u0001"},
    {.name = u"n", .offset = offsetof(fan_settings, n), .min = INT32_MIN, .max = INT32_MAX, .fallback = 1000,
     .control = key_control::integer, .control_id = 104, .label = u"Output image size:", .widest = u"99999999",
     .field_min = 2, .field_max = 50000, .shown = is_full_circle, .row = 1},
    {.name = u"angle", .kind = key_kind::real, .offset = offsetof(fan_settings, angle), .min = -fan_any,
     .max = fan_any, .fallback = 270, .control = key_control::compass, .control_id = 105,
     .to_slider = fan_angle_to_compass, .from_slider = fan_angle_from_compass, .shown = is_full_circle, .row = 1},
    {.name = u"bg_color", .kind = key_kind::color, .offset = offsetof(fan_settings, bg_color), .fallback = 0xffffff,
     .control = key_control::swatch, .control_id = 102, .label = u"Background color:",
     .title = u"Background Color", .row = -1},
};

int write_fan_line(const transformation_window *w, char16_t *out, size_t size)
{
    char16_t keys[512];
    write_schema_keys<fan_keys>(w->run.settings, keys, 512);
    return format_text_c(out, size, u"fan 0%s display %d auto_preview %d", keys, w->run.display, w->run.auto_preview);
}

// ---- geometry --------------------------------------------------------------------------------

struct fan_geometry
{
    double theta, R, left, right, bottom, r0;
    int64_t width, height;
};

// The sector of the Fan method; r0 rises to the radius at which the input's width closes the
// circle when it would overlap itself.
fan_geometry compute_fan_geometry(int32_t W, int32_t H, double r0)
{
    fan_geometry g{};
    g.theta = W / (H / 2.0 + r0);
    if (!(g.theta <= 2 * std::numbers::pi))
    {
        g.theta = 2 * std::numbers::pi;
        r0 = (W / std::numbers::pi - H) / 2;
    }
    g.r0 = r0;
    g.R = H + r0;
    if (g.theta < std::numbers::pi)
    {
        g.right = g.R * std::sin(g.theta / 2);
        g.left = -g.right;
        g.bottom = r0 * std::cos(g.theta / 2);
    }
    else
    {
        g.right = g.R;
        g.left = -g.R;
        g.bottom = g.R * std::cos(g.theta / 2);
    }
    g.width = int64_t(round_to_int(g.right - g.left)) + 4;
    g.height = int64_t(round_to_int(g.R - g.bottom)) + 4;
    return g;
}

// ---- row kernels -----------------------------------------------------------------------------

struct fan_sector_map
{
    double left, bottom, r0, scale, half_width, right_column;

    void map(double x, double y, double *sx, double *sy) const
    {
        const double px = x + left, py = y + bottom;
        double f = std::numbers::pi / 2 - std::atan2(py, px);
        if (f > std::numbers::pi)
            f -= 2 * std::numbers::pi;
        else if (f < -std::numbers::pi)
            f += 2 * std::numbers::pi;
        double s = f * scale + half_width;
        // The straight sides of the sector are not blended with the background.
        if (s > -1 && s < 0)
            s = 0;
        else if (s > right_column && s < right_column + 1)
            s = right_column;
        *sx = s;
        *sy = std::sqrt(px * px + py * py) - r0;
    }
};

struct fan_circle_map
{
    double c, turn, right_column, top_row, n1;

    void map(double x, double y, double *sx, double *sy) const
    {
        const double px = x - c, py = y - c;
        const double d = std::sqrt(px * px + py * py);
        double phi = d == 0 ? 0 : std::atan2(py, px) + std::numbers::pi / 2;
        phi += turn;
        // One step into 0..2 pi: the turn is reduced beforehand, so no loop is needed.
        if (phi < 0)
            phi += 2 * std::numbers::pi;
        if (phi > 2 * std::numbers::pi)
            phi -= 2 * std::numbers::pi;
        *sx = right_column - right_column * phi / (2 * std::numbers::pi);
        *sy = top_row * 2 * d / n1;
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_fan(transformation_run *run)
{
    auto &s = *static_cast<fan_settings *>(run->settings);
    const pixel_buffer *in = run->working_input;
    auto fail = [run](const char16_t *text) -> uint8_t
    {
        copy_text_limited(run->img->error_text, text, image_text_size - 1);
        return 1;
    };
    if (!in || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
        return fail(u"Illegal input image type");
    // Any method but Full Circle is the fan.
    const bool circle = s.method == 1;
    if (circle && (s.n < 2 || s.n > 50000))
        return fail(u"Output image size must lie between 2 and 50000");
    if (!circle && !(s.r0 >= 0))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    const int r = s.bg_color[0] & 255, g = s.bg_color[1] & 255, b = s.bg_color[2] & 255;
    const bool gray = in->type == pixel_type_gray8 || in->type == pixel_type_gray16;
    uint32_t type = in->type;
    if (gray && (r != g || g != b))
        type = in->type == pixel_type_gray8 ? pixel_type_rgb24 : pixel_type_rgb48;
    point_map_fill fill = make_point_map_fill(type, r, g, b, false);
    fill.widen = type != in->type;
    const int32_t W = in->width, H = in->height;
    if (circle)
    {
        if (alloc_output_sized_like(in, s.n, s.n, run->output, type))
            return 1;
        const double turn = std::remainder((s.angle - 270) * std::numbers::pi / 180, 2 * std::numbers::pi);
        const fan_circle_map m{(s.n - 1) / 2.0, turn, W - 1.0, H - 1.0, s.n - 1.0};
        return run_point_map(u"Fan", in, run->output, m, point_map_grid{}, fill);
    }
    const fan_geometry geo = compute_fan_geometry(W, H, s.r0);
    if (!(geo.width >= 2 && geo.width <= 65535 && geo.height >= 2 && geo.height <= 65535))
        return fail(u"Output image is too large");
    s.r0 = geo.r0;
    if (alloc_output_sized_like(in, int32_t(geo.width), int32_t(geo.height), run->output, type))
        return 1;
    const fan_sector_map m{geo.left, geo.bottom, geo.r0, W / geo.theta, W / 2.0, W - 1.0};
    return run_point_map(u"Fan", in, run->output, m, point_map_grid{}, fill);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps fan_steps = {
    .command = u"fan",
    .title = u"Fan",
    .settings_size = sizeof(fan_settings),
    .default_display = 1,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<fan_keys>,
    .parse_keys = parse_schema_keys<fan_keys>,
    .process = process_fan,
};

// ---- window ----------------------------------------------------------------------------------

// The rows that follow the window's width.
constexpr int32_t fan_wide_controls[] = {100, 101, 0};

// The method's rows, in the place of the other method's.
int fan_create_controls(transformation_window *w, int x, int y, int *width)
{
    const int height = create_schema_controls<fan_keys>(w, x, y, width);
    return height + close_up_schema_rows<fan_keys>(w);
}

void fan_show_controls(transformation_window *w)
{
    show_schema_controls<fan_keys>(w);
    close_up_schema_rows<fan_keys>(w);
}

bool fan_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (!take_schema_message<fan_keys>(w, message, wparam, lparam))
        return false;
    if (message == popup_list_changed_message)
        fan_show_controls(w);
    return true;
}

const transformation_window_steps fan_window = {
    .steps = &fan_steps,
    .class_name = u"fan",
    .help_topic = 990,
    .same_size = 0,
    .has_amount = 0,
    .write_keys = write_schema_keys<fan_keys>,
    .create_controls = fan_create_controls,
    .wide_controls = fan_wide_controls,
    .refresh_controls = fan_show_controls,
    .control_message = fan_message,
    .before_confirm = commit_schema_fields<fan_keys>,
    .write_line = write_fan_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(fan) = describe<fan_window>(menu_fan);
