// The reciprocal and branch-free conversions give the dividing ones' results: every 8-bit colour
// into HSV and HSL, and back from HSV over every hue (4096 too) with a spread of saturations
// and values, both ends included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "image/color_models.h"
#include "tests/support/long_checks.h"
#include "tests/support/row_vectors_scope.h"
#include "transformations/color_channels/color_models8.h"

namespace
{
// The row forms with vectors of at most so many bits (where the processor has them): 512, 256
// or 0, pixel by pixel.
constexpr int vector_bits[3] = {512, 256, 0};

} // namespace

TEST(color_models8, every_8_bit_colour_converts_as_by_division)
{
    int mismatches_hsv = 0, mismatches_hsl = 0;
    for (int r = 0; r < 256; r += red_sweep_step)
        for (int g = 0; g < 256; g++)
            for (int b = 0; b < 256; b++)
            {
                int h0, s0, x0, h1, s1, x1;
                convert_rgb8_to_hsv12(r, g, b, &h0, &s0, &x0);
                convert_rgb8_to_hsv12_fast(r, g, b, &h1, &s1, &x1);
                mismatches_hsv += h0 != h1 || s0 != s1 || x0 != x1;
                convert_rgb8_to_hsl12(r, g, b, &h0, &s0, &x0);
                convert_rgb8_to_hsl12_fast(r, g, b, &h1, &s1, &x1);
                mismatches_hsl += h0 != h1 || s0 != s1 || x0 != x1;
            }
    EXPECT_EQ(mismatches_hsv, 0);
    EXPECT_EQ(mismatches_hsl, 0);
}

TEST(color_models8, hsv_back_to_8_bit_as_by_branches)
{
    int mismatches = 0;
    auto next = [](int i, int step) { return i == 4096 ? 4097 : i + step > 4096 ? 4096 : i + step; };
    for (int h = 0; h <= 4096; h++)
        for (int s = 0; s <= 4096; s = next(s, 13))
            for (int v = 0; v <= 4096; v = next(v, 97))
            {
                int r0, g0, b0, r1, g1, b1;
                convert_hsv12_to_rgb8(h, s, v, &r0, &g0, &b0);
                convert_hsv12_to_rgb8_fast(h, s, v, &r1, &g1, &b1);
                mismatches += r0 != r1 || g0 != g1 || b0 != b1;
            }
    EXPECT_EQ(mismatches, 0);
}

// The row forms against the dividing conversions: every colour (every fifth red level under the
// sanitizers), cut into rows of lengths 1 to 37 so that every remainder of the 16-pixel steps
// comes up, and nothing is written past a row's end.
TEST(color_models8, rows_convert_every_8_bit_colour_as_by_division)
{
    constexpr int32_t side = 256 * 256, spare = 20;
    std::vector<uint8_t> bgr(3 * size_t(side));
    std::vector<uint16_t> planes[3];
    for (std::vector<uint16_t> &p : planes)
        p.resize(size_t(side + spare));
    for (int form = 0; form < 6; form++)
    {
        const bool hsl = form & 1;
        const int bits = vector_bits[form / 2];
        const row_vectors_scope scope(bits);
        int mismatches = 0, overwritten = 0;
        for (int r = 0; r < 256; r += red_sweep_step)
        {
            for (int32_t i = 0; i < side; i++)
                bgr[3 * size_t(i)] = uint8_t(i), bgr[3 * size_t(i) + 1] = uint8_t(i >> 8),
                        bgr[3 * size_t(i) + 2] = uint8_t(r);
            for (std::vector<uint16_t> &p : planes)
                std::fill(p.begin(), p.end(), uint16_t(0xBEEF));
            for (int32_t x = 0, n = 1 + r % 37; x < side; x += n, n = n % 37 + 1)
            {
                const int32_t count = std::min(n, side - x);
                (hsl ? convert_bgr8_row_to_hsl12 : convert_bgr8_row_to_hsv12)(
                    bgr.data() + 3 * x, count, planes[0].data() + x, planes[1].data() + x, planes[2].data() + x);
            }
            for (int32_t i = 0; i < side; i++)
            {
                int h, s, x;
                (hsl ? convert_rgb8_to_hsl12 : convert_rgb8_to_hsv12)(r, i >> 8, i & 255, &h, &s, &x);
                mismatches += planes[0][size_t(i)] != h || planes[1][size_t(i)] != s || planes[2][size_t(i)] != x;
            }
            for (const std::vector<uint16_t> &p : planes)
                overwritten += int(std::count_if(p.begin() + side, p.end(), [](uint16_t u) { return u != 0xBEEF; }));
        }
        EXPECT_EQ(mismatches, 0) << (hsl ? "HSL, " : "HSV, ") << bits << " bits";
        EXPECT_EQ(overwritten, 0) << (hsl ? "HSL, " : "HSV, ") << bits << " bits";
    }
}

