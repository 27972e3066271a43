// Denoise: every sample becomes a weighted mean of the pixels around it that leaves out the
// whole centre row and column; a neighbour counts fully when its value lies within the threshold
// of the pixel's own, less up to twice the threshold and not at all beyond.  Colour pixels take
// one weight from the mean of their three channel differences.  The window previews a crop
// beside its controls and can show what the filter changed.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "controls/slider.h"
#include "foundation/pixel_math.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/pixel_loop_clones.h"
#include "image/row_vector_limit.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct denoise_settings
{
    amount_settings amount;
    int32_t radius;  // half size of the neighbourhood
    double strength; // the threshold on the 0..1 scale
};

constexpr int32_t denoise_radius_max = 25;

// ---- settings text ---------------------------------------------------------------------------

int denoise_radius_to_slider(double radius)
{
    return int(radius) * slider_scale / denoise_radius_max;
}

double denoise_radius_from_slider(int position)
{
    return double(round_to_int(double(position) * denoise_radius_max / slider_scale));
}

int denoise_strength_to_slider(double strength)
{
    return round_to_int(strength * 4 * slider_scale);
}

double denoise_strength_from_slider(int position)
{
    return position * 0.25 / slider_scale;
}

double denoise_strength_percent(double strength)
{
    return strength * 400;
}

// A line may hold any radius and strength: the radius is brought into the slider's range when
// read, and a strength of 0 or below changes no pixel.
constexpr double denoise_any = 1e300;

constexpr setting_key denoise_keys[] = {
    {.name = u"radius", .offset = offsetof(denoise_settings, radius), .min = -2147483647.0, .max = 2147483647.0,
     .fallback = 3, .control = key_control::slider, .control_id = 103, .label = u"Radius: %d",
     .widest = u"Radius: 88", .to_slider = denoise_radius_to_slider, .from_slider = denoise_radius_from_slider},
    {.name = u"strength", .kind = key_kind::real, .offset = offsetof(denoise_settings, strength), .min = -denoise_any,
     .max = denoise_any, .fallback = 0.025, .control = key_control::slider, .control_id = 105,
     .label = u"Strength: %1f%%", .widest = u"Strength: 100.0%", .format = u"%4f",
     .to_slider = denoise_strength_to_slider, .from_slider = denoise_strength_from_slider,
     .label_value = denoise_strength_percent},
};

bool parse_denoise_keys(void *settings, int count, const char16_t *const *tokens)
{
    const bool refused = parse_schema_keys<denoise_keys>(settings, count, tokens);
    auto *s = static_cast<denoise_settings *>(settings);
    s->radius = std::clamp(s->radius, 0, denoise_radius_max);
    return refused;
}

// ---- preparation -----------------------------------------------------------------------------

// The weight of a difference d on the 0..1 scale.
inline __attribute__((always_inline)) double denoise_weight(double d, double t)
{
    return d <= t ? 1.0 : d <= 2 * t ? 1.0 - (d - t) / t : 0.0;
}

// 8-bit weights by the difference (gray, 0..255) or the sum of the three channel differences
// (colour, 0..765), so that the rows look them up.
struct denoise_state
{
    double weights8[766];
};

// The same expression as the vector loops' (denoise_tap_weight), so that both give one weight.
void fill_denoise_weights(denoise_state *state, double t, bool colour)
{
    for (int i = 0; i < 766; i++)
        state->weights8[i] = denoise_weight(colour ? (i / 255.0) / 3 : i / 255.0, t);
}

// ---- row kernel ------------------------------------------------------------------------------

// The weight of one neighbour s of the centre c.  8-bit weights come from the table, or, in the
// vector loops (where a table lookup is a load per lane), from the table's own expression.
template<typename T, int C, bool table = true>
inline __attribute__((always_inline)) double denoise_tap_weight(const T *s, const T *c, double t,
                                                                 const double *weights8)
{
    constexpr double full = sizeof(T) == 1 ? 255.0 : 65535.0;
    if constexpr (sizeof(T) == 1)
    {
        int diff = 0;
        for (int k = 0; k < C; k++)
            diff += s[k] > c[k] ? s[k] - c[k] : c[k] - s[k];
        if constexpr (table)
            return weights8[diff];
        else
            return denoise_weight(C == 3 ? (diff / 255.0) / 3 : diff / 255.0, t);
    }
    else if constexpr (C == 1)
        return denoise_weight((s[0] > c[0] ? s[0] - c[0] : c[0] - s[0]) / full, t);
    else
    {
        double d = 0;
        for (int k = 0; k < C; k++)
            d += (s[k] > c[k] ? s[k] - c[k] : c[k] - s[k]) / full;
        return denoise_weight(d / 3, t);
    }
}

