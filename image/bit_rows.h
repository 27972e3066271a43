// Pixels of 1-bit rows: the first pixel is the high bit of the first byte.
#pragma once

#include <cstdint>

inline bool get_bit(const uint8_t *row, int32_t x)
{
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

inline void put_bit(uint8_t *row, int32_t x, bool on)
{
    const uint8_t mask = uint8_t(0x80u >> (x & 7));
    row[x >> 3] = on ? uint8_t(row[x >> 3] | mask) : uint8_t(row[x >> 3] & ~mask);
}
