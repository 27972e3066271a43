// Levels and Color: the white balance and the limits on made-up images and counts, and the run
// entry's balance, tone mapping, saturation and copies on images whose levels are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "display/histogram.h"
#include "tests/support/test_buffer.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/tone/tone_fixture.h"
#include "transformations/tone/levels_and_color.h"

namespace
{

class levels_and_color_test : public tone_test
{
protected:
    uint8_t run(const std::u16string &rest)
    {
        return run_line(run_entry_of(u"levels_and_color"), source, result, u"levels_and_color 0" + rest);
    }

    template<typename F>
    void gray_image(uint32_t type, int32_t width, int32_t height, F level)
    {
        pixel_buffer &in = input(type, width, height);
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++)
                put(in, x, y, {level(x, y)});
    }
};

// Balance and tone fixed by hand: no automatic white balance, the tone an identity curve.
const std::u16string by_hand = u" auto_wb 0 dynamic_range 0 use_curve 1";

} // namespace

TEST(levels_and_color_limits, the_limits_lie_where_the_threshold_share_is_passed)
{
    std::vector<int32_t> counts(256, 0);
    for (int v = 60; v <= 180; v++)
        counts[size_t(v)] = 1000; // 121,000 samples: Low allows 12
    counts[3] = 12;
    counts[250] = 13;
    int32_t lo = 0, hi = 0;
    measure_level_limits(counts.data(), 0, &lo, &hi);
    EXPECT_EQ(lo, 60);
    EXPECT_EQ(hi, 250);
    // Thresholds no window offers count as Low.
    for (int32_t odd : {-3, 7})
    {
        lo = hi = 0;
        measure_level_limits(counts.data(), odd, &lo, &hi);
        EXPECT_EQ(lo, 60) << odd;
        EXPECT_EQ(hi, 250) << odd;
    }
    const std::vector<int32_t> empty(256, 0);
    measure_level_limits(empty.data(), 0, &lo, &hi);
    EXPECT_EQ(lo, 256);
    EXPECT_EQ(hi, -1);
}

TEST_F(levels_and_color_test, the_white_balance_takes_the_brightest_bins_and_medium_takes_more_than_high)
{
    // 1 % bright warm pixels, 4 % a paler warm, the rest dark gray; the larger picture is counted
    // in bands on the workers.
    for (int32_t side : {1000, 100})
    {
        pixel_buffer &in = input(pixel_type_rgb24, side, side);
        for (int32_t y = 0; y < side; y++)
            for (int32_t x = 0; x < side; x++)
                put(in, x, y,
                    y < side / 100  ? std::vector<int>{200, 240, 250}
                    : y < side / 20 ? std::vector<int>{100, 150, 200}
                                    : std::vector<int>{50, 50, 50});
        levels_and_color_settings s{};
        set_levels_and_color_defaults(&s);
        estimate_white_balance(&in, &s);
        EXPECT_EQ((std::vector<int>{s.remove[0], s.remove[1], s.remove[2]}), (std::vector<int>{250, 240, 200}));
        const int luma = (306 * 250 + 601 * 240 + 117 * 200) >> 10;
        EXPECT_EQ((std::vector<int>{s.add[0], s.add[1], s.add[2]}), (std::vector<int>{luma, luma, luma}));
        s.awb_thresh = 2; // High: 1 % is the brightest bin exactly, so the next bin joins
        estimate_white_balance(&in, &s);
        EXPECT_EQ(s.remove[0], (100 * 250 + 400 * 200) / 500) << side;
        s.awb_thresh = 1; // Medium: 5 %, into the dark gray
        estimate_white_balance(&in, &s);
        EXPECT_EQ(s.remove[0], (100 * 250 + 400 * 200 + 9500 * 50) / 10000) << side;
    }

    // The defaults balance that colour to gray and map the measured range onto itself.
    ASSERT_EQ(run(u""), 0);
    const std::vector<int> warm = at(result->output, 3, 0);
    EXPECT_NEAR(warm[0], warm[2], 1);
    EXPECT_NEAR(warm[1], warm[2], 1);
}

