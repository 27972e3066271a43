#pragma once
// Copying pixel buffers, rectangles, outputs "like" an input, and the conversions between
// pixel types (colour-managed where the colour family changes).  All return true on failure.

#include "image/pixel_buffer.h"

bool copy_image_rect(const pixel_buffer *source, pixel_buffer *destination, int32_t x0, int32_t y0, int32_t x1,
                     int32_t y1);
bool alloc_pixel_buffer_like(const pixel_buffer *source, pixel_buffer *destination, uint32_t type);
// The same for a kernel that writes every pixel: the pixels may hold old bytes (bilevel ones are
// cleared), taken from the blocks freed lately.
bool alloc_output_like_of_type(const pixel_buffer *source, pixel_buffer *destination, uint32_t type);
bool alloc_output_sized_like(const pixel_buffer *source, int32_t width, int32_t height, pixel_buffer *destination,
                             uint32_t type);
bool alloc_pixel_buffer_sized_like(const pixel_buffer *source, int32_t width, int32_t height, pixel_buffer *destination,
                                   uint32_t type);
// An 8-bit copy of the rectangle x0..x1, y0..y1 (inclusive) for display, with an optional
// 8-bit copy of the same rectangle of a mask.
bool extract_rect8(const pixel_buffer *source, const pixel_buffer *mask_source, int32_t x0, int32_t y0, int32_t x1,
                   int32_t y1, pixel_buffer *output, pixel_buffer *mask_output);
bool invert_pixel_buffer(const pixel_buffer *source, pixel_buffer *destination);
bool are_pixel_buffers_equal(const pixel_buffer *a, const pixel_buffer *b);
void mark_if_pixel_buffers_differ(const pixel_buffer *output, const pixel_buffer *other, bool *changed);

bool convert_bilevel_to_rgb24(const pixel_buffer *source, pixel_buffer *destination);
bool convert_bilevel_to_gray8(const pixel_buffer *source, pixel_buffer *destination);
bool convert_rgb48_to_rgb24(const pixel_buffer *source, pixel_buffer *destination);
bool convert_rgb48_to_gray8(const pixel_buffer *source, pixel_buffer *destination);
bool convert_rgb24_to_rgb48(const pixel_buffer *source, pixel_buffer *destination);
bool convert_rgb24_to_gray16(const pixel_buffer *source, pixel_buffer *destination);
bool convert_rgb24_to_gray8(const pixel_buffer *source, pixel_buffer *destination);
bool convert_gray16_to_rgb48(const pixel_buffer *source, pixel_buffer *destination);
bool convert_gray16_to_rgb24(const pixel_buffer *source, pixel_buffer *destination);
bool convert_gray16_to_float(const pixel_buffer *source, pixel_buffer *destination);
bool convert_gray16_to_gray8(const pixel_buffer *source, pixel_buffer *destination);
bool convert_gray8_to_rgb24(const pixel_buffer *source, pixel_buffer *destination);
bool convert_gray8_to_gray16(const pixel_buffer *source, pixel_buffer *destination);
bool convert_gray8_to_float(const pixel_buffer *source, pixel_buffer *destination);
