// The row forms of the 8-bit colour models.  The vector steps keep the scalar forms' integers:
// the 8-to-12 and 12-to-8 tables are closed forms, and the exact divisions are float divisions
// truncated.
#include "transformations/color_channels/color_models8.h"


#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "image/bgr8_lanes.h"
#include "image/byte_table_lookup.h"
#include "image/pixel_loop_clones.h"
#include "image/row_vector_limit.h"
#include "transformations/color_channels/color_rows_avx512.h"

// GCC 12's AVX-512 intrinsics start their results from an undefined vector, which its flow
// analysis reports once they are inlined into a loop.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace color_models8_rows
{
// (4096 i + 127) / 255 = 16 i + (16 i + 127) / 255, and x / 255 = x * 32897 >> 23 below 2^16.
constexpr int to12(int i)
{
    return 16 * i + (((16 * i + 127) * 32897) >> 23);
}
// (255 j + 2048) / 4096 rounds to the nearest level.
constexpr int models8_to8(int j)
{
    return (255 * j + 2048) >> 12;
}
// h / 6 for the sextant hues 0..24576.
constexpr int sixth(int h)
{
    return (h * 43691) >> 18;
}
constexpr bool check_closed_forms()
{
    for (int i = 0; i < 256; i++)
        if (to12(i) != hsl_8_to_12[size_t(i)])
            return false;
    for (int j = 0; j <= 4096; j++)
        if (models8_to8(j) != hsl_12_to_8[size_t(j)])
            return false;
    for (int h = 0; h <= 6 * 4096; h++)
        if (sixth(h) != h / 6)
            return false;
    return true;
}
static_assert(check_closed_forms());

template<bool hsl>
PIXEL_LOOP_TEMPLATE_CLONES void scalar_row_to_hs12(const uint8_t *__restrict bgr, int32_t count, uint16_t *__restrict h,
                                                   uint16_t *__restrict s, uint16_t *__restrict x)
{
    for (int32_t i = 0; i < count; i++)
    {
        int hi, si, xi;
        if constexpr (hsl)
            convert_rgb8_to_hsl12_fast(bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i], &hi, &si, &xi);
        else
            convert_rgb8_to_hsv12_fast(bgr[3 * i + 2], bgr[3 * i + 1], bgr[3 * i], &hi, &si, &xi);
        h[i] = uint16_t(hi), s[i] = uint16_t(si), x[i] = uint16_t(xi);
    }
}

PIXEL_LOOP_CLONES void scalar_hsv12_row_to_bgr8(const uint16_t *__restrict h, const uint16_t *__restrict s,
                                                const uint16_t *__restrict v, int32_t count, uint8_t *__restrict bgr)
{
    for (int32_t i = 0; i < count; i++)
    {
        int r, g, b;
        convert_hsv12_to_rgb8_fast(h[i], s[i], v[i], &r, &g, &b);
        bgr[3 * i] = uint8_t(b), bgr[3 * i + 1] = uint8_t(g), bgr[3 * i + 2] = uint8_t(r);
    }
}

PIXEL_LOOP_CLONES void scalar_curve_planes(uint16_t *__restrict h, uint16_t *__restrict s, uint16_t *__restrict v,
                                           int32_t count, const uint8_t *__restrict hue,
                                           const uint8_t *__restrict saturation, const uint8_t *__restrict value,
                                           int hue_flat)
{
    for (int32_t i = 0; i < count; i++)
    {
        h[i] = uint16_t((h[i] + to12(hue[models8_to8(h[i])]) - hue_flat) & 4095);
        s[i] = uint16_t(to12(saturation[models8_to8(s[i])])), v[i] = uint16_t(to12(value[models8_to8(v[i])]));
    }
}

#if defined(__x86_64__)

bool has_avx512_rows()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
    return has && row_vectors_allowed(512);
}

bool has_avx2_rows()
{
    static const bool has = __builtin_cpu_supports("avx2");
    return has && row_vectors_allowed(256);
}

