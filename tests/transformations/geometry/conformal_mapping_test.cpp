// Conformal Mapping through its command line: 1/z with tiling by W - 1 and H - 1, the centre
// sampling itself, codes outside the list, supersampling and points that are not numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "image/point_samplers.h"
#include "tests/transformations/run_entry_fixture.h"

namespace
{

class conformal_mapping_test : public run_entry_test
{
protected:
    conformal_mapping_test() : run_entry_test(u"conformal_mapping", u"Conformal", 21, 21) {}
};

TEST_F(conformal_mapping_test, the_defaults_invert_about_the_centre_and_wrap_by_the_last_index)
{
    // 17 x 17: M = 16 and the centre (8, 8); (dx, dy) samples the centre + 256 (dx, -dy) /
    // (dx^2 + dy^2), wrapped by 16, not 17.
    pixel_buffer &in = input(pixel_type_gray16, 17, 17);
    ASSERT_EQ(run(u""), 0);
    auto wrap = [](double v)
    {
        v = std::fmod(v, 16.0);
        return v < 0 ? v + 16 : v;
    };
    const int32_t points[][2] = {{8, 8}, {12, 8}, {11, 8}, {8, 11}, {10, 10}, {5, 6}, {0, 16}};
    for (const auto &p : points)
    {
        const double dx = p[0] - 8, dy = p[1] - 8, q = dx * dx + dy * dy;
        const double sx = q == 0 ? 8 : wrap(8 + 256 * dx / q), sy = q == 0 ? 8 : wrap(8 - 256 * dy / q);
        EXPECT_NEAR(*px16(result->output, p[0], p[1]), sample_gray16(&in, sx, sy, 0), 1) << p[0] << "," << p[1];
    }
    // About the left edge a source of 0 + 16 is the last column, which wraps to column 0.
    ASSERT_EQ(run(u" xc 0"), 0);
    EXPECT_EQ(*px16(result->output, 16, 8), *px16(in, 0, 8));
    EXPECT_NE(*px16(in, 0, 8), *px16(in, 16, 8));
}

TEST_F(conformal_mapping_test, codes_outside_the_list_sample_the_bottom_left_pixel_at_every_antialias)
{
    for (const char16_t *keys : {u" code 14", u" code -1", u" code 14 antialias 3", u" code -1 antialias 5 tile 0"})
    {
        pixel_buffer &in = input(pixel_type_rgb24);
        ASSERT_EQ(run(keys), 0);
        for (int32_t y = 0; y < 21; y += 5)
            for (int32_t x = 0; x < 21; x += 5)
                ASSERT_EQ(0, std::memcmp(px8(result->output, x, y), px8(in, 0, 0), 3)) << x << "," << y;
    }
}

TEST_F(conformal_mapping_test, points_that_are_not_numbers_sample_black)
{
    // tan(z) at z = +-i is 0 / 0; a postmagnification of 0 scales every point to infinity.
    input(pixel_type_gray8, 21, 21);
    ASSERT_EQ(run(u" code 8 tile 0 power1 10"), 0);
    EXPECT_EQ(result->output.rows[12][10], 0);
    ASSERT_EQ(run(u" power2 0"), 0);
    EXPECT_EQ(result->output.rows[3][4], 0);
    input(pixel_type_gray8, 1, 1);
    EXPECT_EQ(run(u""), 0);
}

} // namespace
