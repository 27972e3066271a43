// Windows bitmap files: reading 1, 2, 4, 8, 24 and 32-bit files (bottom-up or top-down) into a
// pixel buffer and writing bilevel, 8-bit gray and 8-bit RGB buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/files.h"
#include "image/pixel_buffer.h"

// Reads a BMP file into buffer, which is emptied first and stays empty after a failure.  True
// on failure; bmp_error_text() then says why.  No message is shown.
bool read_bmp_file(const char16_t *path, pixel_buffer *buffer, bool show_progress);
// The same over bytes in memory (profiles linked by name are not looked up).
bool read_bmp_memory(const uint8_t *data, size_t size, pixel_buffer *buffer);

// Writes buffer (types 1, 2 and 3) to a file, through a file_write: a failed or cancelled
// write leaves the old file untouched.  With version5 set and a profile in the buffer, the
// 124-byte header is written with the profile.  True on failure.
bool write_bmp_file(const char16_t *path, const pixel_buffer *buffer, bool show_progress, bool version5);
// As write_bmp_file, for a bitmap the program makes for itself: a link at path is replaced by
// the file, never followed.
bool write_own_bmp_file(const char16_t *path, const pixel_buffer *buffer);
bool write_bmp(os_file file, const pixel_buffer *buffer, bool show_progress, bool version5);

// Why the last read or write of this thread failed (empty after a success).
const char16_t *bmp_error_text();

// Limits of the reader: larger images are refused before anything is allocated.
constexpr int64_t bmp_max_dimension = 1 << 20;
constexpr int64_t bmp_max_pixels = int64_t(1) << 30;
