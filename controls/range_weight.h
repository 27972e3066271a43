// Membership weight of a feathered range on the 0..10008 scale.
#pragma once

#include <cstdint>

// 255 inside [inner_start, inner_end], ramps out to the outer limits, 0 beyond.  An inner
// start above the inner end wraps the range around the ends of the scale.
uint8_t get_range_weight(int v, int outer_start, int outer_end, int inner_start, int inner_end);
