// Replace Channel through its run entry: the maximum without a channel image, a channel image
// into RGB, HSV and HSL channels of gray and colour inputs at both depths, channel images that do
// not fit, and the amount.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/color_models.h"
#include "image/pixel_buffer_holder.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "image/row_vector_limit.h"
#include "tests/support/long_checks.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"
#include "transformations/color_channels/color_models8.h"

namespace
{

// The tests share three images: source feeds the transformation, result receives the output and
// any error text, and channel stays unattached until use_channel puts it into result->inputs[0]. A
// test fills source first, then attaches a channel image if it wants one, then calls run and reads
// result, which the next run overwrites.
class replace_channel_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *channel = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        channel = top(u"Channel");
        result = after(source, u"Replace Channel", 1, 1);
    }

    // Replaces the source pixels with a pattern and returns the buffer itself, so a test can set
    // chosen pixels before the run. The check is an EXPECT because ASSERT needs a function that
    // returns void.
    pixel_buffer &input(uint32_t type, int32_t width = 1, int32_t height = 1)
    {
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, width, height, 72.0));
        fill_pattern(&source->output, type);
        return source->output;
    }

    // A channel image of one level, attached as the extra input.
    void use_channel(uint32_t type, int level, int32_t width = 1, int32_t height = 1)
    {
        // A failed allocation leaves the helper here, before the image is attached.
        ASSERT_FALSE(alloc_pixel_buffer(&channel->output, type, width, height, 72.0));
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++)
                if (type == pixel_type_gray16)
                    px16(channel->output, x, y)[0] = uint16_t(level);
                else
                    px8(channel->output, x, y)[0] = uint8_t(level);
        // Attached anew on each call, because a run clears this slot when the image does not fit.
        result->inputs[0] = channel;
    }

    // By the cases below, codes 0, 1 and 2 are red, green and blue, 3, 4 and 5 are hue, saturation
    // and value of HSV, and 6 and 8 are hue and lightness of HSL. The rest is appended as it
    // stands, so it has to begin with a space.
    uint8_t run(int code, const std::u16string &rest = u"")
    {
        return run_line(run_entry_of(u"replace_channel"), source, result,
                        u"replace_channel 0 channel " + utf8_to_utf16(std::to_string(code)) + rest);
    }

    // Samples lie in memory as blue, green, red; they are turned round here so that expectations
    // read R, G, B. An output that is not 48-bit is read as three 8-bit samples, so this is for
    // colour outputs.
    std::vector<int> first_pixel()
    {
        if (result->output.type == pixel_type_rgb48)
        {
            const uint16_t *p = px16(result->output, 0, 0);
            return {p[2], p[1], p[0]};
        }
        const uint8_t *p = px8(result->output, 0, 0);
        return {p[2], p[1], p[0]};
    }

    // Allocates source afresh as one pixel, so earlier pixels are lost. A reference returned by an
    // earlier input() still holds, since it names the member source->output.
    void set_rgb24(int r, int g, int b)
    {
        uint8_t *p = px8(input(pixel_type_rgb24), 0, 0);
        p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
    }
};

} // namespace

TEST_F(replace_channel_test, without_a_channel_image_the_channel_takes_its_maximum)
{
    input(pixel_type_rgb24, 17, 3);
    ASSERT_EQ(run(0), 0);
    for (int32_t x = 0; x < 17; x++)
    {
        // Index 2 is red, the channel of code 0; green is compared with the input to show that the
        // other channels are left alone.
        EXPECT_EQ(px8(result->output, x, 2)[2], 255);
        EXPECT_EQ(px8(result->output, x, 2)[1], px8(source->output, x, 2)[1]);
    }
    set_rgb24(100, 50, 25);
    ASSERT_EQ(run(5), 0);
    int r = 0, g = 0, b = 0, h = 0, s = 0, v = 0;
    convert_rgb8_to_hsv12(100, 50, 25, &h, &s, &v);
    // Full value is 4096 on this scale, not 4095. Hue and saturation come from the input colour,
    // and its own v is dropped because code 5 replaces V alone.
    convert_hsv12_to_rgb8(h, s, 4096, &r, &g, &b);
    EXPECT_EQ(first_pixel(), (std::vector<int>{r, g, b}));
}

