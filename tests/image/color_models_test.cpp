/*
 * Checks conversions between RGB and the HSL, HSV and hue-chroma forms in 8-bit, 16-bit and float
 * versions. Fixed values pin down the lookup tables, the rounding and special cases such as grey
 * and black. Sweeps over a coarse grid of colours convert forward and back, or remap through an
 * identity table, and bound the largest channel error. The hue-chroma tests also check the return
 * value, which tells how far a point lies outside the plane's range.
 */
#include "image/color_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{

TEST(color_models, tables)
{
    EXPECT_EQ(hsl_8_to_12[0], 0);
    EXPECT_EQ(hsl_8_to_12[1], 16);
    // The 12-bit scale runs to 4096, not 4095, and entries are rounded: 8 * 4096 / 255 = 128.5
    // becomes 129.
    EXPECT_EQ(hsl_8_to_12[8], 129);
    EXPECT_EQ(hsl_8_to_12[255], 4096);
    EXPECT_EQ(hsl_12_to_8[0], 0);
    // Rounding to nearest puts the first step between 8 and 9: 8 * 255 / 4096 is 0.498 and 9 * 255
    // / 4096 is 0.56.
    EXPECT_EQ(hsl_12_to_8[8], 0);
    EXPECT_EQ(hsl_12_to_8[9], 1);
    EXPECT_EQ(hsl_12_to_8[4096], 255);
    // The x table scales by half the square root of 3 (255 gives 220.8, rounded to 221) and the r
    // table by 2 over that root (294.4, rounded to 294). Both must accept negative indices, since
    // channel differences have a sign.
    EXPECT_EQ(hue_chroma_x_table[255], 221);
    EXPECT_EQ(hue_chroma_x_table[-255], -221);
    EXPECT_EQ(hue_chroma_x_table[0], 0);
    EXPECT_EQ(hue_chroma_r_table[255], 294);
    EXPECT_EQ(hue_chroma_r_table[-255], -294);
    // Building the tables again after use must still report success, which is a false result.
    EXPECT_FALSE(build_hsl_tables());
    EXPECT_FALSE(build_hue_chroma_tables());
}

TEST(color_models, hsl16_edge_values)
{
    int h, s, l, r, g, b;
    convert_rgb16_to_hsl16(65535, 0, 0, &h, &s, &l);
    // Pure red gets the top hue value, not 0. The lightness is (65535 + 0) / 2, truncated to
    // 32767.
    EXPECT_EQ(h, 65535);
    EXPECT_EQ(s, 65535);
    EXPECT_EQ(l, 32767);
    convert_hsl16_to_rgb16(65535, 65535, 32767, &r, &g, &b);
    // The half lost in the lightness shows up here: 2 * 32767 is 65534, one short of full red.
    EXPECT_EQ(r, 65534);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    // Hue 0 and hue 65535 are both red, as the hue scale is a circle.
    convert_hsl16_to_rgb16(0, 65535, 32767, &r, &g, &b);
    EXPECT_EQ(r, 65534);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    // Grey has no hue, so hue and saturation must come out as 0 and the lightness as the common
    // channel value.
    convert_rgb16_to_hsl16(1000, 1000, 1000, &h, &s, &l);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(l, 1000);
}

TEST(color_models, hsl12_and_hsv12_edge_values)
{
    int h, s, l, r, g, b;
    convert_rgb8_to_hsl12(255, 255, 0, &h, &s, &l);
    EXPECT_EQ(h, 682);
    EXPECT_EQ(s, 4096);
    EXPECT_EQ(l, 2048);
    // For the HSV calls l receives the value, not a lightness. Black has a largest channel of 0,
    // which a saturation formula cannot divide by.
    convert_rgb8_to_hsv12(0, 0, 0, &h, &s, &l);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(l, 0);
    convert_hsl12_to_rgb8(0, 0, 4096, &r, &g, &b);
    EXPECT_EQ(r + g + b, 765);
    // Sextant hues of the primaries and secondaries.
    struct
    {
        // The hues are multiples of 4096 / 6, truncated: yellow is 682.67, stored as 682, and blue
        // is 2730.67, stored as 2730. Red sits at 4096 instead of 0.
        int r, g, b, hue;
    } hues[] = {{255, 0, 0, 4096},   {255, 255, 0, 682}, {0, 255, 0, 1365},
                {0, 255, 255, 2048}, {0, 0, 255, 2730},  {255, 0, 255, 3413}};
    for (auto &c : hues)
    {
        convert_rgb8_to_hsv12(c.r, c.g, c.b, &h, &s, &l);
        EXPECT_EQ(h, c.hue) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(s, 4096);
        EXPECT_EQ(l, 4096);
    }
}

