/*
 * Checks the point samplers, the gray area sum and the spot painter against values worked out by
 * hand. Each test allocates small buffers, where a false return means success, writes samples
 * straight into the rows or through px8 and px16, then calls the function and compares. Samples
 * that are never written are expected to read as zero, so several results depend on cleared
 * allocations. One test also swaps entries of the global strip_hooks and has to put them back for
 * later tests.
 */
#include "image/point_samplers.h"

#include "image/strip_runner.h"
#include "tests/image/pixel_test_support.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{

TEST(point_samplers, gray8_inside_edge_and_outside)
{
    test_buffer g;
    ASSERT_FALSE(alloc_pixel_buffer(&g.b, pixel_type_gray8, 4, 3, 72));
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++)
            g.b.rows[y][x] = uint8_t(200);
    // Only column 3 differs from 200: it reads 200, 100, 0 going down, so a mix-up of axes or
    // neighbours changes the result.
    g.b.rows[1][3] = 100;
    g.b.rows[2][3] = 0;
    EXPECT_EQ(sample_gray8(&g.b, 3, 1, 0), 100);
    // x = W - 1 exactly, y fractional: blends along y only.
    EXPECT_EQ(sample_gray8(&g.b, 3, 1.5, 0), mix8_table(100, 0, 128));
    // Last row with a fraction is impossible inside, but y = H - 1 uses the pair below it.
    EXPECT_EQ(sample_gray8(&g.b, 0, 2, 0), 200);
    // Within one pixel outside, the edge blends with the background: halfway between 0 and 200 is
    // 100, with one level allowed for rounding.
    EXPECT_NEAR(sample_gray8(&g.b, -0.5, 0, 0), 100, 1);
    // More than a pixel outside, the background argument comes back unchanged.
    EXPECT_EQ(sample_gray8(&g.b, -1.5, 0, 7), 7);
    EXPECT_EQ(sample_gray8(&g.b, 3.5, 0, 0), mix8_table(200, 0, 128));
    EXPECT_EQ(sample_gray8(&g.b, 0.5, 0, 0), 200);
    // NaN compares false with every bound, yet it must end up as background and not as an index.
    EXPECT_EQ(sample_gray8(&g.b, std::nan(""), 0, 9), 9);
    // A single pixel has no neighbour to the right or below to blend with.
    test_buffer one;
    ASSERT_FALSE(alloc_pixel_buffer(&one.b, pixel_type_gray8, 1, 1, 72));
    one.b.rows[0][0] = 50;
    EXPECT_EQ(sample_gray8(&one.b, 0, 0, 0), 50);
}

