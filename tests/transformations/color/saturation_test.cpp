// Saturation through its run entry: the neutral amount, the ends of the scale for every
// Preserve choice in HSV and HSL, the fixed ends, the amount mask, gray inputs, and command
// lines that are missing keys or carry bad ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/transformation_entries.h"
#include "image/color_models.h"
#include "image/mask_slots.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/transformations/color/run_line.h"
#include "transformations/tone/brightness_luts.h"

namespace
{

// source holds the input and result the output of the last run, along with the mask slot and the
// error text. The pixel helpers read these two members directly, so they describe the latest run
// only, and the input must not be replaced between a run and its checks.
class saturation_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        result = after(source, u"Saturation", 1);
    }

    // The size is fixed at 40 x 24, and salt varies the pattern. The four known pixels at the
    // start of row 0 exist for 24-bit input only; 48-bit tests have to set their own.
    pixel_buffer &input(uint32_t type, uint32_t salt = 1)
    {
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, 40, 24, 72.0));
        fill_pattern(&source->output, salt);
        // black, white, a gray and a pure colour among the pattern
        if (type == pixel_type_rgb24)
        {
            // In blue, green, red order, so the last entry is pure red. The Preserve test relies
            // on the gray lying at x = 2 and the red at x = 3.
            const uint8_t fixed[4][3] = {{0, 0, 0}, {255, 255, 255}, {90, 90, 90}, {0, 0, 255}};
            for (int i = 0; i < 4; i++)
                std::copy(fixed[i], fixed[i] + 3, px8(source->output, i, 0));
        }
        return source->output;
    }

    // The rest follows the 0 directly, so it has to be empty or begin with a space, as amount_key
    // and keys do.
    uint8_t run(const std::u16string &rest) { return run_line(run_entry_of(u"saturation"), source, result, u"saturation 0" + rest); }

    // The samples of the output pixel x, y (R, G, B) and their spread.
    void pixel(int32_t x, int32_t y, int *r, int *g, int *b)
    {
        if (result->output.type == pixel_type_rgb48)
        {
            const uint16_t *p = px16(result->output, x, y);
            *b = p[0], *g = p[1], *r = p[2];
        }
        else
        {
            const uint8_t *p = px8(result->output, x, y);
            *b = p[0], *g = p[1], *r = p[2];
        }
    }

    // The largest gap between the highest and lowest sample of a pixel; 0 means that the whole
    // output is gray.
    int widest_channel_spread()
    {
        int widest = 0;
        for (int32_t y = 0; y < result->output.height; y++)
            for (int32_t x = 0; x < result->output.width; x++)
            {
                int r, g, b;
                pixel(x, y, &r, &g, &b);
                widest = std::max(widest, std::max({r, g, b}) - std::min({r, g, b}));
            }
        return widest;
    }

    // Looks at the input, since saturation may have changed the output. It reads three samples per
    // pixel and so expects a colour input.
    bool input_is_gray(int32_t x, int32_t y)
    {
        if (source->output.type == pixel_type_rgb48)
        {
            const uint16_t *p = px16(source->output, x, y);
            return p[0] == p[1] && p[1] == p[2];
        }
        const uint8_t *p = px8(source->output, x, y);
        return p[0] == p[1] && p[1] == p[2];
    }

    // The smallest HSV or HSL saturation of the output's pixels that have one to change (a gray
    // has no hue to saturate towards).
    int lowest_saturation(bool hsl)
    {
        const bool wide = result->output.type == pixel_type_rgb48;
        const int top = wide ? 65535 : 255;
        // Starts one above the highest saturation. If no pixel qualifies, 256 or 65536 is
        // returned, which cannot equal the full value a test expects, so an empty selection does
        // not pass unnoticed.
        int low = top + 1;
        for (int32_t y = 0; y < result->output.height; y++)
            for (int32_t x = 0; x < result->output.width; x++)
            {
                int r, g, b;
                pixel(x, y, &r, &g, &b);
                // Black has no saturation in either model, and white has none in HSL, where
                // lightness at either end leaves no room between the channels. HSV white is not
                // left out here unless its input was gray.
                if (std::max({r, g, b}) == 0 || (hsl && std::min({r, g, b}) == top) || input_is_gray(x, y))
                    continue;
                const int s = hsl ? (wide ? get_rgb16_hsl_saturation(r, g, b) : get_rgb8_hsl_saturation(r, g, b))
                                  : (wide ? get_rgb16_hsv_saturation(r, g, b) : get_rgb8_hsv_saturation(r, g, b));
                low = std::min(low, s);
            }
        return low;
    }

    // Each value is written as a single character, so only 0 to 9 come out right. Colorspace 0 is
    // HSV and 1 is HSL; among the codes, 1 preserves low and 2 preserves high saturation.
    static std::u16string keys(int colorspace, int code)
    {
        return u" colorspace " + std::u16string(1, char16_t(u'0' + colorspace)) + u" code " +
               std::u16string(1, char16_t(u'0' + code));
    }
};

} // namespace

