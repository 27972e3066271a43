// The 8-bit colour-model steps of the tone stages and Levels and Color with their divisions as one
// multiply by a reciprocal: two divisions a pixel cost more than the rest of it.  Each gives
// exactly what its counterpart in image/color_models.h gives.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "image/color_models.h"

namespace tone_quotient_detail
{
// floor(2^37 / d) + 1: for 0 <= n <= 2^24 and 1 <= d <= 4097, n · d < 2^37 keeps the
// reciprocal's excess below one step of the quotient.
constexpr int shift = 37;
constexpr std::array<uint64_t, 4098> make_reciprocals()
{
    std::array<uint64_t, 4098> t{};
    for (uint64_t d = 1; d < t.size(); d++)
        t[d] = (uint64_t(1) << shift) / d + 1;
    return t;
}
alignas(64) inline constexpr auto reciprocals = make_reciprocals();

// n / d for 0 <= n <= 2^24, 1 <= d <= 4097.
inline int quotient(int n, int d)
{
    return int((uint64_t(uint32_t(n)) * reciprocals[size_t(d)]) >> shift);
}

// n / d rounded towards zero, as C divides, for |n| <= 2^24.
inline int signed_quotient(int n, int d)
{
    return n >= 0 ? quotient(n, d) : -quotient(-n, d);
}

inline int sextant_hue12(int r, int g, int b, int mx, int mn)
{
    const int d = mx - mn;
    auto frac = [d](int v) { return quotient(v * 4096, d); };
    if (r == mx)
        return g == mn ? frac(mx - b) + 5 * 4096 : 4096 - frac(mx - g);
    if (g == mx)
        return b == mn ? frac(mx - r) + 4096 : 3 * 4096 - frac(mx - b);
    return r == mn ? frac(mx - g) + 3 * 4096 : 5 * 4096 - frac(mx - r);
}
} // namespace tone_quotient_detail

inline void quick_rgb8_to_hsv12(int r8, int g8, int b8, int *h, int *s, int *v)
{
    using namespace color_model_detail;
    const int r = hsl_8_to_12[size_t(r8 & 255)], g = hsl_8_to_12[size_t(g8 & 255)], b = hsl_8_to_12[size_t(b8 & 255)];
    const int mx = max3(r, g, b), mn = min3(r, g, b);
    *v = mx;
    if (mx == mn)
    {
        *h = 0, *s = 0;
        return;
    }
    *s = tone_quotient_detail::quotient((mx - mn) * 4096, mx);
    *h = tone_quotient_detail::sextant_hue12(r, g, b, mx, mn) / 6;
}

inline void quick_rgb8_to_hsl12(int r8, int g8, int b8, int *h, int *s, int *l)
{
    using namespace color_model_detail;
    const int r = hsl_8_to_12[size_t(r8 & 255)], g = hsl_8_to_12[size_t(g8 & 255)], b = hsl_8_to_12[size_t(b8 & 255)];
    const int mx = max3(r, g, b), mn = min3(r, g, b);
    *l = (mn + mx) >> 1;
    if (mx == mn)
    {
        *h = 0, *s = 0;
        return;
    }
    const int d = mx - mn, sum = mx + mn;
    *s = tone_quotient_detail::quotient(d * 4096, (sum >> 1) <= 2048 ? sum : 8192 - sum);
    *h = tone_quotient_detail::sextant_hue12(r, g, b, mx, mn) / 6;
}

