// Color Zones through its run entry and its engine: neutral zones, the blend of full and empty
// masks, the balance's remove channels, masks from the amount alone, gray inputs, the preview
// depth, and hand-edited lines.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "foundation/args.h"
#include "image/image_record.h"
#include "image/mask_slots.h"
#include "image/pixel_primitives.h"
#include "platform/unicode.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"
#include "tests/transformations/run_entry_fixture.h"
#include "transformations/color_channels/color_zones.h"
#include "transformations/transformation_descriptor.h"

// The tests work at two levels. The first fixture sends command lines through the run entry, from
// source to result, and checks the pixels written. The second calls the engine directly and keeps
// settings, buffers and caches in its own fields, so it can look at the masks, the adjusted images
// and the preview type. Expected pixels come mainly from the input or from other runs with fewer
// settings, with no stored pictures. The descriptor supplies the window used to rewrite a line and
// the step that fills in default settings.
extern const transformation_descriptor color_zones_transformation;

namespace
{

// Zone 1 lifts the midtones, zone 2 saturates in HSL and warms.
const std::u16string zone1_change = u" curve1 3 2 0 0 128 180 255 255";
// Colours are written blue, green, red: e0f0ff adds with blue 224, green 240 and red 255, so blue
// ends up weakest and the picture turns warmer.
const std::u16string zone2_change = u" saturation2 120 hsl2 1 add2 e0f0ff";

// Builds the amount key of one zone. The second amount stays -1 unless a test wants a mask to
// weigh between two amounts, as with 0 and 1 below.
std::u16string amount_text(int zone, const char16_t *fraction, const char16_t *second = u"-1")
{
    // The sum of u'0' and the zone is an int, so it needs the cast before it can be appended as a
    // character. A single digit is made, which limits the zone to 0 to 9.
    return std::u16string(u" amount") + char16_t(u'0' + zone) + u" v1 " + fraction + u" " + second +
           u" 0 1 \u2033Amount:\u2033 \u2033Zone \u2033 \u2033\u2033";
}

class color_zones_test : public run_entry_test
{
protected:
    color_zones_test() : run_entry_test(u"color_zones", u"Color Zones", 23, 9) {}

    // Each run writes to result->output, so a picture to be compared with a later run has to be
    // copied first. The caller owns the copy and frees it.
    pixel_buffer kept()
    {
        pixel_buffer copy;
        // The local buffer starts with indeterminate fields and must be cleared before the copy is
        // made into it.
        clear_pixel_buffer(&copy);
        EXPECT_FALSE(copy_pixel_buffer(&result->output, &copy));
        return copy;
    }

    // Reads one sample of a pixel at any of the four types. Colour samples lie in the order blue,
    // green, red, so c 2 is red; a gray image takes c 0 only.
    static int channel(const pixel_buffer &b, int32_t x, int32_t y, int c)
    {
        // Samples per pixel. In an RGB row, x 2 with c 1 is sample 3 * 2 + 1 = 7.
        const int n = b.type == pixel_type_rgb24 || b.type == pixel_type_rgb48 ? 3 : 1;
        if (b.type == pixel_type_gray8 || b.type == pixel_type_rgb24)
            return b.rows[y][n * x + c];
        // The cast comes before the indexing, so the index counts 16-bit samples and not bytes.
        return reinterpret_cast<const uint16_t *>(b.rows[y])[n * x + c];
    }
};

const uint32_t all_types[] = {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48};

} // namespace

TEST_F(color_zones_test, neutral_zones_copy_the_input_exactly_even_when_the_ranges_select_nothing)
{
    // The first line moves the ranges but changes no colour; the second changes colour in both
    // zones but gives each an amount of 0. Both have to return the input bit for bit, so rounding
    // in a blend would show here.
    const std::u16string lines[] = {
        u" b1 10008 mw1 10008 w1 10008 bm1 10008 enable2 1 hb2 9000 hmw2 9000",
        amount_text(1, u"0") + zone1_change + amount_text(2, u"0") + zone2_change + u" enable2 1",
    };
    for (uint32_t type : all_types)
        for (const std::u16string &keys : lines)
        {
            input(type);
            ASSERT_EQ(run(keys), 0);
            EXPECT_TRUE(same_rows(source->output, result->output)) << type;
        }
}

