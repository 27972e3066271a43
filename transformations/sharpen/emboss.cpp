// Emboss: a relief lit from one side.  Each pixel takes the difference of two samples of the
// input placed symmetrically about it, a radius away along an angle, times a height, added to
// mid-gray (Normal) or to the pixel itself (Shadow).  RGB images work on the HSV value, the
// HSL lightness (both keep the hue) or each channel.  The amount and its mask blend the result
// with the input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "controls/compass.h"
#include "controls/control_messages.h"
#include "controls/slider.h"
#include "foundation/pixel_math.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/byte_table_lookup.h"
#include "image/color_models.h"
#include "image/exact_byte_tables.h"
#include "image/pixel_loop_clones.h"
#include "image/pixel_primitives.h"
#include "platform/win/win.h"
#include "transformations/control_rows.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct emboss_settings
{
    amount_settings amount;
    double radius; // pixels from the pixel to each sample point
    double angle;  // degrees, counter-clockwise from the right, y growing upwards
    double height; // factor on the difference
    int32_t shadow;
    int32_t colorspace; // 0 HSV, 1 HSL, 2 RGB; RGB inputs only
};

constexpr int32_t emboss_space_hsv = 0;
constexpr int32_t emboss_space_hsl = 1;
constexpr int32_t emboss_space_rgb = 2;

// ---- settings text ---------------------------------------------------------------------------

// The sliders cover 0..10; a line may carry any value.
int emboss_ten_to_slider(double value)
{
    return clamp_int(round_to_int(value * slider_scale / 10), 0, slider_scale);
}
double emboss_ten_from_slider(int position)
{
    return position * 10.0 / slider_scale;
}

constexpr setting_key emboss_keys[] = {
    {.name = u"radius",
     .kind = key_kind::real,
     .offset = offsetof(emboss_settings, radius),
     .min = -1e300,
     .max = 1e300,
     .fallback = 1,
     .control = key_control::slider,
     .control_id = 102,
     .label = u"Radius: %1f",
     .widest = u"Radius: 10.0",
     .format = u"%4f",
     .to_slider = emboss_ten_to_slider,
     .from_slider = emboss_ten_from_slider},
    {.name = u"angle",
     .kind = key_kind::real,
     .offset = offsetof(emboss_settings, angle),
     .min = -1e300,
     .max = 1e300,
     .fallback = -45,
     .format = u"%4f"},
    {.name = u"height",
     .kind = key_kind::real,
     .offset = offsetof(emboss_settings, height),
     .min = -1e300,
     .max = 1e300,
     .fallback = 1,
     .control = key_control::slider,
     .control_id = 106,
     .label = u"Height: %1f",
     .widest = u"Height: 10.0",
     .format = u"%4f",
     .to_slider = emboss_ten_to_slider,
     .from_slider = emboss_ten_from_slider},
    {.name = u"shadow",
     .kind = key_kind::integer,
     .offset = offsetof(emboss_settings, shadow),
     .min = -2147483648.0,
     .max = 2147483647.0,
     .control = key_control::popup,
     .control_id = 103,
     .label = u"Method:\0Normal\0Shadow\0\u0001"},
    {.name = u"colorspace",
     .kind = key_kind::choice,
     .offset = offsetof(emboss_settings, colorspace),
     .max = 2,
     .control = key_control::popup,
     .control_id = 107,
     .label = u"Color Space:\0HSV\0HSL\0RGB\0\u0001",
     .refuse_outside = 1},
};

// ---- row kernel ------------------------------------------------------------------------------

// A sample offset split once per run: whole pixels and the 16-bit weight of the fraction.
struct emboss_offset
{
    int64_t pixels_x, pixels_y;
    uint32_t weight_x, weight_y;
    uint8_t mix_x[256], mix_y[256]; // 8-bit: the rounded part of a mix by each weight
};

emboss_offset split_emboss_offset(double dx, double dy, bool eight_bit)
{
    emboss_offset o{};
    o.pixels_x = split_sample_position(to_sample_fixed(dx), &o.weight_x, eight_bit);
    o.pixels_y = split_sample_position(to_sample_fixed(dy), &o.weight_y, eight_bit);
    build_byte_mix_table(int(o.weight_x >> 8), o.mix_x);
    build_byte_mix_table(int(o.weight_y >> 8), o.mix_y);
    return o;
}

// 8-bit: columns from .. to - 1 whose points x + offset split alike, with that split.
struct emboss_span
{
    int32_t from, to;
    emboss_offset o;
};

struct emboss_job
{
    const pixel_buffer *input;
    emboss_offset a, b; // the two sample points' offsets from the pixel
    int32_t factor;     // the height in 1/1024
    bool shadow;
    int32_t colorspace;
    // 8-bit samples split each point's own position, (x + dx, y + dy) and (x - dx, y - dy): an
    // offset within a rounding of the grid of weights splits otherwise than the sum with a
    // column or a row may.  Rows split as they come; columns that split otherwise than the
    // offset itself make spans over the whole row (none for most offsets).
    double dy;
    const emboss_span *spans_a, *spans_b;
    int32_t span_count_a, span_count_b;
};

// The spans of the columns' points x + d, none when every column splits as d does.
void split_emboss_columns(double d, int32_t width, std::vector<emboss_span> *spans)
{
    spans->clear();
    for (int32_t x = 0; x < width; x++)
    {
        uint32_t weight = 0;
        const int64_t pixels = split_sample_position(to_sample_fixed(x + d), &weight, true) - x;
        if (!spans->empty() && spans->back().o.pixels_x == pixels && spans->back().o.weight_x >> 8 == weight >> 8)
        {
            spans->back().to = x + 1;
            continue;
        }
        emboss_span span{x, x + 1, {}};
        span.o.pixels_x = pixels, span.o.weight_x = weight;
        build_byte_mix_table(int(weight >> 8), span.o.mix_x);
        spans->push_back(span);
    }
    if (spans->size() == 1)
        spans->clear();
}

// The row of a point at height v and its weight down, the down mix's table remade when the
// weight changes.
int64_t split_emboss_row(double v, emboss_offset *o)
{
    uint32_t weight = 0;
    const int64_t row = split_sample_position(to_sample_fixed(v), &weight, true);
    if (weight >> 8 != o->weight_y >> 8)
        build_byte_mix_table(int(weight >> 8), o->mix_y);
    o->weight_y = weight;
    return row;
}