inline void quick_remap_rgb8_hsl_saturation(int *r, int *g, int *b, const uint8_t *table)
{
    using tone_quotient_detail::quotient;
    int *largest, *smallest, *middle;
    if (*r < *g)
    {
        if (*r >= *b)
            largest = g, smallest = b, middle = r;
        else if (*b >= *g)
            largest = b, smallest = r, middle = g;
        else
            largest = g, smallest = r, middle = b;
    }
    else
    {
        if (*r < *b)
            largest = b, smallest = g, middle = r;
        else if (*b < *g)
            largest = r, smallest = b, middle = g;
        else
            largest = r, smallest = g, middle = b;
    }
    const int mx = *largest, mn = *smallest, mid = *middle;
    const int sum = mx + mn, d = mx - mn;
    if (sum == 0 || sum == 510 || d == 0)
        return;
    const int s = quotient(d * 255, sum <= 255 ? sum : 510 - sum);
    const int s2 = table[s];
    const int new_max = sum <= 255 ? sum * (s2 + 255) / 510 : s2 + ((255 - s2) * sum) / 510;
    const int new_min = sum - new_max;
    *largest = new_max;
    *smallest = new_min;
    // Rounding can leave the new minimum one above the maximum: the product is then negative.
    *middle = new_max - tone_quotient_detail::signed_quotient((new_max - new_min) * (mx - mid), d);
}

// An HSV saturation slope as the new smallest sample m2 for each largest v and smallest m. Every
// sample c then moves by one rule, v - (v - c)(v - m2) / (v - m): the largest stays, the smallest
// becomes m2 and the middle moves in proportion, with no branch on which sample is which.
struct saturation_floor8
{
    uint8_t at[256][256]; // [v][m], m <= v
};

inline void fill_saturation_floor8(const uint8_t *table, saturation_floor8 *floor)
{
    for (int v = 0; v < 256; v++)
        for (int m = 0; m < 256; m++)
            floor->at[v][m] = uint8_t(
                v == 0 || m >= v ? v : ((255 - table[tone_quotient_detail::quotient((v - m) * 255, v)]) * v) / 255);
}

// Pixels through a saturation floor a block at a time: each pixel's samples, largest, kept span
// and divisor are gathered first, then the quotients of the whole block come from float
// reciprocals put right by one step (the estimate is within one of n / d for n < 2^16), in a
// loop the compiler turns into vectors.
struct saturation_block
{
    static constexpr int size = 256;
    int32_t r[size], g[size], b[size], v[size], keep[size], d[size];
};

inline void put_saturation_pixel(saturation_block *block, int i, int r, int g, int b, const saturation_floor8 *floor)
{
    using namespace color_model_detail;
    const int v = max3(r, g, b), m = min3(r, g, b);
    block->r[i] = r, block->g[i] = g, block->b[i] = b, block->v[i] = v;
    // A gray pixel divides by one and moves by nothing.
    block->keep[i] = v == m ? 0 : v - floor->at[v][m];
    block->d[i] = v == m ? 1 : v - m;
}

