// Tint: each pixel's brightness picks a colour on a colour line, combined with the pixel by one
// of 22 blending modes; "Color Balance" instead reads each channel's own curve off the line.  A
// palette rotation, varied over the image by its own mask, shifts the position on the line.
// The amount blends the result.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "controls/amount_control.h"
#include "controls/colorline.h"
#include "controls/colorline_control.h"
#include "controls/control_messages.h"
#include "controls/image_select.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "framework/amount_blend.h"
#include "framework/probe.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/image_tree.h"
#include "platform/win/win.h"
#include "transformations/compositing/blend_operators.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct tint_settings
{
    amount_settings amount;   // mask slot 0
    amount_settings rotation; // mask slot 1, centred at 50 %: no rotation
    colorline_record colorline;
    int32_t monochrome;    // brightness channel: 0 Luminance, 1 HSV V, 2 HSL L
    int32_t blending_mode; // 0..21
    double exposure;       // of Filter and Subtractive Filter
    double strength;       // of the four difference modes
};

// ---- settings text ---------------------------------------------------------------------------

constexpr int rotation_control_id = 101;
constexpr int exposure_slider_id = 106;
constexpr int strength_slider_id = 108;
constexpr int tint_reference_select_id = 109;
constexpr int colorline_control_id = 102;
constexpr int brightness_list_id = 103;

bool shows_exposure(const transformation_window *w)
{
    const int32_t mode = static_cast<const tint_settings *>(w->run.settings)->blending_mode;
    return mode == 4 || mode == 5;
}
bool shows_strength(const transformation_window *w)
{
    const int32_t mode = static_cast<const tint_settings *>(w->run.settings)->blending_mode;
    return mode >= 12 && mode <= 15;
}
int tint_exposure_to_slider(double exposure)
{
    return round_to_int(std::pow(std::log2(std::max(exposure, 1.0)) / 4, 2.0 / 3.0) * 10008);
}
double tint_exposure_from_slider(int position)
{
    return std::pow(2.0, 4 * std::pow(position / 10008.0, 1.5));
}
int tint_strength_to_slider(double strength)
{
    return round_to_int(strength * 0.1 * 10008);
}
double tint_strength_from_slider(int position)
{
    return 10.0 * position / 10008;
}
double tint_percent(double value)
{
    return value * 100;
}

// Lists outside their choices read as the default.
constexpr setting_key tint_keys[] = {
    {.name = u"monochrome", .kind = key_kind::choice, .offset = offsetof(tint_settings, monochrome), .max = 2,
     .control = key_control::popup, .control_id = brightness_list_id, .label = u"Brightness Channel:\0Luminance\0HSV V\0HSL L\0\u0001"},
    {.name = u"blending_mode", .kind = key_kind::choice, .offset = offsetof(tint_settings, blending_mode), .max = 21,
     .fallback = 1, .control = key_control::popup, .control_id = 104,
     .label = u"Blending Mode:\0Color Balance\0Blend\0Lighten\0Darken\0Filter\0Subtractive Filter\0Soft Light\0"
              u"Reverse Soft Light\0Hard Light\0Reverse Hard Light\0Negative\0Add\0Subtract\0Reverse Subtract\0"
              u"Absolute Difference\0Offset Difference\0Color Burn\0Color Dodge\0Linear Burn\0Linear Light\0"
              u"Vivid Light\0Pin Light\0\u0001"},
    {.name = u"exposure", .kind = key_kind::real, .offset = offsetof(tint_settings, exposure), .max = 16,
     .fallback = 1, .control = key_control::slider, .control_id = exposure_slider_id,
     .label = u"Exposure Compensation: %2f", .widest = u"Exposure Compensation: 16.00",
     .to_slider = tint_exposure_to_slider, .from_slider = tint_exposure_from_slider, .shown = shows_exposure, .row = 2},
    {.name = u"strength", .kind = key_kind::real, .offset = offsetof(tint_settings, strength), .max = 10,
     .fallback = 1, .control = key_control::slider, .control_id = strength_slider_id, .label = u"Strength: %2f%%",
     .widest = u"Strength: 1000.00%", .to_slider = tint_strength_to_slider, .from_slider = tint_strength_from_slider,
     .shown = shows_strength, .label_value = tint_percent, .row = 2},
};

