// Unsharp Mask through its run entry.  A one-column stripe is blurred only along the rows, so
// the tent's value at the stripe is exactly (2 x field + stripe) / 3 and the difference d is
// known: the threshold boundaries, the halo limits and the luminance-only mode are read there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/transformations/sharpen/sharpening_fixture.h"
#include "foundation/pixel_math.h"
#include "image/pixel_primitives.h"
#include "transformations/sharpen/sharpen_core.h"

namespace
{

using unsharp_mask_test = sharpening_test;

} // namespace

TEST_F(unsharp_mask_test, thresholds_and_halo_limits_decide_each_stripe)
{
    struct stripe_case
    {
        uint32_t type;
        const char16_t *line;
        int field, level, expected;
    } cases[] = {
        // d = 9 stays, d = 10 is sharpened fully (both thresholds round to 10); the blur of the
        // stripe is (2 x field + level) / 3 rounded.
        {pixel_type_gray8, u" radius 1", 100, 113, 113},
        {pixel_type_gray8, u" radius 1", 100, 115, 125},
        {pixel_type_gray8, u" radius 1 threshold 10", 100, 113, 113},
        {pixel_type_gray8, u" radius 1 threshold 10", 100, 115, 125},
        // The old key sets both; thresholdb after it wins, leaving a ramp up to 10.
        {pixel_type_gray8, u" radius 1 threshold 10 thresholdb 0", 100, 113, 121},
        // 16-bit: the boundary is 2621.
        {pixel_type_gray16, u" radius 1", 10000, 13930, 13930},
        {pixel_type_gray16, u" radius 1", 10000, 13931, 13931 + 2621},
        // Halo limits 0.1: +26 and -26 in 8-bit, +-6554 in 16-bit.
        {pixel_type_gray8, u" radius 1", 100, 160, 186},
        {pixel_type_gray8, u" radius 1", 100, 40, 14},
        {pixel_type_gray16, u" radius 1", 30000, 54000, 60554},
        {pixel_type_gray16, u" radius 1", 60000, 30000, 23446},
        // Both limits 0 leave everything; overshoot 0 alone still darkens.
        {pixel_type_gray8, u" radius 1 maxovershoot 0 maxundershoot 0", 100, 160, 160},
        {pixel_type_gray8, u" radius 1 maxovershoot 0", 100, 40, 14},
        {pixel_type_gray8, u" radius 1 maxovershoot 0", 100, 160, 160},
        // A negative strength moves towards the blur.
        {pixel_type_gray8, u" radius 1 strength -1 maxovershoot 1 maxundershoot 1", 100, 160, 120},
    };
    for (const stripe_case &c : cases)
    {
        stripe(c.type, c.field, c.level);
        ASSERT_EQ(run(u"unsharp_mask", c.line), 0);
        EXPECT_EQ(get(result->output, 4, 2), c.expected) << c.field << " " << c.level;
        // Far from the stripe nothing changes.
        EXPECT_EQ(get(result->output, 0, 0), c.field);
    }
}

TEST_F(unsharp_mask_test, a_neutral_setting_copies_profile_tags_and_pixels)
{
    const uint8_t profile[] = {1, 2, 3, 4, 5};
    for (const std::u16string &line : {std::u16string(u" radius 0"), std::u16string(u" strength 0"), amount_key(u"0", u"-1", 0)})
    {
        pixel_buffer &b = input(pixel_type_rgb48, 13, 6);
        fill_pattern(&b, 7);
        ASSERT_FALSE(set_pixel_buffer_profile(&b, profile, sizeof profile));
        const uint16_t tag = 3;
        ASSERT_FALSE(add_metadata_tag(&b, 274, 3, 1, &tag));
        ASSERT_EQ(run(u"unsharp_mask", line), 0);
        EXPECT_TRUE(same_rows(b, result->output));
        ASSERT_EQ(result->output.profile_size, int32_t(sizeof profile));
        EXPECT_EQ(std::memcmp(result->output.profile, profile, sizeof profile), 0);
        EXPECT_NE(find_metadata_tag(&result->output, 274), nullptr);
    }
}