// to12 in 16-bit lanes: x * 32897 >> 23 is the high half of the product shifted by 7.
AVX512_ROWS inline __m512i to12_words(__m512i i)
{
    const __m512i t = _mm512_slli_epi16(i, 4);
    return _mm512_add_epi16(
        t, _mm512_srli_epi16(_mm512_mulhi_epu16(_mm512_add_epi16(t, _mm512_set1_epi16(127)), _mm512_set1_epi16(-32639)),
                             7));
}
AVX512_ROWS inline __m256i to12_words(__m256i i)
{
    const __m256i t = _mm256_slli_epi16(i, 4);
    return _mm256_add_epi16(
        t, _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(t, _mm256_set1_epi16(127)), _mm256_set1_epi16(-32639)),
                             7));
}

// 32 samples of 0..4096 to 8 bits, through the curve, and back to the 4096 scale, in 16-bit
// lanes.  (255 j + 2048) >> 12 is mulhrs's rounding of j * 2040 / 2^15; each lane's index byte
// is its low byte (the high byte picks level 0, dropped), bit 7 choosing the upper half.
AVX512_ROWS inline __m512i curve_lanes(__m512i j, const byte_table &c)
{
    const __m512i level = _mm512_mulhrs_epi16(j, _mm512_set1_epi16(2040));
    const __m512i low = _mm512_permutex2var_epi8(c.part[0], level, c.part[1]);
    const __m512i high = _mm512_permutex2var_epi8(c.part[2], level, c.part[3]);
    const __m512i mapped =
        _mm512_and_si512(_mm512_mask_blend_epi16(_mm512_test_epi16_mask(level, _mm512_set1_epi16(128)), low, high),
                         _mm512_set1_epi16(255));
    return to12_words(mapped);
}

AVX512_ROWS inline __m512i load_words(const uint16_t *p, bool whole, __mmask32 lanes)
{
    return whole ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi16(lanes, p);
}

AVX512_ROWS void avx512_curve_planes(uint16_t *h, uint16_t *s, uint16_t *v, int32_t count, const uint8_t *hue,
                                     const uint8_t *saturation, const uint8_t *value, int hue_flat)
{
    const byte_table hc = load_byte_table(hue), sc = load_byte_table(saturation), vc = load_byte_table(value);
    const __m512i flat = _mm512_set1_epi16(int16_t(hue_flat)), circle = _mm512_set1_epi16(4095);
    for (int32_t i = 0; i < count; i += 32)
    {
        // Whole vectors inside the row; at its end the lanes past it are 0 and are not stored.
        const bool whole = count - i >= 32;
        const __mmask32 lanes = whole ? ~__mmask32(0) : __mmask32((uint32_t(1) << (count - i)) - 1);
        const __m512i hh = load_words(h + i, whole, lanes), ss = load_words(s + i, whole, lanes),
                      vv = load_words(v + i, whole, lanes);
        const __m512i moved =
            _mm512_and_si512(_mm512_sub_epi16(_mm512_add_epi16(hh, curve_lanes(hh, hc)), flat), circle);
        const __m512i saturated = curve_lanes(ss, sc), valued = curve_lanes(vv, vc);
        if (whole)
        {
            _mm512_storeu_si512(h + i, moved);
            _mm512_storeu_si512(s + i, saturated);
            _mm512_storeu_si512(v + i, valued);
        }
        else
        {
            _mm512_mask_storeu_epi16(h + i, lanes, moved);
            _mm512_mask_storeu_epi16(s + i, lanes, saturated);
            _mm512_mask_storeu_epi16(v + i, lanes, valued);
        }
    }
}

// Byte j of 16 pixels' B, G, R from 3 j + c into 16 c + j, and back.
AVX512_ROWS inline __m512i split_index()
{
    alignas(64) uint8_t t[64];
    for (int i = 0; i < 64; i++)
        t[i] = uint8_t(i < 48 ? 3 * (i % 16) + i / 16 : 0);
    return _mm512_load_si512(t);
}
AVX512_ROWS inline __m512i weave_index()
{
    alignas(64) uint8_t t[64];
    for (int i = 0; i < 64; i++)
        t[i] = uint8_t(i < 48 ? 16 * (i % 3) + i / 3 : 0);
    return _mm512_load_si512(t);
}

