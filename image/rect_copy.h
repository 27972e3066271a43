#pragma once
// Enlarged copies with repeated edges (so neighbourhood filters read past the edges without
// tests) and rectangle copies.  Rectangles are two corners in any order, both included.

#include "image/pixel_buffer.h"
#include "image/strip_runner.h"

struct fringe_margins
{
    int32_t x, y;
};

// destination = source enlarged by mx columns on each side and my rows above and below, the
// margins repeating the nearest edge pixels.  Types 2 to 5; with the progress flag the run
// shows "Add Fringe".
bool add_fringe(const pixel_buffer *source, pixel_buffer *destination, int32_t mx, int32_t my, bool progress);
// Strip worker of add_fringe (data: fringe_margins); fails for types other than 2 to 5.
uint8_t fill_fringe_rows(progress_state *progress, const pixel_buffer *source, pixel_buffer *destination, int32_t first,
                         int32_t last, void *margins);

// A new buffer holding the rectangle; positions outside the source repeat its edge.  Types 1
// to 5.
bool extract_rect(const pixel_buffer *source, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                  pixel_buffer *destination);
// Copies into the destination rectangle (clipped to the destination); its pixel (i, j) from
// the clipped corner takes source pixel (x0 + i, y0 + j), clamped into the source.
bool copy_rect_between(const pixel_buffer *source, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       pixel_buffer *destination, int32_t dx0, int32_t dy0, int32_t dx1, int32_t dy1);
