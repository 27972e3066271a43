/*
 * Checks draw_marker and xor_text by the pixels they leave. The fixture makes a white 200 x 100
 * window and a font with a fixed spacing, the tests draw into its device context, and drawn_extent
 * or headless_get_pixel reads the result back from the window.
 */
#include "controls/marker_drawing.h"

#include <gtest/gtest.h>

#include "tests/platform/window_fixture.h"

namespace
{

struct marker_drawing : window_test
{
    HWND top = nullptr;
    HDC dc = nullptr;
    ui_font font{};
    void SetUp() override
    {
        window_test::SetUp();
        top = make_top(0, 0, 200, 100, WS_POPUP | WS_VISIBLE);
        dc = GetDC(top);
        RECT r{0, 0, 200, 100};
        FillRect(dc, &r, (HBRUSH)GetStockObject(WHITE_BRUSH));
        init_ui_font(top, &font);
        // Set after init_ui_font so that the marker sizes below rest on 4 and not on the metrics
        // of the font in use.
        font.small_spacing = 4;
    }
    void TearDown() override
    {
        ReleaseDC(top, dc);
        delete_gdi_object((HGDIOBJ *)&font.font);
        window_test::TearDown();
    }
    // The columns of row y that differ from white, as a half-open range.
    std::pair<int, int> drawn_extent(int y)
    {
        int first = -1, last = -1;
        for (int x = 0; x < 200; x++)
            if (headless_get_pixel(top, x, y) != RGB(255, 255, 255))
            {
                if (first < 0)
                    first = x;
                last = x;
            }
        // last is the final drawn column, so one is added for the half-open end. An untouched row
        // gives {-1, 0}, which is why the test for nothing drawn looks at first.
        return {first, last + 1};
    }
};

} // namespace

TEST_F(marker_drawing, shapes_have_their_sizes_and_unknown_shapes_draw_nothing)
{
    draw_marker(dc, 50, 50, 8, &font);
    draw_marker(dc, 50, 50, -1, &font);
    EXPECT_EQ(drawn_extent(50).first, -1);
    // The square: m = 4 each side; the grey square half as large again (d = 6).
    draw_marker(dc, 30, 50, 1, &font);
    // 30 - 4 = 26 is the first column and 30 + 4 = 34 the last, so the range ends at 35.
    EXPECT_EQ(drawn_extent(50), std::make_pair(26, 35));
    draw_marker(dc, 100, 20, 5, &font);
    EXPECT_EQ(drawn_extent(20), std::make_pair(94, 107));
    EXPECT_EQ(headless_get_pixel(top, 100, 20), RGB(0x80, 0x80, 0x80));
    // The cross reaches 2m from the centre.
    draw_marker(dc, 150, 80, 2, &font);
    EXPECT_EQ(drawn_extent(80), std::make_pair(142, 159));
}

TEST_F(marker_drawing, inverted_text_drawn_twice_leaves_the_target_unchanged)
{
    xor_text(top, dc, 10, 10, u"Level 128", &font);
    bool changed = false;
    for (int x = 10; x < 60 && !changed; x++)
        for (int y = 10; y < 10 + font.line_height && !changed; y++)
            changed = headless_get_pixel(top, x, y) != RGB(255, 255, 255);
    EXPECT_TRUE(changed);
    xor_text(top, dc, 10, 10, u"Level 128", &font);
    // Covers the full width and 40 rows, so a pixel left behind outside the text's own box is
    // caught too.
    for (int x = 0; x < 200; x++)
        for (int y = 0; y < 40; y++)
            ASSERT_EQ(headless_get_pixel(top, x, y), RGB(255, 255, 255)) << x << "," << y;
}
