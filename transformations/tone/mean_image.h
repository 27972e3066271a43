// Edge-preserving smoothing of a whole image, the base layer of Brightness Curve's
// base-and-detail mode.
#pragma once

#include "image/pixel_buffer.h"

// base becomes source smoothed over radius pixels, edges above strength kept; mode 0 the
// bilateral filter, 1 the guided filter.  True on failure (base empty).
bool compute_mean_image(const pixel_buffer *source, pixel_buffer *base, int radius, int strength, int mode);
