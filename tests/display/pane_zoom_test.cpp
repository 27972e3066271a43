/*
 * Checks how the zoom and scroll values of a view change: fitting, stepping, jumping to 1:1,
 * centring on a point and copying from another image. The zoom commands work on the global current
 * image, so the fixture installs one image as current and keeps a second of the same size that is
 * not. Most commands only change the view and set display_needs_redraw, which the tests read in
 * place of a repaint; zooming at a point also renders. Positions and ranges are in image pixels,
 * with the vertical scroll counted from the top.
 */
#include "display/pane_zoom.h"

#include <gtest/gtest.h>

#include "display/image_browser.h"
#include "display/pane_render.h"
#include "foundation/preferences.h"
#include "image/current_image.h"
#include "shell/frame_state.h"

namespace
{

// A current image 400 x 300 in a single pane whose available area is 200 x 100.
struct pane_zoom : testing::Test
{
    image img{};
    image other{};
    int32_t saved_border = 0, saved_fit = 0;
    void SetUp() override
    {
        // These preferences, the pane rectangle and current_image are globals, so TearDown puts
        // the preferences back and clears the pointer before the images it could refer to are
        // freed.
        saved_border = preferences.border_width;
        saved_fit = preferences.on_zoom_to_fit;
        preferences.border_width = 0;
        preferences.on_zoom_to_fit = 0;
        side_by_side = false;
        sync_scroll = false;
        frame_font = ui_font{};
        single_pane_rect = RECT{0, 0, 200, 100};
        display_needs_redraw = false;
        ASSERT_FALSE(alloc_pixel_buffer(&img.output, pixel_type_gray8, 400, 300, 72));
        ASSERT_FALSE(alloc_pixel_buffer(&other.output, pixel_type_gray8, 400, 300, 72));
        current_image = &img;
        shown_input = -1;
    }
    void TearDown() override
    {
        current_image = nullptr;
        preferences.border_width = saved_border;
        preferences.on_zoom_to_fit = saved_fit;
        single_pane_rect = RECT{};
        free_image_members(&img);
        free_image_members(&other);
    }
};

} // namespace

TEST_F(pane_zoom, fitting_fills_the_area_or_keeps_1_to_1)
{
    // The fitting zoom is the smaller of 200 / w and 100 / h, held at 1 unless always is set. For
    // 50 x 40 that is the smaller of 4 and 2.5: with always it gives 125 x 100, without it the
    // image stays at 1. For 100 x 300 it is 1/3, and the width of 33.3 becomes 33.
    struct
    {
        int w, h;
        bool always;
        double zoom;
        int fw, fh;
        bool unchanged;
    } cases[] = {
        {50, 40, false, 1.0, 50, 40, false},   // smaller: 1:1
        {50, 40, true, 2.5, 125, 100, false},  // enlarged until the height fills
        {200, 20, false, 1.0, 200, 20, false}, // exactly as wide as the area
        {400, 100, false, 0.5, 200, 50, false}, {100, 300, false, 1.0 / 3, 33, 100, false},
    };
    for (const auto &c : cases)
    {
        image fitted{};
        ASSERT_FALSE(alloc_pixel_buffer(&fitted.output, pixel_type_gray8, c.w, c.h, 72));
        view_state v{};
        // A zoom that no case expects, plus stale scroll values, makes the first fit report a
        // change. The result true means the view already was as fitted, which the second call has
        // to return.
        v.zoom = 7;
        v.scroll_x = 3;
        v.scroll_range_x = 9;
        int32_t fw = 0, fh = 0;
        EXPECT_EQ(fit_view_to_pane(&fitted, &v, nullptr, nullptr, nullptr, &single_pane_rect, &fw, &fh, c.always),
                  c.unchanged);
        EXPECT_NEAR(v.zoom, c.zoom, 1e-12) << c.w << " x " << c.h;
        EXPECT_EQ(fw, c.fw) << c.w << " x " << c.h;
        EXPECT_EQ(fh, c.fh) << c.w << " x " << c.h;
        EXPECT_EQ(v.scroll_x, 0);
        EXPECT_EQ(v.scroll_range_x, 0);
        // A second fit changes nothing.
        EXPECT_TRUE(fit_view_to_pane(&fitted, &v, nullptr, nullptr, nullptr, &single_pane_rect, &fw, &fh, c.always));
        free_image_members(&fitted);
    }
    // Without an image there is nothing to fit, which counts as unchanged, and the size outputs
    // may be null here.
    EXPECT_TRUE(fit_view_to_pane(nullptr, &img.own_view, nullptr, nullptr, nullptr, &single_pane_rect, nullptr, nullptr,
                                 false));
}

// Four steps in double the zoom and eight steps out take 2 back through 1 to 0.5. The long loops
// run past the ends to show that the zoom stops at 64 and 1/64. A direct request far outside these
// limits is ignored, not cut to 64, so the zoom stays at 1/64.
TEST_F(pane_zoom, zoom_steps_reach_2_and_a_half_and_stop_at_the_limits)
{
    img.own_view.zoom = 1;
    for (int i = 0; i < 4; i++)
        zoom_display_in(0);
    EXPECT_NEAR(img.own_view.zoom, 2, 1e-12);
    for (int i = 0; i < 8; i++)
        zoom_display_out(0);
    EXPECT_NEAR(img.own_view.zoom, 0.5, 1e-12);
    EXPECT_TRUE(display_needs_redraw);

    img.own_view.zoom = 1;
    for (int i = 0; i < 40; i++)
        zoom_display_in(0);
    EXPECT_NEAR(img.own_view.zoom, 64, 1e-9);
    for (int i = 0; i < 80; i++)
        zoom_display_out(0);
    EXPECT_NEAR(img.own_view.zoom, 1.0 / 64, 1e-12);
    zoom_display_at(0, 10, 10, 1e6, false);
    EXPECT_NEAR(img.own_view.zoom, 1.0 / 64, 1e-12);
}