namespace tone_quotient_detail
{
[[gnu::always_inline]] inline int moved_sample(int v, int c, int keep, int d, float reciprocal)
{
    const int n = (v - c) * keep;
    int q = int(float(n) * reciprocal);
    q += (q + 1) * d <= n;
    q -= q * d > n;
    return v - q;
}

[[gnu::always_inline]] inline void saturate_block_body(saturation_block *__restrict block, int n)
{
    for (int i = 0; i < n; i++)
    {
        const int v = block->v[i], keep = block->keep[i], d = block->d[i];
        const float reciprocal = 1.0f / float(d);
        block->r[i] = moved_sample(v, block->r[i], keep, d, reciprocal);
        block->g[i] = moved_sample(v, block->g[i], keep, d, reciprocal);
        block->b[i] = moved_sample(v, block->b[i], keep, d, reciprocal);
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline void saturate_block_avx2(saturation_block *block, int n)
{
    saturate_block_body(block, n);
}
__attribute__((target("avx512f,avx512dq,avx512vl,avx512bw"))) inline void saturate_block_avx512(
    saturation_block *block, int n)
{
    saturate_block_body(block, n);
}
inline const bool has_avx2 = __builtin_cpu_supports("avx2");
inline const bool has_avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
#endif
} // namespace tone_quotient_detail

// The first n pixels of the block through the floor they were put with.
inline void saturate_block(saturation_block *block, int n)
{
    using namespace tone_quotient_detail;
#if defined(__x86_64__)
    if (has_avx512)
        return saturate_block_avx512(block, n);
    if (has_avx2)
        return saturate_block_avx2(block, n);
#endif
    saturate_block_body(block, n);
}

// A row of 8-bit colour (blue first) through a saturation floor: pixel x's samples come from
// get(x, &r, &g, &b), so the steps before the saturation run in the same pass.
template<typename F>
void saturate_row8(uint8_t *__restrict out, int32_t width, const saturation_floor8 *floor, F &&get)
{
    saturation_block block;
    for (int32_t x0 = 0; x0 < width; x0 += saturation_block::size)
    {
        const int n = int(std::min<int32_t>(saturation_block::size, width - x0));
        for (int i = 0; i < n; i++)
        {
            int r, g, b;
            get(x0 + i, &r, &g, &b);
            put_saturation_pixel(&block, i, r, g, b, floor);
        }
        saturate_block(&block, n);
        uint8_t *o = out + 3 * x0;
        for (int i = 0; i < n; i++)
            o[3 * i] = uint8_t(block.b[i]), o[3 * i + 1] = uint8_t(block.g[i]), o[3 * i + 2] = uint8_t(block.r[i]);
    }
}

// A level table on 8-bit HSV value as one lookup a sample: row v holds each sample's new level
// when the pixel's largest sample v becomes table[v].
struct value_scale_table8
{
    uint8_t at[256][256]; // [largest][sample]
};

inline void fill_value_scale_table8(const uint8_t *table, value_scale_table8 *scale)
{
    for (int c = 0; c < 256; c++)
        scale->at[0][c] = table[0];
    for (int v = 1; v < 256; v++)
        for (int c = 0; c < 256; c++)
            scale->at[v][c] = uint8_t(std::min(255, tone_quotient_detail::quotient(table[v] * c, v)));
}

inline void scale_rgb8_value(int *r, int *g, int *b, const value_scale_table8 *scale)
{
    const uint8_t *row = scale->at[color_model_detail::max3(*r, *g, *b)];
    *r = row[*r], *g = row[*g], *b = row[*b];
}

// A level table on one 8-bit pixel's HSV value (space 0) or HSL lightness (1), keeping hue, as
// apply_tone_level does.
template<int space>
inline void quick_apply_tone_level8(int *r, int *g, int *b, const uint8_t *table)
{
    using namespace color_model_detail;
    if constexpr (space == 0)
    {
        const int high = max3(*r, *g, *b), level = table[high];
        if (high == level)
            return;
        if (high == 0 || level == 0)
        {
            *r = *g = *b = level;
            return;
        }
        *r = tone_quotient_detail::quotient(level * *r, high);
        *g = tone_quotient_detail::quotient(level * *g, high);
        *b = tone_quotient_detail::quotient(level * *b, high);
    }
    else
    {
        int h, s, l;
        quick_rgb8_to_hsl12(*r, *g, *b, &h, &s, &l);
        convert_hsl12_to_rgb8(h, s, table[get_hsl_lightness(*r, *g, *b)] * 4096 / 255, r, g, b);
    }
}

// ---- HSV and HSL curves a block at a time ----------------------------------------------------

// Curves on 8-bit colour's HSV or HSL on the 12-bit scale (4097 entries each): the hue curve
// shifts by its distance from the flat level, the others map (value stands for lightness in
// HSL).  A null hue or saturation curve changes nothing, which spares its lookups.
struct hsv_curves12
{
    const uint16_t *hue, *saturation, *value;
};

namespace tone_quotient_detail
{
// n / d for 0 <= n <= 2^24, 1 <= d <= 4096: the float estimate is within 2^-11 of the quotient,
// so one step either way puts it right.
[[gnu::always_inline]] inline int float_quotient(int n, int d, float reciprocal)
{
    int q = int(float(n) * reciprocal);
    q += (q + 1) * d <= n;
    q -= q * d > n;
    return q;
}

// c ? a : b as arithmetic, which the vectoriser takes where chains of conditions stop it.
[[gnu::always_inline]] inline int pick(int c, int a, int b)
{
    return b ^ ((a ^ b) & -c);
}

// HSV (space 0) or HSL (1) of a block's pixels, v the value or the lightness.  Between the
// steps x, d, turn and under hold the hue's numerator, the span, the sextant's direction and the
// saturation's divisor.
struct hsv_block
{
    static constexpr int size = 256;
    int32_t h[size], s[size], v[size], x[size], d[size], turn[size], under[size];
};

// Pixels (blue first) to HSV as quick_rgb8_to_hsv12 or HSL as quick_rgb8_to_hsl12 converts
// them, with no branch: the samples' order first, then the quotients in a loop of their own
// (where nothing may move the division into a branch).
template<int space>
[[gnu::always_inline]] inline void rgb8_to_hsv12_block_body(const uint8_t *__restrict in, hsv_block *__restrict block,
                                                           int n)
{
    for (int i = 0; i < n; i++)
    {
        // (4096 c + 127) / 255 for every level c.
        const int b = (in[3 * i] * 65792 + 2048) >> 12, g = (in[3 * i + 1] * 65792 + 2048) >> 12,
                  r = (in[3 * i + 2] * 65792 + 2048) >> 12;
        const int mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b));
        // The largest sample picks the sextant pair, red before green; the pair's rising half
        // is the one where the sample after the largest is the smallest.
        const int red = r == mx, green = (g == mx) & !red;
        const int after = pick(red, g, pick(green, b, r)), before = pick(red, b, pick(green, r, g));
        const int up = after == mn;
        const int base = pick(red, 5, pick(green, 1, 3)) - pick(up, 0, 4);
        block->h[i] = pick(base < 0, base + 6, base) * 4096;
        block->turn[i] = pick(up, 1, -1);
        block->x[i] = mx - pick(up, before, after);
        block->d[i] = mx - mn;
        if constexpr (space == 0)
            block->v[i] = mx, block->under[i] = std::max(mx, 1);
        else
        {
            const int sum = mx + mn;
            block->v[i] = sum >> 1, block->under[i] = std::max(pick((sum >> 1) <= 2048, sum, 8192 - sum), 1);
        }
    }
    for (int i = 0; i < n; i++)
    {
        const int d = block->d[i], top = block->under[i], span = std::max(d, 1);
        const int frac = float_quotient(block->x[i] * 4096, span, 1.0f / float(span));
        block->h[i] = pick(d == 0, 0, int(unsigned(block->h[i] + block->turn[i] * frac) / 6u));
        block->s[i] = float_quotient(d * 4096, top, 1.0f / float(top));
    }
}

// One pixel's HSV back to 8-bit samples as convert_hsv12_to_rgb8 converts it, or HSL as
// convert_hsl12_to_rgb8 does, for hues 0..4096, with no branch: the general form also gives
// their answers for no value or lightness, full lightness and no saturation.
template<int space>
[[gnu::always_inline]] inline void hsv12_to_rgb8_samples(int h, int s, int v, int *r, int *g, int *b)
{
    // A hue of 4096 (red with equal green and blue) is sextant 6, the same as 0.
    const int sextant = (6 * h) >> 12, a = 6 * h - 4096 * sextant, k = pick(sextant == 6, 0, sextant);
    auto level = [](int j) { return (255 * j + 2048) >> 12; };
    int top, low, down, rise;
    if constexpr (space == 0)
    {
        top = level(v), low = level(((4096 - s) * v) >> 12), down = level(((4096 - ((a * s) >> 12)) * v) >> 12),
        rise = level(((4096 - (((4096 - a) * s) >> 12)) * v) >> 12);
    }
    else
    {
        const int m2 = pick(v > 2048, s + v - ((s * v) >> 12), (v * (s + 4096)) >> 12), m1 = 2 * v - m2;
        const int f = (a * (m2 - m1)) >> 12;
        top = level(m2), low = level(m1), rise = level(m1 + f), down = level(m2 - f);
    }
    *r = pick((k == 0) | (k == 5), top, pick(k == 1, down, pick(k == 4, rise, low)));
    *g = pick((k == 1) | (k == 2), top, pick(k == 0, rise, pick(k == 3, down, low)));
    *b = pick((k == 3) | (k == 4), top, pick(k == 2, rise, pick(k == 5, down, low)));
}

// A block's HSV or HSL back to pixels (blue first).
template<int space>
[[gnu::always_inline]] inline void hsv12_to_rgb8_block_body(const hsv_block *__restrict block, uint8_t *__restrict out,
                                                           int n)
{
    for (int i = 0; i < n; i++)
    {
        int r, g, b;
        hsv12_to_rgb8_samples<space>(block->h[i], block->s[i], block->v[i], &r, &g, &b);
        out[3 * i] = uint8_t(b), out[3 * i + 1] = uint8_t(g), out[3 * i + 2] = uint8_t(r);
    }
}

// f() compiled for the widest vectors the processor has: flatten takes f's body into the
// function of that target.
#if defined(__x86_64__)
template<typename F>
__attribute__((target("avx2"), flatten)) inline void run_avx2(F &f)
{
    f();
}
template<typename F>
__attribute__((target("avx512f,avx512dq,avx512vl,avx512bw"), flatten)) inline void run_avx512(F &f)
{
    f();
}
#endif

template<typename F>
inline void run_widest(F &&f)
{
#if defined(__x86_64__)
    if (has_avx512)
        return run_avx512(f);
    if (has_avx2)
        return run_avx2(f);
#endif
    f();
}

// The curves on a block's HSV: only the lookups, a pixel at a time.
inline void apply_hsv_curves_block(hsv_block *block, int n, const hsv_curves12 &curves)
{
    for (int i = 0; i < n; i++)
        block->v[i] = curves.value[block->v[i]];
    if (curves.hue)
        for (int i = 0; i < n; i++)
            block->h[i] = (block->h[i] + curves.hue[block->h[i]] - flat_hue_shift12) & 4095;
    if (curves.saturation)
        for (int i = 0; i < n; i++)
            block->s[i] = curves.saturation[block->s[i]];
}
} // namespace tone_quotient_detail