// One pixel at x from the neighbour rows; edge clamps the columns.
template<typename T, int C, bool edge>
inline void denoise_pixel(const T *const *rows, int32_t row_count, const T *centre, T *out, int32_t x, int32_t width,
                          int32_t r, double t, const double *weights8)
{
    const T *c = centre + size_t(x) * C;
    double sum[C] = {}, total = 0;
    for (int32_t j = 0; j < row_count; j++)
    {
        const T *row = rows[j];
        for (int32_t dx = -r; dx <= r; dx++)
        {
            if (dx == 0)
                continue;
            const int32_t xx = edge ? std::clamp(x + dx, 0, width - 1) : x + dx;
            const T *s = row + size_t(xx) * C;
            const double w = denoise_tap_weight<T, C>(s, c, t, weights8);
            if (w == 0)
                continue;
            total += w;
            for (int k = 0; k < C; k++)
                sum[k] += w * s[k];
        }
    }
    for (int k = 0; k < C; k++)
        out[size_t(x) * C + k] = total == 0 ? T(c[k]) : T(sum[k] / total + 0.5);
}

constexpr int32_t denoise_chunk = 256; // interior pixels whose sums are kept together

// G neighbours side by side (columns dx0 .. dx0 + G - 1 of one row, s at the first) over a run of
// interior pixels, their weights added to each pixel's sums (planar, denoise_chunk apart) in
// column order.  A zero weight adds nothing to a sum, so each pixel's sums are those of
// denoise_pixel, tap by tap in the same order.
template<typename T, int C, int G>
inline __attribute__((always_inline)) void denoise_tap_run(const T *__restrict s, const T *__restrict c, int32_t count,
                                                           double t, const double *__restrict weights8,
                                                           double *__restrict total, double *__restrict sum)
{
    for (int32_t i = 0; i < count; i++)
    {
        double tot = total[i], acc[C];
        for (int k = 0; k < C; k++)
            acc[k] = sum[k * denoise_chunk + i];
        for (int g = 0; g < G; g++)
        {
            const T *q = s + size_t(i + g) * C;
            const double w = denoise_tap_weight<T, C, false>(q, c + size_t(i) * C, t, weights8);
            tot += w;
            for (int k = 0; k < C; k++)
                acc[k] += w * q[k];
        }
        total[i] = tot;
        for (int k = 0; k < C; k++)
            sum[k * denoise_chunk + i] = acc[k];
    }
}

// Plain functions, so that each is built for every vector width.
#define DENOISE_TAPS(name, T, C, G)                                                                                    \
    PIXEL_LOOP_CLONES void name(const T *s, const T *c, int32_t count, double t, const double *weights8, double *total, \
                                double *sum)                                                                           \
    {                                                                                                                  \
        denoise_tap_run<T, C, G>(s, c, count, t, weights8, total, sum);                                                \
    }
DENOISE_TAPS(denoise_taps_gray8_1, uint8_t, 1, 1)
DENOISE_TAPS(denoise_taps_rgb24_1, uint8_t, 3, 1)
DENOISE_TAPS(denoise_taps_rgb24_2, uint8_t, 3, 2)
DENOISE_TAPS(denoise_taps_rgb24_4, uint8_t, 3, 4)
DENOISE_TAPS(denoise_taps_gray16_1, uint16_t, 1, 1)
DENOISE_TAPS(denoise_taps_rgb48_1, uint16_t, 3, 1)
DENOISE_TAPS(denoise_taps_rgb48_2, uint16_t, 3, 2)
DENOISE_TAPS(denoise_taps_rgb48_4, uint16_t, 3, 4)
#undef DENOISE_TAPS

using denoise_taps_fn8 = void (*)(const uint8_t *, const uint8_t *, int32_t, double, const double *, double *,
                                  double *);
using denoise_taps_fn16 = void (*)(const uint16_t *, const uint16_t *, int32_t, double, const double *, double *,
                                   double *);

// The function for G = 1, 2 or 4 neighbours of the type (gray: 1).
template<typename T, int C>
auto denoise_taps(int g)
{
    if constexpr (sizeof(T) == 1)
    {
        static constexpr denoise_taps_fn8 rgb[3] = {denoise_taps_rgb24_1, denoise_taps_rgb24_2, denoise_taps_rgb24_4};
        return C == 1 ? denoise_taps_gray8_1 : rgb[g == 4 ? 2 : g - 1];
    }
    else
    {
        static constexpr denoise_taps_fn16 rgb[3] = {denoise_taps_rgb48_1, denoise_taps_rgb48_2, denoise_taps_rgb48_4};
        return C == 1 ? denoise_taps_gray16_1 : rgb[g == 4 ? 2 : g - 1];
    }
}

