#include "image/pixel_primitives.h"
#include "image/row_vector_limit.h"

#include "image/bit_rows.h"
#include "image/color_models.h"
#include "image/pixel_loop_clones.h"
#include "image/point_samplers.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace
{

inline int nearest(double v)
{
    return v >= 0 ? int(v + 0.5) : int(v - 0.5);
}

// Where a sample lies and its weights.  Positions far outside (or not numbers) are outside.
struct sample_cell
{
    int ix, iy, fx, fy;
    bool outside;
};

inline sample_cell locate(double x, double y, int w, int h)
{
    sample_cell c{};
    if (!(x >= -1.0 && x < double(w) && y >= -1.0 && y < double(h)))
    {
        c.outside = true;
        return c;
    }
    double fx = std::floor(x), fy = std::floor(y);
    c.ix = int(fx), c.iy = int(fy);
    c.fx = std::min(255, int((x - fx) * 256));
    c.fy = std::min(255, int((y - fy) * 256));
    c.outside = c.ix < -1 || c.iy < -1 || c.ix > w - 1 || c.iy > h - 1;
    return c;
}

inline int coverage_of(bool in00, bool in10, bool in01, bool in11, int fx, int fy)
{
    return mix8_table(mix8_table(in00 ? 255 : 0, in10 ? 255 : 0, fx), mix8_table(in01 ? 255 : 0, in11 ? 255 : 0, fx),
                      fy);
}

inline int blend4(int p00, int p10, int p01, int p11, uint32_t fx16, uint32_t fy16, uint8_t)
{
    return blend_bilinear8(p00, p10, p01, p11, fx16, fy16);
}
inline int blend4(int p00, int p10, int p01, int p11, uint32_t fx16, uint32_t fy16, uint16_t)
{
    return blend_bilinear16(p00, p10, p01, p11, fx16, fy16);
}

inline int64_t to_fixed(double v)
{
    return to_sample_fixed(v);
}

template<typename T>
inline int64_t split_position(int64_t p, uint32_t *weight)
{
    return split_sample_position(p, weight, sizeof(T) == 1);
}

// Samples are taken in runs of this many: a run whose first and last positions have all four
// neighbours inside the image has them for every sample between (the positions move one way).
constexpr int sample_run = 64;

// True when the position's four neighbours lie inside the image, in the terms split_position
// uses (8-bit: the floor; 16-bit: the position rounded to 1/65536 first).  Not numbers fail.
template<typename T>
inline bool neighbours_inside(double x, double y, int w, int h)
{
    if constexpr (sizeof(T) == 1)
        return x >= 0 && x < double(w - 1) && y >= 0 && y < double(h - 1);
    else
        return x >= 0 && x * 65536.0 + 0.5 < double(w - 1) * 65536.0 && y >= 0 &&
               y * 65536.0 + 0.5 < double(h - 1) * 65536.0;
}

// split_position's pixel and weight as one 16.16 number, for positions inside an image under
// 32768 pixels a side: scaling by 65536 is exact, and so is adding the half (far under 2^52),
// so truncating the non-negative value is the floor that the 32.32 form shifts down to.
template<typename T>
inline int32_t inside_position(double v)
{
    if constexpr (sizeof(T) == 1)
        return int32_t(v * 65536.0);
    else
        return int32_t(v * 65536.0 + 0.5);
}

// What a run wholly inside covers: its lowest and highest upper-left neighbour rows and its
// leftmost position.
struct sample_run_extent
{
    int row_lo, row_hi;
    double x_min;
};

// A run of samples whose neighbours all lie inside: no range tests.
template<typename T, int C>
void sample_run_inside(const uint8_t *const *rows, const double *xs, const double *ys, int m, T *out)
{
    for (int k = 0; k < m; k++)
    {
        const int32_t px = inside_position<T>(xs[k]), py = inside_position<T>(ys[k]);
        const int ix = px >> 16, iy = py >> 16;
        const uint32_t wx = uint32_t(px) & 0xffff, wy = uint32_t(py) & 0xffff;
        const T *r0 = reinterpret_cast<const T *>(rows[iy]) + C * ix;
        const T *r1 = reinterpret_cast<const T *>(rows[iy + 1]) + C * ix;
        T *o = out + C * k;
        for (int c = 0; c < C; c++)
            o[c] = T(blend4(r0[c], r0[C + c], r1[c], r1[C + c], wx, wy, T()));
    }
}

#if defined(__x86_64__)
// mix8_table on 16-bit lanes: |d| * w + 127 stays under 65536.  Its division by 255 is the
// high half of a product with 0x8081 shifted by 7, the same quotient for every x up to
// 255 * 255 + 127 in two steps instead of four.
__attribute__((target("avx2"))) inline __m256i mix8_lanes(__m256i a, __m256i b, __m256i w)
{
    const __m256i d = _mm256_sub_epi16(b, a);
    const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_abs_epi16(d), w), _mm256_set1_epi16(127));
    const __m256i p = _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16(int16_t(0x8081))), 7);
    return _mm256_add_epi16(a, _mm256_sign_epi16(p, d));
}

// The rows a run reads, when they are evenly spaced (one block of the buffer): the first of
// them and the spacing, so that every neighbour is a 32-bit offset from it.
struct sample_run_rows
{
    const uint8_t *base;
    int first;
    int32_t stride;
};

// Rows lo..hi + 1 of a run (its lowest and highest upper-left neighbour rows); a run that
// spreads over many rows takes the plain loop rather than a long check.
bool even_run_rows(const uint8_t *const *rows, int lo, int hi_row, sample_run_rows *out)
{
    const int hi = hi_row + 1;
    if (hi - lo > 4 * sample_run)
        return false;
    const ptrdiff_t stride = rows[lo + 1] - rows[lo];
    for (int r = lo + 1; r < hi; r++)
        if (rows[r + 1] - rows[r] != stride)
            return false;
    if ((hi - lo) * (stride < 0 ? -int64_t(stride) : int64_t(stride)) > (int64_t(1) << 30))
        return false;
    *out = {rows[lo], lo, int32_t(stride)};
    return true;
}

// Eight sample positions as inside_position's 16.16 numbers.
template<typename T>
__attribute__((target("avx2"))) inline __m256i inside_positions8(const double *v)
{
    const __m256d scale = _mm256_set1_pd(65536.0), half = _mm256_set1_pd(sizeof(T) == 1 ? 0.0 : 0.5);
    return _mm256_set_m128i(_mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(v + 4), scale), half)),
                            _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(_mm256_loadu_pd(v), scale), half)));
}

// Eight positions, and the offset of each one's row from the run's first row.
template<typename T>
__attribute__((target("avx2"))) inline void run_positions8(const sample_run_rows &r, const double *xs, const double *ys,
                                                           __m256i *px, __m256i *py, __m256i *row_offset)
{
    *px = inside_positions8<T>(xs);
    *py = inside_positions8<T>(ys);
    *row_offset = _mm256_mullo_epi32(_mm256_sub_epi32(_mm256_srai_epi32(*py, 16), _mm256_set1_epi32(r.first)),
                                     _mm256_set1_epi32(r.stride));
}

