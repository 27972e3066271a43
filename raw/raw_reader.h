// Camera raw files developed by LibRaw into 16-bit buffers, with the shooting tags that Raw
// Develop later looks up to choose its camera and lens profiles.
#pragma once

#include <cstdint>

#include "image/pixel_buffer.h"

// The rational pair the reader writes for a value: v >= 1 as round(v * 100) / 100, smaller
// values as 100 / round(100 / v).  True (pair untouched) for 0 or less, which has no such pair.
bool make_raw_rational(double value, uint32_t pair[2]);

// The raw file at path into buffer (gray 16 or RGB 16, 300 dpi, samples B, G, R); true on
// failure, the buffer then untouched.  No message is shown: the callers report.
bool read_raw_image(const char16_t *path, pixel_buffer *buffer);
