#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "color/builtin_profiles.h"
#include "color/color_temperature.h"
#include "profile_fixtures.h"

namespace
{

// The default colorants with the given white and a gamma of 1 (a curve of no points).
std::vector<uint8_t> linear_profile(double wx, double wy, double wz)
{
    return make_test_profile(2, "mntr", "RGB ",
                             {{"wtpt", make_xyz_tag(wx, wy, wz)},
                              {"rXYZ", make_xyz_tag(0.4361, 0.2225, 0.0139)},
                              {"gXYZ", make_xyz_tag(0.3851, 0.7169, 0.0971)},
                              {"bXYZ", make_xyz_tag(0.1431, 0.0606, 0.7141)},
                              {"rTRC", make_curv_tag({})}});
}

} // namespace

TEST(color_temperature, chromaticity_follows_the_black_body_rows_then_daylight)
{
    struct
    {
        double kelvin, x, y;
    } cases[] = {
        {1000, 0.653, 0.344},        // the first row exactly
        {1100, 0.639, 0.3555},       // halfway between the uneven first rows
        {3250, 0.420, 0.398},        // its own row
        {3600, 0.400, 0.388},        //
        {3950, 0.383, 0.3785},       // the 4000 K row closes the last interval
        {4000, 0.382344, 0.383766},  // daylight from here on
        {7000, 0.305357, 0.321646},  // the first daylight formula up to 7000 K
        {25000, 0.249854, 0.254799}, // the second one above
    };
    for (auto &c : cases)
    {
        double x = 0, y = 0;
        ASSERT_FALSE(color_temperature_chromaticity(c.kelvin, &x, &y)) << c.kelvin;
        EXPECT_NEAR(x, c.x, 1e-6) << c.kelvin;
        EXPECT_NEAR(y, c.y, 1e-6) << c.kelvin;
    }
}

TEST(color_temperature, out_of_range_temperatures_fail_and_write_nothing)
{
    for (double kelvin : {999.9, 25000.1, 0.0, -5000.0})
    {
        int r = -7, g = -7, b = -7;
        EXPECT_TRUE(color_temperature_to_rgb(kelvin, &r, &g, &b, nullptr, 0)) << kelvin;
        EXPECT_EQ(r, -7);
        EXPECT_EQ(g, -7);
        EXPECT_EQ(b, -7);
    }
    int r, g, b;
    EXPECT_FALSE(color_temperature_to_rgb(1000, &r, &g, &b, nullptr, 0));
    EXPECT_FALSE(color_temperature_to_rgb(25000, &r, &g, &b, nullptr, 0));
}

// Without a profile the default D65 white and gamma 1/0.45 apply: warm lights keep red at
// 255, cool ones blue, and 6500 K is the white itself.
TEST(color_temperature, default_working_space_gives_known_colours)
{
    struct
    {
        double kelvin;
        int r, g, b;
    } cases[] = {
        {1000, 255, 70, 0},     {1850, 255, 204, 44},   {2700, 255, 232, 127}, {3250, 255, 241, 160},
        {4000, 255, 248, 188},  {5000, 255, 253, 221},  {6500, 255, 255, 255}, {7001, 250, 255, 255},
        {10000, 229, 255, 255}, {25000, 204, 255, 255},
    };
    for (auto &c : cases)
    {
        int r = -1, g = -1, b = -1;
        ASSERT_FALSE(color_temperature_to_rgb(c.kelvin, &r, &g, &b, nullptr, 0)) << c.kelvin;
        EXPECT_EQ(r, c.r) << c.kelvin;
        EXPECT_EQ(g, c.g) << c.kelvin;
        EXPECT_EQ(b, c.b) << c.kelvin;
    }
}

// The profile's own white and gamma count: with a D50 white 5000 K is neutral, and with a
// gamma of 1 the channels stay linear.
TEST(color_temperature, profile_white_and_gamma_shape_the_result)
{
    std::vector<uint8_t> d50 = linear_profile(0.9642, 1, 0.8249);
    struct
    {
        double kelvin;
        int r, g, b;
    } cases[] = {{1000, 255, 15, 0}, {2700, 255, 212, 75}, {5000, 255, 255, 255}, {10000, 167, 255, 255}};
    for (auto &c : cases)
    {
        int r = -1, g = -1, b = -1;
        ASSERT_FALSE(color_temperature_to_rgb(c.kelvin, &r, &g, &b, d50.data(), int32_t(d50.size()))) << c.kelvin;
        EXPECT_EQ(r, c.r) << c.kelvin;
        EXPECT_EQ(g, c.g) << c.kelvin;
        EXPECT_EQ(b, c.b) << c.kelvin;
    }
}

// Colorants that all share one chromaticity have no inverse: a failure, not NaN colours.
TEST(color_temperature, degenerate_primaries_fail)
{
    std::vector<uint8_t> flat = make_test_profile(2, "mntr", "RGB ",
                                                  {{"rXYZ", make_xyz_tag(0.3, 0.3, 0.3)},
                                                   {"gXYZ", make_xyz_tag(0.2, 0.2, 0.2)},
                                                   {"bXYZ", make_xyz_tag(0.1, 0.1, 0.1)}});
    int r = -7, g = -7, b = -7;
    EXPECT_TRUE(color_temperature_to_rgb(5000, &r, &g, &b, flat.data(), int32_t(flat.size())));
    EXPECT_EQ(r, -7);
    double m[3][3];
    EXPECT_TRUE(compute_xyz_to_rgb_matrix(flat.data(), int32_t(flat.size()), m));
}

// CIE 15's D65 lies on the daylight locus at 6504 K, and the built-in sRGB space maps its white
// to white.  Across the whole range the strongest channel is 255 and none is negative.
TEST(color_temperature, d65_is_white_in_srgb_and_every_result_peaks_at_255)
{
    double x = 0, y = 0;
    ASSERT_FALSE(color_temperature_chromaticity(6504, &x, &y));
    EXPECT_NEAR(x, 0.3127, 0.0005);
    EXPECT_NEAR(y, 0.3290, 0.0005);
    const profile_bytes srgb = get_builtin_srgb_profile();
    ASSERT_NE(srgb.bytes, nullptr);
    int r = -1, g = -1, b = -1;
    ASSERT_FALSE(color_temperature_to_rgb(6504, &r, &g, &b, srgb.bytes, srgb.size));
    EXPECT_NEAR(r, 255, 2);
    EXPECT_NEAR(g, 255, 2);
    EXPECT_NEAR(b, 255, 2);
    for (double kelvin = 1000; kelvin <= 25000; kelvin += 125)
        for (const profile_bytes &p : {profile_bytes{nullptr, 0}, srgb})
        {
            ASSERT_FALSE(color_temperature_to_rgb(kelvin, &r, &g, &b, p.bytes, p.size)) << kelvin;
            EXPECT_EQ(std::max({r, g, b}), 255) << kelvin;
            EXPECT_GE(std::min({r, g, b}), 0) << kelvin;
        }
}
