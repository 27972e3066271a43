// How the frame's client area is shared among the browser and the image panes.
#include <gtest/gtest.h>

#include <algorithm>

#include "display/frame_layout.h"

namespace
{

frame_layout_rects lay_out(int layout, double separator, int width, bool before_after = false, bool stacked = false)
{
    frame_layout_input in{};
    in.client = RECT{0, 0, width, 700};
    in.layout = layout;
    in.separator = separator;
    in.before_after = before_after;
    in.stacked = stacked;
    in.button_size = 24;
    in.spacing = 6;
    in.zoom_bar_width = 103;
    in.zoom_bar_height = 31;
    frame_layout_rects out{};
    compute_frame_rects(&in, &out);
    return out;
}

} // namespace

TEST(frame_layout, the_browser_takes_its_share_less_the_spacing_and_the_panes_the_rest)
{
    const int s = 6, y0 = 24 + 2 * s + 31;
    struct
    {
        int layout;
        double separator;
        bool browser;
        int browser_width;
        int image_left, image_right;
    } cases[] = {
        {0, 0.25, true, 250 - s, 250, 1000}, {0, 0.05, true, 100 - s, 100, 1000}, // kept at 10%
        {0, 0.95, true, 900 - s, 900, 1000},                                      // kept at 90%
        {1, 0.25, false, 0, s, 1000},        {2, 0.25, true, 1000, 1000, 1000},   // no room for the panes
        {3, 0.25, false, 0, s, 1000},
    };
    for (const auto &c : cases)
    {
        const frame_layout_rects r = lay_out(c.layout, c.separator, 1000);
        EXPECT_EQ(r.browser_shown, c.browser) << c.layout;
        EXPECT_EQ(r.browser.right - r.browser.left, c.browser_width) << c.layout << " " << c.separator;
        if (c.browser)
            EXPECT_EQ(r.browser.top, y0);
        EXPECT_EQ(r.image_area.left, c.image_left) << c.layout << " " << c.separator;
        EXPECT_EQ(r.image_area.right, c.image_right) << c.layout;
        // The caption strip starts a spacing right of the zoom bar, which stands a spacing in, and
        // the pane below it; an area narrower than that keeps an empty strip at its right edge.
        if (c.browser_width < 1000)
        {
            EXPECT_EQ(r.image_caption.left, std::min(c.image_left + s + 103 + s, c.image_right));
        }
        EXPECT_EQ(r.image_caption.top, y0);
        EXPECT_EQ(r.image_area.top, y0 + 31);
        EXPECT_EQ(r.menu_bar.bottom, 24);
    }
}

TEST(frame_layout, two_panes_are_equal_and_flush_with_the_far_edge)
{
    const int s = 6;
    for (int width : {1000, 1001, 1002, 1003})
    {
        const frame_layout_rects r = lay_out(1, 0.25, width, true);
        const int first = r.first_pane.right - r.first_pane.left;
        EXPECT_EQ(r.second_pane.right - r.second_pane.left, first) << width;
        EXPECT_EQ(r.second_pane.right, width);
        const int gap = r.second_pane.left - r.first_pane.right;
        EXPECT_TRUE(gap == s || gap == s + 1) << width << ": gap " << gap;
        EXPECT_EQ(r.first_caption.bottom, r.first_pane.top);
        // Neither caption starts under its pane's zoom bar.
        EXPECT_EQ(r.first_caption.left, r.first_pane.left + s + 103 + s);
        EXPECT_EQ(r.second_caption.left, r.second_pane.left + s + 103 + s);
    }
    const frame_layout_rects r = lay_out(1, 0.25, 1000, true, true);
    EXPECT_EQ(r.first_pane.left, r.second_pane.left);
    EXPECT_EQ(r.second_pane.bottom, 700);
    const int gap = r.second_caption.top - r.first_pane.bottom;
    EXPECT_TRUE(gap == s || gap == s + 1) << gap;
}
