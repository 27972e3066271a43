// 8-bit colour through a level table on HSV value, optionally after per-channel balance tables
// and before an HSV saturation slope, sixteen pixels a step where the processor has the byte
// shuffles of AVX-512: table lookups from registers instead of a load per sample, and the
// quotients from float reciprocals put right by one step.  Every pixel comes out as the scalar
// forms give it (scale_rgb8_value, then put_saturation_pixel and saturate_block).
#pragma once

#include <cstdint>

struct value_pixel_tables
{
    const uint8_t *balance[3] = {};      // blue, green, red (the samples' order); all null: none
    const uint8_t *level = nullptr;      // by the largest sample
    const uint8_t *saturation = nullptr; // the HSV saturation slope; null: none
};

// The leading pixels of the row it did, a multiple of sixteen; 0 on processors without the
// instructions.  The caller does the rest.
int32_t scale_value_pixels8(const uint8_t *__restrict in, uint8_t *__restrict out, int32_t width,
                            const value_pixel_tables &tables);
