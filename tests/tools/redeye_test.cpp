// Redeye Removal: the pixel coverage of a circle, Auto and Manual on 8- and 16-bit colour,
// circles off the image, the cap on the list and the run entry's refusals.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/args.h"
#include "framework/progress_popup.h"
#include "image/image_tree.h"
#include "tests/support/test_buffer.h"
#include "tools/redeye.h"
#include "transformations/transformation_table.h"

namespace
{

// Drives the redeye transformation from its settings text to the pixels it leaves, and checks the
// coverage function directly. The fixture builds a fresh tree of two images around each test: a
// test fills source->output, run() hands a settings line to the run entry, and at() reads the
// result from step->output. The tests count on a run leaving source as it was, so later runs in
// one test start from the same picture and see nothing painted by earlier ones.
class redeye_test : public ::testing::Test
{
protected:
    image *source = nullptr, *step = nullptr;

    void SetUp() override
    {
        ASSERT_FALSE(create_image_root());
        ASSERT_FALSE(create_top_level_image(&source, 0, 0, 0, 0, bypass_top_level, u"Source"));
        ASSERT_FALSE(insert_image_after(&step, source, 1, 0, 1, 0, bypass_active, u"Redeye Removal"));
    }
    void TearDown() override { destroy_image_root(); }

    // 21 x 21 RGB: the left half pure red, the right half gray 90.
    void picture(uint32_t type)
    {
        // A failed ASSERT here leaves only this helper, not the test that called it.
        ASSERT_FALSE(alloc_pixel_buffer(&source->output, type, 21, 21, 72));
        for (int y = 0; y < 21; y++)
            for (int x = 0; x < 21; x++)
                for (int c = 0; c < 3; c++)
                {
                    // Multiplying by 257 repeats the byte in both halves of a 16-bit sample, so
                    // 255 becomes 65535 and both depths hold the same picture.
                    const int v = x < 10 ? (c == 2 ? 255 : 0) : 90; // B, G, R
                    if (type == pixel_type_rgb24)
                        source->output.rows[y][3 * x + c] = uint8_t(v);
                    else
                        reinterpret_cast<uint16_t *>(source->output.rows[y])[3 * x + c] = uint16_t(v * 257);
                }
    }

    // Returns the run entry's own result, 0 for success. The tokens are freed only after the entry
    // has finished with them.
    uint8_t run(const std::u16string &line)
    {
        arg_list args;
        split_args(&args, line.c_str());
        const uint8_t failed = find_transformation(u"redeye")->run(source, step, args.count, args.tokens);
        free_args(&args);
        return failed;
    }

    // Gives the samples in stored order, B, G, R, and in the range of the depth, so full red is
    // {0, 0, 255} or {0, 0, 65535}. It steps three samples a pixel and therefore fits colour
    // output only.
    std::vector<int> at(int x, int y) const
    {
        const pixel_buffer &b = step->output;
        std::vector<int> v;
        for (int c = 0; c < 3; c++)
            v.push_back(b.type == pixel_type_rgb24 ? b.rows[y][3 * x + c]
                                                    : reinterpret_cast<const uint16_t *>(b.rows[y])[3 * x + c]);
        return v;
    }
};

} // namespace

TEST(redeye, coverage_is_whole_inside_none_outside_and_counted_on_the_rim)
{
    EXPECT_EQ(redeye_pixel_coverage(10, 10, 10, 13, 5), 255) << "3 from the centre of a radius 5";
    EXPECT_EQ(redeye_pixel_coverage(10, 10, 10, 17, 5), 0) << "7 away, beyond 5 + 1.5";
    // The pixel's centre lies exactly on the rim, so it is covered in part: 255 * 2 / 5 = 102.
    EXPECT_EQ(redeye_pixel_coverage(10, 10, 15, 10, 5), 102) << "two of the five grid columns lie inside";
}

