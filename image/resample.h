// Resampling a pixel buffer to a new size.
#pragma once

#include "image/pixel_buffer.h"

enum resample_method
{
    resample_nearest = 0,
    resample_bilinear = 1,
    resample_bicubic = 2,
};

// Makes destination a resampled copy of source at width x height and the given resolution.
// Gray and RGB 8-bit buffers are filtered (a triangle kernel widened when shrinking, so small
// copies average every source pixel); other types and methods take the nearest pixel.  The
// profile and tags are copied.  True on failure (bad size, no memory), destination empty.
bool resample_image(const pixel_buffer *source, pixel_buffer *destination, int width, int height, double resolution,
                    int method, double kernel_parameter, bool show_progress);
