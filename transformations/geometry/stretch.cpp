// Stretch: the image scaled along one axis only, with its own scale for each of the three
// segments that two markers cut the axis into; the other axis keeps its size.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "framework/amount_settings.h"
#include "framework/run_entry.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/image_record.h"
#include "image/output_buffers.h"
#include "transformations/geometry/point_map.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct stretch_settings
{
    amount_settings amount; // unused: Stretch has no amount
    int32_t direction;      // 0 horizontal, 1 vertical
    double scale1, scale2, scale3; // left (bottom), middle, right (top)
    double marker1, marker2;       // fractions of (length - 1) along the axis
};

// Longer outputs are refused rather than allocated.
constexpr int64_t stretch_limit = 1000000;

// ---- settings text ---------------------------------------------------------------------------

// One third at 0, 1 at 5004, 3 at 10008, evenly in the logarithm.
int stretch_scale_to_slider(double s)
{
    if (!(s > 0))
        return 0;
    return clamp_int(round_to_int((std::log10(s) - std::log10(1.0 / 3)) / (std::log10(3.0) - std::log10(1.0 / 3)) *
                                  10008),
                     0, 10008);
}
double stretch_scale_from_slider(int v)
{
    return std::pow(10.0, std::log10(1.0 / 3) + (v / 10008.0) * (std::log10(3.0) - std::log10(1.0 / 3)));
}
double stretch_percent(double s)
{
    return s * 100;
}

bool is_stretch_vertical(const transformation_window *w)
{
    return static_cast<const stretch_settings *>(w->run.settings)->direction == 1;
}
const char16_t *stretch_first_label(const transformation_window *w)
{
    return is_stretch_vertical(w) ? u"Bottom Scale: %2zf%%" : u"Left Scale: %2zf%%";
}
const char16_t *stretch_last_label(const transformation_window *w)
{
    return is_stretch_vertical(w) ? u"Top Scale: %2zf%%" : u"Right Scale: %2zf%%";
}

constexpr double stretch_any = 1e300;

constexpr setting_key stretch_keys[] = {
    {.name = u"direction", .kind = key_kind::choice, .offset = offsetof(stretch_settings, direction),
     .min = INT32_MIN, .max = INT32_MAX, .control = key_control::popup, .control_id = 100,
     .label = u"Direction:\0Horizontal\0Vertical\0\u0001"},
    {.name = u"scale1", .kind = key_kind::real, .offset = offsetof(stretch_settings, scale1), .min = -stretch_any,
     .max = stretch_any, .fallback = 1, .control = key_control::slider, .control_id = 102,
     .widest = u"Bottom Scale: 300.00%", .to_slider = stretch_scale_to_slider,
     .from_slider = stretch_scale_from_slider, .label_of = stretch_first_label, .label_value = stretch_percent},
    {.name = u"scale2", .kind = key_kind::real, .offset = offsetof(stretch_settings, scale2), .min = -stretch_any,
     .max = stretch_any, .fallback = 1, .control = key_control::slider, .control_id = 104,
     .label = u"Middle Scale: %2zf%%", .widest = u"Middle Scale: 300.00%", .to_slider = stretch_scale_to_slider,
     .from_slider = stretch_scale_from_slider, .label_value = stretch_percent},
    {.name = u"scale3", .kind = key_kind::real, .offset = offsetof(stretch_settings, scale3), .min = -stretch_any,
     .max = stretch_any, .fallback = 1, .control = key_control::slider, .control_id = 106,
     .widest = u"Right Scale: 300.00%", .to_slider = stretch_scale_to_slider,
     .from_slider = stretch_scale_from_slider, .label_of = stretch_last_label, .label_value = stretch_percent},
    {.name = u"marker1", .kind = key_kind::real, .offset = offsetof(stretch_settings, marker1), .min = -stretch_any,
     .max = stretch_any, .fallback = 0.3333333333333333},
    {.name = u"marker2", .kind = key_kind::real, .offset = offsetof(stretch_settings, marker2), .min = -stretch_any,
     .max = stretch_any, .fallback = 0.6666666666666666},
};

