#include "transformations/compositing/overlay_compositing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "foundation/format_text.h"
#include "foundation/strings.h"
#include "framework/amount_blend.h"
#include "foundation/numeric_kernels.h"
#include "foundation/pixel_math.h"
#include "image/bit_depth.h"
#include "image/image_record.h"
#include "image/output_buffers.h"
#include "image/pixel_loop_clones.h"
#include "image/pixel_primitives.h"
#include "image/point_samplers.h"
#include "image/strip_runner.h"
#include "transformations/compositing/alignment_transform.h"
#include "transformations/compositing/blend_operators.h"
#include "transformations/color/image_conversion.h"
#include "transformations/compositing/compositing_operations.h"

namespace
{

// ---- multi-point warp ------------------------------------------------------------------------

struct radial_shape
{
    double w; // multi-quadratic width
    double v; // gaussian and sinc scale
};

radial_shape multipoint_shape(const multipoint_warp *m)
{
    radial_shape s;
    s.w = ((m->shape * 1.25) * m->diagonal_size) / std::sqrt(double(m->count));
    s.v = (m->shape * 0.2) * m->diagonal_size;
    return s;
}

// phi(q) of a method; q ln q is 0 at q = 0 (its limit), not NaN.
inline double radial_term(int32_t method, double q, const radial_shape &s)
{
    switch (method)
    {
    case 1: return std::sqrt(s.w * s.w + q);
    case 2: return q > 0 ? q * std::log(q) : 0.0;
    case 3: return 1 / std::sqrt(s.w * s.w + q);
    case 4: return std::exp(-q / (s.v * s.v));
    case 5:
    {
        const double t = q / (s.v * s.v);
        return t == 0 ? 1.0 : std::sin(t) / t;
    }
    default: return 0;
    }
}

double radial_diagonal(int32_t method, const radial_shape &s)
{
    switch (method)
    {
    case 1: return s.w;
    case 3: return 1 / s.w;
    default: return 1;
    }
}

bool composite_all_finite(const double *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return true;
    return false;
}

} // namespace

bool fit_multipoint_warp(multipoint_warp *m, const double *c, const double *ix, const double *iy, const double *ox,
                         const double *oy)
{
    const int n = m->count;
    for (int i = 0; i < n; i++)
    {
        m->ix[i] = ix[i], m->iy[i] = iy[i];
        m->rx[i] = i < 3 ? 0 : ox[i] - ((iy[i] * c[1] + ix[i] * c[0]) + c[2]);
        m->ry[i] = i < 3 ? 0 : oy[i] - ((iy[i] * c[4] + ix[i] * c[3]) + c[5]);
    }
    if (m->method < 1 || m->method >= multipoint_method_count || n <= 0)
        return false;
    const radial_shape s = multipoint_shape(m);
    std::unique_ptr<double[]> k(new (std::nothrow) double[size_t(n) * size_t(n)]);
    int32_t pivot[max_alignment_points];
    bool singular = !k;
    // Two points on one base position give two equal rows for most methods; for all of them the
    // warp would have to move one position two ways.
    for (int i = 1; i < n && !singular; i++)
        for (int j = 0; j < i; j++)
            if (ix[i] == ix[j] && iy[i] == iy[j])
                singular = true;
    double bx[max_alignment_points], by[max_alignment_points];
    if (!singular)
    {
        for (int j = 0; j < n; j++)
            for (int q = 0; q < n; q++)
            {
                const double dx = ix[q] - ix[j], dy = iy[q] - iy[j];
                k[size_t(j) * size_t(n) + size_t(q)] =
                    j == q ? radial_diagonal(m->method, s) : radial_term(m->method, dy * dy + dx * dx, s);
            }
        singular = composite_all_finite(k.get(), n * n) || decompose_lu(k.get(), n, pivot);
    }
    if (!singular)
    {
        for (int i = 0; i < n; i++)
            bx[i] = m->rx[i], by[i] = m->ry[i];
        solve_lu(k.get(), n, bx, pivot);
        solve_lu(k.get(), n, by, pivot);
        singular = composite_all_finite(bx, n) || composite_all_finite(by, n);
    }
    if (singular)
    {
        report_error(u"Equations are singular -- try different control point locations");
        return true;
    }
    for (int i = 0; i < n; i++)
        m->wx[i] = bx[i], m->wy[i] = by[i];
    return false;
}

void multipoint_warp_offset(const multipoint_warp *m, double x, double y, double *dx, double *dy)
{
    const int n = m->count;
    double q[max_alignment_points];
    for (int i = 0; i < n; i++)
    {
        q[i] = (y - m->iy[i]) * (y - m->iy[i]) + (x - m->ix[i]) * (x - m->ix[i]);
        if (q[i] == 0)
        {
            *dx = m->rx[i], *dy = m->ry[i];
            return;
        }
    }
    double sx = 0, sy = 0;
    if (m->method == 0)
    {
        double sw = 0;
        for (int i = 0; i < n; i++)
            sx += m->rx[i] / q[i], sy += m->ry[i] / q[i], sw += 1 / q[i];
        *dx = sx / sw, *dy = sy / sw;
        return;
    }
    if (m->method < 0 || m->method >= multipoint_method_count)
    {
        *dx = *dy = 0;
        return;
    }
    const radial_shape s = multipoint_shape(m);
    for (int i = 0; i < n; i++)
    {
        const double phi = radial_term(m->method, q[i], s);
        sx += phi * m->wx[i], sy += phi * m->wy[i];
    }
    *dx = sx, *dy = sy;
}

int32_t amount_weight(int32_t amount)
{
    return amount < 0 ? -1 : (amount * 255 + 5004) / 10008;
}

namespace
{

// ---- overlay rows ----------------------------------------------------------------------------

// What one strip works in: the sampled overlay and mask rows with their coverage.
struct composite_rows_buffers
{
    std::unique_ptr<uint8_t[]> overlay, coverage, mask, mask_coverage, zero, weights;
    std::unique_ptr<double[]> positions; // a perspective row's x then y positions
};

// A perspective placement's source positions of base row y, x ones then y ones: the divisions of
// a row in vector lanes, each value as the per-pixel formula gives it.
PIXEL_LOOP_CLONES void perspective_positions(const double *c, int32_t y, int32_t width, double *__restrict px,
                                             double *__restrict py)
{
    const double c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3], c4 = c[4], c5 = c[5], c6 = c[6], c7 = c[7];
    for (int32_t x = 0; x < width; x++)
    {
        const double d = (c6 * x + 1) + c7 * y;
        const double divisor = d == 0 ? 1 : d;
        const double u = ((c0 * x + c1 * y) + c2) / divisor, v = ((c3 * x + c4 * y) + c5) / divisor;
        px[x] = d == 0 ? 0 : u;
        py[x] = d == 0 ? 0 : v;
    }
}

#if defined(__x86_64__)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define OVERLAY_SAMPLER_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512dq")))

