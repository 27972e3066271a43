// Checkerboard and Star through their lines: sizes, types, cell colours and wedge directions, and
// Star against its definition, sample by sample.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "image/resample.h"
#include "platform/unicode.h"
#include "tests/transformations/run_entry_fixture.h"

namespace
{

class test_patterns_test : public run_entry_test
{
protected:
    test_patterns_test() : run_entry_test(u"checkerboard", u"Pattern", 4, 4) {}

    uint8_t run_pattern(const char16_t *command, const std::u16string &keys)
    {
        return run_line(run_entry_of(command), nullptr, result, std::u16string(command) + u" 0" + keys);
    }
    const uint8_t *at(int32_t x, int32_t y) const
    {
        return result->output.rows[y] + x * (result->output.type == pixel_type_rgb24 ? 3 : 1);
    }
};

TEST_F(test_patterns_test, checkerboard_sizes_and_types)
{
    struct size_case
    {
        const char16_t *keys;
        uint8_t failed;
        uint32_t type;
        int32_t width, height;
    } cases[] = {
        {u"", 0, pixel_type_gray8, 800, 800},
        {u" ncols 3 nrows 2 cell_width 10 line_width 2", 0, pixel_type_gray8, 38, 26},
        // A coloured line counts even when no line is drawn.
        {u" line_color ff", 0, pixel_type_rgb24, 800, 800},
        {u" color1 80ff", 0, pixel_type_rgb24, 800, 800},
        // Sizes beyond a buffer, and none at all, are refused rather than wrapped.
        {u" ncols 100000 cell_width 100000", 1, 0, 0, 0},
        {u" ncols 0", 1, 0, 0, 0},
        {u" line_width -1", 1, 0, 0, 0},
    };
    for (const size_case &c : cases)
    {
        SCOPED_TRACE(utf16_to_utf8(c.keys));
        ASSERT_EQ(run_pattern(u"checkerboard", c.keys), c.failed);
        if (c.failed)
            continue;
        EXPECT_EQ(result->output.type, c.type);
        EXPECT_EQ(result->output.width, c.width);
        EXPECT_EQ(result->output.height, c.height);
        EXPECT_EQ(result->output.resolution, 100.0);
    }
}

TEST_F(test_patterns_test, checkerboard_cells_and_lines)
{
    ASSERT_EQ(run_pattern(u"checkerboard", u""), 0);
    EXPECT_EQ(*at(0, 0), 0) << "bottom-left cell black";
    EXPECT_EQ(*at(100, 0), 255);
    EXPECT_EQ(*at(99, 99), 0);
    EXPECT_EQ(*at(100, 100), 0);
    EXPECT_EQ(*at(799, 799), 0);

    ASSERT_EQ(run_pattern(u"checkerboard", u" ncols 3 nrows 2 cell_width 10 line_width 2 color1 ff color2 ff00 "
                                           u"line_color 808080"),
              0);
    ASSERT_EQ(result->output.type, pixel_type_rgb24);
    auto bgr = [&](int32_t x, int32_t y) {
        const uint8_t *p = at(x, y);
        return p[0] << 16 | p[1] << 8 | p[2];
    };
    const int red = 0x0000ff, green = 0x00ff00, gray = 0x808080;
    // Lines two pixels wide around and between the cells: columns 0-1, 12-13, 24-25, 36-37.
    for (int32_t x : {0, 1, 12, 13, 24, 25, 36, 37})
        EXPECT_EQ(bgr(x, 5), gray) << x;
    for (int32_t y : {0, 1, 12, 13, 24, 25})
        EXPECT_EQ(bgr(5, y), gray) << y;
    EXPECT_EQ(bgr(2, 2), green) << "k + l even: color2";
    EXPECT_EQ(bgr(14, 2), red);
    EXPECT_EQ(bgr(26, 14), red) << "top right, k 1, l 2: color1";
    EXPECT_EQ(bgr(35, 23), red);
}

TEST_F(test_patterns_test, star_size_and_wedges)
{
    ASSERT_EQ(run_pattern(u"star", u" nx 64 ny 48 nrays 4"), 0);
    EXPECT_EQ(result->output.type, pixel_type_gray8);
    EXPECT_EQ(result->output.width, 64);
    EXPECT_EQ(result->output.height, 48);
    EXPECT_EQ(result->output.resolution, 360.0);
    // Four quadrant wedges: white around the horizontals, black around the verticals, the
    // borders on the diagonals; a non-square image keeps the angles.
    EXPECT_EQ(*at(63, 24), 255);
    EXPECT_EQ(*at(0, 24), 255);
    EXPECT_EQ(*at(32, 47), 0);
    EXPECT_EQ(*at(32, 0), 0);
    EXPECT_EQ(*at(40, 2), 0) << "steeper than the diagonal";
    EXPECT_EQ(*at(60, 14), 255);
    // Five wedges: the two that meet along the leftward horizontal are both white.
    ASSERT_EQ(run_pattern(u"star", u" nx 64 ny 64 nrays 5"), 0);
    EXPECT_EQ(*at(0, 33), 255);
    EXPECT_EQ(*at(0, 30), 255);
    EXPECT_EQ(*at(63, 32), 255);
    // Refused rather than wrapped.
    EXPECT_EQ(run_pattern(u"star", u" nx 600000000"), 1);
    EXPECT_EQ(run_pattern(u"star", u" ny 0"), 1);
}

TEST_F(test_patterns_test, star_wedges_alternate_and_their_borders_are_antialiased)
{
    const double centre = 31.5, pi = 3.14159265358979;
    for (int rays : {4, 6, 8, 12})
    {
        SCOPED_TRACE(rays);
        ASSERT_EQ(run_pattern(u"star", u" nx 64 ny 64 nrays " + utf8_to_utf16(std::to_string(rays))), 0);
        // Wedge k, centred on the direction 2 pi k / rays, is white when k is even.
        for (int k = 0; k < rays; k++)
        {
            const double a = 2 * pi * k / rays;
            const int32_t x = int32_t(std::lround(centre + 24 * std::cos(a)));
            const int32_t y = int32_t(std::lround(centre + 24 * std::sin(a)));
            EXPECT_EQ(*at(x, y), k % 2 ? 0 : 255) << k;
        }
    }
    // Four wedges: a pixel centred on a diagonal mixes both sides, three pixels off it is pure.
    ASSERT_EQ(run_pattern(u"star", u" nx 64 ny 64 nrays 4"), 0);
    for (auto [x, y] : {std::pair{40, 40}, std::pair{40, 23}, std::pair{23, 23}, std::pair{23, 40}})
    {
        EXPECT_GT(*at(x, y), 64) << x << "," << y;
        EXPECT_LT(*at(x, y), 192) << x << "," << y;
    }
    EXPECT_EQ(*at(44, 40), 255) << "below the diagonal: the rightward wedge";
    EXPECT_EQ(*at(40, 44), 0) << "above it: the upward wedge";
}

// The star is the four-times grid of point samples, each white for an even wedge number
// round(atan2(y, x) / 2 pi * rays), reduced by Bicubic with parameter -1.
TEST_F(test_patterns_test, star_is_its_fine_point_samples_reduced_by_bicubic)
{
    const double pi = 3.14159265358979323846;
    struct star_case
    {
        int nx, ny, rays;
    } cases[] = {{40, 40, 80}, {37, 23, 7}, {16, 64, 1000}, {3, 2, 2}};
    for (const star_case &c : cases)
    {
        SCOPED_TRACE(c.rays);
        pixel_buffer fine{}, expected{};
        ASSERT_FALSE(alloc_pixel_buffer(&fine, pixel_type_gray8, 4 * c.nx, 4 * c.ny, 360));
        for (int j = 0; j < 4 * c.ny; j++)
            for (int i = 0; i < 4 * c.nx; i++)
            {
                const double x = i - (4.0 * c.nx - 1) / 2, y = j - (4.0 * c.ny - 1) / 2;
                const long e = std::lround(std::atan2(y, x) / (2 * pi) * c.rays);
                fine.rows[j][i] = e % 2 == 0 ? 255 : 0;
            }
        ASSERT_FALSE(resample_image(&fine, &expected, c.nx, c.ny, 360, resample_bicubic, -1.0, false));
        ASSERT_EQ(run_pattern(u"star", u" nx " + utf8_to_utf16(std::to_string(c.nx)) + u" ny " +
                                           utf8_to_utf16(std::to_string(c.ny)) + u" nrays " +
                                           utf8_to_utf16(std::to_string(c.rays))),
                  0);
        int differ = 0;
        for (int j = 0; j < c.ny; j++)
            for (int i = 0; i < c.nx; i++)
                differ += *at(i, j) != expected.rows[j][i];
        EXPECT_EQ(differ, 0);
        free_pixel_buffer(&fine);
        free_pixel_buffer(&expected);
    }
}

} // namespace