void init_rotation_amount(amount_settings *rotation, image *img)
{
    init_amount_settings(rotation, 1, 1, amount_mode_bipolar, u"Palette Rotation: ", u"Palette Rotation", img, -1,
                         img);
}

void set_tint_defaults(void *settings)
{
    auto *s = static_cast<tint_settings *>(settings);
    init_rotation_amount(&s->rotation, s->amount.owning_image);
    set_schema_defaults<tint_keys>(s);
    init_default_colorline(&s->colorline);
}

bool parse_tint_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<tint_settings *>(settings);
    parse_colorline_arg(count, tokens, u"colorline", &s->colorline);
    parse_amount_settings(count, tokens, u"rotation", &s->rotation);
    return parse_schema_keys<tint_keys>(s, count, tokens);
}

int write_tint_colorline(const void *settings, char16_t *out, size_t size)
{
    std::u16string line(size_t(colorline_text_size), u'\0');
    format_colorline(line.data(), line.size(), &static_cast<const tint_settings *>(settings)->colorline);
    return format_text(out, size, u" colorline %s", line.c_str());
}

int write_tint_keys(const void *settings, char16_t *out, size_t size)
{
    auto *s = const_cast<tint_settings *>(static_cast<const tint_settings *>(settings));
    const int n = write_schema_keys<tint_keys>(s, out, size);
    if (size_t(n) + 1 >= size)
        return n;
    char16_t rotation[amount_settings_text_size];
    format_amount_settings(rotation, &s->rotation);
    return n + format_text(out + n, size - size_t(n), u" rotation %s", rotation);
}

// ---- preparation -----------------------------------------------------------------------------

// The line through the average colours of 17 brightness bands of a reference image (RGB 8, or
// RGB 16 read at 8 bits); an empty band gives a black stop.
void build_tint_colorline(const pixel_buffer *reference, int32_t channel, colorline_record *line)
{
    int64_t sum[17][3] = {}, count[17] = {};
    const bool wide = reference->type == pixel_type_rgb48;
    for (int32_t y = 0; y < reference->height; y++)
    {
        const uint8_t *row = reference->rows[y];
        const auto *row16 = reinterpret_cast<const uint16_t *>(row);
        for (int32_t x = 0; x < reference->width; x++)
        {
            int c[3];
            for (int k = 0; k < 3; k++)
                c[k] = wide ? bit_depth_16_to_8[row16[3 * x + 2 - k]] : row[3 * x + 2 - k];
            const int level = channel == 1   ? get_max3(c[0], c[1], c[2])
                              : channel == 2 ? get_hsl_lightness(c[0], c[1], c[2])
                                             : get_luma8(c[0], c[1], c[2]);
            const int band = (level - 1) / 15;
            for (int k = 0; k < 3; k++)
                sum[band][k] += c[k];
            count[band]++;
        }
    }
    init_default_colorline(line);
    line->count = 17;
    for (int k = 0; k < 17; k++)
    {
        line->position[k] = k / 16.0;
        for (int c = 0; c < 3; c++)
            line->color[k][c] = count[k] ? int32_t(sum[k][c] / count[k]) : 0;
        if (k < 16)
            line->transition[k] = 3, line->path[k] = 5;
    }
}

struct tint_state
{
    int32_t line8[256][3];
    int32_t line16[65536][3];
    // With one rotation for the whole picture: each level's tint already rotated, blue first as
    // pixels are stored, in the samples' own size (a quarter or half the line's bytes, so the
    // lookups stay in the cache), and for 8 bits the mode's result for every tint and input.
    bool rotated;
    uint8_t rotated8[256][3];
    uint16_t rotated16[65536][3];
    uint8_t blend8[256][256]; // [tint][input]
};

struct tint_job
{
    const tint_settings *s;
    const tint_state *t;
    const pixel_buffer *rotation_mask; // null: one rotation for the whole image
    double a1, a2;
};

// ---- row kernel ------------------------------------------------------------------------------

