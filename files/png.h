// PNG files over libpng: every colour type and depth read into the program's pixel types
// (with the alpha channel into a separate alpha buffer when one is given), and buffers written
// with their resolution, profile, text tags and alpha.
#pragma once

#include <cstddef>
#include <cstdint>

#include "files/image_reading.h"
#include "image/pixel_buffer.h"

// Text chunk keywords and the metadata tag ids (ASCII) they travel as.
struct png_text_keyword
{
    const char *keyword; // compared exactly
    int32_t tag_id;
};
constexpr int png_text_keyword_count = 10;
extern const png_text_keyword png_text_keyword_table[png_text_keyword_count];

// Reads a PNG file.  Gray 2-16 bits give gray buffers, RGB and palettes of 2-8 bits RGB
// buffers, 1-bit gray (and 1-bit black-and-white palettes) bilevel buffers; other 1-bit
// palettes are shown in their colours.  The alpha channel of gray + alpha and RGBA files goes
// to alpha_buffer (8 or 16-bit gray) when it is given; otherwise transparency is laid over the
// file's background colour, or white.  alpha_buffer may be null.  True on failure, both
// buffers then empty; get_reader_error() says why.
bool read_png_file(const char16_t *path, pixel_buffer *buffer, pixel_buffer *alpha_buffer);
// The same over bytes in memory, refusing images of more than max_pixels.
bool read_png_memory(const uint8_t *data, size_t size, pixel_buffer *buffer, pixel_buffer *alpha_buffer,
                     int64_t max_pixels = max_image_pixels);

// Writes types 1 to 5; with an alpha buffer of the image's size (8 or 16-bit gray), gray and
// RGB images become gray + alpha and RGBA.  The profile goes into an iCCP chunk unless
// no_profile is set.  True on failure; nothing is replaced then.
bool write_png_file(const char16_t *path, const pixel_buffer *buffer, bool no_profile,
                    const pixel_buffer *alpha_buffer);

// One row of the buffer with its alpha samples after the colour samples of each pixel, in the
// buffer's sample order and depth (the alpha widened or narrowed to it).
void interleave_alpha_row(const pixel_buffer *buffer, const pixel_buffer *alpha_buffer, int32_t row, uint8_t *out);