// The scroll position of 17 would move if the view were needlessly computed again. From 0.25 the
// 400 columns take only 100 of the pane's 200, so there was no scroll fraction to keep; the new
// range is 400 - 200 = 200 and its middle 100.
TEST_F(pane_zoom, one_to_one_on_a_view_at_1_does_nothing)
{
    img.own_view.zoom = 1;
    img.own_view.scroll_x = 17;
    zoom_display_1_to_1(0);
    EXPECT_FALSE(display_needs_redraw);
    EXPECT_EQ(img.own_view.scroll_x, 17);

    img.own_view.zoom = 0.25; // whole image visible, no range: the middle after 1:1
    img.own_view.scroll_range_x = 0;
    zoom_display_1_to_1(0);
    EXPECT_EQ(img.own_view.zoom, 1);
    EXPECT_EQ(img.own_view.scroll_range_x, 200);
    EXPECT_EQ(img.own_view.scroll_x, 100);
    EXPECT_TRUE(display_needs_redraw);
}

TEST_F(pane_zoom, scrolling_keeps_the_fraction_and_centres_on_a_point)
{
    view_state &v = img.own_view;
    v.zoom = 1;
    v.scroll_range_x = 200;
    v.scroll_x = 50; // a quarter
    v.scroll_range_y = 200;
    v.scroll_y = 200; // the bottom
    // The zoom changes while scroll and range still belong to the old one; their quotient is the
    // fraction to keep. At 2 the pane shows 100 x 50 image pixels, so the ranges are 300 and 250:
    // a quarter gives 75 and the bottom stays the bottom.
    v.zoom = 2;
    set_scroll_from_view(&img, &single_pane_rect, &v, &img.own_display, nullptr, nullptr, nullptr);
    EXPECT_EQ(v.scroll_range_x, 300);
    EXPECT_EQ(v.scroll_x, 75);
    EXPECT_EQ(v.scroll_range_y, 250);
    EXPECT_EQ(v.scroll_y, 250);

    set_scroll_centered_at(&img, &single_pane_rect, &v, &img.own_display, nullptr, nullptr, nullptr, 200, 150);
    EXPECT_EQ(v.scroll_x, 150); // 200 - 100 / 2
    EXPECT_EQ(v.scroll_y, 300 - 1 - 150 - 25);
    // Near the top left corner centring would need 3 - 50 = -47 and 299 - 298 - 25 = -24; both are
    // held at 0.
    set_scroll_centered_at(&img, &single_pane_rect, &v, &img.own_display, nullptr, nullptr, nullptr, 3, 298);
    EXPECT_EQ(v.scroll_x, 0);
    EXPECT_EQ(v.scroll_y, 0);
}

TEST_F(pane_zoom, zooming_at_a_point_puts_it_in_the_middle_and_renders_at_once)
{
    img.own_view.zoom = 1;
    zoom_display_at(0, 300, 100, 2, false);
    EXPECT_EQ(img.own_view.zoom, 2);
    // At zoom 2 half the visible area is 50 x 25 image pixels. The vertical term turns a row
    // counted from the bottom into one from the top: 299 - 100 - 25 = 174.
    EXPECT_EQ(img.own_view.scroll_x, 300 - 50);
    EXPECT_EQ(img.own_view.scroll_y, 299 - 100 - 25);
    EXPECT_EQ(img.own_display.display_bitmap.width, 200);
    EXPECT_EQ(img.own_display.first_x, 250);
    EXPECT_EQ(img.own_display.monitor_copy.width, 200);
}

// The view goes into both own_view and input_view. Ranges of 0 in the other image mean that it
// shows whole; its zoom of 0.1 is then not taken over, and the current image gets its own fit, the
// smaller of 200 / 400 and 100 / 300.
TEST_F(pane_zoom, a_view_is_copied_unless_the_other_shows_whole)
{
    other.own_view = view_state{2, 40, 30, 300, 250, -1, -1};
    img.own_view.zoom = 3;
    copy_view_from_image(&img, &other);
    EXPECT_EQ(img.own_view.zoom, 2);
    EXPECT_EQ(img.own_view.scroll_x, 40);
    EXPECT_EQ(img.input_view.scroll_y, 30);
    EXPECT_TRUE(display_needs_redraw);

    // The other shows whole: the current image is refitted instead.
    other.own_view = view_state{0.1, 0, 0, 0, 0, -1, -1};
    copy_view_from_image(&img, &other);
    EXPECT_NEAR(img.own_view.zoom, 1.0 / 3, 1e-12);
    EXPECT_EQ(img.own_view.scroll_range_x, 0);
}

TEST_F(pane_zoom, refreshing_an_image_that_is_not_current_only_drops_its_bitmaps)
{
    other.own_view.zoom = 1;
    // A stand-alone bitmap marks the display as filled. The refresh has to fit the view and
    // release this bitmap without drawing a new one, as the image is not on screen.
    ASSERT_FALSE(alloc_pixel_buffer(&other.own_display.display_bitmap, pixel_type_gray8, 4, 4, 72));
    refresh_display_pane(&other, 0);
    EXPECT_NEAR(other.own_view.zoom, 1.0 / 3, 1e-12);
    EXPECT_EQ(other.own_display.display_bitmap.type, pixel_type_none);
    EXPECT_EQ(other.own_view.scroll_range_x, 0);

    // Refreshing again changes nothing, so nothing is marked.
    display_needs_redraw = false;
    refresh_display_pane(&other, 0);
    EXPECT_FALSE(display_needs_redraw);
}
