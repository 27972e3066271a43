// One pixel of a bilevel, gray or RGB row as 8-bit samples (one for gray, three for RGB, 16-bit
// samples narrowed), for the views and copies that show any of those types in 8 bits.
#pragma once

#include <cstdint>

#include "image/bit_depth.h"
#include "image/bit_rows.h"
#include "image/pixel_buffer.h"

template<uint32_t type>
constexpr int samples8_of = type == pixel_type_rgb24 || type == pixel_type_rgb48 ? 3 : 1;

template<uint32_t type>
inline void read_pixel8(const uint8_t *row, int32_t x, uint8_t *out)
{
    if constexpr (type == pixel_type_bilevel)
        out[0] = get_bit(row, x) ? 255 : 0;
    else if constexpr (type == pixel_type_gray8)
        out[0] = row[x];
    else if constexpr (type == pixel_type_rgb24)
    {
        out[0] = row[3 * x];
        out[1] = row[3 * x + 1];
        out[2] = row[3 * x + 2];
    }
    else if constexpr (type == pixel_type_gray16)
        out[0] = bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(row)[x]];
    else
    {
        const uint16_t *s = reinterpret_cast<const uint16_t *>(row) + 3 * x;
        out[0] = bit_depth_16_to_8[s[0]];
        out[1] = bit_depth_16_to_8[s[1]];
        out[2] = bit_depth_16_to_8[s[2]];
    }
}
