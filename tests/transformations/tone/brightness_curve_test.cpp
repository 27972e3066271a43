// Brightness Curve through its run entry and apply_brightness_curve: the curve on each type,
// the colour balance, the saturation change, the two curves of a mask, the base-and-detail
// mode where it needs no smoothing, the slider scales, and curves it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/transformation_entries.h"
#include "controls/curve_record.h"
#include "foundation/args.h"
#include "platform/unicode.h"
#include "tests/support/message_capture.h"
#include "tests/transformations/tone/tone_fixture.h"
#include "transformations/tone/brightness_curve.h"
#include "transformations/tone/tone_sliders.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

// Drives the brightness curve with text command lines on small synthetic images and compares the
// output with tables, worked numbers or a second route to the same result. The fixture builds a
// line from a fixed head plus the keys under test and runs it from the shared source into the
// shared result, so a later run replaces the earlier output and a reference must be copied first.
// A second path sends a line through the window's rewriting and cuts out a stretch of keys for
// comparison. The descriptor declared here is needed for that path alone; runs look the entry up
// by name.
extern const transformation_descriptor brightness_curve_transformation;

namespace
{

// Two points from (0, 0) to (255, top), straight.
const std::u16string straight_to_128 = u" curve 2 1 0 0 255 128";

class brightness_curve_test : public tone_test
{
protected:
    // Returns 0 when the line is accepted. The keys in rest must start with a space, because they
    // are appended directly to the leading 0.
    uint8_t run(const std::u16string &rest)
    {
        return run_line(run_entry_of(u"brightness_curve"), source, result, u"brightness_curve 0" + rest);
    }

    // The keys as the window writes them after reading "brightness_curve 0" + rest.
    std::u16string rewrite(const std::u16string &rest)
    {
        // The line is split into tokens, rewritten by the window code and cut from the colorspace
        // key up to the display key. The cut keeps its leading space, so it can be passed back in
        // as rest. If either key is absent the whole line comes back, which makes a failed
        // comparison show the full text.
        arg_list args;
        const std::u16string line = u"brightness_curve 0" + rest;
        split_args(&args, line.c_str());
        char16_t out[8192];
        rewrite_transformation_line(brightness_curve_transformation.window, source, args.count, args.tokens, out,
                                    8192);
        const std::u16string written = out;
        const size_t from = written.find(u" colorspace "), to = written.find(u" display ");
        return from == written.npos || to == written.npos ? written : written.substr(from, to - from);
    }
};

} // namespace

TEST_F(brightness_curve_test, the_defaults_copy_and_a_curve_maps_every_gray_or_rgb_sample)
{
    curve_record curve{};
    // The first point stays at (0, 0) from the value initialisation, so this record is the same
    // curve as straight_to_128: two points, style 1, ending at (255, 128).
    curve.count = 2, curve.style = 1, curve.x[1] = 255, curve.y[1] = 128;
    std::vector<uint8_t> t8(256);
    std::vector<uint16_t> t16(65536);
    ASSERT_FALSE(compute_curve_lut8(&curve, t8.data()));
    ASSERT_FALSE(compute_curve_lut16(&curve, t16.data(), false));
    EXPECT_EQ(t8[255], 128);
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
    {
        input(type, 150); // wide enough for the rows that go many pixels a step, with a remainder
        ASSERT_EQ(run(u""), 0);
        EXPECT_TRUE(same_rows(source->output, result->output)) << type;
        // Colour space 2 sends the samples through the table one by one, so a single lookup per
        // sample predicts the colour types as well as gray.
        ASSERT_EQ(run(straight_to_128 + u" colorspace 2"), 0);
        const bool sixteen = wide(source->output);
        EXPECT_EQ(samples_differing([&](int v, int) { return sixteen ? t16[size_t(v)] : t8[size_t(v)]; }), 0) << type;

        pixel_buffer direct;
        // The buffer is cleared before the call because a local pixel_buffer has no defined
        // contents to hand over.
        clear_pixel_buffer(&direct);
        ASSERT_FALSE(apply_brightness_curve(&source->output, &direct, 2, &curve));
        EXPECT_TRUE(same_rows(direct, result->output)) << "the entry for other transformations";
        free_pixel_buffer(&direct);
    }
}

TEST_F(brightness_curve_test, the_colour_balance_scales_each_channel_by_add_over_remove)
{
    input(pixel_type_rgb24);
    // 255 over 200 is a factor of 1.275: 100 becomes 127.5 and is cut to 127, while 220 would
    // become 280.5 and stops at 255.
    put(source->output, 0, 0, {100, 220, 100});
    ASSERT_EQ(run(u" colorspace 2 colorbal ffffff colorbal_remove c8c8c8"), 0);
    EXPECT_EQ(at(result->output, 0, 0), (std::vector<int>{127, 255, 127}));
    // A zero component leaves its channel: red here (0x0000ff is red 255, green and blue 0).
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        input(type);
        ASSERT_EQ(run(u" colorspace 2 colorbal 808080 colorbal_remove 0000ff"), 0);
        const bool sixteen = wide(source->output);
        // Samples are stored blue, green, red, so index 2 is the only channel with a nonzero
        // divisor. Eight bits truncate: 200 gives 128 * 200 / 255 = 100. Sixteen bits round, with
        // 0x80 widened to 128 * 257 = 32896.
        EXPECT_EQ(samples_differing([&](int v, int c)
                                    { return c < 2     ? v
                                             : sixteen ? int(32896.0 * v / 65535 + 0.5)
                                                       : 128 * v / 255; }),
                  0)
            << type;
    }
}

