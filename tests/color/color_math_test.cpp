/*
 * Checks the colour arithmetic on known values: XYZ, L*a*b* and 16-bit RGB conversions, the gamma
 * lookup tables, the spectral locus and the chromaticity diagram. Two scales are in use: the Lab
 * functions take XYZ with white at Y = 100, while rgb16_to_xyz returns white at Y = 1. Passing a
 * null profile selects a default RGB space, and Little CMS gives an independent reference for the
 * Lab results.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "color/builtin_profiles.h"
#include "color/chromaticity.h"
#include "color/color_math.h"
#include "image/pixel_buffer.h"
#include "lcms2.h"

TEST(color_math, lab_and_xyz_round_trip_at_the_reference_white)
{
    double l, a, b, x, y, z;
    xyz_to_lab(96.42, 100, 82.49, &l, &a, &b);
    EXPECT_NEAR(l, 100, 1e-9);
    EXPECT_NEAR(a, 0, 1e-9);
    EXPECT_NEAR(b, 0, 1e-9);
    lab_to_xyz(100, 0, 0, &x, &y, &z);
    EXPECT_NEAR(x, 96.42, 1e-9);
    EXPECT_NEAR(y, 100, 1e-9);
    EXPECT_NEAR(z, 82.49, 1e-9);

    lab_to_xyz(0, 0, 0, &x, &y, &z);
    EXPECT_NEAR(x, 0, 1e-9);
    EXPECT_NEAR(y, 0, 1e-9);
    EXPECT_NEAR(z, 0, 1e-9);
    // Results are capped at 100. Here fy = (90 + 16) / 116 = 0.914 and fx = fy + 120 / 500 =
    // 1.154; its cube times 96.42 would be about 148.
    lab_to_xyz(90, 120, 0, &x, &y, &z);
    EXPECT_EQ(x, 100);

    // A mid grey and back through the linear segment of the curve.
    xyz_to_lab(20, 0.5, 10, &l, &a, &b);
    // Y = 0.5 is 0.005 of white, below the 0.008856 where L*a*b* changes from cube root to
    // straight line. X and Z lie above it, so both branches are used in one colour.
    lab_to_xyz(l, a, b, &x, &y, &z);
    EXPECT_NEAR(x, 20, 1e-6);
    EXPECT_NEAR(y, 0.5, 1e-6);
    EXPECT_NEAR(z, 10, 1e-6);
}

TEST(color_math, rgb_to_xyz_maps_white_to_the_white_point)
{
    double x, y, z;
    rgb16_to_xyz(65535, 65535, 65535, nullptr, 0, &x, &y, &z);
    EXPECT_NEAR(x, 0.9505, 1e-9);
    EXPECT_NEAR(y, 1, 1e-9);
    EXPECT_NEAR(z, 1.0891, 1e-9);
    rgb16_to_xyz(0, 0, 0, nullptr, 0, &x, &y, &z);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(z, 0);
    double l, a, b;
    // The same white that gave 0.9505, 1, 1.0891 in XYZ must come out as full lightness in Lab.
    rgb16_to_lab(65535, 65535, 65535, nullptr, 0, &l, &a, &b);
    EXPECT_NEAR(l, 100, 1e-9);
}

// L*a*b* is D50-relative: a profile's white is (100, 0, 0) whatever its media white, and
// the primaries (where the tone curve does not matter) agree with Little CMS's own
// floating-point conversion to D50 Lab.
TEST(color_math, rgb_to_lab_puts_the_profile_white_at_neutral_and_agrees_with_little_cms)
{
    profile_bytes srgb = get_builtin_srgb_profile();
    cmsHPROFILE lcms_srgb = cmsOpenProfileFromMem(srgb.bytes, cmsUInt32Number(srgb.size));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // Optimisation is turned off so that Little CMS evaluates the profiles directly instead of
    // through a precomputed shortcut.
    cmsHTRANSFORM t = cmsCreateTransform(lcms_srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    ASSERT_NE(t, nullptr);
    const int colours[][3] = {{65535, 65535, 65535}, {65535, 0, 0}, {0, 65535, 0}, {0, 0, 65535}, {0, 0, 0}};
    // Both the default space and the built-in sRGB profile are held to the one sRGB reference, so
    // they must also agree with each other closely.
    for (const uint8_t *bytes : {(const uint8_t *)nullptr, srgb.bytes})
        for (auto &c : colours)
        {
            double l, a, b;
            rgb16_to_lab(c[0], c[1], c[2], bytes, bytes ? srgb.size : 0, &l, &a, &b);
            // Little CMS takes floating-point RGB from 0 to 1, hence the division by 65535.
            double rgb[3] = {c[0] / 65535.0, c[1] / 65535.0, c[2] / 65535.0};
            cmsCIELab expected;
            cmsDoTransform(t, rgb, &expected, 1);
            EXPECT_NEAR(l, expected.L, 0.5) << c[0] << " " << c[1] << " " << c[2];
            EXPECT_NEAR(a, expected.a, 0.5) << c[0] << " " << c[1] << " " << c[2];
            EXPECT_NEAR(b, expected.b, 0.5) << c[0] << " " << c[1] << " " << c[2];
        }
    double l, a, b;
    rgb16_to_lab(65535, 65535, 65535, srgb.bytes, srgb.size, &l, &a, &b);
    EXPECT_NEAR(l, 100, 0.5);
    EXPECT_NEAR(a, 0, 0.5);
    EXPECT_NEAR(b, 0, 0.5);
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(lcms_srgb);
}

TEST(color_math, gamma_tables)
{
    // The function allocates all four tables and the caller releases them with std::free. The
    // 8-bit table yields values from 0 to 4096 inclusive, so the table that reverses it needs 4097
    // entries.
    uint16_t *e8, *e16, *l16;
    uint8_t *l12;
    ASSERT_FALSE(make_gamma_tables(nullptr, &e8, &l12, &e16, &l16));
    EXPECT_EQ(e8[0], 0);
    EXPECT_EQ(e8[255], 4096);
    EXPECT_EQ(l12[0], 0);
    EXPECT_EQ(l12[4096], 255);
    EXPECT_EQ(e16[0], 0);
    EXPECT_EQ(l16[0], 0);
    EXPECT_EQ(e16[65535], 65535);
    EXPECT_EQ(l16[65535], 65535);
    // Encoding then linearising is close to the identity.
    for (int i = 0; i < 256; i++)
        EXPECT_NEAR(l12[e8[i]], i, 1) << i;
    std::free(e8);
    std::free(l12);
    std::free(e16);
    std::free(l16);
}

namespace
{

struct rgb
{
    int r, g, b;
    bool operator==(const rgb &) const = default;
};

// Pixels are stored blue first; the result is put back in red, green, blue order.
rgb pixel_at(const pixel_buffer &p, int column, int row)
{
    const uint8_t *q = p.rows[row] + 3 * column;
    return {q[2], q[1], q[0]};
}

} // namespace

TEST(chromaticity, spectral_locus_table)
{
    EXPECT_DOUBLE_EQ(spectral_locus[0].x, 0.1756);
    EXPECT_DOUBLE_EQ(spectral_locus[0].y, 0.0053);
    EXPECT_DOUBLE_EQ(spectral_locus[470].x, 0.7347);
    EXPECT_DOUBLE_EQ(spectral_locus[470].y, 0.2653);
    // Entry 471 repeats the first point, which closes the outline. The index is the wavelength
    // minus 360, so 140 is 500 nm.
    EXPECT_DOUBLE_EQ(spectral_locus[471].x, spectral_locus[0].x);
    EXPECT_DOUBLE_EQ(spectral_locus[140].x, 0.0082); // 500 nm
    EXPECT_DOUBLE_EQ(spectral_locus[140].y, 0.5384);

    EXPECT_TRUE(is_inside_spectral_locus(0.3127, 0.3290, spectral_locus_count, spectral_locus));
    EXPECT_FALSE(is_inside_spectral_locus(0.8, 0.2, spectral_locus_count, spectral_locus));
    // A point straight below a vertex of the locus (x = 0.0500 at 491 nm).
    EXPECT_FALSE(is_inside_spectral_locus(0.05, 0.05, spectral_locus_count, spectral_locus));
    EXPECT_TRUE(is_inside_spectral_locus(0.05, 0.5, spectral_locus_count, spectral_locus));
    EXPECT_FALSE(is_inside_spectral_locus(0.3, 0.9, spectral_locus_count, spectral_locus));

    // A square: vertical edges and corners.
    xy_point square[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // A vertical edge has the same x at both ends, so a slope taken over x would divide by zero
    // there.
    EXPECT_TRUE(is_inside_spectral_locus(0.5, 0.5, 4, square));
    EXPECT_FALSE(is_inside_spectral_locus(1.5, 0.5, 4, square));
}

TEST(chromaticity, diagram_pixels)
{
    pixel_buffer p{};
    // With 1001 pixels a side, one pixel is 0.001: the red primary at 0.64, 0.33 falls on column
    // 640, row 330. Row 0 holds y = 0.
    const int w = 1001, h = 1001;
    ASSERT_FALSE(draw_chromaticity_diagram(&p, 0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06, w, h, 10, 20, 30));
    EXPECT_EQ(p.type, pixel_type_rgb24);
    EXPECT_EQ(p.resolution, 100);
    auto at = [&](double x, double y) { return pixel_at(p, int(x * (w - 1) + 0.5), int(y * (h - 1) + 0.5)); };
    EXPECT_EQ(at(0.64, 0.33), (rgb{255, 0, 0}));
    EXPECT_EQ(at(0.299, 0.605), (rgb{0, 255, 0})); // the primary itself is on the grid
    EXPECT_EQ(at(0.15, 0.06), (rgb{0, 0, 255}));
    // Inside the locus but outside the triangle of the primaries, the colour is clipped to the
    // displayable range.
    EXPECT_EQ(at(0.101, 0.801), (rgb{0, 255, 0}));
    // Beyond the locus the background passed in shows.
    EXPECT_EQ(at(0.81, 0.19), (rgb{10, 20, 30}));
    // The nearest pixel to the white point is within a step of white.
    rgb white = at(0.3127, 0.3290);
    EXPECT_GE(white.r, 250);
    EXPECT_GE(white.g, 250);
    EXPECT_GE(white.b, 250);
    EXPECT_EQ(pixel_at(p, 0, 0), (rgb{128, 128, 128}));
    EXPECT_EQ(pixel_at(p, 0, 537), (rgb{128, 128, 128}));
    EXPECT_EQ(pixel_at(p, 537, 0), (rgb{128, 128, 128}));
    // This point has x + y above 1 and is outside the locus, yet column 500 still shows the grid
    // colour.
    EXPECT_EQ(pixel_at(p, 500, 777), (rgb{128, 128, 128}));
    free_pixel_buffer(&p);
}
