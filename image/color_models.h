/*
 * Converts single pixels between RGB and coordinates that keep hue apart from strength and
 * brightness. The forward HSL and HSV functions find the largest and smallest channel, send grays
 * out before dividing by the spread, and take hue from sextant_hue. Their inverses split hue into
 * a sextant and a remainder, work out the largest, smallest and middle levels, and let put_sextant
 * assign them to channels. The hue-chroma inverses first rebuild a colour whose largest channel is
 * full; those that also take v then scale it by v. The tables check no index, so code here masks
 * or clamps before a lookup.
 */
#pragma once
// The program's integer colour models: HSL and HSV on a 12-bit scale (for 8-bit samples,
// through two tables) and on the 16-bit scale, saturation and lightness helpers, luma, and
// the hue-chroma plane x = (G - B) * sqrt(3) / 2, y = R - (G + B) / 2.  Channels are passed
// R, G, B.  Everything is inline and reentrant; the tables are built at compile time.

#include <array>
#include <cstddef>
#include <cstdint>

namespace color_model_tables
{
// Takes 255 to exactly 4096, so full scale survives. Adding 127 before dividing by 255 rounds to
// nearest: 128 gives 524415 / 255 = 2056.
constexpr std::array<uint16_t, 256> make_8_to_12()
{
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; i++)
        t[size_t(i)] = uint16_t((4096 * i + 127) / 255);
    return t;
}
// Has 4097 entries because 4096 itself is a valid input. Adding half the divisor rounds to
// nearest, which brings 2056 back to 526328 / 4096 = 128.
constexpr std::array<uint8_t, 4097> make_12_to_8()
{
    std::array<uint8_t, 4097> t{};
    for (int j = 0; j <= 4096; j++)
        t[size_t(j)] = uint8_t((255 * j + 2048) / 4096);
    return t;
}
// Rounds towards minus infinity for a positive b, where plain division truncates towards 0: -1499
// over 4096 gives -1. The negative table entries need this to round in the same direction as the
// positive ones.
constexpr int floor_div(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
// One block: the x table at index 255, the r table at index 767.
constexpr std::array<int16_t, 1024> make_hue_chroma()
{
    // The x entries fill 0..510 and the r entries 512..1022; 511 and 1023 stay 0.
    std::array<int16_t, 1024> t{};
    for (int i = -255; i <= 255; i++)
    {
        // 3547 / 4096 approximates sqrt(3) / 2, and 2048 adds the half for rounding: 255 gives
        // 906533 / 4096 = 221.
        t[size_t(255 + i)] = int16_t(floor_div(3547 * i + 2048, 4096));
        t[size_t(767 + i)] = int16_t(floor_div(4730 * i + 2048, 4096));
    }
    return t;
}
alignas(64) inline constexpr auto hue_chroma_block = make_hue_chroma();
} // namespace color_model_tables

alignas(64) inline constexpr std::array<uint16_t, 256> hsl_8_to_12 = color_model_tables::make_8_to_12();
alignas(64) inline constexpr std::array<uint8_t, 4097> hsl_12_to_8 = color_model_tables::make_12_to_8();
// Indexed -255..255: i * sqrt(3)/2 and i * 2/sqrt(3) on a 4096 fixed-point scale.
inline constexpr const int16_t *hue_chroma_x_table = color_model_tables::hue_chroma_block.data() + 255;
inline constexpr const int16_t *hue_chroma_r_table = color_model_tables::hue_chroma_block.data() + 767;

// The tables need no building; these stay for the start-up sequence and always succeed.
bool build_hsl_tables();
bool build_hue_chroma_tables();
void free_hsl_tables();
void free_hue_chroma_tables();

