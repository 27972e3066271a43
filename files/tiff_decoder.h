// The program's own small TIFF decoder: the first image of a baseline-style file, uncompressed
// or LZW strips, gray, palette or RGB samples of 1, 4, 8 or 16 bits, always into an 8-bit RGB
// buffer.  It reads the files the main TIFF reader refuses, and the Frame textures.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/files.h"
#include "image/pixel_buffer.h"

// Reads the file (an open handle at any position) into buffer as RGB 8-bit (type 3).  True on
// failure, the buffer then empty; get_reader_error() says why.  No message is shown.
bool read_tiff_file(os_file file, pixel_buffer *buffer);
// The same over bytes in memory.
bool read_tiff_memory(const uint8_t *data, size_t size, pixel_buffer *buffer);

// A newly malloc'ed copy of the first directory's ICC profile (tag 34675) and its size; both
// null and 0 when the file has none.  True on failure.
bool read_tiff_icc_profile(const char16_t *path, uint8_t **profile, int32_t *size);

// Expands one LZW strip (most significant bit first, early code-width change) into exactly
// destination_size bytes at most; what the stream does not fill is left as it was.  True on
// a malformed stream.
bool decode_tiff_lzw(const uint8_t *source, size_t source_size, uint8_t *destination, size_t destination_size);

// The largest piece of an uncompressed strip held at once.
constexpr int64_t tiff_decoder_piece_bytes = 8388608;
