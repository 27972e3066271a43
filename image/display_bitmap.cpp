/*
 * Renders a view's bitmap through the hook only when the record holds none, so a caller wanting a
 * fresh one must clear it first.
 */
#include "image/display_bitmap.h"

#include "image/pixel_buffer.h"

display_bitmap_hooks display_bitmap_hooks_installed{};

void ensure_display_bitmap(image *img, view_state *view, display_state *display, const RECT *pane)
{
    if (!img || !img->output.type)
    {
        free_pixel_buffer(&display->display_bitmap);
        free_pixel_buffer(&display->monitor_copy);
        free_pixel_buffer(&display->mask_overlay);
        return;
    }
    // An existing bitmap keeps its monitor copy too.
    if (display->display_bitmap.type)
        return;
    if (display_bitmap_hooks_installed.render_display_view)
        display_bitmap_hooks_installed.render_display_view(img, view, display, pane, -1.0, -1.0);
    free_pixel_buffer(&display->monitor_copy);
}
