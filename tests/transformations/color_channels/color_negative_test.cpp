// Color Negative through its run entry: the channel curves from the black to the white point,
// equal points, the saturation ends, the output range, and values from hand-edited lines held
// to what the controls offer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/image/image_tree_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"

namespace
{

// Holds a source image and the Color Negative result placed after it in the tree. A test fills the
// source through input() or red_levels(), calls run() with the tail of a command line, and reads
// the result. The points in those lines are hex numbers with blue in the high byte and red in the
// low one, so 6496c8 is red 200, green 150, blue 100.
class color_negative_test : public image_tree_test
{
protected:
    image *source = nullptr;
    image *result = nullptr;

    void SetUp() override
    {
        image_tree_test::SetUp();
        source = top();
        result = after(source, u"Color Negative", 1);
    }

    pixel_buffer &input(uint32_t type, int32_t width = 21, int32_t height = 7)
    {
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot
        // be used in a function that returns one.
        EXPECT_FALSE(alloc_pixel_buffer(&source->output, type, width, height, 72.0));
        fill_pattern(&source->output, type);
        return source->output;
    }

    // One pixel per red level of the list (green and blue as given), RGB 8.
    void red_levels(const std::vector<int> &levels, int g = 0, int b = 0)
    {
        // The image is as wide as the list and one row high, so reds() gives its results in the
        // order of the levels.
        input(pixel_type_rgb24, int32_t(levels.size()), 1);
        for (size_t i = 0; i < levels.size(); i++)
        {
            uint8_t *p = px8(source->output, int32_t(i), 0);
            p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(levels[i]);
        }
    }

    uint8_t run(const std::u16string &rest)
    {
        return run_line(run_entry_of(u"color_negative"), source, result, u"color_negative 0" + rest);
    }

    std::vector<int> reds()
    {
        std::vector<int> out;
        // Reads 8-bit pixels of row 0 only, so it suits results of red_levels() and not 16-bit
        // output.
        for (int32_t x = 0; x < result->output.width; x++)
            out.push_back(px8(result->output, x, 0)[2]);
        return out;
    }
};

} // namespace

TEST_F(color_negative_test, the_black_point_becomes_black_and_the_white_point_white)
{
    // Black (200, 150, 100), white (40, 30, 20), gamma 1, the full range: (120 - 200) / (40 - 200) = 0.5.
    red_levels({200, 40, 120, 255, 0});
    ASSERT_EQ(run(u" black 6496c8 white 141e28 rgamma 1 saturation 0 minv 0 maxv 255"), 0);
    // Levels outside the two points are clamped: 255 gives (255 - 200) / -160 = -0.34 and becomes
    // 0, while 0 gives 1.25 and becomes 255. The middle, 0.5 * 255 = 127.5, rounds up to 128.
    EXPECT_EQ(reds(), (std::vector<int>{0, 255, 128, 0, 255}));
}

TEST_F(color_negative_test, equal_points_take_the_black_one_level_higher)
{
    red_levels({0, 99, 100, 101, 255});
    ASSERT_EQ(run(u" black 646464 white 646464 saturation 0"), 0);
    // The black point counts as 101, so the divisor is 100 - 101 = -1 and not zero. Level 100
    // gives 1 and becomes 255, 101 gives 0, and the rest are clamped.
    EXPECT_EQ(reds(), (std::vector<int>{255, 255, 255, 0, 0}));
    // Both at 255: the black point 256 lies above every level of either depth, so all is maxv.
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        input(type);
        ASSERT_EQ(run(u" black ffffff white ffffff saturation 0 minv 0 maxv 200"), 0);
        // maxv is given on the 8-bit scale, so 16-bit output reaches 200 * 257 = 51400.
        const int want = type == pixel_type_rgb24 ? 200 : 200 * 257;
        for (int32_t y = 0; y < result->output.height; y++)
            for (int32_t x = 0; x < result->output.width; x++)
                for (int c = 0; c < 3; c++)
                    ASSERT_EQ(type == pixel_type_rgb24 ? px8(result->output, x, y)[c] : px16(result->output, x, y)[c],
                              want)
                        << type << " at " << x << "," << y;
    }
}

