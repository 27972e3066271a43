/*
 * Gives the image tests repeatable buffer contents, a comparison of whole buffers and direct
 * access to pixels. The fill depends only on position, channel and salt, so two buffers of one
 * type and size filled with the same salt hold equal samples.
 */
#pragma once
// Small helpers shared by the image tests.

#include "image/pixel_buffer.h"
#include "tests/support/test_buffer.h"

#include <cstring>

// Fills every sample (not the row padding) with a pattern from (x, y, channel).
inline void fill_pattern(pixel_buffer *b, uint32_t salt = 0)
{
    int ch = (b->type == pixel_type_rgb24 || b->type == pixel_type_rgb48 || b->type == pixel_type_float_rgb) ? 3 : 1;
    for (int32_t y = 0; y < b->height; y++)
    {
        uint8_t *r = b->rows[y];
        for (int32_t x = 0; x < b->width; x++)
            for (int c = 0; c < ch; c++)
            {
                uint32_t v = (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u) ^ (uint32_t(c) * 977u) ^ salt;
                // Folds high bits into the low ones, which are the bits the narrower types keep.
                v ^= v >> 13;
                switch (b->type)
                {
                case pixel_type_bilevel:
                    // Only sets bits, so a bilevel buffer must start out zeroed.
                    if (v & 1)
                        r[x >> 3] |= uint8_t(0x80 >> (x & 7));
                    break;
                case pixel_type_gray8:
                case pixel_type_rgb24: r[ch * x + c] = uint8_t(v); break;
                case pixel_type_gray16:
                case pixel_type_rgb48: reinterpret_cast<uint16_t *>(r)[ch * x + c] = uint16_t(v); break;
                default: reinterpret_cast<float *>(r)[ch * x + c] = float(v & 0xffff) / 65535.0f; break;
                }
            }
    }
}

inline bool same_rows(const pixel_buffer &a, const pixel_buffer &b)
{
    if (a.type != b.type || a.width != b.width || a.height != b.height)
        return false;
    for (int32_t y = 0; y < a.height; y++)
        if (std::memcmp(a.rows[y], b.rows[y], size_t(a.row_bytes)))
            return false;
    return true;
}

inline uint8_t *px8(pixel_buffer &b, int32_t x, int32_t y)
{
    return b.rows[y] + get_pixel_size(b.type) * x;
}
inline uint16_t *px16(pixel_buffer &b, int32_t x, int32_t y)
{
    // The pixel size is in bytes and the pointer steps in 16-bit samples, hence the halving: 6 / 2
    // = 3 for rgb48.
    return reinterpret_cast<uint16_t *>(b.rows[y]) + get_pixel_size(b.type) / 2 * x;
}
