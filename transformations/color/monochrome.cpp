// Monochrome: a colour image made gray, optionally toned.  Each pixel passes four stages: a gray
// level by one of five methods (Extract Channel, Filter, Channel Mixer, Hue Curve,
// Hue-Saturation), the exposure and the brightness curve, an optional tiled gray texture, and a
// colour line that the level picks its colour from.  The amount blends the result.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "color/color_math.h"
#include "controls/colorline.h"
#include "controls/control_messages.h"
#include "controls/ui_font.h"
#include "controls/curve_record.h"
#include "controls/huesat.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "framework/amount_blend.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/image_tree.h"
#include "image/point_samplers.h"
#include "platform/win/win.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct monochrome_settings
{
    amount_settings amount;
    int32_t method;     // 0 Extract Channel, 1 Filter, 2 Channel Mixer, 3 Hue Curve, 4 Hue-Saturation
    int32_t colorspace; // of the Hue Curve: 0 HSV, 1 HSL
    int32_t make16;     // an 8-bit input worked and written at 16 bits
    int32_t channel;    // 0..9, of Extract Channel and Hue-Saturation
    int32_t filter_color[3];
    double ramt, gamt, bamt; // Channel Mixer weights
    double exposure;
    curve_record hue_curve;
    double change_factor;
    int32_t change_type; // 0 proportional to saturation, 1 independent of it
    huesat_points hue_sat;
    curve_record brightness_curve;
    colorline_record colorline;
    double texture_amt;
    double texture_scale; // 0.1..10
    int32_t mask_histogram;
    int32_t current_tab; // 0 Convert, 1 Curve, 2 Texture, 3 Tint
    int32_t input_wide;  // the working input is 16-bit: make16 defaults to 1
};

// ---- settings text ---------------------------------------------------------------------------

constexpr int channel_list_id = 124;
constexpr int previous_channel_id = 130;
constexpr int next_channel_id = 131;
constexpr int red_slider_id = 106;
constexpr int green_slider_id = 108;
constexpr int blue_slider_id = 111;

int weight_to_slider(double w)
{
    return round_to_int((w + 2) * 10008 / 5);
}
double weight_from_slider(int position)
{
    return position * 5.0 / 10008 - 2;
}
int exposure_to_slider(double e)
{
    return round_to_int(e * 10008 * 0.5);
}
double exposure_from_slider(int position)
{
    return position * 2.0 / 10008;
}
double monochrome_percent(double value)
{
    return value * 100;
}
bool is_mixer(const transformation_window *w)
{
    return static_cast<const monochrome_settings *>(w->run.settings)->method == 2;
}
bool has_channel(const transformation_window *w)
{
    const int32_t method = static_cast<const monochrome_settings *>(w->run.settings)->method;
    return method == 0 || method == 4;
}

