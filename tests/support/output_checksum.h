// A checksum of a transformation's output, for tests that pin outputs.
#pragma once

#include <cstdint>

struct pixel_buffer;

// FNV-1a over the result, the type, the size and the samples (not the row padding, nor a bilevel
// row's bits past the width); 0 for a failed run.
uint64_t output_checksum(uint8_t result, const pixel_buffer &b);
