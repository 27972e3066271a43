/*
 * Checks table products, line samplers, polygon fills and thick lines on small buffers. Expected
 * values come from hand-worked numbers, from a slower reference that takes each sample on its own,
 * or from a second routine that must agree. A line test allocates a test_buffer, fills it, runs a
 * sampler, then compares the samples and the first and last inside index, often with the coverage
 * too. Colour samples lie in memory as blue, green, red, while the line samplers take their
 * fallback colour as red, green, blue. The allocating and drawing calls return false on success,
 * hence the many ASSERT_FALSE.
 */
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
    // Entries are a * b / 255 rounded to nearest: 128 * 128 / 255 = 64.25 gives 64.
    EXPECT_EQ(product_table[255][255], 255);
    EXPECT_EQ(product_table[128][128], 64);
    // These two sit on either side of the rounding point: 127 / 255 = 0.498 goes down to 0 and 128
    // / 255 = 0.502 goes up to 1.
    EXPECT_EQ(product_table[1][127], 0);
    EXPECT_EQ(product_table[1][128], 1);
    EXPECT_EQ(mix8_table(10, 200, 255), 200);
    // Going down subtracts the rounded product: 190 * 128 / 255 = 95.4 gives 95, and 200 - 95 =
    // 105.
    EXPECT_EQ(mix8_table(200, 10, 128), 105);
    // mix8 takes its weight out of 255 but accepts 16-bit values, while mix16 takes the weight out
    // of 65535 as well.
    EXPECT_EQ(mix8(0, 65535, 255), 65535);
    EXPECT_EQ(mix8(100, 0, 1), 100);
    EXPECT_EQ(mix16(0, 65535, 32768), 32768);
    EXPECT_EQ(mix16(65535, 0, 65535), 0);
    // False means success. The table is read above before this call, so it must already hold its
    // values by then.
    EXPECT_FALSE(build_product_table());
    // mix8_table computes the table's value in place; it must agree everywhere.
    for (int a = 0; a < 256; a++)
        for (int b = 0; b < 256; b++)
            for (int w = 0; w < 256; w++)
            {
                // The table is indexed by the absolute difference, which keeps the index in 0..255
                // and rounds rising and falling mixes alike. Rounding a signed difference instead
                // could differ by one level.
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
    // The value 7 marks bytes that a sampler has not written.
    uint8_t out[4] = {7, 7, 7, 7};
    int first = 5, last = 5;
    // A count of 0 writes no sample and sets both indices to -1, overwriting the 5 they held.
    sample_line_gray8(&g.b, 0, 0, 3, 3, out, 0, 0, &first, &last);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);
    EXPECT_EQ(out[0], 7);
    // With a count of 1 there is no step to divide out, so the sample is taken at the start point.
    // The end (9, 9) lies outside the 4 x 4 image and must not matter.
    sample_line_gray8(&g.b, 2, 1, 9, 9, out, 1, 0, &first, &last);
    EXPECT_EQ(out[0], g.b.rows[1][2]);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, 0);
}

