#include "image/pixel_primitives.h"

#include "image/point_samplers.h"
#include "tests/image/pixel_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

TEST(pixel_primitives, product_table_and_mixes)
{
    EXPECT_EQ(product_table[255][255], 255);
    EXPECT_EQ(product_table[128][128], 64);
    EXPECT_EQ(product_table[1][127], 0);
    EXPECT_EQ(product_table[1][128], 1);
    EXPECT_EQ(mix8_table(10, 200, 255), 200);
    EXPECT_EQ(mix8_table(200, 10, 128), 105);
    EXPECT_EQ(mix8(0, 65535, 255), 65535);
    EXPECT_EQ(mix8(100, 0, 1), 100);
    EXPECT_EQ(mix16(0, 65535, 32768), 32768);
    EXPECT_EQ(mix16(65535, 0, 65535), 0);
    EXPECT_FALSE(build_product_table());
    // mix8_table computes the table's value in place; it must agree everywhere.
    for (int a = 0; a < 256; a++)
        for (int b = 0; b < 256; b++)
            for (int w = 0; w < 256; w++)
            {
                int want =
                    b >= a ? a + product_table[size_t(b - a)][size_t(w)] : a - product_table[size_t(a - b)][size_t(w)];
                if (mix8_table(a, b, w) != want)
                    FAIL() << a << " " << b << " " << w;
            }
}

TEST(line_samplers, counts_and_single_point)
{
    test_buffer g;
    ASSERT_FALSE(alloc_pixel_buffer(&g.b, pixel_type_gray8, 4, 4, 72));
    fill_pattern(&g.b);
    uint8_t out[4] = {7, 7, 7, 7};
    int first = 5, last = 5;
    sample_line_gray8(&g.b, 0, 0, 3, 3, out, 0, 0, &first, &last);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);
    EXPECT_EQ(out[0], 7);
    sample_line_gray8(&g.b, 2, 1, 9, 9, out, 1, 0, &first, &last);
    EXPECT_EQ(out[0], g.b.rows[1][2]);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
}

TEST(line_samplers, edge_band_along_a_row)
{
    const int w = 8;
    test_buffer g8, g16, rgb;
    ASSERT_FALSE(alloc_pixel_buffer(&g8.b, pixel_type_gray8, w, 3, 72));
    ASSERT_FALSE(alloc_pixel_buffer(&g16.b, pixel_type_gray16, w, 3, 72));
    ASSERT_FALSE(alloc_pixel_buffer(&rgb.b, pixel_type_rgb24, w, 3, 72));
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < w; x++)
        {
            g8.b.rows[y][x] = 255;
            px16(g16.b, x, y)[0] = 65535;
            px8(rgb.b, x, y)[0] = px8(rgb.b, x, y)[1] = px8(rgb.b, x, y)[2] = 255;
        }
    // From x = -3 to x = w + 2 in steps of 0.5 along row 1.
    const int n = 2 * (w + 5) + 1;
    std::vector<uint8_t> out(static_cast<size_t>(n)), cov(static_cast<size_t>(n)), out3(static_cast<size_t>(3 * n));
    std::vector<uint16_t> out16(static_cast<size_t>(n));
    int first, last;
    sample_line_gray8_coverage(&g8.b, -3, 1, w + 2, 1, out.data(), n, 0, &first, &last, cov.data());
    // Samples with floor(x) = -1 .. w - 1 are in the image: x = -1 (index 4) .. x = w - 0.5.
    EXPECT_EQ(first, 4);
    EXPECT_EQ(last, 4 + 2 * w + 1);
    EXPECT_EQ(cov[3], 0);
    EXPECT_EQ(cov[4], 0);   // x = -1: weight 0 on the inside pixel
    EXPECT_EQ(cov[5], 128); // x = -0.5
    EXPECT_EQ(cov[6], 255);
    EXPECT_EQ(cov[size_t(last)], 127); // 255 - P[255][128]
    EXPECT_EQ(out[5], 255);            // edge pixels repeated
    sample_line_gray8(&g8.b, -3, 1, w + 2, 1, out.data(), n, 0, &first, &last);
    EXPECT_EQ(out[5], 128); // fallback 0 blended in
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[10], 255);
    sample_line_gray16(&g16.b, -3, 1, w + 2, 1, out16.data(), n, 0, &first, &last);
    EXPECT_EQ(out16[5], 65535); // edge repeated
    EXPECT_EQ(out16[3], 0);     // fallback
    sample_line_rgb24(&rgb.b, -3, 1, w + 2, 1, out3.data(), n, 0, 0, 200, &first, &last);
    EXPECT_EQ(out3[0], 200); // blue fallback stored first
    EXPECT_EQ(out3[1], 0);
    EXPECT_EQ(out3[3 * 5 + 2], 128);
}