#define FIELD(name) offsetof(monochrome_settings, name)
constexpr setting_key monochrome_keys[] = {
    {.name = u"method", .kind = key_kind::choice, .offset = FIELD(method), .max = 4, .control = key_control::popup,
     .control_id = 101, .label = u"Method:\0Extract Channel\0Filter\0Channel Mixer\0Hue Curve\0Hue-Saturation\0\u0001"},
    {.name = u"channel", .kind = key_kind::choice, .offset = FIELD(channel), .max = 9, .control = key_control::popup,
     .control_id = channel_list_id,
     .label = u"Channel:\0Luminance\0HSV V\0HSL L\0Red\0Green\0Blue\0Cyan\0Magenta\0Yellow\0White\0\u0001",
     .shown = has_channel},
    {.name = u"colorspace", .kind = key_kind::choice, .offset = FIELD(colorspace), .max = 1},
    {.name = u"make16", .kind = key_kind::choice, .offset = FIELD(make16), .max = 1, .no_default = 1},
    {.name = u"filter_color", .kind = key_kind::color, .offset = FIELD(filter_color), .fallback = 0xFFFFFF},
    {.name = u"ramt", .kind = key_kind::real, .offset = FIELD(ramt), .min = -2, .max = 3, .fallback = 0.3,
     .control = key_control::slider, .control_id = red_slider_id, .label = u"Red: %2f%%", .widest = u"Green: -200.00%",
     .to_slider = weight_to_slider, .from_slider = weight_from_slider, .shown = is_mixer,
     .label_value = monochrome_percent},
    {.name = u"gamt", .kind = key_kind::real, .offset = FIELD(gamt), .min = -2, .max = 3, .fallback = 0.6,
     .control = key_control::slider, .control_id = green_slider_id, .label = u"Green: %2f%%",
     .widest = u"Green: -200.00%", .to_slider = weight_to_slider, .from_slider = weight_from_slider,
     .shown = is_mixer, .label_value = monochrome_percent},
    {.name = u"bamt", .kind = key_kind::real, .offset = FIELD(bamt), .min = -2, .max = 3, .fallback = 0.1,
     .control = key_control::slider, .control_id = blue_slider_id, .label = u"Blue: %2f%%",
     .widest = u"Green: -200.00%", .to_slider = weight_to_slider, .from_slider = weight_from_slider,
     .shown = is_mixer, .label_value = monochrome_percent},
    {.name = u"exposure", .kind = key_kind::real, .offset = FIELD(exposure), .max = 2, .fallback = 1,
     .control = key_control::slider, .control_id = 113, .label = u"Exposure: %2f%%", .widest = u"Exposure: 200.00%",
     .to_slider = exposure_to_slider, .from_slider = exposure_from_slider, .label_value = monochrome_percent},
    {.name = u"hue_curve", .kind = key_kind::curve, .offset = FIELD(hue_curve)},
    {.name = u"change_factor", .kind = key_kind::real, .offset = FIELD(change_factor), .max = 4, .fallback = 1},
    {.name = u"change_type", .kind = key_kind::choice, .offset = FIELD(change_type), .max = 1},
    {.name = u"brightness_curve", .kind = key_kind::curve, .offset = FIELD(brightness_curve)},
};
// texture_scale reads in any size and is held to 0.1..10.
constexpr setting_key monochrome_texture_keys[] = {
    {.name = u"texture_amt", .kind = key_kind::real, .offset = FIELD(texture_amt), .max = 1, .fallback = 0.25},
    {.name = u"texture_scale", .kind = key_kind::real, .offset = FIELD(texture_scale), .min = -1e300, .max = 1e300,
     .fallback = 1},
    {.name = u"mask_histogram", .kind = key_kind::choice, .offset = FIELD(mask_histogram), .max = 1},
    {.name = u"current_tab", .kind = key_kind::choice, .offset = FIELD(current_tab), .max = 3},
};
#undef FIELD

void bind_monochrome_input(void *settings, const pixel_buffer *in)
{
    static_cast<monochrome_settings *>(settings)->input_wide = in && in->type == pixel_type_rgb48;
}

void set_monochrome_defaults(void *settings)
{
    auto *s = static_cast<monochrome_settings *>(settings);
    set_schema_defaults<monochrome_keys>(s);
    set_schema_defaults<monochrome_texture_keys>(s);
    s->make16 = s->input_wide ? 1 : 0;
    s->hue_curve.y[0] = s->hue_curve.y[1] = 128;
    init_default_huesat_points(&s->hue_sat, 1);
    for (int32_t &r : s->hue_sat.range)
        r = -1;
    init_default_colorline(&s->colorline);
}

bool parse_monochrome_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<monochrome_settings *>(settings);
    if (parse_schema_keys<monochrome_keys>(s, count, tokens) ||
        parse_schema_keys<monochrome_texture_keys>(s, count, tokens))
        return true;
    s->texture_scale = std::clamp(s->texture_scale, 0.1, 10.0);
    int at = 0;
    // The older form without the range limits wins when both are present.
    if (!find_arg(count, tokens, u"hue_sat", &at))
        parse_huesat_points_arg(count, tokens, u"hue_sat", &s->hue_sat, 0);
    else
        parse_huesat_points_arg(count, tokens, u"hue_sat1", &s->hue_sat, 1);
    for (int32_t &r : s->hue_sat.range)
        r = -1;
    parse_colorline_arg(count, tokens, u"colorline", &s->colorline);
    return false;
}

