// Light Falloff: the local brightness and the computed curve on made-up images, and the run
// entry's gain in its three modes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/transformation_entries.h"
#include "tests/transformations/tone/tone_fixture.h"
#include "transformations/tone/light_falloff.h"

namespace
{

class light_falloff_test : public tone_test
{
protected:
    uint8_t run(const std::u16string &rest)
    {
        return run_line(run_entry_of(u"light_falloff"), source, result, u"light_falloff 0" + rest);
    }

    // Gives a computed curve the text form that a curve key on the command line takes, so a test
    // can hand it straight back to run().
    static std::u16string curve_text(const curve_record &c)
    {
        char16_t text[curve_text_size];
        format_curve(text, curve_text_size, &c);
        return text;
    }

    // A gray image darkening from the centre towards the corners.
    pixel_buffer &vignetted(uint32_t type)
    {
        pixel_buffer &in = input(type, 64, 48);
        // The centre lies between the pixels, at (63 / 2, 47 / 2), and reach is the distance from
        // there to a corner pixel, so r comes to 1 exactly in the corners.
        const double cx = 31.5, cy = 23.5, reach = std::hypot(cx, cy);
        for (int32_t y = 0; y < in.height; y++)
            for (int32_t x = 0; x < in.width; x++)
            {
                const double r = std::hypot(x - cx, y - cy) / reach;
                // The level falls with the square of r, from 199 beside the centre (199.9 cut
                // down) to 80 in the corners. Times 257 gives the same share of full scale in 16
                // bits, since 255 x 257 = 65535.
                const int level = int(200 - 120 * r * r);
                put(in, x, y, type == pixel_type_gray16 ? std::vector<int>{level * 257} : std::vector<int>{level});
            }
        return in;
    }
};

} // namespace

TEST_F(light_falloff_test, the_default_curve_changes_nothing_in_any_mode)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_rgb48})
    {
        input(type, 30, 20, 6);
        for (const char16_t *mode : {u" darken_lighten 0", u" darken_lighten 1", u" darken_lighten 2"})
        {
            // No curve key is on the line, so the run works with its default curve.
            ASSERT_EQ(run(mode), 0);
            EXPECT_TRUE(same_rows(source->output, result->output)) << type;
        }
    }
}

TEST_F(light_falloff_test, the_computed_curve_is_flat_on_even_light_and_evens_out_a_vignette)
{
    pixel_buffer &even = input(pixel_type_rgb24, 40, 30);
    for (int32_t y = 0; y < 30; y++)
        for (int32_t x = 0; x < 40; x++)
            put(even, x, y, {90, 90, 90});
    EXPECT_NEAR(measure_local_brightness(&even, 20, 15), 90 / 255.0, 1e-9);
    EXPECT_EQ(measure_local_brightness(&even, -10, -10), 0) << "no point inside";
    curve_record c8{}, c16{};
    // One call fills both scales: 33 points whose x ends at 255 in c8 and at 65535 in c16.
    compute_falloff_curve(&even, &c8, &c16);
    ASSERT_EQ(c8.count, 33);
    for (int i = 0; i < 33; i++)
        EXPECT_EQ(c8.y[i], 255) << i;
    EXPECT_EQ(c8.x[32], 255);
    EXPECT_EQ(c16.x[32], 65535);
    ASSERT_EQ(run(u" curve_info " + curve_text(c8)), 0);
    EXPECT_TRUE(same_rows(source->output, result->output));

    // A black image has no gain to find: the curve stays flat.
    pixel_buffer &black = input(pixel_type_gray8, 20, 20);
    for (int32_t y = 0; y < 20; y++)
        for (int32_t x = 0; x < 20; x++)
            put(black, x, y, {0});
    compute_falloff_curve(&black, &c8, &c16);
    for (int i = 0; i < 33; i++)
        ASSERT_EQ(c16.y[i], 65535) << i;

    // On a vignette "Lighten corners" lifts the corners towards the centre, "Darken center"
    // brings the centre down towards the corners.
    for (uint32_t type : {pixel_type_gray8, pixel_type_gray16})
    {
        vignetted(type);
        compute_falloff_curve(&source->output, &c8, &c16);
        // Point 0 belongs to the centre and point 32 to the corners, so the bright centre gets the
        // smaller gain.
        EXPECT_LT(c8.y[0], c8.y[32]);
        const std::u16string curves = u" curve_info " + curve_text(c8) + u" curve_info16 " + curve_text(c16);
        // Turns the tolerance below, given in 8-bit levels, into the levels of the depth under
        // test.
        const int unit = type == pixel_type_gray16 ? 257 : 1;
        ASSERT_EQ(run(curves + u" darken_lighten 1"), 0);
        // The source levels at these two pixels are 133 and 199 (times 257 in 16 bits), a gap of
        // 66 that the gain has to narrow to 12 or less.
        EXPECT_NEAR(at(result->output, 8, 6)[0], at(result->output, 32, 24)[0], 12 * unit);
        EXPECT_GT(at(result->output, 8, 6)[0], at(source->output, 8, 6)[0]);
        ASSERT_EQ(run(curves + u" darken_lighten 0"), 0);
        EXPECT_LT(at(result->output, 32, 24)[0], at(source->output, 32, 24)[0]);
        EXPECT_EQ(at(result->output, 63, 47)[0], at(source->output, 63, 47)[0]) << "the corner keeps the top gain";
    }
    expect_same_at_every_thread_count(run_entry_of(u"light_falloff"),
                                      u"light_falloff 0 curve_info 3 2 0 100 128 200 255 255 darken_lighten 2");
}
