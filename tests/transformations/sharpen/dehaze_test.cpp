// Dehaze through its run entry: the haze estimate, the exposure alone, the transmission's floor
// and the settings that cannot give numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/transformations/sharpen/sharpening_fixture.h"

namespace
{

using dehaze_test = sharpening_test;

} // namespace

TEST_F(dehaze_test, strength_zero_is_the_exposure_alone_and_gray_comes_out_colour)
{
    pixel_buffer &b = input(pixel_type_gray8, 6, 4);
    fill_pattern(&b, 1);
    ASSERT_EQ(run(u"dehaze", u" strength 0 exposure 1"), 0);
    ASSERT_EQ(result->output.type, pixel_type_rgb24);
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 6; x++)
            for (int c = 0; c < 3; c++)
                ASSERT_EQ(px8(result->output, x, y)[c], std::min(255, 2 * *px8(b, x, y)));
    input(pixel_type_float_rgb, 2, 2);
    EXPECT_EQ(run(u"dehaze", u""), 1);
}

TEST_F(dehaze_test, removing_haze_keeps_the_haze_colour_and_stretches_the_rest)
{
    // Gray 100 and 120 pixels with a haze of gray 100: V = 0.39 (and 0.47), S = 0, so
    // t = exp(-1.5 x 0.65 x (0.121779 + 0.95971 V)).
    pixel_buffer &b = input(pixel_type_rgb24, 2, 1);
    fill(b, 100);
    for (int c = 0; c < 3; c++)
        px8(b, 1, 0)[c] = 120;
    ASSERT_EQ(run(u"dehaze", u" haze_color 646464"), 0);
    EXPECT_EQ(px8(result->output, 0, 0)[0], 100);
    const double v = 4096.0 * 120 / 255; // the 12-bit value scale
    const double t = std::exp(-1.5 * 0.65 * (0.121779 + 0.95971 * std::round(v) / 4096));
    const int expected = int(std::lround(((120 / 255.0 - 100 / 255.0) / t + 100 / 255.0) * 255));
    EXPECT_NEAR(px8(result->output, 1, 0)[2], expected, 1);
}

TEST_F(dehaze_test, the_estimate_takes_the_brightest_level_and_black_gives_black)
{
    pixel_buffer &b = input(pixel_type_rgb24, 10, 10);
    fill(b, 0);
    // All black: the haze is black, and black stays black.
    ASSERT_EQ(run(u"dehaze", u" strength 1"), 0);
    EXPECT_EQ(px8(result->output, 3, 3)[0], 0);
    // A brightest pixel of (R 200, G 150, B 100) on black is the haze (100 pixels: L = 0), and a
    // pixel equal to the haze stays where it is.
    px8(b, 7, 2)[0] = 100, px8(b, 7, 2)[1] = 150, px8(b, 7, 2)[2] = 200;
    ASSERT_EQ(run(u"dehaze", u" strength 1"), 0);
    EXPECT_EQ(px8(result->output, 7, 2)[0], 100);
    EXPECT_EQ(px8(result->output, 7, 2)[1], 150);
    EXPECT_EQ(px8(result->output, 7, 2)[2], 200);
}

TEST_F(dehaze_test, beyond_two_million_pixels_the_estimate_skips_every_other_row)
{
    // Odd rows gray 200, even rows black.  Added haze at the transmission's floor makes a black
    // pixel 0.9 of the haze: 180 while the odd rows are sampled, 0 once they are skipped.
    for (auto [height, shown] : {std::pair{2000000, 180}, {2000001, 0}})
    {
        pixel_buffer &b = input(pixel_type_gray8, 1, height);
        for (int32_t y = 1; y < height; y += 2)
            b.rows[y][0] = 200;
        ASSERT_EQ(run(u"dehaze", u" strength 20 remove 0"), 0);
        EXPECT_EQ(px8(result->output, 0, 0)[1], shown) << height;
    }
}

TEST_F(dehaze_test, settings_that_overflow_are_refused_with_a_reason)
{
    pixel_buffer &b = input(pixel_type_rgb24, 3, 3);
    fill(b, 90);
    // A strength past the key's range is refused by the reader already.
    const struct
    {
        const char16_t *line, *reason;
    } cases[] = {{u" exposure 2000", u"too large"},
                 {u" strength 1e300", u"Illegal Dehaze command line"},
                 {u" exposure -1e5 strength 1e200", u"too large"}};
    for (const auto &c : cases)
    {
        result->error_text[0] = 0;
        EXPECT_EQ(run(u"dehaze", c.line), 1);
        EXPECT_NE(std::u16string(result->error_text).find(c.reason), std::u16string::npos);
    }
}
