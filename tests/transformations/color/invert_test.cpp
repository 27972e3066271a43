// Invert through its run entry: twice is the identity, every type's rule, HSV and HSL keep hue
// and saturation, the amount blends with the input, and bad command lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/transformation_entries.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/transformations/color/run_line.h"

namespace
{

class invert_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        result = after(source, u"Invert", 1);
    }

    // The default width of 21 leaves a bilevel row ending inside a byte. Each call replaces the
    // same source->output, so earlier references see the new buffer.
    pixel_buffer &input(uint32_t type, int32_t width = 21, int32_t height = 7)
    {
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, width, height, 72.0));
        fill_pattern(&source->output, type);
        return source->output;
    }

    // The image arguments default to the fixture's pair; naming them lets one result feed a second
    // run. A non-empty rest has to start with a space, as it is joined straight to the command.
    uint8_t run(const std::u16string &rest, image *from = nullptr, image *to = nullptr)
    {
        return run_line(run_entry_of(u"invert"), from ? from : source, to ? to : result, u"invert 0" + rest);
    }
};

} // namespace

TEST_F(invert_test, inverting_twice_gives_the_input_back)
{
    for (uint32_t type = pixel_type_bilevel; type <= pixel_type_rgb48; type++)
    {
        input(type);
        image *again = after(result, u"Again");
        ASSERT_EQ(run(u""), 0);
        // Without this check an entry that merely copied its input would pass the identity test
        // below.
        EXPECT_FALSE(same_rows(source->output, result->output)) << type;
        ASSERT_EQ(run(u"", result, again), 0);
        EXPECT_TRUE(same_rows(source->output, again->output)) << type;
    }
}

TEST_F(invert_test, each_type_mirrors_its_samples)
{
    pixel_buffer &bilevel = input(pixel_type_bilevel, 10, 1);
    ASSERT_EQ(run(u""), 0);
    for (int32_t i = 0; i < bilevel.row_bytes; i++)
        EXPECT_EQ(result->output.rows[0][i], uint8_t(~bilevel.rows[0][i])) << "every bit, padding too";

    input(pixel_type_gray16, 2, 1);
    px16(source->output, 0, 0)[0] = 0, px16(source->output, 1, 0)[0] = 1000;
    ASSERT_EQ(run(u""), 0);
    EXPECT_EQ(px16(result->output, 0, 0)[0], 65535);
    EXPECT_EQ(px16(result->output, 1, 0)[0], 64535);

    input(pixel_type_rgb24, 1, 1);
    uint8_t *p = px8(source->output, 0, 0);
    p[0] = 10, p[1] = 20, p[2] = 30;
    ASSERT_EQ(run(u""), 0);
    // 255 - 10, 255 - 20 and 255 - 30: each sample is mirrored on its own, so the channel order
    // does not matter.
    EXPECT_EQ(std::vector<int>(px8(result->output, 0, 0), px8(result->output, 0, 0) + 3),
              (std::vector<int>{245, 235, 225}));
}

TEST_F(invert_test, hsv_and_hsl_mirror_value_or_lightness_and_keep_hue)
{
    // Samples are listed blue first, as in memory. Full red in HSL has lightness (255 + 0) / 2,
    // the middle of the scale, which mirrors onto itself, whereas in HSV its value 255 drops to 0
    // and the pixel turns black. Gray 64 has no saturation, so only its lightness moves: 255 - 64
    // = 191.
    struct hue_case
    {
        int colorspace;
        uint32_t type;
        int b, g, r; // input
        int out_b, out_g, out_r;
    } cases[] = {
        {1, pixel_type_rgb24, 0, 0, 255, 0, 0, 0},        // pure red: value 255 becomes 0
        {1, pixel_type_rgb24, 0, 0, 0, 255, 255, 255},    // black: value 0 becomes white
        {2, pixel_type_rgb24, 0, 0, 255, 0, 0, 255},      // pure red: lightness half stays
        {2, pixel_type_rgb24, 64, 64, 64, 191, 191, 191}, // gray: lightness mirrored
        {1, pixel_type_rgb48, 0, 0, 65535, 0, 0, 0},      {2, pixel_type_rgb48, 0, 0, 0, 65535, 65535, 65535},
    };
    for (const hue_case &c : cases)
    {
        input(c.type, 1, 1);
        // The digit is formed from a single character, which works for one-digit colour spaces
        // like the 1 and 2 used here.
        const std::u16string key = u" colorspace " + std::u16string(1, char16_t(u'0' + c.colorspace));
        std::vector<int> got;
        if (c.type == pixel_type_rgb24)
        {
            uint8_t *p = px8(source->output, 0, 0);
            p[0] = uint8_t(c.b), p[1] = uint8_t(c.g), p[2] = uint8_t(c.r);
            ASSERT_EQ(run(key), 0);
            got.assign(px8(result->output, 0, 0), px8(result->output, 0, 0) + 3);
        }
        else
        {
            uint16_t *p = px16(source->output, 0, 0);
            p[0] = uint16_t(c.b), p[1] = uint16_t(c.g), p[2] = uint16_t(c.r);
            ASSERT_EQ(run(key), 0);
            got.assign(px16(result->output, 0, 0), px16(result->output, 0, 0) + 3);
        }
        EXPECT_EQ(got, (std::vector<int>{c.out_b, c.out_g, c.out_r})) << c.colorspace << " " << c.r << "," << c.g;
    }
}

TEST_F(invert_test, the_amount_blends_the_negative_with_the_input)
{
    input(pixel_type_rgb48);
    // Amount 0 gives full weight to the input, so the 16-bit samples have to return exactly.
    ASSERT_EQ(run(amount_key(u"0", u"-1", 0)), 0);
    EXPECT_TRUE(same_rows(source->output, result->output)) << "amount 0 copies";

    pixel_buffer &gray = input(pixel_type_gray8, 2, 1);
    gray.rows[0][0] = 0, gray.rows[0][1] = 255;
    ASSERT_EQ(run(amount_key(u"0.5", u"-1", 0)), 0);
    // The negatives of 0 and 255 are 255 and 0, so an equal blend gives 127.5 for both; the
    // tolerance of 1 allows rounding either way.
    EXPECT_NEAR(result->output.rows[0][0], 128, 1);
    EXPECT_NEAR(result->output.rows[0][1], 128, 1);
}

TEST_F(invert_test, gray_images_ignore_the_colour_space_and_bad_ones_count_as_rgb)
{
    input(pixel_type_gray8);
    ASSERT_EQ(run(u" colorspace 2"), 0);
    test_buffer expected;
    // The copy is needed because the next run overwrites result->output; the same buffer then
    // serves the RGB half of the test.
    ASSERT_FALSE(copy_pixel_buffer(&result->output, expected.get()));
    ASSERT_EQ(run(u""), 0);
    EXPECT_TRUE(same_rows(expected.b, result->output));

    input(pixel_type_rgb24);
    ASSERT_EQ(run(u""), 0);
    ASSERT_FALSE(copy_pixel_buffer(&result->output, expected.get()));
    ASSERT_EQ(run(u" colorspace 9"), 0);
    EXPECT_TRUE(same_rows(expected.b, result->output));

    ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_float_gray, 2, 2, 72.0));
    // A refused type gives a non-zero status and leaves its reason in the result image's error
    // text.
    EXPECT_NE(run(u""), 0);
    EXPECT_EQ(std::u16string(result->error_text), u"Illegal input image type");
}
