// Monochrome through its run entry: the luminance of the defaults, the output types, the
// control points read, the texture's period and its odd sizes, a filter image of another size
// and Channel Mixer weights that sum to 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/unicode.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"

namespace
{

// Runs Monochrome on a small image tree. Each test gives the source pixels through input(), links
// a filter image or a texture where it needs one, calls run() with extra keys and then reads the
// result's output or its error text. Slot 0 of the result's inputs takes the filter image and slot
// 1 the texture. A later run replaces the result's output, so tests that compare two runs copy the
// first one and free the copy themselves.
class monochrome_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *filter_image = nullptr;
    image *texture = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        filter_image = top(u"Filter Image");
        texture = top(u"Texture");
        result = after(source, u"Monochrome", 1, 2);
    }

    // A failed ASSERT_ returns from input() alone, so the calling test would go on to its next
    // statement. The default size of 11 by 7 is repeated as plain numbers in the tests that loop
    // over the pixels.
    void input(uint32_t type, int32_t width = 11, int32_t height = 7)
    {
        ASSERT_FALSE(alloc_pixel_buffer(&source->output, type, width, height, 72.0));
        fill_pattern(&source->output, 4);
    }

    uint8_t run(const std::u16string &keys)
    {
        // The keys are joined on without a separator, so a non-empty string has to bring its own
        // leading space.
        return run_line(run_entry_of(u"monochrome"), source, result, u"monochrome 0" + keys);
    }
};

} // namespace

TEST_F(monochrome_test, defaults_give_the_luminance)
{
    input(pixel_type_rgb24);
    ASSERT_EQ(run(u""), 0);
    ASSERT_EQ(result->output.type, pixel_type_gray8);
    for (int32_t y = 0; y < 7; y++)
        for (int32_t x = 0; x < 11; x++)
        {
            const uint8_t *p = px8(source->output, x, y);
            // Pixels are stored B, G, R. The weights add up to 1024, which the shift by 10 divides
            // out again, so white stays 255; pure red gives 306 * 255 >> 10 = 76.
            ASSERT_EQ(px8(result->output, x, y)[0], (306 * p[2] + 601 * p[1] + 117 * p[0]) >> 10) << x << "," << y;
        }
}

TEST_F(monochrome_test, output_types_follow_the_amount_and_the_depth)
{
    const std::u16string half = amount_key(u"0.5", u"-1", 0), none = amount_key(u"0", u"-1", 0);
    // At the full amount an RGB source comes out gray. make16 raises 8 bits to 16, but make16 0
    // does not lower a 16-bit source. At half or no amount the source's own colour is still in the
    // result, so the RGB type stays.
    struct
    {
        uint32_t in;
        std::u16string keys;
        uint32_t out;
    } cases[] = {
        {pixel_type_rgb24, u" make16 1", pixel_type_gray16},
        {pixel_type_rgb48, u" make16 0", pixel_type_gray16},
        {pixel_type_rgb24, half, pixel_type_rgb24},
        {pixel_type_gray8, u"", pixel_type_gray8},
        {pixel_type_rgb24, none, pixel_type_rgb24},
    };
    for (const auto &c : cases)
    {
        input(c.in);
        ASSERT_EQ(run(c.keys), 0);
        EXPECT_EQ(result->output.type, c.out) << int(c.in);
    }
    input(pixel_type_rgb24);
    ASSERT_EQ(run(none), 0);
    EXPECT_TRUE(same_rows(source->output, result->output)) << "a neutral amount copies";
}

TEST_F(monochrome_test, hue_sat_is_read_before_hue_sat1)
{
    input(pixel_type_rgb24);
    const std::u16string lighter = u" method 4 channel 3 hue_sat 1 -1 1 ff 1 1";
    const std::u16string darker = u" hue_sat1 1 -1 1 -1 -1 -1 -1 ff 1 -1";
    ASSERT_EQ(run(lighter), 0);
    pixel_buffer first{};
    // The next run overwrites the result's output, so the reference has to be a copy of its own.
    ASSERT_FALSE(copy_pixel_buffer(&result->output, &first));
    ASSERT_EQ(run(lighter + darker), 0);
    EXPECT_TRUE(same_rows(first, result->output));
    // hue_sat1 alone gives another picture than hue_sat alone, so the match above shows that
    // hue_sat won when the line held both.
    ASSERT_EQ(run(u" method 4 channel 3" + darker), 0);
    EXPECT_FALSE(same_rows(first, result->output));
    free_pixel_buffer(&first);
}