// Eight 32-bit words at byte offsets (plus add) from base, by separate loads: a gather is
// slower than these on some processors, AMD's among them.
__attribute__((target("avx2"))) inline __m256i load_words8(const uint8_t *base, __m256i offsets, int32_t add)
{
    alignas(32) int32_t o[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(o), offsets);
    const uint8_t *b = base + add;
    int32_t v[8];
    for (int j = 0; j < 8; j++)
        std::memcpy(&v[j], b + o[j], 4);
    return _mm256_setr_epi32(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

// The weight of each 16.16 position (its fraction's top byte) in all four bytes of its word.
__attribute__((target("avx2"))) inline __m256i spread_weights8(__m256i p)
{
    const __m256i spread = _mm256_setr_epi8(1, 1, 1, 1, 5, 5, 5, 5, 9, 9, 9, 9, 13, 13, 13, 13, 1, 1, 1, 1, 5, 5, 5, 5,
                                            9, 9, 9, 9, 13, 13, 13, 13);
    return _mm256_shuffle_epi8(p, spread);
}

// Eight 64-bit words at byte offsets (plus add) from base, as two registers: samples 0, 1, 4, 5
// in the first and 2, 3, 6, 7 in the second, so that unpacking their 64-bit halves restores
// the samples' order.
__attribute__((target("avx2"))) inline void load_pairs8(const uint8_t *base, __m256i offsets, int32_t add, __m256i *a,
                                                        __m256i *b)
{
    alignas(32) int32_t o[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(o), offsets);
    const uint8_t *p = base + add;
    int64_t v[8];
    for (int j = 0; j < 8; j++)
        std::memcpy(&v[j], p + o[j], 8);
    *a = _mm256_setr_epi64x(v[0], v[1], v[4], v[5]);
    *b = _mm256_setr_epi64x(v[2], v[3], v[6], v[7]);
}

// One row's neighbours of eight RGB samples from the words ending with the right neighbour
// (two bytes before the left one, then the six bytes of the pair): the left and the right
// pixel of each sample in a 32-bit lane, B G R 0, in the samples' order.
__attribute__((target("avx2"))) inline void split_pairs8(__m256i a, __m256i b, __m256i *left, __m256i *right)
{
    const __m256i take = _mm256_setr_epi8(2, 3, 4, -1, 10, 11, 12, -1, 5, 6, 7, -1, 13, 14, 15, -1, 2, 3, 4, -1, 10, 11,
                                          12, -1, 5, 6, 7, -1, 13, 14, 15, -1);
    const __m256i sa = _mm256_shuffle_epi8(a, take), sb = _mm256_shuffle_epi8(b, take);
    *left = _mm256_unpacklo_epi64(sa, sb);
    *right = _mm256_unpackhi_epi64(sa, sb);
}

// sample_run_inside for RGB 8, eight samples at a time.  Returns the samples done.
__attribute__((target("avx2"))) int sample_run_rgb24_avx2(const uint8_t *const *rows, const double *xs,
                                                          const double *ys, int m, uint8_t *out,
                                                          const sample_run_extent &e)
{
    sample_run_rows r;
    if (!even_run_rows(rows, e.row_lo, e.row_hi, &r))
        return 0;
    const __m256i first3 = _mm256_set1_epi32(0x00ffffff), zero = _mm256_setzero_si256();
    // Three bytes of each word, then the two halves' twelve bytes side by side.
    const __m256i pack3 = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6, 8,
                                           9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    // Away from the left edge one 64-bit word per row ends with both neighbours: half the
    // loads of two 32-bit words, and still nothing read past the right one.
    const bool pairs = e.x_min >= 1;
    int k = 0;
    for (; k + 8 <= m; k += 8)
    {
        __m256i px, py, row_offset;
        run_positions8<uint8_t>(r, xs + k, ys + k, &px, &py, &row_offset);
        const __m256i ix = _mm256_srai_epi32(px, 16);
        const __m256i off0 = _mm256_add_epi32(row_offset, _mm256_add_epi32(ix, _mm256_add_epi32(ix, ix)));
        __m256i p00, p10, p01, p11;
        if (pairs)
        {
            __m256i a, b;
            load_pairs8(r.base, off0, -2, &a, &b);
            split_pairs8(a, b, &p00, &p10);
            load_pairs8(r.base, off0, r.stride - 2, &a, &b);
            split_pairs8(a, b, &p01, &p11);
        }
        else
        {
            // Words at the pixel and two bytes on: the first holds the left pixel, the second
            // the right one in its top three bytes.  Both end within the row.
            const __m256i w00 = load_words8(r.base, off0, 0), w10 = load_words8(r.base, off0, 2);
            const __m256i w01 = load_words8(r.base, off0, r.stride), w11 = load_words8(r.base, off0, r.stride + 2);
            p00 = _mm256_and_si256(w00, first3), p10 = _mm256_srli_epi32(w10, 8);
            p01 = _mm256_and_si256(w01, first3), p11 = _mm256_srli_epi32(w11, 8);
        }
        const __m256i fx = spread_weights8(px), fy = spread_weights8(py);
        const __m256i lo_part = mix8_lanes(mix8_lanes(_mm256_unpacklo_epi8(p00, zero), _mm256_unpacklo_epi8(p10, zero),
                                                      _mm256_unpacklo_epi8(fx, zero)),
                                           mix8_lanes(_mm256_unpacklo_epi8(p01, zero), _mm256_unpacklo_epi8(p11, zero),
                                                      _mm256_unpacklo_epi8(fx, zero)),
                                           _mm256_unpacklo_epi8(fy, zero));
        const __m256i hi_part = mix8_lanes(mix8_lanes(_mm256_unpackhi_epi8(p00, zero), _mm256_unpackhi_epi8(p10, zero),
                                                      _mm256_unpackhi_epi8(fx, zero)),
                                           mix8_lanes(_mm256_unpackhi_epi8(p01, zero), _mm256_unpackhi_epi8(p11, zero),
                                                      _mm256_unpackhi_epi8(fx, zero)),
                                           _mm256_unpackhi_epi8(fy, zero));
        const __m256i bytes =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(_mm256_packus_epi16(lo_part, hi_part), pack3), join);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * k), _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 3 * k + 16), _mm256_extracti128_si256(bytes, 1));
    }
    return k;
}

// sample_run_inside for gray 8, eight samples at a time, when the run keeps two columns from
// the left edge: the word ending with the two neighbours is read, so nothing past the row is.
__attribute__((target("avx2"))) int sample_run_gray8_avx2(const uint8_t *const *rows, const double *xs,
                                                          const double *ys, int m, uint8_t *out,
                                                          const sample_run_extent &e)
{
    sample_run_rows r;
    if (!(e.x_min >= 2) || !even_run_rows(rows, e.row_lo, e.row_hi, &r))
        return 0;
    const __m256i low_byte = _mm256_set1_epi32(0xff), two = _mm256_set1_epi32(2);
    const __m256i weight = _mm256_set1_epi32(0xff00);
    const __m256i pack1 = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12, -1,
                                           -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1);
    int k = 0;
    for (; k + 8 <= m; k += 8)
    {
        __m256i px, py, row_offset;
        run_positions8<uint8_t>(r, xs + k, ys + k, &px, &py, &row_offset);
        const __m256i off0 = _mm256_sub_epi32(_mm256_add_epi32(row_offset, _mm256_srai_epi32(px, 16)), two);
        // Each word holds the left neighbour in its third byte and the right one in its fourth;
        // one sample per 32-bit lane, its upper half zero.
        const __m256i w0 = _mm256_srli_epi32(load_words8(r.base, off0, 0), 16);
        const __m256i w1 = _mm256_srli_epi32(load_words8(r.base, off0, r.stride), 16);
        const __m256i fx = _mm256_srli_epi32(_mm256_and_si256(px, weight), 8);
        const __m256i fy = _mm256_srli_epi32(_mm256_and_si256(py, weight), 8);
        const __m256i v = mix8_lanes(mix8_lanes(_mm256_and_si256(w0, low_byte), _mm256_srli_epi32(w0, 8), fx),
                                     mix8_lanes(_mm256_and_si256(w1, low_byte), _mm256_srli_epi32(w1, 8), fx), fy);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, pack1), join);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + k), _mm256_castsi256_si128(bytes));
    }
    return k;
}
// blend_bilinear16 on eight 32-bit lanes: the top and bottom blends stay under 2^32, and their
// weighted sum, under 2^48, is made in 64-bit halves.
__attribute__((target("avx2"))) inline __m256i blend16_lanes(__m256i p00, __m256i p10, __m256i p01, __m256i p11,
                                                             __m256i fx, __m256i fy)
{
    const __m256i full = _mm256_set1_epi32(65536), half = _mm256_set1_epi64x(int64_t(1) << 31);
    const __m256i gx = _mm256_sub_epi32(full, fx), gy = _mm256_sub_epi32(full, fy);
    const __m256i top = _mm256_add_epi32(_mm256_mullo_epi32(p00, gx), _mm256_mullo_epi32(p10, fx));
    const __m256i bottom = _mm256_add_epi32(_mm256_mullo_epi32(p01, gx), _mm256_mullo_epi32(p11, fx));
    const __m256i even =
        _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(top, gy), _mm256_mul_epu32(bottom, fy)), half);
    const __m256i odd =
        _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(top, 32), _mm256_srli_epi64(gy, 32)),
                                          _mm256_mul_epu32(_mm256_srli_epi64(bottom, 32), _mm256_srli_epi64(fy, 32))),
                         half);
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xaa);
}

// mix8 on eight 32-bit lanes: a + (b - a) w / 255 truncated toward zero, the magnitude's
// quotient by 255 as a multiply by 0x80808081 and a shift by 39 (exact for 32-bit numbers).
__attribute__((target("avx2"))) inline __m256i mix8_lanes32(__m256i a, __m256i b, __m256i w)
{
    const __m256i p = _mm256_mullo_epi32(_mm256_sub_epi32(b, a), w), m = _mm256_abs_epi32(p);
    const __m256i magic = _mm256_set1_epi32(int32_t(0x80808081u));
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(m, magic), 39);
    const __m256i odd = _mm256_slli_epi64(_mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(m, 32), magic), 39), 32);
    return _mm256_add_epi32(a, _mm256_sign_epi32(_mm256_blend_epi32(even, odd, 0xaa), p));
}

