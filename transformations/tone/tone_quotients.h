// The 8-bit colour-model steps of the tone stages and Levels and Color with their divisions as one
// multiply by a reciprocal: two divisions a pixel cost more than the rest of it.  Each gives
// exactly what its counterpart in image/color_models.h gives.
#pragma once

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

inline void quick_remap_rgb8_hsv_saturation(int *r, int *g, int *b, const uint8_t *table)
{
    using tone_quotient_detail::quotient;
    // Roles: the largest keeps its value, the smallest and the middle one move.
    int *largest, *smallest, *middle;
    if (*r >= *g && *r >= *b)
    {
        largest = r;
        if (*b < *g)
            smallest = b, middle = g;
        else
            smallest = g, middle = b;
    }
    else if (*b >= *g)
    {
        largest = b;
        if (*r < *g)
            smallest = r, middle = g;
        else
            smallest = g, middle = r;
    }
    else
    {
        largest = g;
        if (*r < *b)
            smallest = r, middle = b;
        else
            smallest = b, middle = r;
    }
    const int v = *largest, mn = *smallest, mid = *middle;
    if (v == 0 || v == mn)
        return;
    const int s = quotient((v - mn) * 255, v);
    const int m2 = ((255 - table[s]) * v) / 255;
    *smallest = m2;
    *middle = v - quotient((v - mid) * (v - m2), v - mn);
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