// One output channel from the input channel i and the tint channel t; top is 255 or 65535.
template<int mode, bool wide>
inline int tint_channel(int i, int t, const tint_settings *s)
{
    constexpr int top = wide ? 65535 : 255;
    auto clamp = [](int64_t v) { return int(std::clamp<int64_t>(v, 0, top)); };
    switch (mode)
    {
    case 1: return t;
    case 2: return std::max(i, t);
    case 3: return std::min(i, t);
    case 4: return clamp(round_to_int(double(i) * t / top * s->exposure));
    case 5: return clamp(top - round_to_int(double(top - t) * (top - i) / top * s->exposure));
    case 6: return wide ? blend_soft_light16(i, t) : blend_soft_light8(i, t);
    case 7: return wide ? blend_soft_light16(t, i) : blend_soft_light8(t, i);
    case 8: return wide ? blend_hard_light16(i, t) : blend_hard_light8(i, t);
    case 9: return wide ? blend_hard_light16(t, i) : blend_hard_light8(t, i);
    case 10: return i ^ t;
    case 11: return clamp(i + t);
    case 12: return clamp(round_to_int((i - t) * s->strength));
    case 13: return clamp(round_to_int((t - i) * s->strength));
    case 14: return clamp(round_to_int(std::abs(i - t) * s->strength));
    case 15: return clamp(round_to_int((i - t) * s->strength + (wide ? 32768 : 128)));
    case 16:
        if (t == 0)
            return 0;
        return wide ? clamp(round_to_int(65535 - (65535.0 - i) * 65535 / t)) : clamp(255 + (255 * i - 65025) / t);
    case 17:
        if (i == top)
            return top;
        return wide ? clamp(round_to_int(double(t) * 65535 / (65535 - i))) : clamp(t * 255 / (255 - i));
    case 18: return clamp(i + t - top);
    case 19: return wide ? blend_linear_light16(i, t) : blend_linear_light8(i, t);
    case 20: return wide ? blend_vivid_light16(i, t) : blend_vivid_light8(i, t);
    case 21: return wide ? blend_pin_light16(i, t) : blend_pin_light8(i, t);
    default: return t;
    }
}

// The shift along the line at each pixel of a row: the one rotation, or the rotation mask's
// blend of the two amounts.
struct row_rotation
{
    const tint_job &job;
    int span;
    int fixed;
    const uint8_t *mask8;
    bool mask_wide;

    row_rotation(const tint_job &j, int32_t y, int line_span)
        : job(j), span(line_span), fixed(round_to_int(j.a1 * line_span)),
          mask8(j.rotation_mask ? j.rotation_mask->rows[y] : nullptr),
          mask_wide(j.rotation_mask && j.rotation_mask->type == pixel_type_gray16)
    {
    }
    int at(int32_t x) const
    {
        if (!mask8)
            return fixed;
        const double m = mask_wide ? reinterpret_cast<const uint16_t *>(mask8)[x] / 65535.0 : mask8[x] / 255.0;
        return round_to_int(((1 - m) * job.a2 + m * job.a1) * span);
    }
};

inline int tint_level(int32_t monochrome, int r, int g, int b)
{
    return monochrome == 1 ? get_max3(r, g, b) : monochrome == 2 ? get_hsl_lightness(r, g, b) : get_luma8(r, g, b);
}

// The blend of a run of samples with their tints (both blue first): one loop over every sample,
// compiled again for wider vectors (the 16-bit light modes convert doubles to 64-bit integers,
// which only the widest set does in vectors).
template<int mode, typename T>
[[gnu::always_inline]] inline void blend_samples_body(const T *__restrict in, const int32_t *__restrict tint,
                                                      T *__restrict out, int32_t n, const tint_settings *s)
{
    for (int32_t k = 0; k < n; k++)
        out[k] = T(tint_channel<mode, sizeof(T) == 2>(in[k], tint[k], s));
}

#if defined(__x86_64__)
template<int mode, typename T>
__attribute__((target("avx2"))) void blend_samples_avx2(const T *in, const int32_t *tint, T *out, int32_t n,
                                                        const tint_settings *s)
{
    blend_samples_body<mode, T>(in, tint, out, n, s);
}
template<int mode, typename T>
__attribute__((target("avx512f,avx512dq,avx512vl,avx512bw"))) void blend_samples_avx512(const T *in,
                                                                                      const int32_t *tint, T *out,
                                                                                      int32_t n,
                                                                                      const tint_settings *s)
{
    blend_samples_body<mode, T>(in, tint, out, n, s);
}
const bool tint_has_avx2 = __builtin_cpu_supports("avx2");
const bool tint_has_avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
#endif