#if defined(__x86_64__)
#define DENOISE_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi")))
// GCC 12's AVX-512 intrinsics start their results from an undefined vector, which its flow
// analysis reports once they are inlined into a loop.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

bool has_denoise_vectors()
{
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has && row_vectors_allowed(512);
}

// Byte 16k + i of the result is channel k of pixel i (B, G, R of 16 pixels, as planes).
constexpr struct planar_index
{
    alignas(64) uint8_t at[64];
    constexpr planar_index() : at()
    {
        for (int p = 0; p < 48; p++)
            at[p] = uint8_t(3 * (p % 16) + p / 16);
    }
} denoise_planar_index;

DENOISE_AVX512 inline __m512i load_planar16(const uint8_t *p)
{
    const __m512i index = _mm512_load_si512(denoise_planar_index.at);
    return _mm512_maskz_permutexvar_epi8(~__mmask64(0), index,
                                         _mm512_maskz_loadu_epi8(__mmask64((uint64_t(1) << 48) - 1), p));
}

// Sums of 16 x U interior pixels from x0 on, every neighbour in denoise_interior's order, and
// their means; each pixel takes the same steps in the same order as in denoise_tap_run.
template<int C, int U>
DENOISE_AVX512 void denoise_vector_block(const uint8_t *const *rows, int32_t row_count, const uint8_t *centre,
                                         uint8_t *out, int32_t x0, int32_t r, const double *weights8)
{
    __m512i c[U];
    __m512d total[U][2], sum[U][C][2];
    for (int u = 0; u < U; u++)
    {
        const uint8_t *p = centre + size_t(x0 + 16 * u) * C;
        c[u] =
            C == 3 ? load_planar16(p) : _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
        for (int h = 0; h < 2; h++)
        {
            total[u][h] = _mm512_setzero_pd();
            for (int k = 0; k < C; k++)
                sum[u][k][h] = _mm512_setzero_pd();
        }
    }
    for (int32_t j = 0; j < row_count; j++)
        for (int32_t dx = -r; dx <= r; dx++)
        {
            if (dx == 0)
                continue;
            const uint8_t *s = rows[j] + ptrdiff_t(x0 + dx) * C;
            for (int u = 0; u < U; u++)
            {
                const __m512i v =
                    C == 3 ? load_planar16(s + 48 * u)
                           : _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16 * u)));
                const __m512i e = _mm512_sub_epi8(_mm512_max_epu8(v, c[u]), _mm512_min_epu8(v, c[u]));
                __m512i d = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(e));
                if constexpr (C == 3)
                    d = _mm512_add_epi32(_mm512_add_epi32(d, _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(e, 1))),
                                         _mm512_cvtepu8_epi32(_mm512_extracti32x4_epi32(e, 2)));
                // Each half's eight weights, then every channel's products with them.
                const __m512d w0 = _mm512_i32gather_pd(_mm512_castsi512_si256(d), weights8, 8);
                const __m512d w1 = _mm512_i32gather_pd(_mm512_extracti64x4_epi64(d, 1), weights8, 8);
                total[u][0] = _mm512_add_pd(total[u][0], w0);
                total[u][1] = _mm512_add_pd(total[u][1], w1);
                for (int k = 0; k < C; k++)
                {
                    const __m128i sk = k == 0   ? _mm512_castsi512_si128(v)
                                       : k == 1 ? _mm512_extracti32x4_epi32(v, 1)
                                                : _mm512_extracti32x4_epi32(v, 2);
                    sum[u][k][0] =
                        _mm512_add_pd(sum[u][k][0], _mm512_mul_pd(w0, _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(sk))));
                    sum[u][k][1] = _mm512_add_pd(
                        sum[u][k][1],
                        _mm512_mul_pd(w1, _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(_mm_srli_si128(sk, 8)))));
                }
            }
        }
    alignas(64) double t[16], m[C][16];
    for (int u = 0; u < U; u++)
    {
        for (int h = 0; h < 2; h++)
        {
            _mm512_store_pd(t + 8 * h, total[u][h]);
            for (int k = 0; k < C; k++)
                _mm512_store_pd(m[k] + 8 * h, sum[u][k][h]);
        }
        const size_t at = size_t(x0 + 16 * u);
        for (int i = 0; i < 16; i++)
            for (int k = 0; k < C; k++)
                out[(at + size_t(i)) * C + k] =
                    t[i] == 0 ? centre[(at + size_t(i)) * C + k] : uint8_t(m[k][i] / t[i] + 0.5);
    }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#undef DENOISE_AVX512
#endif

