#include "image/buffer_drawing.h"

#include <gtest/gtest.h>

#include "tests/platform/window_fixture.h"
#include "transformations/geometry/resample.h"

class buffer_drawing : public window_test
{
};

TEST_F(buffer_drawing, gray_and_rgb_buffers_land_top_down)
{
    HWND top = make_top(0, 0, 100, 100);
    pixel_buffer gray{}, rgb{};
    ASSERT_FALSE(alloc_pixel_buffer(&gray, pixel_type_gray8, 3, 2, 100));
    ASSERT_FALSE(alloc_pixel_buffer(&rgb, pixel_type_rgb24, 2, 2, 100));
    gray.rows[1][0] = 200; // top-left (row 0 is the bottom line)
    gray.rows[0][2] = 50;  // bottom-right
    rgb.rows[1][0] = 255;  // top-left blue
    rgb.rows[0][5] = 255;  // bottom-right red
    HDC dc = GetDC(top);
    draw_gray8_buffer(dc, &gray, 10, 20);
    draw_rgb24_buffer(dc, &rgb, 40, 20);
    draw_rgb24_buffer(dc, &gray, 60, 20); // wrong type: nothing
    ReleaseDC(top, dc);
    EXPECT_EQ(headless_get_pixel(top, 10, 20), RGB(200, 200, 200));
    EXPECT_EQ(headless_get_pixel(top, 12, 21), RGB(50, 50, 50));
    EXPECT_EQ(headless_get_pixel(top, 11, 20), RGB(0, 0, 0));
    EXPECT_EQ(headless_get_pixel(top, 40, 20), RGB(0, 0, 255));
    EXPECT_EQ(headless_get_pixel(top, 41, 21), RGB(255, 0, 0));
    EXPECT_EQ(headless_get_pixel(top, 60, 20), headless_get_pixel(top, 65, 30));
    free_pixel_buffer(&gray);
    free_pixel_buffer(&rgb);
}

TEST(resample, shrinking_averages_and_growing_keeps_flat_areas)
{
    pixel_buffer src{}, dst{};
    ASSERT_FALSE(alloc_pixel_buffer(&src, pixel_type_gray8, 4, 4, 72));
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            src.rows[y][x] = (x + y) % 2 ? 255 : 0; // checkerboard
    ASSERT_FALSE(resample_image(&src, &dst, 1, 1, 100, resample_bilinear, -1.0, false));
    EXPECT_EQ(dst.resolution, 100);
    EXPECT_NEAR(dst.rows[0][0], 128, 2);
    ASSERT_FALSE(resample_image(&src, &dst, 2, 2, 100, resample_bilinear, -1.0, false));
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++)
            EXPECT_NEAR(dst.rows[y][x], 128, 20);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            src.rows[y][x] = 77;
    ASSERT_FALSE(resample_image(&src, &dst, 9, 7, 100, resample_bilinear, -1.0, false));
    EXPECT_EQ(dst.rows[0][0], 77);
    EXPECT_EQ(dst.rows[6][8], 77);
    EXPECT_TRUE(resample_image(&src, &dst, 0, 3, 100, resample_bilinear, -1.0, false));
    EXPECT_EQ(dst.type, pixel_type_none);
    free_pixel_buffer(&src);
}
