// Combine Channels through its run entry: the swatch of the levels without channel images,
// channel images in RGB, HSV and HSL at both depths, and the reasons a set of channel images is
// refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/color_models.h"
#include "image/image_record.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"

namespace
{

// The three channel images and the result live for one test. A test fills channels through
// use_channel, calls run, then reads the result with pixel_at. Links in result->inputs stay in
// place between runs of the same test, so a later step has to replace or clear those it no longer
// wants.
class combine_channels_test : public image_tree_test
{
protected:
    image *channels[3] = {};
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        for (image *&c : channels)
            c = top(u"Channel");
        ASSERT_FALSE(create_top_level_image(&result, 0, 0, 0, 3, bypass_top_level, u"Combine Channels"));
    }

    // Channel k (0..2) from a patterned gray image.
    pixel_buffer &use_channel(int k, uint32_t type, int32_t width = 23, int32_t height = 6)
    {
        // The reference points into the channel image itself. A second call for the same k
        // reallocates that buffer in place, so references from earlier calls then see the new type
        // and pattern.
        pixel_buffer &b = channels[k]->output;
        EXPECT_FALSE(alloc_pixel_buffer(&b, type, width, height, 72.0));
        fill_pattern(&b, uint32_t(k + 5));
        // Only this link makes the channel count as an input. SetUp creates all three images but
        // leaves them unlinked, which is how the swatch test runs without any.
        result->inputs[k] = channels[k];
        return b;
    }

    uint8_t run(const std::u16string &keys)
    {
        // The keys are glued straight onto the 0, so a non-empty string must begin with a space.
        // The source is null because the inputs come from result->inputs.
        return run_line(run_entry_of(u"combine_channels"), nullptr, result, u"combine_channels 0" + keys);
    }

    std::vector<int> pixel_at(int32_t x, int32_t y)
    {
        // Pixels are stored blue, green, red and returned as red, green, blue. Values keep their
        // own depth, up to 255 or 65535. Every type other than RGB 48 is read as three bytes per
        // pixel, so call this only on colour output.
        if (result->output.type == pixel_type_rgb48)
        {
            const uint16_t *p = px16(result->output, x, y);
            return {p[2], p[1], p[0]};
        }
        const uint8_t *p = px8(result->output, x, y);
        return {p[2], p[1], p[0]};
    }
};

} // namespace

TEST_F(combine_channels_test, without_channel_images_the_levels_make_a_swatch)
{
    // The order of the rows matters, as one result image serves them all. Pure red after the row
    // with 10, 20, 30 shows that omitted levels go back to 255, and the last row shows the same
    // for an omitted colorspace. There -4 gives 255 and not 0, so bad levels are replaced, not
    // clamped.
    const struct
    {
        const char16_t *keys;
        std::vector<int> expected;
    } cases[] = {
        {u"", {255, 255, 255}},
        {u" v1 10 v2 20 v3 30", {10, 20, 30}},
        // A hue of 255 is a full turn: pure red.
        {u" colorspace 1", {255, 0, 0}},
        {u" colorspace 2", {255, 255, 255}},
        // Hand-edited levels outside 0..255 read as the default.
        {u" v1 300 v2 -4 v3 7", {255, 255, 7}},
    };
    for (const auto &c : cases)
    {
        ASSERT_EQ(run(c.keys), 0) << utf16_to_utf8(c.keys);
        EXPECT_EQ(result->output.type, pixel_type_rgb24);
        EXPECT_EQ(result->output.width, 100);
        EXPECT_EQ(result->output.height, 100);
        // The last pixel of the 100 x 100 swatch shows that the fill reaches the far corner.
        EXPECT_EQ(pixel_at(99, 99), c.expected) << utf16_to_utf8(c.keys);
    }
}