int write_monochrome_keys(const void *settings, char16_t *out, size_t size)
{
    const auto *s = static_cast<const monochrome_settings *>(settings);
    std::u16string line(size_t(colorline_text_size), u'\0'), points(size_t(huesat_text_size), u'\0');
    format_colorline(line.data(), line.size(), &s->colorline);
    format_huesat_points(points.data(), points.size(), &s->hue_sat);
    int n = write_schema_keys<monochrome_keys>(s, out, size);
    if (size_t(n) + 1 >= size)
        return n;
    n += format_text(out + n, size - size_t(n), u" colorline %s hue_sat1 %s", line.c_str(), points.c_str());
    if (size_t(n) + 1 >= size)
        return n;
    return n + write_schema_keys<monochrome_texture_keys>(s, out + n, size - size_t(n));
}

// ---- preparation -----------------------------------------------------------------------------

struct monochrome_state
{
    uint16_t *forward8;  // 256 entries on 0..4096
    uint8_t *back12;     // 4097
    uint16_t *forward16; // 65536
    uint16_t *back16;    // 65536
    huesat_evaluator *huesat;
    int16_t *const *huesat_table;
    uint8_t hue8[256], bright8[256];
    uint16_t hue16[65536], bright16[65536];
    int32_t line8[256][3];
    int32_t line16[65536][3];
    // Output samples (blue first) for 8-bit levels: after exposure, curve and line for Extract
    // Channel, after the curve and line for the mixer, whose exposure is taken before rounding.
    uint8_t channel_out8[256][3], mixer_out8[256][3];
    bool channel_identity, mixer_identity; // the table gives each level its own gray
};

void free_monochrome_state(transformation_run *run)
{
    auto *t = static_cast<monochrome_state *>(run->state);
    if (!t)
        return;
    free(t->forward8), free(t->back12), free(t->forward16), free(t->back16);
    t->forward8 = nullptr, t->back12 = nullptr, t->forward16 = nullptr, t->back16 = nullptr;
    if (t->huesat)
        free_huesat_evaluator(t->huesat);
    t->huesat = nullptr;
}

struct monochrome_job
{
    const monochrome_settings *s;
    const monochrome_state *t;
    const pixel_buffer *filter_image;  // null: the filter colour
    const pixel_buffer *texture;       // null: none
    bool texture_set;                  // the input is set, even without pixels
};

// ---- row kernel ------------------------------------------------------------------------------

inline int channel_level(int channel, int r, int g, int b)
{
    switch (channel)
    {
    case 1: return get_max3(r, g, b);
    case 2: return get_hsl_lightness(r, g, b);
    case 3: return r;
    case 4: return g;
    case 5: return b;
    case 6: return (g + b) / 2;
    case 7: return (r + b) / 2;
    case 8: return (r + g) / 2;
    case 9: return (r + g + b) / 3;
    default: return get_luma8(r, g, b);
    }
}

// Filter weights from an 8-bit or 16-bit colour, at the working depth.
template<bool wide>
inline void filter_weights(const monochrome_state *t, int r, int g, int b, bool sixteen, uint32_t *w)
{
    const int c[3] = {r, g, b};
    for (int i = 0; i < 3; i++)
        if (wide)
            w[i] = t->forward16[sixteen ? c[i] : bit_depth_8_to_16[size_t(c[i])]];
        else
            w[i] = t->forward8[sixteen ? bit_depth_16_to_8[size_t(c[i])] : c[i]];
}

