// Working inputs of a type a transformation can handle, and the small 8-bit proxy images of
// the detail previews.
#pragma once

#include <cstdint>

#include "image/pixel_buffer.h"

// Bilevel and gray inputs become RGB in temporary; other types free temporary and return the
// input itself.
const pixel_buffer *promote_to_color(const pixel_buffer *input, pixel_buffer *temporary);
// A bilevel input becomes 8-bit gray (set bit 255) in temporary; others return the input.
const pixel_buffer *promote_bilevel_to_gray(const pixel_buffer *input, pixel_buffer *temporary);

// Cuts a window of at most max_width x max_height around the centre out of source as 8-bit
// (and the same window of mask as gray 8-bit when mask is given); moves the window inside the
// source and writes its centre back.
void crop_preview(int32_t *centre_x, int32_t *centre_y, int32_t max_width, int32_t max_height,
                  const pixel_buffer *source, pixel_buffer *crop, const pixel_buffer *mask, pixel_buffer *mask_crop);
// The middle half of a gray 8-bit or RGB 8-bit proxy, each pixel repeated twice across and down.
bool zoom_preview_2x(const pixel_buffer *source, pixel_buffer *destination);