// Older lines hold one middle scale under "scale"; the outer segments then keep their size.
bool parse_stretch_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<stretch_settings *>(settings);
    if (parse_schema_keys<stretch_keys>(s, count, tokens))
        return true;
    double old = 0;
    if (!get_double_arg(count, tokens, u"scale", &old))
    {
        s->scale1 = s->scale3 = 1;
        s->scale2 = old;
    }
    return false;
}

int write_stretch_line(const transformation_window *w, char16_t *out, size_t size)
{
    char16_t keys[512];
    write_schema_keys<stretch_keys>(w->run.settings, keys, 512);
    return format_text_c(out, size, u"stretch 0%s display %d auto_preview %d", keys, w->run.display,
                         w->run.auto_preview);
}

// ---- row kernel ------------------------------------------------------------------------------

// The piecewise linear map through (0, 0), (r, l), (u, m) and (N - 1, n - 1) along one axis.
struct stretch_axis
{
    double l, m, n, r, t, u, N;
    bool active;

    double map(double a) const
    {
        if (!active)
            return a;
        if (a <= r)
            return l > 0 && r > 0 ? a * l / r : a;
        if (a <= u)
            return l + (a - r) * (m - l) / t;
        return m < n - 1 && u < N - 1 ? m + (a - u) * (n - m - 1) / (N - u - 1) : a;
    }
};

struct stretch_map
{
    stretch_axis axis;
    bool vertical;

    void map(double x, double y, double *sx, double *sy) const
    {
        *sx = vertical ? x : axis.map(x);
        *sy = vertical ? axis.map(y) : y;
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_stretch(transformation_run *run)
{
    const auto &s = *static_cast<const stretch_settings *>(run->settings);
    const pixel_buffer *in = run->working_input;
    auto fail = [run](const char16_t *text) -> uint8_t
    {
        copy_text_limited(run->img->error_text, text, image_text_size - 1);
        return 1;
    };
    if (!in || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
        return fail(u"Illegal input image type");
    if (s.direction != 0 && s.direction != 1)
        return fail(u"Illegal stretch direction");
    if (!(s.scale1 > 0 && s.scale2 > 0 && s.scale3 > 0) || !std::isfinite(s.scale1 + s.scale2 + s.scale3))
        return fail(u"Stretch scales must be above 0");
    if (!(s.marker1 >= 0 && s.marker1 < s.marker2 && s.marker2 <= 1))
        return fail(u"Stretch markers must lie in order within 0 to 1");
    if (s.scale1 == 1 && s.scale2 == 1 && s.scale3 == 1)
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    const bool vertical = s.direction == 1;
    const int32_t n = vertical ? in->height : in->width;
    const int32_t l = round_to_int(s.marker1 * (n - 1)), m = round_to_int(s.marker2 * (n - 1));
    const int64_t r = round_to_int(l * s.scale1), t = round_to_int((m - l + 1) * s.scale2);
    const int64_t N = r + t + round_to_int(s.scale3 * (n - m - 1));
    if (N < 1 || N > stretch_limit)
        return fail(u"Output image is too large");
    const int32_t wide = vertical ? in->width : int32_t(N), high = vertical ? int32_t(N) : in->height;
    if (alloc_output_like(in, run->output, wide, high))
        return 1;
    const stretch_axis axis{double(l), double(m), double(n), double(r), double(t), double(r + t), double(N),
                            l < m && r < r + t};
    return run_point_map(u"Stretch", in, run->output, stretch_map{axis, vertical}, point_map_grid{},
                         point_map_fill{});
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps stretch_steps = {
    .command = u"stretch",
    .title = u"Stretch",
    .settings_size = sizeof(stretch_settings),
    .default_display = 2,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<stretch_keys>,
    .parse_keys = parse_stretch_keys,
    .process = process_stretch,
};

// ---- window ----------------------------------------------------------------------------------

const transformation_window_steps stretch_window = {
    .steps = &stretch_steps,
    .class_name = u"stretch",
    .help_topic = 1970,
    .has_amount = 0,
    .fixed_height = 1,
    .write_keys = write_schema_keys<stretch_keys>,
    .create_controls = create_schema_controls<stretch_keys>,
    .refresh_controls = show_schema_controls<stretch_keys>,
    .control_message = take_schema_message<stretch_keys>,
    .write_line = write_stretch_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(stretch) = describe<stretch_window>(menu_stretch);
