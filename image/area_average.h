// Shrinking by area averaging: every output pixel is the mean of the source area it covers,
// source pixels that it covers in part counted by that part.  Views that shrink an image by
// half or more use it: it reads each source pixel about once and shows no aliasing.
#pragma once

#include "image/pixel_buffer.h"

// Whether area_average_image takes this pixel type (8- and 16-bit gray and RGB).
bool can_area_average(uint32_t type);

// Makes destination the source shrunk to width x height (neither larger than the source's),
// on the strip runner, with the source's resolution, profile and tags.  True on failure (a
// type it does not take, a bad size, no memory); the destination is then empty.
bool area_average_image(const pixel_buffer *source, pixel_buffer *destination, int32_t width, int32_t height);