AVX512_ROWS inline __m512i to8_lanes(__m512i j)
{
    return _mm512_srli_epi32(_mm512_add_epi32(_mm512_mullo_epi32(j, _mm512_set1_epi32(255)), _mm512_set1_epi32(2048)),
                             12);
}

// floor(n / d) for 0 <= n <= 2^24 and 1 <= d <= 4097 with a quotient of at most 4096: n and d
// are exact floats and the division rounds correctly.  A whole quotient comes out whole; any
// other lies at least 1 / d below the next integer, more than half a float step below 4096, so
// the rounding never reaches that integer and truncation gives the floor.
AVX512_ROWS inline __m512i divide_lanes(__m512i n, __m512i d)
{
    return _mm512_cvttps_epi32(_mm512_div_ps(_mm512_cvtepi32_ps(n), _mm512_cvtepi32_ps(d)));
}

// The 8-bit level of factor * v on the 4096 scale.
AVX512_ROWS inline __m512i scaled(__m512i v, __m512i factor)
{
    return to8_lanes(_mm512_srli_epi32(_mm512_mullo_epi32(factor, v), 12));
}

template<bool hsl>
AVX512_ROWS void avx512_row_to_hs12(const uint8_t *bgr, int32_t count, uint16_t *h, uint16_t *s, uint16_t *x)
{
    const __m512i split = split_index();
    const __m512i one = _mm512_set1_epi32(1);
    const __m128i sextant1 = _mm_set1_epi8(1), sextant3 = _mm_set1_epi8(3), sextant5 = _mm_set1_epi8(5);
    for (int32_t i = 0; i < count; i += 16)
    {
        const __m512i planes = _mm512_permutexvar_epi8(split, color_rows_avx512::load_pixels(bgr + 3 * i, count - i));
        // The maximum, the minimum and the sextant as sextant_hue12 chooses them, on the 8-bit
        // levels: the 12-bit scale rises with them, so it keeps their order and equalities.
        const __m128i b8 = _mm512_castsi512_si128(planes), g8 = _mm512_extracti32x4_epi32(planes, 1),
                      r8 = _mm512_extracti32x4_epi32(planes, 2);
        const __m128i mx8 = _mm_max_epu8(r8, _mm_max_epu8(g8, b8)), mn8 = _mm_min_epu8(r8, _mm_min_epu8(g8, b8));
        const __mmask16 r_max = _mm_cmpeq_epi8_mask(r8, mx8);
        const __mmask16 g_max = _mm_mask_cmpeq_epi8_mask(__mmask16(~r_max), g8, mx8);
        const __mmask16 b_max = __mmask16(~(r_max | g_max));
        const __mmask16 up = (r_max & _mm_cmpeq_epi8_mask(g8, mn8)) | (g_max & _mm_cmpeq_epi8_mask(b8, mn8)) |
                             (b_max & _mm_cmpeq_epi8_mask(r8, mn8));
        const __mmask16 gray = _mm_cmpeq_epi8_mask(mx8, mn8);
        // x: r_max up b, down g; g_max up r, down b; b_max up g, down r.
        __m128i x8 = _mm_mask_blend_epi8(up, g8, b8);
        x8 = _mm_mask_blend_epi8(g_max, x8, _mm_mask_blend_epi8(up, b8, r8));
        x8 = _mm_mask_blend_epi8(b_max, x8, _mm_mask_blend_epi8(up, r8, g8));
        // base: r_max up 5, down 1; g_max up 1, down 3; b_max up 3, down 5.
        __m128i base8 = _mm_mask_blend_epi8(up, sextant1, sextant5);
        base8 = _mm_mask_blend_epi8(g_max, base8, _mm_mask_blend_epi8(up, sextant3, sextant1));
        base8 = _mm_mask_blend_epi8(b_max, base8, _mm_mask_blend_epi8(up, sextant5, sextant3));
        // The maximum and minimum in one vector of 16-bit lanes, x in another, on the 12-bit scale.
        const __m512i extremes = to12_words(_mm512_cvtepu8_epi16(_mm256_set_m128i(mn8, mx8)));
        const __m512i mx = _mm512_cvtepu16_epi32(_mm512_castsi512_si256(extremes));
        const __m512i mn = _mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(extremes, 1));
        const __m512i xv = _mm512_cvtepu16_epi32(to12_words(_mm256_cvtepu8_epi16(x8)));
        const __m512i base = _mm512_slli_epi32(_mm512_cvtepu8_epi32(base8), 12);
        const __m512i d = _mm512_sub_epi32(mx, mn);
        __m512i xs, ss;
        if constexpr (hsl)
        {
            // A gray's saturation is 0 whatever its denominator, so no denominator need be 0.
            const __m512i sum = _mm512_add_epi32(mx, mn);
            const __mmask16 light = _mm512_cmpgt_epi32_mask(_mm512_srli_epi32(sum, 1), _mm512_set1_epi32(2048));
            const __m512i den = _mm512_mask_sub_epi32(sum, light, _mm512_set1_epi32(8192), sum);
            xs = _mm512_srli_epi32(sum, 1);
            ss = divide_lanes(_mm512_slli_epi32(d, 12), _mm512_max_epi32(den, one));
        }
        else
        {
            xs = mx;
            ss = divide_lanes(_mm512_slli_epi32(d, 12), _mm512_max_epi32(mx, one));
        }
        const __m512i f = divide_lanes(_mm512_slli_epi32(_mm512_sub_epi32(mx, xv), 12), _mm512_max_epi32(d, one));
        __m512i hue = _mm512_mask_blend_epi32(up, _mm512_sub_epi32(base, f), _mm512_add_epi32(base, f));
        hue = _mm512_maskz_mov_epi32(__mmask16(~gray), hue);
        hue = _mm512_srli_epi32(_mm512_mullo_epi32(hue, _mm512_set1_epi32(43691)), 18);
        color_rows_avx512::store_plane(h + i, count - i, hue);
        color_rows_avx512::store_plane(s + i, count - i, ss);
        color_rows_avx512::store_plane(x + i, count - i, xs);
    }
}

