// The HDR merge of Expand Dynamic Range: a base exposure compressed between a black and a white
// point, an underexposed exposure supplying the range above the white point and an overexposed
// one the range below the black point, matched through levels sampled at the same patches.
#pragma once

#include <cstdint>

#include "image/pixel_buffer.h"
#include "image/strip_runner.h"

struct hdr_tables
{
    const pixel_buffer *base;
    const pixel_buffer *under; // either may be null
    const pixel_buffer *over;
    int32_t white16, black16, white8, black8; // P, B, p, b
    // L64, L128, L192, then the underexposed and the overexposed levels at the same patches.
    int32_t levels[9];
    uint16_t base_value[65536];
    uint8_t base_weight[256];
    uint16_t under_value[65536];
    uint8_t under_weight[256];
    uint16_t over_value[65536];
    uint8_t over_weight[256];
};

// Fills the tables of the exposures set in t from the white point over_range and the black
// point under_range (both 0..1); true when no patch near one of 64, 128 or 192 was found.
bool build_hdr_tables(hdr_tables *t, double over_range, double under_range);
bool sample_exposure_levels(hdr_tables *t);
// Strip callback from the base (input) into the gray16 or RGB48 merged buffer; data: hdr_tables.
uint8_t hdr_merge_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                       int32_t last, void *data);
