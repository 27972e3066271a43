// Purple Fringe: coloured fringes along high-contrast edges removed.  A pixel whose hue lies in
// the chosen range and that has a bright pixel within the radius takes the average colour of
// its clean neighbours at its own luminance, weighted by where its hue lies in the range and by
// the distance to the bright pixel.  The amount blends the result.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "foundation/pixel_math.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/pixel_primitives.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct defringe_settings
{
    amount_settings amount;
    int32_t radius;    // 0..32, half the side of the search window
    int32_t threshold; // 0..10008: a neighbour brighter than this is bright
    int32_t hue1, hue2, hue3, hue4; // hue strip positions 0..4096: ramp up, full, full, ramp down
};

// ---- settings text ---------------------------------------------------------------------------

constexpr int radius_slider_id = 104;
constexpr int threshold_slider_id = 106;

int radius_to_slider(double radius)
{
    return int(radius) * 10008 / 32;
}
double radius_from_slider(int position)
{
    return position * 32 / 10008;
}
int threshold_to_slider(double threshold)
{
    return 10008 - int(threshold);
}
double threshold_from_slider(int position)
{
    return 10008 - position;
}
double threshold_percent(double threshold)
{
    return threshold * 100 / 10008;
}

// The radius reads whole and is held to 0..32.
constexpr setting_key defringe_keys[] = {
    {.name = u"radius", .offset = offsetof(defringe_settings, radius), .min = INT32_MIN, .max = INT32_MAX,
     .fallback = 3, .control = key_control::slider, .control_id = radius_slider_id, .label = u"Radius: %d",
     .widest = u"Radius: 32", .to_slider = radius_to_slider, .from_slider = radius_from_slider},
    {.name = u"threshold", .offset = offsetof(defringe_settings, threshold), .max = 10008, .fallback = 900,
     .control = key_control::slider, .control_id = threshold_slider_id, .label = u"Threshold: %2f%%",
     .widest = u"Threshold: 100.00%", .to_slider = threshold_to_slider, .from_slider = threshold_from_slider,
     .label_value = threshold_percent},
    {.name = u"hue1", .offset = offsetof(defringe_settings, hue1), .max = 4096, .fallback = 1200},
    {.name = u"hue2", .offset = offsetof(defringe_settings, hue2), .max = 4096, .fallback = 1365},
    {.name = u"hue3", .offset = offsetof(defringe_settings, hue3), .max = 4096, .fallback = 2235},
    {.name = u"hue4", .offset = offsetof(defringe_settings, hue4), .max = 4096, .fallback = 2400},
};

bool parse_defringe_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<defringe_settings *>(settings);
    if (parse_schema_keys<defringe_keys>(s, count, tokens))
        return true;
    s->radius = std::clamp(s->radius, 0, 32);
    return false;
}

// ---- preparation -----------------------------------------------------------------------------

// The weight 0..255 of strip position p; crossed inner handles invert the range.
int get_hue_range_weight(int p, int hue1, int hue4, int hue2, int hue3)
{
    if (hue2 <= hue3)
    {
        const int lo = std::min(hue1, hue2), hi = std::max(hue4, hue3);
        if (p >= hue2 && p <= hue3)
            return 255;
        if (p >= lo && p < hue2)
            return (p - lo) * 255 / (hue2 - lo);
        if (p > hue3 && p <= hi)
            return 255 - (p - hue3) * 255 / (hi - hue3);
        return 0;
    }
    const int lo = std::min(hue4, hue3), hi = std::max(hue1, hue2);
    if (p >= hue3 && p <= hue2)
        return 0;
    if (p >= lo && p < hue3)
        return 255 - (p - lo) * 255 / (hue3 - lo);
    if (p > hue2 && p <= hi)
        return (p - hue2) * 255 / (hi - hue2);
    return 255;
}

struct defringe_state
{
    uint8_t weight[4097];
};

// The strip starts at green: a 12-bit hue h stands at position h - 1365.
inline int strip_position(int r8, int g8, int b8)
{
    int h, s, v;
    convert_rgb8_to_hsv12(r8, g8, b8, &h, &s, &v);
    const int p = h - 1365;
    return p < 0 ? p + 4096 : p;
}

// ---- row kernel ------------------------------------------------------------------------------

template<typename T>
inline int to8(T v)
{
    return sizeof(T) == 1 ? int(v) : int(bit_depth_16_to_8[v]);
}