// The point samplers' 16-bit blend of four neighbours with 8-bit weights.
__attribute__((target("avx2"))) inline __m256i point16_lanes(__m256i p00, __m256i p10, __m256i p01, __m256i p11,
                                                             __m256i wx, __m256i wy)
{
    return mix8_lanes32(mix8_lanes32(p00, p10, wx), mix8_lanes32(p01, p11, wx), wy);
}

// Eight positions truncated to 1/256, as the point samplers take them.
__attribute__((target("avx2"))) inline __m256i point_positions8(const double *v)
{
    const __m256d scale = _mm256_set1_pd(256.0);
    return _mm256_set_m128i(_mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_loadu_pd(v + 4), scale)),
                            _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_loadu_pd(v), scale)));
}

template<bool point>
__attribute__((target("avx2"))) inline __m256i blend_run16(__m256i p00, __m256i p10, __m256i p01, __m256i p11,
                                                           __m256i fx, __m256i fy)
{
    if constexpr (point)
        return point16_lanes(p00, p10, p01, p11, fx, fy);
    else
        return blend16_lanes(p00, p10, p01, p11, fx, fy);
}

// sample_run_inside for 16-bit gray and RGB, eight samples at a time; with point set, the
// point samplers' arithmetic instead (sample_run_inside_point16): positions truncated to 1/256,
// blends by mix8.  Gray neighbours come in pairs in one word; an RGB pixel pair's six samples in
// three words (B G, R B', G' R'), all within the row.  Returns the samples done.
template<int C, bool point = false>
__attribute__((target("avx2"))) int sample_run16_avx2(const uint8_t *const *rows, const double *xs, const double *ys,
                                                      int m, uint16_t *out, const sample_run_extent &e)
{
    sample_run_rows r;
    if (!even_run_rows(rows, e.row_lo, e.row_hi, &r))
        return 0;
    const __m256i low = _mm256_set1_epi32(0xffff);
    const int shift = point ? 8 : 16;
    const __m256i fraction = _mm256_set1_epi32(point ? 0xff : 0xffff);
    int k = 0;
    for (; k + 8 <= m; k += 8)
    {
        __m256i px, py, row_offset;
        if constexpr (point)
        {
            px = point_positions8(xs + k), py = point_positions8(ys + k);
            row_offset = _mm256_mullo_epi32(_mm256_sub_epi32(_mm256_srai_epi32(py, 8), _mm256_set1_epi32(r.first)),
                                            _mm256_set1_epi32(r.stride));
        }
        else
            run_positions8<uint16_t>(r, xs + k, ys + k, &px, &py, &row_offset);
        const __m256i ix = _mm256_srai_epi32(px, shift);
        const __m256i fx = _mm256_and_si256(px, fraction), fy = _mm256_and_si256(py, fraction);
        if constexpr (C == 1)
        {
            const __m256i off0 = _mm256_add_epi32(row_offset, _mm256_add_epi32(ix, ix));
            const __m256i w0 = load_words8(r.base, off0, 0), w1 = load_words8(r.base, off0, r.stride);
            const __m256i v = blend_run16<point>(_mm256_and_si256(w0, low), _mm256_srli_epi32(w0, 16),
                                                 _mm256_and_si256(w1, low), _mm256_srli_epi32(w1, 16), fx, fy);
            const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), _mm256_castsi256_si128(packed));
        }
        else
        {
            const __m256i ix2 = _mm256_add_epi32(ix, ix);
            const __m256i off0 = _mm256_add_epi32(row_offset, _mm256_add_epi32(ix2, _mm256_add_epi32(ix2, ix2)));
            const __m256i a0 = load_words8(r.base, off0, 0), b0 = load_words8(r.base, off0, 4);
            const __m256i c0 = load_words8(r.base, off0, 8), a1 = load_words8(r.base, off0, r.stride);
            const __m256i b1 = load_words8(r.base, off0, r.stride + 4), c1 = load_words8(r.base, off0, r.stride + 8);
            const __m256i blue = blend_run16<point>(_mm256_and_si256(a0, low), _mm256_srli_epi32(b0, 16),
                                                    _mm256_and_si256(a1, low), _mm256_srli_epi32(b1, 16), fx, fy);
            const __m256i green = blend_run16<point>(_mm256_srli_epi32(a0, 16), _mm256_and_si256(c0, low),
                                                     _mm256_srli_epi32(a1, 16), _mm256_and_si256(c1, low), fx, fy);
            const __m256i red = blend_run16<point>(_mm256_and_si256(b0, low), _mm256_srli_epi32(c0, 16),
                                                   _mm256_and_si256(b1, low), _mm256_srli_epi32(c1, 16), fx, fy);
            // Per half: B0..B3 G0..G3 and R0..R3, interleaved into 24 bytes.
            const __m256i bg = _mm256_packus_epi32(blue, green), rr = _mm256_packus_epi32(red, red);
            const __m256i head_bg = _mm256_setr_epi8(0, 1, 8, 9, -1, -1, 2, 3, 10, 11, -1, -1, 4, 5, 12, 13, 0, 1, 8, 9,
                                                     -1, -1, 2, 3, 10, 11, -1, -1, 4, 5, 12, 13);
            const __m256i head_r = _mm256_setr_epi8(-1, -1, -1, -1, 0, 1, -1, -1, -1, -1, 2, 3, -1, -1, -1, -1, -1, -1,
                                                    -1, -1, 0, 1, -1, -1, -1, -1, 2, 3, -1, -1, -1, -1);
            const __m256i tail_bg = _mm256_setr_epi8(-1, -1, 6, 7, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                                     -1, 6, 7, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
            const __m256i tail_r = _mm256_setr_epi8(4, 5, -1, -1, -1, -1, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1, 4, 5,
                                                    -1, -1, -1, -1, 6, 7, -1, -1, -1, -1, -1, -1, -1, -1);
            const __m256i head = _mm256_or_si256(_mm256_shuffle_epi8(bg, head_bg), _mm256_shuffle_epi8(rr, head_r));
            const __m256i tail = _mm256_or_si256(_mm256_shuffle_epi8(bg, tail_bg), _mm256_shuffle_epi8(rr, tail_r));
            auto *o = reinterpret_cast<uint8_t *>(out + 3 * k);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_castsi256_si128(head));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(o + 16), _mm256_castsi256_si128(tail));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 24), _mm256_extracti128_si256(head, 1));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(o + 40), _mm256_extracti128_si256(tail, 1));
        }
    }
    return k;
}

// GCC 12's 512-bit intrinsics start from undefined registers that it then takes for unset.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// mix8_lanes on 32 lanes, as one weighted sum: v is 255 - w, and a v + b w + 127 stays under
// 65536.  The sum is 255 a + (b - a) w + 127, so its quotient by 255 is a plus the rounded part
// of a rising difference; for a falling one it is a minus the part rounded the same way (the
// ceiling of n / 255 is the floor of (n + 254) / 255).  The same result for every a, b and w as
// the sign-and-magnitude form, in fewer steps.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline __m512i mix8_lanes16(__m512i a, __m512i b,
                                                                                          __m512i w, __m512i v)
{
    const __m512i x =
        _mm512_add_epi16(_mm512_add_epi16(_mm512_mullo_epi16(a, v), _mm512_mullo_epi16(b, w)), _mm512_set1_epi16(127));
    return _mm512_srli_epi16(_mm512_mulhi_epu16(x, _mm512_set1_epi16(int16_t(0x8081))), 7);
}

// Sixteen 64-bit words at byte offsets (plus add) from base, as two registers: per 128-bit
// lane samples 4j, 4j + 1 in the first and 4j + 2, 4j + 3 in the second, as load_pairs8 lays
// them out.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline void load_pairs16(const uint8_t *base,
                                                                                       __m512i offsets, int32_t add,
                                                                                       __m512i *a, __m512i *b)
{
    alignas(64) int32_t o[16];
    _mm512_store_si512(o, offsets);
    const uint8_t *p = base + add;
    int64_t v[16];
    for (int j = 0; j < 16; j++)
        std::memcpy(&v[j], p + o[j], 8);
    *a = _mm512_set_epi64(v[13], v[12], v[9], v[8], v[5], v[4], v[1], v[0]);
    *b = _mm512_set_epi64(v[15], v[14], v[11], v[10], v[7], v[6], v[3], v[2]);
}