// 8-bit samples blend as the point sampler does; 16-bit ones stay within a level of an exact
// bilinear blend, also along a long turned line.
TEST(line_samplers, interior_matches_point_sampler_and_exact_blends)
{
    test_buffer rgb, g16, rgb48;
    ASSERT_FALSE(alloc_pixel_buffer(&rgb.b, pixel_type_rgb24, 20, 10, 72));
    ASSERT_FALSE(alloc_pixel_buffer(&g16.b, pixel_type_gray16, 400, 300, 72));
    ASSERT_FALSE(alloc_pixel_buffer(&rgb48.b, pixel_type_rgb48, 20, 10, 72));
    fill_pattern(&rgb.b);
    fill_pattern(&g16.b);
    fill_pattern(&rgb48.b);
    auto exact = [](const pixel_buffer &b, double x, double y, int channels, int k)
    {
        const int ix = int(std::floor(x)), iy = int(std::floor(y));
        const double fx = x - ix, fy = y - iy;
        auto at = [&](int px, int py) { return double(reinterpret_cast<const uint16_t *>(b.rows[py])[channels * px + k]); };
        return (at(ix, iy) * (1 - fx) + at(ix + 1, iy) * fx) * (1 - fy) +
               (at(ix, iy + 1) * (1 - fx) + at(ix + 1, iy + 1) * fx) * fy;
    };
    const int n = 17;
    std::vector<uint8_t> out(3 * n);
    std::vector<uint16_t> out48(3 * n);
    int first, last;
    sample_line_rgb24(&rgb.b, 1.3, 2.7, 15.9, 7.2, out.data(), n, 0, 0, 0, &first, &last);
    sample_line_rgb48(&rgb48.b, 1.3, 2.7, 15.9, 7.2, out48.data(), n, 0, 0, 0, &first, &last);
    double x = 1.3, y = 2.7, dx = (15.9 - 1.3) / (n - 1), dy = (7.2 - 2.7) / (n - 1);
    for (int i = 0; i < n; i++, x += dx, y += dy)
    {
        int r, g, b;
        sample_rgb24(&rgb.b, x, y, &r, &g, &b, 0, 0, 0);
        EXPECT_EQ(out[3 * i], b) << i;
        EXPECT_EQ(out[3 * i + 2], r) << i;
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(out48[size_t(3 * i + k)], exact(rgb48.b, x, y, 3, k), 1.0) << i;
    }
    // 7 degrees across a 16-bit image, as a turned crop reads it.
    const int m = 350;
    std::vector<uint16_t> out16(m);
    const double angle = 7 * 3.14159265358979 / 180, x0 = 20.25, y0 = 3.5;
    const double x1 = x0 + (m - 1) * std::cos(angle), y1 = y0 + (m - 1) * std::sin(angle);
    sample_line_gray16(&g16.b, x0, y0, x1, y1, out16.data(), m, 0, &first, &last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, m - 1);
    double worst = 0;
    for (int i = 0; i < m; i++)
        worst = std::max(worst, std::fabs(out16[size_t(i)] - exact(g16.b, x0 + i * (x1 - x0) / (m - 1),
                                                                      y0 + i * (y1 - y0) / (m - 1), 1, 0)));
    EXPECT_LE(worst, 1.0);
}

TEST(line_samplers, bilevel_nearest_and_coverage)
{
    test_buffer bits;
    ASSERT_FALSE(alloc_pixel_buffer(&bits.b, pixel_type_bilevel, 4, 2, 72));
    bits.b.rows[0][0] = 0x50; // pixels 1 and 3 white
    bits.b.rows[1][0] = 0x50;
    uint8_t out[2] = {0, 0}, cov[12];
    int first, last;
    // x from -2 to 3.5 in steps of 0.5: -2 -1.5 -1 -0.5 0 0.5 1 1.5 2 2.5 3 3.5
    sample_line_bilevel(&bits.b, -2, 0, 3.5, 0, out, 12, 200, &first, &last);
    // Nearest: -2,-1.5,-1 fallback(1); -0.5 -> 0 (black); 0 -> 0; 0.5 -> 1 (white); 1 -> 1 white;
    // 1.5 -> 2 black; 2 -> 2 black; 2.5 -> 3 white; 3 -> white; 3.5 -> 4 fallback.
    EXPECT_EQ(out[0], 0xE6); // 1110 0110
    EXPECT_EQ(out[1], 0x70); // 0111 (0000)
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 10);
    sample_line_bilevel_coverage(&bits.b, -2, 0, 3.5, 0, out, 12, 0, &first, &last, cov);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 11);
    EXPECT_EQ(cov[0], 0);
    EXPECT_EQ(cov[3], 128);
}