// A uniformly white image makes any departure from full white at the edges come from the fallback
// or the coverage, not from the picture.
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
    // For w = 8, n is 27: a span of 13 over 26 steps gives exactly 0.5, so index i lies at x = -3
    // + i / 2.
    std::vector<uint8_t> out(static_cast<size_t>(n)), cov(static_cast<size_t>(n)), out3(static_cast<size_t>(3 * n));
    std::vector<uint16_t> out16(static_cast<size_t>(n));
    int first, last;
    sample_line_gray8_coverage(&g8.b, -3, 1, w + 2, 1, out.data(), n, 0, &first, &last, cov.data());
    // Samples with floor(x) = -1 .. w - 1 are in the image: x = -1 (index 4) .. x = w - 0.5.
    EXPECT_EQ(first, 4);
    // Index 21 is x = 7.5, whose left neighbour is the last column and whose right neighbour is
    // outside.
    EXPECT_EQ(last, 4 + 2 * w + 1);
    EXPECT_EQ(cov[3], 0);
    // The sample at x = -1 counts as inside for first although its coverage is 0, so first and
    // last can't be derived from non-zero coverage.
    EXPECT_EQ(cov[4], 0);   // x = -1: weight 0 on the inside pixel
    EXPECT_EQ(cov[5], 128); // x = -0.5
    EXPECT_EQ(cov[6], 255);
    // The mix runs down from 255 to 0 here, so 255 - 128 = 127, one less than the 128 found at the
    // left edge.
    EXPECT_EQ(cov[size_t(last)], 127); // 255 - P[255][128]
    EXPECT_EQ(out[5], 255);            // edge pixels repeated
    // Same line without coverage: the 8-bit sampler now mixes the fallback into the edge band
    // instead of repeating the edge pixel.
    sample_line_gray8(&g8.b, -3, 1, w + 2, 1, out.data(), n, 0, &first, &last);
    EXPECT_EQ(out[5], 128); // fallback 0 blended in
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[10], 255);
    sample_line_gray16(&g16.b, -3, 1, w + 2, 1, out16.data(), n, 0, &first, &last);
    // Unlike the 8-bit form, the plain 16-bit gray sampler doesn't mix the fallback into the edge
    // band.
    EXPECT_EQ(out16[5], 65535); // edge repeated
    EXPECT_EQ(out16[3], 0);     // fallback
    sample_line_rgb24(&rgb.b, -3, 1, w + 2, 1, out3.data(), n, 0, 0, 200, &first, &last);
    EXPECT_EQ(out3[0], 200); // blue fallback stored first
    EXPECT_EQ(out3[1], 0);
    // Sample 5, red channel: half of 255 over a red fallback of 0.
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
    // Bilinear blend in doubles as the reference for 16-bit samples. It reads columns ix and ix +
    // 1 and rows iy and iy + 1 without clamping, so it may only be called where these lie in the
    // buffer.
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
    // The line ends at (15.9, 7.2) in a 20 x 10 image, so the right and lower neighbours, at most
    // column 16 and row 8, exist and no fallback enters.
    sample_line_rgb24(&rgb.b, 1.3, 2.7, 15.9, 7.2, out.data(), n, 0, 0, 0, &first, &last);
    sample_line_rgb48(&rgb48.b, 1.3, 2.7, 15.9, 7.2, out48.data(), n, 0, 0, 0, &first, &last);
    double x = 1.3, y = 2.7, dx = (15.9 - 1.3) / (n - 1), dy = (7.2 - 2.7) / (n - 1);
    for (int i = 0; i < n; i++, x += dx, y += dy)
    {
        int r, g, b;
        sample_rgb24(&rgb.b, x, y, &r, &g, &b, 0, 0, 0);
        // Output is stored blue first, so b is compared at offset 0 and r at offset 2.
        EXPECT_EQ(out[3 * i], b) << i;
        EXPECT_EQ(out[3 * i + 2], r) << i;
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(out48[size_t(3 * i + k)], exact(rgb48.b, x, y, 3, k), 1.0) << i;
    }
    // 7 degrees across a 16-bit image, as a turned crop reads it.
    const int m = 350;
    std::vector<uint16_t> out16(m);
    const double angle = 7 * 3.14159265358979 / 180, x0 = 20.25, y0 = 3.5;
    // The length is m - 1 steps of one pixel, which ends near (366.6, 46.0), well within 400 x
    // 300.
    const double x1 = x0 + (m - 1) * std::cos(angle), y1 = y0 + (m - 1) * std::sin(angle);
    sample_line_gray16(&g16.b, x0, y0, x1, y1, out16.data(), m, 0, &first, &last);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(last, m - 1);
    // Keeps the largest error and tests it once, rather than reporting up to 350 separate
    // failures.
    double worst = 0;
    for (int i = 0; i < m; i++)
        worst = std::max(worst, std::fabs(out16[size_t(i)] - exact(g16.b, x0 + i * (x1 - x0) / (m - 1),
                                                                      y0 + i * (y1 - y0) / (m - 1), 1, 0)));
    EXPECT_LE(worst, 1.0);
}