// mix8_table in 16-bit lanes: |d| w + 127 and the rounding sum stay below 65536.
OVERLAY_SAMPLER_AVX512 inline __m512i mix8_lanes(__m512i a, __m512i b, __m512i w)
{
    const __m512i d = _mm512_sub_epi16(b, a);
    const __m512i x = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_abs_epi16(d), w), _mm512_set1_epi16(127));
    const __m512i p =
        _mm512_srli_epi16(_mm512_add_epi16(_mm512_add_epi16(x, _mm512_set1_epi16(1)), _mm512_srli_epi16(x, 8)), 8);
    return _mm512_mask_sub_epi16(_mm512_add_epi16(a, p), _mm512_cmplt_epi16_mask(d, _mm512_setzero_si512()), a, p);
}

// The bilinear samples of an 8-bit colour overlay, eight pixels a step, from x while all eight
// positions lie inside the overlay short of its last row and column, where the sampler reads its
// four neighbours without edge cases.  The sampler's steps exactly: whole parts by truncation,
// weights of 1/256 from the fractions, each row's pair mixed by the x weight and the two rows
// by the y weight.  Each pixel's two dwords (at its first and third byte) hold both neighbours of
// a row without reading past it.  Coverage is 255 throughout.  Returns where it stopped.
OVERLAY_SAMPLER_AVX512 int32_t sample_inside_rgb24_avx512(const pixel_buffer *src, const double *px, const double *py,
                                                          int32_t x, int32_t width, uint8_t *out, uint8_t *coverage)
{
    const __m512d zero = _mm512_setzero_pd(), right = _mm512_set1_pd(src->width - 1),
                  bottom = _mm512_set1_pd(src->height - 1), fraction = _mm512_set1_pd(256);
    const __m256i top = _mm256_set1_epi32(255), one = _mm256_set1_epi32(1);
    const void *rows = src->rows;
    // 16-bit lane 8c + i takes channel c of pixel i: from pixel i's first dword for the left
    // neighbour; for the right one blue from that dword's last byte, green and red from the last
    // two bytes of its second dword.
    alignas(64) uint8_t left_index[64], right_index[64], out_index[64];
    alignas(64) uint16_t weight_index[32], channel_offset[32];
    for (int j = 0; j < 32; j++)
    {
        channel_offset[j] = uint16_t(j / 8 < 3 ? j / 8 : 0);
        const int c = j / 8 < 3 ? j / 8 : 0, i = j % 8;
        left_index[2 * j] = uint8_t(4 * i + c);
        right_index[2 * j] = uint8_t(c == 0 ? 4 * i + 3 : 32 + 4 * i + c + 1);
        left_index[2 * j + 1] = right_index[2 * j + 1] = 0;
        weight_index[j] = uint16_t(2 * i);
    }
    for (int k = 0; k < 64; k++)
        out_index[k] = uint8_t(k < 24 ? 2 * (8 * (k % 3) + k / 3) : 0);
    const __m512i left = _mm512_load_si512(left_index), right_pick = _mm512_load_si512(right_index);
    const __m512i weights = _mm512_load_si512(weight_index), interleave = _mm512_load_si512(out_index);
    const __m512i channel = _mm512_load_si512(channel_offset);
    const int32_t row_bytes = 3 * src->width;
    constexpr uintptr_t prefetch_distance = 512;
    constexpr __mmask64 low_bytes = 0x5555555555555555ull;
    for (; x + 8 <= width; x += 8)
    {
        const __m512d vx = _mm512_loadu_pd(px + x), vy = _mm512_loadu_pd(py + x);
        const __mmask8 inside = _mm512_cmp_pd_mask(vx, zero, _CMP_GE_OQ) & _mm512_cmp_pd_mask(vx, right, _CMP_LT_OQ) &
                                _mm512_cmp_pd_mask(vy, zero, _CMP_GE_OQ) & _mm512_cmp_pd_mask(vy, bottom, _CMP_LT_OQ);
        if (inside != 0xff)
            break;
        const __m256i ix = _mm512_cvttpd_epi32(vx), iy = _mm512_cvttpd_epi32(vy);
        const __m256i wx = _mm256_min_epi32(
            _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_sub_pd(vx, _mm512_cvtepi32_pd(ix)), fraction)), top);
        const __m256i wy = _mm256_min_epi32(
            _mm512_cvttpd_epi32(_mm512_mul_pd(_mm512_sub_pd(vy, _mm512_cvtepi32_pd(iy)), fraction)), top);
        const __m512i w16x = _mm512_permutexvar_epi16(weights, _mm512_castsi256_si512(wx));
        const __m512i w16y = _mm512_permutexvar_epi16(weights, _mm512_castsi256_si512(wy));
        const int32_t x0 = _mm512_mask_reduce_min_epi32(0xff, _mm512_castsi256_si512(ix)),
                      x1 = _mm512_mask_reduce_max_epi32(0xff, _mm512_castsi256_si512(ix)),
                      y0 = _mm512_mask_reduce_min_epi32(0xff, _mm512_castsi256_si512(iy)),
                      y1 = _mm512_mask_reduce_max_epi32(0xff, _mm512_castsi256_si512(iy));
        __m512i upper, lower;
        if (y1 - y0 <= 1 && x1 - x0 < 20)
        {
            // A short run of pixels over one or two row pairs, the common case: that run of each
            // row in one masked load (nothing read past the row), the neighbours picked out by
            // byte; where the pixels span two pairs, each lane takes its own pair's.
            const __m256i run = _mm256_set1_epi32(x0);
            const __m256i at = _mm256_sub_epi32(ix, run);
            const __m512i pick =
                _mm512_add_epi16(_mm512_permutexvar_epi16(
                                     weights, _mm512_castsi256_si512(_mm256_add_epi32(_mm256_add_epi32(at, at), at))),
                                 channel);
            const __m512i pick_right = _mm512_add_epi16(pick, _mm512_set1_epi16(3));
            const int32_t from = 3 * x0, rest = row_bytes - from;
            const __mmask64 valid = rest >= 64 ? ~__mmask64(0) : (__mmask64(1) << rest) - 1;
            const __m512i a = _mm512_maskz_loadu_epi8(valid, src->rows[y0] + from);
            const __m512i b = _mm512_maskz_loadu_epi8(valid, src->rows[y0 + 1] + from);
            // The run moves along the rows: ask for what comes next, a hint that never faults (the
            // address may lie past the row, so it is made as a number).
            _mm_prefetch(reinterpret_cast<const char *>(uintptr_t(src->rows[y0] + from) + prefetch_distance),
                         _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char *>(uintptr_t(src->rows[y0 + 1] + from) + prefetch_distance),
                         _MM_HINT_T0);
            __m512i a_left = _mm512_maskz_permutexvar_epi8(low_bytes, pick, a),
                    a_right = _mm512_maskz_permutexvar_epi8(low_bytes, pick_right, a),
                    b_left = _mm512_maskz_permutexvar_epi8(low_bytes, pick, b),
                    b_right = _mm512_maskz_permutexvar_epi8(low_bytes, pick_right, b);
            if (y1 != y0)
            {
                const __mmask32 lower_pair = _mm512_cmpeq_epi16_mask(
                    _mm512_permutexvar_epi16(weights, _mm512_castsi256_si512(iy)), _mm512_set1_epi16(int16_t(y1)));
                const __m512i c = _mm512_maskz_loadu_epi8(valid, src->rows[y1 + 1] + from);
                a_left = _mm512_mask_blend_epi16(lower_pair, a_left, b_left);
                a_right = _mm512_mask_blend_epi16(lower_pair, a_right, b_right);
                b_left = _mm512_mask_blend_epi16(lower_pair, b_left, _mm512_maskz_permutexvar_epi8(low_bytes, pick, c));
                b_right = _mm512_mask_blend_epi16(lower_pair, b_right,
                                                  _mm512_maskz_permutexvar_epi8(low_bytes, pick_right, c));
            }
            upper = mix8_lanes(a_left, a_right, w16x);
            lower = mix8_lanes(b_left, b_right, w16x);
        }
        else
        {
            const __m512i offset = _mm512_cvtepi32_epi64(_mm256_add_epi32(_mm256_add_epi32(ix, ix), ix));
            const __m512i ra = _mm512_add_epi64(_mm512_i32gather_epi64(iy, rows, 8), offset);
            const __m512i rb = _mm512_add_epi64(_mm512_i32gather_epi64(_mm256_add_epi32(iy, one), rows, 8), offset);
            const __m512i two = _mm512_set1_epi64(2);
            const __m512i a = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_i64gather_epi32(ra, nullptr, 1)),
                                                 _mm512_i64gather_epi32(_mm512_add_epi64(ra, two), nullptr, 1), 1);
            const __m512i b = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_i64gather_epi32(rb, nullptr, 1)),
                                                 _mm512_i64gather_epi32(_mm512_add_epi64(rb, two), nullptr, 1), 1);
            upper = mix8_lanes(_mm512_maskz_permutexvar_epi8(low_bytes, left, a),
                               _mm512_maskz_permutexvar_epi8(low_bytes, right_pick, a), w16x);
            lower = mix8_lanes(_mm512_maskz_permutexvar_epi8(low_bytes, left, b),
                               _mm512_maskz_permutexvar_epi8(low_bytes, right_pick, b), w16x);
        }
        const __m512i v = mix8_lanes(upper, lower, w16y);
        _mm512_mask_storeu_epi8(out + 3 * size_t(x), (__mmask64(1) << 24) - 1, _mm512_permutexvar_epi8(interleave, v));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(coverage + x), _mm_set1_epi8(-1));
    }
    return x;
}