// Every hue (4096 too, and the curves' 0..4095) with a spread of saturations and values, both
// ends included, back to B, G, R in rows of lengths 1 to 37.
TEST(color_models8, hsv_rows_back_to_8_bit_as_by_branches)
{
    auto next = [](int i, int step) { return i == 4096 ? 4097 : i + step > 4096 ? 4096 : i + step; };
    const int s_step = sanitizer_tree ? 53 : 13;
    std::vector<uint16_t> h, s, v;
    for (int sat = 0; sat <= 4096; sat = next(sat, s_step))
        for (int val = 0; val <= 4096; val = next(val, 97))
            s.push_back(uint16_t(sat)), v.push_back(uint16_t(val));
    const int32_t total = int32_t(s.size()), spare = 60;
    std::vector<uint8_t> bgr(3 * size_t(total) + spare);
    int mismatches = 0, overwritten = 0;
    for (int hue = 0; hue <= 4096; hue++)
    {
        // The hues in turn with each width of vectors.
        const row_vectors_scope scope(vector_bits[hue % 3]);
        h.assign(size_t(total), uint16_t(hue));
        std::fill(bgr.begin(), bgr.end(), uint8_t(0xA5));
        for (int32_t x = 0, n = 1 + hue % 37; x < total; x += n, n = n % 37 + 1)
            convert_hsv12_row_to_bgr8(h.data() + x, s.data() + x, v.data() + x, std::min(n, total - x),
                                      bgr.data() + 3 * x);
        for (int32_t i = 0; i < total; i++)
        {
            int r, g, b;
            convert_hsv12_to_rgb8(hue, s[size_t(i)], v[size_t(i)], &r, &g, &b);
            const uint8_t *p = bgr.data() + 3 * size_t(i);
            mismatches += p[0] != b || p[1] != g || p[2] != r;
        }
        overwritten += spare - int(std::count(bgr.begin() + 3 * total, bgr.end(), uint8_t(0xA5)));
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(overwritten, 0);
}

// The curves on the planes give the 4096-scale tables' levels: each curve read at the nearest
// 8-bit level and put back on the 4096 scale, for every sample 0..4096 and a few curves, in rows
// of lengths 1 to 37.
TEST(color_models8, curves_on_the_planes_as_by_the_4096_tables)
{
    uint8_t curves[3][256];
    for (int i = 0; i < 256; i++)
        curves[0][i] = uint8_t(255 - i), curves[1][i] = uint8_t((i * 37 + 11) & 255),
        curves[2][i] = uint8_t(i / 2 + 64);
    auto table12 = [&](int k, int i) { return (curves[k][(i * 255 + 2048) / 4096] * 4096 + 127) / 255; };
    constexpr int32_t total = 4097, spare = 40;
    for (int form = 0; form < 4; form++)
    {
        const int flat = form & 1 ? 0 : 2056;
        const int bits = form < 2 ? 512 : 0;
        const row_vectors_scope scope(bits);
        std::vector<uint16_t> planes[3];
        for (int k = 0; k < 3; k++)
        {
            planes[k].assign(size_t(total + spare), uint16_t(0xBEEF));
            for (int32_t i = 0; i < total; i++)
                planes[k][size_t(i)] = uint16_t(k == 0 ? (i * 7) % total : k == 1 ? i : total - 1 - i);
        }
        const std::vector<uint16_t> before[3] = {planes[0], planes[1], planes[2]};
        for (int32_t x = 0, n = 1; x < total; x += n, n = n % 37 + 1)
            curve_hsv12_planes(planes[0].data() + x, planes[1].data() + x, planes[2].data() + x, std::min(n, total - x),
                               curves[0], curves[1], curves[2], flat);
        int mismatches = 0, overwritten = 0;
        for (int32_t i = 0; i < total + spare; i++)
        {
            const int h = before[0][size_t(i)], s = before[1][size_t(i)], v = before[2][size_t(i)];
            if (i >= total)
            {
                overwritten += planes[0][size_t(i)] != h || planes[1][size_t(i)] != s || planes[2][size_t(i)] != v;
                continue;
            }
            mismatches += planes[0][size_t(i)] != ((h + table12(0, h) - flat) & 4095) ||
                          planes[1][size_t(i)] != table12(1, s) || planes[2][size_t(i)] != table12(2, v);
        }
        EXPECT_EQ(mismatches, 0) << flat << ", " << bits << " bits";
        EXPECT_EQ(overwritten, 0) << flat << ", " << bits << " bits";
    }
}