// The level of stage 1 for a pixel at the working depth (r, g, b already widened).
template<bool wide>
inline int convert_level(const monochrome_job &job, int r, int g, int b, int32_t x, int32_t y)
{
    constexpr int top = wide ? 65535 : 255;
    const monochrome_settings *s = job.s;
    const monochrome_state *t = job.t;
    switch (s->method)
    {
    case 1:
    {
        uint32_t w[3];
        if (const pixel_buffer *f = job.filter_image)
        {
            const bool sixteen = f->type == pixel_type_gray16 || f->type == pixel_type_rgb48;
            const uint8_t *row = f->rows[y];
            const auto *row16 = reinterpret_cast<const uint16_t *>(row);
            int fr, fg, fb;
            switch (f->type)
            {
            case pixel_type_gray8: fr = fg = fb = row[x]; break;
            case pixel_type_rgb24: fb = row[3 * x], fg = row[3 * x + 1], fr = row[3 * x + 2]; break;
            case pixel_type_gray16: fr = fg = fb = row16[x]; break;
            default: fb = row16[3 * x], fg = row16[3 * x + 1], fr = row16[3 * x + 2];
            }
            filter_weights<wide>(t, fr, fg, fb, sixteen, w);
        }
        else
            filter_weights<wide>(t, s->filter_color[0], s->filter_color[1], s->filter_color[2], false, w);
        uint32_t k = w[0] + w[1] + w[2];
        k = k ? k : 1;
        if (wide)
            return t->back16[std::min<uint32_t>(w[0] * t->forward16[r] / k + w[1] * t->forward16[g] / k +
                                                     w[2] * t->forward16[b] / k,
                                                 65535)];
        return t->back12[std::min<uint32_t>(
            (w[0] * t->forward8[r] + w[1] * t->forward8[g] + w[2] * t->forward8[b]) / k, 4096)];
    }
    case 2:
    {
        // A weight sum of 0 gives level 0; a tiny one is held off the integer limits.
        const double sum = s->ramt + s->gamt + s->bamt;
        if (sum == 0)
            return 0;
        return round_to_int(std::clamp((r * s->ramt + g * s->gamt + b * s->bamt) / sum, -1e9, 1e9));
    }
    case 3:
    {
        int h, sat, unused;
        const bool hsl = s->colorspace == 1;
        if (wide)
            hsl ? convert_rgb16_to_hsl16(r, g, b, &h, &sat, &unused) : convert_rgb16_to_hsv16(r, g, b, &h, &sat, &unused);
        else
            hsl ? convert_rgb8_to_hsl12(r, g, b, &h, &sat, &unused) : convert_rgb8_to_hsv12(r, g, b, &h, &sat, &unused);
        const int base = hsl ? (std::min({r, g, b}) + std::max({r, g, b})) / 2 : get_max3(r, g, b);
        if (wide)
        {
            const int s2 = std::min(2 * sat, 65535);
            const double d = (t->hue16[h] * 2 - 65535) * s->change_factor;
            return base + round_to_int(s->change_type == 0 ? s2 / 65535.0 * d : d);
        }
        const int s2 = std::min(2 * sat, 4096);
        const int j = (h * 255 + 2048) / 4096;
        int d = round_to_int((t->hue8[j] * 2 - 255) * s->change_factor);
        if (s->change_type == 0)
            d = int(int64_t(d) * s2 / 4096);
        return base + d;
    }
    case 4:
    {
        const int level = channel_level(s->channel, r, g, b);
        const int v = wide ? apply_huesat_table16(t->huesat_table, r, g, b, level, nullptr)
                           : apply_huesat_table8(t->huesat_table, r, g, b, level, nullptr);
        return std::clamp(v, 0, top);
    }
    default: return channel_level(s->channel, r, g, b);
    }
}

// 8-bit levels from fixed weights (Extract Channel, Channel Mixer) without a texture: each row's
// levels first, in a loop the compiler can widen, then one table from level to output samples.
// The row loops are compiled twice: the three-byte pixels need byte shuffles to widen, which
// the baseline instruction set lacks.
template<int channel>
[[gnu::always_inline]] inline void channel_row_body(const uint8_t *__restrict src, uint8_t *__restrict level,
                                                    int32_t width)
{
    for (int32_t x = 0; x < width; x++)
        level[x] = uint8_t(channel_level(channel, src[3 * x + 2], src[3 * x + 1], src[3 * x]));
}