#undef OVERLAY_SAMPLER_AVX512
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

template<uint32_t type, int channels>
void sample_points(const pixel_buffer *src, const overlay_composition &job, int32_t y, int32_t width, void *out,
                   uint8_t *coverage, int *first, int *last, double *positions)
{
    using T = std::conditional_t<type == pixel_type_gray8 || type == pixel_type_rgb24, uint8_t, uint16_t>;
    T *o = static_cast<T *>(out);
    const int w = src->width, h = src->height;
    const double *c = job.c;
    const int fallback[3] = {0, 0, 0};
    *first = *last = -1;
    const bool multipoint = job.kind == alignment_multipoint;
    if (!multipoint)
        perspective_positions(c, y, width, positions, positions + width);
#if defined(__x86_64__)
    static const bool has_avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                   __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
                                   __builtin_cpu_supports("avx512dq");
    const bool vectors = type == pixel_type_rgb24 && !multipoint && has_avx512;
    (void)vectors;
#endif
    // Where the vector sampler is tried again after the pixels it left.
    int32_t next = 0;
    (void)next;
    for (int32_t x = 0; x < width; x++)
    {
#if defined(__x86_64__)
        if constexpr (type == pixel_type_rgb24)
            if (vectors && x == next)
            {
                const int32_t done =
                    sample_inside_rgb24_avx512(src, positions, positions + width, x, width, o, coverage);
                if (done > x)
                {
                    if (*first < 0)
                        *first = x;
                    *last = done - 1;
                    x = done;
                    if (x == width)
                        break;
                }
                next = x + 8;
            }
#endif
        double px, py;
        if (multipoint)
        {
            double dx, dy;
            multipoint_warp_offset(job.warp, x, y, &dx, &dy);
            px = ((c[0] * x + c[1] * y) + c[2]) + dx;
            py = ((c[3] * x + c[4] * y) + c[5]) + dy;
        }
        else
            px = positions[x], py = positions[width + x];
        // Not a number counts as far outside.
        if (!(px > -1 && px < w && py > -1 && py < h))
        {
            coverage[x] = 0;
            continue;
        }
        if (px < 0 || px > w - 1 || py < 0 || py > h - 1)
        {
            const double K = std::floor(px), L = std::floor(py), fx = px - K, fy = py - L;
            const int k = int(K), l = int(L);
            auto in = [&](int i, int j) { return i >= 0 && i < w && j >= 0 && j < h ? 255.0 : 0.0; };
            coverage[x] = uint8_t(round_to_int(((1 - fx) * in(k, l) + fx * in(k + 1, l)) * (1 - fy) +
                                               ((1 - fx) * in(k, l + 1) + fx * in(k + 1, l + 1)) * fy));
            px = px < 0 ? 0 : px > w - 1 ? w - 1 : px;
            py = py < 0 ? 0 : py > h - 1 ? h - 1 : py;
        }
        else
            coverage[x] = 255;
        if (*first < 0)
            *first = x;
        *last = x;
        int v[3];
        point_sampler_detail::sample<type, channels>(src, px, py, fallback, v);
        for (int k = 0; k < channels; k++)
            o[channels * x + k] = T(v[k]);
    }
}

