// The 8-bit colour-model steps of the tone stages and Levels and Color with their divisions as one
// multiply by a reciprocal: two divisions a pixel cost more than the rest of it.  Each gives
// exactly what its counterpart in image/color_models.h gives.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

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