TEST_F(brightness_curve_test, saturation_empties_or_steepens_the_hsv_saturation)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
        for (int colorspace = 0; colorspace <= 2; colorspace++)
        {
            input(type);
            ASSERT_EQ(run(u" saturation -1 colorspace " + std::u16string(1, char16_t(u'0' + colorspace))), 0);
            // Without saturation a pixel's channels are equal, so the widest gap between the
            // largest and smallest channel over the 40 by 24 image measures what colour is left.
            int spread = 0;
            for (int32_t y = 0; y < 24; y++)
                for (int32_t x = 0; x < 40; x++)
                {
                    const std::vector<int> p = at(result->output, x, y);
                    spread =
                        std::max(spread, *std::max_element(p.begin(), p.end()) - *std::min_element(p.begin(), p.end()));
                }
            // Only 8-bit colour space 1 is allowed a gap of one level; the other combinations must
            // come out exactly gray.
            EXPECT_LE(spread, colorspace == 1 && type == pixel_type_rgb24 ? 1 : 0) << type << " " << colorspace;
        }
    // +50%: the saturation slope tan(1.25 pi / 4) = 1.4966 takes 127 to 190.
    input(pixel_type_rgb24);
    // Saturation starts at (200 - 100) * 255 / 200 = 127. At 190 the value 200 stays, the smallest
    // channel falls to 200 * (1 - 190 / 255) = 50.98, cut to 50, and the middle one, halfway
    // between, to 125.
    put(source->output, 0, 0, {100, 150, 200});
    ASSERT_EQ(run(u" saturation 0.5 colorspace 2"), 0);
    EXPECT_EQ(at(result->output, 0, 0), (std::vector<int>{50, 125, 200}));
}

TEST_F(brightness_curve_test, with_a_mask_each_area_gets_its_own_curve)
{
    input(pixel_type_rgb48);
    make_mask([](int32_t x, int32_t) { return x < 20 ? 0 : 255; });
    // The plain curve key belongs to mask 255 and curve1 to mask 0, so the left half ends at 64
    // and the right half at 128.
    const std::u16string both = amount_key(u"1", u"1", 2) + straight_to_128 + u" colorspace 2 curve1 2 1 0 0 255 64";
    ASSERT_EQ(run(both), 0);
    // Columns 19 and 20 lie on either side of the mask's edge, and 0 and 39 are the outer columns,
    // so a boundary off by one pixel would show.
    for (int32_t x : {0, 19, 20, 39})
    {
        const int in = at(source->output, x, 3)[1], out = at(result->output, x, 3)[1];
        EXPECT_NEAR(out, in * (x < 20 ? 64.0 : 128.0) / 255, 2.0) << x;
    }
    // This mask takes many values between 0 and 255, so the comparison across thread counts also
    // covers pixels where both curves contribute.
    make_mask([](int32_t x, int32_t y) { return (x * 11 + y * 5) & 255; });
    expect_same_at_every_thread_count(run_entry_of(u"brightness_curve"),
                                      u"brightness_curve 0" + amount_key(u"0.3", u"0.8", 2) + straight_to_128 +
                                          u" colorspace 1 colorbal_remove c0d0e0 saturation 0.4 colorspace1 0");
}

TEST_F(brightness_curve_test, base_and_detail_without_smoothing_equals_the_plain_curve)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_gray16})
    {
        input(type);
        ASSERT_EQ(run(straight_to_128 + u" colorspace 0"), 0);
        test_buffer plain;
        // The plain result is copied because the runs below write to the same output buffer.
        ASSERT_FALSE(copy_pixel_buffer(&result->output, plain.get()));
        // Detail 1.0: no layers.  Threshold 0: the base is the source, every detail sample the
        // middle value.
        for (const char16_t *advanced :
             {u" advanced 1 detail 1 radius 10 threshold 100", u" advanced 1 detail 2.5 radius 6 threshold 0",
              u" advanced 1 detail 0 radius 3 threshold 0"})
        {
            ASSERT_EQ(run(straight_to_128 + u" colorspace 0" + advanced), 0) << utf16_to_utf8(advanced);
            EXPECT_TRUE(same_rows(plain.b, result->output)) << utf16_to_utf8(advanced);
        }
    }
    // Antialias on a flat image: four times the size and back changes nothing.
    input(pixel_type_rgb24, 12, 8);
    for (int32_t y = 0; y < 8; y++)
        for (int32_t x = 0; x < 12; x++)
            put(source->output, x, y, {40, 80, 120});
    // The flat colour is halved by the curve: 40 * 128 / 255 = 20.08, and likewise 80 gives 40 and
    // 120 gives 60. The width check confirms that the enlarged size does not leak into the output.
    ASSERT_EQ(run(straight_to_128 + u" colorspace 2 advanced 1 radius 0 antialias 1"), 0);
    EXPECT_EQ(result->output.width, 12);
    EXPECT_EQ(at(result->output, 5, 5), (std::vector<int>{20, 40, 60}));
}

