#pragma once
// The colour mosaic of the histogram window: sampled pixels counted in 16 x 16 x 16 cells
// of value, hue and saturation, ordered by count, and painted as strips whose areas follow
// the counts.

#include <cstdint>

struct pixel_buffer;

struct color_mosaic
{
    int32_t largest;
    int32_t counts[4096]; // in cell order after sorting, largest first
    int16_t cells[4096];  // cell index of each count
};

// Cell of a 12-bit HSV colour: value bits x 256 + hue bits x 16 + saturation bits, each
// the top four bits.  A hue of 4096 is red again (0); saturation and value of 4096 stay in
// the top bucket, so every colour lands inside the table.
int get_color_mosaic_cell(int hue, int saturation, int value);
// Counts the sampled pixels of a bilevel, gray or RGB image (8 or 16 bits) and orders the
// cells by count.  Other types give all counts 0.
void compute_color_mosaic(const pixel_buffer *image, color_mosaic *mosaic, int max_samples);
// Paints the mosaic into a new 24-bit buffer of width x height; true when it cannot be
// allocated.
bool build_color_mosaic_bitmap(pixel_buffer *out, int width, int height, const color_mosaic *mosaic);
