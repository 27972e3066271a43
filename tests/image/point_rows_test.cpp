// Point rows: a row of separate points sampled at once gives, point for point, what the point
// samplers give one at a time, for every type, inside runs, edge bands, far points, points
// that are not numbers, runs spread over many rows and rows that are not evenly spaced.
#include "image/pixel_primitives.h"
#include "image/point_samplers.h"

#include "tests/image/pixel_test_support.h"
#include "tests/support/row_vectors_scope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Every point of the row sampled by the type's point sampler.
void sample_one_by_one(const pixel_buffer &b, const std::vector<double> &xs, const std::vector<double> &ys,
                       const int fallback[3], std::vector<int> *out)
{
    const int channels = b.type == pixel_type_rgb24 || b.type == pixel_type_rgb48 ? 3 : 1;
    out->assign(xs.size() * size_t(channels), 0);
    for (size_t i = 0; i < xs.size(); i++)
    {
        int *o = out->data() + size_t(channels) * i;
        switch (b.type)
        {
        case pixel_type_gray8: o[0] = sample_gray8(&b, xs[i], ys[i], fallback[0]); break;
        case pixel_type_gray16: o[0] = sample_gray16(&b, xs[i], ys[i], fallback[0]); break;
        case pixel_type_rgb24:
            sample_rgb24(&b, xs[i], ys[i], &o[2], &o[1], &o[0], fallback[2], fallback[1], fallback[0]);
            break;
        default: sample_rgb48(&b, xs[i], ys[i], &o[2], &o[1], &o[0], fallback[2], fallback[1], fallback[0]); break;
        }
    }
}

void sample_as_row(const pixel_buffer &b, const std::vector<double> &xs, const std::vector<double> &ys,
                   const int fallback[3], std::vector<int> *out)
{
    const int n = int(xs.size());
    const bool colour = b.type == pixel_type_rgb24 || b.type == pixel_type_rgb48;
    const size_t count = xs.size() * (colour ? 3 : 1);
    // One sample past the end, which must stay as it is.
    std::vector<uint8_t> bytes(count + 1, 0xa5);
    std::vector<uint16_t> words(count + 1, 0xa5a5);
    switch (b.type)
    {
    case pixel_type_gray8: sample_points_gray8(&b, xs.data(), ys.data(), n, fallback[0], bytes.data()); break;
    case pixel_type_rgb24: sample_points_rgb24(&b, xs.data(), ys.data(), n, fallback, bytes.data()); break;
    case pixel_type_gray16: sample_points_gray16(&b, xs.data(), ys.data(), n, fallback[0], words.data()); break;
    default: sample_points_rgb48(&b, xs.data(), ys.data(), n, fallback, words.data()); break;
    }
    const bool wide = b.type == pixel_type_gray16 || b.type == pixel_type_rgb48;
    EXPECT_EQ(wide ? words[count] : bytes[count], wide ? 0xa5a5 : 0xa5);
    out->assign(count, 0);
    for (size_t i = 0; i < count; i++)
        (*out)[i] = wide ? words[i] : bytes[i];
}

