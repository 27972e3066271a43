// Adjust through its run entry: the copies of neutral and disabled stages, the colour cast, the
// hue curve at both depths, the colour line of gray images after their curve, and the stages
// whose services are not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/transformation_entries.h"
#include "controls/colorline.h"
#include "foundation/args.h"
#include "framework/amount_blend.h"
#include "framework/amount_settings.h"
#include "image/color_models.h"
#include "platform/unicode.h"
#include "tests/support/message_capture.h"
#include "tests/transformations/tone/tone_fixture.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

extern const transformation_descriptor adjust_transformation;

namespace
{

class adjust_test : public tone_test
{
protected:
    uint8_t run(const std::u16string &rest) { return run_line(run_entry_of(u"adjust"), source, result, u"adjust 0" + rest); }

    // The line as the window writes it after reading "adjust 0" + rest.
    std::u16string rewrite(const std::u16string &rest)
    {
        arg_list args;
        const std::u16string line = u"adjust 0" + rest;
        split_args(&args, line.c_str());
        static char16_t out[60000];
        rewrite_transformation_line(adjust_transformation.window, source, args.count, args.tokens, out, 60000);
        return out;
    }

    static std::u16string key(const std::u16string &line, const std::u16string &name)
    {
        const size_t at = line.find(u" " + name + u" ");
        if (at == line.npos)
            return u"";
        const size_t start = at + name.size() + 2;
        return line.substr(start, line.find(u' ', start) - start);
    }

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

// The curve and colour stages run as one pass over each row: that must give what the two give
// run one after the other, at every depth, colour space and thread count.
TEST_F(adjust_test, curve_and_colour_in_one_pass_equal_the_two_one_after_the_other)
{
    colorline_record gray_line{};
    init_default_colorline(&gray_line);
    gray_line.color[gray_line.count - 1][0] = gray_line.color[gray_line.count - 1][1] =
        gray_line.color[gray_line.count - 1][2] = 180;
    char16_t text[colorline_text_size];
    format_colorline(text, colorline_text_size, &gray_line);
    const std::u16string darker_line = std::u16string(u" color_line ") + text;
    struct
    {
        uint32_t type;
        std::u16string curve, color;
    } cases[] = {
        {pixel_type_rgb24, u" curve3 4 2 0 0 64 40 192 215 255 255 curve2 2 2 0 0 255 200", u" saturation 20"},
        {pixel_type_rgb24, u" color_space 1 curve1 2 2 0 100 255 150 curve3 2 2 0 20 255 240",
         u" saturation -35 saturation_color_space 1 color_balance ffc080"},
        {pixel_type_rgb24, u" color_space 2 curve1 2 2 0 30 255 255 curve3 2 2 0 0 255 200",
         u" complement 1 color_balance 80ff80"},
        {pixel_type_rgb24, u" color_space 1 curve1 2 2 0 90 255 160 curve3 2 2 0 10 255 230", u" saturation 25"},
        {pixel_type_rgb48, u" curve3 4 2 0 0 64 40 192 215 255 255 curve1 2 2 0 140 255 110", u" saturation 45"},
        {pixel_type_rgb48, u" color_space 1 curve2 2 2 0 0 255 180",
         u" saturation_color_space 1 saturation -20 color_balance 4080ff"},
        {pixel_type_rgb48, u" color_space 2 curve2 2 2 0 40 255 255", u" saturation 10"},
        {pixel_type_gray8, u" curve 2 1 0 0 128 255", red_line()},
        {pixel_type_gray8, u" curve 2 1 0 50 255 200", darker_line},
        {pixel_type_gray16, u" curve 2 1 0 0 128 255", red_line()},
        {pixel_type_gray16, u" curve 2 1 0 50 255 200", darker_line},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(utf16_to_utf8(c.curve + c.color));
        input(c.type, 37, 9, 3);
        test_buffer original;
        ASSERT_FALSE(copy_pixel_buffer(&source->output, original.get()));
        ASSERT_EQ(run(c.curve + c.color), 0);
        test_buffer together;
        ASSERT_FALSE(copy_pixel_buffer(&result->output, together.get()));
        ASSERT_EQ(run(c.curve), 0);
        ASSERT_FALSE(copy_pixel_buffer(&result->output, &source->output));
        ASSERT_EQ(run(c.color), 0);
        EXPECT_FALSE(same_rows(original.b, result->output)) << "both stages change the picture";
        EXPECT_EQ(together.b.type, result->output.type);
        EXPECT_TRUE(same_rows(together.b, result->output));
        ASSERT_FALSE(copy_pixel_buffer(&original.b, &source->output));
        expect_same_at_every_thread_count(run_entry_of(u"adjust"), u"adjust 0" + c.curve + c.color);
    }
}

// A partial amount blends the tone stages' rows as they are made: the same as the full result
// blended afterwards, at every thread count, whether the output stays of the input's type or
// gray widens to RGB.
TEST_F(adjust_test, a_partial_amount_blended_row_by_row_equals_the_blend_of_the_full_result)
{
    struct
    {
        uint32_t type;
        std::u16string stages;
    } cases[] = {
        {pixel_type_rgb24, u" curve3 4 2 0 0 64 40 192 215 255 255 saturation 20"},
        {pixel_type_rgb24, u" color_space 1 curve2 2 2 0 0 255 180"},
        {pixel_type_rgb48, u" curve3 4 2 0 0 64 40 192 215 255 255 saturation -30"},
        {pixel_type_gray8, u" curve 2 1 0 50 255 200" + red_line()},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(utf16_to_utf8(c.stages));
        input(c.type, 41, 37, 5);
        const std::u16string partial = u" amount 0.6" + c.stages;
        arg_list args;
        const std::u16string line = u"adjust 0" + partial;
        split_args(&args, line.c_str());
        amount_settings amount = default_amount_settings;
        ASSERT_FALSE(parse_amount_settings(args.count, args.tokens, u"amount", &amount));
        free_args(&args);
        ASSERT_EQ(run(c.stages), 0);
        test_buffer blended;
        ASSERT_FALSE(copy_pixel_buffer(&result->output, blended.get()));
        ASSERT_FALSE(apply_amount(&source->output, blended.get(), &amount));
        ASSERT_EQ(run(partial), 0);
        EXPECT_FALSE(same_rows(blended.b, source->output)) << "the blend changes the picture";
        EXPECT_TRUE(same_rows(blended.b, result->output));
        expect_same_at_every_thread_count(run_entry_of(u"adjust"), line);
    }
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

// Numbers outside what the controls offer refuse the line with Adjust's own message, where they
// once overflowed the tables and engines.
TEST_F(adjust_test, values_out_of_range_refuse_the_line)
{
    input(pixel_type_rgb24, 20, 12, 3);
    const char16_t *const bad[] = {u" saturation 1e300", u" saturation -101", u" sharpness 6",
                                   u" blur 129",          u" blur_radius -1",   u" blur_threshold 256",
                                   u" sharpen_thresholdb 2", u" maxovershoot -0.5", u" sharpen_threshold 300"};
    message_capture boxes;
    for (const char16_t *line : bad)
        EXPECT_NE(run(line), 0) << utf16_to_utf8(line);
    EXPECT_EQ(std::count(boxes.texts.begin(), boxes.texts.end(), u"Error: Illegal Adjust command line"),
              std::ssize(bad));
    EXPECT_EQ(run(u" saturation -100 sharpness 5 blur 128 blur_threshold 255 maxundershoot 1"), 0);
}

// Older lines: one threshold for both, the bilateral filter when the method is missing, and a
// channel the colour space does not have; newer keys win over the old one.
TEST_F(adjust_test, older_keys_read_as_they_always_have)
{
    input(pixel_type_rgb24, 20, 12, 3);
    const std::u16string defaults = rewrite(u"");
    EXPECT_EQ(key(defaults, u"sharpen_method"), u"0");
    EXPECT_EQ(key(rewrite(u" sharpen_method 1"), u"sharpen_method"), u"1");
    const std::u16string old = rewrite(u" sharpen_threshold 102");
    EXPECT_EQ(key(old, u"sharpen_thresholdb"), u"0.4");
    EXPECT_EQ(key(old, u"sharpen_thresholdw"), u"0.4");
    EXPECT_EQ(old.find(u"sharpen_threshold "), old.npos);
    EXPECT_EQ(key(rewrite(u" sharpen_threshold 102 sharpen_thresholdw 0.1"), u"sharpen_thresholdw"), u"0.1");
    EXPECT_EQ(key(rewrite(u" color_space 0 channel 3"), u"channel"), u"2");
    EXPECT_EQ(key(rewrite(u" color_space 2 channel 3"), u"channel"), u"3");
    EXPECT_EQ(key(rewrite(u" color_space 7"), u"color_space"), u"0");
    // A line written is read back as it stands.
    const std::u16string changed = rewrite(u" current_mode 3 enable_scc 0 saturation 12.5 blur_radius 9 "
                                           u"color_balance 80ff40 complement 1 sharpen_method 1");
    EXPECT_EQ(rewrite(changed.substr(std::u16string(u"adjust 0").size())), changed);
}
