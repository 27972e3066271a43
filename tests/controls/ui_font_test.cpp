/*
 * Checks how a ui_font gets its sizes: first the arithmetic that derives them from a text height,
 * then the path from the session's font scale through a window to a real font. The second test
 * changes the global session and owns three fonts, so it ends by deleting them and restoring the
 * defaults.
 */
#include <gtest/gtest.h>

#include "controls/ui_font.h"
#include "platform/backend/headless.h"
#include "platform/win/win.h"
#include "shell/session_state.h"

TEST(ui_font, metrics_follow_the_text_height)
{
    struct row
    {
        int h, button, spacing, control, large, tall, double_row, half, line_width, small;
    };
    // Most sizes are fixed shares of h: at 16, button is 3/2 (24), control 7/4 (28) and small 1/4
    // (4). The tall button is the button plus 7, so 31 at 16, and line_width grows more slowly
    // than h.
    const row rows[] = {
        {8, 12, 3, 14, 18, 19, 30, 6, 1, 2},
        {16, 24, 6, 28, 36, 31, 60, 12, 2, 4},
        {40, 60, 15, 70, 90, 67, 150, 30, 3, 10},
    };
    for (const row &r : rows)
    {
        ui_font f{};
        set_ui_font_metrics(&f, r.h);
        EXPECT_EQ(f.text_height, r.h);
        EXPECT_EQ(f.line_height, r.h);
        EXPECT_EQ(f.button_size, r.button) << r.h;
        EXPECT_EQ(f.button_height, r.button);
        EXPECT_EQ(f.wide_field_width, 12 * r.button);
        EXPECT_EQ(f.spacing, r.spacing) << r.h;
        EXPECT_EQ(f.control_height, r.control) << r.h;
        EXPECT_EQ(f.large_button_size, r.large) << r.h;
        EXPECT_EQ(f.tall_button_height, r.tall) << r.h;
        EXPECT_EQ(f.double_row_height, r.double_row) << r.h;
        EXPECT_EQ(f.half_button_size, r.half) << r.h;
        EXPECT_EQ(f.line_width, r.line_width) << r.h;
        EXPECT_EQ(f.small_spacing, r.small) << r.h;
        EXPECT_EQ(f.vertical_scroll_width, r.h);
        EXPECT_EQ(f.horizontal_scroll_height, r.h);
    }
}

TEST(ui_font, scale_of_the_session_sizes_the_font)
{
    headless_reset();
    set_default_session_state();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"ui font test";
    ASSERT_NE(RegisterClassW(&wc), 0);
    HWND window = CreateWindowExW(0, u"ui font test", u"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                  nullptr, nullptr);
    ui_font normal;
    init_ui_font(window, &normal);
    ASSERT_NE(normal.font, nullptr);
    EXPECT_GT(normal.text_height, 8);
    EXPECT_GT(get_text_width(u"Threshold", window, &normal), get_text_width(u"Th", window, &normal));

    // The scale is read when a font is made, so it has to be set before init_ui_font; the normal
    // font keeps its size for the comparison. The tolerances allow for heights rounded to whole
    // pixels.
    session.font_scale = 2.0;
    ui_font large;
    init_ui_font(window, &large);
    EXPECT_NEAR(large.text_height, 2 * normal.text_height, 3);
    session.font_scale = 0.5;
    ui_font small;
    init_ui_font(window, &small);
    EXPECT_NEAR(small.text_height, normal.text_height / 2, 2);

    delete_gdi_object(&normal.font);
    EXPECT_EQ(normal.font, nullptr);
    // Deleting clears the handle, and a second call on the cleared handle has to do no harm.
    delete_gdi_object(&normal.font);
    delete_gdi_object(&large.font);
    delete_gdi_object(&small.font);
    set_default_session_state();
    headless_reset();
}
