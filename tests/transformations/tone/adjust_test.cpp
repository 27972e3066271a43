// Adjust through its run entry: the copies of neutral and disabled stages, the colour cast, the
// hue curve at both depths, the colour line of gray images after their curve, and the stages
// whose services are not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/transformation_entries.h"
#include "controls/colorline.h"
#include "framework/transformation_entry_points.h"
#include "image/color_models.h"
#include "platform/unicode.h"
#include "tests/transformations/tone/tone_fixture.h"

namespace
{

class adjust_test : public tone_test
{
protected:
    uint8_t run(const std::u16string &rest) { return run_line(run_entry_of(u"adjust"), source, result, u"adjust 0" + rest); }

    void flat(uint32_t type, std::vector<int> samples)
    {
        pixel_buffer &in = input(type, 12, 8);
        for (int32_t y = 0; y < in.height; y++)
            for (int32_t x = 0; x < in.width; x++)
                put(in, x, y, samples);
    }

    // A colour line from black to (R 255, G 0, B 0).
    static std::u16string red_line()
    {
        colorline_record line{};
        init_default_colorline(&line);
        line.color[line.count - 1][1] = line.color[line.count - 1][2] = 0;
        char16_t text[colorline_text_size];
        format_colorline(text, colorline_text_size, &line);
        return std::u16string(u" color_line ") + text;
    }
};

} // namespace

TEST_F(adjust_test, neutral_or_disabled_stages_copy_the_input_without_the_amount)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
    {
        input(type, 20, 12, 3);
        ASSERT_EQ(run(u" amount 0.5"), 0);
        EXPECT_TRUE(same_rows(source->output, result->output)) << type;
        ASSERT_EQ(run(u" enable_curve 0 enable_color 0 enable_scc 0 enable_sharpen 0 curve 2 2 0 40 255 255 "
                      u"curve3 2 2 0 40 255 255 saturation 50 sharpen_blur 1 blur 4"),
                  0);
        EXPECT_TRUE(same_rows(source->output, result->output)) << type;
    }
    // Sharpen with radius 0 or a factor of exactly 1, and Blur with radius 0, do nothing.
    input(pixel_type_rgb24, 20, 12, 3);
    for (const char16_t *line : {u" blur_radius 0 sharpness 2", u" blur_radius 3 sharpness 1", u" sharpen_blur 1"})
    {
        ASSERT_EQ(run(line), 0);
        EXPECT_TRUE(same_rows(source->output, result->output)) << utf16_to_utf8(line);
    }
}

TEST_F(adjust_test, removing_a_cast_turns_its_colour_to_gray_and_a_zero_component_keeps_its_channel)
{
    // (200, 100, 50) becomes its luma (306 x 200 + 601 x 100 + 117 x 50) >> 10 = 124.
    flat(pixel_type_rgb24, {50, 100, 200});
    ASSERT_EQ(run(u" color_balance 3264c8 complement 1"), 0);
    EXPECT_EQ(at(result->output, 4, 4), (std::vector<int>{124, 124, 124}));
    // Adding the cast neutralises its complement instead, so the colour itself is not gray.
    ASSERT_EQ(run(u" color_balance 3264c8 complement 0"), 0);
    const std::vector<int> added = at(result->output, 4, 4);
    EXPECT_FALSE(added[0] == added[1] && added[1] == added[2]);

    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        input(type, 16, 10, 8);
        ASSERT_EQ(run(u" color_balance 80a000 complement 1"), 0) << "red 0";
        EXPECT_EQ(samples_differing([](int v, int c) { return c == 2 ? v : -1; }), 16 * 10 * 2) << type;
    }
    expect_same_at_every_thread_count(run_entry_of(u"adjust"), u"adjust 0 color_balance 3264c8 saturation -40 "
                                                  u"saturation_color_space 1 curve2 2 2 0 30 255 255");
}