TEST(color_models, round_trips_stay_close)
{
    int worst8 = 0, worst16 = 0;
    // Steps of 15 and 17 divide 255, so red and green reach both ends of their range; blue stops
    // at 247.
    for (int r = 0; r < 256; r += 15)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 13)
            {
                int h, s, l, r2, g2, b2;
                convert_rgb8_to_hsl12(r, g, b, &h, &s, &l);
                convert_hsl12_to_rgb8(h, s, l, &r2, &g2, &b2);
                worst8 = std::max({worst8, std::abs(r - r2), std::abs(g - g2), std::abs(b - b2)});
                convert_rgb8_to_hsv12(r, g, b, &h, &s, &l);
                convert_hsv12_to_rgb8(h, s, l, &r2, &g2, &b2);
                worst8 = std::max({worst8, std::abs(r - r2), std::abs(g - g2), std::abs(b - b2)});
                // Multiplying by 257 spreads 8 bits over 16 exactly: 255 * 257 = 65535.
                int R = r * 257, G = g * 257, B = b * 257, R2, G2, B2;
                convert_rgb16_to_hsl16(R, G, B, &h, &s, &l);
                convert_hsl16_to_rgb16(h, s, l, &R2, &G2, &B2);
                worst16 = std::max({worst16, std::abs(R - R2), std::abs(G - G2), std::abs(B - B2)});
                convert_rgb16_to_hsv16(R, G, B, &h, &s, &l);
                convert_hsv16_to_rgb16(h, s, l, &R2, &G2, &B2);
                worst16 = std::max({worst16, std::abs(R - R2), std::abs(G - G2), std::abs(B - B2)});
            }
    EXPECT_LE(worst8, 2);
    // An error of 8 on the 16-bit scale is about 0.03 of one 8-bit level, far stricter than the
    // bound of 2 above.
    EXPECT_LE(worst16, 8);
}

