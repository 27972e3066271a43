/*
 * Draws small pixel buffers into a test window and reads single pixels back to check position,
 * byte order and colour. The tests write a few bytes through rows, draw through the window's
 * device context and compare what headless_get_pixel returns. Rows count from the bottom while
 * window y counts from the top, so the highest row index must appear at the y given to the draw
 * call.
 */
#include "image/buffer_drawing.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/platform/window_fixture.h"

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
    // Pixels are stored blue, green, red, so the red byte of column 1 is at 1 * 3 + 2 = 5.
    rgb.rows[1][0] = 255;  // top-left blue
    rgb.rows[0][5] = 255;  // bottom-right red
    HDC dc = GetDC(top);
    draw_gray8_buffer(dc, &gray, 10, 20);
    draw_rgb24_buffer(dc, &rgb, 40, 20);
    draw_rgb24_buffer(dc, &gray, 60, 20); // wrong type: nothing
    ReleaseDC(top, dc);
    EXPECT_EQ(headless_get_pixel(top, 10, 20), RGB(200, 200, 200));
    EXPECT_EQ(headless_get_pixel(top, 12, 21), RGB(50, 50, 50));
    // This byte was not written, so black here also relies on a new buffer starting out zeroed.
    EXPECT_EQ(headless_get_pixel(top, 11, 20), RGB(0, 0, 0));
    EXPECT_EQ(headless_get_pixel(top, 40, 20), RGB(0, 0, 255));
    EXPECT_EQ(headless_get_pixel(top, 41, 21), RGB(255, 0, 0));
    // The refused buffer would have covered x 60 to 62. Comparing with 65, 30, which no draw
    // touches, works whatever the background colour is.
    EXPECT_EQ(headless_get_pixel(top, 60, 20), headless_get_pixel(top, 65, 30));
    free_pixel_buffer(&gray);
    free_pixel_buffer(&rgb);
}

TEST_F(buffer_drawing, bilevel_buffers_and_buffers_centred_in_a_box)
{
    HWND top = make_top(0, 0, 100, 100);
    RECT all{0, 0, 100, 100};
    HDC dc = GetDC(top);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, red);
    DeleteObject(red);
    pixel_buffer bits{}, gray{}, deep{};
    // Nine columns need a second byte per row: column 8 is the top bit of byte 1 and lands at x =
    // 10 + 8 = 18.
    ASSERT_FALSE(alloc_pixel_buffer(&bits, pixel_type_bilevel, 9, 2, 100));
    ASSERT_FALSE(alloc_pixel_buffer(&gray, pixel_type_gray8, 4, 2, 100));
    ASSERT_FALSE(alloc_pixel_buffer(&deep, pixel_type_gray16, 4, 2, 100));
    bits.rows[1][0] = 0x80; // top-left white
    bits.rows[0][1] = 0x80; // bottom row, column 8 white
    std::memset(gray.rows[0], 90, 4);
    std::memset(gray.rows[1], 90, 4);
    draw_bilevel_buffer(dc, &bits, 10, 10);
    // Box 20 x 10 at 40, 40: a 4 x 2 buffer lands at 48, 44; a 16-bit one draws nothing.
    draw_pixel_buffer_centered(dc, &gray, 40, 40, 20, 10);
    draw_pixel_buffer_centered(dc, &deep, 40, 55, 20, 10);
    ReleaseDC(top, dc);
    EXPECT_EQ(headless_get_pixel(top, 10, 10), RGB(255, 255, 255));
    // A clear bit paints black over the red fill; it is not transparent.
    EXPECT_EQ(headless_get_pixel(top, 11, 10), RGB(0, 0, 0));
    EXPECT_EQ(headless_get_pixel(top, 18, 11), RGB(255, 255, 255));
    EXPECT_EQ(headless_get_pixel(top, 19, 11), RGB(255, 0, 0));
    EXPECT_EQ(headless_get_pixel(top, 48, 44), RGB(90, 90, 90));
    EXPECT_EQ(headless_get_pixel(top, 51, 45), RGB(90, 90, 90));
    EXPECT_EQ(headless_get_pixel(top, 47, 44), RGB(255, 0, 0));
    EXPECT_EQ(headless_get_pixel(top, 52, 45), RGB(255, 0, 0));
    // The 16-bit buffer would start at 40 + (20 - 4) / 2 = 48 and 55 + (10 - 2) / 2 = 59.
    EXPECT_EQ(headless_get_pixel(top, 48, 59), RGB(255, 0, 0));
    free_pixel_buffer(&bits);
    free_pixel_buffer(&gray);
    free_pixel_buffer(&deep);
}

TEST_F(buffer_drawing, an_inverted_gray_buffer_drawn_twice_leaves_the_picture_as_it_was)
{
    HWND top = make_top(0, 0, 100, 100);
    pixel_buffer gray{};
    ASSERT_FALSE(alloc_pixel_buffer(&gray, pixel_type_gray8, 4, 4, 100));
    gray.rows[3][0] = 255; // top-left
    HDC dc = GetDC(top);
    RECT r{0, 0, 100, 100};
    HBRUSH brush = CreateSolidBrush(RGB(10, 100, 200));
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    xor_image(dc, 20, 30, &gray);
    // XOR with 255 turns 10, 100, 200 into 245, 155, 55, while the zero bytes next to it change
    // nothing.
    EXPECT_EQ(headless_get_pixel(top, 20, 30), RGB(245, 155, 55));
    EXPECT_EQ(headless_get_pixel(top, 21, 30), RGB(10, 100, 200));
    xor_image(dc, 20, 30, &gray);
    ReleaseDC(top, dc);
    EXPECT_EQ(headless_get_pixel(top, 20, 30), RGB(10, 100, 200));
    free_pixel_buffer(&gray);
}
