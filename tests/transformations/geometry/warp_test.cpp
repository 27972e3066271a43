// Warp through its command line: the copy for the input's own corners, a rectangle warped both
// ways, the ratio keys on a larger input, the batch reset, the sizes from the scale and the
// settings that cannot warp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/batch_state.h"
#include "tests/transformations/run_entry_fixture.h"

namespace
{

class warp_test : public run_entry_test
{
protected:
    warp_test() : run_entry_test(u"warp", u"Warp", 40, 30) {}

    void TearDown() override
    {
        batch_running = 0;
        run_entry_test::TearDown();
    }
};

TEST_F(warp_test, the_input_corners_at_the_input_size_copy_every_type_both_ways)
{
    for (uint32_t type : {pixel_type_bilevel, pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
        for (const char16_t *keys : {u" ow 1 oh 1", u" warptype 0 ow 1 oh 1"})
        {
            pixel_buffer &in = input(type);
            ASSERT_EQ(run(keys), 0);
            EXPECT_TRUE(same_rows(result->output, in)) << int(type);
        }
}

TEST_F(warp_test, an_upright_rectangle_is_its_crop_scaled_the_same_both_ways)
{
    pixel_buffer &in = input(pixel_type_rgb24);
    // Columns 10..30 and rows 5..25 onto 41 x 41: every second output pixel is an input pixel.
    const std::u16string corners = u" cx0 0.25641026 cy0 0.17241379 cx1 0.76923077 cy1 0.17241379 cx2 0.76923077 "
                                   u"cy2 0.86206897 cx3 0.25641026 cy3 0.86206897 ow 1.025 oh 1.36666667";
    ASSERT_EQ(run(u" warptype 1" + corners), 0);
    pixel_buffer perspective{};
    ASSERT_FALSE(copy_pixel_buffer(&result->output, &perspective));
    ASSERT_EQ(perspective.width, 41);
    ASSERT_EQ(perspective.height, 41);
    for (int32_t y = 0; y < 41; y += 2)
        for (int32_t x = 0; x < 41; x += 2)
            for (int c = 0; c < 3; c++)
                ASSERT_NEAR(px8(perspective, x, y)[c], px8(in, 10 + x / 2, 5 + y / 2)[c], 1) << x << "," << y;
    ASSERT_EQ(run(u" warptype 0" + corners), 0);
    for (int32_t y = 0; y < 41; y++)
        for (int32_t x = 0; x < 41; x++)
            for (int c = 0; c < 3; c++)
                ASSERT_NEAR(px8(result->output, x, y)[c], px8(perspective, x, y)[c], 1) << x << "," << y;
    free_pixel_buffer(&perspective);
}

TEST_F(warp_test, the_ratio_keys_replay_on_a_larger_input_and_the_batch_reset_takes_the_whole_input)
{
    const std::u16string half = u" cx0 0 cy0 0 cx1 0.5 cy1 0 cx2 0.5 cy2 1 cx3 0 cy3 1 oh 1";
    pixel_buffer &in = input(pixel_type_gray8, 81, 61);
    ASSERT_EQ(run(half + u" ow 0.5"), 0);
    ASSERT_EQ(result->output.width, 41);
    ASSERT_EQ(result->output.height, 61);
    for (int32_t x = 0; x < 41; x += 8)
        EXPECT_EQ(result->output.rows[30][x], in.rows[30][x]);
    batch_running = 1;
    ASSERT_EQ(run(half + u" reset_batch 1 ow 1"), 0);
    EXPECT_TRUE(same_rows(result->output, in));
}

TEST_F(warp_test, sizes_come_from_the_scale_without_ow_and_never_fall_below_two)
{
    input(pixel_type_gray8, 40, 30);
    struct case_row
    {
        const char16_t *keys;
        int32_t width, height;
    };
    const case_row cases[] = {
        {u" area 1", 2, 2},                             // no proportions: 0
        {u" proportions -1 area 1", 2, 2},
        {u" proportions inf area 1", 2, 2},
        {u" proportions 1 area 0.5", 18, 18},           // sqrt(39 x 29) / 2 = 16.8, + 1
        {u" ow 0 oh 0.5", 2, 15},                       // a typed 0 gives 2
        // Locked: the size follows the scale, with the proportions of 80 x 30.
        {u" ow 2 oh 1 lock_area 1 proportions 5 area 1", 56, 21},
    };
    for (const case_row &c : cases)
    {
        ASSERT_EQ(run(c.keys), 0) << std::u16string(c.keys).size();
        EXPECT_EQ(result->output.width, c.width) << std::u16string(c.keys).size();
        EXPECT_EQ(result->output.height, c.height) << std::u16string(c.keys).size();
    }
}

TEST_F(warp_test, settings_that_cannot_warp_fail_with_their_reason)
{
    struct case_row
    {
        const char16_t *keys;
        const char16_t *error;
    };
    const case_row cases[] = {
        {u" warptype 2", u"Illegal warp type"},
        {u" warptype -1", u"Illegal warp type"},
        {u" ow 1e12", u"Output image is too large"},
        {u" cx0 0.5 cy0 0.5 cx1 0.5 cy1 0.5 cx2 0.5 cy2 0.5 cx3 0.5 cy3 0.5",
         u"The warp corners do not span a quadrilateral"},
    };
    input(pixel_type_rgb48);
    for (const case_row &c : cases)
    {
        result->error_text[0] = 0;
        EXPECT_EQ(run(c.keys), 1);
        EXPECT_EQ(std::u16string(result->error_text), c.error);
    }
}

} // namespace
