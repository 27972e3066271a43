// Shapes joined into masks: coverage, the combine rule, and the same bytes on any thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "image/strip_runner.h"
#include "tests/masks/mask_test_support.h"
#include "masks/mask_shapes.h"
#include "tests/support/test_buffer.h"

namespace
{

// With full set to the full-scale value the result is an area in pixels, partly covered ones
// counting as fractions. With full = 1 it is the plain sum of the values.
double sum_mask(const pixel_buffer *m, double full)
{
    double s = 0;
    for (int y = 0; y < m->height; y++)
        for (int x = 0; x < m->width; x++)
            s += mask_at(m, x, y) / full;
    return s;
}

TEST(mask_shapes, full_pixels_reach_full_scale_at_both_depths)
{
    for (uint32_t type : {pixel_type_gray8, pixel_type_gray16})
    {
        test_buffer src(type, 20, 10), dst(type, 20, 10);
        // Coordinates are in fifths of a pixel: 10 to 50 covers columns 2 to 9 and 10 to 30 covers
        // rows 2 to 5. The far edge is exclusive, so column 10 stays 0, and the sum is exactly 8 *
        // 4 = 32.
        ASSERT_FALSE(mask_rotated_rectangle(10, 50, 10, 30, 0, src.get(), dst.get(), mask_combine_add));
        const int full = type == pixel_type_gray16 ? 65535 : 255;
        EXPECT_EQ(mask_at(dst.get(), 2, 2), full);
        EXPECT_EQ(mask_at(dst.get(), 9, 5), full);
        EXPECT_EQ(mask_at(dst.get(), 10, 5), 0);
        EXPECT_EQ(mask_at(dst.get(), 1, 2), 0);
        EXPECT_EQ(sum_mask(dst.get(), full), 8 * 4);
    }
}

TEST(mask_shapes, oval_area_is_that_of_the_ellipse)
{
    test_buffer src(pixel_type_gray8, 600, 400), dst(pixel_type_gray8, 600, 400);
    // a = 200, b = 100 around (300, 200), in fifth-pixel units.
    ASSERT_FALSE(mask_rotated_oval(5 * 100, 5 * 500, 5 * 100, 5 * 300, 0.3, src.get(), dst.get(), mask_combine_add));
    const double area = sum_mask(dst.get(), 255);
    // Turning by 0.3 does not change the area, and the turned oval still fits inside the mask. The
    // expected value is about 62832 pixels, with 1% allowed for the stepped outline.
    EXPECT_NEAR(area, M_PI * 200 * 100, M_PI * 200 * 100 * 0.01);
}

TEST(mask_shapes, combine_modes_follow_the_rule)
{
    const struct
    {
        int mode;
        // With coverage 255 inside and 0 outside, add takes the maximum, subtract stops at 0,
        // overlap takes the minimum, and invert is an exclusive or: 128 ^ 255 = 127.
        int inside, outside; // on a source of 128
    } cases[] = {
        {mask_combine_add, 255, 128},
        {mask_combine_subtract, 0, 128},
        {mask_combine_overlap, 128, 0},
        {mask_combine_invert, 127, 128},
    };
    for (const auto &c : cases)
    {
        test_buffer src(pixel_type_gray8, 10, 4), dst(pixel_type_gray8, 10, 4);
        fill_gray8(src.get(), [](int, int) { return 128; });
        // Columns 2..4 full; column 5 half covered (x from 25 to 27.5 of 30 fifth-pixels).
        const int xs[4] = {10, 10, 27, 27}, ys[4] = {0, 20, 20, 0};
        ASSERT_FALSE(rasterize_mask_polygon(xs, ys, 4, src.get(), dst.get(), c.mode));
        EXPECT_EQ(mask_at(dst.get(), 3, 1), c.inside) << c.mode;
        EXPECT_EQ(mask_at(dst.get(), 8, 1), c.outside) << c.mode;
        // Column 5 sees sub-columns 25, 26 inside (centres 25.5, 26.5 < 27): 2/5 of 255.
        const int cov = 102;
        // The four results are 128, 128 - 102 = 26, 102 and 128 ^ 102 = 230, so each mode gives a
        // different value at the partly covered edge.
        const int edge = c.mode == mask_combine_add        ? std::max(128, cov)
                         : c.mode == mask_combine_subtract ? 128 - cov
                         : c.mode == mask_combine_overlap  ? std::min(128, cov)
                                                           : (128 ^ cov);
        EXPECT_EQ(mask_at(dst.get(), 5, 1), edge) << c.mode;
    }
}

TEST(mask_shapes, shapes_beside_or_above_the_mask)
{
    test_buffer src(pixel_type_gray8, 8, 8), dst(pixel_type_gray8, 8, 8);
    // Source and destination hold different values, which tells a pixel left alone (77) from one
    // copied from the source (9).
    fill_gray8(src.get(), [](int, int) { return 9; });
    fill_gray8(dst.get(), [](int, int) { return 77; });
    // Wholly to the right: untouched in every mode.
    for (int mode = 0; mode < 4; mode++)
    {
        // 100 to 120 fifths is columns 20 to 23, beyond a mask 8 pixels wide. Having nothing to
        // draw is not a failure, so false is still expected.
        ASSERT_FALSE(mask_rotated_rectangle(100, 120, 5, 20, 0, src.get(), dst.get(), mode));
        EXPECT_EQ(mask_at(dst.get(), 0, 0), 77);
    }
    // Above the mask, within its columns: only overlap clears everything.
    ASSERT_FALSE(mask_rotated_rectangle(5, 20, 100, 120, 0, src.get(), dst.get(), mask_combine_add));
    // Still 77 and not 9: with add, a shape above the mask does not even cause the source to be
    // copied.
    EXPECT_EQ(mask_at(dst.get(), 0, 0), 77);
    ASSERT_FALSE(mask_rotated_rectangle(5, 20, 100, 120, 0, src.get(), dst.get(), mask_combine_overlap));
    EXPECT_EQ(sum_mask(dst.get(), 1), 0);
    // A zero-area polygon covers nothing: add returns the source, overlap all 0.
    const int xs[3] = {10, 20, 30}, ys[3] = {10, 10, 10};
    ASSERT_FALSE(rasterize_mask_polygon(xs, ys, 3, src.get(), dst.get(), mask_combine_add));
    // Here the source is copied, unlike for the shape above the mask: 64 pixels of 9 replace the
    // zeros left by overlap.
    EXPECT_EQ(sum_mask(dst.get(), 1), 9 * 64);
    ASSERT_FALSE(rasterize_mask_polygon(xs, ys, 3, src.get(), dst.get(), mask_combine_overlap));
    EXPECT_EQ(sum_mask(dst.get(), 1), 0);
}

TEST(mask_shapes, identical_bytes_on_one_and_eight_threads)
{
    test_buffer src(pixel_type_gray16, 301, 203);
    // The cast wraps at 65536, so the ramp folds over: the last pixel is 300 * 211 + 202 * 97 =
    // 82894, stored as 17358.
    for (int y = 0; y < 203; y++)
        for (int x = 0; x < 301; x++)
            reinterpret_cast<uint16_t *>(src.get()->rows[y])[x] = uint16_t(x * 211 + y * 97);
    // Both outputs start empty, and the first spline call gives them their size and type. Being
    // plain buffers, they are freed by hand at the end.
    pixel_buffer out[2] = {};
    const int threads[2] = {1, 8};
    mask_point_list points{};
    // Steps of 2.1 radians are about a third of a turn, so the seven points go round more than
    // twice and the outline crosses itself. All of them lie inside the mask.
    for (int i = 0; i < 7; i++)
        append_mask_point(&points, 150 + 140 * std::cos(i * 2.1), 100 + 95 * std::sin(i * 2.1), -1);
    for (int t = 0; t < 2; t++)
    {
        set_processor_count(threads[t]);
        for (int mode = 0; mode < 4; mode++)
        {
            ASSERT_FALSE(mask_spline_from_points(&points, points.count, src.get(), &out[t], mode));
            // Source and destination are the same buffer from here on, so combining in place is
            // tested as well. The shifted modes let each of the three shape functions run in all
            // four modes.
            ASSERT_FALSE(mask_polygon_from_points(&points, points.count, &out[t], &out[t], (mode + 1) % 4));
            ASSERT_FALSE(mask_rotated_oval(20, 1400, 30, 900, 1.1, &out[t], &out[t], mode ^ 1));
        }
    }
    set_processor_count(0);
    // Compares the 301 two-byte pixels of each row, and so ignores any padding behind them.
    for (int y = 0; y < 203; y++)
        ASSERT_EQ(std::memcmp(out[0].rows[y], out[1].rows[y], 301 * 2), 0) << y;
    free_pixel_buffer(&out[0]);
    free_pixel_buffer(&out[1]);
    free_mask_point_list(&points);
}

} // namespace
