// ICC profiles in JPEG files as APP2 "ICC_PROFILE" segments of at most 32,000 profile bytes,
// placed right after the file's first APP0 or APP1 segment.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/pixel_buffer.h"

constexpr int32_t jpeg_icc_chunk_bytes = 32000;

// Inserts the buffer's profile into a finished JPEG file (nothing to do without a profile).
// True on failure: a file that does not start with SOI and APP0 or APP1, a profile of more
// than 255 chunks, or a write that failed (the file is then unchanged).
bool write_jpeg_icc_profile(const char16_t *path, const pixel_buffer *buffer);

// Replaces the buffer's profile by the one in the file's APP2 segments (none when they are
// missing, incomplete or inconsistent).  True when the file is not a JPEG, ends inside its
// segment list or cannot be read.
bool read_jpeg_icc_profile(const char16_t *path, pixel_buffer *buffer);
// The same over bytes in memory.
bool read_jpeg_icc_profile_memory(const uint8_t *data, size_t size, pixel_buffer *buffer);
// The same through a reader of the file's bytes by offset (a file already open elsewhere):
// it puts up to count bytes from offset into dest and returns how many, fewer only at the end.
using jpeg_byte_reader = size_t(void *context, int64_t offset, size_t count, void *dest);
bool read_jpeg_icc_profile_from(jpeg_byte_reader *reader, void *context, pixel_buffer *buffer);