// A row of 8-bit colour (blue first) through HSV (space 0) or HSL (1) curves: the same pixels
// as quick_rgb8_to_hsv12 or quick_rgb8_to_hsl12, the curves (the hue by shift_hue from
// flat_hue_shift12) and convert_hsv12_to_rgb8 or convert_hsl12_to_rgb8 give.
template<int space>
inline void apply_curves12_row8(const uint8_t *in, uint8_t *out, int32_t width, const hsv_curves12 &curves)
{
    using namespace tone_quotient_detail;
    hsv_block block;
    for (int32_t x0 = 0; x0 < width; x0 += hsv_block::size)
    {
        const int n = int(std::min<int32_t>(hsv_block::size, width - x0));
        run_widest([&] { rgb8_to_hsv12_block_body<space>(in + 3 * size_t(x0), &block, n); });
        apply_hsv_curves_block(&block, n, curves);
        run_widest([&] { hsv12_to_rgb8_block_body<space>(&block, out + 3 * size_t(x0), n); });
    }
}

// ---- balance and saturation a block at a time ------------------------------------------------

namespace tone_quotient_detail
{
// A pixel's samples into a saturation block, with their largest and the index of their floor.
[[gnu::always_inline]] inline void put_saturation_samples(saturation_block *__restrict block, int i, int r, int g,
                                                         int b)
{
    const int v = std::max(r, std::max(g, b)), m = std::min(r, std::min(g, b));
    block->r[i] = r, block->g[i] = g, block->b[i] = b, block->v[i] = v;
    block->keep[i] = v * 256 + m;
    block->d[i] = std::max(v - m, 1);
}

// A block's samples from pixels (blue first).
[[gnu::always_inline]] inline void gather_saturation_block_body(const uint8_t *__restrict in,
                                                               saturation_block *__restrict block, int n)
{
    for (int i = 0; i < n; i++)
        put_saturation_samples(block, i, in[3 * i + 2], in[3 * i + 1], in[3 * i]);
}

// A block's samples from HSV or HSL, with no pixels between.
template<int space>
[[gnu::always_inline]] inline void gather_hsv12_saturation_block_body(const hsv_block *__restrict hsv,
                                                                     saturation_block *__restrict block, int n)
{
    for (int i = 0; i < n; i++)
    {
        int r, g, b;
        hsv12_to_rgb8_samples<space>(hsv->h[i], hsv->s[i], hsv->v[i], &r, &g, &b);
        put_saturation_samples(block, i, r, g, b);
    }
}

// The block's samples moved, back to pixels.
[[gnu::always_inline]] inline void scatter_saturation_block_body(saturation_block *__restrict block,
                                                                uint8_t *__restrict out, int n)
{
    for (int i = 0; i < n; i++)
    {
        const int v = block->v[i], keep = block->keep[i], d = block->d[i];
        const float reciprocal = 1.0f / float(d);
        out[3 * i] = uint8_t(moved_sample(v, block->b[i], keep, d, reciprocal));
        out[3 * i + 1] = uint8_t(moved_sample(v, block->g[i], keep, d, reciprocal));
        out[3 * i + 2] = uint8_t(moved_sample(v, block->r[i], keep, d, reciprocal));
    }
}

// The floor of each pixel gathered: keep becomes what the pixel keeps of its span (a gray
// pixel's floor is its level, so it keeps nothing).
inline void look_up_saturation_floor(saturation_block *block, int n, const saturation_floor8 *floor)
{
    const uint8_t *at = &floor->at[0][0];
    for (int i = 0; i < n; i++)
        block->keep[i] = block->v[i] - at[block->keep[i]];
}
// A row's blocks, each through balance tables (R, G, B; none when null) first:
// f(pixels, x0, n, block) with the block's pixels and a block to work in.
template<typename F>
inline void for_balanced_blocks(const uint8_t *in, int32_t width, const uint8_t *const *balance, F &&f)
{
    saturation_block block;
    uint8_t balanced[3 * saturation_block::size];
    for (int32_t x0 = 0; x0 < width; x0 += saturation_block::size)
    {
        const int n = int(std::min<int32_t>(saturation_block::size, width - x0));
        const uint8_t *pixels = in + 3 * size_t(x0);
        if (balance)
        {
            for (int i = 0; i < n; i++)
                balanced[3 * i] = balance[2][pixels[3 * i]], balanced[3 * i + 1] = balance[1][pixels[3 * i + 1]],
                             balanced[3 * i + 2] = balance[0][pixels[3 * i + 2]];
            pixels = balanced;
        }
        f(pixels, x0, n, &block);
    }
}

// An HSL saturation slope a block at a time: v holds the sum of the largest and smallest
// sample, d their span and keep the saturation to look up (then its new level).  Every sample
// then moves by one rule, the new largest less its share of the new span, so the largest and
// smallest land on theirs with no branch on which sample is which.
[[gnu::always_inline]] inline void gather_hsl_saturation_block_body(const uint8_t *__restrict in,
                                                                   saturation_block *__restrict block, int n)
{
    for (int i = 0; i < n; i++)
    {
        const int b = in[3 * i], g = in[3 * i + 1], r = in[3 * i + 2];
        const int mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b));
        const int sum = mx + mn;
        block->r[i] = r, block->g[i] = g, block->b[i] = b, block->v[i] = sum, block->d[i] = mx - mn;
        block->keep[i] = std::max(pick(sum <= 255, sum, 510 - sum), 1);
    }
    for (int i = 0; i < n; i++)
    {
        const int under = block->keep[i];
        block->keep[i] = float_quotient(block->d[i] * 255, under, 1.0f / float(under));
    }
}