TEST_F(saturation_test, neutral_amount_copies_the_input_bit_for_bit)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        input(type);
        // An empty rest leaves every key at its default, and the default amount is neutral.
        ASSERT_EQ(run(u""), 0);
        EXPECT_TRUE(same_rows(source->output, result->output));
        // 0.5 is the middle of the scale that mode 1 selects, so it changes nothing even with HSL
        // and another Preserve choice.
        ASSERT_EQ(run(amount_key(u"0.5", u"-1", 1) + keys(1, 3)), 0);
        EXPECT_TRUE(same_rows(source->output, result->output));
    }
}

TEST_F(saturation_test, the_ends_of_the_scale_empty_or_fill_saturation_for_every_preserve_choice)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
        for (int colorspace = 0; colorspace <= 1; colorspace++)
            for (int code = 0; code <= 3; code++)
            {
                const int full = type == pixel_type_rgb48 ? 65535 : 255;
                // The code doubles as the salt, so each Preserve choice sees a different pattern.
                input(type, uint32_t(code));
                ASSERT_EQ(run(amount_key(u"0", u"-1", 1) + keys(colorspace, code)), 0);
                // Desaturated HSL on 8 bits keeps one unit between the channels when the
                // lightness falls between two values.
                const int slack = colorspace == 1 && type == pixel_type_rgb24 ? 1 : 0;
                EXPECT_LE(widest_channel_spread(), slack) << type << " " << colorspace << " " << code;
                ASSERT_EQ(run(amount_key(u"1", u"-1", 1) + keys(colorspace, code)), 0);
                // If the lowest saturation is full, so is that of every pixel counted, which makes
                // one comparison enough for the whole image.
                EXPECT_EQ(lowest_saturation(colorspace == 1), full) << type << " " << colorspace << " " << code;
            }
}