TEST_F(color_negative_test, saturation_ends_give_gray_or_full_saturation)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        input(type);
        // Black at 255 and white at 0 make a plain negative over the full range, so the points
        // clip nothing before the saturation acts.
        ASSERT_EQ(run(u" black ffffff white 0 saturation -1"), 0);
        for (int32_t x = 0; x < result->output.width; x++)
        {
            const int r = type == pixel_type_rgb24 ? px8(result->output, x, 3)[2] : px16(result->output, x, 3)[2];
            const int g = type == pixel_type_rgb24 ? px8(result->output, x, 3)[1] : px16(result->output, x, 3)[1];
            const int b = type == pixel_type_rgb24 ? px8(result->output, x, 3)[0] : px16(result->output, x, 3)[0];
            EXPECT_TRUE(r == g && g == b) << type << " at " << x;
        }
        ASSERT_EQ(run(u" black ffffff white 0 saturation 1"), 0);
        for (int32_t x = 0; x < result->output.width; x++)
        {
            int v[3];
            for (int c = 0; c < 3; c++)
                v[c] = type == pixel_type_rgb24 ? px8(result->output, x, 3)[c] : px16(result->output, x, 3)[c];
            const int low = std::min({v[0], v[1], v[2]}), high = std::max({v[0], v[1], v[2]});
            // A gray pixel has no hue to saturate and may stay at any level; in every other pixel
            // the lowest channel has to reach 0.
            EXPECT_TRUE(low == high || low == 0) << type << " at " << x << ": a colour keeps no gray";
        }
    }
}

TEST_F(color_negative_test, the_output_range_squeezes_every_level)
{
    input(pixel_type_rgb24, 64, 4);
    // Row 0 becomes a gray ramp 0, 4, ... 252, while the other rows keep the pattern with its
    // mixed colours.
    for (int32_t x = 0; x < 64; x++)
        for (int c = 0; c < 3; c++)
            px8(source->output, x, 0)[c] = uint8_t(4 * x);
    ASSERT_EQ(run(u" black ffffff white 0 saturation 0 minv 64 maxv 192"), 0);
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 64; x++)
            for (int c = 0; c < 3; c++)
            {
                const int v = px8(result->output, x, y)[c];
                EXPECT_TRUE(v >= 64 && v <= 192) << x << "," << y << ": " << v;
            }
    // Level 0 is the white point, so it lands exactly on maxv. This shows that the range is
    // reached and not just kept to.
    EXPECT_EQ(px8(result->output, 0, 0)[0], 192);
}

// A hand-edited line's gammas, saturation, margin and range are held to the controls' ranges.
TEST_F(color_negative_test, out_of_range_values_are_held_to_the_controls_ranges)
{
    struct held_case
    {
        const char16_t *edited, *held;
    } cases[] = {
        {u" rgamma -1 ggamma 0 bgamma 9", u" rgamma 0.5 ggamma 0.5 bgamma 2"},
        {u" saturation 4", u" saturation 1"},
        {u" minv -20 maxv 999", u" minv 0 maxv 255"},
        {u" minv 300 maxv -4", u" minv 255 maxv 0"},
    };
    const std::u16string points = u" black d0c0b0 white 203040";
    for (const held_case &c : cases)
    {
        // At 16 bits a small difference between the edited and the held value still shows in the
        // pixels.
        input(pixel_type_rgb48);
        ASSERT_EQ(run(points + c.edited), 0);
        pixel_buffer edited{};
        // The second run writes to result->output again, so the first result has to be copied
        // before it.
        ASSERT_FALSE(copy_pixel_buffer(&result->output, &edited));
        ASSERT_EQ(run(points + c.held), 0);
        EXPECT_TRUE(same_rows(edited, result->output)) << &c - cases;
        free_pixel_buffer(&edited);
    }
}

// Without points in the line a run takes them from the whole image (margin 0), whatever the
// line's margin says.
TEST_F(color_negative_test, a_line_without_points_takes_them_from_the_whole_image)
{
    // Green and blue are 0 in every pixel, so only red has two different points to find, and only
    // red is checked.
    red_levels({10, 250, 128});
    ASSERT_EQ(run(u" margin 0.2 saturation 0"), 0);
    EXPECT_EQ(reds(), (std::vector<int>{255, 0, 130})); // black 250, white 10: (128 - 250) / -240 -> 0.508
}