template<int mode, typename T>
void blend_samples(const T *in, const int32_t *tint, T *out, int32_t n, const tint_settings *s)
{
#if defined(__x86_64__)
    if (tint_has_avx512)
        return blend_samples_avx512<mode, T>(in, tint, out, n, s);
    if (tint_has_avx2)
        return blend_samples_avx2<mode, T>(in, tint, out, n, s);
#endif
    blend_samples_body<mode, T>(in, tint, out, n, s);
}

// Colour pixels with a blending mode: the tints of a run of pixels first, then their blend.
template<int mode, typename T>
void tint_colour_row(const T *in, T *out, int32_t width, int32_t y, const tint_job &job)
{
    constexpr bool wide = sizeof(T) == 2;
    constexpr int span = wide ? 65536 : 256, wrap = span - 1;
    constexpr int32_t run = 512;
    const int32_t (*line)[3] = wide ? job.t->line16 : job.t->line8;
    const tint_settings *s = job.s;
    const row_rotation rotation(job, y, span);
    int32_t tint[3 * run];
    for (int32_t x0 = 0; x0 < width; x0 += run)
    {
        const int32_t n = std::min(run, width - x0);
        const T *src = in + 3 * x0;
        for (int32_t x = 0; x < n; x++)
        {
            const int level = tint_level(s->monochrome, src[3 * x + 2], src[3 * x + 1], src[3 * x]);
            // Indices wrap by Euclidean modulo: a negative rotation never reads before the table.
            const int32_t *c = line[(level + rotation.at(x0 + x)) & wrap];
            tint[3 * x] = c[2], tint[3 * x + 1] = c[1], tint[3 * x + 2] = c[0];
        }
        blend_samples<mode, T>(src, tint, out + 3 * x0, 3 * n, s);
    }
}

// Colour pixels through the rotated tints: 8 bits through the mode's table too, 16-bit Blend
// straight from the tints, the other 16-bit modes through the vector blend.
template<int mode, typename T>
void tint_rotated_row(const T *__restrict in, T *__restrict out, int32_t width, const tint_job &job)
{
    const int32_t monochrome = job.s->monochrome;
    if constexpr (sizeof(T) == 1)
    {
        const uint8_t(*tints)[3] = job.t->rotated8;
        const uint8_t(*blend)[256] = job.t->blend8;
        for (int32_t x = 0; x < width; x++, in += 3, out += 3)
        {
            const uint8_t *c = tints[tint_level(monochrome, in[2], in[1], in[0])];
            out[0] = blend[c[0]][in[0]], out[1] = blend[c[1]][in[1]], out[2] = blend[c[2]][in[2]];
        }
    }
    else if constexpr (mode == 1)
    {
        const uint16_t(*tints)[3] = job.t->rotated16;
        for (int32_t x = 0; x < width; x++, in += 3, out += 3)
        {
            const uint16_t *c = tints[tint_level(monochrome, in[2], in[1], in[0])];
            out[0] = c[0], out[1] = c[1], out[2] = c[2];
        }
    }
    else
    {
        constexpr int32_t run = 512;
        const uint16_t(*tints)[3] = job.t->rotated16;
        int32_t tint[3 * run];
        for (int32_t x0 = 0; x0 < width; x0 += run)
        {
            const int32_t n = std::min(run, width - x0);
            const T *src = in + 3 * x0;
            for (int32_t x = 0; x < n; x++)
            {
                const uint16_t *c = tints[tint_level(monochrome, src[3 * x + 2], src[3 * x + 1], src[3 * x])];
                tint[3 * x] = c[0], tint[3 * x + 1] = c[1], tint[3 * x + 2] = c[2];
            }
            blend_samples<mode, T>(src, tint, out + 3 * x0, 3 * n, job.s);
        }
    }
}