// split_pairs8 on the four 128-bit lanes.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline void split_pairs16(__m512i a, __m512i b,
                                                                                        __m512i *left, __m512i *right)
{
    const __m512i take =
        _mm512_broadcast_i32x4(_mm_setr_epi8(2, 3, 4, -1, 10, 11, 12, -1, 5, 6, 7, -1, 13, 14, 15, -1));
    const __m512i sa = _mm512_shuffle_epi8(a, take), sb = _mm512_shuffle_epi8(b, take);
    *left = _mm512_unpacklo_epi64(sa, sb);
    *right = _mm512_unpackhi_epi64(sa, sb);
}

// Sixteen sample positions as inside_position's 16.16 numbers (8-bit: the fraction truncated).
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) inline __m512i inside_positions16(const double *v)
{
    const __m512d scale = _mm512_set1_pd(65536.0);
    const __m256i low = _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_loadu_pd(v), scale));
    const __m256i high = _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_loadu_pd(v + 8), scale));
    return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

// sample_run_rgb24_avx2's pair form sixteen samples at a time in 512-bit registers, where the
// run keeps a column from the left edge: the same blends lane for lane, in half the
// instructions.  Returns the samples done.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq"))) int sample_run_rgb24_avx512(const uint8_t *const *rows,
                                                                                          const double *xs,
                                                                                          const double *ys, int m,
                                                                                          uint8_t *out,
                                                                                          const sample_run_extent &e)
{
    sample_run_rows r;
    if (!(e.x_min >= 1) || !even_run_rows(rows, e.row_lo, e.row_hi, &r))
        return 0;
    const __m512i zero = _mm512_setzero_si512(), ones = _mm512_set1_epi32(-1);
    const __m512i first = _mm512_set1_epi32(r.first), stride = _mm512_set1_epi32(r.stride);
    const __m512i spread = _mm512_broadcast_i32x4(_mm_setr_epi8(1, 1, 1, 1, 5, 5, 5, 5, 9, 9, 9, 9, 13, 13, 13, 13));
    // Three bytes of each word, then the four lanes' twelve bytes side by side.
    const __m512i pack3 =
        _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    const __m512i join = _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 15, 15, 15);
    int k = 0;
    for (; k + 16 <= m; k += 16)
    {
        const __m512i px = inside_positions16(xs + k), py = inside_positions16(ys + k);
        const __m512i row_offset = _mm512_mullo_epi32(_mm512_sub_epi32(_mm512_srai_epi32(py, 16), first), stride);
        const __m512i ix = _mm512_srai_epi32(px, 16);
        const __m512i off0 = _mm512_add_epi32(row_offset, _mm512_add_epi32(ix, _mm512_add_epi32(ix, ix)));
        __m512i a, b, p00, p10, p01, p11;
        load_pairs16(r.base, off0, -2, &a, &b);
        split_pairs16(a, b, &p00, &p10);
        load_pairs16(r.base, off0, r.stride - 2, &a, &b);
        split_pairs16(a, b, &p01, &p11);
        const __m512i fx = _mm512_shuffle_epi8(px, spread), fy = _mm512_shuffle_epi8(py, spread);
        // The weights' complements to 255, byte by byte.
        const __m512i gx = _mm512_xor_si512(fx, ones), gy = _mm512_xor_si512(fy, ones);
        const __m512i fx_lo = _mm512_unpacklo_epi8(fx, zero), fx_hi = _mm512_unpackhi_epi8(fx, zero);
        const __m512i gx_lo = _mm512_unpacklo_epi8(gx, zero), gx_hi = _mm512_unpackhi_epi8(gx, zero);
        const __m512i lo_part =
            mix8_lanes16(mix8_lanes16(_mm512_unpacklo_epi8(p00, zero), _mm512_unpacklo_epi8(p10, zero), fx_lo, gx_lo),
                         mix8_lanes16(_mm512_unpacklo_epi8(p01, zero), _mm512_unpacklo_epi8(p11, zero), fx_lo, gx_lo),
                         _mm512_unpacklo_epi8(fy, zero), _mm512_unpacklo_epi8(gy, zero));
        const __m512i hi_part =
            mix8_lanes16(mix8_lanes16(_mm512_unpackhi_epi8(p00, zero), _mm512_unpackhi_epi8(p10, zero), fx_hi, gx_hi),
                         mix8_lanes16(_mm512_unpackhi_epi8(p01, zero), _mm512_unpackhi_epi8(p11, zero), fx_hi, gx_hi),
                         _mm512_unpackhi_epi8(fy, zero), _mm512_unpackhi_epi8(gy, zero));
        const __m512i bytes =
            _mm512_permutexvar_epi32(join, _mm512_shuffle_epi8(_mm512_packus_epi16(lo_part, hi_part), pack3));
        _mm512_mask_storeu_epi8(out + 3 * k, __mmask64(0xffffffffffff), bytes);
    }
    return k;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

template<typename T, int C>
void sample_run_inside_fast(const uint8_t *const *rows, const double *xs, const double *ys, int m, T *out,
                            const sample_run_extent &e)
{
    int k = 0;
#if defined(__x86_64__)
    if constexpr (sizeof(T) == 1)
    {
        static const bool has_avx2 = __builtin_cpu_supports("avx2");
        static const bool has_avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                       __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
        if (C == 3 && has_avx512)
            k = sample_run_rgb24_avx512(rows, xs, ys, m, out, e);
        if (has_avx2 && k + 8 <= m)
            k += C == 3 ? sample_run_rgb24_avx2(rows, xs + k, ys + k, m - k, out + size_t(C) * size_t(k), e)
                        : sample_run_gray8_avx2(rows, xs + k, ys + k, m - k, out + size_t(C) * size_t(k), e);
    }
    else
    {
        static const bool has_avx2 = __builtin_cpu_supports("avx2");
        if (has_avx2)
            k = sample_run16_avx2<C>(rows, xs, ys, m, out, e);
    }
#endif
    sample_run_inside<T, C>(rows, xs + k, ys + k, m - k, out + size_t(C) * size_t(k));
}

// A run of a line whose neighbours all lie inside.  The positions move one way, so the ends
// bound the run.  A run across the seam of two blocks of the buffer (its rows not evenly
// spaced) is halved, so that only the few samples at the seam go one at a time.
template<typename T, int C>
void sample_line_run_inside(const uint8_t *const *rows, const double *xs, const double *ys, int m, T *out)
{
    const int y_first = inside_position<T>(ys[0]) >> 16, y_last = inside_position<T>(ys[m - 1]) >> 16;
    const sample_run_extent e{std::min(y_first, y_last), std::max(y_first, y_last), std::min(xs[0], xs[m - 1])};
#if defined(__x86_64__)
    sample_run_rows even;
    if (m >= 16 && !even_run_rows(rows, e.row_lo, e.row_hi, &even))
    {
        const int half = (m / 2) & ~7;
        sample_line_run_inside<T, C>(rows, xs, ys, half, out);
        sample_line_run_inside<T, C>(rows, xs + half, ys + half, m - half, out + size_t(C) * size_t(half));
        return;
    }
#endif
    sample_run_inside_fast<T, C>(rows, xs, ys, m, out, e);
}

// One line of the sampler family below on its way: where it stands and what it has met.
template<typename T>
struct line_walk
{
    const pixel_buffer *b;
    const int *fallback;
    T *out;
    uint8_t *coverage;
    double dx, dy;
    double x, y; // the position of the next sample
    int first_in, last_in;
};

// Columns are taken this many at a time: the positions of a block are stepped first, then
// sampled in runs.
constexpr int line_block = 4 * sample_run;

// The m positions v, v + d, (v + d) + d, ... that stepping one sample at a time gives, and the
// one after them in *next, without the wait of each sum on the one before, where they keep
// inside one binade: there every sum rounds to the same multiple D of the binade's spacing u
// (unless d lies halfway between two), so the k-th position is v + k D, and k D and that sum
// are exact.  A position that would land on the binade's lower bound could have come from a
// sum just under it, rounded on the finer spacing below: that case steps one at a time too.
// False, with nothing written, where the shortcut does not hold.
PIXEL_LOOP_CLONES bool step_in_one_binade(double v, double d, int m, double *out, double *next)
{
    constexpr uint64_t exponent_mask = 0x7ff0000000000000ull, magnitude_mask = 0x7fffffffffffffffull;
    const double v1 = v + d, step = v1 - v;
    const double last = v + double(m) * step;
    uint64_t bv, b1, bl;
    std::memcpy(&bv, &v, 8);
    std::memcpy(&b1, &v1, 8);
    std::memcpy(&bl, &last, 8);
    const uint64_t exponent = bv & exponent_mask;
    // Sign and exponent alike; normal and finite; neither new end on the lower bound.
    if (exponent == 0 || exponent == exponent_mask || (b1 >> 52) != (bv >> 52) || (bl >> 52) != (bv >> 52) ||
        (b1 & magnitude_mask) == exponent || (bl & magnitude_mask) == exponent)
        return false;
    double bound;
    std::memcpy(&bound, &exponent, 8);
    const double spacing = bound * 0x1p-52;
    if (std::fabs(d - step) * 2 == spacing)
        return false;
    for (int k = 0; k < m; k++)
        out[k] = v + double(k) * step;
    *next = last;
    return true;
}

