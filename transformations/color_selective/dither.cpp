#include "transformations/color_selective/dither.h"

#include "foundation/utilities.h"

namespace {

constexpr uint64_t modulus = 2147483647u;  // 2^31 - 1
constexpr uint64_t multiplier = 41358u;
constexpr int lanes = 8;

// One step of the program's Lehmer generator, without Schrage's split: the 64-bit product
// is folded modulo 2^31 - 1.
inline uint64_t lehmer_step(uint64_t s) {
    uint64_t p = s * multiplier;
    uint64_t r = (p & modulus) + (p >> 31);
    return r >= modulus ? r - modulus : r;
}

inline uint64_t mix64(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

}  // namespace

uint16_t add_dither16(uint32_t value) {
    return apply_dither16(int32_t(value), uint32_t(get_random_int()));
}

uint32_t draw_dither_seed() { return uint32_t(get_random_int()); }

void widen_row_dithered(const uint8_t* __restrict in, uint16_t* __restrict out, size_t n, uint32_t seed,
                        int64_t row) {
    // Several independent lanes so the generator's serial chain does not bound the loop.
    uint64_t state[lanes];
    uint64_t z = (uint64_t(seed) << 32) ^ uint64_t(row) * 0x9e3779b97f4a7c15ull;
    for (int j = 0; j < lanes; j++) {
        z += 0x9e3779b97f4a7c15ull;
        state[j] = mix64(z) % (modulus - 1) + 1;  // never 0, from which the generator stays 0
    }
    size_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        for (int j = 0; j < lanes; j++) {
            state[j] = lehmer_step(state[j]);
            out[i + size_t(j)] = apply_dither16(int32_t(in[i + size_t(j)]) * 257, uint32_t(state[j]));
        }
    }
    for (int j = 0; i < n; i++, j++) {
        state[j] = lehmer_step(state[j]);
        out[i] = apply_dither16(int32_t(in[i]) * 257, uint32_t(state[j]));
    }
}
