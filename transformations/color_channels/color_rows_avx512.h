// Loads and stores of 16 pixels (B, G, R bytes) and of 16 samples of a 16-bit plane for the
// AVX-512 row forms of the 8-bit colour models, for functions that carry AVX512_ROWS and check
// has_color_row_vectors() first.
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>

#define AVX512_ROWS __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace color_rows_avx512
{

AVX512_ROWS inline __mmask64 byte_mask(int32_t pixels)
{
    return pixels >= 16 ? __mmask64((uint64_t(1) << 48) - 1) : __mmask64((uint64_t(1) << (3 * pixels)) - 1);
}

// Whole loads and stores inside a row, masked ones only at its end: masked memory operations
// cost several times more on some processors.  A 64-byte load of 16 pixels stays in the row
// while 22 are left.
AVX512_ROWS inline __m512i load_pixels(const uint8_t *p, int32_t left)
{
    return left >= 22 ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi8(byte_mask(left), p);
}
AVX512_ROWS inline void store_pixels(uint8_t *p, int32_t left, __m512i v)
{
    if (left >= 16)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm512_castsi512_si256(v));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 32), _mm512_extracti32x4_epi32(v, 2));
    }
    else
        _mm512_mask_storeu_epi8(p, byte_mask(left), v);
}
AVX512_ROWS inline __m512i load_plane(const uint16_t *p, int32_t left)
{
    return _mm512_cvtepu16_epi32(left >= 16 ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p))
                                            : _mm256_maskz_loadu_epi16(__mmask16((1u << left) - 1), p));
}
AVX512_ROWS inline void store_plane(uint16_t *p, int32_t left, __m512i v)
{
    const __m256i w = _mm512_cvtepi32_epi16(v);
    if (left >= 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), w);
    else
        _mm256_mask_storeu_epi16(p, __mmask16((1u << left) - 1), w);
}
} // namespace color_rows_avx512
#endif