TEST_F(replace_channel_test, a_channel_image_replaces_the_chosen_channel)
{
    // In the first row level 128 is a saturation of 128 / 255 = 0.502, so green and blue fall to
    // 200 * (1 - 0.502) = 99.6, about 100. In the last row level 255 turns the hue of (100, 50,
    // 25) to red while its saturation of 75 / 100 and value of 100 stay, which gives (100, 25,
    // 25).
    const struct
    {
        uint32_t input_type;
        int gray;      // the gray input's level; -1 for the colour input (100, 50, 25 at its depth)
        uint32_t channel_type;
        int level;
        int code;
        std::vector<int> expected;
        // The largest difference allowed per sample. One 8-bit step is 65535 / 255 = 257 on 16
        // bits, so 257 there is as strict as 1 on 8 bits.
        int tolerance;
    } cases[] = {
        // A gray input's saturation tints it red.
        {pixel_type_gray8, 200, pixel_type_gray8, 128, 4, {200, 100, 100}, 1},
        {pixel_type_gray16, 200 * 257, pixel_type_gray16, 128 * 257, 4, {200 * 257, 100 * 257, 100 * 257}, 257},
        // An 8-bit channel image on a 16-bit input, and the other way round.
        {pixel_type_gray16, 200 * 257, pixel_type_gray8, 128, 4, {200 * 257, 100 * 257, 100 * 257}, 257},
        {pixel_type_gray8, 200, pixel_type_gray16, 128 * 257, 4, {200, 100, 100}, 1},
        // Hue on gray stays gray; value and lightness of a gray are the channel itself.
        {pixel_type_gray8, 90, pixel_type_gray8, 77, 3, {90, 90, 90}, 0},
        {pixel_type_gray8, 90, pixel_type_gray8, 77, 6, {90, 90, 90}, 0},
        {pixel_type_gray8, 90, pixel_type_gray8, 77, 5, {77, 77, 77}, 0},
        {pixel_type_gray16, 9000, pixel_type_gray16, 7000, 8, {7000, 7000, 7000}, 0},
        {pixel_type_gray8, 90, pixel_type_gray8, 77, 1, {90, 77, 90}, 0},
        {pixel_type_rgb24, -1, pixel_type_gray8, 7, 2, {100, 50, 7}, 0},
        {pixel_type_rgb48, -1, pixel_type_gray8, 7, 0, {7 * 257, 50 * 257, 25 * 257}, 0},
        // HSV-H of a colour: the hue of a full turn is red again.
        {pixel_type_rgb24, -1, pixel_type_gray8, 255, 3, {100, 25, 25}, 1},
    };
    for (const auto &c : cases)
    {
        pixel_buffer &in = input(c.input_type);
        if (c.gray >= 0 && c.input_type == pixel_type_gray8)
            in.rows[0][0] = uint8_t(c.gray);
        else if (c.gray >= 0)
            px16(in, 0, 0)[0] = uint16_t(c.gray);
        else if (c.input_type == pixel_type_rgb24)
            set_rgb24(100, 50, 25);
        else
        {
            uint16_t *p = px16(in, 0, 0);
            p[0] = 25 * 257, p[1] = 50 * 257, p[2] = 100 * 257;
        }
        use_channel(c.channel_type, c.level);
        ASSERT_EQ(run(c.code), 0);
        // The output depth follows the input and not the channel image. A gray input comes out as
        // colour, since changing one channel can tint it.
        const uint32_t wide = c.input_type == pixel_type_gray16 || c.input_type == pixel_type_rgb48;
        EXPECT_EQ(result->output.type, wide ? pixel_type_rgb48 : pixel_type_rgb24);
        const std::vector<int> got = first_pixel();
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(got[size_t(i)], c.expected[size_t(i)], c.tolerance)
                << "code " << c.code << " input " << c.input_type << " sample " << i;
    }
}

TEST_F(replace_channel_test, a_channel_image_that_does_not_fit_is_dropped)
{
    // The first channel image has a fitting type but is two pixels wide against one; the second
    // has the right size but is colour.
    for (auto [type, width] : {std::pair{pixel_type_gray8, 2}, std::pair{pixel_type_rgb24, 1}})
    {
        pixel_buffer &in = input(pixel_type_gray8);
        in.rows[0][0] = 40;
        use_channel(type, 9, width, 1);
        ASSERT_EQ(run(0), 0);
        // The run succeeds, empties the slot and goes on as if no image had been given: red gets
        // its maximum of 255, while green and blue keep the gray 40.
        EXPECT_EQ(result->inputs[0], nullptr);
        EXPECT_EQ(first_pixel(), (std::vector<int>{255, 40, 40}));
    }
}

TEST_F(replace_channel_test, amount_zero_copies_and_floats_are_refused)
{
    input(pixel_type_gray8, 5, 5);
    use_channel(pixel_type_gray8, 3, 5, 5);
    // Code 4 would tint a gray input, but at amount 0 even the change to a colour output must not
    // happen.
    ASSERT_EQ(run(4, amount_key(u"0", u"-1", 0)), 0);
    EXPECT_TRUE(same_rows(source->output, result->output)) << "gray stays gray";

    input(pixel_type_float_rgb, 5, 5);
    EXPECT_NE(run(0), 0);
    EXPECT_EQ(std::u16string(result->error_text), u"Illegal input image type");
}