// One sample of a coverage line sampler, worked out alone from the blends: edge pixels
// repeated, coverage from which neighbours lie inside.  False when the sample is outside.
template<typename T>
bool sampled_alone_for_runs(const pixel_buffer &b, int channels, double x, double y, const int *fallback, T *o,
                            uint8_t *coverage)
{
    // The sample type alone decides how positions are split into weights and which blend is used.
    const bool eight = sizeof(T) == 1;
    const int w = b.width, h = b.height;
    uint32_t wx = 0, wy = 0;
    // -2 is below the lowest valid index, -1, so a position that skips the conversion below ends
    // up as outside.
    int64_t ix = -2, iy = -2;
    // A NaN fails these comparisons, so neither it nor a very distant position reaches the
    // fixed-point conversion. The range starts at -1 because a sample there still has column or
    // row 0 as its second neighbour.
    if (x >= -1.0 && x < double(w) && y >= -1.0 && y < double(h))
    {
        ix = split_sample_position(to_sample_fixed(x), &wx, eight);
        iy = split_sample_position(to_sample_fixed(y), &wy, eight);
    }
    // Tested on the integer indices, which catches the -2 default and also an index that the
    // conversion has moved out of range.
    if (ix < -1 || iy < -1 || ix > w - 1 || iy > h - 1)
    {
        for (int k = 0; k < channels; k++)
            o[k] = T(fallback[k]);
        *coverage = 0;
        return false;
    }
    // Clamping repeats the edge pixel: ix = -1 gives columns 0 and 0, ix = w - 1 gives w - 1
    // twice. The blend then sees no fallback at the border.
    const int xa = std::clamp(int(ix), 0, w - 1), xb = std::clamp(int(ix) + 1, 0, w - 1);
    const T *r0 = reinterpret_cast<const T *>(b.rows[std::clamp(int(iy), 0, h - 1)]);
    const T *r1 = reinterpret_cast<const T *>(b.rows[std::clamp(int(iy) + 1, 0, h - 1)]);
    for (int k = 0; k < channels; k++)
    {
        const int p00 = r0[channels * xa + k], p10 = r0[channels * xb + k];
        const int p01 = r1[channels * xa + k], p11 = r1[channels * xb + k];
        o[k] = T(eight ? blend_bilinear8(p00, p10, p01, p11, wx, wy) : blend_bilinear16(p00, p10, p01, p11, wx, wy));
    }
    // Coverage treats each neighbour as 255 when it lies in the image and 0 when not, then blends
    // these four like a picture. At x = -0.5 on an inner row, 0 and 255 mixed at 128 give 128.
    const int in_x0 = ix >= 0 ? 255 : 0, in_x1 = ix + 1 < w ? 255 : 0;
    // Coverage is mixed with 8-bit weights even for 16-bit samples, so the low eight bits of the
    // weight are dropped.
    const int fx = int(wx >> 8), fy = int(wy >> 8);
    *coverage = uint8_t(mix8_table(mix8_table(iy >= 0 ? in_x0 : 0, iy >= 0 ? in_x1 : 0, fx),
                                   mix8_table(iy + 1 < h ? in_x0 : 0, iy + 1 < h ? in_x1 : 0, fx), fy));
    // Inside depends on position, not coverage: exactly x = -1 returns true with coverage 0.
    return true;
}

