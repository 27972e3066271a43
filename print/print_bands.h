// Drawing an RGB 8-bit pixel buffer on a device context (a printer's page above all) as
// bottom-up DIB bands, one band per run of rows that lie contiguous in memory, so that a large
// image never needs one block of its own.
#pragma once

#include "image/pixel_buffer.h"
#include "platform/win/win.h"

// Draws the buffer with its top-left corner at x, y.  With pixel_for_pixel the buffer goes out
// at its own size; otherwise it is stretched (COLORONCOLOR) to width x height.  Other pixel
// types draw nothing.  Returns false: drawing on a device does not fail in a way worth
// stopping a print for.
bool draw_rgb24_bands(HDC dc, const pixel_buffer *buffer, int x, int y, int width, int height,
                      bool pixel_for_pixel);