namespace color_model_detail
{
// Rounds halves away from 0: 2.5 gives 3 and -2.5 gives -3. Adding 0.5 to a negative value before
// the cast would give -2.
inline int nearest(double v)
{
    return v >= 0 ? int(v + 0.5) : int(v - 0.5);
}
inline int min3(int a, int b, int c)
{
    return a < b ? (a < c ? a : c) : (b < c ? b : c);
}
inline int max3(int a, int b, int c)
{
    return a > b ? (a > c ? a : c) : (b > c ? b : c);
}
// An argument outside 0..4096 reads the first or last entry instead of memory beyond the table.
inline int table12(int64_t v)
{
    return hsl_12_to_8[size_t(v < 0 ? 0 : v > 4096 ? 4096 : v)];
}
// Keeps the index inside one table. Both share a block, so an unclamped 300 in the x table would
// read an r entry.
inline int clamp_index255(int v)
{
    return v < -255 ? -255 : v > 255 ? 255 : v;
}

// Sextant hue before the division by 6; shift selects (v << shift) / d, else (v * unit) / d.
inline int64_t sextant_hue(int r, int g, int b, int mx, int mn, int64_t unit, int shift)
{
    // Zero for a gray, so callers must return before they get here with three equal channels.
    int64_t d = mx - mn;
    // With shift 16 a full fraction is 65536 although unit is 65535. The caller's division by 6
    // absorbs the extra 1: pure red gives 393211 / 6 = 65535.
    auto frac = [&](int64_t v) { return shift ? (v << shift) / d : (v * unit) / d; };
    // The largest channel picks a pair of sextants and the smallest picks one of the two; the
    // middle channel sets the position inside it. Red is tested first, so yellow, with R and G
    // both largest, gives exactly unit, a sixth of the circle.
    if (r == mx)
        return g == mn ? frac(mx - b) + 5 * unit : unit - frac(mx - g);
    if (g == mx)
        return b == mn ? frac(mx - r) + unit : 3 * unit - frac(mx - b);
    return r == mn ? frac(mx - g) + 3 * unit : 5 * unit - frac(mx - r);
}

// Writes the sextant's triple; nothing beyond sextant 6.
inline void put_sextant(int64_t k, int a_max, int up, int a_min, int down, int *r, int *g, int *b)
{
    switch (k)
    {
    // Sextant 6 is the far end of the circle, where pure red lands because sextant_hue gives it 6
    // * unit and not 0. The remainder is 0 there, so up equals a_min and red comes back.
    case 0:
    case 6: *r = a_max, *g = up, *b = a_min; break;
    case 1: *r = down, *g = a_max, *b = a_min; break;
    case 2: *r = a_min, *g = a_max, *b = up; break;
    case 3: *r = a_min, *g = down, *b = a_max; break;
    case 4: *r = up, *g = a_min, *b = a_max; break;
    case 5: *r = a_max, *g = a_min, *b = down; break;
    // The outputs keep what they held before.
    default: break;
    }
}
} // namespace color_model_detail

inline int get_max3(int a, int b, int c)
{
    return color_model_detail::max3(a, b, c);
}
// The weights add up to 1024, so the shift by 10 keeps the range and white stays 255.
inline int get_luma8(int r, int g, int b)
{
    return (306 * r + 601 * g + 117 * b) >> 10;
}
inline int get_hsl_lightness(int a, int b, int c)
{
    return (color_model_detail::min3(a, b, c) + color_model_detail::max3(a, b, c)) / 2;
}

// ---- HSL -------------------------------------------------------------------------------------

inline void convert_rgb16_to_hsl16(int r, int g, int b, int *h, int *s, int *l)
{
    using namespace color_model_detail;
    int mx = max3(r, g, b), mn = min3(r, g, b);
    *l = (mn + mx) >> 1;
    // Besides protecting the hue division, this keeps white from making the divisor 131070 - sum
    // zero.
    if (mx == mn)
    {
        *h = 0, *s = 0;
        return;
    }
    // 64-bit, since d * 65535 can reach 65535 squared, which int cannot hold.
    int64_t d = mx - mn, sum = mx + mn;
    *s = int(sum <= 65535 ? d * 65535 / sum : d * 65535 / (131070 - sum));
    *h = int(uint64_t(sextant_hue(r, g, b, mx, mn, 65535, 16)) / 6);
}