TEST_F(saturation_test, every_8_bit_colour_gets_the_colour_model_remap_of_its_curve)
{
    // 4096 x 4096 pixels hold every colour once.
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_rgb24, 4096, 4096, 72.0));
    for (int32_t y = 0; y < 4096; y++)
        for (int32_t x = 0; x < 4096; x++)
        {
            uint8_t *p = px8(source->output, x, y);
            // Counts from 0 to 4096 * 4096 - 1 = 2^24 - 1, one number per 24-bit colour. At x = 1,
            // y = 1 it is 4097, which gives blue 1, green 16 and red 0.
            const uint32_t c = uint32_t(y) * 4096 + uint32_t(x);
            p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
        }
    uint8_t table[256];
    // amount 0.7843 of the bipolar scale: level 7849 * 255 / 10008 = 199
    make_brightness_lut8(199, table, curve_power_arc);
    // No colorspace or code key is given, so this also checks that the defaults are HSV with the
    // curve built above.
    ASSERT_EQ(run(amount_key(u"0.7843", u"-1", 1)), 0);
    // Differences are summed and checked once, as a check for each of the 16.7 million pixels
    // would be slow and could flood the log.
    int64_t differing = 0;
    for (int32_t y = 0; y < 4096; y++)
    {
        const uint8_t *in = source->output.rows[y], *out = result->output.rows[y];
        for (int32_t x = 0; x < 4096; x++, in += 3, out += 3)
        {
            int r = in[2], g = in[1], b = in[0];
            // Changes r, g and b in place; they were loaded from blue, green, red order and are
            // compared with the output in the same way.
            remap_rgb8_hsv_saturation(&r, &g, &b, table);
            differing += r != out[2] || g != out[1] || b != out[0];
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST_F(saturation_test, preserve_low_keeps_grays_and_preserve_high_keeps_pure_colours)
{
    // The four amounts lie on both sides of the neutral 0.5, so the kept colours are tested
    // against lowering as well as raising.
    for (int colorspace = 0; colorspace <= 1; colorspace++)
        for (const char16_t *level : {u"0.1", u"0.4", u"0.7", u"0.95"})
        {
            input(pixel_type_rgb24);
            ASSERT_EQ(run(amount_key(level, u"-1", 1) + keys(colorspace, 1)), 0);
            EXPECT_EQ(std::vector<int>(px8(result->output, 2, 0), px8(result->output, 2, 0) + 3),
                      (std::vector<int>{90, 90, 90}))
                << "Low, " << colorspace;
            ASSERT_EQ(run(amount_key(level, u"-1", 1) + keys(colorspace, 2)), 0);
            EXPECT_EQ(std::vector<int>(px8(result->output, 3, 0), px8(result->output, 3, 0) + 3),
                      (std::vector<int>{0, 0, 255}))
                << "High, " << colorspace;
        }
}

// A gray has no hue of its own, so giving it saturation would tint it with whatever hue stands in,
// such as red for hue 0. Both amounts lie above 0.5 because only raising can do this.
TEST_F(saturation_test, grays_stay_gray_for_every_preserve_choice_in_both_depths)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
        for (int colorspace = 0; colorspace <= 1; colorspace++)
            for (int code = 0; code <= 3; code++)
                for (const char16_t *level : {u"0.75", u"1"})
                {
                    // The grays go to x = 5 to 7 in row 1, clear of the fixed pixels that input()
                    // puts into row 0.
                    pixel_buffer &in = input(type);
                    // white, a light and a dark gray
                    for (int i = 0; i < 3; i++)
                        for (int c = 0; c < 3; c++)
                        {
                            const int value = i == 0 ? 255 : i == 1 ? 200 : 40;
                            if (type == pixel_type_rgb48)
                                px16(in, 5 + i, 1)[c] = uint16_t(value * 257);
                            else
                                px8(in, 5 + i, 1)[c] = uint8_t(value);
                        }
                    ASSERT_EQ(run(amount_key(level, u"-1", 1) + keys(colorspace, code)), 0);
                    for (int i = 0; i < 3; i++)
                    {
                        int r, g, b;
                        pixel(5 + i, 1, &r, &g, &b);
                        // Only equality of the channels is required; the gray level itself is not
                        // compared.
                        EXPECT_TRUE(r == g && g == b) << type << " " << colorspace << " " << code << " " << i << ": "
                                                      << r << "," << g << "," << b;
                    }
                }
}

TEST_F(saturation_test, gray_inputs_give_colour_outputs_of_their_depth)
{
    for (auto [in, out] :
         {std::pair{pixel_type_gray8, pixel_type_rgb24}, std::pair{pixel_type_gray16, pixel_type_rgb48}})
    {
        input(in);
        ASSERT_EQ(run(amount_key(u"0.3", u"-1", 1)), 0);
        EXPECT_EQ(result->output.type, out);
        EXPECT_EQ(result->output.width, 40);
    }
}

TEST_F(saturation_test, the_mask_chooses_between_the_two_amounts)
{
    pixel_buffer &in = input(pixel_type_rgb48, 9);
    // The mask belongs to result, not to source, so the plain images made below run without it.
    pixel_buffer &mask = result->mask_slots[0]->mask_pixels;
    ASSERT_FALSE(alloc_pixel_buffer(&mask, pixel_type_gray8, in.width, in.height, 72.0));
    for (int32_t y = 0; y < in.height; y++)
        for (int32_t x = 0; x < in.width; x++)
            mask.rows[y][x] = x < in.width / 2 ? 0 : 255;
    // Runs one amount on a new image that has no mask filled in, which gives the reference for one
    // half of the masked result.
    auto unmasked = [&](const char16_t *amount)
    {
        image *plain = after(source, u"Plain");
        EXPECT_EQ(run_line(run_entry_of(u"saturation"), source, plain, u"saturation 0" + amount_key(amount, u"-1", 1)), 0);
        return plain;
    };
    image *low = unmasked(u"0.2"), *high = unmasked(u"0.9");
    // Where the mask is 0 the first amount applies, and where it is 255 the second, so the left
    // half should match low and the right half high.
    ASSERT_EQ(run(amount_key(u"0.2", u"0.9", 1)), 0);
    // Bytes in half a row: 3 samples * 2 bytes * 20 pixels = 120. It serves both as the length
    // compared and as the offset of the right half.
    const size_t half = 3 * sizeof(uint16_t) * size_t(in.width / 2);
    for (int32_t y = 0; y < in.height; y++)
    {
        EXPECT_EQ(std::memcmp(result->output.rows[y], low->output.rows[y], half), 0) << "row " << y;
        EXPECT_EQ(std::memcmp(result->output.rows[y] + half, high->output.rows[y] + half, half), 0) << "row " << y;
    }
    // The mask is still in place, but with equal amounts it has nothing to choose between.
    ASSERT_EQ(run(amount_key(u"0.9", u"0.9", 1)), 0);
    EXPECT_TRUE(same_rows(result->output, high->output)) << "equal amounts: the unmasked result";
}

TEST_F(saturation_test, command_lines_never_fail_and_bad_values_fall_back_to_the_defaults)
{
    input(pixel_type_rgb24, 4);
    ASSERT_EQ(run(amount_key(u"0.3", u"-1", 1)), 0);
    test_buffer expected;
    // A copy is needed because each run in the loop overwrites result->output.
    ASSERT_FALSE(copy_pixel_buffer(&result->output, expected.get()));
    // In turn: values out of range, a value that is no number with a key that lacks one, and keys
    // the command does not know. The amount stays valid in each line, so the result must be that
    // of 0.3 and not a plain copy.
    const std::u16string same_as_defaults[] = {
        amount_key(u"0.3", u"-1", 1) + u" colorspace 7 code -2",
        amount_key(u"0.3", u"-1", 1) + u" colorspace x code",
        amount_key(u"0.3", u"-1", 1) + u" unknown_key 5 display 9",
    };
    for (const std::u16string &line : same_as_defaults)
    {
        ASSERT_EQ(run(line), 0);
        EXPECT_TRUE(same_rows(expected.b, result->output)) << utf16_to_utf8(line);
    }
    // Nothing after the version: the defaults, a copy.
    ASSERT_EQ(run_line(run_entry_of(u"saturation"), source, result, u"saturation"), 0);
    // The default amount is neutral, so a line with the command name alone gives back the input.
    EXPECT_TRUE(same_rows(source->output, result->output));
}

TEST_F(saturation_test, other_input_types_fail_with_the_reason_in_the_image)
{
    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_float_rgb, 4, 4, 72.0));
    // Unlike a bad command line, an unsupported pixel type makes the run return a nonzero value,
    // and the reason is left in result->error_text.
    EXPECT_NE(run(amount_key(u"0.3", u"-1", 1)), 0);
    EXPECT_EQ(std::u16string(result->error_text), u"Illegal input image type");
}
