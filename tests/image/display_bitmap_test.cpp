/*
 * Checks when ensure_display_bitmap builds, keeps and drops the bitmaps of a display. A counting
 * render function is installed in the global hook table, so the test can see whether a call
 * rendered or reused what was there. The image starts with output pixels and later loses them,
 * which must clear the display without another render.
 */
#include "image/display_bitmap.h"

#include <gtest/gtest.h>

namespace
{

int renders = 0;

void render_gray_bitmap(image *, view_state *, display_state *display, const RECT *, double center_x, double center_y)
{
    renders++;
    EXPECT_EQ(center_x, -1.0);
    EXPECT_EQ(center_y, -1.0);
    // Gives the display a real bitmap, which the next ensure_display_bitmap call must find and
    // reuse.
    alloc_pixel_buffer(&display->display_bitmap, pixel_type_rgb24, 4, 3, 72.0);
}

} // namespace

TEST(display_bitmap, made_once_dropped_with_the_pixels_and_the_monitor_copy_made_again)
{
    image img{};
    display_state display{};
    RECT pane{0, 0, 100, 100};
    display_bitmap_hooks_installed.render_display_view = render_gray_bitmap;
    ASSERT_FALSE(alloc_pixel_buffer(&img.output, pixel_type_gray8, 4, 3, 72.0));
    ASSERT_FALSE(alloc_pixel_buffer(&display.monitor_copy, pixel_type_rgb24, 4, 3, 72.0));
    ensure_display_bitmap(&img, &img.own_view, &display, &pane);
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(display.display_bitmap.type, pixel_type_rgb24);
    // The monitor copy allocated above predates the new bitmap, so it must be dropped with the
    // rebuild.
    EXPECT_EQ(display.monitor_copy.type, pixel_type_none);
    ensure_display_bitmap(&img, &img.own_view, &display, &pane); // already built
    EXPECT_EQ(renders, 1);

    // An image that lost its pixels drops everything drawn for it.
    ASSERT_FALSE(alloc_pixel_buffer(&display.mask_overlay, pixel_type_gray8, 4, 3, 72.0));
    free_pixel_buffer(&img.output);
    ensure_display_bitmap(&img, &img.own_view, &display, &pane);
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(display.display_bitmap.type, pixel_type_none);
    EXPECT_EQ(display.mask_overlay.type, pixel_type_none);
    // The hook table is global; resetting it keeps later tests in the same program from calling
    // this render function.
    display_bitmap_hooks_installed = display_bitmap_hooks{};
}
