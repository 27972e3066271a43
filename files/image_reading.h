// What every image reader shares: the size limits checked before anything is allocated, and
// the text that says why the last read of this thread failed.
#pragma once

#include <cstdint>

#include "foundation/files.h"
#include "platform/image_size_limit.h"

// True (with the reason recorded as the reader error) when an image of width x height pixels
// of the pixel type cannot be held: a side below 1 or above 2^31 - 1, more than
// max_image_pixels pixels, or rows or total bytes that overflow.  Type 0 checks the size alone.
bool check_image_size(int64_t width, int64_t height, uint32_t pixel_type);

// Where a reader takes its bytes: memory when data is set, else the open file; size bytes
// either way.
struct byte_source
{
    os_file file;
    const uint8_t *data;
    int64_t size;
};
// Reads count bytes at offset; true when they are not all there.
bool read_source_at(const byte_source *source, int64_t offset, int64_t count, void *dest);

// Records why the read failed (a static text); returns true so a reader can write
// "return set_reader_error(...)".
bool set_reader_error(const char16_t *text);
// The last recorded reason of this thread, empty after clear_reader_error.
const char16_t *get_reader_error();
// Clears the damage too.
void clear_reader_error();
// A read that succeeded through damage (a static text: the data cut short or damaged, the
// picture filled in) records it here for the road that opens the file to report.
void set_reader_damage(const char16_t *text);
// Null when the last read of this thread met no damage.
const char16_t *get_reader_damage();
