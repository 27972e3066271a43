#include "transformations/tone/value_scale_rows.h"

#include "image/byte_table_lookup.h"

// GCC 12's AVX-512 intrinsics start their results from an undefined vector, which its flow
// analysis reports once they are inlined into a loop.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace
{

#if defined(__x86_64__)
constexpr __mmask64 pixel_bytes_mask = (__mmask64(1) << 48) - 1;

// table[x] for every 32-bit lane of x (0..255).
LUMORA_VBMI inline __m512i look_up_lanes(const byte_table &t, __m512i x)
{
    return _mm512_and_si512(look_up(t, x), _mm512_set1_epi32(255));
}

// floor(n / d) for 0 <= n < 2^16, 1 <= d <= 255: the float estimate is within one.
LUMORA_VBMI inline __m512i quotient_lanes(__m512i n, __m512i d, __m512 reciprocal)
{
    const __m512i one = _mm512_set1_epi32(1);
    __m512i q = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(n), reciprocal));
    q = _mm512_mask_add_epi32(q, _mm512_cmple_epi32_mask(_mm512_mullo_epi32(_mm512_add_epi32(q, one), d), n), q, one);
    return _mm512_mask_sub_epi32(q, _mm512_cmpgt_epi32_mask(_mm512_mullo_epi32(q, d), n), q, one);
}

LUMORA_VBMI inline __m512 reciprocal_lanes(__m512i d)
{
    return _mm512_div_ps(_mm512_set1_ps(1.0f), _mm512_cvtepi32_ps(d));
}

struct shuffles
{
    __m512i unpack[3]; // sample c of pixel i into lane i, the lane's other bytes from a zero byte
    __m512i pack_two, pack_third;
    __mmask64 third_bytes;
};

LUMORA_VBMI shuffles make_shuffles()
{
    alignas(64) uint8_t unpack[3][64], pack_two[64], pack_third[64];
    uint64_t third = 0;
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 64; i++)
            unpack[c][i] = uint8_t(i % 4 == 0 ? 3 * (i / 4) + c : 63);
    for (int j = 0; j < 64; j++)
    {
        const int lane_byte = 4 * (j / 3);
        pack_two[j] = uint8_t(j % 3 == 0 ? lane_byte : j % 3 == 1 ? 64 + lane_byte : 0);
        pack_third[j] = uint8_t(lane_byte & 63);
        if (j % 3 == 2 && j < 48)
            third |= uint64_t(1) << j;
    }
    shuffles s;
    for (int c = 0; c < 3; c++)
        s.unpack[c] = _mm512_load_si512(unpack[c]);
    s.pack_two = _mm512_load_si512(pack_two);
    s.pack_third = _mm512_load_si512(pack_third);
    s.third_bytes = third;
    return s;
}