TEST_F(unsharp_mask_test, luminance_only_keeps_ratios_and_lifts_black_to_gray)
{
    // A colour stripe (R 120, G 60, B 30) in gray 100: its level 120 sharpens to 133.
    pixel_buffer &b = stripe(pixel_type_rgb24, 100, 0);
    for (int32_t y = 0; y < b.height; y++)
        px8(b, 4, y)[0] = 30, px8(b, 4, y)[1] = 60, px8(b, 4, y)[2] = 120;
    ASSERT_EQ(run(u"unsharp_mask", u" radius 1 what 1"), 0);
    EXPECT_EQ(px8(result->output, 4, 2)[2], 133);
    EXPECT_EQ(px8(result->output, 4, 2)[1], 66);
    EXPECT_EQ(px8(result->output, 4, 2)[0], 33);
    EXPECT_EQ(px8(result->output, 0, 2)[0], 100);
    // Black moved towards its brighter blur becomes gray at the new level.
    stripe(pixel_type_rgb24, 100, 0);
    ASSERT_EQ(run(u"unsharp_mask", u" radius 1 what 1 strength -1 maxovershoot 1"), 0);
    for (int c = 0; c < 3; c++)
        EXPECT_EQ(px8(result->output, 4, 2)[c], 67);
}

TEST_F(unsharp_mask_test, refuses_float_inputs_and_negative_radii_with_a_reason)
{
    input(pixel_type_float_rgb, 4, 4);
    EXPECT_EQ(run(u"unsharp_mask", u""), 1);
    EXPECT_EQ(std::u16string(result->error_text), u"Illegal input image type");
    stripe(pixel_type_gray8, 100, 160);
    EXPECT_EQ(run(u"unsharp_mask", u" radius -3"), 1);
    EXPECT_NE(std::u16string(result->error_text).find(u"Radius -3"), std::u16string::npos);
}

TEST_F(unsharp_mask_test, the_core_without_a_window_matches_the_replay)
{
    pixel_buffer &b = input(pixel_type_rgb24, 40, 30);
    fill_pattern(&b, 3);
    ASSERT_EQ(run(u"unsharp_mask", u" radius 3 strength 2 maxovershoot 1 maxundershoot 1"), 0);
    pixel_buffer out{};
    ASSERT_EQ(apply_unsharp_mask(&b, &out, 3, 0.04, 0.04, 2.0, 255.0, 255.0), 0);
    EXPECT_TRUE(same_rows(out, result->output));
    free_pixel_buffer(&out);
    pixel_buffer float_input{};
    ASSERT_FALSE(alloc_pixel_buffer(&float_input, pixel_type_float_gray, 4, 4, 72));
    EXPECT_EQ(apply_unsharp_mask(&float_input, &out, 3, 0.04, 0.04, 2.0, 1, 1), 1);
    free_pixel_buffer(&float_input);
}