TEST_F(redeye_test, auto_turns_red_dark_and_leaves_neutral_pixels_in_both_depths)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        picture(type);
        // A circle of radius 6 around (10, 10): red to its left, gray to its right.
        ASSERT_EQ(run(u"redeye 0 nredeyes 1 redeye0 0.5 0.5 6 1 323232 cdcdcd"), 0);
        // The three probes share row 10: x = 7 is 3 from the centre and red, x = 12 is 2 away and
        // gray, and x = 1 is 9 away, beyond the radius of 6 and its soft rim.
        EXPECT_EQ(at(7, 10), (std::vector<int>{0, 0, 0})) << "pure red inside becomes black";
        EXPECT_EQ(at(12, 10), (std::vector<int>(3, type == pixel_type_rgb24 ? 90 : 90 * 257))) << "neutral stays";
        EXPECT_EQ(at(1, 10)[2], type == pixel_type_rgb24 ? 255 : 65535) << "red outside the circle stays";
    }
}

TEST_F(redeye_test, manual_paints_pupil_and_highlight_and_circles_off_the_image_do_nothing)
{
    picture(pixel_type_rgb24);
    ASSERT_EQ(run(u"redeye 0 nredeyes 1 redeye0 0.25 0.5 4 0 102030 ffffff"), 0);
    EXPECT_EQ(at(5, 10), (std::vector<int>{255, 255, 255})) << "the highlight at the centre (B, G, R)";
    // The pixel is 3 below the centre, within radius 4 but clear of the highlight. The text 102030
    // comes back as B = 0x10, G = 0x20, R = 0x30, so its first pair of digits is blue.
    EXPECT_EQ(at(5, 13), (std::vector<int>{0x10, 0x20, 0x30})) << "the pupil colour around it";

    // The centre one pixel left of the image: nothing, though the circle would reach in.
    ASSERT_EQ(run(u"redeye 0 nredeyes 1 redeye0 -0.05 0.5 6 1 0 0"), 0);
    // With radius 6 the circle would cover columns 0 to 5, yet column 0 keeps its red: the
    // centre's position decides, not the overlap.
    EXPECT_EQ(at(0, 10), (std::vector<int>{0, 0, 255}));

    // The list holds 1000 circles: the 1001st of a text is not read.
    std::u16string many = u"redeye 0 nredeyes 1001 redeye1000 0.25 0.5 6 1 0 0";
    ASSERT_EQ(run(many), 0);
    // Indices start at 0, so redeye1000 is the 1001st. Had it been read, this pixel at its centre
    // would have turned black as in the Auto test.
    EXPECT_EQ(at(5, 10), (std::vector<int>{0, 0, 255}));
}

TEST_F(redeye_test, gray_is_taken_as_colour_and_float_is_refused)
{
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_gray8, 8, 8, 72));
    EXPECT_EQ(run(u"redeye 0 nredeyes 1 redeye0 0.5 0.5 3 1 0 0"), 0);
    EXPECT_EQ(step->output.type, pixel_type_rgb24);
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_float_gray, 8, 8, 72));
    // The line names no circles, so the refusal rests on the image type alone.
    EXPECT_NE(run(u"redeye 0"), 0);
    EXPECT_EQ(std::u16string(step->error_text), u"Illegal input image type");
}

TEST_F(redeye_test, reading_the_circles_shows_the_red_eye_removal_progress)
{
    // A lambda without captures can still reach a static local. The list outlives one pass through
    // the test, hence the clear() before use.
    static std::vector<std::pair<std::u16string, int>> shown; // title, last position
    shown.clear();
    const progress_popup_hooks saved = progress_popup_calls;
    progress_popup_calls.begin_progress = [](int32_t, int32_t maximum, const char16_t *title, bool) -> HWND
    {
        shown.push_back({title, maximum});
        return nullptr;
    };
    picture(pixel_type_rgb24);
    EXPECT_EQ(run(u"redeye 0 nredeyes 2 redeye0 0.25 0.5 4 0 102030 ffffff redeye1 0.5 0.5 2 0 0 0"), 0);
    EXPECT_EQ(run(u"redeye 0 nredeyes 0"), 0); // no circles: nothing to show
    // The hooks are global, so they go back before the test ends. The checks before this are
    // EXPECTs, which carry on after a failure and so still reach this line.
    progress_popup_calls = saved;
    // Two runs leave one entry: the first opens a single popup with maximum 2 for its two circles,
    // the second opens none.
    EXPECT_EQ(shown, (std::vector<std::pair<std::u16string, int>>{{u"Red Eye Removal", 2}}));
}