// Expects h, s and l in 0..65535. m2 becomes the largest channel and m1 the smallest, placed so
// that their mean is l.
inline void convert_hsl16_to_rgb16(int h, int s, int l, int *r, int *g, int *b)
{
    if (l == 0 || l == 65535 || s == 0)
    {
        *r = *g = *b = l;
        return;
    }
    // The two formulas keep m2 in range on both sides of half lightness: at full saturation the
    // lower one gives 2 * l and the upper one 65535.
    int64_t m2 = l > 32767 ? int64_t(s) + l - int64_t(s) * l / 65535 : int64_t(l) * (s + 65535) / 65535;
    if (m2 == 0)
    {
        *r = *g = *b = 0;
        return;
    }
    int64_t m1 = 2 * int64_t(l) - m2;
    int64_t k = 6 * int64_t(h) / 65535;
    // An h this far beyond the scale leaves the outputs as they were.
    if (k > 6)
        return;
    // Position within the sextant times the spread. The middle channel is m1 + f where it climbs
    // with hue and m2 - f where it falls.
    int64_t f = ((6 * int64_t(h)) % 65535) * (m2 - m1) / 65535;
    color_model_detail::put_sextant(k, int(m2), int(m1 + f), int(m1), int(m2 - f), r, g, b);
}

// Orange 255, 128, 0 becomes 4096, 2056, 0, so l is 2048, s is 4096 and h is (4096 - 2040) / 6 =
// 342. convert_hsl12_to_rgb8 turns these back into 255, 128, 0.
inline void convert_rgb8_to_hsl12(int r8, int g8, int b8, int *h, int *s, int *l)
{
    using namespace color_model_detail;
    // Masking keeps every index inside the 256 entries, but it wraps and does not clamp: a sample
    // of 256 counts as 0.
    int r = hsl_8_to_12[size_t(r8 & 255)], g = hsl_8_to_12[size_t(g8 & 255)], b = hsl_8_to_12[size_t(b8 & 255)];
    int mx = max3(r, g, b), mn = min3(r, g, b);
    *l = (mn + mx) >> 1;
    if (mx == mn)
    {
        *h = 0, *s = 0;
        return;
    }
    int d = mx - mn, sum = mx + mn;
    *s = (sum >> 1) <= 2048 ? d * 4096 / sum : d * 4096 / (8192 - sum);
    *h = int(sextant_hue(r, g, b, mx, mn, 4096, 12) / 6);
}

inline void convert_hsl12_to_rgb8(int h, int s, int l, int *r, int *g, int *b)
{
    using namespace color_model_detail;
    if (l == 0)
    {
        *r = *g = *b = 0;
        return;
    }
    if (l == 4096)
    {
        *r = *g = *b = 255;
        return;
    }
    if (s == 0)
    {
        *r = *g = *b = table12(l);
        return;
    }
    int64_t m2 = l > 2048 ? int64_t(s) + l - ((int64_t(s) * l) >> 12) : (int64_t(l) * (s + 4096)) >> 12;
    if (m2 == 0)
    {
        *r = *g = *b = 0;
        return;
    }
    // The scale is a power of two, so a shift replaces the division. A negative h gives a negative
    // k, for which put_sextant writes nothing.
    int64_t k = (6 * int64_t(h)) >> 12;
    if (k > 6)
        return;
    int64_t m1 = 2 * int64_t(l) - m2;
    int64_t f = ((6 * int64_t(h) - 4096 * k) * (m2 - m1)) >> 12;
    put_sextant(k, table12(m2), table12(m1 + f), table12(m1), table12(m2 - f), r, g, b);
}

// ---- HSV -------------------------------------------------------------------------------------

inline void convert_rgb16_to_hsv16(int r, int g, int b, int *h, int *s, int *v)
{
    using namespace color_model_detail;
    int mx = max3(r, g, b), mn = min3(r, g, b);
    *v = mx;
    // Black would divide by 0 in the saturation, and any gray in the hue.
    if (mx == 0 || mx == mn)
    {
        *h = 0, *s = 0;
        return;
    }
    *s = int(int64_t(mx - mn) * 65535 / mx);
    *h = int(sextant_hue(r, g, b, mx, mn, 65535, 0) / 6);
}

