// Edge-preserving local means: the smoothed image that detail filters subtract from their
// input (Brightness Curve's base-and-detail mode, Multipass Sharpen, Adjust's sharpening).
#pragma once

#include "image/pixel_buffer.h"

// base becomes source (types 2 to 5) smoothed over the (2 radius + 1) square window, with the
// source's type, size, profile and tags: mode 0 is the range mean, the mean of only the window
// samples whose 8-bit level lies within strength of the centre's (truncated on 8 bits); mode 1
// is the self-guided filter with the regularisation (strength / 510)^2, worked at half size from
// radius 4 and at quarter size from 8.  Radius 0 or a strength below 1 copies.  True on failure
// (another type or mode, which leaves base untouched; no memory; a cancel).
bool compute_mean_image(const pixel_buffer *source, pixel_buffer *base, int radius, int strength, int mode);