// The m positions v, v + d, ... into out as stepping one sample at a time gives them, and the
// next one in v.  A stretch that crosses from one binade into the next is taken in pieces, so
// that only a few samples at the crossing step one at a time.
void step_axis(double *v, double d, int m, double *out)
{
    constexpr int shortest = 8;
    for (int k = 0; k < m;)
    {
        int piece = m - k;
        while (piece >= shortest && !step_in_one_binade(*v, d, piece, out + k, v))
            piece /= 2;
        if (piece < shortest)
        {
            piece = std::min(shortest, m - k);
            double x = *v;
            for (int i = 0; i < piece; i++, x += d)
                out[k + i] = x;
            *v = x;
        }
        k += piece;
    }
}

// The next m positions of a line into xs, ys, as stepping one sample at a time, as the line
// sampler always has, gives them.
template<typename T>
void step_line(line_walk<T> &walk, int m, double *xs, double *ys)
{
    step_axis(&walk.x, walk.dx, m, xs);
    step_axis(&walk.y, walk.dy, m, ys);
}

// Samples start_from.. of a line up to stop at the positions given (xs[0] that of start_from):
// the line may go on later where it stopped, so lines can be taken in blocks of columns; with
// starts at multiples of the run the samples are those of one walk over the whole line.
template<typename T, int C, bool repeat_edges, bool with_coverage>
void walk_line(line_walk<T> &walk, int start_from, int stop, const double *positions_x, const double *positions_y)
{
    const pixel_buffer *b = walk.b;
    const int *fallback = walk.fallback;
    T *out = walk.out;
    uint8_t *coverage = walk.coverage;
    int *first_in = &walk.first_in, *last_in = &walk.last_in;
    const int w = b->width, h = b->height;
    const uint8_t *const *rows = b->rows;
    const bool runs = rows && w >= 2 && h >= 2 && w < 32768 && h < 32768;
    // Beyond these a sample is far outside.
    const double right = double(w), top = double(h);
    auto inside_at = [&](int i)
    { return neighbours_inside<T>(positions_x[i - start_from], positions_y[i - start_from], w, h); };
    for (int start = start_from; start < stop;)
    {
        // Samples start..end - 1 go one at a time.
        int end = stop;
        if (runs)
        {
            if (inside_at(start))
            {
                // Inside from here to the block's end, or up to the first sample that is not:
                // the whole stretch goes as one run.
                int run_end = stop;
                if (!inside_at(stop - 1))
                {
                    run_end = start + 1;
                    while (inside_at(run_end))
                        run_end++;
                }
                sample_line_run_inside<T, C>(rows, positions_x + (start - start_from),
                                             positions_y + (start - start_from), run_end - start,
                                             out + size_t(C) * size_t(start));
                if constexpr (with_coverage)
                    std::fill(coverage + start, coverage + run_end, uint8_t(255));
                if (*first_in < 0)
                    *first_in = start;
                *last_in = run_end - 1;
                start = run_end;
                continue;
            }
            // Up to the next sample inside, if the block has one.
            end = start + 1;
            while (end < stop && !inside_at(end))
                end++;
        }
        for (int i = start; i < end; i++)
        {
            const double x = positions_x[i - start_from], y = positions_y[i - start_from];
            T *o = out + size_t(C) * size_t(i);
            // Far outside, or not a number.
            const bool far = !(x >= -1.0 && x < right && y >= -1.0 && y < top);
            uint32_t wx = 0, wy = 0;
            const int64_t ix = far ? -2 : split_position<T>(to_fixed(x), &wx);
            const int64_t iy = far ? -2 : split_position<T>(to_fixed(y), &wy);
            if (uint64_t(ix) < uint64_t(w - 1) && uint64_t(iy) < uint64_t(h - 1) && rows)
            {
                const T *r0 = reinterpret_cast<const T *>(rows[iy]) + C * ix;
                const T *r1 = reinterpret_cast<const T *>(rows[iy + 1]) + C * ix;
                for (int k = 0; k < C; k++)
                    o[k] = T(blend4(r0[k], r0[C + k], r1[k], r1[C + k], wx, wy, T()));
                if constexpr (with_coverage)
                    coverage[i] = 255;
                if (*first_in < 0)
                    *first_in = i;
                *last_in = i;
                continue;
            }
            if (far || ix < -1 || iy < -1 || ix > w - 1 || iy > h - 1 || !rows)
            {
                for (int k = 0; k < C; k++)
                    o[k] = T(fallback[k]);
                if constexpr (with_coverage)
                    coverage[i] = 0;
                continue;
            }
            if (*first_in < 0)
                *first_in = i;
            *last_in = i;
            // Edge band: at least one neighbour lies outside.
            const int xa = int(ix), xb = int(ix) + 1, ya = int(iy), yb = int(iy) + 1;
            bool ina = xa >= 0 && xa < w, inb = xb >= 0 && xb < w, inya = ya >= 0 && ya < h, inyb = yb >= 0 && yb < h;
            int p[4][C];
            if constexpr (repeat_edges)
            {
                int cx[2] = {std::clamp(xa, 0, w - 1), std::clamp(xb, 0, w - 1)};
                int cy[2] = {std::clamp(ya, 0, h - 1), std::clamp(yb, 0, h - 1)};
                for (int q = 0; q < 4; q++)
                {
                    auto *s = reinterpret_cast<const T *>(rows[cy[q >> 1]]) + C * cx[q & 1];
                    for (int k = 0; k < C; k++)
                        p[q][k] = s[k];
                }
            }
            else
            {
                bool in[4] = {ina && inya, inb && inya, ina && inyb, inb && inyb};
                int pxs[4] = {xa, xb, xa, xb}, pys[4] = {ya, ya, yb, yb};
                for (int q = 0; q < 4; q++)
                {
                    if (in[q])
                    {
                        auto *s = reinterpret_cast<const T *>(rows[pys[q]]) + C * pxs[q];
                        for (int k = 0; k < C; k++)
                            p[q][k] = s[k];
                    }
                    else
                    {
                        for (int k = 0; k < C; k++)
                            p[q][k] = fallback[k];
                    }
                }
            }
            for (int k = 0; k < C; k++)
                o[k] = T(blend4(p[0][k], p[1][k], p[2][k], p[3][k], wx, wy, T()));
            if constexpr (with_coverage)
                coverage[i] = uint8_t(
                    coverage_of(ina && inya, inb && inya, ina && inyb, inb && inyb, int(wx >> 8), int(wy >> 8)));
        }
        start = end;
    }
}

// The sampler family for 8- and 16-bit gray and RGB.  T the sample type, C channels.  The
// position steps in doubles, as every caller's own arithmetic does; each sample then works in
// integers only.  Runs wholly inside skip the per-sample tests.
template<typename T>
line_walk<T> start_line(const pixel_buffer *b, double x0, double y0, double x1, double y1, T *out, int n,
                        const int fallback[3], uint8_t *coverage)
{
    const double dx = n == 1 ? 0 : (x1 - x0) / (n - 1), dy = n == 1 ? 0 : (y1 - y0) / (n - 1);
    return {b, fallback, out, coverage, dx, dy, x0, y0, -1, -1};
}

template<typename T, int C, bool repeat_edges, bool with_coverage>
void sample_line(const pixel_buffer *b, double x0, double y0, double x1, double y1, T *out, int n,
                 const int fallback[3], int *first_in, int *last_in, uint8_t *coverage)
{
    *first_in = -1;
    *last_in = -1;
    if (n <= 0)
        return;
    line_walk<T> walk = start_line<T>(b, x0, y0, x1, y1, out, n, fallback, coverage);
    double xs[line_block], ys[line_block];
    for (int from = 0; from < n; from += line_block)
    {
        const int stop = std::min(n, from + line_block);
        step_line(walk, stop - from, xs, ys);
        walk_line<T, C, repeat_edges, with_coverage>(walk, from, stop, xs, ys);
    }
    *first_in = walk.first_in;
    *last_in = walk.last_in;
}