struct defringe_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_rgb48);
    const pixel_buffer *input;
    const uint8_t *weight;
    int32_t radius;
    int32_t threshold;

    template<typename T, int, int>
    void row(const T *__restrict in, T *__restrict out, int32_t width, int32_t y) const
    {
        constexpr bool wide = sizeof(T) == 2;
        const int bright = threshold * (wide ? 65535 : 255) / 10008;
        const int r = radius;
        const double half = r / 2.0;
        const int32_t y0 = std::max(y - r, 0), y1 = std::min(y + r, input->height - 1);
        for (int32_t x = 0; x < width; x++)
        {
            const T *p = in + 3 * x;
            T *o = out + 3 * x;
            o[0] = p[0], o[1] = p[1], o[2] = p[2];
            const int r8 = to8(p[2]), g8 = to8(p[1]), b8 = to8(p[0]);
            const int w_hue = weight[strip_position(r8, g8, b8)];
            if (w_hue == 0)
                continue;
            const int32_t x0 = std::max(x - r, 0), x1 = std::min(x + r, width - 1);
            double nearest = -1;
            int64_t sum[3] = {}, n = 0;
            for (int32_t ny = y0; ny <= y1; ny++)
            {
                const T *row = reinterpret_cast<const T *>(input->rows[ny]);
                for (int32_t nx = x0; nx <= x1; nx++)
                {
                    const T *q = row + 3 * nx;
                    if (std::max({int(q[0]), int(q[1]), int(q[2])}) > bright)
                    {
                        const double d = std::hypot(double(nx - x), double(ny - y));
                        if (nearest < 0 || d < nearest)
                            nearest = d;
                    }
                    const int qr = to8(q[2]), qg = to8(q[1]), qb = to8(q[0]);
                    if (weight[strip_position(qr, qg, qb)] == 0)
                        sum[0] += qr, sum[1] += qg, sum[2] += qb, n++;
                }
            }
            if (nearest < 0)
                continue;
            int replacement[3] = {255, 255, 255};
            if (n > 0)
            {
                const int avg[3] = {int(sum[0] / n), int(sum[1] / n), int(sum[2] / n)};
                const int m = std::max({avg[0], avg[1], avg[2]});
                if (m > 0)
                    for (int c = 0; c < 3; c++)
                        replacement[c] = avg[c] * 255 / m;
            }
            // Half the radius as a real: the far corner of a 3-pixel window weighs 42.
            const int w_distance =
                nearest <= half ? 255 : std::max(0, 255 - round_to_int((nearest - half) * 233 / r));
            const int w = w_hue * w_distance / 255;
            const int luma = get_luma8(r8, g8, b8);
            for (int c = 0; c < 3; c++)
            {
                const int target = replacement[2 - c] * luma / 255;
                o[c] = T(wide ? mix8(p[c], bit_depth_8_to_16[size_t(target)], w) : mix8_table(p[c], target, w));
            }
        }
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_defringe(transformation_run *run)
{
    const auto *s = static_cast<const defringe_settings *>(run->settings);
    auto *t = static_cast<defringe_state *>(run->state);
    for (int p = 0; p <= 4096; p++)
        t->weight[p] = uint8_t(get_hue_range_weight(p, s->hue1, s->hue4, s->hue2, s->hue3));
    return process_rows(run, defringe_kernel{run->working_input, t->weight, s->radius, s->threshold},
                        {.writes_every_sample = true});
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps defringe_steps = {
    .command = u"defringe",
    .title = u"Purple Fringe",
    .version_title = u"Remove Purple Fringe",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(defringe_settings),
    .state_size = sizeof(defringe_state),
    .convert_input = promote_to_color,
    .set_defaults = set_schema_defaults<defringe_keys>,
    .parse_keys = parse_defringe_keys,
    .process = process_defringe,
};

// ---- window ----------------------------------------------------------------------------------

const transformation_window_steps defringe_window = {
    .steps = &defringe_steps,
    .class_name = u"defringe",
    .help_topic = 1300,
    .mask_count = 1,
    .keys_before_amount = 1,
    .write_keys = write_schema_keys<defringe_keys>,
    .create_controls = create_schema_controls<defringe_keys>,
    .refresh_controls = show_schema_controls<defringe_keys>,
    .control_message = take_schema_message<defringe_keys>,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(defringe) = describe<defringe_window>(menu_defringe);
