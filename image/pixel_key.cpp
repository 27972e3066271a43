/*
 * Hashes a buffer's rows in four lanes, then folds type, width, height and the lanes into one key
 * with mix_key, where the order of mixing matters.
 */
#include "image/pixel_key.h"

#include <cstring>

uint64_t mix_key(uint64_t key, uint64_t value)
{
    key ^= value + 0x9E3779B97F4A7C15ull + (key << 6) + (key >> 2);
    key *= 0xBF58476D1CE4E5B9ull;
    return key ^ (key >> 31);
}

uint64_t mix_key_real(uint64_t key, double value)
{
    uint64_t bits;
    // The bit pattern is mixed, so 0.0 and -0.0 give different keys.
    std::memcpy(&bits, &value, sizeof bits);
    return mix_key(key, bits);
}

uint64_t pixel_buffer_key(const pixel_buffer *b)
{
    // Four independent lanes keep the multiplies from waiting on each other.
    uint64_t lanes[4] = {1, 2, 3, 4};
    // Without pixels this is 0 and the loop is skipped, leaving type and size to make the key.
    const size_t bytes = has_pixels(b) ? size_t(get_pixel_row_bytes(b->type, b->width)) : 0;
    for (int32_t y = 0; bytes && y < b->height; y++)
    {
        const uint8_t *row = b->rows[y];
        size_t i = 0;
        for (; i + 32 <= bytes; i += 32)
            for (int l = 0; l < 4; l++)
            {
                uint64_t v;
                std::memcpy(&v, row + i + 8 * size_t(l), sizeof v);
                lanes[l] = (lanes[l] ^ v) * 0x9E3779B97F4A7C15ull;
                lanes[l] ^= lanes[l] >> 29;
            }
        // Bytes left after the 32-byte steps go into lane 0: a 70-byte row leaves 6.
        for (; i < bytes; i++)
            lanes[0] = (lanes[0] ^ row[i]) * 0x100000001B3ull;
    }
    uint64_t key = mix_key(mix_key(b->type, uint64_t(uint32_t(b->width))), uint64_t(uint32_t(b->height)));
    for (uint64_t l : lanes)
        key = mix_key(key, l);
    return key ? key : 1;
}
