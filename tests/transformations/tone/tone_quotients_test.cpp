// The 8-bit colour-model steps of the tone stages and Levels and Color with reciprocals or tables
// in place of divisions: every one of the 2^24 colours against the dividing forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/color_models.h"
#include "tests/support/long_checks.h"
#include "transformations/tone/tone_quotients.h"
#include "transformations/tone/tone_tables.h"

namespace
{

// The two saturation slopes the row tests run through (+35 and -60), with their floors.
struct quotient_test_slopes
{
    uint8_t more[256], less[256];
    std::unique_ptr<saturation_floor8[]> floors = std::make_unique<saturation_floor8[]>(2);
    quotient_test_slopes()
    {
        fill_saturation_table8(more, 35);
        fill_saturation_table8(less, -60);
        fill_saturation_floor8(more, &floors[0]);
        fill_saturation_floor8(less, &floors[1]);
    }
};

TEST(tone_quotients, every_8_bit_colour_converts_and_saturates_as_with_divisions)
{
    uint8_t more[256], less[256];
    fill_saturation_table8(more, 35);
    fill_saturation_table8(less, -60);
    uint8_t levels[256];
    for (int i = 0; i < 256; i++)
        levels[i] = uint8_t(std::clamp((i - 20) * 255 / 200, 0, 255));
    // A table that lifts black too: the row of the largest sample 0 is not the identity.
    uint8_t lifted[256];
    for (int i = 0; i < 256; i++)
        lifted[i] = uint8_t(std::min(255, 30 + i));
    auto scales = std::make_unique<value_scale_table8[]>(2);
    fill_value_scale_table8(levels, &scales[0]);
    fill_value_scale_table8(lifted, &scales[1]);
    int64_t differing = 0;
    for (int r = 0; r < 256; r += red_sweep_step)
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
                for (int k = 0; k < 2; k++)
                {
                    int r2 = r, g2 = g, b2 = b, r3 = r, g3 = g, b3 = b;
                    apply_tone_level<uint8_t, 0>(&r2, &g2, &b2, k ? lifted : levels);
                    scale_rgb8_value(&r3, &g3, &b3, &scales[k]);
                    differing += r2 != r3 || g2 != g3 || b2 != b3;
                }
                r0 = r1 = r, g0 = g1 = g, b0 = b1 = b;
                apply_tone_level<uint8_t, 1>(&r0, &g0, &b0, levels);
                quick_apply_tone_level8<1>(&r1, &g1, &b1, levels);
                differing += r0 != r1 || g0 != g1 || b0 != b1;
                for (const uint8_t *table : {more, less})
                {
                    int r0 = r, g0 = g, b0 = b, r1 = r, g1 = g, b1 = b;
                    remap_rgb8_hsl_saturation(&r0, &g0, &b0, table);
                    quick_remap_rgb8_hsl_saturation(&r1, &g1, &b1, table);
                    differing += r0 != r1 || g0 != g1 || b0 != b1;
                }
            }
    EXPECT_EQ(differing, 0);
}

// The saturation floor a row at a time, as the kernels run it: a row of 2^16 pixels per red
// level, through both slopes, against the dividing form.
TEST(tone_quotients, every_8_bit_colour_saturates_through_the_floor_as_with_divisions)
{
    const quotient_test_slopes slopes;
    const uint8_t *more = slopes.more, *less = slopes.less;
    const saturation_floor8 *floors = slopes.floors.get();
    std::vector<uint8_t> row(3 * 65536);
    int64_t differing = 0;
    for (int k = 0; k < 2; k++)
        for (int r = 0; r < 256; r += red_sweep_step)
        {
            // Pixel x is green x >> 8, blue x & 255.
            saturate_row8(row.data(), 65536, &floors[k], [r](int32_t x, int *pr, int *pg, int *pb)
                          { *pr = r, *pg = x >> 8, *pb = x & 255; });
            for (int x = 0; x < 65536; x++)
            {
                int r0 = r, g0 = x >> 8, b0 = x & 255;
                remap_rgb8_hsv_saturation(&r0, &g0, &b0, k ? less : more);
                differing += row[3 * size_t(x)] != b0 || row[3 * size_t(x) + 1] != g0 || row[3 * size_t(x) + 2] != r0;
            }
        }
    EXPECT_EQ(differing, 0);
}