namespace
{
// The sharpening step by its definition, a pixel at a time.
template<typename T, int C, bool from_smooth>
void sharpen_by_definition(const T *in, const T *smooth, T *out, int32_t width, const sharpen_levels &k)
{
    for (int32_t x = 0; x < width; x++, in += C, smooth += C, out += C)
    {
        int d[C], level = 0;
        for (int c = 0; c < C; c++)
            d[c] = int(in[c]) - int(smooth[c]), level = std::max(level, std::abs(d[c]));
        const int weight = level < k.tb ? -1 : k.tb < k.tw && level < k.tw ? (level - k.tb) * 255 / (k.tw - k.tb) : 255;
        for (int c = 0; c < C; c++)
        {
            const int i = in[c];
            int s = std::clamp((from_smooth ? int(smooth[c]) : i) + round_to_int(d[c] * k.strength), 0, k.full);
            if (weight >= 0 && weight < 255)
                s = sizeof(T) == 1 ? mix8_table(i, s, weight) : mix8(i, s, weight);
            s = s - i > k.ov ? i + k.ov : s;
            s = i - s > k.un ? i - k.un : s;
            out[c] = weight < 0 ? T(i) : T(s);
        }
    }
}

template<typename T, int C, bool from_smooth>
void expect_rows_as_defined(const sharpen_levels &k, int32_t width, uint32_t seed)
{
    const size_t n = size_t(width) * C;
    std::vector<T> in(n), smooth(n), expected(n), out(n), in_place(n);
    uint32_t v = seed;
    const auto next = [&v]
    {
        v = v * 1664525u + 1013904223u;
        return v >> 8;
    };
    for (size_t i = 0; i < n; i++)
    {
        in[i] = T(next());
        // Mostly near the input, so that the thresholds and the ramp are crossed; now and then anywhere.
        const int spread = next() % 4 == 0 ? k.full : std::max(4, 3 * std::min(std::abs(k.tw), k.full) / 2 + 3);
        smooth[i] = T(std::clamp(int(in[i]) + int(next() % uint32_t(2 * spread + 1)) - spread, 0, k.full));
    }
    sharpen_by_definition<T, C, from_smooth>(in.data(), smooth.data(), expected.data(), width, k);
    sharpen_row<T, C, from_smooth>(in.data(), smooth.data(), out.data(), width, k);
    EXPECT_EQ(out, expected);
    in_place = smooth;
    sharpen_row<T, C, from_smooth>(in.data(), in_place.data(), in_place.data(), width, k);
    EXPECT_EQ(in_place, expected) << "in place";
}
} // namespace

TEST(sharpen_row_test, every_sample_is_as_defined_at_every_setting)
{
    // Thresholds equal, ramped, negative and beyond full; halo limits that bind, that do not,
    // negative and below -1; strengths with ties at halves, negative and too large for 32-bit
    // products at 16 bits.
    struct levels_case
    {
        double tb, tw, ov, un, strength;
    } cases[] = {
        {0.04, 0.04, 0.1, 0.1, 1.0},  {0.02, 0.2, 0.1, 0.1, 1.5},   {0, 1, 1, 1, 0.5},
        {-0.1, 0.3, 0.2, 0.05, 2.5},  {0.01, 0.05, 0, 0.05, -1.3},  {0.03, 0.03, -0.05, -0.2, 3},
        {0, 0, 255, 255, 0.25},       {0.05, 0.5, -2, 0.1, 1},      {0.02, 0.1, 0.1, 0.1, 20000},
        {1e9, 2e9, 0.1, 0.1, 1},      {0.1, 0.02, 0.3, 0.3, 1.75},
        // Unit strength with no ramp (8-bit samples on 16-bit lanes): thresholds below zero,
        // at zero and beyond full, halo limits negative, at -full, zero and beyond full.
        {-0.1, -0.2, -0.05, -1, 1},   {0, 0, -1, 0, 1},             {2, 1, 0.1, 0.1, 1},
        {1.003, 1.003, 0, 2, 1},      {0.5, 0.2, 3, -0.3, 1},
    };
    for (const levels_case &c : cases)
        for (int32_t width : {1, 2, 255, 256, 257, 700})
        {
            SCOPED_TRACE(testing::Message() << "tb " << c.tb << " tw " << c.tw << " ov " << c.ov << " un " << c.un
                                            << " strength " << c.strength << " width " << width);
            for (bool sixteen : {false, true})
            {
                const sharpen_levels k = get_sharpen_levels(sixteen, c.tb, c.tw, c.ov, c.un, c.strength);
                const uint32_t seed = uint32_t(width) * 7919u + (sixteen ? 1u : 0u);
                if (sixteen)
                {
                    expect_rows_as_defined<uint16_t, 1, false>(k, width, seed);
                    expect_rows_as_defined<uint16_t, 3, false>(k, width, seed);
                    expect_rows_as_defined<uint16_t, 3, true>(k, width, seed);
                }
                else
                {
                    expect_rows_as_defined<uint8_t, 1, false>(k, width, seed);
                    expect_rows_as_defined<uint8_t, 3, false>(k, width, seed);
                    expect_rows_as_defined<uint8_t, 1, true>(k, width, seed);
                    expect_rows_as_defined<uint8_t, 3, true>(k, width, seed);
                }
            }
        }
}
