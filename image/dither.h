#pragma once
// Dither for widening 8-bit samples to 16 bits: a random offset of -127..+127 reflected at
// both ends of the range, so that widened images carry no exact multiples of 257 in smooth
// areas.

#include <cstddef>
#include <cstdint>

// One value, from the program-wide generator (user-interface thread only).
uint16_t add_dither16(uint32_t value);

// Rows widened on worker threads draw from generators of their own, seeded from the run's
// seed and the row index, so the output depends neither on thread timing nor on the band
// split.  The seed is drawn once per run on the user-interface thread.
uint32_t draw_dither_seed();

// out[i] = dithered 8-to-16 value of in[i], for n samples of row `row`.
void widen_row_dithered(const uint8_t *in, uint16_t *out, size_t n, uint32_t seed, int64_t row);

// The offset rule shared by both forms: r is a generator output.
inline uint16_t apply_dither16(int32_t value, uint32_t r)
{
    int32_t offset = int32_t(r & 127u);
    if (r & 256u)
        offset = -offset;
    int32_t v = value + offset;
    if (v < 0)
        v = -v;
    if (v > 65535)
        v = 131070 - v;
    return uint16_t(v);
}