// n / d rounded towards zero for |n| < 2^16, 1 <= d <= 255.
[[gnu::always_inline]] inline int signed_float_quotient(int n, int d, float reciprocal)
{
    const int q = float_quotient(std::abs(n), d, reciprocal);
    return pick(n < 0, -q, q);
}

[[gnu::always_inline]] inline void scatter_hsl_saturation_block_body(const saturation_block *__restrict block,
                                                                    uint8_t *__restrict out, int n)
{
    for (int i = 0; i < n; i++)
    {
        const int sum = block->v[i], d = block->d[i], s2 = block->keep[i], mx = (sum + d) >> 1;
        const int top = pick(sum <= 255, sum * (s2 + 255) / 510, s2 + ((255 - s2) * sum) / 510);
        // Rounding can leave the new smallest one above the new largest: the span is then negative.
        const int spread = 2 * top - sum, span = std::max(d, 1);
        const float reciprocal = 1.0f / float(span);
        const int same = (sum == 0) | (sum == 510) | (d == 0);
        const int r = block->r[i], g = block->g[i], b = block->b[i];
        out[3 * i] = uint8_t(pick(same, b, top - signed_float_quotient(spread * (mx - b), span, reciprocal)));
        out[3 * i + 1] = uint8_t(pick(same, g, top - signed_float_quotient(spread * (mx - g), span, reciprocal)));
        out[3 * i + 2] = uint8_t(pick(same, r, top - signed_float_quotient(spread * (mx - r), span, reciprocal)));
    }
}
} // namespace tone_quotient_detail