// sample_run_inside with the point samplers' 16-bit arithmetic: 8-bit weights (the fraction
// truncated to 1/256) blended by mix8.
template<int C>
void sample_run_inside_point16(const uint8_t *const *rows, const double *xs, const double *ys, int m, uint16_t *out)
{
    for (int k = 0; k < m; k++)
    {
        const int32_t px = int32_t(xs[k] * 256.0), py = int32_t(ys[k] * 256.0);
        const int ix = px >> 8, iy = py >> 8, wx = px & 255, wy = py & 255;
        const uint16_t *r0 = reinterpret_cast<const uint16_t *>(rows[iy]) + C * ix;
        const uint16_t *r1 = reinterpret_cast<const uint16_t *>(rows[iy + 1]) + C * ix;
        uint16_t *o = out + C * k;
        for (int c = 0; c < C; c++)
            o[c] = uint16_t(mix8(mix8(r0[c], r0[C + c], wx), mix8(r1[c], r1[C + c], wx), wy));
    }
}

// A run's bounds, read only when all its points lie inside.
struct run_scan
{
    double x_min, y_min, y_max;
};

#if defined(__x86_64__)
// scan_run four points at a time.  Bounds that differ only in the sign of a zero serve alike.
__attribute__((target("avx2"))) bool scan_run_avx2(const double *x, const double *y, int m, double right, double top,
                                                   run_scan *scan)
{
    const __m256d zero = _mm256_setzero_pd(), r = _mm256_set1_pd(right), t = _mm256_set1_pd(top);
    __m256d ok = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    __m256d x_min = _mm256_set1_pd(x[0]), y_min = _mm256_set1_pd(y[0]), y_max = y_min;
    int k = 0;
    for (; k + 4 <= m; k += 4)
    {
        const __m256d xv = _mm256_loadu_pd(x + k), yv = _mm256_loadu_pd(y + k);
        ok = _mm256_and_pd(ok, _mm256_and_pd(_mm256_cmp_pd(xv, zero, _CMP_GE_OQ), _mm256_cmp_pd(xv, r, _CMP_LT_OQ)));
        ok = _mm256_and_pd(ok, _mm256_and_pd(_mm256_cmp_pd(yv, zero, _CMP_GE_OQ), _mm256_cmp_pd(yv, t, _CMP_LT_OQ)));
        x_min = _mm256_min_pd(xv, x_min);
        y_min = _mm256_min_pd(yv, y_min);
        y_max = _mm256_max_pd(yv, y_max);
    }
    if (_mm256_movemask_pd(ok) != 15)
        return false;
    alignas(32) double a[4], b[4], c[4];
    _mm256_store_pd(a, x_min);
    _mm256_store_pd(b, y_min);
    _mm256_store_pd(c, y_max);
    scan->x_min = std::min(std::min(a[0], a[1]), std::min(a[2], a[3]));
    scan->y_min = std::min(std::min(b[0], b[1]), std::min(b[2], b[3]));
    scan->y_max = std::max(std::max(c[0], c[1]), std::max(c[2], c[3]));
    for (; k < m; k++)
    {
        if (!(x[k] >= 0 && x[k] < right && y[k] >= 0 && y[k] < top))
            return false;
        scan->x_min = std::min(scan->x_min, x[k]);
        scan->y_min = std::min(scan->y_min, y[k]);
        scan->y_max = std::max(scan->y_max, y[k]);
    }
    return true;
}
#endif

// One pass over a run: true when all its points lie inside (a comparison with a not-a-number
// fails), with its bounds.
inline bool scan_run(const double *x, const double *y, int m, double right, double top, run_scan *scan)
{
#if defined(__x86_64__)
    static const bool has_avx2 = __builtin_cpu_supports("avx2");
    if (has_avx2)
        return scan_run_avx2(x, y, m, right, top, scan);
#endif
    int inside = 1;
    double x_min = x[0], y_min = y[0], y_max = y[0];
    for (int k = 0; k < m; k++)
    {
        inside &= int(x[k] >= 0) & int(x[k] < right) & int(y[k] >= 0) & int(y[k] < top);
        x_min = x[k] < x_min ? x[k] : x_min;
        y_min = y[k] < y_min ? y[k] : y_min;
        y_max = y[k] > y_max ? y[k] : y_max;
    }
    *scan = {x_min, y_min, y_max};
    return inside != 0;
}

// Bilinear samples at n separate points, as the point samplers take them one at a time
// (sample_gray8 .. sample_rgb48, the same results): in runs, and a run whose points all have
// their four neighbours inside goes without range tests; the others sample point by point,
// fading into the fallback (stored order) near the edges.  Not numbers take the fallback.
template<typename T, int C>
void sample_points(const pixel_buffer *b, const double *xs, const double *ys, int n, const int fallback[3], T *out)
{
    constexpr uint32_t type = sizeof(T) == 1 ? (C == 1 ? pixel_type_gray8 : pixel_type_rgb24)
                                             : (C == 1 ? pixel_type_gray16 : pixel_type_rgb48);
    const int w = b->width, h = b->height;
    const uint8_t *const *rows = b->rows;
    const bool runs = rows && w >= 2 && h >= 2 && w < 32768 && h < 32768;
    const double right = w - 1, top = h - 1;
    for (int start = 0; start < n; start += sample_run)
    {
        const int m = std::min(sample_run, n - start);
        const double *x = xs + start, *y = ys + start;
        T *o = out + size_t(C) * size_t(start);
        if (runs)
        {
            // One pass over the run: all inside (a comparison with a not-a-number fails), and
            // its bounds.
            run_scan scan;
            if (scan_run(x, y, m, right, top, &scan))
            {
                const sample_run_extent e{int(scan.y_min), int(scan.y_max), scan.x_min};
                if constexpr (sizeof(T) == 1)
                    sample_run_inside_fast<T, C>(rows, x, y, m, o, e);
                else
                {
                    int k = 0;
#if defined(__x86_64__)
                    static const bool has_avx2 = __builtin_cpu_supports("avx2");
                    if (has_avx2 && row_vectors_allowed(256))
                        k = sample_run16_avx2<C, true>(rows, x, y, m, o, e);
#endif
                    sample_run_inside_point16<C>(rows, x + k, y + k, m - k, o + size_t(C) * size_t(k));
                }
                continue;
            }
        }
        for (int k = 0; k < m; k++)
        {
            int v[3];
            point_sampler_detail::sample<type, C>(b, x[k], y[k], fallback, v);
            for (int c = 0; c < C; c++)
                o[C * k + c] = T(v[c]);
        }
    }
}

// Lines walked together a block of columns at a time: a turned line crosses many input rows,
// and the next line crosses nearly the same ones, which a block keeps in the cache.
template<typename T, int C, bool repeat_edges>
void sample_lines_in_blocks(const pixel_buffer *b, const sample_line_ends *lines, uint8_t *const *outs, int count,
                            int n, const int fallback[3])
{
    constexpr int group = 32;
    if (n <= 0)
        return;
    line_walk<T> walks[group];
    double xs[line_block], ys[line_block];
    for (int first = 0; first < count; first += group)
    {
        const int m = std::min(group, count - first);
        for (int g = 0; g < m; g++)
        {
            const sample_line_ends &e = lines[first + g];
            walks[g] = start_line<T>(b, e.x0, e.y0, e.x1, e.y1, reinterpret_cast<T *>(outs[first + g]), n, fallback,
                                     nullptr);
        }
        for (int from = 0; from < n; from += line_block)
        {
            const int stop = std::min(n, from + line_block);
            for (int g = 0; g < m; g++)
            {
                step_line(walks[g], stop - from, xs, ys);
                walk_line<T, C, repeat_edges, false>(walks[g], from, stop, xs, ys);
            }
        }
    }
}