AVX512_ROWS void avx512_hsv12_row_to_bgr8(const uint16_t *h, const uint16_t *s, const uint16_t *v, int32_t count,
                                          uint8_t *bgr)
{
    const __m512i weave = weave_index();
    const __m512i unit = _mm512_set1_epi32(4096);
    for (int32_t i = 0; i < count; i += 16)
    {
        const __m512i hh = color_rows_avx512::load_plane(h + i, count - i),
                      ss = color_rows_avx512::load_plane(s + i, count - i),
                      vv = color_rows_avx512::load_plane(v + i, count - i);
        const __m512i h6 = _mm512_mullo_epi32(hh, _mm512_set1_epi32(6));
        const __m512i k = _mm512_srli_epi32(h6, 12);
        const __m512i a = _mm512_and_si512(h6, _mm512_set1_epi32(4095));
        const __m512i V = to8_lanes(vv);
        const __m512i P = scaled(vv, _mm512_sub_epi32(unit, ss));
        const __m512i Q = scaled(vv, _mm512_sub_epi32(unit, _mm512_srli_epi32(_mm512_mullo_epi32(a, ss), 12)));
        const __m512i T = scaled(
            vv, _mm512_sub_epi32(unit, _mm512_srli_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(unit, a), ss), 12)));
        // Sextant by sextant (6 is 0): r V Q P P T V, g T V V Q P P, b P P T V V Q.
        __mmask16 at[6];
        for (int j = 0; j < 6; j++)
            at[j] = _mm512_cmpeq_epi32_mask(k, _mm512_set1_epi32(j));
        at[0] |= _mm512_cmpeq_epi32_mask(k, _mm512_set1_epi32(6));
        __m512i r = _mm512_mask_blend_epi32(at[0] | at[5], P, V);
        r = _mm512_mask_blend_epi32(at[1], r, Q);
        r = _mm512_mask_blend_epi32(at[4], r, T);
        __m512i g = _mm512_mask_blend_epi32(at[1] | at[2], P, V);
        g = _mm512_mask_blend_epi32(at[0], g, T);
        g = _mm512_mask_blend_epi32(at[3], g, Q);
        __m512i b = _mm512_mask_blend_epi32(at[3] | at[4], P, V);
        b = _mm512_mask_blend_epi32(at[2], b, T);
        b = _mm512_mask_blend_epi32(at[5], b, Q);
        __m512i planes = _mm512_castsi128_si512(_mm512_cvtepi32_epi8(b));
        planes = _mm512_inserti32x4(planes, _mm512_cvtepi32_epi8(g), 1);
        planes = _mm512_inserti32x4(planes, _mm512_cvtepi32_epi8(r), 2);
        color_rows_avx512::store_pixels(bgr + 3 * i, count - i, _mm512_permutexvar_epi8(weave, planes));
    }
}