// blend_bilinear8's mix in 16-bit lanes, twice as many to a vector.  a + (b - a) w / 255
// rounded to nearest (never a tie) is (a (255 - w) + b w + 127) / 255 rounded down; the sum stays
// below 65536, and n / 255 rounded down is (n * 0x8081) >> 23 for every such n.
inline uint16_t emboss_mix8(uint16_t a, uint16_t b, uint16_t w, uint16_t rest)
{
    const uint16_t n = uint16_t(a * rest + b * w + 127);
    return uint16_t(uint16_t((uint32_t(n) * 0x8081u) >> 16) >> 7);
}

// One mix of two rows with the same weight all along: the loops the compiler vectorises, built
// for each processor width.  8-bit bilinear samples are a mix across then a mix down, so a row
// mixed across serves both rows of samples that read it.
PIXEL_LOOP_CLONES void emboss_mix_rows8(const uint8_t *__restrict p, const uint8_t *__restrict q,
                                        uint8_t *__restrict out, int32_t n, uint32_t weight16)
{
    const uint16_t w = uint16_t(weight16 >> 8), rest = uint16_t(255 - w);
    for (int32_t i = 0; i < n; i++)
        out[i] = uint8_t(emboss_mix8(p[i], q[i], w, rest));
}
#if defined(__x86_64__)
// 64 mixes of a with b by one weight: the rounded part looked up by the difference's size, added
// or taken away by its sign.
LUMORA_VBMI inline __m512i emboss_mix64(__m512i a, __m512i b, const byte_table &part)
{
    const __m512i up = _mm512_subs_epu8(b, a), down = _mm512_subs_epu8(a, b);
    const __m512i p = look_up(part, _mm512_or_si512(up, down));
    return _mm512_mask_add_epi8(_mm512_sub_epi8(a, p), _mm512_test_epi8_mask(up, up), a, p);
}

// Returns the samples done, a multiple of 64.
LUMORA_VBMI int32_t emboss_mix_rows8_vbmi(const uint8_t *p, const uint8_t *q, uint8_t *out, int32_t n,
                                          const uint8_t *table)
{
    const byte_table part = load_byte_table(table);
    int32_t i = 0;
    for (; i + 64 <= n; i += 64)
        _mm512_storeu_si512(out + i, emboss_mix64(_mm512_loadu_si512(p + i), _mm512_loadu_si512(q + i), part));
    return i;
}

// Two mixes of the same neighbours p and q = p + step bytes by two weights, each stored at its
// own place: the difference's size and sign are found once for both.  Returns the bytes done, a
// multiple of 64.  ahead, when not null, is the same place in a row read later, fetched into the
// cache along the way: this pass reads each input row first, and would wait on memory.
LUMORA_VBMI int32_t emboss_mix_pairs8_vbmi(const uint8_t *p, int32_t step, int32_t n, uint8_t *out_a,
                                           const uint8_t *table_a, uint8_t *out_b, const uint8_t *table_b,
                                           const uint8_t *ahead)
{
    const byte_table part_a = load_byte_table(table_a), part_b = load_byte_table(table_b);
    int32_t i = 0;
    for (; i + 64 <= n; i += 64)
    {
        if (ahead)
            _mm_prefetch(reinterpret_cast<const char *>(ahead + i), _MM_HINT_T0);
        const __m512i a = _mm512_loadu_si512(p + i), b = _mm512_loadu_si512(p + i + step);
        const __m512i up = _mm512_subs_epu8(b, a), down = _mm512_subs_epu8(a, b);
        const __m512i size = _mm512_or_si512(up, down);
        const __mmask64 rising = _mm512_test_epi8_mask(up, up);
        const __m512i pa = look_up(part_a, size), pb = look_up(part_b, size);
        _mm512_storeu_si512(out_a + i, _mm512_mask_add_epi8(_mm512_sub_epi8(a, pa), rising, a, pa));
        _mm512_storeu_si512(out_b + i, _mm512_mask_add_epi8(_mm512_sub_epi8(a, pb), rising, a, pb));
    }
    return i;
}

// emboss_unit_relief_row8 64 samples a step, by the down weights' tables; returns the samples
// done, a multiple of 64.  One of the two saturated differences is 0, so adding the one and
// taking away the other clamps as the sum would.
LUMORA_VBMI int32_t emboss_unit_relief_row8_vbmi(const uint8_t *in, const uint8_t *a0, const uint8_t *a1,
                                                 const uint8_t *b0, const uint8_t *b1, uint8_t *out, int32_t n,
                                                 const uint8_t *table_a, const uint8_t *table_b, bool shadow)
{
    const byte_table part_a = load_byte_table(table_a), part_b = load_byte_table(table_b);
    const __m512i mid = _mm512_set1_epi8(char(128));
    int32_t i = 0;
    for (; i + 64 <= n; i += 64)
    {
        const __m512i a = emboss_mix64(_mm512_loadu_si512(a0 + i), _mm512_loadu_si512(a1 + i), part_a);
        const __m512i b = emboss_mix64(_mm512_loadu_si512(b0 + i), _mm512_loadu_si512(b1 + i), part_b);
        const __m512i base = shadow ? _mm512_loadu_si512(in + i) : mid;
        _mm512_storeu_si512(out + i,
                            _mm512_subs_epu8(_mm512_adds_epu8(base, _mm512_subs_epu8(a, b)), _mm512_subs_epu8(b, a)));
    }
    return i;
}
#endif

// emboss_mix_rows8 through the weight's table, 64 samples a step where the processor has byte
// permutes.
void emboss_mix_row8(const uint8_t *p, const uint8_t *q, uint8_t *out, int32_t n, uint32_t weight16,
                     const uint8_t *table)
{
    int32_t i = 0;
#if defined(__x86_64__)
    if (has_byte_permutes())
        i = emboss_mix_rows8_vbmi(p, q, out, n, table);
#endif
    if (i < n)
        emboss_mix_rows8(p + i, q + i, out + i, n - i, weight16);
}

// The samples between four neighbours with the same weights all along a row (16-bit).
PIXEL_LOOP_CLONES void emboss_blend_row16(const uint16_t *__restrict p0, const uint16_t *__restrict p1,
                                          uint16_t *__restrict out, int32_t n, int32_t step, uint32_t wx, uint32_t wy)
{
    for (int32_t i = 0; i < n; i++)
        out[i] = uint16_t(blend_bilinear16(p0[i], p0[i + step], p1[i], p1[i + step], wx, wy));
}

