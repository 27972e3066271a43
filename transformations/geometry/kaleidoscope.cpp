// Kaleidoscope: a wedge cut from the input about a centre, its first edge pointing at a second
// point whose distance is the wedge's radius, repeated straight or mirrored all the way round
// into a new square image.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>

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

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct kaleidoscope_settings
{
    amount_settings amount; // unused: no amount
    // The centre and the second point as fractions of (width - 1), (height - 1); a replayed
    // line puts them on whole pixels of its input.
    double xc, yc, xc1, yc1;
    int32_t n;     // wedges around the circle, 2..1000
    int32_t style; // 0 left, 1 right, 2 left reflected, 3 right reflected
    int32_t circular;
    const pixel_buffer *input;
};

// ---- settings text ---------------------------------------------------------------------------

constexpr double kaleidoscope_any = 1e300;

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
     .control = key_control::slider, .control_id = 100, .label = u"Repeat Factor: %d",
     .to_slider = [](double v) { return clamp_int(round_to_int((v - 2) * 10008 / 998), 0, 10008); },
     .from_slider = [](int p) { return 2.0 + round_to_int(p * 998.0 / 10008); }},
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
    return length > 1 ? round_to_int(f * (length - 1)) / double(length - 1) : 0;
}

bool parse_kaleidoscope_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<kaleidoscope_settings *>(settings);
    if (parse_schema_keys<kaleidoscope_keys>(s, count, tokens))
        return true;
    const int32_t w = s->input ? s->input->width : 0, h = s->input ? s->input->height : 0;
    double *fields[4] = {&s->xc, &s->yc, &s->xc1, &s->yc1};
    const char16_t *const names[4] = {u"xc", u"yc", u"xc1", u"yc1"};
    for (int k = 0; k < 4; k++)
    {
        int at = 0;
        if (!find_arg(count, tokens, names[k], &at))
            *fields[k] = snap_kaleidoscope_fraction(*fields[k], k % 2 ? h : w);
    }
    return false;
}

// ---- row kernel ------------------------------------------------------------------------------

struct kaleidoscope_map
{
    double xc, yc, half, wedge, f;
    int32_t style, circular, half_int;

    void map(double x, double y, double *sx, double *sy) const
    {
        const double px = x - half, py = y - half;
        double d = std::sqrt(px * px + py * py);
        if (circular && d >= half_int)
        {
            *sx = *sy = std::numeric_limits<double>::quiet_NaN();
            return;
        }
        double a = std::atan2(py, px);
        if (a < 0)
            a += 2 * std::numbers::pi;
        const double c = std::fmod(a, wedge);
        double e = c;
        switch (style)
        {
        case 1: e = -c; break;
        case 2: e = c > wedge / 2 ? wedge - c : c; break;
        case 3: e = c > wedge / 2 ? -(wedge - c) : -c; break;
        default: break;
        }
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
    if (!in || in->type < pixel_type_gray8 || in->type > pixel_type_rgb48)
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    if (s.n < 2 || s.n > 1000)
    {
        copy_text_limited(run->img->error_text, u"Repeat factor must lie between 2 and 1000", image_text_size - 1);
        return 1;
    }
    const double right = in->width - 1, top = in->height - 1;
    const double xc = s.xc * right, yc = s.yc * top, xc1 = s.xc1 * right, yc1 = s.yc1 * top;
    const int64_t r = round_to_int(std::hypot(xc - xc1, yc - yc1));
    const int64_t size = 2 * r < 7 ? 8 : 2 * r;
    if (size > 65535)
    {
        copy_text_limited(run->img->error_text, u"Output image is too large", image_text_size - 1);
        return 1;
    }
    const auto side = int32_t(size);
    if (alloc_output_like(in, run->output, side, side))
        return 1;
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
    char16_t keys[512];
    write_schema_keys<kaleidoscope_keys>(w->run.settings, keys, 512);
    return format_text_c(out, size, u"kaleidoscope 0%s display %d auto_preview %d", keys, w->run.display,
                         w->run.auto_preview);
}

const transformation_window_steps kaleidoscope_window = {
    .steps = &kaleidoscope_steps,
    .class_name = u"kaleidoscope",
    .help_topic = 1110,
    .same_size = 0,
    .has_amount = 0,
    .fixed_size = 1,
    .write_keys = write_schema_keys<kaleidoscope_keys>,
    .create_controls = create_schema_controls<kaleidoscope_keys>,
    .refresh_controls = show_schema_controls<kaleidoscope_keys>,
    .control_message = take_schema_message<kaleidoscope_keys>,
    .write_line = write_kaleidoscope_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(kaleidoscope) = describe<kaleidoscope_window>(menu_kaleidoscope);
