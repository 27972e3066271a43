#pragma once
// New output buffers for kernels that write every pixel: taken from the blocks freed lately
// where sizes match, so that a kernel does not pay for fresh pages.

#include "image/pixel_buffer.h"

// As alloc_pixel_buffer_with_profile, but the pixels may hold old bytes; the spare bytes at
// the end of each row are 0 (bilevel buffers are always cleared).
bool alloc_pixel_buffer_with_profile_for_overwrite(pixel_buffer *buffer, uint32_t type, int32_t width, int32_t height,
                                                   double resolution, const uint8_t *profile, int32_t profile_size,
                                                   const metadata_tag *tags);
// The output of a kernel that writes every pixel: the input's type, resolution, profile and
// tags, at the input's size or the one given.
bool alloc_output_like(const pixel_buffer *input, pixel_buffer *output);
bool alloc_output_like(const pixel_buffer *input, pixel_buffer *output, int32_t width, int32_t height);