TEST_F(levels_and_color_test, a_remove_channel_of_0_leaves_that_channel_in_both_depths)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        input(type, 24, 16, 5);
        // Remove (R 0, G 100, B 200), add (50, 50, 50).
        ASSERT_EQ(run(by_hand + u" colorbal_remove c86400 colorbal_add 323232"), 0);
        const int top = type == pixel_type_rgb24 ? 255 : 65535;
        EXPECT_EQ(samples_differing([](int v, int c) { return c == 2 ? v : -1; }), 24 * 16 * 2) << type;
        const std::vector<int> in = at(source->output, 7, 9), out = at(result->output, 7, 9);
        EXPECT_EQ(out[2], in[2]);
        if (top == 255)
            EXPECT_EQ(out[1], in[1] * 50 / 100);
        else
            EXPECT_EQ(out[1], std::min(top, int(in[1] * 0.5 + 0.5)));
    }
}

TEST_F(levels_and_color_test, midtones_and_the_dynamic_range_map_the_measured_limits)
{
    gray_image(pixel_type_gray8, 121, 4, [](int32_t x, int32_t) { return int(60 + x); });
    // Full stretches [60, 180] onto [0, 255].
    ASSERT_EQ(run(u" auto_wb 0 dynamic_range 2"), 0);
    EXPECT_EQ(at(result->output, 0, 0)[0], 0);
    EXPECT_EQ(at(result->output, 60, 0)[0], 128);
    EXPECT_EQ(at(result->output, 120, 0)[0], 255);
    // Custom limits beyond full scale clip.
    ASSERT_EQ(run(u" auto_wb 0 dynamic_range 0 v1 -60 v2 300"), 0);
    EXPECT_EQ(at(result->output, 0, 0)[0], 0);
    EXPECT_EQ(at(result->output, 120, 0)[0], 255);
    EXPECT_EQ(at(result->output, 60, 0)[0], 120);
    // Midtones at the ends: everything to v1 or to v2, also on the HSV value and HSL lightness.
    ASSERT_EQ(run(u" auto_wb 0 dynamic_range 0 v1 40 v2 200 brightness -100"), 0);
    EXPECT_EQ(samples_differing([](int, int) { return 40; }), 0);
    ASSERT_EQ(run(u" auto_wb 0 dynamic_range 0 v1 40 v2 200 brightness 100"), 0);
    EXPECT_EQ(samples_differing([](int, int) { return 200; }), 0);
    pixel_buffer &in = input(pixel_type_rgb24, 8, 8);
    for (int32_t y = 0; y < 8; y++)
        for (int32_t x = 0; x < 8; x++)
            put(in, x, y, {20 + 10 * x, 120, 200 - 5 * y});
    ASSERT_EQ(run(u" auto_wb 0 dynamic_range 0 v1 40 v2 200 brightness -100"), 0);
    EXPECT_EQ(std::max({at(result->output, 5, 5)[0], at(result->output, 5, 5)[1], at(result->output, 5, 5)[2]}), 40);
    ASSERT_EQ(run(u" auto_wb 0 dynamic_range 0 v1 40 v2 200 brightness -100 colorspace 1"), 0);
    const std::vector<int> hsl = at(result->output, 5, 5);
    EXPECT_NEAR((std::max({hsl[0], hsl[1], hsl[2]}) + std::min({hsl[0], hsl[1], hsl[2]})) / 2, 40, 1);
    expect_same_at_every_thread_count(run_entry_of(u"levels_and_color"),
                                      u"levels_and_color 0 brightness 30 contrast 40 saturation 20 colorspace 1");
}