// The interior pixels first..last, a chunk at a time, every neighbour over the whole chunk.
template<typename T, int C>
void denoise_interior(const T *const *rows, int32_t row_count, const T *centre, T *out, int32_t first, int32_t last,
                      int32_t r, double t, const double *weights8)
{
#if defined(__x86_64__)
    // 8-bit samples 16 pixels to a vector, as long as whole blocks fit.
    if constexpr (sizeof(T) == 1)
        if (has_denoise_vectors())
        {
            constexpr int32_t units = C == 1 ? 4 : 2, block = 16 * units;
            for (; last + 1 - first >= block; first += block)
                denoise_vector_block<C, units>(rows, row_count, centre, out, first, r, weights8);
        }
#endif
    double total[denoise_chunk], sum[C * denoise_chunk];
    for (int32_t x0 = first; x0 <= last; x0 += denoise_chunk)
    {
        const int32_t count = std::min(denoise_chunk, last + 1 - x0);
        std::fill(total, total + count, 0.0);
        for (int k = 0; k < C; k++)
            std::fill(sum + k * denoise_chunk, sum + k * denoise_chunk + count, 0.0);
        const T *c = centre + size_t(x0) * C;
        // Each row's columns -r..-1, then 1..r, in runs of 4, 2 and 1 (gray one at a time, which
        // the compiler vectorises where it does not the runs).
        for (int32_t j = 0; j < row_count; j++)
            for (int32_t half = 0; half < 2; half++)
                for (int32_t dx = half ? 1 : -r, end = half ? r : -1; dx <= end;)
                {
                    const int32_t left = end - dx + 1, g = C == 1 ? 1 : left >= 4 ? 4 : left >= 2 ? 2 : 1;
                    denoise_taps<T, C>(g)(rows[j] + ptrdiff_t(x0 + dx) * C, c, count, t, weights8, total, sum);
                    dx += g;
                }
        for (int32_t i = 0; i < count; i++)
            for (int k = 0; k < C; k++)
                out[size_t(x0 + i) * C + k] =
                    total[i] == 0 ? c[size_t(i) * C + k] : T(sum[k * denoise_chunk + i] / total[i] + 0.5);
    }
}

struct denoise_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                      pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48);
    const pixel_buffer *input;
    int32_t radius;
    double threshold;
    const double *weights8;

    template<typename T, int C, int>
    void row(const T *in, T *out, int32_t width, int32_t y) const
    {
        const T *rows[2 * denoise_radius_max];
        int32_t count = 0;
        for (int32_t dy = -radius; dy <= radius; dy++)
            if (dy != 0)
                rows[count++] = reinterpret_cast<const T *>(input->rows[std::clamp(y + dy, 0, input->height - 1)]);
        const int32_t inner_first = std::min(radius, width), inner_last = width - 1 - radius;
        for (int32_t x = 0; x < inner_first; x++)
            denoise_pixel<T, C, true>(rows, count, in, out, x, width, radius, threshold, weights8);
        if (inner_first <= inner_last)
            denoise_interior<T, C>(rows, count, in, out, inner_first, inner_last, radius, threshold, weights8);
        for (int32_t x = std::max(inner_first, inner_last + 1); x < width; x++)
            denoise_pixel<T, C, true>(rows, count, in, out, x, width, radius, threshold, weights8);
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_denoise(transformation_run *run)
{
    const auto *s = static_cast<const denoise_settings *>(run->settings);
    auto *state = static_cast<denoise_state *>(run->state);
    const pixel_buffer *in = run->working_input;
    const bool colour = in && (in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48);
    fill_denoise_weights(state, s->strength, colour);
    const int32_t radius = std::clamp(s->radius, 0, denoise_radius_max);
    return process_rows(run, denoise_kernel{in, radius, s->strength, state->weights8},
                        {.neutral = radius == 0, .writes_every_sample = true});
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps denoise_steps = {
    .command = u"denoise",
    .title = u"Denoise",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(denoise_settings),
    .state_size = sizeof(denoise_state),
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_schema_defaults<denoise_keys>,
    .parse_keys = parse_denoise_keys,
    .process = process_denoise,
};

// ---- window ----------------------------------------------------------------------------------

const transformation_window_steps denoise_window = {
    .steps = &denoise_steps,
    .class_name = u"denoise",
    .help_topic = 900,
    .mask_count = 1,
    .has_auto_preview = 0,
    .keys_before_amount = 1,
    .in_window_preview = 1,
    .preview_run_id = 106,
    .preview_double_id = 108,
    .preview_delta_id = 107,
    .write_keys = write_schema_keys<denoise_keys>,
    .create_controls = create_schema_controls<denoise_keys>,
    .refresh_controls = show_schema_controls<denoise_keys>,
    .control_message = take_schema_message<denoise_keys>,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(denoise) = describe<denoise_window>(menu_denoise);