// Eight pixels a step with AVX2 where AVX-512 is missing: the same steps in 32-bit lanes, the
// pixels taken apart and put together by byte shuffles.  Each returns the pixels it did, a
// multiple of 8; the rest go pixel by pixel.
#define AVX2_ROWS __attribute__((target("avx2")))

AVX2_ROWS inline __m256i to12_avx2(__m256i i)
{
    const __m256i t = _mm256_slli_epi32(i, 4);
    return _mm256_add_epi32(
        t, _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_add_epi32(t, _mm256_set1_epi32(127)), _mm256_set1_epi32(32897)),
                             23));
}

AVX2_ROWS inline __m256i to8_avx2(__m256i j)
{
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_mullo_epi32(j, _mm256_set1_epi32(255)), _mm256_set1_epi32(2048)),
                             12);
}

AVX2_ROWS inline __m256i divide_avx2(__m256i n, __m256i d)
{
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_cvtepi32_ps(d)));
}

// Eight 32-bit lanes of 0..4096 as eight 16-bit samples.
AVX2_ROWS inline void store_plane_avx2(uint16_t *p, __m256i v)
{
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(packed));
}

AVX2_ROWS inline __m256i load_plane_avx2(const uint16_t *p)
{
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

template<bool hsl>
AVX2_ROWS int32_t avx2_row_to_hs12(const uint8_t *bgr, int32_t count, uint16_t *h, uint16_t *s, uint16_t *x)
{
    const __m256i one = _mm256_set1_epi32(1), all = _mm256_set1_epi32(-1);
    const __m256i base1 = _mm256_set1_epi32(4096), base3 = _mm256_set1_epi32(3 * 4096),
                  base5 = _mm256_set1_epi32(5 * 4096);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const uint8_t *p = bgr + 3 * i;
        __m256i b8, g8, r8;
        load_bgr8_lanes(p, &b8, &g8, &r8);
        // The sextant on the 8-bit levels, as in the 16-pixel form.
        const __m256i mx8 = _mm256_max_epi32(r8, _mm256_max_epi32(g8, b8));
        const __m256i mn8 = _mm256_min_epi32(r8, _mm256_min_epi32(g8, b8));
        const __m256i r_max = _mm256_cmpeq_epi32(r8, mx8);
        const __m256i g_max = _mm256_andnot_si256(r_max, _mm256_cmpeq_epi32(g8, mx8));
        const __m256i b_max = _mm256_andnot_si256(_mm256_or_si256(r_max, g_max), all);
        const __m256i up = _mm256_or_si256(_mm256_and_si256(r_max, _mm256_cmpeq_epi32(g8, mn8)),
                                           _mm256_or_si256(_mm256_and_si256(g_max, _mm256_cmpeq_epi32(b8, mn8)),
                                                           _mm256_and_si256(b_max, _mm256_cmpeq_epi32(r8, mn8))));
        const __m256i gray = _mm256_cmpeq_epi32(mx8, mn8);
        __m256i x8 = _mm256_blendv_epi8(g8, b8, up);
        x8 = _mm256_blendv_epi8(x8, _mm256_blendv_epi8(b8, r8, up), g_max);
        x8 = _mm256_blendv_epi8(x8, _mm256_blendv_epi8(r8, g8, up), b_max);
        __m256i base = _mm256_blendv_epi8(base1, base5, up);
        base = _mm256_blendv_epi8(base, _mm256_blendv_epi8(base3, base1, up), g_max);
        base = _mm256_blendv_epi8(base, _mm256_blendv_epi8(base5, base3, up), b_max);
        const __m256i mx = to12_avx2(mx8), mn = to12_avx2(mn8), xv = to12_avx2(x8);
        const __m256i d = _mm256_sub_epi32(mx, mn);
        __m256i xs, ss;
        if constexpr (hsl)
        {
            const __m256i sum = _mm256_add_epi32(mx, mn);
            const __m256i light = _mm256_cmpgt_epi32(_mm256_srli_epi32(sum, 1), _mm256_set1_epi32(2048));
            const __m256i den = _mm256_blendv_epi8(sum, _mm256_sub_epi32(_mm256_set1_epi32(8192), sum), light);
            xs = _mm256_srli_epi32(sum, 1);
            ss = divide_avx2(_mm256_slli_epi32(d, 12), _mm256_max_epi32(den, one));
        }
        else
        {
            xs = mx;
            ss = divide_avx2(_mm256_slli_epi32(d, 12), _mm256_max_epi32(mx, one));
        }
        const __m256i f = divide_avx2(_mm256_slli_epi32(_mm256_sub_epi32(mx, xv), 12), _mm256_max_epi32(d, one));
        __m256i hue = _mm256_blendv_epi8(_mm256_sub_epi32(base, f), _mm256_add_epi32(base, f), up);
        hue = _mm256_andnot_si256(gray, hue);
        hue = _mm256_srli_epi32(_mm256_mullo_epi32(hue, _mm256_set1_epi32(43691)), 18);
        store_plane_avx2(h + i, hue);
        store_plane_avx2(s + i, ss);
        store_plane_avx2(x + i, xs);
    }
    return i;
}