// clamped: the quotient may pass the integer limits (a tiny weight sum) and is held to +-1e9;
// otherwise the loop runs without that branch.
template<bool clamped>
[[gnu::always_inline]] inline void mixer_row_body(const uint8_t *__restrict src, uint8_t *__restrict level,
                                                  int32_t width, double ramt, double gamt, double bamt, double sum,
                                                  double exposure)
{
    // The weights and the exposure are finite, so rounding needs no NaN guard here.
    for (int32_t x = 0; x < width; x++)
    {
        double v = (src[3 * x + 2] * ramt + src[3 * x + 1] * gamt + src[3 * x] * bamt) / sum;
        if constexpr (clamped)
            v = std::clamp(v, -1e9, 1e9);
        const double e = int(v + std::copysign(0.5, v)) * exposure;
        const int q = int(e + std::copysign(0.5, e));
        level[x] = uint8_t(q < 0 ? 0 : q > 255 ? 255 : q);
    }
}

#if defined(__x86_64__)
template<int channel>
__attribute__((target("avx2"))) void channel_row_avx2(const uint8_t *src, uint8_t *level, int32_t width)
{
    channel_row_body<channel>(src, level, width);
}
__attribute__((target("avx2"))) void mixer_row_avx2(const uint8_t *src, uint8_t *level, int32_t width, double ramt,
                                                    double gamt, double bamt, double sum, double exposure)
{
    mixer_row_body<false>(src, level, width, ramt, gamt, bamt, sum, exposure);
}
const bool has_avx2 = __builtin_cpu_supports("avx2");
#endif

template<int channel>
void channel_row(const uint8_t *src, uint8_t *level, int32_t width)
{
#if defined(__x86_64__)
    if (has_avx2)
        return channel_row_avx2<channel>(src, level, width);
#endif
    channel_row_body<channel>(src, level, width);
}

void mixer_row(const monochrome_settings *s, const uint8_t *src, uint8_t *level, int32_t width)
{
    const double sum = s->ramt + s->gamt + s->bamt, ramt = s->ramt, gamt = s->gamt, bamt = s->bamt;
    const double exposure = s->exposure;
    if (sum == 0)
    {
        std::fill(level, level + width, uint8_t(0));
        return;
    }
    if ((std::abs(ramt) + std::abs(gamt) + std::abs(bamt)) * 255 / std::abs(sum) >= 1e9)
        return mixer_row_body<true>(src, level, width, ramt, gamt, bamt, sum, exposure);
#if defined(__x86_64__)
    if (has_avx2)
        return mixer_row_avx2(src, level, width, ramt, gamt, bamt, sum, exposure);
#endif
    mixer_row_body<false>(src, level, width, ramt, gamt, bamt, sum, exposure);
}

void levels_row(const monochrome_settings *s, const uint8_t *src, uint8_t *level, int32_t width)
{
    if (s->method == 2)
        return mixer_row(s, src, level, width);
    switch (s->channel)
    {
    case 1: return channel_row<1>(src, level, width);
    case 2: return channel_row<2>(src, level, width);
    case 3: return channel_row<3>(src, level, width);
    case 4: return channel_row<4>(src, level, width);
    case 5: return channel_row<5>(src, level, width);
    case 6: return channel_row<6>(src, level, width);
    case 7: return channel_row<7>(src, level, width);
    case 8: return channel_row<8>(src, level, width);
    case 9: return channel_row<9>(src, level, width);
    default: return channel_row<0>(src, level, width);
    }
}

