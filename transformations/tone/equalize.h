// Equalize without a window: the flat-target histogram equalisation that other transformations
// apply to images they make themselves.
#pragma once

#include "image/pixel_buffer.h"

// Equalises input into output on the gray level or the HSV value, at full amount and without
// a mask.  True on failure (an input that is not gray or RGB, memory, a stopped run).
bool equalize_image(const pixel_buffer *input, pixel_buffer *output, bool progress);