AVX2_ROWS int32_t avx2_hsv12_row_to_bgr8(const uint16_t *h, const uint16_t *s, const uint16_t *v, int32_t count,
                                         uint8_t *bgr)
{
    // Levels packed as b0-3 g0-3 r0-3 in each half, back to B, G, R; then the halves' 12 bytes joined.
    const __m256i weave = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1, 0, 4, 8, 1, 5, 9, 2, 6,
                                           10, 3, 7, 11, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    const __m256i unit = _mm256_set1_epi32(4096);
    int32_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        const __m256i hh = load_plane_avx2(h + i), ss = load_plane_avx2(s + i), vv = load_plane_avx2(v + i);
        const __m256i h6 = _mm256_mullo_epi32(hh, _mm256_set1_epi32(6));
        const __m256i k = _mm256_srli_epi32(h6, 12);
        const __m256i a = _mm256_and_si256(h6, _mm256_set1_epi32(4095));
        const __m256i V = to8_avx2(vv);
        const __m256i P = to8_avx2(_mm256_srli_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(unit, ss), vv), 12));
        const __m256i Q = to8_avx2(_mm256_srli_epi32(
            _mm256_mullo_epi32(_mm256_sub_epi32(unit, _mm256_srli_epi32(_mm256_mullo_epi32(a, ss), 12)), vv), 12));
        const __m256i T = to8_avx2(_mm256_srli_epi32(
            _mm256_mullo_epi32(
                _mm256_sub_epi32(unit, _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(unit, a), ss), 12)), vv),
            12));
        // Sextant by sextant (6 is 0): r V Q P P T V, g T V V Q P P, b P P T V V Q.
        __m256i at[6];
        for (int j = 0; j < 6; j++)
            at[j] = _mm256_cmpeq_epi32(k, _mm256_set1_epi32(j));
        at[0] = _mm256_or_si256(at[0], _mm256_cmpeq_epi32(k, _mm256_set1_epi32(6)));
        __m256i r = _mm256_blendv_epi8(P, V, _mm256_or_si256(at[0], at[5]));
        r = _mm256_blendv_epi8(r, Q, at[1]);
        r = _mm256_blendv_epi8(r, T, at[4]);
        __m256i g = _mm256_blendv_epi8(P, V, _mm256_or_si256(at[1], at[2]));
        g = _mm256_blendv_epi8(g, T, at[0]);
        g = _mm256_blendv_epi8(g, Q, at[3]);
        __m256i b = _mm256_blendv_epi8(P, V, _mm256_or_si256(at[3], at[4]));
        b = _mm256_blendv_epi8(b, T, at[2]);
        b = _mm256_blendv_epi8(b, Q, at[5]);
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(b, g), _mm256_packs_epi32(r, r));
        const __m256i woven = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bytes, weave), join);
        uint8_t *o = bgr + 3 * i;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_castsi256_si128(woven));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(o + 16), _mm256_extracti128_si256(woven, 1));
    }
    return i;
}
#endif
} // namespace color_models8_rows

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