// Long lines at many angles, through the image and across its edges, on evenly spaced rows,
// reversed rows and shuffled rows: every sample, its coverage and the first and last inside
// sample are what the sample alone gives, also a hair from the last column.
TEST(line_samplers, long_lines_match_samples_taken_alone)
{
    const uint32_t types[4] = {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48};
    struct line_case
    {
        double x0, y0, x1, y1;
        int n;
    };
    // Kept as doubles for the end points below and cast back when the buffer is allocated.
    const double w = 157, h = 93;
    const line_case lines[] = {
        {-20.5, 10.25, w + 20, 30.7, 531},     // across both side edges, shallow
        {0, 0, w - 1, h - 1, 401},             // corner to corner, ends on the last pixels
        {w - 1.0000001, 0.5, 0, h - 1.5, 300}, // right to left, starting a hair inside
        {3.3, -5, 9.1, h + 4, 250},            // steep, across top and bottom
        {40.75, h - 2, 140.25, 0.001, 77},     // upward
        {12, 40, 12, 40, 90},                  // one point repeated
        {0.2, 7.9, w - 1.2, 7.9, 1000},        // along a row, fine steps
        {w - 1, 0, w - 1, h - 1, 93},          // down the last column
        {-1e6, 5, 1e6, 80, 129},               // mostly far outside
        {std::nan(""), 5, 20, 6, 70},          // not a number
        {0, 0, w - 1, h - 1, 1249},            // steps landing on every power of two, from zero
        {w - 1.001, h - 1.3, 0.2, 0.4, 1777},  // down across every power of two, long blocks
    };
    // Each type runs with three row layouts: rows in order, rows reversed, and some rows swapped.
    for (uint32_t type : types)
        for (int layout = 0; layout < 3; layout++)
        {
            test_buffer src;
            ASSERT_FALSE(alloc_pixel_buffer(&src.b, type, int32_t(w), int32_t(h), 72));
            fill_pattern(&src.b, 77u + uint32_t(layout));
            // Only the row pointers are reversed, so the spacing from row to row stays even but
            // changes sign.
            if (layout == 1)
                std::reverse(src.b.rows, src.b.rows + src.b.height);
            // Swaps rows 0 and 7, 9 and 16, and so on up to 81 and 88. The pairs don't overlap,
            // and the spacing between neighbouring row pointers becomes uneven.
            if (layout == 2)
                for (int r = 0; r + 7 < src.b.height; r += 9)
                    std::swap(src.b.rows[r], src.b.rows[r + 7]);
            const int channels = type == pixel_type_rgb24 || type == pixel_type_rgb48 ? 3 : 1;
            const bool eight = type == pixel_type_gray8 || type == pixel_type_rgb24;
            for (const line_case &c : lines)
            {
                const size_t count = size_t(c.n) * size_t(channels);
                // Buffers for both sample widths are made, but only the pair that fits the type is
                // filled and compared.
                std::vector<uint8_t> got8(count), want8(count), cov(size_t(c.n)), want_cov(size_t(c.n));
                std::vector<uint16_t> got16(count), want16(count);
                int first, last;
                switch (type)
                {
                case pixel_type_gray8:
                    sample_line_gray8_coverage(&src.b, c.x0, c.y0, c.x1, c.y1, got8.data(), c.n, 9, &first, &last,
                                               cov.data());
                    break;
                case pixel_type_rgb24:
                    sample_line_rgb24_coverage(&src.b, c.x0, c.y0, c.x1, c.y1, got8.data(), c.n, 1, 2, 3, &first, &last,
                                               cov.data());
                    break;
                case pixel_type_gray16:
                    sample_line_gray16_coverage(&src.b, c.x0, c.y0, c.x1, c.y1, got16.data(), c.n, 9, &first, &last,
                                                cov.data());
                    break;
                default:
                    sample_line_rgb48_coverage(&src.b, c.x0, c.y0, c.x1, c.y1, got16.data(), c.n, 1, 2, 3, &first,
                                               &last, cov.data());
                    break;
                }
                int want_first = -1, want_last = -1;
                // The guard avoids dividing by zero for a single sample.
                const double dx = c.n == 1 ? 0 : (c.x1 - c.x0) / (c.n - 1),
                             dy = c.n == 1 ? 0 : (c.y1 - c.y0) / (c.n - 1);
                double x = c.x0, y = c.y0;
                // Positions are built by repeated addition. That can differ in the last bits from
                // x0 + i * dx, enough to move a sample across an edge, so changing the form can
                // change what is expected.
                for (int i = 0; i < c.n; i++, x += dx, y += dy)
                {
                    const size_t at = size_t(i) * size_t(channels);
                    // The calls above pass 1, 2, 3 as red, green, blue, which land in memory as 3,
                    // 2, 1.
                    const int fallback[3] = {channels == 1 ? 9 : 3, 2, 1}; // stored B, G, R
                    const bool inside = eight ? sampled_alone_for_runs(src.b, channels, x, y, fallback,
                                                                       want8.data() + at, &want_cov[size_t(i)])
                                              : sampled_alone_for_runs(src.b, channels, x, y, fallback,
                                                                       want16.data() + at, &want_cov[size_t(i)]);
                    if (inside)
                    {
                        // The first inside sample sets want_first once, while want_last moves on
                        // with each later one. A line that misses the image leaves both at -1.
                        if (want_first < 0)
                            want_first = i;
                        want_last = i;
                    }
                }
                SCOPED_TRACE(testing::Message() << "type " << type << " layout " << layout << " line " << c.x0 << ","
                                                << c.y0 << " n " << c.n);
                // Must be compared before the plain sampler further down writes its own results
                // into first and last.
                EXPECT_EQ(first, want_first);
                EXPECT_EQ(last, want_last);
                EXPECT_EQ(cov, want_cov);
                if (eight)
                    EXPECT_EQ(got8, want8);
                else
                    EXPECT_EQ(got16, want16);
                // The plain form (fallback outside, not repeated edges) agrees inside.
                if (type == pixel_type_rgb24)
                {
                    // Only samples with coverage 255 are compared. In the edge band the plain form
                    // mixes in the fallback where the coverage form repeats the edge, so the two
                    // rightly differ there.
                    std::vector<uint8_t> plain(count);
                    sample_line_rgb24(&src.b, c.x0, c.y0, c.x1, c.y1, plain.data(), c.n, 1, 2, 3, &first, &last);
                    for (int i = 0; i < c.n; i++)
                        if (want_cov[size_t(i)] == 255)
                            for (int k = 0; k < 3; k++)
                                EXPECT_EQ(plain[size_t(3 * i + k)], want8[size_t(3 * i + k)]) << i;
                }
            }
        }
}