TEST(color_models, saturation_lightness_and_levels)
{
    // At white and black the HSL saturation formula has a zero divisor, so both need a defined
    // result of 0.
    EXPECT_EQ(get_rgb8_hsl_saturation(255, 255, 255), 0);
    EXPECT_EQ(get_rgb8_hsl_saturation(0, 0, 0), 0);
    EXPECT_EQ(get_rgb8_hsl_saturation(255, 0, 0), 255);
    EXPECT_EQ(get_rgb8_hsv_saturation(255, 0, 0), 255);
    EXPECT_EQ(get_rgb8_hsv_saturation(0, 0, 0), 0);
    EXPECT_EQ(get_rgb16_hsl_saturation(65535, 65535, 65535), 0);
    EXPECT_EQ(get_rgb16_hsl_saturation(65535, 0, 0), 65535);
    // HSV saturation is (max - min) / max, so a colour with one empty channel is fully saturated
    // whatever the middle channel holds.
    EXPECT_EQ(get_rgb16_hsv_saturation(65535, 32768, 0), 65535);
    // Lightness is the mean of the largest and smallest channels: (200 + 10) / 2 = 105.
    EXPECT_EQ(get_hsl_lightness(10, 200, 30), 105);
    EXPECT_EQ(get_max3(3, 9, 4), 9);
    EXPECT_EQ(get_luma8(255, 255, 255), 255);
    EXPECT_EQ(get_luma8(255, 0, 0), 76);

    // A new 8-bit lightness of 8 works at 128 on the 12-bit scale, not at 129.
    int r = 200, g = 100, b = 50, h, s, l, r2, g2, b2;
    convert_rgb8_to_hsl12(r, g, b, &h, &s, &l);
    // The expected colour keeps the old hue and saturation and takes 8 * 16 = 128. Using
    // hsl_8_to_12[8] would give 129 and could shift a channel.
    convert_hsl12_to_rgb8(h, s, 128, &r2, &g2, &b2);
    set_rgb8_hsl_lightness(&r, &g, &b, 8);
    EXPECT_EQ(r, r2);
    EXPECT_EQ(g, g2);
    EXPECT_EQ(b, b2);
    int R = 40000, G = 20000, B = 10000;
    set_rgb16_hsl_lightness(&R, &G, &B, 30000);
    EXPECT_NEAR((std::max({R, G, B}) + std::min({R, G, B})) / 2, 30000, 2);

    r = 1, g = 2, b = 3;
    // An old level of 0 gives no ratio to scale by. The sum must be 300, which is what a grey of
    // 100 adds up to.
    rescale_rgb_level(&r, &g, &b, 0, 100);
    EXPECT_EQ(r + g + b, 300);
    r = 10, g = 20, b = 30;
    // The ratio is 20 / 10, so 10 becomes 20 and 30 becomes 60.
    rescale_rgb_level(&r, &g, &b, 10, 20);
    EXPECT_EQ(r, 20);
    EXPECT_EQ(b, 60);
    rescale_rgb_level(&r, &g, &b, 5, 5);
    EXPECT_EQ(r, 20);
}

TEST(color_models, identity_remaps_keep_colours)
{
    std::vector<uint8_t> id8(256);
    std::vector<uint16_t> id16(65536);
    for (int i = 0; i < 256; i++)
        id8[size_t(i)] = uint8_t(i);
    for (int i = 0; i < 65536; i++)
        id16[size_t(i)] = uint16_t(i);
    int worst_hsv8 = 0, worst_hsl8 = 0, worst16 = 0;
    for (int r = 0; r < 256; r += 23)
        for (int g = 0; g < 256; g += 19)
            for (int b = 0; b < 256; b += 29)
            {
                // The remap functions work in place, so copies are passed and the loop values stay
                // usable for the comparison.
                int r2 = r, g2 = g, b2 = b;
                remap_rgb8_hsv_saturation(&r2, &g2, &b2, id8.data());
                worst_hsv8 = std::max({worst_hsv8, std::abs(r - r2), std::abs(g - g2), std::abs(b - b2)});
                r2 = r, g2 = g, b2 = b;
                remap_rgb8_hsl_saturation(&r2, &g2, &b2, id8.data());
                worst_hsl8 = std::max({worst_hsl8, std::abs(r - r2), std::abs(g - g2), std::abs(b - b2)});
                int R = r * 257, G = g * 257, B = b * 257;
                remap_rgb16_hsl_saturation(&R, &G, &B, id16.data());
                worst16 = std::max({worst16, std::abs(r * 257 - R), std::abs(g * 257 - G), std::abs(b * 257 - B)});
                R = r * 257, G = g * 257, B = b * 257;
                remap_rgb16_hsv_saturation(&R, &G, &B, id16.data());
                worst16 = std::max({worst16, std::abs(r * 257 - R), std::abs(g * 257 - G), std::abs(b * 257 - B)});
            }
    EXPECT_LE(worst_hsv8, 2);
    EXPECT_LE(worst_hsl8, 3);
    EXPECT_LE(worst16, 8);
    // A zero table desaturates to grey.
    std::vector<uint8_t> zero8(256, 0);
    int r = 200, g = 100, b = 50;
    // HSV keeps the largest channel when saturation drops to 0, so the other two rise to 200.
    remap_rgb8_hsv_saturation(&r, &g, &b, zero8.data());
    EXPECT_EQ(r, 200);
    EXPECT_EQ(g, 200);
    EXPECT_EQ(b, 200);
    r = 0, g = 0, b = 0;
    remap_rgb8_hsv_saturation(&r, &g, &b, zero8.data());
    EXPECT_EQ(r + g + b, 0);
}

