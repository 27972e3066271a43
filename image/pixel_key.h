// Keys of what a kept result was made from: the pixels of a buffer and the settings mixed in
// after them, so that a window can tell whether a result it keeps is still the one it needs.
#pragma once

#include <cstdint>

#include "image/pixel_buffer.h"

// The buffer's type, size and pixels (not the spare bytes at the rows' ends); never 0.
uint64_t pixel_buffer_key(const pixel_buffer *buffer);
// A key with one more value mixed in.
uint64_t mix_key(uint64_t key, uint64_t value);
uint64_t mix_key_real(uint64_t key, double value);