// Fills out and coverage for base row y; identity placements come back as the source's own row
// through *row (coverage then all 255).
void sample_overlay_row(const pixel_buffer *src, const overlay_composition &job, bool identity, int32_t y,
                        int32_t width, uint8_t *out, uint8_t *coverage, const uint8_t **row, int *first, int *last,
                        double *positions)
{
    *row = out;
    if (identity)
    {
        *row = src->rows[y];
        *first = 0, *last = width - 1;
        return;
    }
    const double *c = job.c;
    if (job.kind == alignment_multipoint || c[6] != 0 || c[7] != 0)
    {
        switch (src->type)
        {
        case pixel_type_gray8:
            sample_points<pixel_type_gray8, 1>(src, job, y, width, out, coverage, first, last, positions);
            break;
        case pixel_type_rgb24:
            sample_points<pixel_type_rgb24, 3>(src, job, y, width, out, coverage, first, last, positions);
            break;
        case pixel_type_gray16:
            sample_points<pixel_type_gray16, 1>(src, job, y, width, out, coverage, first, last, positions);
            break;
        default: sample_points<pixel_type_rgb48, 3>(src, job, y, width, out, coverage, first, last, positions); break;
        }
        return;
    }
    const double x0 = c[1] * y + c[2], y0 = c[4] * y + c[5];
    const double x1 = c[0] * (width - 1) + c[1] * y + c[2], y1 = c[3] * (width - 1) + c[4] * y + c[5];
    switch (src->type)
    {
    case pixel_type_gray8: sample_line_gray8_coverage(src, x0, y0, x1, y1, out, width, 0, first, last, coverage); break;
    case pixel_type_rgb24:
        sample_line_rgb24_coverage(src, x0, y0, x1, y1, out, width, 0, 0, 0, first, last, coverage);
        break;
    case pixel_type_gray16:
        sample_line_gray16_coverage(src, x0, y0, x1, y1, reinterpret_cast<uint16_t *>(out), width, 0, first, last,
                                    coverage);
        break;
    default:
        sample_line_rgb48_coverage(src, x0, y0, x1, y1, reinterpret_cast<uint16_t *>(out), width, 0, 0, 0, first,
                                   last, coverage);
        break;
    }
}

// ---- rows ------------------------------------------------------------------------------------

struct composite_row_inputs
{
    const void *a;            // base row (in_ch channels), zeros for Register
    const void *b;            // overlay row (out_ch channels)
    const uint8_t *coverage;  // null: 255 throughout
    const uint8_t *mask;      // overlay mask row, or null
    const uint8_t *base_mask; // base mask row, or null
    uint8_t *weights;         // room for one overlay weight per sample of the row
    int amount_weight;        // the amount's 8-bit weight mixed in with the operation, or -1
    bool filter_lanes_exact;  // the 8-bit Filter lanes were found exact for every pair of samples
    int first, last;
};

// The operations in plain integers: their flat loops are built for each processor width.
template<typename op>
constexpr bool composite_op_vectorises =
    std::is_same_v<op, compositing_operations::op_blend> || std::is_same_v<op, compositing_operations::op_lighten> ||
    std::is_same_v<op, compositing_operations::op_darken> || std::is_same_v<op, compositing_operations::op_negative> ||
    std::is_same_v<op, compositing_operations::op_add> || std::is_same_v<op, compositing_operations::op_linear_burn> ||
    std::is_same_v<op, compositing_operations::op_hard_light> ||
    std::is_same_v<op, compositing_operations::op_reverse_hard_light> ||
    std::is_same_v<op, compositing_operations::op_soft_light> ||
    std::is_same_v<op, compositing_operations::op_reverse_soft_light> ||
    std::is_same_v<op, compositing_operations::op_subtract_whole> ||
    std::is_same_v<op, compositing_operations::op_reverse_subtract_whole> ||
    std::is_same_v<op, compositing_operations::op_absolute_difference_whole>;

// How a flat span is weighted: not at all, by one weight, or by a weight per sample.
enum class composite_weighting
{
    none,
    one,
    per_sample,
};

// The mix of base sample av toward result by the overlay weight w (mix_sample without its
// branches).
template<typename T>
inline __attribute__((always_inline)) int mix_toward(int av, int result, int w)
{
    const int d = result - av;
    if constexpr (sizeof(T) == 1)
    {
        const int m = d < 0 ? -d : d, x = m * w + 127, p = (x + 1 + (x >> 8)) >> 8;
        return av + (d < 0 ? -p : p);
    }
    else
        return av + (d * w) / 255;
}

// A span of samples of the same layout in base, overlay and output: the operation, then the mix
// toward it by the overlay weight.
template<typename T, typename op, composite_weighting wk>
inline __attribute__((always_inline)) void composite_flat_body(const T *__restrict a, const T *__restrict b,
                                                               const uint8_t *__restrict weights, int weight,
                                                               T *__restrict out, int n,
                                                               const compositing_operations::op_context &context)
{
    // A copy, so that no store through out can be taken to change it.
    const compositing_operations::op_context k = context;
    for (int i = 0; i < n; i++)
    {
        const int av = a[i];
        const int result = op::template apply<T>(av, b[i], k);
        if constexpr (wk == composite_weighting::none)
            out[i] = T(result);
        else
            out[i] = T(mix_toward<T>(av, result, wk == composite_weighting::one ? weight : weights[i]));
    }
}

// out, which holds the operation's results, mixed back toward the base a by the overlay weight.
template<typename T, composite_weighting wk>
PIXEL_LOOP_TEMPLATE_CLONES void composite_mix_back(const T *__restrict a, const uint8_t *__restrict weights, int weight,
                                                   T *__restrict out, int n)
{
    for (int i = 0; i < n; i++)
        out[i] = T(mix_toward<T>(a[i], out[i], wk == composite_weighting::one ? weight : weights[i]));
}

// ---- Filter and Subtractive Filter in floating lanes ------------------------------------------

// The exact operations divide the product of two samples by the top and scale it by the exposure
// in doubles, a division per sample.  Here the product is scaled by one precomputed factor, in
// float lanes for 8-bit samples and in double lanes for 16-bit ones.  Either way the scaled value
// lies within 1e-4 (8-bit) or 1e-10 (16-bit) of the exact one below the ceiling, so the rounding
// agrees wherever the value plus a half lies farther than the margin from a whole number; a block
// holding such a value below the ceiling is made again by the exact operation.  Values over the
// ceiling clamp to the top either way.
template<typename T>
using filter_lane = std::conditional_t<sizeof(T) == 1, float, double>;

template<typename T>
constexpr filter_lane<T> filter_ceiling = sizeof(T) == 1 ? 300.0f : 70000.0;

template<typename T>
constexpr filter_lane<T> filter_margin = sizeof(T) == 1 ? 1.0f / 4096 : 1.0 / (1 << 20);

constexpr int filter_block = 64;

// Exposures the lanes take: not negative, and small enough that a scaled product stays far
// within an int.
inline bool takes_filter_lanes(double exposure)
{
    return exposure >= 0 && exposure <= 1024;
}

// One block of at most filter_block samples; true when a value lay within the margin of a tie.
// Unchecked, the block only computes.
template<typename T, bool subtractive, bool checked>
inline __attribute__((always_inline)) bool filter_lanes_block(const T *__restrict a, const T *__restrict b,
                                                              T *__restrict out, int n, filter_lane<T> scale)
{
    using F = filter_lane<T>;
    constexpr int top = compositing_operations::composite_top<T>;
    int near = 0;
    for (int i = 0; i < n; i++)
    {
        const int x = subtractive ? top - a[i] : a[i], y = subtractive ? top - b[i] : b[i];
        const F u = (F(x) * F(y)) * scale + F(0.5);
        const int r = int(u);
        if constexpr (checked)
        {
            const F f = u - F(r);
            near |= int(u < filter_ceiling<T>) & (int(f < filter_margin<T>) | int(f > 1 - filter_margin<T>));
        }
        const int c = r < top ? r : top;
        out[i] = T(subtractive ? top - c : c);
    }
    return near != 0;
}

