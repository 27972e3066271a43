// Brightness through its run entry: the neutral amount, each colour space against its table,
// the ends of the scale, the mask choosing the level, and lines it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/color_models.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/tone/tone_fixture.h"
#include "transformations/tone/brightness_luts.h"

namespace
{

// Runs brightness command lines on generated images and predicts the output from the same lookup
// tables the brightness code offers. An amount from 0 to 10008 becomes a level from 0 to 255, and
// the preserve key picks which curve builds the table for that level. How the table is applied
// depends on the colour space: to the samples themselves, to the largest channel, or to the
// lightness. With a mask the level varies by pixel between two amounts. Source and result are
// shared by the runs of a test, so an output needed later is copied before the next run.
class brightness_test : public tone_test
{
protected:
    // Returns 0 when the line is accepted; rest must bring its own leading space.
    uint8_t run(const std::u16string &rest) { return run_line(run_entry_of(u"brightness"), source, result, u"brightness 0" + rest); }

    // Builds the keys for one amount, given as a slider position, with the second amount set to
    // -1. The colour space and preserve choice are written as one character each, so both must lie
    // between 0 and 9.
    static std::u16string line(int amount, int colorspace, int preserve)
    {
        return amount_key(amount_fraction(amount).c_str(), u"-1", 1) + u" colorspace " + char16_t(u'0' + colorspace) +
               u" preserve " + char16_t(u'0' + preserve);
    }

    // The smallest amount whose level is the given one.
    static int amount_of_level(int level) { return (level * 10008 + 254) / 255; }
};

} // namespace

TEST_F(brightness_test, the_middle_amount_copies_every_type_bit_for_bit)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
    {
        input(type);
        // Position 5004 gives 5004 * 255 / 10008 = 127.5, cut to level 127, whose table is the
        // identity for all the curves.
        ASSERT_EQ(run(line(5004, 1, 3)), 0);
        EXPECT_TRUE(same_rows(source->output, result->output)) << type;
    }
}

TEST_F(brightness_test, gray_and_rgb_samples_go_through_the_table_of_the_level)
{
    std::vector<uint8_t> t8(256);
    std::vector<uint16_t> t16(65536);
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
        for (auto [level, preserve] : {std::pair{60, 0}, std::pair{200, 1}, std::pair{90, 2}, std::pair{150, 3}})
        {
            // Wide enough for the rows that go many pixels a step (a gray row three samples a
            // pixel), with a remainder.
            input(type, 200);
            // The level survives the trip through the amount: 60 becomes position 2355, and 2355 *
            // 255 / 10008 = 60.004 is cut back to 60, while 2354 would give 59.
            ASSERT_EQ(run(line(amount_of_level(level), 2, preserve)), 0);
            // The preserve choice is passed straight on as the curve number, so the expected table
            // and the run use the same curve.
            make_brightness_lut8(level, t8.data(), preserve);
            make_brightness_lut16(level, t16.data(), preserve);
            const bool sixteen = wide(source->output);
            EXPECT_EQ(samples_differing([&](int v, int) { return sixteen ? t16[size_t(v)] : t8[size_t(v)]; }), 0)
                << type << " level " << level << " preserve " << preserve;
        }
}

TEST_F(brightness_test, hsv_rescales_the_other_channels_with_the_largest_and_hsl_keeps_the_hue)
{
    std::vector<uint8_t> t8(256);
    int level = 128;
    // Searches upward for a level whose table takes 100 to 150, which gives the round factor 1.5
    // used below. The assertion ends the test before the level could pass 255.
    for (make_brightness_lut8(level, t8.data(), 0); t8[100] != 150; make_brightness_lut8(++level, t8.data(), 0))
        ASSERT_LT(level, 255);
    input(pixel_type_rgb24);
    put(source->output, 0, 0, {0, 50, 100}); // R 100, G 50, B 0
    put(source->output, 1, 0, {0, 0, 0});
    ASSERT_EQ(run(line(amount_of_level(level), 0, 0)), 0);
    // The largest channel goes from 100 to 150 and the others follow in proportion: 50 to 75, and
    // 0 stays 0.
    EXPECT_EQ(at(result->output, 0, 0), (std::vector<int>{0, 75, 150}));
    // A black pixel has no proportions to keep, so its three channels all take the table's entry
    // for 0.
    EXPECT_EQ(at(result->output, 1, 0), (std::vector<int>(3, t8[0])));

    // A wide picture: every pixel as the table on its largest channel rescales it.
    input(pixel_type_rgb24, 150);
    ASSERT_EQ(run(line(amount_of_level(level), 0, 0)), 0);
    int64_t rescaled_differently = 0;
    for (int32_t y = 0; y < source->output.height; y++)
        for (int32_t x = 0; x < source->output.width; x++)
        {
            std::vector<int> want = at(source->output, x, y);
            // The largest channel is read before the rescaling, which changes the three values in
            // place.
            const int high = std::max({want[0], want[1], want[2]});
            rescale_rgb_level(&want[0], &want[1], &want[2], high, t8[size_t(high)]);
            // Mismatching pixels are counted rather than asserted one by one, so a failure reports
            // a single number.
            rescaled_differently += at(result->output, x, y) != want;
        }
    EXPECT_EQ(rescaled_differently, 0);

    input(pixel_type_rgb24);
    put(source->output, 0, 0, {0, 50, 100});
    ASSERT_EQ(run(line(amount_of_level(level), 1, 0)), 0);
    const std::vector<int> hsl = at(result->output, 0, 0);
    // The pixel is fully saturated, and in HSL such a pixel keeps its smallest channel at 0 while
    // the lightness is no more than half. Green over red then stays 50 / 100 apart from rounding.
    EXPECT_EQ(hsl[0], 0);
    EXPECT_GT(hsl[2], 100);
    EXPECT_NEAR(double(hsl[1]) / hsl[2], 0.5, 0.02) << "the hue stays";
}

