// Color Balance through its run entry: the white modes, the channel tables at both depths, the
// white estimate's sampling and share, and what a replayed line takes from its new input.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/transformations/run_entry_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"

namespace
{

class color_balance_test : public run_entry_test
{
protected:
    color_balance_test() : run_entry_test(u"color_balance", u"Color Balance", 21, 7) {}

    // Fills every pixel with one colour (stored B, G, R).
    static void fill(pixel_buffer &b, int r, int g, int bl)
    {
        for (int32_t y = 0; y < b.height; y++)
            for (int32_t x = 0; x < b.width; x++)
                if (b.type == pixel_type_rgb24)
                {
                    uint8_t *p = px8(b, x, y);
                    p[0] = uint8_t(bl), p[1] = uint8_t(g), p[2] = uint8_t(r);
                }
                else
                {
                    uint16_t *p = px16(b, x, y);
                    p[0] = uint16_t(bl), p[1] = uint16_t(g), p[2] = uint16_t(r);
                }
    }

    std::vector<int> rgb(int x, int y)
    {
        pixel_buffer &b = result->output;
        if (b.type == pixel_type_rgb24)
            return {px8(b, x, y)[2], px8(b, x, y)[1], px8(b, x, y)[0]};
        return {px16(b, x, y)[2], px16(b, x, y)[1], px16(b, x, y)[0]};
    }
};

} // namespace

TEST_F(color_balance_test, white_none_copies_and_a_gray_input_comes_out_in_colour)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        input(type);
        ASSERT_EQ(run(u" white 0"), 0);
        EXPECT_TRUE(same_rows(source->output, result->output)) << type;
    }
    input(pixel_type_gray8);
    ASSERT_EQ(run(u" white 0"), 0);
    EXPECT_EQ(result->output.type, uint32_t(pixel_type_rgb24));
}

TEST_F(color_balance_test, a_source_channel_of_zero_maps_that_channel_to_full_scale)
{
    input(pixel_type_rgb24, 3, 1);
    fill(source->output, 10, 100, 30);
    ASSERT_EQ(run(u" white 3 wsrc 808000 wdst 808080"), 0); // red 0, green 128, blue 128
    EXPECT_EQ(rgb(0, 0), (std::vector<int>{255, 100, 30}));
    input(pixel_type_rgb48, 3, 1);
    fill(source->output, 10, 25700, 0);
    ASSERT_EQ(run(u" white 3 wsrc 808000 wdst 808080"), 0);
    EXPECT_EQ(rgb(0, 0), (std::vector<int>{65535, 25700, 0}));
}

TEST_F(color_balance_test, a_black_image_estimates_black_white_so_auto_maps_every_channel_to_full_scale)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        input(type, 5, 4);
        fill(source->output, 0, 0, 0);
        ASSERT_EQ(run(u" white 1"), 0);
        const int top = type == pixel_type_rgb24 ? 255 : 65535;
        EXPECT_EQ(rgb(4, 3), (std::vector<int>{top, top, top})) << type;
    }
}

TEST_F(color_balance_test, eight_bit_tables_truncate_and_sixteen_bit_tables_round)
{
    // Source 3, destination 2 in every channel: 8-bit 4 -> 8 / 3 = 2; 16-bit 1 -> 514 / 771 = 0.67 -> 1.
    input(pixel_type_rgb24, 1, 1);
    fill(source->output, 4, 4, 4);
    ASSERT_EQ(run(u" white 3 wsrc 030303 wdst 020202"), 0);
    EXPECT_EQ(rgb(0, 0), (std::vector<int>{2, 2, 2}));
    input(pixel_type_rgb48, 1, 1);
    fill(source->output, 1, 1028, 65535);
    ASSERT_EQ(run(u" white 3 wsrc 030303 wdst 020202"), 0);
    EXPECT_EQ(rgb(0, 0), (std::vector<int>{1, 685, 43690}));
}

TEST_F(color_balance_test, a_replayed_line_takes_its_new_inputs_white_unless_custom)
{
    input(pixel_type_rgb24, 4, 4);
    fill(source->output, 200, 100, 50);
    // Auto: the estimate is the colour itself, which becomes its luma gray (124).
    ASSERT_EQ(run(u" white 1 wsrc ffffff wdst ffffff"), 0);
    EXPECT_EQ(rgb(0, 0), (std::vector<int>{124, 124, 124}));
    // Full range: the estimate becomes white.
    ASSERT_EQ(run(u" white 2 wsrc 0 wdst 0"), 0);
    EXPECT_EQ(rgb(0, 0), (std::vector<int>{255, 255, 255}));
    // Custom: the stored colours (red 200 -> 100, green and blue kept).
    ASSERT_EQ(run(u" white 3 wsrc 3264c8 wdst 326464"), 0);
    EXPECT_EQ(rgb(0, 0), (std::vector<int>{100, 100, 50}));
}

// 4000 x 3000 is sampled every third row and second column: 2,000,000 samples, of which Low
// takes just over 1,000, Medium 100,000 and High 20,000.  The white shows in the full-range
// output of an unsampled background pixel of level 10: 10 x 255 / white.
TEST_F(color_balance_test, a_large_image_is_sampled_on_a_grid_with_the_thresholds_share)
{
    pixel_buffer &b = input(pixel_type_rgb24, 4000, 3000);
    auto put = [&](int count, int level, bool sampled)
    {
        for (int i = 0, x = 0, y = 0; i < count; i++)
        {
            uint8_t *p = px8(b, sampled ? x : x + 1, sampled ? y : y + 1);
            p[0] = p[1] = p[2] = uint8_t(level);
            x += 2;
            if (x >= 3998)
                x = 0, y += 3;
        }
    };
    struct share_case
    {
        int threshold, limit, white_at_limit;
    } cases[] = {{0, 1000, 10}, {1, 100000, 12}, {2, 20000, 10}};
    for (const share_case &c : cases)
    {
        const std::u16string line = u" white 2 white_threshold " + std::u16string(1, char16_t(u'0' + c.threshold));
        // One sample past the limit: the 60 bin alone, and the brighter pixels between the
        // samples are never seen.
        fill(b, 10, 10, 10);
        put(c.limit + 1, 60, true);
        put(2 * c.limit, 250, false);
        ASSERT_EQ(run(line), 0);
        EXPECT_EQ(rgb(3999, 2999)[0], 10 * 255 / 60) << c.threshold;
        // At the limit the count does not pass it: the background bin is taken whole.
        fill(b, 10, 10, 10);
        put(c.limit, 60, true);
        ASSERT_EQ(run(line), 0);
        EXPECT_EQ(rgb(3999, 2999)[0], std::min(255, 10 * 255 / c.white_at_limit)) << c.threshold;
    }
}