template<typename T, bool subtractive>
using filter_operation = std::conditional_t<subtractive, compositing_operations::op_subtractive_filter,
                                            compositing_operations::op_filter>;

template<typename T>
filter_lane<T> filter_lane_scale(double exposure)
{
    return filter_lane<T>(exposure / compositing_operations::composite_top<T>);
}

template<typename T, bool subtractive>
PIXEL_LOOP_TEMPLATE_CLONES void filter_lanes_span(const T *__restrict a, const T *__restrict b, T *__restrict out,
                                                  int n, double exposure)
{
    const compositing_operations::op_context k{exposure, 0};
    const filter_lane<T> scale = filter_lane_scale<T>(exposure);
    for (int i = 0; i < n; i += filter_block)
    {
        const int m = n - i < filter_block ? n - i : filter_block;
        if (filter_lanes_block<T, subtractive, true>(a + i, b + i, out + i, m, scale))
            composite_flat_body<T, filter_operation<T, subtractive>, composite_weighting::none>(a + i, b + i, nullptr,
                                                                                              0, out + i, m, k);
    }
}

#if defined(__x86_64__)
// The 16-bit lanes by hand, sixteen samples a step: the product in 32-bit lanes (below 2^32),
// scaled in two halves of double lanes, where vreducepd gives the distance to the nearest whole
// number that decides a near tie.  A step with a near tie (or a value far over the top, which
// clamps either way) is made again by the exact operation.  At a whole exposure k no check is
// needed: k p / 65535 is never within 1 / 131070 of a tie (2 k p is even, 65535 times an odd
// number is not), far beyond the lanes' error.  Returns the samples done.
// GCC 12's AVX-512 intrinsics start their results from an undefined vector, which its flow
// analysis reports once they are inlined into a loop.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
template<bool subtractive, bool checked>
__attribute__((target("avx512f,avx512dq,avx512vl,avx512bw"))) int filter_lanes16_avx512(const uint16_t *a,
                                                                                         const uint16_t *b,
                                                                                         uint16_t *out, int n,
                                                                                         double exposure)
{
    const compositing_operations::op_context k{exposure, 0};
    const __m512d scale = _mm512_set1_pd(filter_lane_scale<uint16_t>(exposure));
    const __m512d tie = _mm512_set1_pd(0.5 - filter_margin<uint16_t>);
    const __m256i top16 = _mm256_set1_epi16(-1);
    int i = 0;
    for (; i + 16 <= n; i += 16)
    {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + i));
        __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + i));
        if constexpr (subtractive)
            x = _mm256_sub_epi16(top16, x), y = _mm256_sub_epi16(top16, y);
        const __m512i p = _mm512_mullo_epi32(_mm512_cvtepu16_epi32(x), _mm512_cvtepu16_epi32(y));
        const __m512d low = _mm512_mul_pd(_mm512_cvtepu32_pd(_mm512_castsi512_si256(p)), scale);
        const __m512d high = _mm512_mul_pd(_mm512_cvtepu32_pd(_mm512_extracti64x4_epi64(p, 1)), scale);
        __mmask8 near = 0;
        if constexpr (checked)
            near = _mm512_cmp_pd_mask(_mm512_abs_pd(_mm512_reduce_pd(low, _MM_FROUND_TO_NEAREST_INT)), tie,
                                      _CMP_GT_OQ) |
                   _mm512_cmp_pd_mask(_mm512_abs_pd(_mm512_reduce_pd(high, _MM_FROUND_TO_NEAREST_INT)), tie,
                                      _CMP_GT_OQ);
        // The pack saturates to the top; its lanes come out in pairs of quarters, put back in order.
        __m256i c = _mm256_permute4x64_epi64(
            _mm256_packus_epi32(_mm512_cvt_roundpd_epi32(low, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC),
                                _mm512_cvt_roundpd_epi32(high, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)),
            0xd8);
        if constexpr (subtractive)
            c = _mm256_sub_epi16(top16, c);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), c);
        if (checked && near)
            composite_flat_body<uint16_t, filter_operation<uint16_t, subtractive>, composite_weighting::none>(
                a + i, b + i, nullptr, 0, out + i, 16, k);
    }
    return i;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// The lanes without the check, for exposures at which they were found exact for every pair.
template<bool subtractive>
PIXEL_LOOP_TEMPLATE_CLONES void filter_lanes_unchecked8(const uint8_t *__restrict a, const uint8_t *__restrict b,
                                                        uint8_t *__restrict out, int n, double exposure)
{
    filter_lanes_block<uint8_t, subtractive, false>(a, b, out, n, filter_lane_scale<uint8_t>(exposure));
}

// Whether the 8-bit lanes give the exact operation's result for all 65536 pairs of samples at this
// exposure, so that no block needs the check.
template<bool subtractive>
bool are_filter_lanes_exact8(double exposure)
{
    if (!takes_filter_lanes(exposure))
        return false;
    const compositing_operations::op_context k{exposure, 0};
    uint8_t a[256], b[256], lanes[256], exact[256];
    for (int i = 0; i < 256; i++)
        b[i] = uint8_t(i);
    for (int v = 0; v < 256; v++)
    {
        std::fill(a, a + 256, uint8_t(v));
        filter_lanes_unchecked8<subtractive>(a, b, lanes, 256, exposure);
        composite_flat_body<uint8_t, filter_operation<uint8_t, subtractive>, composite_weighting::none>(
            a, b, nullptr, 0, exact, 256, k);
        if (!std::equal(lanes, lanes + 256, exact))
            return false;
    }
    return true;
}

template<typename T, typename op, composite_weighting wk>
PIXEL_LOOP_TEMPLATE_CLONES void composite_flat_cloned(const T *__restrict a, const T *__restrict b,
                                                      const uint8_t *__restrict weights, int weight, T *__restrict out,
                                                      int n, const compositing_operations::op_context &k)
{
    composite_flat_body<T, op, wk>(a, b, weights, weight, out, n, k);
}

#if defined(__x86_64__)
// 8-bit Blend toward the overlay by one weight of 0..255, composite_flat_body's arithmetic in
// 16-bit lanes: |d| w + 127 and the rounding sum stay below 65536.  The compiler's own vectors
// work in 32-bit lanes.  Returns the samples done, 32 a step.
__attribute__((target("avx2"))) inline __m256i blend8_half(__m256i a, __m256i b, __m256i w)
{
    const __m256i d = _mm256_sub_epi16(b, a);
    const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_abs_epi16(d), w), _mm256_set1_epi16(127));
    const __m256i p =
        _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(x, _mm256_set1_epi16(1)), _mm256_srli_epi16(x, 8)), 8);
    // p with the sign of d (0 where d is 0, as p is then).
    return _mm256_add_epi16(a, _mm256_sign_epi16(p, d));
}