// 8-bit relief of samples on their own: out = clamp(d scaled + base).  A height beyond 2^19 / 1024
// saturates every difference but 0 either way, so the factor is held there and the sums fit 32 bits.
PIXEL_LOOP_CLONES void emboss_relief_row8(const uint8_t *__restrict in, const uint8_t *__restrict a,
                                          const uint8_t *__restrict b, uint8_t *__restrict out, int32_t n,
                                          int32_t factor, bool shadow)
{
    const int32_t f = factor > (1 << 19) ? (1 << 19) : factor < -(1 << 19) ? -(1 << 19) : factor;
    if (f == 1024)
        for (int32_t i = 0; i < n; i++)
        {
            const int32_t v = int32_t(a[i]) - int32_t(b[i]) + (shadow ? int32_t(in[i]) : 128);
            out[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    else
        for (int32_t i = 0; i < n; i++)
        {
            const int32_t v = ((f * (int32_t(a[i]) - int32_t(b[i]))) >> 10) + (shadow ? int32_t(in[i]) : 128);
            out[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
        }
}

// Row y of the input as width + 2 pixels, columns -1..width: 8-bit rows read what lies outside
// the image as the fallback, 16-bit rows repeat the edges; a row outside is all fallback (8-bit)
// or the nearest row (16-bit).
template<typename T, int C>
void emboss_padded_row(const pixel_buffer *in, int64_t y, T *padded, int fallback)
{
    const int32_t width = in->width;
    const bool eight_bit = sizeof(T) == 1;
    if (eight_bit && (y < 0 || y >= in->height))
    {
        for (int32_t i = 0; i < (width + 2) * C; i++)
            padded[i] = T(fallback);
        return;
    }
    const int64_t clamped = y < 0 ? 0 : y >= in->height ? in->height - 1 : y;
    const T *row = reinterpret_cast<const T *>(in->rows[clamped]);
    std::memcpy(padded + C, row, size_t(width) * C * sizeof(T));
    for (int k = 0; k < C; k++)
    {
        padded[k] = eight_bit ? T(fallback) : row[k];
        padded[size_t(width + 1) * C + k] = eight_bit ? T(fallback) : row[size_t(width - 1) * C + k];
    }
}

// The 16-bit samples at (x + offset) for every pixel x of row y, bilinear between the four
// pixels around each point; a point whose cell lies wholly outside the image takes the fallback.
template<typename T, int C>
void emboss_sample_row(const pixel_buffer *in, int32_t y, const emboss_offset &o, T *padded0, T *padded1, T *out)
{
    const int32_t width = in->width, height = in->height;
    constexpr int fallback = sizeof(T) == 1 ? 128 : 32768;
    const int64_t cell_y = y + o.pixels_y;
    int32_t first = 0, end = 0; // pixels whose cell touches the image
    if (cell_y >= -1 && cell_y <= height - 1)
    {
        const int64_t lo = -1 - o.pixels_x, hi = width - 1 - o.pixels_x; // x + pixels_x in -1..width - 1
        first = int32_t(lo < 0 ? 0 : lo > width ? width : lo);
        end = int32_t(hi + 1 < 0 ? 0 : hi + 1 > width ? width : hi + 1);
        if (end < first)
            end = first;
    }
    for (int32_t i = 0; i < first * C; i++)
        out[i] = T(fallback);
    for (int32_t i = end * C; i < width * C; i++)
        out[i] = T(fallback);
    if (first == end)
        return;
    if (cell_y >= 0 && cell_y + 1 <= height - 1)
    {
        // Both rows inside: the columns whose cells lie inside blend straight from the rows, and
        // only the few at the sides read the padding.
        const int64_t lo = -o.pixels_x, hi = width - 1 - o.pixels_x; // x + pixels_x in 0..width - 2
        const int32_t inner_first = int32_t(lo < first ? first : lo > end ? end : lo);
        const int32_t inner_end = int32_t(hi < inner_first ? inner_first : hi > end ? end : hi);
        const T *r0 = reinterpret_cast<const T *>(in->rows[cell_y]);
        const T *r1 = reinterpret_cast<const T *>(in->rows[cell_y + 1]);
        auto at = [&](const T *row, int64_t column, int k)
        {
            column = column < 0 ? 0 : column >= width ? width - 1 : column;
            return int(row[column * C + k]);
        };
        auto side = [&](int32_t from, int32_t to)
        {
            for (int32_t x = from; x < to; x++)
                for (int k = 0; k < C; k++)
                {
                    const int64_t c = x + o.pixels_x;
                    const int p00 = at(r0, c, k), p10 = at(r0, c + 1, k), p01 = at(r1, c, k), p11 = at(r1, c + 1, k);
                    out[size_t(x) * C + size_t(k)] = T(blend_bilinear16(p00, p10, p01, p11, o.weight_x, o.weight_y));
                }
        };
        side(first, inner_first);
        side(inner_end, end);
        if (inner_end > inner_first)
        {
            const T *__restrict q0 = r0 + (int64_t(inner_first) + o.pixels_x) * C;
            const T *__restrict q1 = r1 + (int64_t(inner_first) + o.pixels_x) * C;
            T *__restrict d = out + size_t(inner_first) * C;
            emboss_blend_row16(q0, q1, d, (inner_end - inner_first) * C, C, o.weight_x, o.weight_y);
        }
        return;
    }
    emboss_padded_row<T, C>(in, cell_y, padded0, fallback);
    emboss_padded_row<T, C>(in, cell_y + 1, padded1, fallback);
    // Column x + pixels_x sits at padded index x + pixels_x + 1.
    const T *__restrict p0 = padded0 + (int64_t(first) + o.pixels_x + 1) * C;
    const T *__restrict p1 = padded1 + (int64_t(first) + o.pixels_x + 1) * C;
    T *__restrict d = out + size_t(first) * C;
    emboss_blend_row16(p0, p1, d, (end - first) * C, C, o.weight_x, o.weight_y);
}

// The difference scaled by the height: unscaled at 1, else (L * d) >> 10, rounding down.
inline int64_t emboss_scale(int64_t d, int32_t factor)
{
    return factor == 1024 ? d : (int64_t(factor) * d) >> 10;
}

template<typename T>
inline int emboss_clamp(int64_t v)
{
    constexpr int64_t top = sizeof(T) == 1 ? 255 : 65535;
    return int(v < 0 ? 0 : v > top ? top : v);
}

template<typename T>
inline int emboss_level(const T *p, bool hsl)
{
    return hsl ? get_hsl_lightness(p[0], p[1], p[2]) : get_max3(p[0], p[1], p[2]);
}

// rescale_rgb_level on 8-bit channels, whose largest is the level, by its divisor table.
inline void emboss_rescale8(int *r, int *g, int *b, int level, int n)
{
    if (level == 0)
    {
        *r = *g = *b = n;
        return;
    }
    *r = divide_by_level(*r * n, level);
    *g = divide_by_level(*g * n, level);
    *b = divide_by_level(*b * n, level);
}

template<typename T, int C>
void emboss_pixels(const T *in, const T *a, const T *b, T *out, int32_t width, const emboss_job &job)
{
    constexpr int mid = sizeof(T) == 1 ? 128 : 32768;
    if constexpr (sizeof(T) == 1)
        if (C == 1 || job.colorspace == emboss_space_rgb)
        {
            emboss_relief_row8(in, a, b, out, width * C, job.factor, job.shadow);
            return;
        }
    if (C == 1 || job.colorspace == emboss_space_rgb)
    {
        for (int32_t i = 0; i < width * C; i++)
        {
            const int64_t base = job.shadow ? in[i] : mid;
            out[i] = T(emboss_clamp<T>(emboss_scale(int64_t(a[i]) - b[i], job.factor) + base));
        }
        return;
    }
    const bool hsl = job.colorspace == emboss_space_hsl;
    for (int32_t x = 0; x < width; x++, in += 3, a += 3, b += 3, out += 3)
    {
        const int level = emboss_level(in, hsl);
        const int64_t d = emboss_scale(int64_t(emboss_level(a, hsl)) - emboss_level(b, hsl), job.factor);
        const int n = emboss_clamp<T>(d + (job.shadow ? level : mid));
        int bl = in[0], g = in[1], r = in[2];
        if (hsl)
        {
            if constexpr (sizeof(T) == 1)
                set_rgb8_hsl_lightness(&r, &g, &bl, n);
            else
                set_rgb16_hsl_lightness(&r, &g, &bl, n);
        }
        else if constexpr (sizeof(T) == 1)
            emboss_rescale8(&r, &g, &bl, level, n);
        else
            rescale_rgb_level(&r, &g, &bl, level, n);
        out[0] = T(bl), out[1] = T(g), out[2] = T(r);
    }
}

// Height 1 on levels of their own: both samples mixed down and their relief in one pass.
PIXEL_LOOP_CLONES void emboss_unit_relief_row8(const uint8_t *__restrict in, const uint8_t *__restrict a0,
                                               const uint8_t *__restrict a1, const uint8_t *__restrict b0,
                                               const uint8_t *__restrict b1, uint8_t *__restrict out, int32_t n,
                                               uint32_t weight_a16, uint32_t weight_b16, bool shadow)
{
    const uint16_t wa = uint16_t(weight_a16 >> 8), ra = uint16_t(255 - wa);
    const uint16_t wb = uint16_t(weight_b16 >> 8), rb = uint16_t(255 - wb);
    for (int32_t i = 0; i < n; i++)
    {
        const int16_t v = int16_t(emboss_mix8(a0[i], a1[i], wa, ra) - emboss_mix8(b0[i], b1[i], wb, rb) +
                                  (shadow ? int16_t(in[i]) : int16_t(128)));
        out[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

#if defined(__x86_64__)
// GCC 12's AVX-512 intrinsics start their results from an undefined vector, which its flow
// analysis reports once they are inlined into a loop.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Byte positions splitting 64 RGB pixels (three vectors) into a vector per channel and back.
struct emboss_rgb_permutes
{
    // Channel k of pixel i from the first two vectors, then from the third where its mask is set.
    alignas(64) uint8_t split_front[3][64];
    alignas(64) uint8_t split_back[3][64];
    // Output vector v from channels 0 and 1, then channel 2 where its mask is set.
    alignas(64) uint8_t join_front[3][64];
    alignas(64) uint8_t join_back[3][64];
    uint64_t split_mask[3], join_mask[3];
};

emboss_rgb_permutes make_emboss_rgb_permutes()
{
    emboss_rgb_permutes p{};
    for (int k = 0; k < 3; k++)
        for (int i = 0; i < 64; i++)
        {
            const int at = 3 * i + k;
            p.split_front[k][i] = uint8_t(at < 128 ? at : 0);
            p.split_back[k][i] = uint8_t(at < 128 ? 0 : at - 128);
            if (at >= 128)
                p.split_mask[k] |= uint64_t(1) << i;
            const int sample = 64 * k + i, pixel = sample / 3, channel = sample % 3;
            p.join_front[k][i] = uint8_t(channel == 1 ? pixel + 64 : pixel);
            p.join_back[k][i] = uint8_t(pixel);
            if (channel == 2)
                p.join_mask[k] |= uint64_t(1) << i;
        }
    return p;
}

// One channel of 64 pixels held in three vectors.
LUMORA_VBMI inline __m512i emboss_split64(const __m512i v[3], __m512i front, __mmask64 mask, __m512i back)
{
    return _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(v[0], front, v[1]), mask, back, v[2]);
}

// Byte positions moving quarter q of 64 bytes to the low bytes of 32-bit lanes and back.
struct emboss_quarter_permutes
{
    alignas(64) uint8_t spread[4][64];
    alignas(64) uint8_t gather[64];
};

emboss_quarter_permutes make_emboss_quarter_permutes()
{
    emboss_quarter_permutes p{};
    for (int q = 0; q < 4; q++)
        for (int i = 0; i < 64; i++)
        {
            p.spread[q][i] = uint8_t(16 * q + i / 4);
            p.gather[i] = uint8_t(4 * (i % 16));
        }
    return p;
}

// The new levels clamp(d scaled + base) of 64 pixels, d = la - lb.  At height 1 one of the two
// saturated differences is 0, so adding the one and taking away the other clamps as the sum
// would; other heights scale in 32-bit lanes, a quarter at a time.
LUMORA_VBMI inline __m512i emboss_new_levels64(__m512i la, __m512i lb, __m512i base, bool unit, __m512i factor)
{
    if (unit)
        return _mm512_subs_epu8(_mm512_adds_epu8(base, _mm512_subs_epu8(la, lb)), _mm512_subs_epu8(lb, la));
    static const emboss_quarter_permutes p = make_emboss_quarter_permutes();
    constexpr __mmask64 low_bytes = 0x1111111111111111;
    const __m512i zero = _mm512_setzero_si512(), top = _mm512_set1_epi32(255);
    __m512i levels = zero;
    for (int q = 0; q < 4; q++)
    {
        const __m512i spread = _mm512_load_si512(p.spread[q]);
        const __m512i d = _mm512_sub_epi32(_mm512_maskz_permutexvar_epi8(low_bytes, spread, la),
                                           _mm512_maskz_permutexvar_epi8(low_bytes, spread, lb));
        __m512i v = _mm512_add_epi32(_mm512_srai_epi32(_mm512_mullo_epi32(d, factor), 10),
                                     _mm512_maskz_permutexvar_epi8(low_bytes, spread, base));
        v = _mm512_min_epi32(_mm512_max_epi32(v, zero), top);
        levels = _mm512_mask_permutexvar_epi8(levels, __mmask64(0xffff) << (16 * q), _mm512_load_si512(p.gather), v);
    }
    return levels;
}

// One channel of 64 pixels rescaled from its level: floor(c n / level) by the level's divisor in
// 16-bit lanes (the in-lane unpacks and the pack undo each other).
struct emboss_divisor64
{
    __m512i n[2], m[2], bias[2], shift[2];
};

LUMORA_VBMI inline __m512i emboss_rescale64(__m512i c, const emboss_divisor64 &d)
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i wide[2] = {_mm512_unpacklo_epi8(c, zero), _mm512_unpackhi_epi8(c, zero)};
    __m512i q[2];
    for (int h = 0; h < 2; h++)
        q[h] = _mm512_srlv_epi16(
            _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_mullo_epi16(wide[h], d.n[h]), d.bias[h]), d.m[h]), d.shift[h]);
    return _mm512_packus_epi16(q[0], q[1]);
}

// What the HSV relief's steps share, loaded once per row.
struct emboss_hsv_constants
{
    byte_table down_a, down_b, m_low, m_high, bias_shift;
    __m512i split_front[3], split_back[3], join_front[3], join_back[3];
    __mmask64 split_mask[3], join_mask[3];
    __m512i factor; // the height in 1/1024, held within 2^19
    bool unit, shadow;
};

// The HSV relief of 64 pixels: three vectors of each row in, three out.
LUMORA_VBMI __attribute__((always_inline)) inline void emboss_hsv64(const uint8_t *in, const uint8_t *a0,
                                                                    const uint8_t *a1, const uint8_t *b0,
                                                                    const uint8_t *b1, uint8_t *out,
                                                                    const emboss_hsv_constants &k)
{
    const __m512i zero = _mm512_setzero_si512();
    __m512i va[3], vb[3], vc[3];
    for (int v = 0; v < 3; v++)
    {
        va[v] = emboss_mix64(_mm512_loadu_si512(a0 + 64 * v), _mm512_loadu_si512(a1 + 64 * v), k.down_a);
        vb[v] = emboss_mix64(_mm512_loadu_si512(b0 + 64 * v), _mm512_loadu_si512(b1 + 64 * v), k.down_b);
        vc[v] = _mm512_loadu_si512(in + 64 * v);
    }
    __m512i c[3];
    __m512i la = zero, lb = zero;
    for (int i = 0; i < 3; i++)
    {
        c[i] = emboss_split64(vc, k.split_front[i], k.split_mask[i], k.split_back[i]);
        la = _mm512_max_epu8(la, emboss_split64(va, k.split_front[i], k.split_mask[i], k.split_back[i]));
        lb = _mm512_max_epu8(lb, emboss_split64(vb, k.split_front[i], k.split_mask[i], k.split_back[i]));
    }
    const __m512i level = _mm512_max_epu8(_mm512_max_epu8(c[0], c[1]), c[2]);
    const __m512i n = emboss_new_levels64(la, lb, k.shadow ? level : _mm512_set1_epi8(char(128)), k.unit, k.factor);
    const __m512i ml = look_up(k.m_low, level), mh = look_up(k.m_high, level), bs = look_up(k.bias_shift, level);
    emboss_divisor64 d;
    d.n[0] = _mm512_unpacklo_epi8(n, zero), d.n[1] = _mm512_unpackhi_epi8(n, zero);
    d.m[0] = _mm512_unpacklo_epi8(ml, mh), d.m[1] = _mm512_unpackhi_epi8(ml, mh);
    const __m512i bs_wide[2] = {_mm512_unpacklo_epi8(bs, zero), _mm512_unpackhi_epi8(bs, zero)};
    for (int h = 0; h < 2; h++)
    {
        d.bias[h] = _mm512_srli_epi16(bs_wide[h], 4);
        d.shift[h] = _mm512_and_si512(bs_wide[h], _mm512_set1_epi16(15));
    }
    // A black pixel has no hue to keep: it becomes gray at its new level.
    const __mmask64 black = _mm512_testn_epi8_mask(level, level);
    for (int i = 0; i < 3; i++)
        c[i] = _mm512_mask_mov_epi8(emboss_rescale64(c[i], d), black, n);
    for (int v = 0; v < 3; v++)
        _mm512_storeu_si512(out + 64 * v,
                            _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(c[0], k.join_front[v], c[1]),
                                                         k.join_mask[v], k.join_back[v], c[2]));
}

// The HSV relief of a row, 64 pixels a step; the rest goes through copies padded to one step.
// ahead, when not null, is an input row a few rows on, fetched into the cache along the way: the
// row first read by the mix across otherwise waits on memory.
LUMORA_VBMI void emboss_hsv_row8_vbmi(const uint8_t *in, const uint8_t *a0, const uint8_t *a1, const uint8_t *b0,
                                      const uint8_t *b1, uint8_t *out, int32_t width, const uint8_t *ahead,
                                      const emboss_job &job)
{
    static const emboss_rgb_permutes p = make_emboss_rgb_permutes();
    emboss_hsv_constants k;
    k.down_a = load_byte_table(job.a.mix_y), k.down_b = load_byte_table(job.b.mix_y);
    k.m_low = load_byte_table(level_divisor_table.m_low);
    k.m_high = load_byte_table(level_divisor_table.m_high);
    k.bias_shift = load_byte_table(level_divisor_table.bias_shift);
    for (int i = 0; i < 3; i++)
    {
        k.split_front[i] = _mm512_load_si512(p.split_front[i]);
        k.split_back[i] = _mm512_load_si512(p.split_back[i]);
        k.join_front[i] = _mm512_load_si512(p.join_front[i]);
        k.join_back[i] = _mm512_load_si512(p.join_back[i]);
        k.split_mask[i] = p.split_mask[i];
        k.join_mask[i] = p.join_mask[i];
    }
    const int32_t f = job.factor > (1 << 19) ? (1 << 19) : job.factor < -(1 << 19) ? -(1 << 19) : job.factor;
    k.factor = _mm512_set1_epi32(f);
    k.unit = job.factor == 1024;
    k.shadow = job.shadow;
    int32_t x = 0;
    for (; x + 64 <= width; x += 64)
    {
        const size_t at = size_t(x) * 3;
        if (ahead)
            for (int line = 0; line < 3; line++)
                _mm_prefetch(reinterpret_cast<const char *>(ahead + at + 64 * line), _MM_HINT_T0);
        emboss_hsv64(in + at, a0 + at, a1 + at, b0 + at, b1 + at, out + at, k);
    }
    if (x == width)
        return;
    const size_t at = size_t(x) * 3, rest = size_t(width - x) * 3;
    alignas(64) uint8_t rows[6][192] = {};
    const uint8_t *from[5] = {in + at, a0 + at, a1 + at, b0 + at, b1 + at};
    for (int r = 0; r < 5; r++)
        std::memcpy(rows[r], from[r], rest);
    emboss_hsv64(rows[0], rows[1], rows[2], rows[3], rows[4], rows[5], k);
    std::memcpy(out + at, rows[5], rest);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// The HSV relief of an 8-bit RGB row from the rows mixed across: both samples mixed down, their
// levels and each pixel rescaled to its new level, in one pass where the processor has byte
// permutes.  a and b are scratch rows for the samples mixed down otherwise.
void emboss_hsv_row8(const uint8_t *in, const uint8_t *a0, const uint8_t *a1, const uint8_t *b0, const uint8_t *b1,
                     uint8_t *a, uint8_t *b, uint8_t *out, int32_t width, const uint8_t *ahead, const emboss_job &job)
{
#if defined(__x86_64__)
    if (has_byte_permutes())
    {
        emboss_hsv_row8_vbmi(in, a0, a1, b0, b1, out, width, ahead, job);
        return;
    }
#endif
    const int32_t n = width * 3;
    emboss_mix_row8(a0, a1, a, n, job.a.weight_y, job.a.mix_y);
    emboss_mix_row8(b0, b1, b, n, job.b.weight_y, job.b.mix_y);
    emboss_pixels<uint8_t, 3>(in, a, b, out, width, job);
}

// Row r of the input mixed across at one offset, pixel x taking columns x + pixels_x and the
// next: outside the image every level is mid-gray, so a row outside is all mid-gray.
template<int C>
void emboss_mix_across8(const pixel_buffer *in, int64_t r, const emboss_offset &o, uint8_t *out, int32_t from,
                        int32_t to)
{
    constexpr int fallback = 128;
    const int32_t width = in->width;
    if (r < 0 || r >= in->height)
    {
        std::memset(out + size_t(from) * C, fallback, size_t(to - from) * C);
        return;
    }
    const uint8_t *row = in->rows[r];
    const int64_t lo = -o.pixels_x, hi = width - 1 - o.pixels_x; // x + pixels_x in 0..width - 2
    const int32_t inner_first = int32_t(lo < 0 ? 0 : lo > width ? width : lo);
    const int32_t inner_end = int32_t(hi < inner_first ? inner_first : hi > width ? width : hi);
    const int w = int(o.weight_x >> 8);
    auto at = [&](int64_t column, int k)
    { return column < 0 || column >= width ? fallback : int(row[column * C + k]); };
    auto side = [&](int32_t from, int32_t to)
    {
        for (int32_t x = from; x < to; x++)
            for (int k = 0; k < C; k++)
            {
                const int64_t c = x + o.pixels_x;
                out[size_t(x) * C + size_t(k)] = uint8_t(mix8_table(at(c, k), at(c + 1, k), w));
            }
    };
    const int32_t first = inner_first > from ? inner_first : from, end = inner_end < to ? inner_end : to;
    side(from, first < to ? first : to);
    side(end > from ? end : from, to);
    if (end > first)
    {
        const uint8_t *p = row + (int64_t(first) + o.pixels_x) * C;
        emboss_mix_row8(p, p + C, out + size_t(first) * C, (end - first) * C, o.weight_x, o.mix_x);
    }
}

// The rows mixed across for one offset (or its spans of columns), two kept: the next output row
// reads one of them again.
template<int C>
struct emboss_across_rows
{
    uint8_t *slot[2];
    int64_t row[2];

    const uint8_t *get(const pixel_buffer *in, int64_t r, const emboss_offset &o, const emboss_span *spans,
                       int32_t span_count)
    {
        const size_t k = size_t(r & 1);
        if (row[k] != r)
        {
            if (span_count == 0)
                emboss_mix_across8<C>(in, r, o, slot[k], 0, in->width);
            for (int32_t i = 0; i < span_count; i++)
                emboss_mix_across8<C>(in, r, spans[i].o, slot[k], spans[i].from, spans[i].to);
            row[k] = r;
        }
        return slot[k];
    }
};

#if defined(__x86_64__)
// Both samples' rows mixed across, each input row mixed for both in one pass when first read.
// A sample reads rows y + pixels_y and the next, so a row first read by one sample is read by
// the other up to `lag` output rows later: eight slots each hold every row still to be read
// while lag is at most 6.
template<int C>
struct emboss_shared_across
{
    static constexpr int64_t slots = 8, most_lag = slots - 2;
    uint8_t *slot_a[slots], *slot_b[slots];
    int64_t row[slots];

    void get(const pixel_buffer *in, int64_t r, const emboss_job &job, const uint8_t **a, const uint8_t **b)
    {
        const size_t k = size_t(r & (slots - 1));
        *a = slot_a[k], *b = slot_b[k];
        if (row[k] == r)
            return;
        row[k] = r;
        const int32_t width = in->width;
        if (r < 0 || r >= in->height)
        {
            std::memset(slot_a[k], 128, size_t(width) * C);
            std::memset(slot_b[k], 128, size_t(width) * C);
            return;
        }
        // Column pairs j, j + 1 inside, where pixel j - pixels_x of each sample lies inside too.
        const int64_t pa = job.a.pixels_x, pb = job.b.pixels_x;
        int64_t j0 = 0, j1 = int64_t(width) - 1;
        j0 = j0 > pa ? j0 : pa;
        j0 = j0 > pb ? j0 : pb;
        j1 = j1 < width + pa ? j1 : width + pa;
        j1 = j1 < width + pb ? j1 : width + pb;
        if (j1 <= j0)
        {
            emboss_mix_across8<C>(in, r, job.a, slot_a[k], 0, width);
            emboss_mix_across8<C>(in, r, job.b, slot_b[k], 0, width);
            return;
        }
        const uint8_t *p = in->rows[r] + j0 * C;
        const int32_t n = int32_t(j1 - j0) * C;
        uint8_t *out_a = slot_a[k] + (j0 - pa) * C, *out_b = slot_b[k] + (j0 - pb) * C;
        const uint8_t *ahead = r + 2 < in->height ? in->rows[r + 2] + j0 * C : nullptr;
        const int32_t done = emboss_mix_pairs8_vbmi(p, C, n, out_a, job.a.mix_x, out_b, job.b.mix_x, ahead);
        emboss_mix_rows8(p + done, p + done + C, out_a + done, n - done, job.a.weight_x);
        emboss_mix_rows8(p + done, p + done + C, out_b + done, n - done, job.b.weight_x);
        // The rest of each sample's row, the sides included.
        emboss_mix_across8<C>(in, r, job.a, slot_a[k], 0, int32_t(j0 - pa));
        emboss_mix_across8<C>(in, r, job.a, slot_a[k], int32_t(j1 - pa), width);
        emboss_mix_across8<C>(in, r, job.b, slot_b[k], 0, int32_t(j0 - pb));
        emboss_mix_across8<C>(in, r, job.b, slot_b[k], int32_t(j1 - pb), width);
    }
};
#endif

template<int C>
uint8_t emboss_band8(progress_state *progress, pixel_buffer *output, int32_t first, int32_t last, const emboss_job &job)
{
    const pixel_buffer *in = job.input;
    const size_t line = size_t(in->width) * C;
#if defined(__x86_64__)
    constexpr int64_t slots = emboss_shared_across<C>::slots;
    // A row's own points may split a row beyond the offset's: one more of lag.
    const int64_t lag =
        (job.a.pixels_y > job.b.pixels_y ? job.a.pixels_y - job.b.pixels_y : job.b.pixels_y - job.a.pixels_y) + 1;
    const bool shared = has_byte_permutes() && lag <= emboss_shared_across<C>::most_lag && job.span_count_a == 0 &&
                        job.span_count_b == 0;
#else
    constexpr int64_t slots = 2;
    const bool shared = false;
#endif
    std::unique_ptr<uint8_t[]> scratch(new (std::nothrow) uint8_t[size_t(2 + 2 * slots) * line]);
    if (!scratch)
        return 1;
    uint8_t *a = scratch.get(), *b = a + line, *rows = b + line;
    emboss_across_rows<C> across_a{{rows, rows + line}, {INT64_MIN, INT64_MIN}};
    emboss_across_rows<C> across_b{{rows + 2 * line, rows + 3 * line}, {INT64_MIN, INT64_MIN}};
#if defined(__x86_64__)
    emboss_shared_across<C> across;
    for (int64_t k = 0; k < slots; k++)
    {
        across.slot_a[k] = rows + size_t(k) * line;
        across.slot_b[k] = rows + size_t(slots + k) * line;
        across.row[k] = INT64_MIN;
    }
#endif
    emboss_job row_job = job; // the down weights of the row's own points
    for (int32_t y = first; y <= last; y++)
    {
        const int64_t ra = split_emboss_row(y + job.dy, &row_job.a), rb = split_emboss_row(y - job.dy, &row_job.b);
        const uint8_t *a0, *a1, *b0, *b1;
#if defined(__x86_64__)
        if (shared)
        {
            const uint8_t *other;
            across.get(in, ra, job, &a0, &other);
            across.get(in, ra + 1, job, &a1, &other);
            across.get(in, rb, job, &other, &b0);
            across.get(in, rb + 1, job, &other, &b1);
        }
        else
#endif
        {
            a0 = across_a.get(in, ra, job.a, job.spans_a, job.span_count_a);
            a1 = across_a.get(in, ra + 1, job.a, job.spans_a, job.span_count_a);
            b0 = across_b.get(in, rb, job.b, job.spans_b, job.span_count_b);
            b1 = across_b.get(in, rb + 1, job.b, job.spans_b, job.span_count_b);
        }
        if (job.factor == 1024 && (C == 1 || job.colorspace == emboss_space_rgb))
        {
            int32_t done = 0;
#if defined(__x86_64__)
            if (has_byte_permutes())
                done = emboss_unit_relief_row8_vbmi(in->rows[y], a0, a1, b0, b1, output->rows[y], int32_t(line),
                                                    row_job.a.mix_y, row_job.b.mix_y, job.shadow);
#endif
            if (done < int32_t(line))
                emboss_unit_relief_row8(in->rows[y] + done, a0 + done, a1 + done, b0 + done, b1 + done,
                                        output->rows[y] + done, int32_t(line) - done, row_job.a.weight_y,
                                        row_job.b.weight_y, job.shadow);
        }
        else if (C == 3 && job.colorspace == emboss_space_hsv)
        {
            // The next rows come in at the top: fetch one two rows beyond the highest read.
            const int64_t top = (ra > rb ? ra : rb) + 1, ahead = (top > y ? top : y) + 2;
            emboss_hsv_row8(in->rows[y], a0, a1, b0, b1, a, b, output->rows[y], in->width,
                            ahead < in->height ? in->rows[ahead] : nullptr, row_job);
        }
        else
        {
            emboss_mix_row8(a0, a1, a, int32_t(line), row_job.a.weight_y, row_job.a.mix_y);
            emboss_mix_row8(b0, b1, b, int32_t(line), row_job.b.weight_y, row_job.b.mix_y);
            emboss_pixels<uint8_t, C>(in->rows[y], a, b, output->rows[y], in->width, job);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

template<typename T, int C>
uint8_t emboss_band(progress_state *progress, pixel_buffer *output, int32_t first, int32_t last, const emboss_job &job)
{
    if constexpr (sizeof(T) == 1)
        return emboss_band8<C>(progress, output, first, last, job);
    else
    {
        const pixel_buffer *in = job.input;
        const size_t line = size_t(in->width) * C, padded = size_t(in->width + 2) * C;
        std::unique_ptr<T[]> scratch(new (std::nothrow) T[2 * line + 2 * padded]);
        if (!scratch)
            return 1;
        T *a = scratch.get(), *b = a + line, *p0 = b + line, *p1 = p0 + padded;
        for (int32_t y = first; y <= last; y++)
        {
            emboss_sample_row<T, C>(in, y, job.a, p0, p1, a);
            emboss_sample_row<T, C>(in, y, job.b, p0, p1, b);
            emboss_pixels<T, C>(reinterpret_cast<const T *>(in->rows[y]), a, b, reinterpret_cast<T *>(output->rows[y]),
                                in->width, job);
            if (uint8_t stop = step_progress(progress))
                return stop;
        }
        return 0;
    }
}

uint8_t emboss_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                    int32_t last, void *data)
{
    const emboss_job &job = *static_cast<const emboss_job *>(data);
    switch (input->type)
    {
    case pixel_type_gray8: return emboss_band<uint8_t, 1>(progress, output, first, last, job);
    case pixel_type_rgb24: return emboss_band<uint8_t, 3>(progress, output, first, last, job);
    case pixel_type_gray16: return emboss_band<uint16_t, 1>(progress, output, first, last, job);
    case pixel_type_rgb48: return emboss_band<uint16_t, 3>(progress, output, first, last, job);
    default: return 1;
    }
}

// ---- process ---------------------------------------------------------------------------------

constexpr uint32_t emboss_types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                  pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);

uint8_t process_emboss(transformation_run *run)
{
    if (refuse_input_type(run, emboss_types))
        return 1;
    const auto *s = static_cast<const emboss_settings *>(run->settings);
    const pixel_buffer *in = run->working_input;
    const double theta = s->angle * M_PI / 180;
    double dx = s->radius * std::cos(theta), dy = s->radius * std::sin(theta);
    // Beyond the image every point is the fallback; the limit keeps the fixed point in range.
    const double far_x = double(in->width) + 2, far_y = double(in->height) + 2;
    dx = dx > far_x ? far_x : dx < -far_x ? -far_x : dx;
    dy = dy > far_y ? far_y : dy < -far_y ? -far_y : dy;
    const bool eight_bit = in->type == pixel_type_gray8 || in->type == pixel_type_rgb24;
    std::vector<emboss_span> spans_a, spans_b;
    if (eight_bit)
    {
        split_emboss_columns(dx, in->width, &spans_a);
        split_emboss_columns(-dx, in->width, &spans_b);
    }
    emboss_job job = {in,
                      split_emboss_offset(dx, dy, eight_bit),
                      split_emboss_offset(-dx, -dy, eight_bit),
                      round_to_int(s->height * 1024),
                      s->shadow != 0,
                      s->colorspace,
                      dy,
                      spans_a.data(),
                      spans_b.data(),
                      int32_t(spans_a.size()),
                      int32_t(spans_b.size())};
    return process_strips_with_amount(run, emboss_types, emboss_rows, &job);
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps emboss_steps = {
    .command = u"emboss",
    .title = u"Emboss",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(emboss_settings),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<emboss_keys>,
    .parse_keys = parse_schema_keys<emboss_keys>,
    .process = process_emboss,
};

// ---- window ----------------------------------------------------------------------------------

constexpr int emboss_compass_id = 104;
constexpr int emboss_angle_label_id = 108;

emboss_settings *emboss_settings_of(transformation_window *w)
{
    return static_cast<emboss_settings *>(w->run.settings);
}

// The compass points down at 0 and turns clockwise; the angle runs counter-clockwise from the
// right.
int emboss_compass_units(double angle)
{
    return round_to_int((angle + 90) * -10008 / 360) % 10008;
}

int create_emboss_controls(transformation_window *w, int x, int y, int *width)
{
    const int top = y;
    *width = 0;
    add_key_row(w, x, &y, width, emboss_keys[0]);
    add_key_row(w, x, &y, width, emboss_keys[3]);
    HWND label = add_label_row(w, x, &y, width, u"Angle:", nullptr, emboss_angle_label_id);
    RECT r{};
    GetWindowRect(label, &r);
    const int side = 5 * w->font.button_size;
    y -= w->font.text_height + w->font.spacing;
    const int compass_x = x + int(r.right - r.left) + w->font.spacing;
    HWND compass = create_compass_control(compass_x, y, side, side, w->window, emboss_compass_id);
    set_compass_angle(compass, emboss_compass_units(emboss_settings_of(w)->angle));
    if (compass_x - x + side > *width)
        *width = compass_x - x + side;
    y += side + w->font.spacing;
    add_key_row(w, x, &y, width, emboss_keys[2]);
    add_key_row(w, x, &y, width, emboss_keys[4]);
    show_schema_controls<emboss_keys>(w);
    return y - top - w->font.spacing;
}

void refresh_emboss_controls(transformation_window *w)
{
    show_schema_controls<emboss_keys>(w);
    set_compass_angle(GetDlgItem(w->window, emboss_compass_id), emboss_compass_units(emboss_settings_of(w)->angle));
}

// A drag recomputes only when it ends, with the angle the compass reports.
bool emboss_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == compass_changed_message && wparam == emboss_compass_id)
    {
        const double angle = -90 - int32_t(lparam) * 360.0 / 10008;
        if (angle == emboss_settings_of(w)->angle)
            return false;
        emboss_settings_of(w)->angle = angle;
        return true;
    }
    return take_schema_message<emboss_keys>(w, message, wparam, lparam);
}

const transformation_window_steps emboss_window = {
    .steps = &emboss_steps,
    .class_name = u"emboss",
    .help_topic = 950,
    .mask_count = 1,
    .keys_before_amount = 1,
    .write_keys = write_schema_keys<emboss_keys>,
    .create_controls = create_emboss_controls,
    .refresh_controls = refresh_emboss_controls,
    .control_message = emboss_control_message,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(emboss) = describe<emboss_window>(menu_emboss);