TEST(point_samplers, deep_and_colour_samplers)
{
    test_buffer g16, rgb, rgb48, bits;
    ASSERT_FALSE(alloc_pixel_buffer(&g16.b, pixel_type_gray16, 2, 2, 72));
    px16(g16.b, 1, 0)[0] = 65535;
    // The fraction 0.5 becomes weight 128 of 255, so the result is 257 * 128 = 32896.
    EXPECT_EQ(sample_gray16(&g16.b, 0.5, 0, 0), 65535 * 128 / 255);
    ASSERT_FALSE(alloc_pixel_buffer(&rgb.b, pixel_type_rgb24, 2, 2, 72));
    px8(rgb.b, 0, 0)[2] = 255; // red
    int r, g, b;
    sample_rgb24(&rgb.b, 0, 0, &r, &g, &b, 1, 2, 3);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    sample_rgb24(&rgb.b, -5, 0, &r, &g, &b, 1, 2, 3);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(b, 3);
    ASSERT_FALSE(alloc_pixel_buffer(&bits.b, pixel_type_bilevel, 2, 1, 72));
    // The highest bit is the leftmost pixel, so 0x40 sets pixel 1 and leaves pixel 0 black.
    bits.b.rows[0][0] = 0x40;
    EXPECT_EQ(sample_bilevel(&bits.b, 0.5, 0, 0), 128);
    EXPECT_EQ(sample_bilevel_nearest(&bits.b, 0.5, 0, 0), 255); // rounds half away from zero
    EXPECT_EQ(sample_bilevel_nearest(&bits.b, 0.49, 0, 0), 0);
    // 1.2 would round to pixel 1, but the bounds test applies to the unrounded position, which is
    // past W - 1 = 1.
    EXPECT_EQ(sample_bilevel_nearest(&bits.b, 1.2, 0, 77), 77);

    // Any type read as 8-bit RGB.
    ASSERT_FALSE(alloc_pixel_buffer(&rgb48.b, pixel_type_rgb48, 2, 2, 72));
    px16(rgb48.b, 0, 0)[1] = 65535;
    sample_rgb8_any_type(&rgb48.b, 0, 0, &r, &g, &b, 9, 9, 9);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(r, 0);
    sample_rgb8_any_type(&rgb48.b, 100, 100, &r, &g, &b, 10, 20, 30);
    EXPECT_EQ(r, 10);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 30);
    sample_rgb8_any_type(&g16.b, 100, 100, &r, &g, &b, 10, 20, 30);
    // Gray buffers turn the background into gray too: 18590 >> 10 = 18, in all three channels.
    EXPECT_EQ(r, (306 * 10 + 601 * 20 + 117 * 30) >> 10);
    EXPECT_EQ(b, r);
    test_buffer fl;
    ASSERT_FALSE(alloc_pixel_buffer(&fl.b, pixel_type_float_rgb, 2, 2, 72));
    // The value -4 is a marker: a float buffer must leave the outputs unwritten.
    r = g = b = -4;
    sample_rgb8_any_type(&fl.b, 0, 0, &r, &g, &b, 10, 20, 30);
    EXPECT_EQ(r, -4);
    EXPECT_EQ(b, -4);
}

TEST(gray_area, sums_in_units_of_white)
{
    test_buffer bits, g8, g16, rgb;
    ASSERT_FALSE(alloc_pixel_buffer(&bits.b, pixel_type_bilevel, 30, 2, 72));
    bits.b.rows[0][0] = 0xff;
    // Byte 2 holds pixels 16 to 23, so this adds two white pixels to the eight above.
    bits.b.rows[1][2] = 0x03;
    EXPECT_EQ(sum_gray_area(&bits.b), 10.0);
    ASSERT_FALSE(alloc_pixel_buffer(&g8.b, pixel_type_gray8, 7, 3, 72));
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 7; x++)
            g8.b.rows[y][x] = 255;
    EXPECT_EQ(sum_gray_area(&g8.b), 21.0);
    // A 16-bit row wider than 32,768 white pixels does not overflow.
    ASSERT_FALSE(alloc_pixel_buffer(&g16.b, pixel_type_gray16, 40000, 1, 72));
    // The raw sum is 40000 * 65535 = 2,621,400,000, beyond a signed 32-bit integer.
    for (int x = 0; x < 40000; x++)
        px16(g16.b, x, 0)[0] = 65535;
    EXPECT_EQ(sum_gray_area(&g16.b), 40000.0);
    ASSERT_FALSE(alloc_pixel_buffer(&rgb.b, pixel_type_rgb24, 2, 2, 72));
    EXPECT_EQ(sum_gray_area(&rgb.b), 0.0);
}

