/*
 * Checks the window drawing helpers by painting into a headless top-level window and reading
 * single pixels back. Each test first floods the window with one colour, so that pixels left alone
 * can be told from drawn ones, and releases the DC before it reads. Borders are expected outside
 * the rectangle they are given, frame outlines inside theirs.
 */
#include "foundation/window_drawing.h"

#include <gtest/gtest.h>

#include "foundation/monitor_area.h"
#include "shell/theme.h"
#include "tests/platform/window_fixture.h"

class window_drawing : public window_test
{
};

TEST_F(window_drawing, borders_draw_outside_the_rectangle)
{
    HWND top = make_top(0, 0, 200, 100);
    HDC dc = GetDC(top);
    RECT all{0, 0, 200, 100};
    fill_rect_color(dc, &all, RGB(0, 0, 0));
    draw_3d_border(dc, 10, 10, 20, 20, 2, 250, false);
    draw_3d_border(dc, 100, 10, 20, 20, 0, 128, false); // n = 0 draws nothing
    // theme outlives this test, so the colour is saved and put back right after the one call that
    // needs it.
    const theme_color saved = theme.depressed_button;
    theme.depressed_button = {255, 255, 255};
    draw_3d_border(dc, 50, 50, 20, 20, 1, 128, true);
    theme.depressed_button = saved;
    ReleaseDC(top, dc);
    EXPECT_EQ(headless_get_pixel(top, 9, 20), RGB(255, 255, 255)); // 250 + 32 limited
    EXPECT_EQ(headless_get_pixel(top, 8, 8), RGB(255, 255, 255));
    EXPECT_EQ(headless_get_pixel(top, 31, 20), RGB(218, 218, 218)); // 250 - 32
    EXPECT_EQ(headless_get_pixel(top, 20, 32), RGB(218, 218, 218));
    EXPECT_EQ(headless_get_pixel(top, 20, 20), RGB(0, 0, 0));
    EXPECT_EQ(headless_get_pixel(top, 99, 20), RGB(0, 0, 0));
    EXPECT_EQ(headless_get_pixel(top, 49, 60), RGB(96, 96, 96)); // 128 - 32: sunken
    // The right strip starts at x + width + 1: 50 + 20 + 1 = 71.
    EXPECT_EQ(headless_get_pixel(top, 71, 60), RGB(160, 160, 160));

    RECT work;
    get_monitor_work_area(top, &work);
    EXPECT_EQ(work.bottom, 1040);
}

TEST_F(window_drawing, frame_rectangles_fill_unless_told_not_to_and_outline)
{
    HWND top = make_top(0, 0, 100, 100);
    HDC dc = GetDC(top);
    RECT all{0, 0, 100, 100};
    fill_rect_color(dc, &all, RGB(0, 0, 255));
    RECT filled{10, 10, 30, 30}, hollow{50, 10, 70, 30};
    // White as int32_t is 0x00FFFFFF, which cannot be confused with the -1 that means no fill.
    draw_frame_rect(dc, &filled, int32_t(RGB(255, 255, 255)), RGB(0, 0, 0), 1);
    draw_frame_rect(dc, &hollow, -1, RGB(255, 0, 0), 2);
    ReleaseDC(top, dc);
    EXPECT_EQ(headless_get_pixel(top, 10, 10), RGB(0, 0, 0));
    EXPECT_EQ(headless_get_pixel(top, 29, 29), RGB(0, 0, 0));
    EXPECT_EQ(headless_get_pixel(top, 20, 20), RGB(255, 255, 255));
    EXPECT_EQ(headless_get_pixel(top, 50, 20), RGB(255, 0, 0));
    EXPECT_EQ(headless_get_pixel(top, 60, 20), RGB(0, 0, 255)); // not filled
}