template<int OC>
uint8_t monochrome_weights_band(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first,
                                int32_t last, const monochrome_job &job)
{
    const monochrome_settings *s = job.s;
    const monochrome_state *t = job.t;
    const bool mixer = s->method == 2;
    const uint8_t(*samples)[3] = mixer ? t->mixer_out8 : t->channel_out8;
    // A gray output whose table changes nothing takes the levels as they are.
    const bool direct = OC == 1 && (mixer ? t->mixer_identity : t->channel_identity);
    const int32_t width = in->width;
    std::vector<uint8_t> levels(static_cast<size_t>(width));
    for (int32_t y = first; y <= last; y++)
    {
        uint8_t *__restrict dst = out->rows[y];
        uint8_t *__restrict level = direct ? dst : levels.data();
        levels_row(s, in->rows[y], level, width);
        if (direct)
            ;
        else if constexpr (OC == 1)
            for (int32_t x = 0; x < width; x++)
                dst[x] = samples[level[x]][0];
        else
            for (int32_t x = 0; x < width; x++)
            {
                const uint8_t *c = samples[level[x]];
                dst[3 * x] = c[0], dst[3 * x + 1] = c[1], dst[3 * x + 2] = c[2];
            }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// S: the input's sample type; D: the output's; OC its channels.
template<typename S, typename D, int OC>
uint8_t monochrome_band(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first,
                        int32_t last, const monochrome_job &job)
{
    constexpr bool wide = sizeof(D) == 2;
    constexpr int top = wide ? 65535 : 255;
    const monochrome_settings *s = job.s;
    const monochrome_state *t = job.t;
    const pixel_buffer *tex = job.texture;
    const int32_t (*line)[3] = wide ? t->line16 : t->line8;
    for (int32_t y = first; y <= last; y++)
    {
        const S *src = reinterpret_cast<const S *>(in->rows[y]);
        D *dst = reinterpret_cast<D *>(out->rows[y]);
        for (int32_t x = 0; x < in->width; x++, src += 3)
        {
            int r = src[2], g = src[1], b = src[0];
            if (wide && sizeof(S) == 1)
                r = bit_depth_8_to_16[size_t(r)], g = bit_depth_8_to_16[size_t(g)], b = bit_depth_8_to_16[size_t(b)];
            int level = convert_level<wide>(job, r, g, b, x, y);
            level = std::clamp(round_to_int(level * s->exposure), 0, top);
            level = wide ? t->bright16[level] : t->bright8[level];
            if (job.texture_set)
            {
                double u = 0;
                if (tex)
                {
                    // The period is a pixel less than the texture; one pixel wide or high repeats it.
                    const double tx = tex->width > 1 ? std::fmod(x / s->texture_scale, tex->width - 1) : 0;
                    const double ty = tex->height > 1 ? std::fmod(y / s->texture_scale, tex->height - 1) : 0;
                    int q;
                    if (tex->type == pixel_type_gray8)
                    {
                        q = sample_gray8(tex, tx, ty, 0);
                        q = wide ? bit_depth_8_to_16[size_t(q)] : q;
                    }
                    else
                    {
                        q = sample_gray16(tex, tx, ty, 0);
                        q = wide ? q : bit_depth_16_to_8[size_t(q)];
                    }
                    u = 2 * q - top;
                }
                level = std::clamp(round_to_int(u * s->texture_amt + level), 0, top);
            }
            const int32_t *c = line[level];
            if constexpr (OC == 1)
                dst[x] = D(c[0]);
            else
                dst[3 * x] = D(c[2]), dst[3 * x + 1] = D(c[1]), dst[3 * x + 2] = D(c[0]);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

template<typename S>
uint8_t monochrome_input_band(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first,
                              int32_t last, const monochrome_job &job)
{
    if (sizeof(S) == 1 && !job.texture_set && (job.s->method == 0 || job.s->method == 2) &&
        (out->type == pixel_type_gray8 || out->type == pixel_type_rgb24))
        return out->type == pixel_type_gray8 ? monochrome_weights_band<1>(progress, in, out, first, last, job)
                                             : monochrome_weights_band<3>(progress, in, out, first, last, job);
    switch (out->type)
    {
    case pixel_type_gray8: return monochrome_band<S, uint8_t, 1>(progress, in, out, first, last, job);
    case pixel_type_rgb24: return monochrome_band<S, uint8_t, 3>(progress, in, out, first, last, job);
    case pixel_type_gray16: return monochrome_band<S, uint16_t, 1>(progress, in, out, first, last, job);
    default: return monochrome_band<S, uint16_t, 3>(progress, in, out, first, last, job);
    }
}

uint8_t convert_monochrome_rows(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first,
                                int32_t last, void *data)
{
    const monochrome_job &job = *static_cast<const monochrome_job *>(data);
    return in->type == pixel_type_rgb24 ? monochrome_input_band<uint8_t>(progress, in, out, first, last, job)
                                        : monochrome_input_band<uint16_t>(progress, in, out, first, last, job);
}

// ---- process ---------------------------------------------------------------------------------

bool fail_monochrome(transformation_run *run, const char16_t *message)
{
    copy_text_limited(run->img->error_text, message, image_text_size - 1);
    return true;
}

uint8_t process_monochrome(transformation_run *run)
{
    if (refuse_input_type(run, pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_rgb48)))
        return 1;
    const auto *s = static_cast<const monochrome_settings *>(run->settings);
    auto *t = static_cast<monochrome_state *>(run->state);
    const pixel_buffer *in = run->working_input;
    if (is_amount_neutral(&s->amount))
        return copy_pixel_buffer(in, run->output) ? 1 : 0;
    monochrome_job job{s, t, nullptr, nullptr, false};
    image *img = run->img;
    if (img && img->input_count > 0 && s->method == 1)
    {
        const pixel_buffer *f = get_input_pixel_buffer(img, 0);
        if (has_pixels(f))
        {
            if (f->width != in->width || f->height != in->height)
                return fail_monochrome(run, u"Image size mismatch");
            if (f->type < pixel_type_gray8 || f->type > pixel_type_rgb48)
                return fail_monochrome(run, u"Illegal input image type");
            job.filter_image = f;
        }
    }
    if (img && img->input_count > 1 && img->inputs[1])
    {
        job.texture_set = true;
        const pixel_buffer *tex = get_input_pixel_buffer(img, 1);
        if (has_pixels(tex))
        {
            if (tex->type != pixel_type_gray8 && tex->type != pixel_type_gray16)
                return fail_monochrome(run, u"The texture image must be a gray image");
            job.texture = tex;
        }
    }
    const bool wide = in->type == pixel_type_rgb48 || s->make16;
    bool gray = is_amount_exactly_full(&s->amount) && get_colorline_image_type(&s->colorline) != pixel_type_rgb24;
    const uint32_t type = gray ? (wide ? pixel_type_gray16 : pixel_type_gray8) : (wide ? pixel_type_rgb48 : pixel_type_rgb24);
    free_monochrome_state(run);
    if (s->method == 1 && make_gamma_tables(in, &t->forward8, &t->back12, &t->forward16, &t->back16))
        return 1;
    if (s->method == 4 && !(t->huesat = create_huesat_evaluator(&t->huesat_table, &s->hue_sat)))
        return 1;
    compute_curve_lut8(&s->hue_curve, t->hue8);
    if (wide)
        compute_curve_lut16(&s->hue_curve, t->hue16, false);
    compute_curve_lut8(&s->brightness_curve, t->bright8);
    if (wide)
        compute_curve_lut16(&s->brightness_curve, t->bright16, false);
    sample_colorline_rgb8(&s->colorline, t->line8, 256);
    if (wide)
        sample_colorline_rgb32(&s->colorline, t->line16, 65536);
    t->channel_identity = t->mixer_identity = true;
    for (int i = 0; i < 256; i++)
    {
        const int *c = t->line8[t->bright8[std::clamp(round_to_int(i * s->exposure), 0, 255)]];
        const int *m = t->line8[t->bright8[i]];
        for (int k = 0; k < 3; k++)
            t->channel_out8[i][k] = uint8_t(c[2 - k]), t->mixer_out8[i][k] = uint8_t(m[2 - k]);
        t->channel_identity &= c[0] == i && c[1] == i && c[2] == i;
        t->mixer_identity &= m[0] == i && m[1] == i && m[2] == i;
    }
    bool refused = false;
    get_run_mask(run, &refused);
    if (refused || alloc_run_output(run, type, true))
        return 1;
    const uint8_t result = run_strips(convert_monochrome_rows, u"Monochrome", in, run->output, &job, 1);
    if (result)
        return result;
    return apply_amount(in, run->output, &s->amount) ? 1 : 0;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps monochrome_steps = {
    .command = u"monochrome",
    .title = u"Monochrome",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(monochrome_settings),
    .state_size = sizeof(monochrome_state),
    .default_display = 2,
    .bind_input = bind_monochrome_input,
    .convert_input = promote_to_color,
    .set_defaults = set_monochrome_defaults,
    .parse_keys = parse_monochrome_keys,
    .process = process_monochrome,
    .free_state = free_monochrome_state,
};

// ---- window ----------------------------------------------------------------------------------

int create_monochrome_controls(transformation_window *w, int x, int y, int *width)
{
    const int height = create_schema_controls<monochrome_keys>(w, x, y, width);
    const char16_t *names[2] = {u"Prev", u"Next"};
    int left = x;
    for (int i = 0; i < 2; i++)
    {
        const int id = i ? next_channel_id : previous_channel_id;
        const int button_width = get_text_width(names[i], w->window, &w->font) + 2 * w->font.spacing;
        HWND button = CreateWindowExW(0, u"button", names[i], WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, left,
                                      y + height + w->font.spacing, button_width, w->font.button_height, w->window,
                                      (HMENU)(intptr_t)id, nullptr, nullptr);
        SendMessageW(button, WM_SETFONT, (WPARAM)w->font.font, 0);
        left += button_width + w->font.spacing;
    }
    const int closed = close_up_schema_rows<monochrome_keys>(w);
    return height + w->font.spacing + w->font.button_height + closed;
}

void refresh_monochrome_controls(transformation_window *w)
{
    show_schema_controls<monochrome_keys>(w);
    close_up_schema_rows<monochrome_keys>(w);
    for (int id : {previous_channel_id, next_channel_id})
        ShowWindow(GetDlgItem(w->window, id), has_channel(w) ? SW_SHOW : SW_HIDE);
}

// The mixer keeps its weights summing to 0.01 or more: the slider moved stops there.
void hold_mixer_sum(transformation_window *w, int id)
{
    auto *s = static_cast<monochrome_settings *>(w->run.settings);
    double *moved = id == red_slider_id ? &s->ramt : id == green_slider_id ? &s->gamt : &s->bamt;
    const double others = s->ramt + s->gamt + s->bamt - *moved;
    if (*moved + others > 0.01)
        return;
    *moved = 0.01 - others;
    refresh_monochrome_controls(w);
}

bool monochrome_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    auto *s = static_cast<monochrome_settings *>(w->run.settings);
    if (message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED &&
        (LOWORD(wparam) == previous_channel_id || LOWORD(wparam) == next_channel_id))
    {
        s->channel = LOWORD(wparam) == next_channel_id ? (s->channel + 1) % 10 : (s->channel + 9) % 10;
        refresh_monochrome_controls(w);
        return true;
    }
    const bool changed = take_schema_message<monochrome_keys>(w, message, wparam, lparam);
    if ((message == slider_moved_message || message == slider_released_message) &&
        (wparam == red_slider_id || wparam == green_slider_id || wparam == blue_slider_id))
        hold_mixer_sum(w, int(wparam));
    if (changed)
        refresh_monochrome_controls(w);
    return changed;
}

const transformation_window_steps monochrome_window = {
    .steps = &monochrome_steps,
    .class_name = u"monochrome",
    .help_topic = 1210,
    .mask_count = 1,
    .extra_input_count = 2,
    .keys_before_amount = 1,
    .reset_clears_inputs = 1,
    .write_keys = write_monochrome_keys,
    .create_controls = create_monochrome_controls,
    .refresh_controls = refresh_monochrome_controls,
    .control_message = monochrome_message,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(monochrome) = describe<monochrome_window>(menu_monochrome);