TEST_F(combine_channels_test, channel_images_fill_their_channels)
{
    pixel_buffer &g = use_channel(1, pixel_type_gray8);
    for (int k = 0; k < 3; k++)
        set_input_caption(result, k, u"R");
    ASSERT_EQ(run(u""), 0);
    // A run without the window names the inputs as loading the settings does.
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(std::u16string(result->input_captions[k]), u"Channel " + std::u16string(1, char16_t(u'1' + k)));
    EXPECT_EQ(result->output.type, pixel_type_rgb24);
    // Green comes from the image while red and blue, having no image, take the default level 255.
    for (int32_t x = 0; x < g.width; x++)
        EXPECT_EQ(pixel_at(x, 3), (std::vector<int>{255, g.rows[3][x], 255}));

    // 16-bit HSV with the hue a level: 128 x 257 is about half a turn.
    use_channel(1, pixel_type_gray16);
    // Channel 1 was made 16-bit just above because all linked images must share one type; the gray
    // 8 image from the first part would get this run refused.
    pixel_buffer &v = use_channel(2, pixel_type_gray16);
    ASSERT_EQ(run(u" colorspace 1 v1 128"), 0);
    ASSERT_EQ(result->output.type, pixel_type_rgb48);
    for (int32_t x = 0; x < v.width; x++)
    {
        int r = 0, gg = 0, b = 0;
        // The factor 257 stretches a level to 16 bits exactly, since 255 x 257 = 65535.
        convert_hsv16_to_rgb16(32896, px16(channels[1]->output, x, 2)[0], px16(v, x, 2)[0], &r, &gg, &b);
        EXPECT_EQ(pixel_at(x, 2), (std::vector<int>{r, gg, b})) << x;
    }

    // 8-bit HSL: levels on the 12-bit scale, rounded down.
    result->inputs[1] = result->inputs[2] = nullptr;
    // The 16-bit links had to be dropped first, or this gray 8 image would not match them.
    pixel_buffer &h = use_channel(0, pixel_type_gray8);
    ASSERT_EQ(run(u" colorspace 2 v2 128 v3 100"), 0);
    int r = 0, gg = 0, b = 0;
    // Level 128 gives 128 x 4096 / 255 = 2056 and level 100 gives 1606. The hue pixel is scaled
    // the same way, multiplying before dividing so that the integer division loses only the final
    // fraction.
    convert_hsl12_to_rgb8(h.rows[1][4] * 4096 / 255, 2056, 1606, &r, &gg, &b);
    EXPECT_EQ(pixel_at(4, 1), (std::vector<int>{r, gg, b}));
}

TEST_F(combine_channels_test, mismatched_channel_images_are_refused_with_the_reason)
{
    const uint8_t profile_a[] = {1, 2, 3}, profile_b[] = {4, 5, 6};
    const struct
    {
        // The first image always has the default width of 23, so a second width of 22 is the only
        // size mismatch. The two illegal types are paired with themselves, so that no mismatch can
        // be the reason instead.
        uint32_t first, second;
        int32_t second_width;
        const uint8_t *second_profile;
        const char16_t *reason; // null: accepted
    } cases[] = {
        {pixel_type_gray8, pixel_type_gray16, 23, nullptr, u"All images must have the same type"},
        {pixel_type_gray8, pixel_type_gray8, 22, nullptr, u"All images must have the same dimensions"},
        {pixel_type_gray8, pixel_type_gray8, 23, profile_b, u"All images must have the same profile"},
        {pixel_type_rgb24, pixel_type_rgb24, 23, nullptr, u"Illegal input image type"},
        {pixel_type_float_gray, pixel_type_float_gray, 23, nullptr, u"Illegal input image type"},
        {pixel_type_gray8, pixel_type_gray8, 23, nullptr, nullptr},
    };
    for (const auto &c : cases)
    {
        use_channel(0, c.first);
        // Channels 0 and 2 are used and 1 stays empty, so the comparison has to work across a gap.
        pixel_buffer &second = use_channel(2, c.second, c.second_width);
        if (c.second_profile)
        {
            // Both profiles are three bytes long, so only their content differs. The accepted last
            // row relies on the reallocation in use_channel leaving neither of them behind.
            ASSERT_FALSE(set_pixel_buffer_profile(&channels[0]->output, profile_a, 3));
            ASSERT_FALSE(set_pixel_buffer_profile(&second, c.second_profile, 3));
        }
        // The result is reused for every row, so the text is emptied to keep one row's reason from
        // being taken for the next one's.
        result->error_text[0] = 0;
        const uint8_t failed = run(u"");
        EXPECT_EQ(failed != 0, c.reason != nullptr);
        EXPECT_EQ(std::u16string(result->error_text), c.reason ? c.reason : u"");
    }
}