__attribute__((target("avx2"))) int blend8_avx2(const uint8_t *a, const uint8_t *b, int weight, uint8_t *out, int n)
{
    const __m256i zero = _mm256_setzero_si256(), w = _mm256_set1_epi16(int16_t(weight));
    int i = 0;
    for (; i + 32 <= n; i += 32)
    {
        const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + i));
        const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + i));
        const __m256i low = blend8_half(_mm256_unpacklo_epi8(va, zero), _mm256_unpacklo_epi8(vb, zero), w);
        const __m256i high = blend8_half(_mm256_unpackhi_epi8(va, zero), _mm256_unpackhi_epi8(vb, zero), w);
        // The in-lane unpacks and pack undo each other.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_packus_epi16(low, high));
    }
    return i;
}
#endif

// Subtract (0), Reverse Subtract (1) and the absolute difference (2) at a whole strength n, or -1.
template<typename op>
constexpr int whole_difference_kind = std::is_same_v<op, compositing_operations::op_subtract_whole>           ? 0
                                      : std::is_same_v<op, compositing_operations::op_reverse_subtract_whole> ? 1
                                      : std::is_same_v<op, compositing_operations::op_absolute_difference_whole>
                                          ? 2
                                          : -1;

// Their 8-bit loop kept in bytes, and in 16-bit lanes for the scaling (a difference times n of
// 0..256 stays below 65536), where the operation's own int steps would widen every lane to 32 bits.
template<int kind>
PIXEL_LOOP_TEMPLATE_CLONES void whole_difference8(const uint8_t *__restrict a, const uint8_t *__restrict b,
                                                  uint8_t *__restrict out, int count, int n)
{
    const uint16_t scale = uint16_t(n);
    for (int i = 0; i < count; i++)
    {
        const uint8_t x = a[i], y = b[i];
        const uint8_t d = kind == 0   ? uint8_t(x > y ? x - y : 0)
                          : kind == 1 ? uint8_t(y > x ? y - x : 0)
                                      : uint8_t(x > y ? x - y : y - x);
        const uint16_t p = uint16_t(d * scale);
        out[i] = uint8_t(p < 255 ? p : 255);
    }
}

template<typename T, typename op, composite_weighting wk>
void composite_flat(const T *a, const T *b, const uint8_t *weights, int weight, T *out, int n,
                    const compositing_operations::op_context &k, bool filter_lanes_exact)
{
    (void)filter_lanes_exact;
#if defined(__x86_64__)
    if constexpr (std::is_same_v<T, uint8_t> && std::is_same_v<op, compositing_operations::op_blend> &&
                  wk == composite_weighting::one)
    {
        static const bool has_avx2 = __builtin_cpu_supports("avx2");
        if (has_avx2 && weight >= 0 && weight <= 255)
        {
            const int done = blend8_avx2(a, b, weight, out, n);
            a += done, b += done, out += done, n -= done;
        }
    }
#endif
    if constexpr (sizeof(T) == 1 && wk == composite_weighting::none && whole_difference_kind<op> >= 0)
        return whole_difference8<whole_difference_kind<op>>(a, b, out, n, int(k.s));
    constexpr bool filter = std::is_same_v<op, compositing_operations::op_filter>,
                   subtractive = std::is_same_v<op, compositing_operations::op_subtractive_filter>;
    if constexpr (filter || subtractive)
    {
        if (takes_filter_lanes(k.e))
        {
            if constexpr (sizeof(T) == 1)
            {
                if (filter_lanes_exact)
                    filter_lanes_unchecked8<subtractive>(a, b, out, n, k.e);
                else
                    filter_lanes_span<T, subtractive>(a, b, out, n, k.e);
            }
            else
            {
#if defined(__x86_64__)
                static const bool has_avx512 = __builtin_cpu_supports("avx512f") &&
                                               __builtin_cpu_supports("avx512dq") &&
                                               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw");
                if (has_avx512)
                {
                    const int done = k.e == double(int(k.e))
                                         ? filter_lanes16_avx512<subtractive, false>(a, b, out, n, k.e)
                                         : filter_lanes16_avx512<subtractive, true>(a, b, out, n, k.e);
                    filter_lanes_span<T, subtractive>(a + done, b + done, out + done, n - done, k.e);
                }
                else
#endif
                    filter_lanes_span<T, subtractive>(a, b, out, n, k.e);
            }
            if constexpr (wk != composite_weighting::none)
                composite_mix_back<T, wk>(a, weights, weight, out, n);
            return;
        }
    }
    if constexpr (composite_op_vectorises<op>)
        composite_flat_cloned<T, op, wk>(a, b, weights, weight, out, n, k);
    else
        composite_flat_body<T, op, wk>(a, b, weights, weight, out, n, k);
}

// The weights of pixels first..last, coverage held to the overlay weight, spread over their
// samples.
template<int ch>
PIXEL_LOOP_TEMPLATE_CLONES void spread_coverage_weights(const uint8_t *__restrict coverage, int limit, int first,
                                                        int last, uint8_t *__restrict weights)
{
    for (int x = first; x <= last; x++)
    {
        const int c = coverage[x];
        const uint8_t v = uint8_t(c < limit ? c : limit);
        for (int i = 0; i < ch; i++)
            weights[ch * (x - first) + i] = v;
    }
}

// The covered span with base, overlay and output of one layout: one weight for the span where
// neither coverage nor a mask varies it, else the weights of the pixels spread over their samples.
template<typename T, int ch, typename op>
void composite_flat_span(const composite_row_inputs &r, const overlay_composition &job, bool weighted,
                         const compositing_operations::op_context &k, T *out)
{
    const size_t from = size_t(r.first) * ch;
    const int n = (r.last - r.first + 1) * ch;
    const T *a = static_cast<const T *>(r.a) + from, *b = static_cast<const T *>(r.b) + from;
    const int ao = job.overlay_amount, ao2 = job.overlay_amount2;
    if (!weighted && r.amount_weight >= 0)
        return composite_flat<T, op, composite_weighting::one>(a, b, nullptr, r.amount_weight, out + from, n, k,
                                                               r.filter_lanes_exact);
    if (!weighted)
        return composite_flat<T, op, composite_weighting::none>(a, b, nullptr, 0, out + from, n, k,
                                                                r.filter_lanes_exact);
    if (!r.coverage && ao2 == -1)
        return composite_flat<T, op, composite_weighting::one>(a, b, nullptr, ao < 255 ? ao : 255, out + from, n, k,
                                                               r.filter_lanes_exact);
    if (r.coverage && ao2 == -1)
    {
        spread_coverage_weights<ch>(r.coverage, ao, r.first, r.last, r.weights);
        return composite_flat<T, op, composite_weighting::per_sample>(a, b, r.weights, 0, out + from, n, k,
                                                                      r.filter_lanes_exact);
    }
    uint8_t *w = r.weights;
    for (int x = r.first; x <= r.last; x++, w += ch)
    {
        const int c = r.coverage ? r.coverage[x] : 255;
        const int limit = ao2 == -1 ? ao : mix8_table(ao, ao2, r.mask ? r.mask[x] : 0);
        for (int i = 0; i < ch; i++)
            w[i] = uint8_t(c < limit ? c : limit);
    }
    composite_flat<T, op, composite_weighting::per_sample>(a, b, r.weights, 0, out + from, n, k, r.filter_lanes_exact);
}