// Lines walked together a block of columns at a time give each line's samples exactly as the
// line sampler alone does: turned rows that cross the edges, lines longer than a block and
// not a whole number of blocks, a group count that does not fill the last group.
TEST(line_samplers, lines_in_blocks_match_one_line_at_a_time)
{
    // sample_line_gray8 and its siblings are the reference here, so this test shows agreement with
    // them rather than correct blending.
    const uint32_t types[4] = {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48};
    const int32_t w = 301, h = 211, n = 331, count = 45;
    const double turn = 0.3, c = std::cos(turn), s = std::sin(turn);
    for (uint32_t type : types)
    {
        test_buffer src;
        ASSERT_FALSE(alloc_pixel_buffer(&src.b, type, w, h, 72));
        fill_pattern(&src.b, 5u);
        const int channels = type == pixel_type_rgb24 || type == pixel_type_rgb48 ? 3 : 1;
        // Depends on the numeric order of the type constants: the two 16-bit types must be at or
        // above pixel_type_gray16 and the two 8-bit types below it.
        const size_t row_bytes = size_t(n) * size_t(channels) * (type >= pixel_type_gray16 ? 2 : 1);
        std::vector<sample_line_ends> lines(static_cast<size_t>(count));
        // The output starts as 0xcd and the reference as 0, so a byte that sample_lines leaves
        // unwritten shows up as a difference.
        std::vector<std::vector<uint8_t>> got(size_t(count), std::vector<uint8_t>(row_bytes, 0xcd));
        std::vector<uint8_t *> outs(static_cast<size_t>(count));
        for (int32_t j = 0; j < count; j++)
        {
            // Every fifth line lies wholly outside; the others cross the image at a turn.
            const double x0 = j % 5 == 4 ? -900 : -40.3 - 4.1 * j * s, y0 = j % 5 == 4 ? -700 : 3.7 * j * c - 30;
            // The lines share one direction, and n - 1 steps over a length of n - 1 make each step
            // one pixel long. Only the start points differ.
            lines[size_t(j)] = {x0, y0, x0 + (n - 1) * c, y0 + (n - 1) * s};
            // These pointers refer into the vectors in got, which must not be resized before
            // sample_lines has run.
            outs[size_t(j)] = got[size_t(j)].data();
        }
        // sample_lines takes the fallback in stored order, blue first. The single-line calls below
        // therefore pass 33, 22, 11, and the gray types use just the first entry, 11.
        const int fallback[3] = {11, 22, 33};
        sample_lines(&src.b, lines.data(), outs.data(), count, n, fallback);
        for (int32_t j = 0; j < count; j++)
        {
            std::vector<uint8_t> want(row_bytes);
            const sample_line_ends &e = lines[size_t(j)];
            auto *want16 = reinterpret_cast<uint16_t *>(want.data());
            int first, last;
            switch (type)
            {
            case pixel_type_gray8:
                sample_line_gray8(&src.b, e.x0, e.y0, e.x1, e.y1, want.data(), n, 11, &first, &last);
                break;
            case pixel_type_rgb24:
                sample_line_rgb24(&src.b, e.x0, e.y0, e.x1, e.y1, want.data(), n, 33, 22, 11, &first, &last);
                break;
            case pixel_type_gray16:
                sample_line_gray16(&src.b, e.x0, e.y0, e.x1, e.y1, want16, n, 11, &first, &last);
                break;
            default: sample_line_rgb48(&src.b, e.x0, e.y0, e.x1, e.y1, want16, n, 33, 22, 11, &first, &last); break;
            }
            // Compares raw bytes for both sample widths, including the lines that hold nothing but
            // fallback.
            ASSERT_EQ(got[size_t(j)], want) << "type " << type << " line " << j;
        }
    }
}