template<int mode, typename T, int C>
void tint_row(const T *__restrict in, T *__restrict out, int32_t width, int32_t y, const tint_job &job)
{
    if constexpr (mode != 0 && C == 3)
        return job.t->rotated ? tint_rotated_row<mode, T>(in, out, width, job)
                              : tint_colour_row<mode, T>(in, out, width, y, job);
    constexpr bool wide = sizeof(T) == 2;
    constexpr int span = wide ? 65536 : 256, wrap = span - 1;
    const int32_t (*line)[3] = wide ? job.t->line16 : job.t->line8;
    const tint_settings *s = job.s;
    const row_rotation rotation(job, y, span);
    for (int32_t x = 0; x < width; x++, in += C, out += 3)
    {
        const int r = rotation.at(x);
        int v[3];
        if constexpr (C == 1)
            v[0] = v[1] = v[2] = in[0];
        else
            v[0] = in[2], v[1] = in[1], v[2] = in[0];
        int o[3];
        // Indices wrap by Euclidean modulo: a negative rotation never reads before the table.
        if constexpr (mode == 0)
            for (int c = 0; c < 3; c++)
                o[c] = line[(v[c] + r) & wrap][c];
        else
        {
            const int level = C == 1 ? v[0] : tint_level(s->monochrome, v[0], v[1], v[2]);
            const int32_t *tint = line[(level + r) & wrap];
            for (int c = 0; c < 3; c++)
                o[c] = tint_channel<mode, wide>(v[c], tint[c], s);
        }
        out[0] = T(o[2]), out[1] = T(o[1]), out[2] = T(o[0]);
    }
}

template<typename T, int C, int... modes>
void tint_row_by_mode(int mode, const T *in, T *out, int32_t width, int32_t y, const tint_job &job,
                      std::integer_sequence<int, modes...>)
{
    ((mode == modes ? tint_row<modes, T, C>(in, out, width, y, job) : void()), ...);
}

struct tint_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                      pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48) |
                                      row_widening_bit;
    const tint_job *job;

    template<typename T, int channels, int>
    void row(const T *in, T *out, int32_t width, int32_t y) const
    {
        tint_row_by_mode<T, channels>(job->s->blending_mode, in, out, width, y, *job,
                                      std::make_integer_sequence<int, 22>());
    }
};

// The tints rotated by the one rotation, when every sample of the line fits the depth.
template<typename T, int span>
bool rotate_tints(const int32_t (*line)[3], int rotation, T (*tints)[3])
{
    constexpr int top = span - 1;
    for (int level = 0; level < span; level++)
    {
        const int32_t *c = line[(level + rotation) & top];
        for (int k = 0; k < 3; k++)
        {
            if (c[2 - k] < 0 || c[2 - k] > top)
                return false;
            tints[level][k] = T(c[2 - k]);
        }
    }
    return true;
}

template<int mode>
void fill_blend_table8(uint8_t (*table)[256], const tint_settings *s)
{
    for (int t = 0; t < 256; t++)
        for (int i = 0; i < 256; i++)
            table[t][i] = uint8_t(tint_channel<mode, false>(i, t, s));
}

