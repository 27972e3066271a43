#pragma once
// Count Colors: the number of distinct pixel values of a buffer.
//
// Keys: bilevel 255 for a set bit and 0 for a clear one; gray 8-bit and 16-bit the sample;
// RGB 8-bit R * 2^16 + G * 2^8 + B; RGB 16-bit R * 2^32 + G * 2^16 + B.

#include <cstdint>

#include "image/strip_runner.h"

struct image;
struct pixel_buffer;

// The Count Colors command: counts the distinct values of the image's own output and shows
// the number, with thousands separators, in a box captioned "Number of Unique Colors".  When
// memory runs out it reports "Not enough memory to count colors" instead.
void count_colors(image *img);

// Types 1..4 (keys below 2^24): distinct keys found by marking a presence table on the
// worker threads.  True when the table cannot be allocated or the type is not one of these.
bool count_colors32(const pixel_buffer *buffer, int64_t *result);
// Type 5: one 64-bit key per pixel, hashed into buckets whose distinct keys are counted
// separately, all on the worker threads.  True when the key array cannot be allocated or the
// type is not 5.
bool count_colors64(const pixel_buffer *buffer, int64_t *result);
// Either path by the buffer's type, with the progress popup "Counting Colors".  An empty
// buffer counts 0.  True on failure (memory, or a type other than 1..5).
bool count_pixel_buffer_colors(const pixel_buffer *buffer, int64_t *result);

// The message text of a count: decimal with the current thousands separator ("1,234,567"
// in the settings form, the locale's in the user's form).
int format_color_count(int64_t count, char16_t *out, int capacity);

// Strip callbacks that fill the keys of their rows: row r to keys r * width ..
// r * width + width - 1.  data points to the key array.
uint8_t fill_color_keys32(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                          int32_t last, void *data);
uint8_t fill_color_keys64(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                          int32_t last, void *data);

// In-place radix exchange sort of keys[first..last], most significant bit first from bit
// `bit` down (31 or 63 for a whole key).
void radix_sort32(uint32_t *keys, int64_t first, int64_t last, int bit);
void radix_sort64(uint64_t *keys, int64_t first, int64_t last, int bit);
// Number of distinct values of sorted keys.
int64_t count_sorted_distinct32(const uint32_t *keys, int64_t n);
int64_t count_sorted_distinct64(const uint64_t *keys, int64_t n);
