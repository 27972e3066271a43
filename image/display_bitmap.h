// The bitmap a pane draws for an image's view, made when it is missing.
#pragma once

#include "image/image_record.h"
#include "platform/win/win.h"

// The display code renders views; the shell installs it.  A missing hook renders nothing.
struct display_bitmap_hooks
{
    // Renders the image's view into the display record's bitmap for the pane, centred on the
    // given fractions of the image (-1.0 keeps the view's own centre).
    void (*render_display_view)(image *img, view_state *view, display_state *display, const RECT *pane, double center_x,
                                double center_y);
};
extern display_bitmap_hooks display_bitmap_hooks_installed;

// An image without pixels drops the record's bitmap, monitor copy and mask overlay; a record
// without a bitmap gets one rendered, and its monitor copy is dropped to be made again from it.
void ensure_display_bitmap(image *img, view_state *view, display_state *display, const RECT *pane);
