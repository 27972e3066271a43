// Exposure fusion: up to three exposures averaged pixel by pixel by weights of how well exposed,
// how contrasty and how saturated each is, the weight maps normalised and blurred.
#pragma once

#include <cstdint>

#include "image/pixel_buffer.h"

// exp(-12.5 (i / 255 - 0.5)^2): well-exposedness of a level.
extern double exposedness_table[256];
void fill_exposedness_table();

// The 5 x 5 standard deviation around (x, y) on the 0..1 scale, the largest of the channels';
// a flat neighbourhood gives 0.
double get_local_contrast(const pixel_buffer *image, int32_t x, int32_t y);
double get_fusion_weight(const pixel_buffer *image, int32_t x, int32_t y, double b, double c, double s);

// The given exposures have the base's type and size, at least one besides the base.  output is
// allocated like the base.  True when memory runs out or a pass is cancelled.
bool fuse_exposures(const pixel_buffer *base, const pixel_buffer *over, const pixel_buffer *under,
                    pixel_buffer *output, double b, double c, double s, double strength, int32_t blur_radius);