inline void convert_hsv16_to_rgb16(int h, int s, int v, int *r, int *g, int *b)
{
    if (v == 0 || s == 0)
    {
        *r = *g = *b = v;
        return;
    }
    int64_t e = (6 * int64_t(h)) % 65535;
    // p is the smallest channel, q the middle one in sextants where it falls, and t the middle one
    // where it climbs.
    int64_t p = (65535 - int64_t(s)) * v / 65535;
    int64_t q = (65535 - int64_t(s) * e / 65535) * v / 65535;
    int64_t t = (65535 - (65535 - e) * s / 65535) * v / 65535;
    int64_t k = 6 * int64_t(h) / 65535;
    color_model_detail::put_sextant(k, v, int(t), int(p), int(q), r, g, b);
}

inline void convert_rgb8_to_hsv12(int r8, int g8, int b8, int *h, int *s, int *v)
{
    using namespace color_model_detail;
    int r = hsl_8_to_12[size_t(r8 & 255)], g = hsl_8_to_12[size_t(g8 & 255)], b = hsl_8_to_12[size_t(b8 & 255)];
    int mx = max3(r, g, b), mn = min3(r, g, b);
    *v = mx;
    // Also catches black, so the division by mx below never sees 0.
    if (mx == mn)
    {
        *h = 0, *s = 0;
        return;
    }
    *s = (mx - mn) * 4096 / mx;
    *h = int(sextant_hue(r, g, b, mx, mn, 4096, 0) / 6);
}

inline void convert_hsv12_to_rgb8(int h, int s, int v, int *r, int *g, int *b)
{
    using namespace color_model_detail;
    if (v == 0)
    {
        *r = *g = *b = 0;
        return;
    }
    if (s == 0)
    {
        *r = *g = *b = table12(v);
        return;
    }
    int64_t k = (6 * int64_t(h)) >> 12;
    if (k > 6)
        return;
    // Position within the sextant, 0 to 4095. For h = 342 and s = v = 4096 it is 2052, so p is 0
    // and t is 2052, which table12 turns into 128: the colour is 255, 128, 0.
    int64_t a = 6 * int64_t(h) - 4096 * k;
    int64_t p = ((4096 - int64_t(s)) * v) >> 12;
    int64_t q = ((4096 - ((a * s) >> 12)) * v) >> 12;
    int64_t t = ((4096 - (((4096 - a) * s) >> 12)) * v) >> 12;
    put_sextant(k, table12(v), table12(t), table12(p), table12(q), r, g, b);
}

// ---- saturation and lightness ----------------------------------------------------------------

inline int get_rgb16_hsl_saturation(int r, int g, int b)
{
    using namespace color_model_detail;
    int mx = max3(r, g, b), mn = min3(r, g, b), sum = mx + mn;
    if (sum == 0 || sum == 131070 || mx == mn)
        return 0;
    // Gives the same saturation as convert_rgb16_to_hsl16; remap_rgb16_hsl_saturation combines it
    // with that function's hue and lightness, so the two formulas must agree.
    return int(int64_t(mx - mn) * 65535 / (sum > 65535 ? 131070 - sum : sum));
}

inline int get_rgb8_hsl_saturation(int r, int g, int b)
{
    using namespace color_model_detail;
    int mx = max3(r, g, b), mn = min3(r, g, b), sum = mx + mn;
    // Black and white would make the divisor 0. Other grays need no test, since their spread of 0
    // gives 0.
    if (sum == 0 || sum == 510)
        return 0;
    return (mx - mn) * 255 / (sum >= 256 ? 510 - sum : sum);
}

inline int get_rgb16_hsv_saturation(int r, int g, int b)
{
    using namespace color_model_detail;
    int mx = max3(r, g, b), mn = min3(r, g, b);
    return mx == 0 ? 0 : int(int64_t(mx - mn) * 65535 / mx);
}