template<int... modes>
void fill_blend_table8_by_mode(int mode, uint8_t (*table)[256], const tint_settings *s,
                               std::integer_sequence<int, modes...>)
{
    ((mode == modes ? fill_blend_table8<modes>(table, s) : void()), ...);
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_tint(transformation_run *run)
{
    auto *s = static_cast<tint_settings *>(run->settings);
    auto *t = static_cast<tint_state *>(run->state);
    const pixel_buffer *in = run->working_input;
    const bool wide = in && (in->type == pixel_type_gray16 || in->type == pixel_type_rgb48);
    if (wide)
        sample_colorline_rgb32(&s->colorline, t->line16, 65536);
    else
        sample_colorline_rgb8(&s->colorline, t->line8, 256);
    tint_job job{s, t, nullptr, (s->rotation.amount - 5004) / 5004.0, 0};
    if (s->rotation.second_amount != -1 && in)
    {
        const pixel_buffer *mask = get_amount_mask_image(&s->rotation);
        if (mask && mask->width == in->width && mask->height == in->height &&
            (mask->type == pixel_type_gray8 || mask->type == pixel_type_gray16))
        {
            job.rotation_mask = mask;
            job.a2 = (s->rotation.second_amount - 5004) / 5004.0;
        }
    }
    t->rotated = false;
    if (in && !job.rotation_mask && s->blending_mode != 0)
    {
        const int span = wide ? 65536 : 256;
        const int rotation = row_rotation(job, 0, span).fixed;
        t->rotated = wide ? rotate_tints<uint16_t, 65536>(t->line16, rotation, t->rotated16)
                          : rotate_tints<uint8_t, 256>(t->line8, rotation, t->rotated8);
        if (t->rotated && !wide)
            fill_blend_table8_by_mode(s->blending_mode, t->blend8, s, std::make_integer_sequence<int, 22>());
    }
    return process_rows(run, tint_kernel{&job},
                        {.output_type = wide ? pixel_type_rgb48 : pixel_type_rgb24, .writes_every_sample = true});
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps tint_steps = {
    .command = u"tint",
    .title = u"Tint",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(tint_settings),
    .state_size = sizeof(tint_state),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_tint_defaults,
    .parse_keys = parse_tint_keys,
    .process = process_tint,
};

// ---- window ----------------------------------------------------------------------------------

tint_settings *tint_settings_of(transformation_window *w)
{
    return static_cast<tint_settings *>(w->run.settings);
}

image *tint_reference(transformation_window *w)
{
    image *img = w->run.img;
    return img && img->input_count > 0 ? img->inputs[0] : nullptr;
}

// A reference image with pixels makes the colour line anew, and the line control shows it.
void rebuild_tint_colorline(transformation_window *w)
{
    image *img = w->run.img;
    const pixel_buffer *reference = img && img->input_count > 0 ? get_input_pixel_buffer(img, 0) : nullptr;
    if (has_pixels(reference) && (reference->type == pixel_type_rgb24 || reference->type == pixel_type_rgb48))
        build_tint_colorline(reference, tint_settings_of(w)->monochrome, &tint_settings_of(w)->colorline);
    if (HWND line = GetDlgItem(w->window, colorline_control_id))
        set_colorline_in_control(line, &tint_settings_of(w)->colorline);
}

// Where the colour under the probe lies on the line: its brightness by the chosen channel.
int get_tint_probe_level(void *data, const probe_event *event)
{
    const auto to8 = [](int32_t c) { return int(bit_depth_16_to_8[size_t(std::clamp(c, 0, 65535))]); };
    return tint_level(tint_settings_of(static_cast<transformation_window *>(data))->monochrome, to8(event->red),
                      to8(event->green), to8(event->blue));
}

void move_control(HWND window, int id, int dy)
{
    HWND control = GetDlgItem(window, id);
    if (!control || dy == 0)
        return;
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT *>(&r), 2);
    SetWindowPos(control, nullptr, r.left, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int client_top(HWND window, int id)
{
    RECT r{};
    GetWindowRect(GetDlgItem(window, id), &r);
    POINT corner{r.left, r.top};
    ScreenToClient(window, &corner);
    return corner.y;
}

int create_tint_controls(transformation_window *w, int x, int y, int *width)
{
    tint_settings *s = tint_settings_of(w);
    s->rotation.owning_image = s->rotation.base_image = w->run.img;
    if (w->run.img && w->run.img->input_count > 0)
        set_input_caption(w->run.img, 0, u"Reference");
    RECT r{};
    GetWindowRect(w->amount, &r);
    const int amount_width = r.right - r.left, spacing = w->font.spacing;
    // The two lists first; the exposure or strength row goes under the colour line below.
    int rows_width = 0;
    create_schema_controls<tint_keys>(w, x, y, &rows_width);
    int top = client_top(w->window, exposure_slider_id - 1);
    HWND control = create_amount_control(x, top, amount_width, w->window, rotation_control_id, &s->rotation);
    GetWindowRect(control, &r);
    top += r.bottom - r.top + spacing;
    HWND select = create_image_select(x, top, w->window, w->run.img, u"Reference Image:", u"", -1, 0, 0,
                                      tint_reference_select_id, 0, (1 << pixel_type_rgb24) | (1 << pixel_type_rgb48),
                                      -1, -1, w->run.img, 0, nullptr);
    set_image_select_choice(select, -1, 0, 0, tint_reference(w));
    GetWindowRect(select, &r);
    top += r.bottom - r.top + spacing;
    HWND line = create_colorline_control_ex(x, top, amount_width, w->window, colorline_control_id, 0, true, w,
                                            get_tint_probe_level);
    set_colorline_in_control(line, &s->colorline);
    GetWindowRect(line, &r);
    top += r.bottom - r.top + spacing;
    // Both rows stand in the same place; one shows at a time.
    for (int id : {exposure_slider_id, strength_slider_id})
    {
        const int dy = top - client_top(w->window, id - 1);
        move_control(w->window, id - 1, dy);
        move_control(w->window, id, dy);
    }
    const int slider_height = client_top(w->window, exposure_slider_id) - client_top(w->window, exposure_slider_id - 1);
    GetWindowRect(GetDlgItem(w->window, exposure_slider_id), &r);
    const int bottom = top + slider_height + int(r.bottom - r.top);
    *width = std::max({amount_width, rows_width, int(r.right - r.left)});
    return bottom - y;
}

void refresh_tint_controls(transformation_window *w)
{
    tint_settings *s = tint_settings_of(w);
    s->rotation.owning_image = s->rotation.base_image = w->run.img;
    set_amount_control_settings(GetDlgItem(w->window, rotation_control_id), &s->rotation);
    set_image_select_choice(GetDlgItem(w->window, tint_reference_select_id), -1, 0, 0, tint_reference(w));
    rebuild_tint_colorline(w);
    show_schema_controls<tint_keys>(w);
}

bool tint_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    tint_settings *s = tint_settings_of(w);
    HWND rotation = GetDlgItem(w->window, rotation_control_id);
    if (message == amount_changed_message && wparam == rotation_control_id)
    {
        get_amount_control_settings(rotation, &s->rotation);
        w->amount_just_changed = 1;
        return true;
    }
    if (message == reopen_mask_message && wparam == 1)
    {
        reopen_amount_mask_window(rotation);
        return false;
    }
    if (message == mask_changed_message && lparam == 1)
    {
        SendMessageW(rotation, mask_changed_message, wparam, 0);
        return false;
    }
    image *img = w->run.img;
    // A line edited by hand replaces the reference image.
    if (message == control_clicked_message)
    {
        set_colorline_probe_active(GetDlgItem(w->window, colorline_control_id), true);
        return false;
    }
    if (message == colorline_changed_message && wparam == colorline_control_id)
    {
        get_colorline_from_control(GetDlgItem(w->window, colorline_control_id), &s->colorline);
        if (img && img->input_count > 0 && img->inputs[0])
        {
            img->inputs[0] = nullptr;
            set_image_select_choice(GetDlgItem(w->window, tint_reference_select_id), -1, 0, 0, nullptr);
        }
        return true;
    }
    if (message == image_select_changed_message && wparam == tint_reference_select_id && img && img->input_count > 0)
    {
        int r = 0, g = 0, b = 0;
        image *chosen = nullptr;
        get_image_select_choice(GetDlgItem(w->window, tint_reference_select_id), &r, &g, &b, &chosen);
        img->inputs[0] = chosen;
        set_input_caption(img, 0, u"Reference");
        rebuild_tint_colorline(w);
        return true;
    }
    const bool changed = take_schema_message<tint_keys>(w, message, wparam, lparam);
    if (changed && message == popup_list_changed_message && wparam == brightness_list_id)
        rebuild_tint_colorline(w);
    if (changed)
        show_schema_controls<tint_keys>(w);
    return changed;
}

void close_rotation_mask(transformation_window *w)
{
    close_amount_mask(&tint_settings_of(w)->rotation);
    close_colorline_pickers(GetDlgItem(w->window, colorline_control_id));
}

const transformation_window_steps tint_window = {
    .steps = &tint_steps,
    .class_name = u"tint",
    .help_topic = 1500,
    .mask_count = 2,
    .extra_input_count = 1,
    .write_keys = write_tint_keys,
    .write_leading_keys = write_tint_colorline,
    .create_controls = create_tint_controls,
    .refresh_controls = refresh_tint_controls,
    .control_message = tint_control_message,
    .close_own_masks = close_rotation_mask,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(tint) = describe<tint_window>(menu_tint);