template<bool balanced, bool saturated>
LUMORA_VBMI int32_t scale_value_blocks(const uint8_t *__restrict in, uint8_t *__restrict out, int32_t width,
                                       const value_pixel_tables &tables)
{
    static const shuffles s = make_shuffles();
    byte_table balance[3];
    if constexpr (balanced)
        for (int c = 0; c < 3; c++)
            balance[c] = load_byte_table(tables.balance[c]);
    const byte_table level = load_byte_table(tables.level);
    byte_table slope;
    if constexpr (saturated)
        slope = load_byte_table(tables.saturation);
    const __m512i zero = _mm512_setzero_si512(), one = _mm512_set1_epi32(1), full = _mm512_set1_epi32(255);
    const __m512 by_full = _mm512_set1_ps(1.0f / 255.0f);
    const int32_t blocks = width / 16;
    for (int32_t k = 0; k < blocks; k++)
    {
        __m512i bytes = _mm512_maskz_loadu_epi8(pixel_bytes_mask, in + 48 * k);
        if constexpr (balanced)
        {
            // Each sample through its channel's table; the bytes past the pixels stay zero.
            const __m512i blue = look_up(balance[0], bytes), green = look_up(balance[1], bytes),
                          red = look_up(balance[2], bytes);
            constexpr uint64_t green_bytes = 0x492492492492ull, red_bytes = green_bytes << 1;
            bytes = _mm512_mask_blend_epi8(__mmask64(green_bytes), blue, green);
            bytes = _mm512_mask_blend_epi8(__mmask64(red_bytes), bytes, red);
            bytes = _mm512_maskz_mov_epi8(pixel_bytes_mask, bytes);
        }
        __m512i sample[3];
        for (int c = 0; c < 3; c++)
            sample[c] = _mm512_permutexvar_epi8(s.unpack[c], bytes);
        // The value scale: each sample times level / largest, all the level when the pixel is black.
        // Both steps keep the order of a pixel's samples, and the largest and the smallest follow
        // rules of their own: only the middle sample and one end need quotients.  Samples that
        // tie come out equal whichever role they take.
        const __m512i high = _mm512_max_epi32(sample[0], _mm512_max_epi32(sample[1], sample[2]));
        const __m512i low = _mm512_min_epi32(sample[0], _mm512_min_epi32(sample[1], sample[2]));
        const __m512i middle = _mm512_sub_epi32(_mm512_add_epi32(sample[0], _mm512_add_epi32(sample[1], sample[2])),
                                                _mm512_add_epi32(high, low));
        __mmask16 is_high[3], is_low[3];
        for (int c = 0; c < 3; c++)
            is_high[c] = _mm512_cmpeq_epi32_mask(sample[c], high), is_low[c] = _mm512_cmpeq_epi32_mask(sample[c], low);
        // The value scale: each sample times level / largest, all the level when the pixel is black.
        const __m512i v = look_up_lanes(level, high);
        const __mmask16 black = _mm512_cmpeq_epi32_mask(high, zero);
        const __m512i divisor = _mm512_max_epi32(high, one);
        const __m512 reciprocal = reciprocal_lanes(divisor);
        __m512i m = _mm512_mask_mov_epi32(quotient_lanes(_mm512_mullo_epi32(v, low), divisor, reciprocal), black, v);
        __m512i mid =
            _mm512_mask_mov_epi32(quotient_lanes(_mm512_mullo_epi32(v, middle), divisor, reciprocal), black, v);
        if constexpr (saturated)
        {
            // The smallest sample moves to the slope's floor, the middle one in proportion.
            const __mmask16 gray = _mm512_cmpeq_epi32_mask(v, m);
            const __m512i span = _mm512_mask_mov_epi32(_mm512_sub_epi32(v, m), gray, one);
            const __m512i safe_v = _mm512_max_epi32(v, one);
            const __m512i old_saturation =
                quotient_lanes(_mm512_mullo_epi32(_mm512_sub_epi32(v, m), full), safe_v, reciprocal_lanes(safe_v));
            const __m512i new_saturation = look_up_lanes(slope, old_saturation);
            const __m512i floor =
                quotient_lanes(_mm512_mullo_epi32(_mm512_sub_epi32(full, new_saturation), v), full, by_full);
            const __m512i keep = _mm512_maskz_sub_epi32(__mmask16(~gray), v, floor);
            mid = _mm512_sub_epi32(
                v, quotient_lanes(_mm512_mullo_epi32(_mm512_sub_epi32(v, mid), keep), span, reciprocal_lanes(span)));
            m = _mm512_sub_epi32(v, keep);
        }
        for (int c = 0; c < 3; c++)
            sample[c] = _mm512_mask_mov_epi32(_mm512_mask_mov_epi32(mid, is_low[c], m), is_high[c], v);
        const __m512i two = _mm512_permutex2var_epi8(sample[0], s.pack_two, sample[1]);
        const __m512i packed = _mm512_mask_permutexvar_epi8(two, s.third_bytes, s.pack_third, sample[2]);
        _mm512_mask_storeu_epi8(out + 48 * k, pixel_bytes_mask, packed);
    }
    return 16 * blocks;
}
#endif

} // namespace

int32_t scale_value_pixels8(const uint8_t *__restrict in, uint8_t *__restrict out, int32_t width,
                            const value_pixel_tables &tables)
{
#if defined(__x86_64__)
    if (width < 16 || !has_byte_permutes())
        return 0;
    const bool balanced = tables.balance[0] != nullptr;
    if (tables.saturation)
        return balanced ? scale_value_blocks<true, true>(in, out, width, tables)
                        : scale_value_blocks<false, true>(in, out, width, tables);
    return balanced ? scale_value_blocks<true, false>(in, out, width, tables)
                    : scale_value_blocks<false, false>(in, out, width, tables);
#else
    (void)in, (void)out, (void)width, (void)tables;
    return 0;
#endif
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