inline int get_rgb8_hsv_saturation(int r, int g, int b)
{
    using namespace color_model_detail;
    int mx = max3(r, g, b), mn = min3(r, g, b);
    return mx == 0 ? 0 : (mx - mn) * 255 / mx;
}

// Hue and saturation are kept. The channels are read before any is written, so the conversion can
// work in place; a gray has saturation 0 and takes the new lightness in all three channels.
inline void set_rgb16_hsl_lightness(int *r, int *g, int *b, int lightness)
{
    int h, s, l;
    convert_rgb16_to_hsl16(*r, *g, *b, &h, &s, &l);
    convert_hsl16_to_rgb16(h, s, lightness, r, g, b);
}

inline void set_rgb8_hsl_lightness(int *r, int *g, int *b, int lightness)
{
    int h, s, l;
    convert_rgb8_to_hsl12(*r, *g, *b, &h, &s, &l);
    // Stretches 0..255 to 0..4096; 255 lands exactly on 4096, which the inverse turns into white.
    convert_hsl12_to_rgb8(h, s, lightness * 4096 / 255, r, g, b);
}

// The table is indexed by a saturation of 0 to 65535, so it needs 65536 entries.
inline void remap_rgb16_hsl_saturation(int *r, int *g, int *b, const uint16_t *table)
{
    int h, s, l;
    convert_rgb16_to_hsl16(*r, *g, *b, &h, &s, &l);
    s = get_rgb16_hsl_saturation(*r, *g, *b);
    // A gray has no hue to saturate towards: it stays gray whatever the table gives it.
    if (s == 0)
        return;
    convert_hsl16_to_rgb16(h, table[s], l, r, g, b);
}

inline void remap_rgb16_hsv_saturation(int *r, int *g, int *b, const uint16_t *table)
{
    int h, s, v;
    convert_rgb16_to_hsv16(*r, *g, *b, &h, &s, &v);
    if (v == 0 || s == 0)
        return;
    int s2 = table[s];
    if (s2 == 0)
    {
        *r = *g = *b = v;
        return;
    }
    convert_hsv16_to_rgb16(h, s2, v, r, g, b);
}

// Moves the channels directly, without computing a hue, so the largest stays exact. For 200, 100,
// 50 the saturation is 150 * 255 / 200 = 191. If table[191] is 255, the smallest falls to 0 and
// the middle becomes 200 - 100 * 200 / 150 = 67, still about a third of the way up.
inline void remap_rgb8_hsv_saturation(int *r, int *g, int *b, const uint8_t *table)
{
    // Roles: the largest keeps its value, the smallest and the middle one move.
    int *largest, *smallest, *middle;
    // Equal channels still get different roles. If two pointers named the same channel, another
    // would never be written.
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
    int v = *largest, mn = *smallest, mid = *middle;
    // Keeps both divisors below, v and v - mn, from being 0.
    if (v == 0 || v == mn)
        return;
    int s = (v - mn) * 255 / v;
    int m2 = ((255 - table[s]) * v) / 255;
    *smallest = m2;
    *middle = v - ((v - mid) * (v - m2)) / (v - mn);
}

// Keeps the sum of largest and smallest, twice the lightness, and moves the two apart or together
// around it. For 200, 100, 50 the sum is 250 and the saturation 153. If table[153] is 255, the
// extremes become 250 and 0, and the middle 250 - 250 * 100 / 150 = 84.
inline void remap_rgb8_hsl_saturation(int *r, int *g, int *b, const uint8_t *table)
{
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
    int mx = *largest, mn = *smallest, mid = *middle;
    int sum = mx + mn, d = mx - mn;
    if (sum == 0 || sum == 510 || d == 0)
        return;
    int s = d * 255 / (sum <= 255 ? sum : 510 - sum);
    int s2 = table[s];
    // Above half lightness the largest channel must stop at 255, so the second form runs from sum
    // / 2 at s2 = 0 to 255 at s2 = 255.
    int new_max = sum <= 255 ? sum * (s2 + 255) / 510 : s2 + ((255 - s2) * sum) / 510;
    // Taking the remainder keeps the sum exact however new_max was rounded.
    int new_min = sum - new_max;
    *largest = new_max;
    *smallest = new_min;
    *middle = new_max - ((new_max - new_min) * (mx - mid)) / d;
}

