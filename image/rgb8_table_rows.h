// RGB 8 rows through byte tables, sixty-four pixels a step where the processor has byte
// permutes: a table per channel, and a level table on each pixel's largest channel.
#pragma once

#include <cstdint>

// Channel c of every pixel (in memory order) through tables[c], of 256 entries each.
void apply_rgb8_channel_tables(const uint8_t *in, uint8_t *out, int32_t width, const uint8_t *const tables[3]);

// Pixels rescaled by a level table on their largest channel, as rescale_rgb_level does one
// pixel: each channel c becomes floor(c x L' / L) for the largest channel L and L' its level.

// L' / L split as a whole part and a 16-bit fraction, per largest level L: floor(c x L' / L)
// is c x whole + (c x fraction) >> 16 exactly for every c <= L <= 255, since c x L < 2^16.
struct rgb8_level_factors
{
    uint8_t whole[256];
    uint8_t fraction_low[256];
    uint8_t fraction_high[256];
    uint8_t black; // what a black pixel (largest 0) becomes
};

// levels: 256 levels, each at most 255.
void build_rgb8_level_factors(const uint16_t *levels, rgb8_level_factors *factors);
// Three samples a pixel in and out, in any channel order; in and out must not overlap.
void rescale_rgb8_row_by_largest(const uint8_t *in, uint8_t *out, int32_t width, const rgb8_level_factors &factors);
