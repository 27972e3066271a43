// Projection through its command line: the infinite radius, the output size of a cylinder, the
// background in the corners of a sphere, gray widened for a coloured background, and the radius
// keys old and new.
#include <gtest/gtest.h>

#include <string>

#include "tests/transformations/geometry/warp_support.h"
#include "tests/transformations/run_entry_fixture.h"

// Provides projection_transformation, which the test of the radius keys hands to
// rewrite_described_line.
TRANSFORMATION_DESCRIPTOR(projection);

namespace
{

class projection_test : public run_entry_test
{
protected:
    projection_test() : run_entry_test(u"projection", u"Projection", 80, 60) {}
};

TEST_F(projection_test, an_infinite_radius_keeps_the_image)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48})
    {
        input(type);
        // A negative radius stands for an infinite one, a flat surface, so every row must come
        // back unchanged.
        ASSERT_EQ(run(u" method 2 normalized_radius -1"), 0);
        EXPECT_TRUE(same_rows(result->output, source->output)) << type;
    }
    pixel_buffer &in = input(pixel_type_gray16);
    // The line gives no radius, so this also shows that the default leaves a sample in its place.
    // The widened output must carry the gray level in all three channels.
    ASSERT_EQ(run(u" bg_color ff0000"), 0);
    ASSERT_EQ(result->output.type, pixel_type_rgb48);
    for (int c = 0; c < 3; c++)
        EXPECT_EQ(sample_at(result->output, 7, 9, c), sample_at(in, 7, 9));
}

TEST_F(projection_test, output_sizes_of_the_methods)
{
    // The radius is a share of the diagonal, here about 3606. At 0.5 it is 1803, and 2 * 1803 *
    // atan(1500 / 1803) gives the 2502 of method 0, while the other side loses a single pixel.
    // Method 1 bends the height instead. At 0.01 the radius is 36 and method 2 bends both sides,
    // to 112 and 111.
    struct size_case
    {
        const char16_t *keys;
        int32_t width, height;
    } cases[] = {
        {u" method 0 normalized_radius 0.5", 2502, 1999},
        {u" method 1 normalized_radius 0.5", 2999, 1825},
        // Read as the smallest radius, 0.01 of the diagonal.
        {u" method 2 normalized_radius 0.0001", 112, 111},
    };
    input(pixel_type_gray8, 3000, 2000);
    for (const size_case &c : cases)
    {
        ASSERT_EQ(run(c.keys), 0);
        EXPECT_EQ(result->output.width, c.width) << utf16_to_utf8(c.keys);
        EXPECT_EQ(result->output.height, c.height) << utf16_to_utf8(c.keys);
    }
}

TEST_F(projection_test, a_sphere_shows_the_background_in_its_corners)
{
    input(pixel_type_gray8, 200, 150);
    ASSERT_EQ(run(u" method 2 normalized_radius 0.2 bg_color 3080c0"), 0);
    const pixel_buffer &out = result->output;
    ASSERT_EQ(out.type, pixel_type_rgb24);
    // bg_color is 0x00BBGGRR, stored B, G, R: exactly the colour, not a blend.
    EXPECT_EQ(sample_at(out, 0, 0, 0), 0x30);
    EXPECT_EQ(sample_at(out, 0, 0, 1), 0x80);
    EXPECT_EQ(sample_at(out, 0, 0, 2), 0xc0);
    // The background differs between channels 0 and 2, so equal values show that the centre comes
    // from the gray picture.
    const int centre = sample_at(out, out.width / 2, out.height / 2, 0);
    EXPECT_EQ(sample_at(out, out.width / 2, out.height / 2, 2), centre);
    // Without the key the background is ffffff, which has equal channels, so the output can stay
    // gray.
    ASSERT_EQ(run(u" method 2 normalized_radius 0.2"), 0);
    EXPECT_EQ(result->output.type, pixel_type_gray8);
}

TEST_F(projection_test, radius_keys_old_and_new_and_a_method_outside_the_list)
{
    // The diagonal of 600 x 800 is exactly 1000, so the older key's 500 pixels become 0.5, and 5
    // pixels, 0.005, are raised to the minimum of 0.01. A negative value is not raised, because it
    // means infinite.
    input(pixel_type_gray8, 600, 800);
    struct line_case
    {
        const char16_t *keys, *radius;
    } cases[] = {
        {u" radius 500", u"0.5"},
        {u" radius 5", u"0.01"},
        {u" radius x", u"0.01"},
        {u" radius 500 normalized_radius 0.25", u"0.25"},
        {u" normalized_radius 0.001", u"0.01"},
        {u" normalized_radius -3", u"-3"},
    };
    for (const line_case &c : cases)
        EXPECT_EQ(rewrite_described_line(projection_transformation, source, std::u16string(u"projection 0") + c.keys),
                  std::u16string(u"projection 0 method 0 normalized_radius ") + c.radius +
                      u" bg_color ffffff display 1 auto_preview 1");
    EXPECT_NE(run(u" method 3 normalized_radius 0.5"), 0);
    EXPECT_EQ(std::u16string(result->error_text), u"Illegal projection method: 3");
}

} // namespace