TEST_F(adjust_test, the_hue_curve_shifts_around_the_circle_and_a_flat_one_keeps_hue_at_both_depths)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        input(type, 24, 16, 11);
        ASSERT_EQ(run(u" curve2 2 2 0 0 255 128"), 0) << "halved saturation, flat hue curve";
        for (int32_t y = 0; y < 16; y++)
            for (int32_t x = 0; x < 24; x++)
            {
                const std::vector<int> a = at(source->output, x, y), b = at(result->output, x, y);
                int h1, s1, v1, h2, s2, v2;
                const int k = type == pixel_type_rgb24 ? 257 : 1;
                convert_rgb16_to_hsv16(a[2] * k, a[1] * k, a[0] * k, &h1, &s1, &v1);
                convert_rgb16_to_hsv16(b[2] * k, b[1] * k, b[0] * k, &h2, &s2, &v2);
                if (s2 < 8000 || v2 < 8000)
                    continue; // too little colour for a hue
                const int d = std::abs(h1 - h2);
                ASSERT_LE(std::min(d, 65536 - d), type == pixel_type_rgb24 ? 1200 : 120) << x << "," << y;
            }
        // Hue curves at either end shift by almost half the circle and wrap; HSL too.
        for (const char16_t *line : {u" curve1 2 2 0 255 255 255", u" curve1 2 2 0 0 255 0 color_space 1"})
        {
            ASSERT_EQ(run(line), 0);
            EXPECT_FALSE(same_rows(source->output, result->output));
        }
    }
}

TEST_F(adjust_test, a_gray_image_takes_its_curve_and_then_the_colour_line)
{
    pixel_buffer &in = input(pixel_type_gray16, 256, 2);
    for (int32_t x = 0; x < 256; x++)
        for (int32_t y = 0; y < 2; y++)
            put(in, x, y, {x * 257});
    // A curve that doubles the levels, then the line to red: level v lands at red 2v (in 16
    // bits 10280 on the line from (0, 0) to (32896, 65535)).
    ASSERT_EQ(run(u" curve 2 1 0 0 128 255" + red_line()), 0);
    ASSERT_EQ(result->output.type, pixel_type_rgb48);
    EXPECT_EQ(at(result->output, 40, 0), (std::vector<int>{0, 0, 20480}));
    EXPECT_EQ(at(result->output, 200, 1), (std::vector<int>{0, 0, 65535}));
    // With the colour stage off the output is still RGB (the line is colourful) but gray.
    ASSERT_EQ(run(u" enable_color 0 curve 2 1 0 0 128 255" + red_line()), 0);
    ASSERT_EQ(result->output.type, pixel_type_rgb48);
    EXPECT_EQ(at(result->output, 40, 0), (std::vector<int>{20480, 20480, 20480}));
    pixel_buffer &in8 = input(pixel_type_gray8, 256, 2);
    for (int32_t x = 0; x < 256; x++)
        for (int32_t y = 0; y < 2; y++)
            put(in8, x, y, {x});
    ASSERT_EQ(run(u" curve 2 1 0 0 128 255" + red_line()), 0);
    EXPECT_EQ(at(result->output, 40, 0), (std::vector<int>{0, 0, 80}));
}

TEST_F(adjust_test, each_stage_runs_its_service_and_other_types_fail)
{
    input(pixel_type_rgb24, 12, 8, 2);
    ASSERT_EQ(run(u" blur_radius 3 sharpness 2"), 0) << "the sharpening pass is there";
    EXPECT_FALSE(same_rows(source->output, result->output));
    ASSERT_EQ(run(u" color_correct \u2033npts 1 showaffected 0 nonlinear 1 colorspace 0 current -1 r -1 "
                  u"control_point0 ff ffffff 0 1\u2033"),
              0)
        << "the selective colour correction is there";
    EXPECT_FALSE(same_rows(source->output, result->output));
    ASSERT_EQ(run(u" sharpen_blur 1 blur 2"), 0) << "the Gaussian blur is there";
    EXPECT_FALSE(same_rows(source->output, result->output));
    input(pixel_type_float_rgb, 4, 4);
    EXPECT_EQ(run(u" curve3 2 2 0 30 255 255"), 1);
}