// A row of 8-bit colour (blue first) through balance tables (R, G, B, or null for none) and a
// saturation floor: the same pixels as saturate_row8 with the balance in its get.  Only the
// table lookups go a pixel at a time.
inline void balance_saturate_row8(const uint8_t *in, uint8_t *out, int32_t width, const uint8_t *const *balance,
                                  const saturation_floor8 *floor)
{
    using namespace tone_quotient_detail;
    for_balanced_blocks(in, width, balance,
                        [&](const uint8_t *pixels, int32_t x0, int n, saturation_block *block)
                        {
                            run_widest([&] { gather_saturation_block_body(pixels, block, n); });
                            look_up_saturation_floor(block, n, floor);
                            run_widest([&] { scatter_saturation_block_body(block, out + 3 * size_t(x0), n); });
                        });
}

// A row of 8-bit colour (blue first) through balance tables (R, G, B, or null for none) and an
// HSL saturation slope: the same pixels as quick_remap_rgb8_hsl_saturation after the balance.
inline void balance_saturate_hsl_row8(const uint8_t *in, uint8_t *out, int32_t width, const uint8_t *const *balance,
                                      const uint8_t *table)
{
    using namespace tone_quotient_detail;
    for_balanced_blocks(in, width, balance,
                        [&](const uint8_t *pixels, int32_t x0, int n, saturation_block *block)
                        {
                            run_widest([&] { gather_hsl_saturation_block_body(pixels, block, n); });
                            for (int i = 0; i < n; i++)
                                block->keep[i] = table[block->keep[i]];
                            run_widest([&] { scatter_hsl_saturation_block_body(block, out + 3 * size_t(x0), n); });
                        });
}

// A row of 8-bit colour (blue first) through HSV (space 0) or HSL (1) curves and then a
// saturation floor: the same pixels as apply_curves12_row8 and balance_saturate_row8 with no
// balance, with no row between.
template<int space>
inline void apply_curves12_saturate_row8(const uint8_t *in, uint8_t *out, int32_t width, const hsv_curves12 &curves,
                                         const saturation_floor8 *floor)
{
    using namespace tone_quotient_detail;
    static_assert(hsv_block::size == saturation_block::size);
    hsv_block hsv;
    saturation_block block;
    for (int32_t x0 = 0; x0 < width; x0 += hsv_block::size)
    {
        const int n = int(std::min<int32_t>(hsv_block::size, width - x0));
        run_widest([&] { rgb8_to_hsv12_block_body<space>(in + 3 * size_t(x0), &hsv, n); });
        apply_hsv_curves_block(&hsv, n, curves);
        run_widest([&] { gather_hsv12_saturation_block_body<space>(&hsv, &block, n); });
        look_up_saturation_floor(&block, n, floor);
        run_widest([&] { scatter_saturation_block_body(&block, out + 3 * size_t(x0), n); });
    }
}
