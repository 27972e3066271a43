// Chromatic Aberration through its command line: no shift copies, gray becomes colour, the red
// and blue channels scale about the centre as an affine warp of OpenCV does.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/temp_folder.h"
#include "tests/transformations/geometry/warp_support.h"
#include "tests/transformations/run_entry_fixture.h"

// Runs the transformation on small generated images and compares its output with the input, with a
// single centre pixel and with a warp computed by OpenCV. Each test fills the source through
// input(), runs a line of keys and reads result->output. Channel 2 is red, 1 green and 0 blue, and
// an amount a samples its channel at centre + (1 - a)(p - centre).
TRANSFORMATION_DESCRIPTOR(chromatic_aberration);

namespace
{

class chromatic_aberration_test : public run_entry_test
{
protected:
    chromatic_aberration_test() : run_entry_test(u"chromatic_aberration", u"Chromatic Aberration", 81, 61) {}
};

TEST_F(chromatic_aberration_test, no_shift_copies_and_gray_comes_out_in_colour)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        input(type);
        // Only the centre is given, so both amounts stay at no shift and an off-middle centre must
        // not alter a pixel.
        ASSERT_EQ(run(u" xc 0.3 yc 0.8"), 0);
        EXPECT_TRUE(same_rows(result->output, source->output)) << type;
    }
    for (auto [type, colour] : {std::pair{pixel_type_bilevel, pixel_type_rgb24}, {pixel_type_gray8, pixel_type_rgb24},
                                {pixel_type_gray16, pixel_type_rgb48}})
    {
        input(type);
        ASSERT_EQ(run(u" amountr 0.01 amountb -0.01"), 0);
        EXPECT_EQ(result->output.type, colour);
    }
    // A float RGB source has to fail even with no keys, leaving its reason in error_text.
    input(pixel_type_float_rgb);
    EXPECT_NE(run(u""), 0);
    EXPECT_EQ(std::u16string(result->error_text), u"Illegal input image type");
}

TEST_F(chromatic_aberration_test, green_stays_and_a_full_shift_samples_the_centre)
{
    pixel_buffer &in = input(pixel_type_rgb24);
    ASSERT_EQ(run(u" amountr 1 amountb 0.5"), 0);
    for (auto [x, y] : {std::pair{0, 0}, {80, 60}, {13, 47}})
    {
        EXPECT_EQ(sample_at(result->output, x, y, 1), sample_at(in, x, y, 1));
        // An amount of 1 makes the factor 1 - 1 = 0, so every red sample falls on the default
        // centre, 0.5 * 80 = 40 and 0.5 * 60 = 30.
        EXPECT_EQ(sample_at(result->output, x, y, 2), sample_at(in, 40, 30, 2));
    }
}

TEST_F(chromatic_aberration_test, red_and_blue_match_an_affine_warp_about_the_centre)
{
    if (!has_python_opencv())
        GTEST_SKIP() << "python3 with OpenCV is not installed";
    pixel_buffer &in = input(pixel_type_rgb24, 121, 91);
    for (int32_t y = 0; y < in.height; y++)
        for (int32_t x = 0; x < in.width; x++)
            for (int c = 0; c < 3; c++)
                px8(in, x, y)[c] = uint8_t(128 + 100 * std::sin(x * 0.09 + c) * std::cos(y * 0.07));
    ASSERT_EQ(run(u" xc 0.4 yc 0.6 amountr 0.008 amountb -0.006"), 0);
    temp_folder folder;
    write_raw8(in, folder.path + "/in.raw");
    // The centre (48, 54) from the bottom is (48, 36) from the top; each channel is sampled at
    // centre + e (p - centre), which warpAffine takes as the inverse map.
    ASSERT_TRUE(run_opencv_script(
        folder.path, "a = np.fromfile(folder + '/in.raw', np.uint8).reshape(91, 121, 3)\n"
                     "def warp(c, e):\n"
                     "    m = np.array([[e, 0, 48 * (1 - e)], [0, e, 36 * (1 - e)]])\n"
                     "    return cv2.warpAffine(a[:, :, c], m, (121, 91), flags=cv2.INTER_LINEAR | cv2.WARP_INVERSE_MAP)\n"
                     "cv2.merge([warp(0, 1.006), a[:, :, 1], warp(2, 0.992)]).tofile(folder + '/out.raw')\n"));
    const std::vector<uint8_t> ref = read_raw(folder.path + "/out.raw");
    // Asserted before the loop, which indexes ref up to this size.
    ASSERT_EQ(ref.size(), size_t(121 * 91 * 3));
    int worst = 0;
    // The blue factor 1.006 reaches up to 72 * 0.006 = 0.43 pixels outside the image, where
    // warpAffine blends in its border colour, so two pixels on each side are left out.
    for (int32_t y = 2; y < 89; y++)
        for (int32_t x = 2; x < 119; x++)
            for (int c : {0, 2})
                worst = std::max(worst, std::abs(sample_at(result->output, x, y, c) -
                                                 ref[(size_t(90 - y) * 121 + size_t(x)) * 3 + size_t(c)]));
    EXPECT_LE(worst, 1);
}

TEST_F(chromatic_aberration_test, the_line_reads_back_as_written)
{
    input(pixel_type_rgb24);
    // The text must already have the written form, four decimals for the centre and eight for the
    // amounts, because it is compared with itself.
    const std::u16string line = u"chromatic_aberration 0 xc 0.2500 yc 0.7500 amountr 0.00123400 amountb -0.00500000 "
                                u"display 1 sync_scroll 0 auto_preview 1";
    EXPECT_EQ(rewrite_described_line(chromatic_aberration_transformation, source, line), line);
}

} // namespace