// Scales the channels by new_level / old_level and so keeps their ratios: 40 at level 100 becomes
// 60 at level 150. The results are not clamped. If either level is 0 there is no usable ratio, and
// the pixel becomes a gray of new_level.
inline void rescale_rgb_level(int *r, int *g, int *b, int old_level, int new_level)
{
    if (old_level == new_level)
        return;
    if (old_level != 0 && new_level != 0)
    {
        *r = int(int64_t(new_level) * *r / old_level);
        *g = int(int64_t(new_level) * *g / old_level);
        *b = int(int64_t(new_level) * *b / old_level);
    }
    else
    {
        *r = *g = *b = new_level;
    }
}

// ---- hue-chroma plane ------------------------------------------------------------------------

inline void convert_rgb_to_hue_chroma(int r, int g, int b, int *x, int *y)
{
    *x = color_model_detail::nearest((g - b) * 0.86602540378444);
    *y = r - (g + b) / 2;
}

inline void convert_rgb8_to_hue_chroma(int r, int g, int b, int *x, int *y)
{
    *x = hue_chroma_x_table[color_model_detail::clamp_index255(g - b)];
    *y = r - (g + b) / 2;
}

inline void convert_rgb16_to_hue_chroma_max(int r, int g, int b, int *x, int *y, int *v)
{
    using namespace color_model_detail;
    int mx = max3(r, g, b);
    *v = mx;
    if (mx == 0)
    {
        *x = *y = 0;
        return;
    }
    // Stretches the colour until its largest channel is 65535, so x and y no longer depend on
    // brightness, which travels in v.
    double k = 65535.0 / mx;
    int r2 = nearest(r * k), g2 = nearest(g * k), b2 = nearest(b * k);
    *x = nearest((g2 - b2) * 0.86602540378444);
    *y = r2 - (g2 + b2) / 2;
}

inline void convert_rgb8_to_hue_chroma_max(int r, int g, int b, int *x, int *y, int *v)
{
    using namespace color_model_detail;
    int mx = max3(r, g, b);
    *v = mx;
    if (mx == 0)
    {
        *x = *y = 0;
        return;
    }
    // 200, 100, 50 stretches to 255, 127, 63, which gives x = 55 from the table entry for 64, and
    // y = 255 - 190 / 2 = 160.
    int r2 = r * 255 / mx, g2 = g * 255 / mx, b2 = b * 255 / mx;
    *x = hue_chroma_x_table[clamp_index255(g2 - b2)];
    *y = r2 - (b2 + g2) / 2;
}

inline void convert_rgbf_to_hue_chroma_max(float r, float g, float b, float *x, float *y, float *v)
{
    float mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
    *v = mx;
    if (mx == 0)
    {
        *x = *y = 0;
        return;
    }
    *x = (g / mx - b / mx) * 0.8660254f;
    *y = r / mx - (g / mx + b / mx) * 0.5f;
}