TEST_F(brightness_curve_test, curves_the_tables_cannot_use_are_refused)
{
    input(pixel_type_gray8);
    // In order: a single point, x values that go back from 200 to 100, two points at x 0, two
    // points at x 50 in the second curve, and an x beyond 255. The second curve is checked even
    // though this test makes no mask.
    for (const char16_t *bad : {u" curve 1 1 0 0", u" curve 3 1 0 0 200 10 100 255", u" curve 2 1 0 0 0 255",
                                u" curve1 2 2 50 0 50 255", u" curve 2 1 0 0 300 255"})
        EXPECT_NE(run(bad), 0) << utf16_to_utf8(bad);
    // An unknown colour space alone does not refuse a line whose curve is valid.
    EXPECT_EQ(run(u" colorspace 5 curve 2 1 0 0 255 255"), 0);
}

// Numbers outside what the controls offer refuse the line with its own message; flags read as
// 0 or 1, the second curve's space starts as the first's, and a line without a method sharpens
// with the bilateral filter.
TEST_F(brightness_curve_test, values_out_of_range_refuse_the_line_and_older_forms_still_read)
{
    input(pixel_type_rgb24);
    const char16_t *const bad[] = {u" saturation 1.5", u" saturation1 -1e300", u" detail 4.5",
                                   u" radius 41",      u" threshold1 -1",      u" radius1 1000000"};
    // The capture has to exist before the runs so that it collects their messages; the count below
    // then requires exactly one matching message per refused line.
    message_capture boxes;
    for (const char16_t *line : bad)
        EXPECT_NE(run(line), 0) << utf16_to_utf8(line);
    EXPECT_EQ(std::count(boxes.texts.begin(), boxes.texts.end(), u"Error: Illegal Brightness Curve command line"),
              std::ssize(bad));
    const struct
    {
        const char16_t *line, *expected;
    } cases[] = {
        {u"", u" colorspace 0 colorspace1 0 advanced 0 sharpen_method 0 mask_histogram 0 which_curve 0"},
        {u" colorspace 2 advanced 5 mask_histogram -3 sharpen_method 1 which_curve 1",
         u" colorspace 2 colorspace1 2 advanced 1 sharpen_method 1 mask_histogram 1 which_curve 1"},
        {u" colorspace 2 colorspace1 1 which_curve 4", u" colorspace 2 colorspace1 1 advanced 0 sharpen_method 0 "
                                                       u"mask_histogram 0 which_curve 0"},
    };
    // Only the start of the rewritten keys is compared, as long as the expected text, because
    // further keys follow it.
    for (const auto &c : cases)
        EXPECT_EQ(rewrite(c.line).substr(0, std::u16string(c.expected).size()), c.expected) << utf16_to_utf8(c.line);
    // The values differ from the defaults, so a setting lost or altered by the second rewrite
    // would break the equality. The first rewrite puts the line in the window's own form, which
    // must then reproduce itself.
    const std::u16string changed = rewrite(u" colorspace 1 curve 3 2 0 0 128 150 255 255 colorbal 80ff40 saturation "
                                           u"-0.25 radius1 40 threshold1 0 detail1 4 antialias1 1");
    EXPECT_EQ(rewrite(changed), changed);
}

// Positions run from 0 to 10008 with 5004 in the middle. Radius is linear up to 40, so 10 sits at
// 10 * 10008 / 40 = 2502, and the threshold cuts 127.5 to 127. Detail is not linear over the whole
// scale: its middle is 1.0 and its end 4.0. Saturation runs from -1, so 0.5 sits at 1.5 * 5004 =
// 7506.
TEST(brightness_curve_scale, slider_positions_and_settings)
{
    EXPECT_EQ(curve_radius_from_slider(10008), 40);
    EXPECT_EQ(curve_radius_to_slider(10), 2502);
    EXPECT_EQ(curve_threshold_from_slider(5004), 127);
    EXPECT_DOUBLE_EQ(curve_detail_from_slider(5004), 1.0);
    EXPECT_DOUBLE_EQ(curve_detail_from_slider(10008), 4.0);
    EXPECT_EQ(curve_detail_to_slider(1.0), 5004);
    EXPECT_DOUBLE_EQ(curve_saturation_from_slider(0), -1.0);
    EXPECT_EQ(curve_saturation_to_slider(0.5), 7506);
}