TEST_F(color_zones_test, full_masks_give_the_adjusted_image_and_two_give_their_integer_mean)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        input(type);
        // Each zone runs alone first, then both together. With two full masks each zone counts the
        // same, and the mean drops its fraction: 101 and 104 give 102.
        ASSERT_EQ(run(zone1_change + zone2_change + u" enable1 1 enable2 0"), 0);
        pixel_buffer first = kept();
        // Without a visible change in the first picture, the comparison of means could pass on a
        // plain copy.
        EXPECT_FALSE(same_rows(first, source->output));
        ASSERT_EQ(run(zone1_change + zone2_change + u" enable1 0 enable2 1"), 0);
        pixel_buffer second = kept();
        ASSERT_EQ(run(zone1_change + zone2_change + u" enable1 1 enable2 1"), 0);
        // channel() picks the sample width from the type, so the types must agree before samples
        // of the three pictures are compared.
        ASSERT_EQ(result->output.type, type);
        int wrong = 0;
        for (int32_t y = 0; y < first.height; y++)
            for (int32_t x = 0; x < first.width; x++)
                for (int c = 0; c < 3; c++)
                    wrong += channel(result->output, x, y, c) !=
                             (channel(first, x, y, c) + channel(second, x, y, c)) / 2;
        EXPECT_EQ(wrong, 0) << type;
        free_pixel_buffer(&first);
        free_pixel_buffer(&second);
    }
}

TEST_F(color_zones_test, an_empty_mask_leaves_pixels_and_a_disabled_zone_never_counts)
{
    // Zone 1 is enabled with amount 0, zone 2 changes everything but is disabled.
    for (uint32_t type : all_types)
    {
        input(type);
        // Curve 2 has the points 0 to 255 and 255 to 0, an inversion, so a disabled zone that
        // still counted would be plain to see.
        ASSERT_EQ(run(amount_text(1, u"0") + zone1_change + u" enable2 0 curve2 2 2 0 255 255 0"), 0);
        EXPECT_TRUE(same_rows(source->output, result->output)) << type;
    }
}

TEST_F(color_zones_test, an_amount_mask_weighs_the_zone_between_its_two_amounts)
{
    input(pixel_type_rgb24);
    ASSERT_EQ(run(zone1_change), 0);
    // The run without a mask gives the full effect, which is the far end of the expected mix; the
    // source is the near end.
    pixel_buffer adjusted = kept();
    // The first slot belongs to zone 1. It is filled by hand with a ramp from 0 in the first
    // column to 255 in the last, so the width must be over 1.
    pixel_buffer &mask = result->mask_slots[0]->mask_pixels;
    ASSERT_FALSE(alloc_pixel_buffer(&mask, pixel_type_gray8, source->output.width, source->output.height, 72.0));
    for (int32_t y = 0; y < mask.height; y++)
        for (int32_t x = 0; x < mask.width; x++)
            mask.rows[y][x] = uint8_t(x * 255 / (mask.width - 1));
    // With amounts 0 and 1 the weight of the zone is the mask byte itself: 0 keeps the source
    // pixel and 255 gives the adjusted one.
    ASSERT_EQ(run(amount_text(1, u"0", u"1") + zone1_change), 0);
    int wrong = 0;
    for (int32_t y = 0; y < mask.height; y++)
        for (int32_t x = 0; x < mask.width; x++)
            for (int c = 0; c < 3; c++)
                wrong += channel(result->output, x, y, c) !=
                         mix8_table(channel(source->output, x, y, c), channel(adjusted, x, y, c), mask.rows[y][x]);
    EXPECT_EQ(wrong, 0);
    free_pixel_buffer(&adjusted);
}

TEST_F(color_zones_test, a_remove_channel_of_zero_leaves_that_channel)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        input(type);
        ASSERT_EQ(run(u" remove1 ffff00 add1 808080"), 0); // red 0, green and blue 255
        int red_moved = 0, green_moved = 0;
        for (int32_t y = 0; y < result->output.height; y++)
            for (int32_t x = 0; x < result->output.width; x++)
            {
                red_moved += channel(result->output, x, y, 2) != channel(source->output, x, y, 2);
                green_moved += channel(result->output, x, y, 1) != channel(source->output, x, y, 1);
            }
        EXPECT_EQ(red_moved, 0) << type;
        // Green must move somewhere, which proves that the balance ran and that red did not stay
        // merely because nothing was done.
        EXPECT_GT(green_moved, 0) << type;
    }
}