TEST(line_samplers, bilevel_nearest_and_coverage)
{
    test_buffer bits;
    ASSERT_FALSE(alloc_pixel_buffer(&bits.b, pixel_type_bilevel, 4, 2, 72));
    // The highest bit is the leftmost pixel: 0x50 is 0101 0000.
    bits.b.rows[0][0] = 0x50; // pixels 1 and 3 white
    bits.b.rows[1][0] = 0x50;
    // Twelve samples at one bit each need two bytes, whereas coverage takes a whole byte per
    // sample.
    uint8_t out[2] = {0, 0}, cov[12];
    int first, last;
    // x from -2 to 3.5 in steps of 0.5: -2 -1.5 -1 -0.5 0 0.5 1 1.5 2 2.5 3 3.5
    sample_line_bilevel(&bits.b, -2, 0, 3.5, 0, out, 12, 200, &first, &last);
    // Nearest: -2,-1.5,-1 fallback(1); -0.5 -> 0 (black); 0 -> 0; 0.5 -> 1 (white); 1 -> 1 white;
    // 1.5 -> 2 black; 2 -> 2 black; 2.5 -> 3 white; 3 -> white; 3.5 -> 4 fallback.
    EXPECT_EQ(out[0], 0xE6); // 1110 0110
    // Samples 8 to 11 fill the high half. The low half lies past the end of the line and keeps its
    // initial zeros.
    EXPECT_EQ(out[1], 0x70); // 0111 (0000)
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 10);
    sample_line_bilevel_coverage(&bits.b, -2, 0, 3.5, 0, out, 12, 0, &first, &last, cov);
    // The coverage form counts a sample as inside from x = -1 up to just below the width, so its
    // range is wider than the 3 to 10 of nearest sampling.
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 11);
    EXPECT_EQ(cov[0], 0);
    // x = -0.5 is half inside, although its nearest pixel is column 0.
    EXPECT_EQ(cov[3], 128);
}

TEST(polygons, spans_even_odd_and_clipping)
{
    int sq_x[4] = {2, 8, 8, 2}, sq_y[4] = {2, 2, 8, 8};
    int spans[8];
    // Row 5 crosses the square's two upright sides. The result is the number of spans, each stored
    // as a start and an end.
    EXPECT_EQ(get_polygon_spans(5, 4, sq_x, sq_y, 0, 100, spans), 1);
    EXPECT_EQ(spans[0], 2);
    EXPECT_EQ(spans[1], 8);
    // Limits of 4 and 6 cut the span from 2..8 down to 4..6.
    EXPECT_EQ(get_polygon_spans(5, 4, sq_x, sq_y, 4, 6, spans), 1);
    EXPECT_EQ(spans[0], 4);
    EXPECT_EQ(spans[1], 6);
    // A row below the polygon and limits wholly to its right both give no span, not an empty one.
    EXPECT_EQ(get_polygon_spans(20, 4, sq_x, sq_y, 0, 100, spans), 0);
    EXPECT_EQ(get_polygon_spans(5, 4, sq_x, sq_y, 20, 100, spans), 0);

    // A five-pointed star drawn through every second point: the centre stays empty.
    test_buffer g;
    ASSERT_FALSE(alloc_pixel_buffer(&g.b, pixel_type_gray8, 100, 100, 72));
    double xs[5], ys[5];
    for (int i = 0; i < 5; i++)
    {
        // Each corner is 144 degrees on from the last, which makes the edges cross. The centre is
        // enclosed twice, so the even-odd rule leaves it empty.
        double a = M_PI / 2 + i * 4 * M_PI / 5;
        xs[i] = 50 + 40 * std::cos(a);
        ys[i] = 50 + 40 * std::sin(a);
    }
    ASSERT_FALSE(fill_polygon(&g.b, xs, ys, 5, 255, 255, 255, 4, 0, nullptr));
    EXPECT_EQ(g.b.rows[50][50], 0);
    // The first corner, at 90 degrees, lies at (50, 90), so row 85 is just within that point.
    EXPECT_EQ(g.b.rows[85][50], 255); // inside the top point
    EXPECT_EQ(g.b.rows[5][5], 0);
}

