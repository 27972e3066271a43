// Fill: regions of the image grown from seed points within a colour threshold, painted flat
// with each point's colour.
#pragma once

#include <cstdint>

#include "framework/amount_settings.h"
#include "image/pixel_buffer.h"

struct image;

constexpr int32_t max_fill_points = 256;

struct fill_point
{
    double x = 0, y = 0; // pixels of the working input, row 0 the bottom row
    double threshold = 0.25;
    int32_t color[3] = {255, 255, 255}; // red, green, blue
};

// The region of one seed on the input: the 4-connected pixels whose colour lies within the
// threshold of the colour sampled at (x, y), as 255 in map (gray 8-bit, the input's size);
// false with nothing filled when the seed lies off the image or fails its own test.  The box
// of the region in *x0..*x1, *y0..*y1; only the rows the walk reached are written, so a map
// used again may keep an earlier region outside the box.
bool grow_fill_region(const pixel_buffer *input, const fill_point &point, pixel_buffer *map, int32_t *x0, int32_t *x1,
                      int32_t *y0, int32_t *y1);
// Whether the pixel at (x, y) lies within threshold of seed colour (r, g, b).
bool is_fill_color_within(const pixel_buffer *input, int32_t x, int32_t y, double threshold, int r, int g, int b);

uint8_t run_fill(image *input, image *output, int count, char16_t **tokens);
uint8_t open_fill(image *img, int count, char16_t **tokens);