// The HSV channels of 8-bit colours, which go through the row conversions, against the pixel
// rule: every colour (every fifth red level under the sanitizers) in rows that end past whole
// vectors and chunks, each with a channel level of its own, from 8- and 16-bit channel images
// and without one, at every width of vectors.
TEST_F(replace_channel_test, hsv_channels_of_8_bit_colours_as_by_the_pixel_rule)
{
    // The first 65536 pixels of a row hold each pair of blue and green once; the other 37 repeat
    // the first pairs.
    constexpr int32_t width = 65536 + 37;
    // Rounded up so that red reaches 255: step 1 gives 256 rows, and step 5 gives 260 / 5 = 52
    // rows, the last with red 51 * 5 = 255.
    const int32_t height = (255 + red_sweep_step) / red_sweep_step;
    pixel_buffer &in = input(pixel_type_rgb24, width, height);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
        {
            uint8_t *p = px8(in, x, y);
            p[0] = uint8_t(x), p[1] = uint8_t(x >> 8), p[2] = uint8_t(y * red_sweep_step);
        }
    // As 131 is odd, each block of 256 pixels meets all 256 levels once. The other terms shift the
    // sequence between rows and blocks, so a level is not tied to one blue value.
    auto level_at = [](int32_t x, int32_t y) { return (x * 131 + y * 17 + (x >> 8)) & 255; };
    const struct
    {
        uint32_t channel_type; // 0: no channel image
        int code;
    } cases[] = {{pixel_type_gray8, 3}, {pixel_type_gray8, 4}, {pixel_type_gray8, 5}, {pixel_type_gray16, 4}, {0, 4}};
    std::vector<uint8_t> expected(3 * size_t(width));
    for (const auto &c : cases)
    {
        // Without this the last case would still run with the channel image of the case before.
        result->inputs[0] = nullptr;
        if (c.channel_type)
        {
            ASSERT_FALSE(alloc_pixel_buffer(&channel->output, c.channel_type, width, height, 72.0));
            for (int32_t y = 0; y < height; y++)
                for (int32_t x = 0; x < width; x++)
                    if (c.channel_type == pixel_type_gray16)
                        px16(channel->output, x, y)[0] = uint16_t(level_at(x, y) * 257 + (x & 127));
                    else
                        px8(channel->output, x, y)[0] = uint8_t(level_at(x, y));
            result->inputs[0] = channel;
        }
        // The outputs with vectors of 512, 256 and 0 bits (where the processor has them).
        constexpr int vector_bits[3] = {512, 256, 0};
        pixel_buffer_holder outputs[3];
        for (int form = 0; form < 3; form++)
        {
            limit_row_vectors(vector_bits[form]);
            const uint8_t failed = run(c.code);
            // Raised again before the checks, because ASSERT leaves the test and a lower limit
            // would then stay in force for later tests.
            limit_row_vectors(512);
            ASSERT_EQ(failed, 0);
            // Copied because the run at the next width overwrites result->output.
            ASSERT_FALSE(copy_pixel_buffer(&result->output, &outputs[form].b));
        }
        // Rows that differ, counted per vector width, so a wrong conversion is reported once per
        // case and width instead of once per pixel.
        int mismatches[3] = {};
        for (int32_t y = 0; y < height; y++)
        {
            for (int32_t x = 0; x < width; x++)
            {
                const uint8_t *p = px8(in, x, y);
                int level = 255;
                // Rounds to the nearest 8-bit level: a sample of 32996 gives (32996 * 255 + 32767)
                // / 65535 = 128.
                if (c.channel_type == pixel_type_gray16)
                    level = (px16(channel->output, x, y)[0] * 255 + 32767) / 65535;
                else if (c.channel_type)
                    level = px8(channel->output, x, y)[0];
                int m[3], r, g, b;
                convert_rgb8_to_hsv12(p[2], p[1], p[0], &m[0], &m[1], &m[2]);
                // Codes 3, 4 and 5 select m[0], m[1] and m[2]. Level 255 becomes 4096 and level
                // 128 becomes 2056, with the fraction cut off.
                m[c.code - 3] = level * 4096 / 255;
                convert_hsv12_to_rgb8(m[0], m[1], m[2], &r, &g, &b);
                // Stored as blue, green, red like the output, so that a whole row can be compared
                // as bytes.
                uint8_t *e = expected.data() + 3 * size_t(x);
                e[0] = uint8_t(b), e[1] = uint8_t(g), e[2] = uint8_t(r);
            }
            for (int form = 0; form < 3; form++)
                mismatches[form] += std::memcmp(outputs[form].b.rows[y], expected.data(), expected.size()) != 0;
        }
        for (int form = 0; form < 3; form++)
            EXPECT_EQ(mismatches[form], 0) << "rows differ, code " << c.code << ", channel type " << c.channel_type
                                           << ", " << vector_bits[form] << " bits";
    }
}
