// JPEG and TIFF writers: pixels, resolution and (unless told not to) the ICC profile; other
// metadata is copied into the written file afterwards.
#pragma once

#include <cstdint>

#include "foundation/outcome.h"
#include "image/pixel_buffer.h"

// Chroma subsampling choices of the JPEG writer.
constexpr int jpeg_chroma_420 = 0;
constexpr int jpeg_chroma_422 = 1;
constexpr int jpeg_chroma_444 = 2;
constexpr int jpeg_chroma_440 = 3;

// TIFF compression choices.
constexpr int tiff_compression_none = 0;
constexpr int tiff_compression_lzw = 1;
constexpr int tiff_compression_zip = 2;

// quality 0..100, chroma one of the jpeg_chroma values.  Bilevel buffers are written as gray
// after the user agrees; 16-bit buffers as 8-bit; float buffers are refused.
outcome write_jpeg_file(const char16_t *path, const pixel_buffer *buffer, bool no_profile, double quality, int chroma);
// True on failure; float buffers are refused.  The buffer is unchanged when the call returns.
bool write_tiff_file(const char16_t *path, const pixel_buffer *buffer, bool no_profile, int compression);
// Adds small (gray8 or rgb24) to the TIFF file as its second directory, a reduced-resolution
// image, through a fresh copy of the file; a file with a second directory already keeps it.
// True on failure, the file then as it was.
bool add_tiff_reduced_image(const char16_t *path, const pixel_buffer *small);
