// RGB 8-bit to HSV and HSL on the 12-bit scale, the same integers as convert_rgb8_to_hsv12 and
// convert_rgb8_to_hsl12, with each division replaced by a multiply with a tabled reciprocal,
// and the way back from HSV without branches, so that a row's loop vectorises.
// The divisions and mispredicted branches were most of a curve pass's time on 8-bit images.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "image/color_models.h"

namespace color_models8_detail
{
constexpr int reciprocal_shift = 38;
constexpr int reciprocal_count = 4098;
constexpr std::array<uint64_t, reciprocal_count> make_reciprocals()
{
    std::array<uint64_t, reciprocal_count> t{};
    for (uint64_t d = 1; d < reciprocal_count; d++)
        t[size_t(d)] = ((uint64_t(1) << reciprocal_shift) + d - 1) / d;
    return t;
}
alignas(64) inline constexpr auto reciprocals = make_reciprocals();

// floor(n / d) for 0 <= n < 2^25 and d <= 4097: with m = ceil(2^38 / d), n * m / 2^38 exceeds
// n / d by less than 1 / d, which never reaches the next integer.  0 for d 0.
inline int divide_exact(int n, int d)
{
    return int((uint64_t(uint32_t(n)) * reciprocals[size_t(d)]) >> reciprocal_shift);
}

// The sextant hue on the 4096 scale before the division by 6, 0 for a gray.  Selects rather
// than branches: a photo's pixels fall in every sextant, so branches would mostly mispredict.
inline int sextant_hue12(int r, int g, int b, int mx, int mn)
{
    const bool r_max = r == mx, g_max = !r_max && g == mx;
    const bool up = r_max ? g == mn : g_max ? b == mn : r == mn;
    const int x = r_max ? (up ? b : g) : g_max ? (up ? r : b) : (up ? g : r);
    const int base = r_max ? (up ? 5 : 1) : g_max ? (up ? 1 : 3) : (up ? 3 : 5);
    const int f = divide_exact((mx - x) * 4096, mx - mn);
    const int h = base * 4096 + (up ? f : -f);
    return mx == mn ? 0 : h;
}
} // namespace color_models8_detail

inline void convert_rgb8_to_hsv12_fast(int r8, int g8, int b8, int *h, int *s, int *v)
{
    using namespace color_model_detail;
    const int r = hsl_8_to_12[size_t(r8 & 255)], g = hsl_8_to_12[size_t(g8 & 255)], b = hsl_8_to_12[size_t(b8 & 255)];
    const int mx = max3(r, g, b), mn = min3(r, g, b);
    *v = mx;
    *s = color_models8_detail::divide_exact((mx - mn) * 4096, mx); // 0 for a gray: reciprocals[0] is 0
    *h = int(uint32_t(color_models8_detail::sextant_hue12(r, g, b, mx, mn)) / 6u);
}

inline void convert_rgb8_to_hsl12_fast(int r8, int g8, int b8, int *h, int *s, int *l)
{
    using namespace color_model_detail;
    const int r = hsl_8_to_12[size_t(r8 & 255)], g = hsl_8_to_12[size_t(g8 & 255)], b = hsl_8_to_12[size_t(b8 & 255)];
    const int mx = max3(r, g, b), mn = min3(r, g, b);
    *l = (mn + mx) >> 1;
    const int d = mx - mn, sum = mx + mn;
    // A gray's d is 0 and so is its saturation; black's sum 0 finds reciprocals[0], 0 too.
    *s = color_models8_detail::divide_exact(d * 4096, (sum >> 1) <= 2048 ? sum : 8192 - sum);
    *h = int(uint32_t(color_models8_detail::sextant_hue12(r, g, b, mx, mn)) / 6u);
}

// convert_hsv12_to_rgb8 for a hue, saturation and value 0..4096 (4096 the hue of 0), without
// its early exits: black and grays fall out of the general formulas (p, q and t all
// equal the value), and p, q and t stay within 0..4096 so the 8-bit table needs no clamp.
inline void convert_hsv12_to_rgb8_fast(int h, int s, int v, int *r, int *g, int *b)
{
    const int k = (6 * h) >> 12, a = 6 * h - 4096 * k;
    const int V = hsl_12_to_8[size_t(v)];
    const int P = hsl_12_to_8[size_t(((4096 - s) * v) >> 12)];
    const int Q = hsl_12_to_8[size_t(((4096 - ((a * s) >> 12)) * v) >> 12)];
    const int T = hsl_12_to_8[size_t(((4096 - (((4096 - a) * s) >> 12)) * v) >> 12)];
    // Sextant by sextant: r V Q P P T V, g T V V Q P P, b P P T V V Q.
    const int sextant = k == 6 ? 0 : k;
    *r = sextant == 0 || sextant == 5 ? V : sextant == 1 ? Q : sextant == 4 ? T : P;
    *g = sextant == 1 || sextant == 2 ? V : sextant == 0 ? T : sextant == 3 ? Q : P;
    *b = sextant == 3 || sextant == 4 ? V : sextant == 2 ? T : sextant == 5 ? Q : P;
}

// Whole rows of B, G, R samples to and from planes of 0..4096, the same integers as the pixel
// forms above: 16 pixels a step where the processor has AVX-512 with byte permutes, 8 with AVX2,
// pixel by pixel elsewhere.  Any count; nothing is read or written past a row's end.
void convert_bgr8_row_to_hsv12(const uint8_t *bgr, int32_t count, uint16_t *h, uint16_t *s, uint16_t *v);
void convert_bgr8_row_to_hsl12(const uint8_t *bgr, int32_t count, uint16_t *h, uint16_t *s, uint16_t *l);
void convert_hsv12_row_to_bgr8(const uint16_t *h, const uint16_t *s, const uint16_t *v, int32_t count, uint8_t *bgr);
// An 8-bit HSV pass's curves on the planes: each plane's 8-bit level through its curve of 256
// levels and back to the 4096 scale (the hue curve's level moved by hue_flat, the flat curve's
// 4096-scale level, and the hue taken modulo the 4096 circle), 32 samples a step with byte
// permutes where the rows above are vectors.
void curve_hsv12_planes(uint16_t *h, uint16_t *s, uint16_t *v, int32_t count, const uint8_t *hue,
                        const uint8_t *saturation, const uint8_t *value, int hue_flat);
// Whether the rows above run 16 pixels a step: the processor has AVX-512 F, BW, VL and VBMI.
bool has_color_row_vectors();
