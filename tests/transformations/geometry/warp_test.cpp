// Warp through its command line: the copy for the input's own corners, a rectangle warped both
// ways, the ratio keys on a larger input, the batch reset, the sizes from the scale and the
// settings that cannot warp.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/batch_state.h"
#include "platform/unicode.h"
#include "tests/support/temp_folder.h"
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

// OpenCV's warpPerspective with the same quadrilateral, in its top-down rows: the raw picture's
// height, width and the four corners (x, y from the top) onto an output of ow x oh.
const char *opencv_perspective_script = R"(
import sys, numpy as np, cv2
path, h, w, ow, oh = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
c = np.array([float(v) for v in sys.argv[6:14]], dtype=np.float32).reshape(4, 2)
img = np.fromfile(path, dtype=np.uint8).reshape(h, w)
dst = np.array([[0, oh - 1], [ow - 1, oh - 1], [ow - 1, 0], [0, 0]], dtype=np.float32)
m = cv2.getPerspectiveTransform(dst, c)
cv2.warpPerspective(img, m, (ow, oh), flags=cv2.INTER_LINEAR | cv2.WARP_INVERSE_MAP,
                    borderMode=cv2.BORDER_CONSTANT, borderValue=0).tofile(path + '.out')
)";

TEST_F(warp_test, a_trapezoid_in_perspective_is_opencvs_warp_within_two_levels)
{
    temp_folder folder;
    std::ofstream(folder.file("perspective.py")) << opencv_perspective_script;
    pixel_buffer &in = input(pixel_type_gray8, 60, 40);
    std::string top_down;
    for (int32_t y = 39; y >= 0; y--)
        for (int32_t x = 0; x < 60; x++)
            top_down += char(in.rows[y][x] = uint8_t(2 * x + y));
    std::ofstream(folder.file("in.raw"), std::ios::binary) << top_down;
    // Corners 0..3 from the bottom left, counter-clockwise: a bottom edge wider than the top.
    const double corners[4][2] = {{3, 2}, {56, 4}, {40, 37}, {15, 35}};
    std::string command = "/usr/bin/python3 " + folder.file("perspective.py") + " " + folder.file("in.raw") + " 40 60 50 30";
    std::u16string keys = u" warptype 1 ow 0.8333333333 oh 0.75";
    const char16_t *names[4][2] = {{u"cx0", u"cy0"}, {u"cx1", u"cy1"}, {u"cx2", u"cy2"}, {u"cx3", u"cy3"}};
    for (int k = 0; k < 4; k++)
    {
        command += " " + std::to_string(corners[k][0]) + " " + std::to_string(39 - corners[k][1]);
        keys += std::u16string(u" ") + names[k][0] + u" " + utf8_to_utf16(std::to_string(corners[k][0] / 59)) + u" " +
                names[k][1] + u" " + utf8_to_utf16(std::to_string(corners[k][1] / 39));
    }
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream file(folder.file("in.raw.out"), std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_EQ(expected.size(), 50u * 30u);
    ASSERT_EQ(run(keys), 0);
    ASSERT_EQ(result->output.width, 50);
    ASSERT_EQ(result->output.height, 30);
    for (int32_t y = 0; y < 30; y++)
        for (int32_t x = 0; x < 50; x++)
            ASSERT_NEAR(result->output.rows[y][x], uint8_t(expected[size_t((29 - y) * 50 + x)]), 2) << x << "," << y;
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
        {u" area 1", 2, 2}, // no proportions: 0
        {u" proportions -1 area 1", 2, 2},
        {u" proportions 1 area 0.5", 18, 18}, // sqrt(39 x 29) / 2 = 16.8, + 1
        {u" ow 0 oh 0.5", 2, 15},             // a typed 0 gives 2
        // Locked: the size follows the scale, with the proportions of 80 x 30.
        {u" ow 2 oh 1 lock_area 1 proportions 5 area 1", 56, 21},
    };
    for (const case_row &c : cases)
    {
        ASSERT_EQ(run(c.keys), 0) << std::u16string(c.keys).size();
        EXPECT_EQ(result->output.width, c.width) << std::u16string(c.keys).size();
        EXPECT_EQ(result->output.height, c.height) << std::u16string(c.keys).size();
    }
    // A value that is no number is refused, as one out of range is.
    EXPECT_NE(run(u" proportions inf area 1"), 0);
}

TEST_F(warp_test, auto_proportions_follow_the_quadrilateral_at_the_outputs_centre)
{
    input(pixel_type_gray8, 41, 41);
    // Columns 0..40 by rows 10..30 (about 2 : 1) asked onto a square output.
    ASSERT_EQ(run(u" warptype 1 auto_proportions 1 ow 1 oh 1 cx0 0 cy0 0.25 cx1 1 cy1 0.25 cx2 1 cy2 0.75 cx3 0 cy3 0.75"),
              0);
    EXPECT_NEAR(result->output.width, 2 * result->output.height, 2);
    EXPECT_EQ(result->output.width, 41); // at scale 1: sqrt(40 x 20 x 2) + 1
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
