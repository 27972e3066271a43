// The 4-connected scanline walk of the flood fills: over a gray 8-bit map whose pixels are
// open (may join) or not, every open pixel connected to the seed becomes filled.
#pragma once

#include <cstdint>

#include "image/pixel_buffer.h"

constexpr uint8_t flood_open = 1;
constexpr uint8_t flood_filled = 255;

// The filled pixels' bounding box in *x0..*x1, *y0..*y1 (the seed alone when it is not open).
// True when memory runs out (the map is then partly filled).
bool walk_flood_spans(pixel_buffer *map, int32_t sx, int32_t sy, int32_t *x0, int32_t *x1, int32_t *y0,
                      int32_t *y1);
