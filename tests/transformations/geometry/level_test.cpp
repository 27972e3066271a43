// Level through its command line and rotate_image: the sizes of the three modes, the exact copy
// at angle 0, the line's keys old and new, the batch reset and the turn against OpenCV.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/batch_state.h"
#include "image/bit_rows.h"
#include "tests/support/temp_folder.h"
#include "tests/transformations/geometry/warp_support.h"
#include "tests/transformations/run_entry_fixture.h"
#include "transformations/geometry/fit_and_level.h"

TRANSFORMATION_DESCRIPTOR(level);

namespace
{

class level_test : public run_entry_test
{
protected:
    // The even, unequal sides 64 and 48 are those the bilevel test passes to compute_level_size.
    level_test() : run_entry_test(u"level", u"Level", 64, 48) {}
    void TearDown() override
    {
        // batch_running outlives a test. A failed ASSERT leaves the test body at once, so the flag
        // is cleared here and not only at the end of the batch test.
        batch_running = 0;
        run_entry_test::TearDown();
    }
};

TEST(level_size, each_mode_and_its_floor)
{
    // The trim sizes agree with 3000 - 2000 tan 2° = 2930.2 and 2000 - 3000 tan 2° = 1895.2; at 45
    // degrees a square leaves 0, which the floor raises to 2. The include-all width agrees with
    // distances between pixel centres: 2999 cos 2° + 1999 sin 2° = 3066.9, so 3067. The same count
    // gives 8 for nine pixels turned by 180 degrees, while angle 0 keeps the exact size.
    struct size_case
    {
        int32_t w, h;
        double angle;
        int32_t mode, width, height;
    } cases[] = {
        {3000, 2000, 2, level_trim, 2930, 1895},
        {3000, 2000, 2, level_include_all, 3067, 2102},
        {3000, 2000, 2, level_original_size, 3000, 2000},
        {3000, 2000, -2, level_trim, 2930, 1895},
        {3000, 2000, 0, level_include_all, 3000, 2000},
        {500, 500, 45, level_trim, 2, 2},
        // A steep angle from a command line must not overflow before the floor.
        {3000, 2000, 89.99999999, level_trim, 2, 2},
        {3000, 2000, 90, level_trim, 2, 2},
        // A single row or column turned onto itself, or a single pixel, stays one pixel.
        {9, 1, 180, level_include_all, 8, 1},
        {1, 9, -180, level_include_all, 1, 8},
        {1, 1, 45, level_include_all, 1, 1},
    };
    for (const size_case &c : cases)
    {
        int32_t width, height;
        compute_level_size(c.w, c.h, c.angle, c.mode, &width, &height);
        EXPECT_EQ(width, c.width) << c.angle << " mode " << c.mode;
        EXPECT_EQ(height, c.height) << c.angle << " mode " << c.mode;
    }
}

TEST_F(level_test, angle_zero_copies_every_type_and_floats_are_refused)
{
    // Without a turn the three modes must agree, and nothing may be resampled: the type and every
    // row stay as they were.
    for (uint32_t type : {pixel_type_bilevel, pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
        for (const char16_t *mode : {u"0", u"1", u"2"})
        {
            input(type);
            ASSERT_EQ(run(std::u16string(u" angle 0 size ") + mode), 0);
            EXPECT_TRUE(same_rows(result->output, source->output)) << type;
        }
    input(pixel_type_float_rgb);
    EXPECT_NE(run(u" angle 5"), 0);
    EXPECT_EQ(std::u16string(result->error_text), u"Illegal input image type");
    pixel_buffer out{};
    // Called directly, rotate_image reports the refused type by returning true, and out still has
    // no rows, so there is nothing to release.
    EXPECT_TRUE(rotate_image(&source->output, &out, 5, level_trim));
    EXPECT_EQ(out.rows, nullptr);
}

TEST_F(level_test, a_turned_bilevel_image_stays_bilevel_with_black_outside)
{
    // With every bit set, a cleared bit in the result can only come from outside the input.
    pixel_buffer &in = input(pixel_type_bilevel);
    for (int32_t y = 0; y < in.height; y++)
        for (int32_t x = 0; x < in.width; x++)
            put_bit(in.rows[y], x, true);
    ASSERT_EQ(run(u" angle 10 size 2"), 0);
    const pixel_buffer &out = result->output;
    EXPECT_EQ(out.type, pixel_type_bilevel);
    int32_t w, h;
    // The key size 2 has to give the dimensions of level_include_all. The canvas grows, so its
    // corner pixel lies outside the turned image and its middle inside.
    compute_level_size(64, 48, 10, level_include_all, &w, &h);
    EXPECT_EQ(out.width, w);
    EXPECT_EQ(out.height, h);
    EXPECT_EQ(get_bit(out.rows[0], 0), 0);
    EXPECT_EQ(get_bit(out.rows[out.height / 2], out.width / 2), 1);
}

TEST_F(level_test, old_pixel_keys_and_fractions_that_override_them)
{
    // Sides of 401 and 201 make the last pixel 400 and 200, the divisors that turn old pixel keys
    // into fractions: cx0 1 becomes 1 / 400 = 0.0025, cx1 300 becomes 0.75 and cy0 2 becomes 2 /
    // 200 = 0.01.
    input(pixel_type_gray8, 401, 201);
    struct line_case
    {
        const char16_t *keys, *written;
    } cases[] = {
        {u" angle 1.5 cx0 1 cy0 2 cx1 300 cy1 4",
         u"level 0 angle 1.5000 size 0 align 0 x0 0.00250000 y0 0.01000000 x1 0.75000000 y1 0.02000000 batch_reset 0 "
         u"display 2 auto_preview 1"},
        {u" cx0 1 cy0 2 cx1 300 cy1 4 x0 0.5",
         u"level 0 angle 0.0000 size 0 align 0 x0 0.50000000 y0 0.01000000 x1 0.75000000 y1 0.02000000 batch_reset 0 "
         u"display 2 auto_preview 1"},
        // batch_reset unreadable: 0.
        {u" size 2 batch_reset x",
         u"level 0 angle 0.0000 size 2 align 0 x0 0.00000000 y0 0.50000000 x1 1.00000000 y1 0.50000000 batch_reset 0 "
         u"display 2 auto_preview 1"},
    };
    // In the second case x0 replaces only the fraction from cx0; the other three pixel keys still
    // count. The third case shows the line's defaults, a level line at half height across the full
    // width.
    for (const line_case &c : cases)
        EXPECT_EQ(rewrite_described_line(level_transformation, source, std::u16string(u"level 0") + c.keys),
                  c.written);
}

TEST_F(level_test, the_batch_reset_replays_as_a_copy_during_a_batch_only)
{
    input(pixel_type_rgb24);
    batch_running = 1;
    // During a batch the reset wins over the angle, so 7 degrees still gives a plain copy.
    ASSERT_EQ(run(u" angle 7 size 1 batch_reset 1"), 0);
    EXPECT_TRUE(same_rows(result->output, source->output));
    batch_running = 0;
    // The same keys outside a batch must turn the image. Size 1 keeps the dimensions, so the
    // difference lies in the pixels.
    ASSERT_EQ(run(u" angle 7 size 1 batch_reset 1"), 0);
    EXPECT_FALSE(same_rows(result->output, source->output));
}

TEST_F(level_test, the_interior_matches_opencv_turning_the_other_way_on_flipped_rows)
{
    if (!has_python_opencv())
        GTEST_SKIP() << "python3 with OpenCV is not installed";
    pixel_buffer &in = input(pixel_type_rgb24, 120, 90);
    // Smooth content, so that the two bilinear samplers may differ only by rounding.
    for (int32_t y = 0; y < in.height; y++)
        for (int32_t x = 0; x < in.width; x++)
            for (int c = 0; c < 3; c++)
                px8(in, x, y)[c] = uint8_t(128 + 100 * std::sin(x * 0.07 + c) * std::cos(y * 0.09 - c));
    // Size 1 keeps 120 by 90, so both results turn about the same centre, (119 / 2, 89 / 2) =
    // (59.5, 44.5), and can be compared pixel by pixel.
    ASSERT_EQ(run(u" angle 7 size 1"), 0);
    temp_folder folder;
    write_raw8(in, folder.path + "/in.raw");
    // Rows top first: the content turned clockwise on the screen is a negative angle for OpenCV.
    ASSERT_TRUE(run_opencv_script(folder.path, "a = np.fromfile(folder + '/in.raw', np.uint8).reshape(90, 120, 3)\n"
                                               "m = cv2.getRotationMatrix2D((59.5, 44.5), -7, 1)\n"
                                               "cv2.warpAffine(a, m, (120, 90)).tofile(folder + '/out.raw')\n"));
    const std::vector<uint8_t> ref = read_raw(folder.path + "/out.raw");
    // Stops the test if the script wrote too little, since the loop below indexes ref without
    // checking.
    ASSERT_EQ(ref.size(), size_t(120 * 90 * 3));
    int worst = 0;
    // The margin of 10 keeps black out of the comparison. The farthest pixel is 49.5 and 34.5 from
    // the centre; turned by 7 degrees it reaches at most 53.3 across and 40.3 up, within 59.5 and
    // 44.5.
    for (int32_t y = 10; y < 80; y++)
        for (int32_t x = 10; x < 110; x++)
            for (int c = 0; c < 3; c++)
                worst = std::max(worst, std::abs(sample_at(result->output, x, y, c) -
                                                 ref[(size_t(89 - y) * 120 + size_t(x)) * 3 + size_t(c)]));
    // Two levels allow for the rounding of both samplers; a wrong direction or a shifted centre
    // would differ by far more on these waves.
    EXPECT_LE(worst, 2);
}

} // namespace