TEST_F(brightness_test, the_ends_of_the_scale_give_black_and_white)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_rgb48})
        for (int colorspace = 0; colorspace <= 2; colorspace++)
            for (int preserve = 0; preserve <= 3; preserve++)
            {
                input(type);
                ASSERT_EQ(run(line(0, colorspace, preserve)), 0);
                EXPECT_EQ(samples_differing([](int, int) { return 0; }), 0) << type << colorspace << preserve;
                ASSERT_EQ(run(line(10008, colorspace, preserve)), 0);
                const int top = wide(source->output) ? 65535 : 255;
                // Gray images and the other two colour spaces reach full white. In HSV only the
                // largest channel is sure to be full, because the others keep their proportion to
                // it: a pure red pixel stays red.
                if (channels(source->output) == 1 || colorspace != 0)
                    EXPECT_EQ(samples_differing([top](int, int) { return top; }), 0) << type << colorspace;
                else
                    for (int32_t x = 0; x < 8; x++)
                    {
                        const std::vector<int> p = at(result->output, x, 3);
                        EXPECT_EQ(std::max({p[0], p[1], p[2]}), top) << "the largest channel is full";
                    }
            }
}

TEST_F(brightness_test, the_mask_moves_the_level_from_the_first_amount_to_the_second)
{
    for (uint32_t mask_type : {pixel_type_gray8, pixel_type_gray16})
    {
        input(pixel_type_gray8);
        // Three bands with amounts 0 and 1 give three levels: mask 0 takes level 0, mask 127 the
        // neutral level 127, and mask 255 level 255. The mask is made anew in each pass because
        // the second pass replaces it with a 16-bit one.
        make_mask([](int32_t x, int32_t) { return x < 10 ? 0 : x < 20 ? 127 : 255; });
        if (mask_type == pixel_type_gray16)
        {
            pixel_buffer &mask = result->mask_slots[0]->mask_pixels;
            pixel_buffer wide_mask;
            clear_pixel_buffer(&wide_mask);
            ASSERT_FALSE(alloc_pixel_buffer(&wide_mask, pixel_type_gray16, mask.width, mask.height, 72.0));
            // Multiplying by 257 maps 0 to 255 exactly onto 0 to 65535 (127 becomes 32639), so
            // both mask depths must give the same picture.
            for (int32_t y = 0; y < mask.height; y++)
                for (int32_t x = 0; x < mask.width; x++)
                    reinterpret_cast<uint16_t *>(wide_mask.rows[y])[x] = uint16_t(mask.rows[y][x] * 257);
            // The old mask is released before the assignment, which overwrites the fields needed
            // to free it.
            free_pixel_buffer(&mask);
            mask = wide_mask;
        }
        ASSERT_EQ(run(amount_key(u"0", u"1", 1)), 0);
        for (int32_t y = 0; y < 24; y += 5)
        {
            // Columns 3, 15 and 30 lie well inside the three bands.
            EXPECT_EQ(at(result->output, 3, y)[0], 0);
            EXPECT_EQ(at(result->output, 15, y), at(source->output, 15, y)) << "mask 127: level 127";
            EXPECT_EQ(at(result->output, 30, y)[0], 255);
        }
    }
    input(pixel_type_rgb48);
    // A mask with many different values makes the level change from pixel to pixel, whichever way
    // the rows are divided among threads.
    make_mask([](int32_t x, int32_t y) { return (x * 7 + y * 13) & 255; });
    expect_same_at_every_thread_count(run_entry_of(u"brightness"),
                                      u"brightness 0" + amount_key(u"0.2", u"0.9", 1) + u" colorspace 1 preserve 2");
}

TEST_F(brightness_test, a_preserve_choice_outside_the_four_is_refused_and_other_types_fail)
{
    input(pixel_type_rgb24);
    // These are the nearest values on either side of the accepted range 0 to 3.
    for (const char16_t *bad : {u" preserve 4", u" preserve -1"})
        EXPECT_NE(run(amount_key(u"0.3", u"-1", 1) + bad), 0) << utf16_to_utf8(bad);
    ASSERT_EQ(run(amount_key(u"0.3", u"-1", 1) + u" colorspace 9"), 0) << "an unknown colour space is HSV";
    test_buffer hsv;
    // Kept as a copy since the next run, without a colorspace key, writes the same output.
    // Equality shows that 9 and the default lead to the same colour space.
    ASSERT_FALSE(copy_pixel_buffer(&result->output, hsv.get()));
    ASSERT_EQ(run(amount_key(u"0.3", u"-1", 1)), 0);
    EXPECT_TRUE(same_rows(hsv.b, result->output));

    // The source is replaced by a float image; the line itself is valid, so the refusal comes from
    // the pixel type, as the error text confirms.
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_float_rgb, 4, 4, 72.0));
    EXPECT_NE(run(amount_key(u"0.3", u"-1", 1)), 0);
    EXPECT_EQ(std::u16string(result->error_text), u"Illegal input image type");
}