void convert_bgr8_row_to_hsv12(const uint8_t *bgr, int32_t count, uint16_t *h, uint16_t *s, uint16_t *v)
{
    using namespace color_models8_rows;
#if defined(__x86_64__)
    if (has_avx512_rows())
        return avx512_row_to_hs12<false>(bgr, count, h, s, v);
    if (has_avx2_rows())
    {
        const int32_t done = avx2_row_to_hs12<false>(bgr, count, h, s, v);
        return scalar_row_to_hs12<false>(bgr + 3 * done, count - done, h + done, s + done, v + done);
    }
#endif
    scalar_row_to_hs12<false>(bgr, count, h, s, v);
}

void convert_bgr8_row_to_hsl12(const uint8_t *bgr, int32_t count, uint16_t *h, uint16_t *s, uint16_t *l)
{
    using namespace color_models8_rows;
#if defined(__x86_64__)
    if (has_avx512_rows())
        return avx512_row_to_hs12<true>(bgr, count, h, s, l);
    if (has_avx2_rows())
    {
        const int32_t done = avx2_row_to_hs12<true>(bgr, count, h, s, l);
        return scalar_row_to_hs12<true>(bgr + 3 * done, count - done, h + done, s + done, l + done);
    }
#endif
    scalar_row_to_hs12<true>(bgr, count, h, s, l);
}

bool has_color_row_vectors()
{
#if defined(__x86_64__)
    return color_models8_rows::has_avx512_rows();
#else
    return false;
#endif
}

void curve_hsv12_planes(uint16_t *h, uint16_t *s, uint16_t *v, int32_t count, const uint8_t *hue,
                        const uint8_t *saturation, const uint8_t *value, int hue_flat)
{
    using namespace color_models8_rows;
#if defined(__x86_64__)
    if (has_avx512_rows())
        return avx512_curve_planes(h, s, v, count, hue, saturation, value, hue_flat);
#endif
    scalar_curve_planes(h, s, v, count, hue, saturation, value, hue_flat);
}

void convert_hsv12_row_to_bgr8(const uint16_t *h, const uint16_t *s, const uint16_t *v, int32_t count, uint8_t *bgr)
{
    using namespace color_models8_rows;
#if defined(__x86_64__)
    if (has_avx512_rows())
        return avx512_hsv12_row_to_bgr8(h, s, v, count, bgr);
    if (has_avx2_rows())
    {
        const int32_t done = avx2_hsv12_row_to_bgr8(h, s, v, count, bgr);
        return scalar_hsv12_row_to_bgr8(h + done, s + done, v + done, count - done, bgr + 3 * done);
    }
#endif
    scalar_hsv12_row_to_bgr8(h, s, v, count, bgr);
}

#undef AVX2_ROWS
