// GIF files over giflib: the first image of a file into an 8-bit gray or RGB buffer, and
// buffers written as one-image GIF files.  GIF files carry no resolution: they open at 96 dpi.
#pragma once

#include <cstddef>
#include <cstdint>

#include "files/image_reading.h"
#include "image/pixel_buffer.h"

// The graphics library needs no start-up here; the pair stays so that start-up and shutdown
// keep their shape.
bool start_gdiplus();
void stop_gdiplus();

// Reads the first image of a GIF file; the logical screen around it takes the background
// colour.  A palette of grays only gives a gray buffer (type 2) of the levels, any other an RGB
// buffer (type 3).  True on failure, the buffer then empty; get_reader_error() says why.
bool read_gif_file(const char16_t *path, pixel_buffer *buffer);
// The same over bytes in memory, refusing screens of more than max_pixels.
bool read_gif_memory(const uint8_t *data, size_t size, pixel_buffer *buffer, int64_t max_pixels = max_image_pixels);

// Writes buffer as a GIF file: bilevel with a black and white palette, gray with 256 grays,
// RGB with its own colours when it has at most 256 of them, else a reduced palette.  16-bit
// buffers only with reduce_16_bit (else refused with a message), float buffers never.  True on
// failure; nothing is replaced then.
bool write_gif_file(const char16_t *path, const pixel_buffer *buffer, bool reduce_16_bit);

constexpr double gif_resolution = 96.0;