TEST(polygons, fill_blends_coverage_transparency_and_mask)
{
    test_buffer rgb, mask;
    ASSERT_FALSE(alloc_pixel_buffer(&rgb.b, pixel_type_rgb24, 20, 20, 72));
    ASSERT_FALSE(alloc_pixel_buffer(&mask.b, pixel_type_gray8, 20, 20, 72));
    // Mask value 255 stops the paint at this pixel. The rest of the mask is expected to be 0 from
    // allocation and lets the paint through.
    mask.b.rows[10][10] = 255; // fully held back
    double xs[4] = {4.5, 15.5, 15.5, 4.5}, ys[4] = {4.5, 4.5, 15.5, 15.5};
    ASSERT_FALSE(fill_polygon(&rgb.b, xs, ys, 4, 255, 0, 0, 4, 0, &mask.b));
    // Offset 2 is red, the only channel of the fill colour that isn't 0.
    EXPECT_EQ(px8(rgb.b, 10, 8)[2], 255);
    EXPECT_EQ(px8(rgb.b, 10, 8)[0], 0);
    EXPECT_EQ(px8(rgb.b, 10, 10)[2], 0);
    EXPECT_GT(px8(rgb.b, 4, 10)[2], 0); // half-covered edge column
    EXPECT_LT(px8(rgb.b, 4, 10)[2], 255);
    EXPECT_EQ(px8(rgb.b, 2, 10)[2], 0);
    // Transparency 255 paints nothing; a polygon wholly outside changes nothing.
    test_buffer g16;
    ASSERT_FALSE(alloc_pixel_buffer(&g16.b, pixel_type_gray16, 20, 20, 72));
    // The two fills that must change nothing come first and are checked together against a zeroed
    // buffer. The visible fill has to follow that check.
    ASSERT_FALSE(fill_polygon(&g16.b, xs, ys, 4, 255, 255, 255, 2, 255, nullptr));
    double ox[3] = {-50, -10, -30}, oy[3] = {-50, -50, -10};
    ASSERT_FALSE(fill_polygon(&g16.b, ox, oy, 3, 255, 255, 255, 2, 0, nullptr));
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 20; x++)
            ASSERT_EQ(px16(g16.b, x, y)[0], 0);
    ASSERT_FALSE(fill_polygon(&g16.b, xs, ys, 4, 255, 255, 255, 2, 0, nullptr));
    // Fill colours are given in 8 bits, and 255 must reach the full 16-bit value 65535.
    EXPECT_EQ(px16(g16.b, 10, 10)[0], 65535);

    // Corner coordinates are finer than pixels in this call: the side at 9 ends within pixel 3,
    // which is partly covered, while pixel 0 is full and pixel 5 gets nothing.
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
    // A line of no length has no direction, so it must come out as a round dot. Its width of 10
    // matches a circular spot of radius 5.
    ASSERT_FALSE(draw_thick_line(&a.b, 20, 20, 20, 20, 10, &white));
    paint_spot(&b.b, 20, 20, 5, 255, 255, 255, spot_circle);
    EXPECT_TRUE(same_rows(a.b, b.b));
    test_buffer line;
    ASSERT_FALSE(alloc_pixel_buffer(&line.b, pixel_type_rgb48, 40, 40, 72));
    rgb_color red{255, 0, 0};
    ASSERT_FALSE(draw_thick_line(&line.b, 5, 20, 35, 20, 6, &red));
    EXPECT_EQ(px16(line.b, 20, 20)[2], 65535);
    // Width 6 reaches about 3 rows to each side of row 20, so row 22 is painted and row 26 is not.
    EXPECT_EQ(px16(line.b, 20, 22)[2], 65535);
    EXPECT_EQ(px16(line.b, 20, 26)[2], 0);
    EXPECT_EQ(px16(line.b, 3, 20)[2], 65535); // round end reaches past the end point
}

} // namespace