TEST(color_models, hue_chroma_plane)
{
    int x, y, v, r, g, b;
    convert_rgb_to_hue_chroma(255, 0, 0, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 255);
    convert_rgb8_to_hue_chroma(0, 255, 0, &x, &y);
    // The plane uses y = r - (g + b) / 2 and x = (g - b) scaled by the x table. Green therefore
    // gives y = -127.5, truncated to -127, and x = 221.
    EXPECT_EQ(x, 221);
    EXPECT_EQ(y, -127);
    convert_rgb_to_hue_chroma(0, 0, 1, &x, &y);
    EXPECT_EQ(y, 0); // -1 / 2 truncates toward zero

    // The result is the distance beyond the full range, 70000 - 65535 = 4465, and the colour is
    // clamped to pure red.
    EXPECT_EQ(convert_hue_chroma_to_rgb16(0, 70000, &r, &g, &b), 4465);
    EXPECT_EQ(r, 65535);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 0);
    // Along the x axis the range ends at 65535 * 0.866 = 56755, so the excess is 60000 - 56755 =
    // 3245.
    EXPECT_EQ(convert_hue_chroma_to_rgb16(60000, 0, &r, &g, &b), 3245);
    EXPECT_EQ(g, 65535);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(convert_hue_chroma_to_rgb16(0, 0, &r, &g, &b), 0);
    // The centre of the plane is white, not black, because the two-value form returns colours with
    // the largest channel full.
    EXPECT_EQ(r + g + b, 3 * 65535);
    EXPECT_EQ(convert_hue_chroma_to_rgb8(0, -300, &r, &g, &b), 45);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 255);

    // Forward then back gives the colour with its largest channel full.
    for (auto [r0, g0, b0] : {std::tuple{200, 100, 50}, {10, 240, 100}, {90, 30, 250}, {128, 128, 64}})
    {
        convert_rgb8_to_hue_chroma_max(r0, g0, b0, &x, &y, &v);
        // Brightness must survive here, so v has to carry what x and y alone lose. The result 0
        // means the point was within range.
        EXPECT_EQ(convert_hue_chroma_max_to_rgb8(x, y, v, &r, &g, &b), 0);
        EXPECT_NEAR(r, r0, 3);
        EXPECT_NEAR(g, g0, 3);
        EXPECT_NEAR(b, b0, 3);
        convert_rgb16_to_hue_chroma_max(r0 * 257, g0 * 257, b0 * 257, &x, &y, &v);
        EXPECT_EQ(convert_hue_chroma_max_to_rgb16(x, y, v, &r, &g, &b), 0);
        // The tolerance of 200 is less than one 8-bit step, which is 257 on this scale.
        EXPECT_NEAR(r, r0 * 257, 200);
        EXPECT_NEAR(g, g0 * 257, 200);
        EXPECT_NEAR(b, b0 * 257, 200);
        float fx, fy, fv, fr, fg, fb;
        convert_rgbf_to_hue_chroma_max(r0 / 255.f, g0 / 255.f, b0 / 255.f, &fx, &fy, &fv);
        EXPECT_EQ(convert_hue_chroma_max_to_rgbf(fx, fy, fv, &fr, &fg, &fb), 0.0);
        EXPECT_NEAR(fr * 255, r0, 0.5);
        EXPECT_NEAR(fg * 255, g0, 0.5);
        EXPECT_NEAR(fb * 255, b0, 0.5);
    }
    // A v of 0 gives black even though x and y are off centre.
    EXPECT_EQ(convert_hue_chroma_max_to_rgb8(10, 10, 0, &r, &g, &b), 0);
    EXPECT_EQ(r + g + b, 0);
    // Out-of-table x values are looked up safely.
    convert_hue_chroma_to_rgb8(1000, 0, &r, &g, &b);
    // A positive x leans towards green, so green must still be full for an x this far out.
    EXPECT_EQ(g, 255);
}

} // namespace