template<bool with_coverage>
void sample_line_bits(const pixel_buffer *b, double x0, double y0, double x1, double y1, uint8_t *bits, int n,
                      int fallback, int *first_in, int *last_in, uint8_t *coverage)
{
    *first_in = -1;
    *last_in = -1;
    if (n <= 0)
        return;
    const int w = b->width, h = b->height;
    const bool fallback_bit = fallback >= 128;
    double dx = n == 1 ? 0 : (x1 - x0) / (n - 1), dy = n == 1 ? 0 : (y1 - y0) / (n - 1);
    double x = x0, y = y0;
    for (int i = 0; i < n; i++, x += dx, y += dy)
    {
        sample_cell c = locate(x, y, w, h);
        if (!with_coverage)
        {
            // Nearest pixel only; the band around the image is outside.
            int rx = c.ix + (c.fx >= 128), ry = c.iy + (c.fy >= 128);
            bool inside = !c.outside && b->rows && rx >= 0 && rx < w && ry >= 0 && ry < h;
            put_bit(bits, i, inside ? get_bit(b->rows[ry], rx) : fallback_bit);
            if (inside)
            {
                if (*first_in < 0)
                    *first_in = i;
                *last_in = i;
            }
            continue;
        }
        if (c.outside || !b->rows)
        {
            put_bit(bits, i, fallback_bit);
            coverage[i] = 0;
            continue;
        }
        if (*first_in < 0)
            *first_in = i;
        *last_in = i;
        if (c.ix >= 0 && c.ix < w - 1 && c.iy >= 0 && c.iy < h - 1)
        {
            put_bit(bits, i, get_bit(b->rows[c.iy + (c.fy >= 128)], c.ix + (c.fx >= 128)));
            coverage[i] = 255;
            continue;
        }
        int xa = std::clamp(c.ix, 0, w - 1), xb = std::clamp(c.ix + 1, 0, w - 1);
        int ya = std::clamp(c.iy, 0, h - 1), yb = std::clamp(c.iy + 1, 0, h - 1);
        int v00 = get_bit(b->rows[ya], xa) ? 255 : 0, v10 = get_bit(b->rows[ya], xb) ? 255 : 0;
        int v01 = get_bit(b->rows[yb], xa) ? 255 : 0, v11 = get_bit(b->rows[yb], xb) ? 255 : 0;
        int v = mix8_table(mix8_table(v00, v10, c.fx), mix8_table(v01, v11, c.fx), c.fy);
        put_bit(bits, i, v >= 128);
        bool ina = c.ix >= 0, inb = c.ix + 1 < w, inya = c.iy >= 0, inyb = c.iy + 1 < h;
        coverage[i] = uint8_t(coverage_of(ina && inya, inb && inya, ina && inyb, inb && inyb, c.fx, c.fy));
    }
}

} // namespace

void sample_line_bilevel(const pixel_buffer *b, double x0, double y0, double x1, double y1, uint8_t *bits, int n,
                         int fallback, int *first_in, int *last_in)
{
    sample_line_bits<false>(b, x0, y0, x1, y1, bits, n, fallback, first_in, last_in, nullptr);
}
void sample_line_bilevel_coverage(const pixel_buffer *b, double x0, double y0, double x1, double y1, uint8_t *bits,
                                  int n, int fallback, int *first_in, int *last_in, uint8_t *coverage)
{
    sample_line_bits<true>(b, x0, y0, x1, y1, bits, n, fallback, first_in, last_in, coverage);
}
void sample_line_gray8(const pixel_buffer *b, double x0, double y0, double x1, double y1, uint8_t *out, int n,
                       int fallback, int *first_in, int *last_in)
{
    int f[3] = {fallback, fallback, fallback};
    sample_line<uint8_t, 1, false, false>(b, x0, y0, x1, y1, out, n, f, first_in, last_in, nullptr);
}
void sample_line_gray8_coverage(const pixel_buffer *b, double x0, double y0, double x1, double y1, uint8_t *out, int n,
                                int fallback, int *first_in, int *last_in, uint8_t *coverage)
{
    int f[3] = {fallback, fallback, fallback};
    sample_line<uint8_t, 1, true, true>(b, x0, y0, x1, y1, out, n, f, first_in, last_in, coverage);
}
void sample_line_rgb24(const pixel_buffer *b, double x0, double y0, double x1, double y1, uint8_t *out, int n, int fr,
                       int fg, int fb, int *first_in, int *last_in)
{
    int f[3] = {fb, fg, fr};
    sample_line<uint8_t, 3, false, false>(b, x0, y0, x1, y1, out, n, f, first_in, last_in, nullptr);
}
void sample_line_rgb24_coverage(const pixel_buffer *b, double x0, double y0, double x1, double y1, uint8_t *out, int n,
                                int fr, int fg, int fb, int *first_in, int *last_in, uint8_t *coverage)
{
    int f[3] = {fb, fg, fr};
    sample_line<uint8_t, 3, true, true>(b, x0, y0, x1, y1, out, n, f, first_in, last_in, coverage);
}
void sample_line_gray16(const pixel_buffer *b, double x0, double y0, double x1, double y1, uint16_t *out, int n,
                        int fallback, int *first_in, int *last_in)
{
    int f[3] = {fallback, fallback, fallback};
    sample_line<uint16_t, 1, true, false>(b, x0, y0, x1, y1, out, n, f, first_in, last_in, nullptr);
}
void sample_line_gray16_coverage(const pixel_buffer *b, double x0, double y0, double x1, double y1, uint16_t *out,
                                 int n, int fallback, int *first_in, int *last_in, uint8_t *coverage)
{
    int f[3] = {fallback, fallback, fallback};
    sample_line<uint16_t, 1, true, true>(b, x0, y0, x1, y1, out, n, f, first_in, last_in, coverage);
}
void sample_line_rgb48(const pixel_buffer *b, double x0, double y0, double x1, double y1, uint16_t *out, int n, int fr,
                       int fg, int fb, int *first_in, int *last_in)
{
    int f[3] = {fb, fg, fr};
    sample_line<uint16_t, 3, true, false>(b, x0, y0, x1, y1, out, n, f, first_in, last_in, nullptr);
}
void sample_line_rgb48_coverage(const pixel_buffer *b, double x0, double y0, double x1, double y1, uint16_t *out, int n,
                                int fr, int fg, int fb, int *first_in, int *last_in, uint8_t *coverage)
{
    int f[3] = {fb, fg, fr};
    sample_line<uint16_t, 3, true, true>(b, x0, y0, x1, y1, out, n, f, first_in, last_in, coverage);
}

void sample_lines(const pixel_buffer *b, const sample_line_ends *lines, uint8_t *const *outs, int count, int n,
                  const int fallback[3])
{
    const int gray[3] = {fallback[0], fallback[0], fallback[0]};
    switch (b->type)
    {
    case pixel_type_gray8: sample_lines_in_blocks<uint8_t, 1, false>(b, lines, outs, count, n, gray); break;
    case pixel_type_rgb24: sample_lines_in_blocks<uint8_t, 3, false>(b, lines, outs, count, n, fallback); break;
    case pixel_type_gray16: sample_lines_in_blocks<uint16_t, 1, true>(b, lines, outs, count, n, gray); break;
    case pixel_type_rgb48: sample_lines_in_blocks<uint16_t, 3, true>(b, lines, outs, count, n, fallback); break;
    default: break;
    }
}

void sample_points_gray8(const pixel_buffer *b, const double *xs, const double *ys, int n, int fallback, uint8_t *out)
{
    const int f[3] = {fallback, fallback, fallback};
    sample_points<uint8_t, 1>(b, xs, ys, n, f, out);
}
void sample_points_rgb24(const pixel_buffer *b, const double *xs, const double *ys, int n, const int fallback[3],
                         uint8_t *out)
{
    sample_points<uint8_t, 3>(b, xs, ys, n, fallback, out);
}
void sample_points_gray16(const pixel_buffer *b, const double *xs, const double *ys, int n, int fallback,
                          uint16_t *out)
{
    const int f[3] = {fallback, fallback, fallback};
    sample_points<uint16_t, 1>(b, xs, ys, n, f, out);
}
void sample_points_rgb48(const pixel_buffer *b, const double *xs, const double *ys, int n, const int fallback[3],
                         uint16_t *out)
{
    sample_points<uint16_t, 3>(b, xs, ys, n, fallback, out);
}

