// The reciprocal and branch-free conversions give the dividing ones' results: every 8-bit colour
// into HSV and HSL, and back from HSV over every hue (4096 too) with a spread of saturations
// and values, both ends included.
#include <gtest/gtest.h>

#include "image/color_models.h"
#include "tests/support/long_checks.h"
#include "transformations/color_channels/color_models8.h"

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