// The covered span: the operation, then the overlay weight.
template<typename T, int in_ch, int out_ch, typename op, bool weighted>
void composite_span(const composite_row_inputs &r, const overlay_composition &job,
                    const compositing_operations::op_context &k, T *out)
{
    const T *__restrict a = static_cast<const T *>(r.a);
    const T *__restrict b = static_cast<const T *>(r.b);
    const int ao = job.overlay_amount, ao2 = job.overlay_amount2;
    for (int x = r.first; x <= r.last; x++)
    {
        int w = 255;
        if constexpr (weighted)
        {
            const int c = r.coverage ? r.coverage[x] : 255;
            const int limit = ao2 == -1 ? ao : mix8_table(ao, ao2, r.mask ? r.mask[x] : 0);
            w = c < limit ? c : limit;
        }
        for (int ch = 0; ch < out_ch; ch++)
        {
            const int av = a[in_ch * x + (in_ch == 1 ? 0 : ch)];
            const int result = op::template apply<T>(av, b[out_ch * x + ch], k);
            out[out_ch * x + ch] = T(weighted ? compositing_operations::mix_sample<T>(av, result, w) : result);
        }
    }
}

template<typename T, int in_ch, int out_ch>
void copy_base_span(const T *a, T *out, int from, int to)
{
    for (int x = from; x < to; x++)
        for (int ch = 0; ch < out_ch; ch++)
            out[out_ch * x + ch] = a[in_ch * x + (in_ch == 1 ? 0 : ch)];
}

template<typename T, int in_ch, int out_ch>
void composite_row(const composite_row_inputs &r, const overlay_composition &job, int width, T *out)
{
    const T *a = static_cast<const T *>(r.a);
    if (r.first < 0)
    {
        copy_base_span<T, in_ch, out_ch>(a, out, 0, width);
    }
    else
    {
        copy_base_span<T, in_ch, out_ch>(a, out, 0, r.first);
        copy_base_span<T, in_ch, out_ch>(a, out, r.last + 1, width);
        const bool weighted = r.coverage || !(job.overlay_amount == 255 &&
                                              (job.overlay_amount2 == -1 || job.overlay_amount2 == 255));
        const compositing_operations::op_context k{job.exposure, job.strength};
        compositing_operations::with_composite_operation(
            job.operation, k,
            [&]<typename op>()
            {
                if constexpr (in_ch == out_ch)
                    composite_flat_span<T, out_ch, op>(r, job, weighted, k, out);
                else if (weighted)
                    composite_span<T, in_ch, out_ch, op, true>(r, job, k, out);
                else
                    composite_span<T, in_ch, out_ch, op, false>(r, job, k, out);
            });
    }
    const int ab = job.base_amount, ab2 = job.base_amount2;
    if (ab == 255 && (ab2 == -1 || ab2 == 255))
        return;
    for (int x = 0; x < width; x++)
    {
        const int wb = ab2 == -1 ? ab : mix8_table(ab, ab2, r.base_mask ? r.base_mask[x] : 0);
        for (int ch = 0; ch < out_ch; ch++)
        {
            const int av = a[in_ch * x + (in_ch == 1 ? 0 : ch)];
            out[out_ch * x + ch] = T(compositing_operations::mix_sample<T>(av, out[out_ch * x + ch], wb));
        }
    }
}

struct composite_strip_job
{
    const overlay_composition *job;
    bool identity;
    amount_blend_job *blend; // the amount mixed into the rows as they are made, or null
    // The amount's one weight where the operation's own mix can take it (8-bit samples, neither
    // coverage nor an overlay weight, base and output of one layout), else -1.
    int amount_weight;
    bool filter_lanes_exact; // see are_filter_lanes_exact8
};

// Rows made before the amount mixes them back with the base, while they are still in cache.
constexpr int32_t composite_blend_rows = 16;

int composite_channels(uint32_t type)
{
    return type == pixel_type_rgb24 || type == pixel_type_rgb48 ? 3 : 1;
}

bool is_sixteen_bit(uint32_t type)
{
    return type == pixel_type_gray16 || type == pixel_type_rgb48;
}