TEST_F(color_zones_test, a_gray_image_ignores_saturation_balance_colour_space_and_hue_range)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_gray16})
    {
        input(type);
        ASSERT_EQ(run(zone1_change), 0);
        pixel_buffer plain = kept();
        // The curve stays the same and the other keys get strong values, so a single one that
        // reached gray pixels would part this result from the plain one.
        ASSERT_EQ(run(zone1_change + u" saturation1 200 remove1 ffff00 add1 808080 hsl1 1 hb1 5000 hmw1 6000 "
                                     u"hw1 7000 hbm1 8000"),
                  0);
        EXPECT_TRUE(same_rows(plain, result->output)) << type;
        free_pixel_buffer(&plain);
    }
}

TEST_F(color_zones_test, a_hand_edited_line_is_held_to_the_control_ranges)
{
    // Values lie outside their ranges on both sides, to show that a line typed by hand neither
    // fails the run nor changes the output type.
    const std::u16string keys = u" whichtab 7 define_zone 3 mask_transparency 9 mask_color -2 probesize 12 "
                                u"b1 -5 w1 20000 saturation1 900 blur1 5000 hsl2 4 enable3 2";
    for (uint32_t type : all_types)
    {
        input(type);
        EXPECT_EQ(run(keys + zone1_change), 0) << type;
        EXPECT_EQ(result->output.type, type);
    }
    const std::u16string line = u"color_zones 0" + keys;
    arg_list args;
    split_args(&args, line.c_str());
    char16_t out[8192];
    // The size passed is a count of char16_t, not of bytes. The tokens are read during this call,
    // so the arguments are freed after it.
    ASSERT_GT(rewrite_transformation_line(color_zones_transformation.window, source, args.count, args.tokens, out,
                                          std::size(out)),
              0);
    free_args(&args);
    const std::u16string written(out);
    // The range keys go to the nearest end, b1 -5 to 0 and w1 20000 to 10008. Others do not:
    // whichtab 7 becomes 0 rather than the last tab, and saturation1 900 becomes 0. The long first
    // string also fixes the order of the keys and expects histexpand, which the input left out.
    for (const char16_t *expected :
         {u" whichtab 0 define_zone 0 histexpand 0 mask_transparency 2 mask_color 0 probesize 2 ", u" b1 0 w1 10008 ",
          u" saturation1 0 ", u" blur1 0 ", u" hsl2 0 ", u" enable3 0 "})
        EXPECT_NE(written.find(expected), std::u16string::npos) << utf16_to_utf8(expected);
}

// The engine alone: the masks and the depth of previews.
class color_zones_engine_test : public ::testing::Test
{
protected:
    color_zones_engine engine{};
    color_zones_settings s{};
    pixel_buffer in{}, out{};

    // The buffers are cleared here so that TearDown can free them even when a test never filled
    // them. The defaults come from the step the window uses, and tests change just the fields they
    // need.
    void SetUp() override
    {
        init_color_zones_engine(&engine);
        clear_pixel_buffer(&in);
        clear_pixel_buffer(&out);
        const transformation_steps *steps = color_zones_transformation.window->steps;
        steps->set_defaults(&s);
    }
    void TearDown() override
    {
        free_color_zones_engine(&engine);
        free_pixel_buffer(&in);
        free_pixel_buffer(&out);
    }
    void make_input(uint32_t type)
    {
        ASSERT_FALSE(alloc_pixel_buffer(&in, type, 17, 6, 72.0));
        fill_pattern(&in, 5);
    }
};

TEST_F(color_zones_engine_test, default_ranges_give_a_mask_equal_to_the_amount_weight)
{
    const struct
    {
        int32_t amount;
        // The weight is the share of 255 with its fraction dropped, so half, 127.5, gives 127.
        int weight;
    } cases[] = {{amount_full, 255}, {amount_half, 127}, {1000, 25}, {0, 0}};
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb48})
        for (const auto &c : cases)
        {
            make_input(type);
            s.amount[1].amount = c.amount;
            // build_zone_mask is not given the input and can reach it just through the engine, so
            // the working copy has to be made first.
            ASSERT_EQ(make_zone_working_copy(&engine, &in), 0);
            ASSERT_EQ(build_zone_mask(&engine, &s, 1), 0);
            int wrong = 0;
            for (int32_t y = 0; y < in.height; y++)
                for (int32_t x = 0; x < in.width; x++)
                    wrong += engine.masks[1].rows[y][x] != c.weight;
            EXPECT_EQ(wrong, 0) << type << " amount " << c.amount;
        }
}

