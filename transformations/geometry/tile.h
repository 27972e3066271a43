// Repeating a whole image side by side, every second copy optionally mirrored; the Tile
// transformation's processing offered without its window.
#pragma once

#include <cstdint>

struct pixel_buffer;

// Allocates output (the input's type, resolution, profile and tags) as input repeated
// horizontal_count x vertical_count times, each count doubled when its mirror mode is not 0
// (1 mirrors the first copy and every second one after it, 2 the second and every second one
// after it).  Only an output past 40000 pixels is reported (a message box); an input of
// another type than 2..5, narrower or lower than 2 pixels, a count outside 1..100, no memory
// or a cancel fail silently.  True on failure.
bool tile_image(const pixel_buffer *input, pixel_buffer *output, int32_t horizontal_count, int32_t vertical_count,
                int32_t horizontal_mirror, int32_t vertical_mirror);

// Fills an allocated output of any size (the input's type, 2..5) with the cell of cell_width x
// cell_height pixels at (x, y) of input, repeated from the output's bottom left, mirrored as in
// tile_image: an exact copy of its pixels, the last copies cut at the output's edges.  The
// strip runner's result (0 success) under the progress title.
uint8_t fill_with_cell(const pixel_buffer *input, int32_t x, int32_t y, int32_t cell_width, int32_t cell_height,
                       int32_t horizontal_mirror, int32_t vertical_mirror, pixel_buffer *output, const char16_t *title);