namespace color_model_detail
{
// The inverse shared by the integer forms: K full scale, h and e from x, limit the x beyond
// which the middle band lies outside the hexagon.
inline int64_t hue_chroma_to_unit(int64_t x, int64_t y, int64_t k, int64_t h, int64_t e, int64_t limit, int64_t *r,
                                  int64_t *g, int64_t *b)
{
    // Measured along x or along y, depending on which edge was crossed, not as the shortest
    // distance to the hexagon.
    int64_t over = 0;
    auto abs64 = [](int64_t v) { return v < 0 ? -v : v; };
    auto min64 = [](int64_t a, int64_t c) { return a < c ? a : c; };
    // Here G equals B and y alone decides: a positive y lowers both from full, a negative one
    // lowers R.
    if (x == 0)
    {
        if (y == 0)
        {
            *r = *g = *b = k;
        }
        else if (y > 0)
        {
            if (y > k)
                over = y - k;
            *r = k;
            *g = *b = k - min64(y, k);
        }
        else
        {
            if (y < -k)
                over = abs64(y + k), y = -k;
            *r = y + k;
            *g = *b = k;
        }
    }
    else
    {
        // h stands for G - B and e for half of it. With R full, the plane's equations then give G
        // = gg - y and B = f - y.
        int64_t f = k - e, gg = k + e;
        if (x > 0)
        {
            over = y > f ? y - f : 0;
            // Above e the largest channel is R, otherwise G. The 8-bit point 55, 160 has h = 64
            // and e = 32, so R is 255, G is 287 - 160 = 127 and B is 223 - 160 = 63.
            if (y > e)
            {
                *r = k;
                *g = gg - min64(f, y);
                *b = f - min64(f, y);
            }
            else
            {
                // Below -e the smallest channel is R, which reaches 0 at y = e - k. A lower y is
                // moved back onto that edge and the distance counted.
                if (y < -e)
                {
                    over = 0;
                    if (y < e - k)
                        over = abs64(y - e + k), y = e - k;
                }
                else
                {
                    // In the band between -e and e the smallest channel is B, which reaches 0 at
                    // limit, so only x counts.
                    over = x >= limit + 1 ? x - limit : 0;
                }
                *g = k;
                *b = k - h;
                *r = y + (2 * k - h) / 2;
            }
        }
        else
        {
            // Mirror image for negative x: e is negative, G and B swap roles, and B is the full
            // channel below the region of R.
            over = y > gg ? y - gg : 0;
            if (y > -e)
            {
                *r = k;
                *g = gg - min64(gg, y);
                *b = f - min64(gg, y);
            }
            else
            {
                if (y < e)
                {
                    over = 0;
                    if (y < -e - k)
                        over = abs64(y + e + k), y = -e - k;
                }
                else
                {
                    over = x < -limit ? abs64(x + limit) : 0;
                }
                *b = k;
                *g = k + h;
                *r = y + (h + 2 * k) / 2;
            }
        }
    }
    // Points beyond the limit in the middle band were not moved back, so their smallest channel is
    // below 0 until it is cut here.
    auto clamp = [k](int64_t *c) { *c = *c < 0 ? 0 : *c > k ? k : *c; };
    clamp(r), clamp(g), clamp(b);
    return over;
}
} // namespace color_model_detail

// R, G, B with the largest channel full; returns how far (x, y) lay outside the reachable
// hexagon (0 inside).
inline int convert_hue_chroma_to_rgb16(int x, int y, int *r, int *g, int *b)
{
    int64_t h = int64_t(x) * 4730 / 4096, e = int64_t(x) * 4730 / 8192, r2, g2, b2;
    // 56755 is 65535 * sqrt(3) / 2, rounded.
    int64_t over = color_model_detail::hue_chroma_to_unit(x, y, 65535, h, e, 56755, &r2, &g2, &b2);
    *r = int(r2), *g = int(g2), *b = int(b2);
    return int(over);
}

inline int convert_hue_chroma_to_rgb8(int x, int y, int *r, int *g, int *b)
{
    // Only the lookup is clamped. x itself is passed on unchanged so that the return value counts
    // the whole excess: 300, 0 gives 300 - 221 = 79.
    int64_t h = hue_chroma_r_table[color_model_detail::clamp_index255(x)];
    int64_t e = h >> 1, r2, g2, b2;
    int64_t over = color_model_detail::hue_chroma_to_unit(x, y, 255, h, e, 221, &r2, &g2, &b2);
    *r = int(r2), *g = int(g2), *b = int(b2);
    return int(over);
}

