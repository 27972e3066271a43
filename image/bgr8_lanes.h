// Eight 24-bit BGR pixels split into 32-bit blue, green and red lanes with AVX2 byte shuffles,
// for functions that carry the avx2 target and check for it at run time.
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>

// Reads exactly the 24 bytes at p: bytes 0-11 go to the low half, 12-23 to the high one.
__attribute__((target("avx2"))) inline void load_bgr8_lanes(const uint8_t *p, __m256i *b, __m256i *g, __m256i *r)
{
    const __m256i take_b = _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1, 0, -1, -1, -1,
                                            3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1);
    const __m256i take_g = _mm256_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1, 1, -1, -1, -1,
                                            4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1);
    const __m256i take_r = _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1, 2, -1, -1, -1,
                                            5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1);
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i high = _mm_alignr_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + 16)), low, 12);
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    *b = _mm256_shuffle_epi8(v, take_b);
    *g = _mm256_shuffle_epi8(v, take_g);
    *r = _mm256_shuffle_epi8(v, take_r);
}
#endif