TEST(gray_area, a_mask_of_the_progress_threshold_or_more_shows_the_area_progress)
{
    // Static storage lets the captureless lambda below reach the list; clearing it keeps repeated
    // runs independent.
    static std::vector<std::u16string> titles;
    titles.clear();
    const strip_runner_hooks saved = strip_hooks;
    strip_hooks.open_progress = [](progress_state *, int32_t, const char16_t *title, bool)
    { titles.push_back(title ? title : u"(none)"); };
    // The threshold counts pixels: 11 x 1 falls just short and gets no title, while 4 x 3 meets it
    // exactly.
    strip_hooks.progress_threshold = [] { return int32_t(12); };
    test_buffer small, large;
    ASSERT_FALSE(alloc_pixel_buffer(&small.b, pixel_type_gray8, 11, 1, 72));
    ASSERT_FALSE(alloc_pixel_buffer(&large.b, pixel_type_gray8, 4, 3, 72));
    large.b.rows[2][3] = 255;
    sum_gray_area(&small.b);
    EXPECT_EQ(sum_gray_area(&large.b), 1.0);
    strip_hooks = saved;
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"(none)", u"Area"}));
}

TEST(spots, shapes_edges_and_bounds)
{
    test_buffer g;
    ASSERT_FALSE(alloc_pixel_buffer(&g.b, pixel_type_gray8, 40, 40, 72));
    // Gray buffers take the first colour value. The border falls on column 30, which is therefore
    // only partly covered.
    paint_spot(&g.b, 20, 20, 10, 255, 0, 0, spot_square);
    EXPECT_EQ(g.b.rows[20][20], 255);
    EXPECT_EQ(g.b.rows[13][27], 255); // well inside the square's corner
    int edge = g.b.rows[20][30];
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 255);
    EXPECT_EQ(g.b.rows[20][33], 0);
    // Circle: the corner region of the square stays dark.
    test_buffer c;
    ASSERT_FALSE(alloc_pixel_buffer(&c.b, pixel_type_rgb24, 40, 40, 72));
    paint_spot(&c.b, 20, 20, 10, 10, 20, 30, spot_circle);
    EXPECT_EQ(px8(c.b, 20, 20)[0], 30);
    EXPECT_EQ(px8(c.b, 20, 20)[2], 10);
    // Offset (8, 8) is about 11.3 from the centre, outside radius 10 though inside the square's
    // box.
    EXPECT_EQ(px8(c.b, 28, 28)[0], 0);
    // A spot whose box lies off the buffer changes nothing; float buffers are not touched.
    test_buffer before;
    ASSERT_FALSE(copy_pixel_buffer(&c.b, &before.b));
    paint_spot(&c.b, -50, 20, 10, 255, 255, 255, spot_circle);
    paint_spot(&c.b, 20, 20, 1e300, 255, 255, 255, spot_diamond); // huge: box clamped
    EXPECT_EQ(px8(c.b, 0, 0)[0], 255);
    test_buffer fl;
    ASSERT_FALSE(alloc_pixel_buffer(&fl.b, pixel_type_float_gray, 4, 4, 72));
    paint_spot(&fl.b, 2, 2, 2, 255, 255, 255, spot_circle);
    EXPECT_EQ(reinterpret_cast<float *>(fl.b.rows[2])[2], 0.0f);
    // Radius 0.5: the whole spot comes from the 25-sample rule.
    test_buffer s;
    ASSERT_FALSE(alloc_pixel_buffer(&s.b, pixel_type_gray16, 5, 5, 72));
    paint_spot(&s.b, 2, 2, 0.5, 255, 255, 255, spot_octagon);
    int centre = px16(s.b, 2, 2)[0];
    EXPECT_GT(centre, 0);
    EXPECT_LT(centre, 65535);
    EXPECT_EQ(px16(s.b, 0, 0)[0], 0);
    // A large spot runs in bands on worker threads.
    test_buffer big;
    ASSERT_FALSE(alloc_pixel_buffer(&big.b, pixel_type_gray8, 600, 600, 72));
    // The centre lies off the pixel grid, yet fully covered pixels must hold exactly 200.
    paint_spot(&big.b, 300.3, 299.6, 250, 200, 0, 0, spot_octagon);
    EXPECT_EQ(big.b.rows[300][300], 200);
    EXPECT_EQ(big.b.rows[5][5], 0);
}

} // namespace
