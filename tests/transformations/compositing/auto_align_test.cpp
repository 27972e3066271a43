// Auto Align on a textured image and moved copies of it, the detectors' edges, and the messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "image/blur_engine.h"
#include "image/point_samplers.h"
#include "tests/image/image_tree_fixture.h"
#include "transformations/compositing/alignment_transform.h"
#include "transformations/compositing/auto_align.h"

namespace
{

// Runs the automatic alignment on a generated texture and on copies moved by a known shift or
// turn, then compares the overlay points it writes with positions computed from the base points.
// Setup builds the texture, while each test that needs the moved image fills it first. The
// alignment returns false for success, and also for requests it ignores, so the tests check the
// points and the reported text too. The last test looks at one detector's response directly.
class auto_align_test : public image_tree_test
{
protected:
    pixel_buffer texture{}, moved{};
    double bx[61] = {}, by[61] = {}, ox[61] = {}, oy[61] = {};

    void SetUp() override
    {
        image_tree_test::SetUp();
        clear_pixel_buffer(&texture);
        clear_pixel_buffer(&moved);
        // Blurred noise stretched back to the full range: blobs of every orientation.
        pixel_buffer noise{};
        clear_pixel_buffer(&noise);
        ASSERT_FALSE(alloc_pixel_buffer(&noise, pixel_type_gray8, 640, 480, 72.0));
        // A fixed seed and unsigned arithmetic, which wraps at 32 bits, give the same noise in
        // each run. The top byte is used because the low bits of such a generator repeat after
        // short periods.
        uint32_t seed = 12345;
        for (int32_t y = 0; y < 480; y++)
            for (int32_t x = 0; x < 640; x++)
            {
                seed = seed * 1664525u + 1013904223u;
                noise.rows[y][x] = uint8_t(seed >> 24);
            }
        ASSERT_FALSE(gaussian_blur_image(&noise, &texture, 4, 0));
        free_pixel_buffer(&noise);
        int low = 255, high = 0;
        for (int32_t y = 0; y < 480; y++)
            for (int32_t x = 0; x < 640; x++)
                low = std::min(low, int(texture.rows[y][x])), high = std::max(high, int(texture.rows[y][x]));
        // Blurring narrows the range, so it is spread over 0 to 255 again: with low 100 and high
        // 150, a value of 125 becomes 127. The max() avoids a division by zero if the picture were
        // flat.
        for (int32_t y = 0; y < 480; y++)
            for (int32_t x = 0; x < 640; x++)
                texture.rows[y][x] = uint8_t((texture.rows[y][x] - low) * 255 / std::max(1, high - low));
        ASSERT_FALSE(alloc_pixel_buffer(&moved, pixel_type_gray8, 640, 480, 72.0));
    }