int get_polygon_spans(int scanline, int point_count, const int *xs, const int *ys, int first_column, int last_column,
                      int *spans)
{
    if (point_count < 2)
        return 0;
    // Doubled grid: vertices at odd coordinates, scanlines at even ones, so no vertex lies
    // on a scanline.
    int64_t a2 = 2 * int64_t(scanline);
    int64_t stack_crossings[64];
    std::unique_ptr<int64_t[]> heap;
    int64_t *crossings = stack_crossings;
    if (point_count > 64)
    {
        heap.reset(new (std::nothrow) int64_t[size_t(point_count)]);
        if (!heap)
            return 0;
        crossings = heap.get();
    }
    int count = 0;
    for (int i = 0; i < point_count; i++)
    {
        int j = i + 1 == point_count ? 0 : i + 1;
        int64_t f = 2 * int64_t(xs[i]) + 1, e = 2 * int64_t(ys[i]) + 1;
        int64_t g = 2 * int64_t(xs[j]) + 1, h = 2 * int64_t(ys[j]) + 1;
        if (e == h || a2 < std::min(e, h) || a2 >= std::max(e, h))
            continue;
        double t = double(g - f) * double(a2 - e) / double(h - e);
        crossings[count++] = f + (t >= 0 ? int64_t(t + 0.5) : int64_t(t - 0.5));
    }
    if (count < 2)
        return 0;
    std::sort(crossings, crossings + count);
    int64_t l2 = 2 * int64_t(first_column), r2 = 2 * int64_t(last_column);
    int spans_made = 0;
    for (int p = 0; p + 1 < count; p += 2)
    {
        int64_t c1 = crossings[p], c2 = crossings[p + 1];
        if (c1 > r2)
            break;
        if (c2 < l2)
            continue;
        int first = int(std::max(c1, l2) / 2), last = int(std::min(c2, r2) / 2);
        if (spans_made > 0 && spans[2 * spans_made - 1] == first)
        {
            spans[2 * spans_made - 1] = last; // touching spans are joined
            continue;
        }
        spans[2 * spans_made] = first;
        spans[2 * spans_made + 1] = last;
        spans_made++;
    }
    return spans_made;
}

bool get_polygon_coverage_row(int row, int point_count, const int *xs, const int *ys, int first_subcolumn,
                              int last_subcolumn, int k, uint8_t *out, int out_count, int *first_covered,
                              int *last_covered)
{
    *first_covered = -1;
    *last_covered = -1;
    if (out_count <= 0)
        return false;
    std::fill(out, out + out_count, uint8_t(0));
    int m = 2 * k + 1;
    int64_t sub_count = int64_t(last_subcolumn) - first_subcolumn + 1;
    if (m <= 0 || sub_count <= 0)
        return false;
    int pixels = int(std::min<int64_t>(out_count, sub_count / m + 1));
    std::vector<int> counters, spans;
    try
    {
        counters.assign(size_t(sub_count), 0);
        spans.resize(size_t(std::max(point_count, 2)));
    }
    catch (const std::bad_alloc &)
    {
        return true;
    }
    for (int j = 0; j < m; j++)
    {
        int n = get_polygon_spans(row * m + j, point_count, xs, ys, first_subcolumn, last_subcolumn, spans.data());
        for (int s = 0; s < n; s++)
            for (int c = spans[size_t(2 * s)]; c <= spans[size_t(2 * s + 1)]; c++)
                counters[size_t(c - first_subcolumn)]++;
    }
    for (int i = 0; i < pixels; i++)
    {
        int64_t from = int64_t(i) * m, to = std::min<int64_t>(from + m, sub_count);
        if (from >= to)
            break;
        int64_t sum = 0;
        for (int64_t c = from; c < to; c++)
            sum += counters[size_t(c)];
        int v = int(sum * 255 / (m * (to - from)));
        if (v == 0)
            continue;
        out[i] = uint8_t(v);
        if (*first_covered < 0)
            *first_covered = i;
        *last_covered = i;
    }
    return false;
}

namespace
{

template<typename T, int C>
void blend_pixel(uint8_t *row, int c, const int *color, int alpha)
{
    T *p = reinterpret_cast<T *>(row) + C * c;
    for (int k = 0; k < C; k++)
    {
        if constexpr (sizeof(T) == 1)
            p[k] = T(mix8_table(p[k], color[k], alpha));
        else
            p[k] = T(mix8(p[k], color[k] * 257, alpha));
    }
}

} // namespace

bool fill_polygon(pixel_buffer *buffer, const double *xs, const double *ys, int point_count, int r, int g, int b,
                  int supersampling, int transparency, const pixel_buffer *mask)
{
    uint32_t type = buffer->type;
    if (type < pixel_type_gray8 || type > pixel_type_rgb48 || !buffer->rows || point_count < 2)
        return false;
    const int s = std::clamp(supersampling, 1, 16);
    const int t = std::clamp(transparency, 0, 255);
    const int w = buffer->width, h = buffer->height;
    const int gray = get_luma8(r, g, b);
    const int rgb[3] = {b, g, r}; // stored B, G, R
    const int gray1[3] = {gray, gray, gray};
    if (mask && (mask->type != pixel_type_gray8 || !mask->rows))
        mask = nullptr;

    std::vector<int> sx, sy, spans;
    std::vector<uint8_t> marks;
    try
    {
        sx.resize(size_t(point_count));
        sy.resize(size_t(point_count));
        spans.resize(size_t(point_count));
        marks.assign(size_t(s) * size_t(s) * size_t(w), 0);
    }
    catch (const std::bad_alloc &)
    {
        return true;
    }
    int ymin = INT32_MAX, ymax = INT32_MIN;
    for (int i = 0; i < point_count; i++)
    {
        double px = s * xs[i], py = s * ys[i];
        // Points far off the image are pulled in; what lies outside is never painted.
        px = std::clamp(px, -1e9, 1e9);
        py = std::clamp(py, -1e9, 1e9);
        sx[size_t(i)] = nearest(px);
        sy[size_t(i)] = nearest(py);
        int yi = nearest(std::clamp(ys[i], -1e9, 1e9));
        ymin = std::min(ymin, yi);
        ymax = std::max(ymax, yi);
    }
    int row_first = std::max(ymin - 1, 0), row_last = std::min(ymax + 1, h - 1);
    const int64_t sub_w = int64_t(s) * w;
    for (int j = row_first; j <= row_last; j++)
    {
        std::fill(marks.begin(), marks.end(), uint8_t(0));
        int64_t leftmost = INT64_MAX, rightmost = -1;
        for (int q = 0; q < s; q++)
        {
            int n = get_polygon_spans(s * j + q, point_count, sx.data(), sy.data(), 0, int(sub_w - 1), spans.data());
            uint8_t *mrow = marks.data() + size_t(q) * size_t(sub_w);
            for (int k = 0; k < n; k++)
            {
                int a = spans[size_t(2 * k)], z = spans[size_t(2 * k + 1)];
                std::fill(mrow + a, mrow + z + 1, uint8_t(1));
                leftmost = std::min<int64_t>(leftmost, a);
                rightmost = std::max<int64_t>(rightmost, z);
            }
        }
        if (rightmost < 0)
            continue;
        int c0 = int(std::min<int64_t>(w - 1, std::max<int64_t>(0, leftmost / s)));
        int c1 = int(std::min<int64_t>(w - 1, std::max<int64_t>(0, (rightmost + s - 1) / s)));
        uint8_t *row = buffer->rows[j];
        for (int c = c0; c <= c1; c++)
        {
            int marked = 0;
            for (int q = 0; q < s; q++)
            {
                const uint8_t *m = marks.data() + size_t(q) * size_t(sub_w) + size_t(c) * size_t(s);
                for (int e = 0; e < s; e++)
                    marked += m[e];
            }
            int coverage = marked * 255 / (s * s);
            int alpha = product_table[size_t(coverage)][size_t(255 - t)];
            if (mask && c < mask->width && j < mask->height)
                alpha = product_table[size_t(255 - mask->rows[j][c])][size_t(alpha)];
            switch (type)
            {
            case pixel_type_gray8: blend_pixel<uint8_t, 1>(row, c, gray1, alpha); break;
            case pixel_type_rgb24: blend_pixel<uint8_t, 3>(row, c, rgb, alpha); break;
            case pixel_type_gray16: blend_pixel<uint16_t, 1>(row, c, gray1, alpha); break;
            default: blend_pixel<uint16_t, 3>(row, c, rgb, alpha); break;
            }
        }
    }
    return false;
}

bool draw_thick_line(pixel_buffer *buffer, double x0, double y0, double x1, double y1, double width,
                     const rgb_color *color)
{
    double r = width / 2;
    paint_spot(buffer, x0, y0, r, color->r, color->g, color->b, 0);
    if (x0 == x1 && y0 == y1)
        return false;
    paint_spot(buffer, x1, y1, r, color->r, color->g, color->b, 0);
    double theta = std::atan2(y1 - y0, x1 - x0) + M_PI / 2;
    double dx = r * std::cos(theta), dy = r * std::sin(theta);
    double xs[4] = {x0 + dx, x0 - dx, x1 - dx, x1 + dx};
    double ys[4] = {y0 + dy, y0 - dy, y1 - dy, y1 + dy};
    return fill_polygon(buffer, xs, ys, 4, color->r, color->g, color->b, 4, 0, nullptr);
}
