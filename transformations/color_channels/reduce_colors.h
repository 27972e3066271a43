// Octree colour reduction: at most n representative colours (1..256) of an RGB image from the
// five high bits of each channel, and optionally an index image that maps every pixel to its
// representative, with or without Floyd-Steinberg error diffusion.
#pragma once

#include <cstdint>

#include "image/pixel_buffer.h"

struct palette_entry
{
    int32_t red, green, blue; // 0..255
};

// Input RGB 8 or RGB 16 (16-bit samples count through their 8-bit reduction).  mask: null, or
// a gray 8 or gray 16 buffer of the input's size; only pixels where it is full count.
// index_image: null, or allocated afresh as gray 8 and filled with each pixel's palette index;
// pixels whose colour was not counted take the entry nearest their cell.  n is held to 1..256.
// On success the palette (its first *count entries) and *count are written.  True on failure
// (a wrong type or size, no memory, a cancel of the mapping when cancellable); nothing is
// written then.  Every call has its own storage, so calls may run at the same time.
bool reduce_colors(const pixel_buffer *input, const pixel_buffer *mask, pixel_buffer *index_image, int n, bool dither,
                   palette_entry palette[256], int *count, bool cancellable);

// The 15-bit cell of a colour: the five high bits of red, green and blue interleaved, red's
// highest first.
int32_t get_octree_cell(int red, int green, int blue);