// Rows of points of several kinds over a w x h buffer.
std::vector<std::pair<std::vector<double>, std::vector<double>>> point_rows(int32_t w, int32_t h)
{
    std::vector<std::pair<std::vector<double>, std::vector<double>>> rows;
    std::mt19937 random(7);
    auto uniform = [&random](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // A turned line, wholly inside, of lengths about the run and the vector step.
    for (int n : {1, 7, 8, 63, 64, 65, 200})
    {
        std::vector<double> xs, ys;
        for (int i = 0; i < n; i++)
            xs.push_back(0.3 + i * (w - 1.7) / 200.0), ys.push_back(h * 0.2 + i * (h * 0.5) / 200.0);
        rows.emplace_back(xs, ys);
    }
    // Lines inside that keep a column from the left edge, from column 1 and from just short of
    // the last column: their neighbours are read a pair at a time.
    for (auto [from, to] : {std::pair{1.0, w - 1.2}, std::pair{w - 1.0 - 1e-6, 1.0}})
    {
        std::vector<double> xs, ys;
        for (int i = 0; i < 72; i++)
            xs.push_back(from + (to - from) * i / 71.0), ys.push_back(h * 0.7 - i * (h * 0.5) / 71.0);
        rows.emplace_back(xs, ys);
    }
    // A turned line leaving the buffer on every side.
    {
        std::vector<double> xs, ys;
        for (int i = 0; i < 300; i++)
            xs.push_back(-3 + i * (w + 6.0) / 299.0), ys.push_back(h + 2.5 - i * (h + 5.0) / 299.0);
        rows.emplace_back(xs, ys);
    }
    // Scattered points inside: each run spreads over most rows.
    {
        std::vector<double> xs, ys;
        for (int i = 0; i < 256; i++)
            xs.push_back(uniform(0, w - 1)), ys.push_back(uniform(0, h - 1));
        rows.emplace_back(xs, ys);
    }
    // Points on and about the edges, whole and fractional, and the odd ones.
    {
        const double edge_x[] = {0, 1, 2, w - 2.0, w - 1.0, w - 1.0 - 1e-9, w - 0.5, double(w), -0.5, -1, -1.0 - 1e-9};
        const double edge_y[] = {0, 0.25, h - 2.0, h - 1.0, h - 1.0 - 1e-9, h - 0.5, double(h), -0.5, -1};
        std::vector<double> xs, ys;
        for (double x : edge_x)
            for (double y : edge_y)
                xs.push_back(x), ys.push_back(y);
        for (double odd : {nan, inf, -inf, 1e300, -1e300})
        {
            xs.push_back(odd), ys.push_back(1);
            xs.push_back(1), ys.push_back(odd);
        }
        rows.emplace_back(xs, ys);
    }
    // One odd point in a run otherwise inside.
    for (double odd : {nan, -0.25, double(w - 1)})
    {
        std::vector<double> xs, ys;
        for (int i = 0; i < 64; i++)
            xs.push_back(2.5 + i * 0.01), ys.push_back(1.5 + i * 0.003);
        xs[40] = odd;
        rows.emplace_back(xs, ys);
    }
    return rows;
}

TEST(point_rows, every_point_is_what_the_point_sampler_gives)
{
    struct size_case
    {
        int32_t w, h;
    };
    const size_case sizes[] = {{37, 23}, {300, 9}, {2, 2}, {1, 5}, {6, 1}};
    const uint32_t types[] = {pixel_type_gray8, pixel_type_rgb24, pixel_type_gray16, pixel_type_rgb48};
    for (const size_case &size : sizes)
        for (uint32_t type : types)
        {
            test_buffer b(type, size.w, size.h);
            fill_pattern(&b.b, 5);
            const bool wide = type == pixel_type_gray16 || type == pixel_type_rgb48;
            const int fallback[3] = {wide ? 1000 : 10, wide ? 30000 : 120, wide ? 65535 : 255};
            for (bool swapped : {false, true})
            {
                // Rows out of their order in memory: runs over them cannot take one spacing.
                if (swapped && size.h >= 4)
                    std::swap(b.b.rows[1], b.b.rows[2]);
                int row_index = 0;
                for (const auto &[xs, ys] : point_rows(size.w, size.h))
                {
                    std::vector<int> expected, seen;
                    sample_one_by_one(b.b, xs, ys, fallback, &expected);
                    sample_as_row(b.b, xs, ys, fallback, &seen);
                    ASSERT_EQ(seen.size(), expected.size());
                    for (size_t i = 0; i < seen.size(); i++)
                        ASSERT_EQ(seen[i], expected[i])
                            << "type " << type << ", " << size.w << " x " << size.h << ", row " << row_index
                            << ", sample " << i << (swapped ? ", rows swapped" : "");
                    row_index++;
                }
                if (swapped && size.h >= 4)
                    std::swap(b.b.rows[1], b.b.rows[2]);
            }
        }
}

// Every ordered pair of 8-bit neighbours, side by side and one above the other, blended at
// weights spread over 0..255, as the point sampler blends them: a buffer whose row (or column)
// d holds the pairs (a, a + d) at every a.
TEST(point_rows, rgb8_neighbour_pairs_blend_as_the_point_sampler_does)
{
    const int fallback[3] = {0, 0, 0};
    for (bool across : {true, false})
    {
        // Pair a of line d lies at 1 + 2a along the line; the first column or row is padding.
        const int32_t along = 2 * 256 + 2, lines = 257;
        test_buffer b(pixel_type_rgb24, across ? along : lines, across ? lines : along);
        for (int32_t y = 0; y < b.b.height; y++)
            for (int32_t x = 0; x < b.b.width; x++)
            {
                const int d = across ? y : x, t = across ? x : y, a = (t - 1) >> 1;
                const int v = t == 0 ? 77 : t & 1 ? a & 255 : (a + d) & 255;
                uint8_t *p = b.b.rows[y] + 3 * x;
                p[0] = uint8_t(v);
                p[1] = uint8_t(255 - v);
                p[2] = uint8_t(v * 7 + d);
            }
        for (int d = 0; d < 256; d++)
            for (int j = 0; j < 8; j++)
            {
                std::vector<double> xs(256), ys(256);
                for (int a = 0; a < 256; a++)
                {
                    const double at = 1 + 2 * a + ((a + 32 * j + d) & 255) / 256.0;
                    xs[size_t(a)] = across ? at : d;
                    ys[size_t(a)] = across ? d : at;
                }
                std::vector<int> expected, seen;
                sample_one_by_one(b.b, xs, ys, fallback, &expected);
                sample_as_row(b.b, xs, ys, fallback, &seen);
                ASSERT_EQ(seen, expected) << (across ? "across" : "down") << ", line " << d << ", weights " << j;
            }
    }
}

// 16-bit neighbours, a quarter of them at the ends of the range so that differences reach
// +-65535, blended at every pair of weights as the point sampler blends them, with the vector
// rows and without.
TEST(point_rows, sixteen_bit_neighbours_blend_as_the_point_sampler_does_at_every_weight)
{
    const int fallback[3] = {0, 0, 0};
    for (uint32_t type : {pixel_type_gray16, pixel_type_rgb48})
    {
        test_buffer b(type, 67, 9);
        std::mt19937 random(3);
        const int samples = type == pixel_type_rgb48 ? 3 : 1;
        for (int32_t y = 0; y < 9; y++)
            for (int32_t i = 0; i < 67 * samples; i++)
            {
                const uint32_t r = random();
                reinterpret_cast<uint16_t *>(b.b.rows[y])[i] = uint16_t(r % 4 == 0 ? (r & 16 ? 65535 : 0) : r >> 8);
            }
        for (int bits : {512, 0})
        {
            const row_vectors_scope scope(bits);
            for (int wy = 0; wy < 256; wy++)
            {
                std::vector<double> xs(256), ys(256);
                for (int wx = 0; wx < 256; wx++)
                {
                    xs[size_t(wx)] = (wx * 13 + wy) % 65 + wx / 256.0;
                    ys[size_t(wx)] = (wx + wy) % 8 + wy / 256.0;
                }
                std::vector<int> expected, seen;
                sample_one_by_one(b.b, xs, ys, fallback, &expected);
                sample_as_row(b.b, xs, ys, fallback, &seen);
                ASSERT_EQ(seen, expected) << type << ", " << bits << " bits, weight y " << wy;
            }
        }
    }
}

TEST(point_rows, a_buffer_without_rows_gives_the_fallback)
{
    pixel_buffer empty{};
    empty.type = pixel_type_rgb24;
    empty.width = 4;
    empty.height = 4;
    const double xs[2] = {1, 2}, ys[2] = {1, 2};
    const int fallback[3] = {1, 2, 3};
    uint8_t out[6] = {};
    sample_points_rgb24(&empty, xs, ys, 2, fallback, out);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(out[i], fallback[i % 3]);
}

} // namespace
