// The geometry of Compare's own view: the zoom (or the fit), the scroll ranges and the part of
// the pair that shows, and the display copies cut out of the working images for it.
#pragma once

#include <cstdint>

#include "image/pixel_buffer.h"

// 2^(1/4): one step of the wheel and of the zoom buttons.
constexpr double compare_zoom_step = 1.189207115002721;

struct compare_view_plan
{
    int32_t shown_width, shown_height; // of each display
    int32_t max_x, max_y;              // scroll ranges in image pixels; 0: nothing to scroll
    uint8_t whole;                     // the whole image is resampled to the shown size
    int32_t x0, x1, y0, y1;            // the visible columns and rows (from the top), inclusive
};

// Plans an f x g image in a w x h space.  *zoom -1 (or any value that is not a usable
// factor) fits without enlarging and becomes the fitted factor.  With reset the positions
// move to the fractions rel_x, rel_y of their ranges; otherwise they are held to them.
void plan_compare_view(int32_t f, int32_t g, int32_t w, int32_t h, double *zoom, int32_t *pos_x, int32_t *pos_y,
                       bool reset, double rel_x, double rel_y, compare_view_plan *plan);

// The display copy of an 8-bit RGB working image for the plan, in working colours: the whole
// image resampled (area averaged when it shrinks to half or less each way, Bicubic otherwise),
// or the visible part cut out and resampled (Nearest Neighbor from zoom 1 up, Bicubic below).
// True on failure; the display is then empty.
bool make_compare_display(const pixel_buffer *image, const compare_view_plan *plan, double zoom,
                          pixel_buffer *display);

// The curtain's fraction for a pointer at x over a display of the given width whose left edge
// is at left: held to the display.
double compare_curtain_at(int x, int left, int width);