// Balance and saturation in HSV (through the floor) and HSL a block at a time, with no balance
// and with a cast, against the dividing forms: rows of 2^16 pixels per red level, one pixel
// short of a whole block at the end.
TEST(tone_quotients, every_8_bit_colour_balances_and_saturates_in_blocks_as_with_divisions)
{
    const quotient_test_slopes slopes;
    const uint8_t *more = slopes.more, *less = slopes.less;
    const saturation_floor8 *floors = slopes.floors.get();
    uint8_t cast[3][256];
    const int cast_levels[3] = {255, 170, 90};
    for (int c = 0; c < 3; c++)
        fill_balance_table8(cast[c], 160, cast_levels[c]);
    const uint8_t *const balance[3] = {cast[0], cast[1], cast[2]};
    std::vector<uint8_t> in(3 * 65536), out(3 * 65536);
    int64_t differing[2] = {};
    for (int space = 0; space < 2; space++)
        for (int k = 0; k < 2; k++)
            for (const uint8_t *const *tables : {static_cast<const uint8_t *const *>(nullptr), &balance[0]})
                for (int r = 0; r < 256; r += red_sweep_step)
                {
                    for (int x = 0; x < 65536; x++)
                        in[3 * size_t(x)] = uint8_t(x), in[3 * size_t(x) + 1] = uint8_t(x >> 8),
                                       in[3 * size_t(x) + 2] = uint8_t(r);
                    auto saturate = [&](size_t first, int32_t width)
                    {
                        if (space)
                            balance_saturate_hsl_row8(&in[3 * first], &out[3 * first], width, tables, k ? less : more);
                        else
                            balance_saturate_row8(&in[3 * first], &out[3 * first], width, tables, &floors[k]);
                    };
                    saturate(0, 65535);
                    saturate(65535, 1);
                    for (int x = 0; x < 65536; x++)
                    {
                        int r0 = r, g0 = x >> 8, b0 = x & 255;
                        if (tables)
                            r0 = tables[0][r0], g0 = tables[1][g0], b0 = tables[2][b0];
                        if (space)
                            remap_rgb8_hsl_saturation(&r0, &g0, &b0, k ? less : more);
                        else
                            remap_rgb8_hsv_saturation(&r0, &g0, &b0, k ? less : more);
                        differing[space] +=
                            out[3 * size_t(x)] != b0 || out[3 * size_t(x) + 1] != g0 || out[3 * size_t(x) + 2] != r0;
                    }
                }
    EXPECT_EQ(differing[0], 0) << "HSV";
    EXPECT_EQ(differing[1], 0) << "HSL";
}

// HSV and HSL curves a block at a time against the scalar round trips, for every colour: a
// value curve alone (the hue and saturation lookups skipped) and all three curves with levels
// spread over the whole 12-bit scale, ends included.
TEST(tone_quotients, every_8_bit_colour_takes_hsv_and_hsl_curves_as_the_scalar_round_trips)
{
    std::vector<uint16_t> hue(4097), saturation(4097), value(4097), lifted(4097);
    uint32_t seed = 12345;
    auto next_level = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return uint16_t((seed >> 8) % 4097);
    };
    for (int i = 0; i <= 4096; i++)
    {
        hue[size_t(i)] = next_level();
        saturation[size_t(i)] = i % 7 == 0 ? uint16_t(i == 0 ? 4096 : 0) : next_level();
        value[size_t(i)] = uint16_t(std::clamp((i - 300) * 4096 / 3200, 0, 4096));
        lifted[size_t(i)] = i % 5 == 0 ? uint16_t(i % 10 == 0 ? 4096 : 0) : next_level();
    }
    const hsv_curves12 cases[] = {{nullptr, nullptr, value.data()},
                                  {hue.data(), saturation.data(), lifted.data()},
                                  {hue.data(), nullptr, value.data()}};
    std::vector<uint8_t> in(3 * 65536), out(3 * 65536);
    int64_t differing[2] = {};
    for (int space = 0; space < 2; space++)
        for (const hsv_curves12 &curves : cases)
            for (int r = 0; r < 256; r += red_sweep_step)
            {
                // Pixel x is green x >> 8, blue x & 255; an odd width leaves a short last block.
                for (int x = 0; x < 65536; x++)
                    in[3 * size_t(x)] = uint8_t(x), in[3 * size_t(x) + 1] = uint8_t(x >> 8),
                                   in[3 * size_t(x) + 2] = uint8_t(r);
                auto apply = space ? apply_curves12_row8<1> : apply_curves12_row8<0>;
                apply(in.data(), out.data(), 65535, curves);
                apply(in.data() + 3 * 65535, out.data() + 3 * 65535, 1, curves);
                for (int x = 0; x < 65536; x++)
                {
                    int h, s, v, r0, g0, b0;
                    if (space)
                        quick_rgb8_to_hsl12(r, x >> 8, x & 255, &h, &s, &v);
                    else
                        quick_rgb8_to_hsv12(r, x >> 8, x & 255, &h, &s, &v);
                    if (curves.hue)
                        h = shift_hue(h, curves.hue[size_t(h)], flat_hue_shift12, 4096);
                    if (curves.saturation)
                        s = curves.saturation[size_t(s)];
                    if (space)
                        convert_hsl12_to_rgb8(h, s, curves.value[size_t(v)], &r0, &g0, &b0);
                    else
                        convert_hsv12_to_rgb8(h, s, curves.value[size_t(v)], &r0, &g0, &b0);
                    differing[space] +=
                        out[3 * size_t(x)] != b0 || out[3 * size_t(x) + 1] != g0 || out[3 * size_t(x) + 2] != r0;
                }
            }
    EXPECT_EQ(differing[0], 0) << "HSV";
    EXPECT_EQ(differing[1], 0) << "HSL";
}

} // namespace