TEST_F(color_zones_engine_test, a_16_bit_image_previews_at_8_bits_and_is_16_bit_once_final)
{
    const struct
    {
        uint32_t input, preview;
    } cases[] = {{pixel_type_rgb48, pixel_type_rgb24}, {pixel_type_gray16, pixel_type_gray8}};
    for (const auto &c : cases)
    {
        make_input(c.input);
        s.zones[0].saturation = 50;
        s.zones[0].curve.y[0] = 30;
        engine.final = 0;
        // Starts as true so that the check below proves the pass itself cleared it.
        bool illegal = true;
        ASSERT_EQ(run_color_zones_pass(&engine, &s, &in, &out, zone_rebuild_everything, &illegal), 0);
        EXPECT_FALSE(illegal);
        EXPECT_EQ(out.type, c.preview);
        // Nothing but the flag changes: the caches follow the new depth by themselves.
        engine.final = 1;
        // The rebuild flags are 0, so the pass has to notice by itself that its kept images have
        // the wrong depth.
        ASSERT_EQ(run_color_zones_pass(&engine, &s, &in, &out, 0, &illegal), 0);
        EXPECT_EQ(out.type, c.input);
        EXPECT_EQ(engine.adjusted[0].type, c.input);
    }
}

TEST_F(color_zones_engine_test, mask_only_shows_the_current_zone_mask_in_gray)
{
    make_input(pixel_type_rgb24);
    s.define_zone = 1;
    s.whichtab = 2;
    s.mask_transparency = 5;
    // Half the amount is set for the shown tab alone, so 127 in all three channels tells whose
    // mask is on display.
    s.amount[2].amount = amount_half;
    bool illegal = false;
    ASSERT_EQ(run_color_zones_pass(&engine, &s, &in, &out, zone_rebuild_everything, &illegal), 0);
    ASSERT_EQ(out.type, pixel_type_rgb24);
    int wrong = 0;
    for (int32_t y = 0; y < in.height; y++)
        for (int32_t x = 0; x < in.width; x++)
            for (int c = 0; c < 3; c++)
                wrong += out.rows[y][3 * x + c] != 127;
    EXPECT_EQ(wrong, 0);
}

TEST_F(color_zones_engine_test, a_single_pass_that_keeps_nothing_gives_what_the_kept_images_give)
{
    for (uint32_t type : all_types)
    {
        make_input(type);
        // The settings bring in a curve, saturation in both colour spaces, the balance, value and
        // hue ranges, a blur and a partial amount, so the two ways of working are compared over
        // most of the engine's steps.
        s.zones[0].curve.y[0] = 40;
        s.zones[0].saturation = 70;
        s.zones[0].remove[1] = 200;
        s.zones[0].w = 6000, s.zones[0].bm = 8000;
        s.zones[1].enable = 1, s.zones[1].hsl = 1, s.zones[1].saturation = -90;
        s.zones[1].b = 2000, s.zones[1].mw = 5000, s.zones[1].blur = 2;
        s.zones[2].enable = 1, s.zones[2].add[2] = 180, s.amount[2].amount = 3000;
        s.zones[2].hb = 1000, s.zones[2].hmw = 3000, s.zones[2].hw = 6000, s.zones[2].hbm = 9000;
        pixel_buffer kept;
        clear_pixel_buffer(&kept);
        bool illegal = false;
        engine.final = 1;
        ASSERT_EQ(run_color_zones_pass(&engine, &s, &in, &kept, zone_rebuild_everything, &illegal), 0);
        // The engine is emptied so that the second pass cannot use images kept by the first. The
        // flags are set after init, not before it.
        free_color_zones_engine(&engine);
        init_color_zones_engine(&engine);
        engine.final = 1;
        engine.one_shot = 1;
        ASSERT_EQ(run_color_zones_pass(&engine, &s, &in, &out, zone_rebuild_everything, &illegal), 0);
        // An empty adjusted image shows that the pass really kept nothing; otherwise the same path
        // might have been compared with itself.
        EXPECT_FALSE(has_pixels(&engine.adjusted[0]));
        EXPECT_TRUE(same_rows(kept, out)) << type;
        EXPECT_FALSE(same_rows(in, out)) << type;
        free_pixel_buffer(&kept);
        // The next type starts with a pass that keeps its images and does not set one_shot itself,
        // so it relies on this fresh engine.
        free_color_zones_engine(&engine);
        init_color_zones_engine(&engine);
    }
}