TEST_F(levels_and_color_test, gray_stays_gray_unless_the_colours_are_tinted)
{
    gray_image(pixel_type_gray16, 16, 8, [](int32_t x, int32_t y) { return 4000 * x + y; });
    ASSERT_EQ(run(by_hand + u" colorbal_remove 808080 colorbal_add 404040"), 0);
    EXPECT_TRUE(same_rows(source->output, result->output));
    ASSERT_EQ(run(by_hand + u" colorbal_remove ffffff colorbal_add 3080ff"), 0);
    ASSERT_EQ(result->output.type, pixel_type_rgb48);
    EXPECT_EQ(at(result->output, 10, 3)[2], at(source->output, 10, 3)[0]) << "red 255 of 255 keeps the level";

    // Saturation -100 gives gray, +100 full saturation.
    input(pixel_type_rgb24, 16, 8, 9);
    ASSERT_EQ(run(by_hand + u" saturation -100"), 0);
    for (int32_t x = 0; x < 16; x++)
    {
        const std::vector<int> v = at(result->output, x, 4);
        EXPECT_TRUE(v[0] == v[1] && v[1] == v[2]) << x;
    }
    ASSERT_EQ(run(by_hand + u" saturation 100"), 0);
    const std::vector<int> full = at(result->output, 3, 4), was = at(source->output, 3, 4);
    if (std::max({was[0], was[1], was[2]}) > 0)
        EXPECT_EQ(std::min({full[0], full[1], full[2]}), 0);
}

TEST_F(levels_and_color_test, neutral_settings_and_a_neutral_amount_copy_exactly)
{
    gray_image(pixel_type_gray8, 256, 2, [](int32_t x, int32_t) { return int(x); });
    ASSERT_EQ(run(u" auto_wb 0"), 0) << "limits 0 and 255 map onto themselves";
    EXPECT_TRUE(same_rows(source->output, result->output));
    input(pixel_type_rgb48, 20, 10, 4);
    ASSERT_EQ(run(by_hand), 0);
    EXPECT_TRUE(same_rows(source->output, result->output));
    ASSERT_EQ(run(u" contrast 50 amount 0"), 0);
    EXPECT_TRUE(same_rows(source->output, result->output));
    input(pixel_type_float_gray, 4, 4);
    EXPECT_EQ(run(u""), 1);
}

// The limits of a picture larger than the histogram's sample budget, with a tinting balance, are
// the ones of the whole balanced copy: only the sampled pixels go through the balance, and every
// sampled row and column must be the right one (the levels climb down the rows and across).
TEST_F(levels_and_color_test, the_limits_of_a_large_balanced_picture_are_those_of_its_balanced_copy)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
        for (int32_t colorspace : {0, 1})
        {
            pixel_buffer &in = input(type, 1031, 977);
            const int scale = type == pixel_type_rgb48 ? 257 : 1;
            for (int32_t y = 0; y < in.height; y++)
                for (int32_t x = 0; x < in.width; x++)
                {
                    const int v = 20 + y * 150 / in.height + x * 50 / in.width;
                    put(in, x, y, {v * scale, (v + 5) * scale, (v - 10) * scale});
                }
            levels_and_color_settings s{};
            set_levels_and_color_defaults(&s);
            s.auto_wb = 0;
            s.dynamic_range = 1;
            s.colorspace = colorspace;
            const int32_t remove[3] = {220, 200, 180}, add[3] = {200, 200, 200};
            std::copy(remove, remove + 3, s.remove);
            std::copy(add, add + 3, s.add);
            auto t = std::make_unique<levels_and_color_tables>();
            int32_t lo = 0, hi = 0;
            ASSERT_FALSE(prepare_levels_and_color(&in, &s, t.get(), &lo, &hi));

            test_buffer balanced;
            ASSERT_FALSE(build_balanced_input(&in, &s, t.get(), balanced.get()));
            histogram_bins bins{};
            count_tone_levels(balanced.get(), colorspace, &bins, 500000, false);
            int32_t want_lo = 0, want_hi = 0;
            measure_level_limits(bins.bins + 1, s.dr_thresh, &want_lo, &want_hi);
            EXPECT_EQ(lo, want_lo) << "type " << type << " colorspace " << colorspace;
            EXPECT_EQ(hi, want_hi) << "type " << type << " colorspace " << colorspace;
            EXPECT_LT(lo, 40);
            EXPECT_GT(hi, 180);
        }
}