    void TearDown() override
    {
        free_pixel_buffer(&texture);
        free_pixel_buffer(&moved);
        image_tree_test::TearDown();
    }
};

TEST_F(auto_align_test, a_rolled_copy_is_found_within_a_quarter_pixel)
{
    // Content at (100, 100) ends up at (123, 89), hence the expected offsets of 23 and -11. Adding
    // 640 keeps the column index from going negative, and both directions wrap around.
    for (int32_t y = 0; y < 480; y++)
        for (int32_t x = 0; x < 640; x++)
            moved.rows[y][x] = texture.rows[(y + 11) % 480][(x - 23 + 640) % 640];
    ASSERT_FALSE(auto_align_images(&texture, &moved, alignment_shift, 1, 1, bx, by, ox, oy));
    EXPECT_NEAR(ox[0] - bx[0], 23, 0.25);
    EXPECT_NEAR(oy[0] - by[0], -11, 0.25);
}

TEST_F(auto_align_test, a_turned_copy_is_found_within_half_a_pixel)
{
    // The turn is about the middle of the 640 x 480 pixel grid, which lies between pixels.
    const double a = 3 * M_PI / 180, cx = 319.5, cy = 239.5;
    // Overlay pixel (u, v) shows the base at the position turned back by 3 degrees.
    for (int32_t v = 0; v < 480; v++)
        for (int32_t u = 0; u < 640; u++)
        {
            const double x = cx + (u - cx) * std::cos(a) + (v - cy) * std::sin(a);
            const double y = cy - (u - cx) * std::sin(a) + (v - cy) * std::cos(a);
            moved.rows[v][u] = uint8_t(sample_gray8(&texture, x, y, 0));
        }
    ASSERT_FALSE(auto_align_images(&texture, &moved, alignment_shift_rotate_scale, 2, 1, bx, by, ox, oy));
    for (int i = 0; i < 2; i++)
    {
        // This is the inverse of the mapping that drew the copy, taking a base point to its place
        // in the overlay. A point 100 pixels right of the centre moves to about 99.86 right and
        // 5.23 down the rows.
        const double u = cx + (bx[i] - cx) * std::cos(a) - (by[i] - cy) * std::sin(a);
        const double v = cy + (bx[i] - cx) * std::sin(a) + (by[i] - cy) * std::cos(a);
        EXPECT_NEAR(ox[i], u, 0.5) << i;
        EXPECT_NEAR(oy[i], v, 0.5) << i;
    }
}

TEST_F(auto_align_test, refusals_and_messages)
{
    // A marker value that a double holds exactly, so the later checks can ask for equality to show
    // that ox[0] was not written.
    const double before = 7.5;
    ox[0] = oy[0] = before;
    // Three or more points, and Multi-point with any count: nothing happens, silently.
    for (int kind : {alignment_affine, alignment_perspective, alignment_multipoint})
        for (int count : {1, 2, 3, 4})
            EXPECT_FALSE(auto_align_images(&texture, &texture, kind, count, 1, bx, by, ox, oy));
    EXPECT_EQ(ox[0], before);
    EXPECT_EQ(reported_text(), "");

    pixel_buffer bilevel{};
    clear_pixel_buffer(&bilevel);
    ASSERT_FALSE(alloc_pixel_buffer(&bilevel, pixel_type_bilevel, 64, 64, 72.0));
    EXPECT_TRUE(auto_align_images(&bilevel, &texture, alignment_shift, 1, 1, bx, by, ox, oy));
    EXPECT_TRUE(reported("Cannot auto-align binary images"));
    free_pixel_buffer(&bilevel);

    // A flat picture has no features. It is passed first as the base and then as the overlay, to
    // check that the message names the right one.
    for (int32_t y = 0; y < 480; y++)
        for (int32_t x = 0; x < 640; x++)
            moved.rows[y][x] = 90;
    EXPECT_TRUE(auto_align_images(&moved, &texture, alignment_shift, 1, 1, bx, by, ox, oy));
    EXPECT_TRUE(reported("Cannot locate enough distinctive features in base image"));
    EXPECT_TRUE(auto_align_images(&texture, &moved, alignment_shift, 1, 0, bx, by, ox, oy));
    EXPECT_TRUE(reported("Cannot locate enough distinctive features in overlay image"));
    EXPECT_EQ(ox[0], before);
}

TEST_F(auto_align_test, the_disk_moment_response_is_zero_in_its_border_band)
{
    // Starting from -1 makes a border element that was never written fail the comparison with
    // zero.
    std::vector<float> r(size_t(640) * 480, -1.0f);
    ASSERT_FALSE(compute_disk_moment_response(&texture, r.data()));
    // The band is seven pixels wide on each side: columns 0 to 6 and 633 to 639, rows 0 to 6 and
    // 473 to 479.
    for (int32_t y = 0; y < 480; y++)
        for (int32_t x = 0; x < 640; x++)
            if (x < 7 || x > 632 || y < 7 || y > 472)
                ASSERT_EQ(r[size_t(y) * 640 + size_t(x)], 0.0f) << x << ", " << y;
    // A response of zero everywhere would pass the border check, so the middle row has to add up
    // to more than zero.
    double inner = 0;
    for (int32_t x = 7; x <= 632; x++)
        inner += r[size_t(240) * 640 + size_t(x)];
    EXPECT_GT(inner, 0);
}

} // namespace
