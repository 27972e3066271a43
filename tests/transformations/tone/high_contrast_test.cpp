// High Contrast through its run entry: the threshold level, the weighted edge values, the
// output type by amount, luminance on colour and the thresholds found from the histogram.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/transformation_entries.h"
#include "tests/transformations/tone/tone_fixture.h"

namespace
{

class high_contrast_test : public tone_test
{
protected:
    uint8_t run(const std::u16string &rest)
    {
        return run_line(run_entry_of(u"high_contrast"), source, result, u"high_contrast 0" + rest);
    }

    // The threshold amount key for a fraction of 10008 (centred mode).
    static std::u16string threshold(const char16_t *fraction)
    {
        return std::u16string(u" tamount v1 ") + fraction +
               u" -1 1 1 \u2033Threshold Amount: \u2033 \u2033Threshold\u2033 \u2033\u2033";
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

} // namespace

TEST_F(high_contrast_test, the_half_threshold_makes_127_white_and_uniform_areas_pure)
{
    gray_image(pixel_type_gray8, 8, 6, [](int32_t x, int32_t) { return x < 4 ? 126 : 127; });
    ASSERT_EQ(run(u""), 0);
    ASSERT_EQ(result->output.type, pixel_type_gray8);
    EXPECT_EQ(at(result->output, 0, 3)[0], 0);
    EXPECT_EQ(at(result->output, 7, 3)[0], 255);
    // A lower threshold level moves the edge: at 25 % only 191 and above are white.
    gray_image(pixel_type_gray8, 8, 6, [](int32_t x, int32_t) { return x < 4 ? 190 : 191; });
    ASSERT_EQ(run(threshold(u"0.25")), 0);
    EXPECT_EQ(at(result->output, 0, 3)[0], 0);
    EXPECT_EQ(at(result->output, 7, 3)[0], 255);
}

TEST_F(high_contrast_test, a_one_pixel_line_gets_the_weighted_count_of_its_sub_samples)
{
    gray_image(pixel_type_gray8, 11, 7, [](int32_t x, int32_t) { return x == 5 ? 255 : 0; });
    ASSERT_EQ(run(u""), 0);
    // On the line: P 4, U and D 2 each, the four midpoints 3 each, the four blocks 1 each: 24.
    EXPECT_EQ(at(result->output, 5, 3)[0], 24 * 255 / 28);
    // Beside it: R 2, its midpoint 3, the two blocks that hold the line 1 each: 7.
    EXPECT_EQ(at(result->output, 4, 3)[0], 7 * 255 / 28);
    EXPECT_EQ(at(result->output, 6, 3)[0], 7 * 255 / 28);
    EXPECT_EQ(at(result->output, 2, 3)[0], 0);
    // The same in 16 bits, through the 8-to-16 table, in every channel of a partial blend.
    gray_image(pixel_type_gray16, 11, 7, [](int32_t x, int32_t) { return x == 5 ? 65535 : 0; });
    ASSERT_EQ(run(u""), 0);
    ASSERT_EQ(result->output.type, pixel_type_gray8);
    EXPECT_EQ(at(result->output, 5, 3)[0], 218);
    ASSERT_EQ(run(u" amount 0.5"), 0);
    ASSERT_EQ(result->output.type, pixel_type_gray16);
    EXPECT_EQ(at(result->output, 2, 3)[0], 0);
}

TEST_F(high_contrast_test, colour_is_judged_by_luminance_and_blends_in_its_own_type)
{
    // Pure green and a gray of the same luma ((601 x 255) >> 10 = 149) give the same result.
    pixel_buffer &in = input(pixel_type_rgb24, 8, 4);
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 8; x++)
            put(in, x, y, x < 4 ? std::vector<int>{0, 255, 0} : std::vector<int>{149, 149, 149});
    ASSERT_EQ(run(threshold(u"0.4")), 0);
    ASSERT_EQ(result->output.type, pixel_type_gray8);
    EXPECT_EQ(at(result->output, 1, 1)[0], at(result->output, 6, 1)[0]);
    ASSERT_EQ(run(u" amount 0.5"), 0);
    EXPECT_EQ(result->output.type, pixel_type_rgb24);
    ASSERT_EQ(run(u" amount 0"), 0);
    EXPECT_TRUE(same_rows(source->output, result->output));
    expect_same_at_every_thread_count(run_entry_of(u"high_contrast"), u"high_contrast 0 method 2 amount 0.7");
}

TEST_F(high_contrast_test, otsu_and_median_split_a_two_level_image_between_its_levels)
{
    for (const char16_t *method : {u" method 2", u" method 3"})
    {
        gray_image(pixel_type_gray8, 16, 4, [](int32_t x, int32_t) { return x < 8 ? 40 : 200; });
        ASSERT_EQ(run(threshold(u"0.9") + method), 0);
        EXPECT_EQ(at(result->output, 2, 2)[0], 0);
        EXPECT_EQ(at(result->output, 13, 2)[0], 255);
    }
    // "Threshold 50%" overrides the line's threshold.
    gray_image(pixel_type_gray8, 8, 4, [](int32_t x, int32_t) { return x < 4 ? 126 : 127; });
    ASSERT_EQ(run(threshold(u"0.9") + u" method 1"), 0);
    EXPECT_EQ(at(result->output, 0, 2)[0], 0);
    EXPECT_EQ(at(result->output, 7, 2)[0], 255);

    input(pixel_type_float_rgb, 8, 8);
    EXPECT_EQ(run(u""), 1);
    EXPECT_EQ(std::u16string(result->error_text), u"Illegal input image type");
}
