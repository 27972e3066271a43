// The 8-bit colour-model steps of the tone stages and Levels and Color with reciprocals in place
// of divisions: every one of the 2^24 colours against the dividing forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "image/color_models.h"
#include "transformations/tone/tone_quotients.h"
#include "transformations/tone/tone_tables.h"

namespace
{

TEST(tone_quotients, every_8_bit_colour_converts_and_saturates_as_with_divisions)
{
    uint8_t more[256], less[256];
    fill_saturation_table8(more, 35);
    fill_saturation_table8(less, -60);
    uint8_t levels[256];
    for (int i = 0; i < 256; i++)
        levels[i] = uint8_t(std::clamp((i - 20) * 255 / 200, 0, 255));
    int64_t differing = 0;
    for (int r = 0; r < 256; r++)
        for (int g = 0; g < 256; g++)
            for (int b = 0; b < 256; b++)
            {
                int h0, s0, x0, h1, s1, x1;
                convert_rgb8_to_hsv12(r, g, b, &h0, &s0, &x0);
                quick_rgb8_to_hsv12(r, g, b, &h1, &s1, &x1);
                differing += h0 != h1 || s0 != s1 || x0 != x1;
                convert_rgb8_to_hsl12(r, g, b, &h0, &s0, &x0);
                quick_rgb8_to_hsl12(r, g, b, &h1, &s1, &x1);
                differing += h0 != h1 || s0 != s1 || x0 != x1;
                int r0 = r, g0 = g, b0 = b, r1 = r, g1 = g, b1 = b;
                apply_tone_level<uint8_t, 0>(&r0, &g0, &b0, levels);
                quick_apply_tone_level8<0>(&r1, &g1, &b1, levels);
                differing += r0 != r1 || g0 != g1 || b0 != b1;
                r0 = r1 = r, g0 = g1 = g, b0 = b1 = b;
                apply_tone_level<uint8_t, 1>(&r0, &g0, &b0, levels);
                quick_apply_tone_level8<1>(&r1, &g1, &b1, levels);
                differing += r0 != r1 || g0 != g1 || b0 != b1;
                for (const uint8_t *table : {more, less})
                {
                    int r0 = r, g0 = g, b0 = b, r1 = r, g1 = g, b1 = b;
                    remap_rgb8_hsv_saturation(&r0, &g0, &b0, table);
                    quick_remap_rgb8_hsv_saturation(&r1, &g1, &b1, table);
                    differing += r0 != r1 || g0 != g1 || b0 != b1;
                    r0 = r1 = r, g0 = g1 = g, b0 = b1 = b;
                    remap_rgb8_hsl_saturation(&r0, &g0, &b0, table);
                    quick_remap_rgb8_hsl_saturation(&r1, &g1, &b1, table);
                    differing += r0 != r1 || g0 != g1 || b0 != b1;
                }
            }
    EXPECT_EQ(differing, 0);
}

} // namespace