TEST_F(monochrome_test, a_texture_repeats_a_pixel_short_of_its_width)
{
    input(pixel_type_rgb24, 12, 1);
    // A flat source leaves the texture as the one cause of differences between columns.
    for (int32_t x = 0; x < 12; x++)
        for (int c = 0; c < 3; c++)
            px8(source->output, x, 0)[c] = 128;
    ASSERT_FALSE(alloc_pixel_buffer(&texture->output, pixel_type_gray8, 4, 1, 72.0));
    const uint8_t levels[4] = {0, 90, 200, 255};
    for (int32_t x = 0; x < 4; x++)
        px8(texture->output, x, 0)[0] = levels[x];
    result->inputs[1] = texture;
    ASSERT_EQ(run(u" texture_amt 0.5"), 0);
    // The texture is 4 wide and repeats after 3, so columns 0 to 8 are compared with columns 3 to
    // 11.
    for (int32_t x = 0; x + 3 < 12; x++)
        EXPECT_EQ(px8(result->output, x, 0)[0], px8(result->output, x + 3, 0)[0]) << x;
    // Levels 0 and 90 must differ in the result; a flat output would pass the loop above as well.
    EXPECT_NE(px8(result->output, 0, 0)[0], px8(result->output, 1, 0)[0]);
    // A texture one pixel wide repeats that pixel; a scale of 0 is held to 0.1.
    ASSERT_FALSE(alloc_pixel_buffer(&texture->output, pixel_type_gray8, 1, 1, 72.0));
    ASSERT_EQ(run(u" texture_amt 0.5 texture_scale 0"), 0);
    // A colour texture is refused even though this line sets no texture_amt.
    ASSERT_FALSE(alloc_pixel_buffer(&texture->output, pixel_type_rgb24, 4, 4, 72.0));
    EXPECT_NE(run(u""), 0);
    EXPECT_EQ(std::u16string(result->error_text), u"The texture image must be a gray image");
}

TEST_F(monochrome_test, a_filter_image_of_another_size_fails)
{
    input(pixel_type_rgb24);
    // One column narrower than the source, with the same height and type, so the width alone is at
    // odds.
    ASSERT_FALSE(alloc_pixel_buffer(&filter_image->output, pixel_type_rgb24, 10, 7, 72.0));
    result->inputs[0] = filter_image;
    EXPECT_NE(run(u" method 1"), 0);
    EXPECT_EQ(std::u16string(result->error_text), u"Image size mismatch");
}

TEST_F(monochrome_test, mixer_weights_that_sum_to_zero_give_black)
{
    input(pixel_type_rgb24);
    // Red and green cancel: 1 - 1 + 0 = 0. Row 3, the middle one of seven, is the row compared.
    ASSERT_EQ(run(u" method 2 ramt 1 gamt -1 bamt 0"), 0);
    for (int32_t x = 0; x < 11; x++)
        EXPECT_EQ(px8(result->output, x, 3)[0], 0);
}

// Extract Channel and the mixer take a row path at 8 bits unless a texture is set; a texture
// at amount 0 takes the general one, which must give the same bytes.
TEST_F(monochrome_test, row_path_matches_the_general_path)
{
    ASSERT_FALSE(alloc_pixel_buffer(&texture->output, pixel_type_gray8, 5, 5, 72.0));
    const std::u16string half = amount_key(u"0.5", u"-1", 0);
    // The first five weight sums are 1, 1.2, 0.01, 0 and 0.000000001, so both paths have to agree
    // on a sum of exactly 0 and on one just above it.
    std::u16string cases[] = {u" method 2 ramt 0.5 gamt 0.3 bamt 0.2 exposure 1.3",
                              u" method 2 ramt 2 gamt -1.5 bamt 0.7 exposure 0.6",
                              u" method 2 ramt 0.01 gamt 0 bamt 0",
                              u" method 2 ramt 1 gamt -1 bamt 0",
                              u" method 2 ramt 1 gamt -1 bamt 0.000000001",
                              u" method 2 ramt 0.2 gamt 0.2 bamt 0.6" + half,
                              u" exposure 1.7" + half,
                              u" exposure 0.4",
                              // A coloured line: the channels must land in their places.
                              u" exposure 0.9 colorline 2 0 5 3 ff 1 5 3 ffcc00",
                              u" method 2 ramt 0.6 gamt 0.3 bamt 0.1 colorline 2 0 5 3 ff 1 5 3 ffcc00"};
    std::vector<std::u16string> all(std::begin(cases), std::end(cases));
    // The digit is made as one character, which holds for channels 0 to 9 and would break at 10.
    for (int channel = 0; channel < 10; channel++)
        all.push_back(u" channel " + std::u16string(1, char16_t(u'0' + channel)) + u" exposure 1.2");
    // 8-bit, 8-bit made 16-bit, and 16-bit inputs: each depth has its own row path.
    const struct
    {
        uint32_t type;
        const char16_t *extra;
    } depths[] = {{pixel_type_rgb24, u""}, {pixel_type_rgb24, u" make16 1"}, {pixel_type_rgb48, u""}};
    for (const auto &depth : depths)
    {
        input(depth.type, 37, 9);
        for (const std::u16string &line : all)
        {
            const std::u16string keys = line + depth.extra;
            // The pass before left the texture linked. Without this reset both runs would take the
            // general path and the comparison would prove nothing.
            result->inputs[1] = nullptr;
            ASSERT_EQ(run(keys), 0);
            pixel_buffer rows{};
            ASSERT_FALSE(copy_pixel_buffer(&result->output, &rows));
            result->inputs[1] = texture;
            ASSERT_EQ(run(keys + u" texture_amt 0"), 0);
            EXPECT_TRUE(same_rows(rows, result->output)) << utf16_to_utf8(keys);
            free_pixel_buffer(&rows);
        }
    }
}
