// The preview tool: fitting, its title, the visible part, and the window following its image.
#include "controls/preview_window.h"

#include <gtest/gtest.h>

#include <string>

#include "color/color_settings.h"
#include "color/display_effects.h"
#include "display/tool_windows.h"
#include "foundation/session.h"
#include "image/image_record.h"
#include "image/tree_messages.h"
#include "tests/controls/control_window_fixture.h"
#include "tests/display/display_test_support.h"

TEST(preview_fit, never_enlarges_and_fits_the_tighter_side)
{
    struct
    {
        int iw, ih, dw, dh;
        double zoom;
    } cases[] = {{4000, 2000, 800, 600, 0.2},
                 {400, 300, 1000, 800, 1.0},
                 {1000, 3000, 800, 600, 0.2},
                 {800, 600, 800, 600, 1.0}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(fit_preview_zoom(c.iw, c.ih, c.dw, c.dh), c.zoom) << c.iw << " x " << c.ih;
    char16_t title[128];
    format_preview_title(title, 128, u"3 - photo", 0.2);
    EXPECT_EQ(std::u16string(title), u"Preview: 3 - photo (1 : 5)");
    format_preview_title(title, 128, u"3 - photo", 1.0);
    EXPECT_EQ(std::u16string(title), u"Preview: 3 - photo (1 : 1)");
    format_preview_title(title, 128, u"3 - photo", 1.5);
    EXPECT_EQ(std::u16string(title), u"Preview: 3 - photo (1.5 : 1)");
}

TEST(preview_visible_part, stays_inside_the_image_and_gives_the_scroll_ranges)
{
    // 1000 x 500 at zoom 1 in 200 x 100: centred, then pushed against the right edge.
    preview_visible v = get_preview_visible(1000, 500, 200, 100, 1.0, 499.5, 249.5);
    // Half the view is 100, so a centre of 499.5 spans 399.5 to 599.5, expected as 400 and 600.
    // The scroll ranges are image size less view size: 1000 - 200 = 800 and 500 - 100 = 400.
    EXPECT_EQ(v.x0, 400);
    EXPECT_EQ(v.x1, 600);
    EXPECT_EQ(v.y0, 200);
    EXPECT_EQ(v.range_x, 800);
    EXPECT_EQ(v.range_y, 400);
    v = get_preview_visible(1000, 500, 200, 100, 1.0, 990, 5);
    // A centre of 990 would reach 1090, past the last column 999. The view is shifted rather than
    // cut, so x0 moves back to 799. Vertically a centre of 5 would start at -45 and is held at 0.
    EXPECT_EQ(v.x1, 999);
    EXPECT_EQ(v.x0, 799);
    EXPECT_EQ(v.y0, 0);
    v = get_preview_visible(100, 50, 200, 100, 1.0, 49.5, 24.5);
    EXPECT_EQ(v.x0, 0);
    // An image narrower than the view, 100 against 200, leaves nothing to scroll: the range is 0,
    // not -100.
    EXPECT_EQ(v.range_x, 0);
}

namespace
{

// Opens the preview on a 4000 x 2000 image for each test. The image belongs to the fixture and
// must outlive the window that shows it.
class preview_window_test : public control_test
{
protected:
    image img{};
    void SetUp() override
    {
        control_test::SetUp();
        // The placement lives in the session and is filled in when the window closes. It is
        // cleared before opening so that an earlier window's position does not carry over, and so
        // that a test can tell that closing stored a new one.
        session.preview_window_placement = WINDOWPLACEMENT{};
        ASSERT_FALSE(alloc_pixel_buffer(&img.output, pixel_type_rgb24, 4000, 2000, 72));
        fill_pixels(&img.output, [](int x, int y, int *r, int *g, int *b) { *r = x & 255, *g = y & 255, *b = 60; });
        // Five characters: the four letters and the terminating zero.
        std::char_traits<char16_t>::copy(img.caption, u"wide", 5);
        open_preview_tool(&img);
        ASSERT_NE(preview_window, nullptr);
        pump();
    }
    void TearDown() override
    {
        // A test may have closed the window already, which sets the global back to null. If it is
        // still open it goes before the pixels it displays are freed.
        if (preview_window)
            DestroyWindow(preview_window);
        free_pixel_buffer(&img.output);
        session.preview_window_placement = WINDOWPLACEMENT{};
        control_test::TearDown();
    }
    static std::u16string title()
    {
        char16_t t[256] = {};
        GetWindowTextW(preview_window, t, 256);
        return t;
    }
};

} // namespace

TEST_F(preview_window_test, fits_on_resize_but_not_on_a_zoom_step_and_closes_with_its_image)
{
    preview_state *s = get_preview_state();
    ASSERT_NE(s, nullptr);
    SetWindowPos(preview_window, nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER);
    pump();
    const int dw = s->display.right - s->display.left, dh = s->display.bottom - s->display.top;
    // The expected zoom is worked out from the display rectangle, not from the 900 x 700 window,
    // because the frame and bars take part of that space.
    EXPECT_DOUBLE_EQ(s->zoom, fit_preview_zoom(4000, 2000, dw, dh));
    EXPECT_NE(title().find(u"Preview: "), std::u16string::npos);
    EXPECT_NE(title().find(u"(1 : "), std::u16string::npos);

    const double fitted = s->zoom;
    SendMessageW(preview_window, image_bar_click_message, preview_zoom_bar_id, 0);
    // Button 0 multiplies the zoom by a fixed factor, and four such steps double it. An exact
    // match also shows that the step did not trigger a new fit, which would have put the fitted
    // zoom back.
    EXPECT_DOUBLE_EQ(s->zoom, fitted * 1.189207115002721);
    SendMessageW(preview_window, image_bar_click_message, preview_zoom_bar_id, 3);
    EXPECT_DOUBLE_EQ(s->zoom, 1.0);
    EXPECT_NE(title().find(u"(1 : 1)"), std::u16string::npos);
    SendMessageW(preview_window, image_bar_click_message, preview_zoom_bar_id, 2);
    // Button 2 fits again. The window size has not changed since the first fit, so the same zoom
    // must come back.
    EXPECT_DOUBLE_EQ(s->zoom, fitted);

    set_preview_image(nullptr);
    // Clearing the image alone is not what the test relies on: the message makes the window look
    // at its image again, and finding none it closes and stores its placement.
    SendMessageW(preview_window, input_replaced_message, 0, 0);
    pump();
    EXPECT_EQ(preview_window, nullptr);
    EXPECT_EQ(session.preview_window_placement.length, sizeof(WINDOWPLACEMENT));
}

// The order of the two effects decides the result. White is over the threshold of 250, becomes
// (200, 100, 50), and the curves turn that into (255 - 200, 100, 50 / 2) = (55, 100, 25). With the
// curves first, white would become (0, 255, 127) and the results would differ. Gray 100 gets no
// warning and goes through the curves only, to (155, 100, 50).
TEST_F(preview_window_test, shows_the_clipping_warning_then_the_monitor_curves)
{
    // Left half white, right half gray 100; highlights from 250 warn in (200, 100, 50).
    fill_pixels(&img.output, [](int x, int, int *r, int *g, int *b) { *r = *g = *b = x < 2000 ? 255 : 100; });
    const clipping_display_settings clipping_before = clipping_display;
    const monitor_curve_tables curves_before = monitor_curves;
    const int32_t managed_before = color_settings.enabled;
    clipping_display.highlights = 1;
    clipping_display.highlight_threshold = 250;
    clipping_display.highlight_color[0] = 200, clipping_display.highlight_color[1] = 100;
    clipping_display.highlight_color[2] = 50;
    monitor_curves.enabled = 1;
    for (int v = 0; v < 256; v++)
        monitor_curves.r[v] = uint8_t(255 - v), monitor_curves.g[v] = uint8_t(v), monitor_curves.b[v] = uint8_t(v / 2);
    // Both effects must look the same with colour management off and on; the tolerance of 1 leaves
    // room for rounding in the managed path.
    for (int32_t managed : {0, 1})
    {
        color_settings.enabled = managed;
        // The settings were changed directly in the globals, so the window has to be told to build
        // its bitmap again.
        SendMessageW(preview_window, input_replaced_message, 0, 0);
        const pixel_buffer *shown = get_preview_bitmap();
        ASSERT_NE(shown, nullptr);
        // The checks read the first and last columns, which must lie well inside the white and
        // gray halves of the reduced image.
        ASSERT_GT(shown->width, 4);
        int r, g, b;
        get_rgb(shown, 0, 0, &r, &g, &b); // the warning colour through the curves
        EXPECT_NEAR(r, 55, 1) << managed;
        EXPECT_NEAR(g, 100, 1) << managed;
        EXPECT_NEAR(b, 25, 1) << managed;
        get_rgb(shown, shown->width - 1, 0, &r, &g, &b);
        EXPECT_NEAR(r, 155, 1) << managed;
        EXPECT_NEAR(g, 100, 1) << managed;
        EXPECT_NEAR(b, 50, 1) << managed;
    }
    clipping_display = clipping_before;
    monitor_curves = curves_before;
    color_settings.enabled = managed_before;
}
