/*
 * Adds random offsets while widening samples to 16 bits. Single values draw on the program's
 * generator, whereas a row runs several small generators side by side, started from its seed and
 * row number.
 */
#include "image/dither.h"

#include "foundation/utilities.h"

namespace
{

constexpr int lanes = 16;

inline uint64_t mix64(uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

} // namespace

uint16_t add_dither16(uint32_t value)
{
    return apply_dither16(int32_t(value), uint32_t(get_random_int()));
}

uint32_t draw_dither_seed()
{
    return uint32_t(get_random_int());
}

void widen_row_dithered(const uint8_t *__restrict in, uint16_t *__restrict out, size_t n, uint32_t seed, int64_t row)
{
    // Independent xorshift lanes: shifts and xors only, so the loop vectorises and no serial
    // chain bounds it.  Seeded from the run's seed and the row, never zero.
    uint32_t state[lanes];
    uint64_t z = (uint64_t(seed) << 32) ^ uint64_t(row) * 0x9e3779b97f4a7c15ull;
    for (int j = 0; j < lanes; j++)
    {
        z += 0x9e3779b97f4a7c15ull;
        // Xorshift never leaves a zero state, so bit 0 is forced on.
        state[j] = uint32_t(mix64(z)) | 1u;
    }
    size_t i = 0;
    for (; i + lanes <= n; i += lanes)
    {
        for (int j = 0; j < lanes; j++)
        {
            uint32_t x = state[j];
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            state[j] = x;
            // Same rule as apply_dither16, which the tail below calls, so the two must change
            // together. Sample 255 with offset 5 gives 65540, reflected to 65530.
            int32_t offset = int32_t(x & 127u);
            offset = (x & 256u) ? -offset : offset;
            int32_t v = int32_t(in[i + size_t(j)]) * 257 + offset;
            v = v < 0 ? -v : v;
            v = v > 65535 ? 131070 - v : v;
            out[i + size_t(j)] = uint16_t(v);
        }
    }
    // Fewer than lanes samples remain, so each takes one step of its own lane.
    for (int j = 0; i < n; i++, j++)
    {
        uint32_t x = state[j];
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = apply_dither16(int32_t(in[i]) * 257, x);
    }
}
