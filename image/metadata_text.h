// Metadata tag values as display text: spelled-out EXIF enumerations, rationals in their usual
// layouts, GPS coordinates as decimal degrees and raw bytes as hexadecimal digits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/pixel_buffer.h"

// The first tag with the id as text into out (size characters, terminator included).  True
// when the buffer has no such tag (out empty); a value with no text form gives empty text.
bool format_metadata_tag_value(const pixel_buffer *buffer, int32_t tag_id, char16_t *out, size_t size);