uint8_t composite_strip(progress_state *progress, const pixel_buffer *, pixel_buffer *output, int32_t first_row,
                        int32_t last_row, void *data)
{
    const composite_strip_job &sj = *static_cast<const composite_strip_job *>(data);
    const overlay_composition &job = *sj.job;
    const pixel_buffer *base = job.base;
    const int width = base->width;
    const int in_ch = composite_channels(base->type), out_ch = composite_channels(output->type);
    const size_t sample = is_sixteen_bit(output->type) ? 2 : 1;
    const size_t row_bytes = size_t(width) * size_t(out_ch) * sample;
    composite_rows_buffers rb;
    rb.overlay.reset(new (std::nothrow) uint8_t[row_bytes]);
    rb.coverage.reset(new (std::nothrow) uint8_t[size_t(width)]);
    rb.mask.reset(new (std::nothrow) uint8_t[size_t(width)]);
    rb.mask_coverage.reset(new (std::nothrow) uint8_t[size_t(width)]);
    rb.zero.reset(new (std::nothrow) uint8_t[size_t(width) * size_t(in_ch) * sample]());
    rb.weights.reset(new (std::nothrow) uint8_t[size_t(width) * size_t(out_ch)]);
    rb.positions.reset(new (std::nothrow) double[2 * size_t(width)]);
    if (!rb.overlay || !rb.coverage || !rb.mask || !rb.mask_coverage || !rb.zero || !rb.weights || !rb.positions)
        return 1;
    const bool use_mask = job.overlay_mask && job.overlay_amount2 != -1 &&
                          !(job.overlay_amount == 255 && job.overlay_amount2 == 255);
    if (!job.overlay)
    {
        // The colour in stored order at the output's depth, one row for every row.
        const int color[3] = {job.blue, job.green, job.red};
        for (int x = 0; x < width; x++)
            for (int ch = 0; ch < out_ch; ch++)
            {
                const int v = color[ch] & 255;
                if (sample == 1)
                    rb.overlay[size_t(out_ch * x + ch)] = uint8_t(v);
                else
                    reinterpret_cast<uint16_t *>(rb.overlay.get())[out_ch * x + ch] = uint16_t(v * 257);
            }
    }
    for (int32_t y = first_row; y <= last_row; y++)
    {
        composite_row_inputs r{};
        r.weights = rb.weights.get();
        r.amount_weight = sj.amount_weight;
        r.filter_lanes_exact = sj.filter_lanes_exact;
        r.a = job.operation == composite_operation_register ? rb.zero.get() : base->rows[y];
        r.base_mask = job.base_mask ? job.base_mask->rows[y] : nullptr;
        if (!job.overlay)
        {
            r.b = rb.overlay.get();
            r.first = 0, r.last = width - 1;
        }
        else
        {
            const uint8_t *row = nullptr;
            sample_overlay_row(job.overlay, job, sj.identity, y, width, rb.overlay.get(), rb.coverage.get(), &row,
                               &r.first, &r.last, rb.positions.get());
            r.b = row;
            r.coverage = sj.identity ? nullptr : rb.coverage.get();
            if (use_mask)
            {
                const uint8_t *mask_row = nullptr;
                int mf, ml;
                sample_overlay_row(job.overlay_mask, job, sj.identity, y, width, rb.mask.get(),
                                   rb.mask_coverage.get(), &mask_row, &mf, &ml, rb.positions.get());
                // Where the mask's placement misses, it reads as black.
                if (mask_row == rb.mask.get())
                    for (int x = 0; x < width; x++)
                        if (rb.mask_coverage[size_t(x)] == 0)
                            rb.mask[size_t(x)] = 0;
                r.mask = mask_row;
            }
        }
        if (sample == 1)
        {
            uint8_t *out = output->rows[y];
            if (in_ch == 1 && out_ch == 1)
                composite_row<uint8_t, 1, 1>(r, job, width, out);
            else if (in_ch == 1)
                composite_row<uint8_t, 1, 3>(r, job, width, out);
            else
                composite_row<uint8_t, 3, 3>(r, job, width, out);
        }
        else
        {
            uint16_t *out = reinterpret_cast<uint16_t *>(output->rows[y]);
            if (in_ch == 1 && out_ch == 1)
                composite_row<uint16_t, 1, 1>(r, job, width, out);
            else if (in_ch == 1)
                composite_row<uint16_t, 1, 3>(r, job, width, out);
            else
                composite_row<uint16_t, 3, 3>(r, job, width, out);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
        if (sj.blend && sj.amount_weight < 0 && (y == last_row || (y - first_row + 1) % composite_blend_rows == 0))
        {
            // The rows carry the progress; the blend's count nothing.
            progress_state quiet{};
            quiet.suppressed = 1;
            const int32_t from = y - (y - first_row) % composite_blend_rows;
            if (uint8_t stop = blend_amount_rows(&quiet, from, y, sj.blend))
                return stop;
        }
    }
    return 0;
}

bool has_base_size(const pixel_buffer *b, const pixel_buffer *base)
{
    return b->width == base->width && b->height == base->height;
}

uint8_t run_composite_rows(const overlay_composition *job, pixel_buffer *output, const char16_t *title,
                           amount_blend_job *blend)
{
    composite_strip_job sj{job, false, blend, -1, false};
    const double *c = job->c;
    const pixel_buffer *base = job->base;
    if (job->overlay)
        sj.identity = job->kind != alignment_multipoint && c[0] == 1 && c[4] == 1 && c[1] == 0 && c[2] == 0 &&
                      c[3] == 0 && c[5] == 0 && c[6] == 0 && c[7] == 0 && has_base_size(job->overlay, base) &&
                      (!job->overlay_mask || has_base_size(job->overlay_mask, base));
    // An identity placement, or the colour, covers every pixel at full overlay weight.
    if (blend && output->type == base->type && !is_sixteen_bit(base->type) && (sj.identity || !job->overlay) &&
        job->overlay_amount == 255 && job->overlay_amount2 == -1 && job->base_amount == 255 &&
        job->base_amount2 == -1)
        sj.amount_weight = get_unmasked_amount_weight8(blend);
    // Filter's 8-bit lanes are tried once over all pairs of samples, before the strips.
    if (output->type == base->type && !is_sixteen_bit(base->type) && job->operation == 3)
        sj.filter_lanes_exact = are_filter_lanes_exact8<false>(job->exposure);
    else if (output->type == base->type && !is_sixteen_bit(base->type) && job->operation == 4)
        sj.filter_lanes_exact = are_filter_lanes_exact8<true>(job->exposure);
    return run_strips(composite_strip, title, base, output, &sj, 1);
}

} // namespace

uint8_t composite_rows(const overlay_composition *job, pixel_buffer *output, const char16_t *title)
{
    return run_composite_rows(job, output, title, nullptr);
}

uint8_t combine_with_overlay(const overlay_combination &c, pixel_buffer *converted_base,
                             pixel_buffer *converted_overlay, pixel_buffer *output, char16_t *error_text)
{
    const pixel_buffer *working = c.base;
    if (!working || working->type < pixel_type_gray8 || working->type > pixel_type_rgb48 || !has_pixels(working))
    {
        if (error_text)
            copy_text_limited(error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    const pixel_buffer *overlay_input = c.overlay && has_pixels(c.overlay) ? c.overlay : nullptr;
    if (overlay_input && !has_base_size(overlay_input, working))
    {
        if (error_text)
            copy_text_limited(error_text, u"Image size mismatch", image_text_size - 1);
        return 1;
    }
    const pixel_buffer *base = working, *overlay = nullptr;
    uint32_t type = 0;
    const uint8_t *profile = nullptr;
    int32_t profile_size = 0;
    match_input_profiles(working, overlay_input, c.red, c.green, c.blue, converted_base, converted_overlay, &base,
                         &overlay, &type, &profile, &profile_size);
    if (!base || !has_pixels(base))
        return 1;
    if (is_amount_neutral(c.amount))
        return copy_pixel_buffer(base, output) ? 1 : 0;
    overlay_composition job{};
    job.base = base;
    job.overlay = overlay && has_pixels(overlay) ? overlay : nullptr;
    job.red = c.red, job.green = c.green, job.blue = c.blue;
    job.output_type = type;
    job.base_amount = job.overlay_amount = 255;
    job.base_amount2 = job.overlay_amount2 = -1;
    job.operation = c.operation;
    job.exposure = c.exposure;
    job.strength = c.strength;
    job.kind = alignment_none;
    job.c[0] = job.c[4] = 1;
    // Every sample of every row is written.
    if (alloc_pixel_buffer_with_profile_for_overwrite(output, type, base->width, base->height, base->resolution,
                                                      profile, profile_size, base->tags))
        return 1;
    amount_blend_job blend{};
    bool blends = false;
    if (start_amount_rows(base, output, c.amount, &blend, &blends))
        return 1;
    return run_composite_rows(&job, output, c.title, blends ? &blend : nullptr);
}
