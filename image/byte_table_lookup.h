// 256-entry byte tables looked up for 64 indices at a time with the byte permutes of AVX-512
// (VBMI): two 128-entry permutes, picked by bit 7.  For files whose functions carry at least
// these targets and check for them at run time.
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>

#define LUMORA_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

struct byte_table
{
    __m512i part[4];
};

LUMORA_VBMI inline byte_table load_byte_table(const uint8_t *t)
{
    byte_table b;
    for (int i = 0; i < 4; i++)
        b.part[i] = _mm512_loadu_si512(t + 64 * i);
    return b;
}

LUMORA_VBMI inline __m512i look_up(const byte_table &t, __m512i index)
{
    const __m512i low = _mm512_permutex2var_epi8(t.part[0], index, t.part[1]);
    const __m512i high = _mm512_permutex2var_epi8(t.part[2], index, t.part[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}
#endif

// Whether the processor has the instructions above.
bool has_byte_permutes();
