// The histogram rank filter: each output sample is the median of a (2 hr + 1) x (2 vr + 1)
// window, edge pixels repeated outward, optionally narrowed to the window samples nearest in
// value to the centre sample.  Works at 8 bits: 16-bit inputs are reduced first.
#pragma once

#include <cstdint>

struct pixel_buffer;

// share is in 1/1024 of the window's sample count (1024: the true median).  Types 2 to 5; the
// output is type 2 or 3 with the input's size, profile and tags.  A zero window, a negative
// radius or share 0 copies the (8-bit) input.  True on failure (another type, no memory, a
// cancel, a window of 2^32 samples or more), with the output freed.
bool rank_filter_image(const pixel_buffer *input, pixel_buffer *output, int32_t hr, int32_t vr, int32_t share,
                       bool show_progress, bool cancellable);