TEST(polygons, spans_even_odd_and_clipping)
{
    int sq_x[4] = {2, 8, 8, 2}, sq_y[4] = {2, 2, 8, 8};
    int spans[8];
    EXPECT_EQ(get_polygon_spans(5, 4, sq_x, sq_y, 0, 100, spans), 1);
    EXPECT_EQ(spans[0], 2);
    EXPECT_EQ(spans[1], 8);
    EXPECT_EQ(get_polygon_spans(5, 4, sq_x, sq_y, 4, 6, spans), 1);
    EXPECT_EQ(spans[0], 4);
    EXPECT_EQ(spans[1], 6);
    EXPECT_EQ(get_polygon_spans(20, 4, sq_x, sq_y, 0, 100, spans), 0);
    EXPECT_EQ(get_polygon_spans(5, 4, sq_x, sq_y, 20, 100, spans), 0);

    // A five-pointed star drawn through every second point: the centre stays empty.
    test_buffer g;
    ASSERT_FALSE(alloc_pixel_buffer(&g.b, pixel_type_gray8, 100, 100, 72));
    double xs[5], ys[5];
    for (int i = 0; i < 5; i++)
    {
        double a = M_PI / 2 + i * 4 * M_PI / 5;
        xs[i] = 50 + 40 * std::cos(a);
        ys[i] = 50 + 40 * std::sin(a);
    }
    ASSERT_FALSE(fill_polygon(&g.b, xs, ys, 5, 255, 255, 255, 4, 0, nullptr));
    EXPECT_EQ(g.b.rows[50][50], 0);
    EXPECT_EQ(g.b.rows[85][50], 255); // inside the top point
    EXPECT_EQ(g.b.rows[5][5], 0);
}

TEST(polygons, fill_blends_coverage_transparency_and_mask)
{
    test_buffer rgb, mask;
    ASSERT_FALSE(alloc_pixel_buffer(&rgb.b, pixel_type_rgb24, 20, 20, 72));
    ASSERT_FALSE(alloc_pixel_buffer(&mask.b, pixel_type_gray8, 20, 20, 72));
    mask.b.rows[10][10] = 255; // fully held back
    double xs[4] = {4.5, 15.5, 15.5, 4.5}, ys[4] = {4.5, 4.5, 15.5, 15.5};
    ASSERT_FALSE(fill_polygon(&rgb.b, xs, ys, 4, 255, 0, 0, 4, 0, &mask.b));
    EXPECT_EQ(px8(rgb.b, 10, 8)[2], 255);
    EXPECT_EQ(px8(rgb.b, 10, 8)[0], 0);
    EXPECT_EQ(px8(rgb.b, 10, 10)[2], 0);
    EXPECT_GT(px8(rgb.b, 4, 10)[2], 0); // half-covered edge column
    EXPECT_LT(px8(rgb.b, 4, 10)[2], 255);
    EXPECT_EQ(px8(rgb.b, 2, 10)[2], 0);
    // Transparency 255 paints nothing; a polygon wholly outside changes nothing.
    test_buffer g16;
    ASSERT_FALSE(alloc_pixel_buffer(&g16.b, pixel_type_gray16, 20, 20, 72));
    ASSERT_FALSE(fill_polygon(&g16.b, xs, ys, 4, 255, 255, 255, 2, 255, nullptr));
    double ox[3] = {-50, -10, -30}, oy[3] = {-50, -50, -10};
    ASSERT_FALSE(fill_polygon(&g16.b, ox, oy, 3, 255, 255, 255, 2, 0, nullptr));
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++)
            ASSERT_EQ(px16(g16.b, x, y)[0], 0);
    ASSERT_FALSE(fill_polygon(&g16.b, xs, ys, 4, 255, 255, 255, 2, 0, nullptr));
    EXPECT_EQ(px16(g16.b, 10, 10)[0], 65535);

    int sx[4] = {0, 9, 9, 0}, sy[4] = {0, 0, 9, 9};
    uint8_t cov[8];
    int first, last;
    ASSERT_FALSE(get_polygon_coverage_row(1, 4, sx, sy, 0, 14, 1, cov, 8, &first, &last));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 3);
    EXPECT_EQ(cov[0], 255);
    EXPECT_GT(cov[3], 0);
    EXPECT_LT(cov[3], 255);
    EXPECT_EQ(cov[5], 0);
}

TEST(thick_lines, dot_and_ends)
{
    test_buffer a, b;
    ASSERT_FALSE(alloc_pixel_buffer(&a.b, pixel_type_gray8, 40, 40, 72));
    ASSERT_FALSE(alloc_pixel_buffer(&b.b, pixel_type_gray8, 40, 40, 72));
    rgb_color white{255, 255, 255};
    ASSERT_FALSE(draw_thick_line(&a.b, 20, 20, 20, 20, 10, &white));
    paint_spot(&b.b, 20, 20, 5, 255, 255, 255, spot_circle);
    EXPECT_TRUE(same_rows(a.b, b.b));
    test_buffer line;
    ASSERT_FALSE(alloc_pixel_buffer(&line.b, pixel_type_rgb48, 40, 40, 72));
    rgb_color red{255, 0, 0};
    ASSERT_FALSE(draw_thick_line(&line.b, 5, 20, 35, 20, 6, &red));
    EXPECT_EQ(px16(line.b, 20, 20)[2], 65535);
    EXPECT_EQ(px16(line.b, 20, 22)[2], 65535);
    EXPECT_EQ(px16(line.b, 20, 26)[2], 0);
    EXPECT_EQ(px16(line.b, 3, 20)[2], 65535); // round end reaches past the end point
}

} // namespace