// Follows the same cases as hue_chroma_to_unit with full scale 1, so a change to the regions or
// edges of one belongs in the other.
inline double convert_hue_chroma_to_rgbf(float x, float y, float *r, float *g, float *b)
{
    const float k = 1.0f, limit = 0.8660254f;
    double over = 0;
    auto minf = [](float a, float c) { return a < c ? a : c; };
    if (x == 0)
    {
        if (y == 0)
        {
            *r = *g = *b = k;
        }
        else if (y > 0)
        {
            if (y > k)
                over = y - k;
            *r = k;
            *g = *b = k - minf(y, k);
        }
        else
        {
            if (y < -k)
                over = -(y + k), y = -k;
            *r = y + k;
            *g = *b = k;
        }
    }
    else
    {
        float h = x * 1.1547005f, e = h * 0.5f, f = k - e, gg = k + e;
        if (x > 0)
        {
            over = y > f ? y - f : 0;
            if (y > e)
            {
                *r = k;
                *g = gg - minf(f, y);
                *b = f - minf(f, y);
            }
            else
            {
                if (y < -e)
                {
                    over = 0;
                    if (y < e - k)
                        over = -(y - e + k), y = e - k;
                }
                else
                {
                    over = x > limit ? x - limit : 0;
                }
                *g = k;
                *b = k - h;
                *r = y + (2 * k - h) / 2;
            }
        }
        else
        {
            over = y > gg ? y - gg : 0;
            if (y > -e)
            {
                *r = k;
                *g = gg - minf(gg, y);
                *b = f - minf(gg, y);
            }
            else
            {
                if (y < e)
                {
                    over = 0;
                    if (y < -e - k)
                        over = -(y + e + k), y = -e - k;
                }
                else
                {
                    over = x < -limit ? -(x + limit) : 0;
                }
                *b = k;
                *g = k + h;
                *r = y + (h + 2 * k) / 2;
            }
        }
    }
    auto clamp = [](float *c) { *c = *c < 0 ? 0 : *c > 1 ? 1 : *c; };
    clamp(r), clamp(g), clamp(b);
    return over;
}

inline int convert_hue_chroma_max_to_rgb16(int x, int y, int v, int *r, int *g, int *b)
{
    // Black has no position on the plane, so x and y are ignored and nothing counts as outside.
    if (v == 0)
    {
        *r = *g = *b = 0;
        return 0;
    }
    int over = convert_hue_chroma_to_rgb16(x, y, r, g, b);
    *r = color_model_detail::nearest(double(*r) * v / 65535.0);
    *g = color_model_detail::nearest(double(*g) * v / 65535.0);
    *b = color_model_detail::nearest(double(*b) * v / 65535.0);
    return over;
}

inline int convert_hue_chroma_max_to_rgb8(int x, int y, int v, int *r, int *g, int *b)
{
    if (v == 0)
    {
        *r = *g = *b = 0;
        return 0;
    }
    int over = convert_hue_chroma_to_rgb8(x, y, r, g, b);
    *r = v * *r / 255, *g = v * *g / 255, *b = v * *b / 255;
    // Refers to the hexagon at full brightness; scaling by v does not change it.
    return over;
}

inline double convert_hue_chroma_max_to_rgbf(float x, float y, float v, float *r, float *g, float *b)
{
    if (v == 0)
    {
        *r = *g = *b = 0;
        return 0;
    }
    double over = convert_hue_chroma_to_rgbf(x, y, r, g, b);
    *r *= v, *g *= v, *b *= v;
    return over;
}

// Hue plus a hue curve's distance from its flat level, around the circle.  A curve at 128 is
// flat: 2056 on the 4096 circle of 8-bit pixels (floor((128 · 4096 + 127) / 255)), 32896
// (128 · 257) on the 65536 circle of 16-bit ones.
constexpr int flat_hue_shift12 = 2056;
constexpr int flat_hue_shift16 = 32896;
// The remainder keeps the sign of the sum, so a negative one needs circle added: hue 100 with
// shifted 1000 and flat 2056 gives -956, then 3140 on the 4096 circle.
inline int shift_hue(int hue, int shifted, int flat, int circle)
{
    int h = (hue + shifted - flat) % circle;
    return h < 0 ? h + circle : h;
}
