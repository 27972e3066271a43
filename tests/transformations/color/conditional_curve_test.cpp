// Conditional Curve through its run entry: copies for the defaults and strength 0, the ends of
// the change at strength 2, hue turned by hue with wrapping, and channel codes out of range.
#include <gtest/gtest.h>

#include <string>

#include "image/color_models.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"

namespace
{

// Each test fills the source, runs a settings line and reads the result. The source stays as it
// was between runs, so several lines can be tried on the same pixels.
class conditional_curve_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        result = after(source, u"Conditional Curve", 1);
    }

    uint8_t run(const std::u16string &keys)
    {
        // Keys follow the 0 directly and therefore need a leading space.
        return run_line(run_entry_of(u"conditional_curve"), source, result, u"conditional_curve 0" + keys);
    }

    // One row of RGB 8 pixels.
    void set_pixels(std::initializer_list<std::array<int, 3>> colours)
    {
        // The image is exactly as wide as the list is long, so the index of a colour is also the x
        // to pass to out.
        ASSERT_FALSE(alloc_pixel_buffer(&source->output, pixel_type_rgb24, int32_t(colours.size()), 1, 72.0));
        int x = 0;
        for (const auto &c : colours)
        {
            uint8_t *p = px8(source->output, x++, 0);
            // Colours are given as red, green, blue but stored in reverse.
            p[0] = uint8_t(c[2]), p[1] = uint8_t(c[1]), p[2] = uint8_t(c[0]);
        }
    }

    std::array<int, 3> out(int x)
    {
        const uint8_t *p = px8(result->output, x, 0);
        return {p[2], p[1], p[0]};
    }
};

} // namespace

TEST_F(conditional_curve_test, defaults_and_strength_zero_copy_the_input)
{
    // The second line has a sloped curve, which would change pixels at other strengths, so
    // strength 0 has to cancel it.
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48, pixel_type_gray16})
        for (const char16_t *keys : {u"", u" curve 2 2 0 0 255 255 strength 0"})
        {
            ASSERT_FALSE(alloc_pixel_buffer(&source->output, type, 9, 5, 72.0));
            fill_pattern(&source->output, 5);
            ASSERT_EQ(run(keys), 0);
            const uint32_t colour = type == pixel_type_gray16 ? pixel_type_rgb48 : type;
            ASSERT_EQ(result->output.type, colour);
            // Gray 16 input comes out as RGB 48, so its rows cannot be compared directly and only
            // the type is checked.
            if (type != pixel_type_gray16)
                EXPECT_TRUE(same_rows(source->output, result->output)) << int(type);
        }
}

TEST_F(conditional_curve_test, strength_two_takes_the_change_to_its_ends)
{
    // The coloured pixel has room to fall and the black one has room to rise, one for each end of
    // the change.
    set_pixels({{200, 100, 50}, {0, 0, 0}});
    // Level 0 everywhere: a change of -4096 takes the brightness to 0.
    ASSERT_EQ(run(u" curve 2 1 0 0 255 0 strength 2"), 0);
    EXPECT_EQ(out(0), (std::array<int, 3>{0, 0, 0}));
    // Level 255: a change of 4079 takes black to 4079 of 4096, never past the top.
    ASSERT_EQ(run(u" curve 2 1 0 255 255 255 strength 2"), 0);
    int r, g, b;
    // Level 255 lies 65535 - 32896 = 32639 above the middle, and 32639 x 2 x 4096 / 65535 is
    // 4079.9, cut to 4079. Black has no hue or saturation, hence the two zeros.
    convert_hsv12_to_rgb8(0, 0, 4079, &r, &g, &b);
    EXPECT_EQ(out(1), (std::array<int, 3>{r, g, b}));
    // Saturation at -4096 leaves the value's gray.
    ASSERT_EQ(run(u" curve 2 1 0 0 255 0 strength 2 vchannel 1"), 0);
    // The HSV value is the largest component, here 200, and it survives when the saturation is
    // gone.
    EXPECT_EQ(out(0), (std::array<int, 3>{200, 200, 200}));
}

TEST_F(conditional_curve_test, hue_on_hue_with_a_constant_curve_turns_every_hue_alike)
{
    // The third colour has a hue near 3753 on the 4096 circle. Adding 1028 gives about 4781, which
    // must wrap to about 685.
    set_pixels({{255, 0, 0}, {0, 0, 255}, {255, 0, 128}});
    // Level 192: (192 * 257 - 32896) * 4096 / 65535 = 1028 on the 4096 circle.
    ASSERT_EQ(run(u" curve 2 1 0 192 255 192 hchannel 0 vchannel 0"), 0);
    for (int x = 0; x < 3; x++)
    {
        const uint8_t *p = px8(source->output, x, 0);
        int h, s, v, r, g, b;
        convert_rgb8_to_hsv12(p[2], p[1], p[0], &h, &s, &v);
        // The mask wraps the hue because the circle has 4096 steps, a power of two. Saturation and
        // value pass through unchanged.
        convert_hsv12_to_rgb8((h + 1028) & 4095, s, v, &r, &g, &b);
        EXPECT_EQ(out(x), (std::array<int, 3>{r, g, b})) << x;
    }
}

TEST_F(conditional_curve_test, channel_codes_outside_the_lists_read_as_their_defaults)
{
    set_pixels({{200, 100, 50}});
    ASSERT_EQ(run(u" curve 2 1 0 0 255 0 strength 2 colorspace 7 hchannel -1 vchannel 3"), 0);
    // Black is the outcome of the same curve on the default channels. Had the vertical channel
    // been read as saturation, the pixel would be the gray 200.
    EXPECT_EQ(out(0), (std::array<int, 3>{0, 0, 0}));
    // Unlike a channel code, an excessive strength is not replaced by a default; the whole run
    // fails.
    EXPECT_NE(run(u" strength 2.5"), 0) << "a strength beyond 200% refuses the line";
}
