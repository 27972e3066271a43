// Channel Mixer: each output channel a weighted sum of the three input channels, scaled by an
// exposure factor (a 3 x 3 colour matrix).  Gray images are mixed as RGB.  The amount and its
// mask blend the result with the input.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "controls/slider.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "framework/process_rows.h"
#include "framework/transformation_menu_ids.h"
#include "framework/working_input.h"
#include "image/bgr8_lanes.h"
#include "image/pixel_loop_clones.h"
#include "image/row_vector_limit.h"
#include "foundation/pixel_math.h"
#include "platform/win/win.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_descriptor.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct channel_mixer_settings
{
    amount_settings amount;
    double rr, rg, rb; // output red from input red, green, blue
    double gr, gg, gb;
    double br, bg, bb;
    double exposure; // a factor: 2 to the power of the compensation in stops
};

// ---- settings text ---------------------------------------------------------------------------

// A line may carry any finite weight or factor; the sliders show -1..1 and -2..+2 stops.
constexpr double mixer_limit = std::numeric_limits<double>::max();

int channel_mixer_weight_to_slider(double weight)
{
    const double shown = weight < -1.0 ? -1.0 : weight > 1.0 ? 1.0 : weight;
    return round_to_int((shown + 1.0) * 0.5 * slider_scale);
}
double slider_to_weight(int position)
{
    return double(position) / slider_scale * 2.0 - 1.0;
}
double weight_percent(double weight)
{
    return weight * 100.0;
}

int exposure_to_slider(double exposure)
{
    if (!(exposure > 0))
        return 0;
    return clamp_int(round_to_int((std::log2(exposure) * 0.25 + 0.5) * slider_scale), 0, slider_scale);
}
double slider_to_exposure(int position)
{
    return std::exp2((double(position) / slider_scale - 0.5) * 4.0);
}
double exposure_stops(double exposure)
{
    return exposure > 0 ? std::log2(exposure) : -std::numeric_limits<double>::infinity();
}

constexpr setting_key weight_key(const char16_t *name, size_t offset, double fallback, int id, const char16_t *label)
{
    return {.name = name, .kind = key_kind::real, .offset = offset, .min = -mixer_limit, .max = mixer_limit,
            .fallback = fallback, .control = key_control::slider, .control_id = id, .label = label,
            .widest = u"Green - Green: -100.00%", .to_slider = channel_mixer_weight_to_slider,
            .from_slider = slider_to_weight, .label_value = weight_percent};
}

#define FIELD(name) offsetof(channel_mixer_settings, name)
constexpr setting_key channel_mixer_keys[] = {
    {.name = u"exposure", .kind = key_kind::real, .offset = FIELD(exposure), .min = -mixer_limit, .max = mixer_limit,
     .fallback = 1.0, .control = key_control::slider, .control_id = 102, .label = u"Exposure Compensation: %2zf",
     .widest = u"Exposure Compensation: -2.00", .to_slider = exposure_to_slider, .from_slider = slider_to_exposure,
     .label_value = exposure_stops},
    weight_key(u"rr", FIELD(rr), 1.0, 104, u"Red - Red: %2zf%%"),
    weight_key(u"rg", FIELD(rg), 0.0, 106, u"Red - Green: %2zf%%"),
    weight_key(u"rb", FIELD(rb), 0.0, 108, u"Red - Blue: %2zf%%"),
    weight_key(u"gr", FIELD(gr), 0.0, 110, u"Green - Red: %2zf%%"),
    weight_key(u"gg", FIELD(gg), 1.0, 112, u"Green - Green: %2zf%%"),
    weight_key(u"gb", FIELD(gb), 0.0, 114, u"Green - Blue: %2zf%%"),
    weight_key(u"br", FIELD(br), 0.0, 116, u"Blue - Red: %2zf%%"),
    weight_key(u"bg", FIELD(bg), 0.0, 118, u"Blue - Green: %2zf%%"),
    weight_key(u"bb", FIELD(bb), 1.0, 120, u"Blue - Blue: %2zf%%"),
};
#undef FIELD

// The line names the display mode right after the amount, ahead of the weights.
int write_channel_mixer_line(const transformation_window *w, char16_t *out, size_t size)
{
    char16_t amount[amount_settings_text_size];
    char16_t keys[1024];
    begin_c_number_format();
    format_amount_settings(amount, static_cast<amount_settings *>(w->run.settings));
    write_schema_keys<channel_mixer_keys>(w->run.settings, keys, 1024);
    const int n = format_text_c(out, size, u"channel_mixer 0 amount %s display %d%s sync_scroll %d auto_preview %d",
                                amount, w->run.display, keys, w->run.sync_scroll, w->run.auto_preview);
    end_c_number_format();
    return n;
}

// ---- row kernel ------------------------------------------------------------------------------

// The sums in doubles, in the order the weights are written; rounding halves away from zero
// before the clamp gives the same levels as clamping first, so negative sums go straight to 0.
// A chunk of pixels is taken apart into planes, so that the sums run as vectors; the compares
// of the clamp raise no floating-point traps, which lets them become blends.
template<typename T>
inline __attribute__((always_inline)) void mix_channel_row(const T *__restrict in, T *__restrict out, int32_t width,
                                                            const double *__restrict m, double exposure)
{
    constexpr double top = sizeof(T) == 1 ? 255.0 : 65535.0;
    constexpr int32_t chunk = 128;
    const double rr = m[0], rg = m[1], rb = m[2], gr = m[3], gg = m[4], gb = m[5], br = m[6], bg = m[7], bb = m[8];
    double b[chunk], g[chunk], r[chunk];
    int32_t out_b[chunk], out_g[chunk], out_r[chunk];
    for (int32_t x0 = 0; x0 < width; x0 += chunk)
    {
        const int32_t n = width - x0 < chunk ? width - x0 : chunk;
        const T *p = in + 3 * x0;
        for (int32_t i = 0; i < n; i++)
            b[i] = p[3 * i], g[i] = p[3 * i + 1], r[i] = p[3 * i + 2];
        for (int32_t i = 0; i < n; i++)
        {
            double vb = ((bg * g[i] + br * r[i]) + bb * b[i]) * exposure;
            double vg = ((gg * g[i] + gr * r[i]) + gb * b[i]) * exposure;
            double vr = ((rg * g[i] + rr * r[i]) + rb * b[i]) * exposure;
            vb = vb > 0 ? vb : 0.0, vg = vg > 0 ? vg : 0.0, vr = vr > 0 ? vr : 0.0;
            vb = vb < top ? vb : top, vg = vg < top ? vg : top, vr = vr < top ? vr : top;
            out_b[i] = int32_t(vb + 0.5), out_g[i] = int32_t(vg + 0.5), out_r[i] = int32_t(vr + 0.5);
        }
        T *o = out + 3 * x0;
        for (int32_t i = 0; i < n; i++)
            o[3 * i] = T(out_b[i]), o[3 * i + 1] = T(out_g[i]), o[3 * i + 2] = T(out_r[i]);
    }
}

// One pixel as mix_channel_row sums it.
inline void mix_pixel8_exactly(const uint8_t *p, const double *m, double exposure, int32_t *out_b, int32_t *out_g,
                               int32_t *out_r)
{
    const double b = p[0], g = p[1], r = p[2];
    double v[3] = {((m[7] * g + m[6] * r) + m[8] * b) * exposure, ((m[4] * g + m[3] * r) + m[5] * b) * exposure,
                   ((m[1] * g + m[0] * r) + m[2] * b) * exposure};
    int32_t *out[3] = {out_b, out_g, out_r};
    for (int c = 0; c < 3; c++)
    {
        v[c] = v[c] > 0 ? v[c] : 0.0;
        v[c] = v[c] < 255.0 ? v[c] : 255.0;
        *out[c] = int32_t(v[c] + 0.5);
    }
}

// 8-bit levels in floats, 16 to a vector where doubles take 8: the float sum lies within
// margin of the double one (a few float roundings of sums below the largest possible), so where
// the float level is farther than that from a rounding boundary both round alike.  The pixels
// nearer a boundary are summed again in doubles exactly as above.
inline __attribute__((always_inline)) void mix_channel_row8_float(const uint8_t *__restrict in,
                                                                  uint8_t *__restrict out, int32_t width,
                                                                  const double *__restrict m, double exposure,
                                                                  float margin)
{
    constexpr int32_t chunk = 128;
    float w[9];
    for (int k = 0; k < 9; k++)
        w[k] = float(m[k] * exposure);
    const float rr = w[0], rg = w[1], rb = w[2], gr = w[3], gg = w[4], gb = w[5], br = w[6], bg = w[7], bb = w[8];
    float b[chunk], g[chunk], r[chunk];
    int32_t out_b[chunk], out_g[chunk], out_r[chunk], near[chunk];
    for (int32_t x0 = 0; x0 < width; x0 += chunk)
    {
        const int32_t n = width - x0 < chunk ? width - x0 : chunk;
        const uint8_t *p = in + 3 * x0;
        for (int32_t i = 0; i < n; i++)
            b[i] = p[3 * i], g[i] = p[3 * i + 1], r[i] = p[3 * i + 2];
        int32_t any = 0;
        for (int32_t i = 0; i < n; i++)
        {
            float vb = (bg * g[i] + br * r[i]) + bb * b[i];
            float vg = (gg * g[i] + gr * r[i]) + gb * b[i];
            float vr = (rg * g[i] + rr * r[i]) + rb * b[i];
            vb = vb > 0 ? vb : 0.0f, vg = vg > 0 ? vg : 0.0f, vr = vr > 0 ? vr : 0.0f;
            vb = vb < 255.0f ? vb : 255.0f, vg = vg < 255.0f ? vg : 255.0f, vr = vr < 255.0f ? vr : 255.0f;
            vb += 0.5f, vg += 0.5f, vr += 0.5f;
            const int32_t lb = int32_t(vb), lg = int32_t(vg), lr = int32_t(vr);
            const float fb = vb - float(lb), fg = vg - float(lg), fr = vr - float(lr);
            const int32_t close = int32_t(fb < margin) | int32_t(fb > 1.0f - margin) | int32_t(fg < margin) |
                                  int32_t(fg > 1.0f - margin) | int32_t(fr < margin) | int32_t(fr > 1.0f - margin);
            out_b[i] = lb, out_g[i] = lg, out_r[i] = lr;
            near[i] = close;
            any |= close;
        }
        if (any)
            for (int32_t i = 0; i < n; i++)
                if (near[i])
                    mix_pixel8_exactly(p + 3 * i, m, exposure, &out_b[i], &out_g[i], &out_r[i]);
        uint8_t *o = out + 3 * x0;
        for (int32_t i = 0; i < n; i++)
            o[3 * i] = uint8_t(out_b[i]), o[3 * i + 1] = uint8_t(out_g[i]), o[3 * i + 2] = uint8_t(out_r[i]);
    }
}

// One clone set per depth: clones cannot be templates.
#if defined(__clang__)
#define MIXER_CLONES PIXEL_LOOP_CLONES
#else
#define MIXER_CLONES __attribute__((target_clones("arch=x86-64-v4", "avx2", "default"), optimize("no-trapping-math")))
#endif
MIXER_CLONES void mix_channel_row8(const uint8_t *__restrict in, uint8_t *__restrict out, int32_t width,
                                   const double *__restrict m, double exposure)
{
    // The margin of the float sums, 0 when they cannot serve (sums too large or not finite).
    double most = 0;
    for (int c = 0; c < 3; c++)
        most = std::fmax(most, (std::fabs(m[3 * c]) + std::fabs(m[3 * c + 1]) + std::fabs(m[3 * c + 2])) * 255.0);
    most *= std::fabs(exposure);
    const double margin = most * 0x1p-20 + 0x1p-12;
    if (margin < 1.0 / 64)
        mix_channel_row8_float(in, out, width, m, exposure, float(margin));
    else
        mix_channel_row(in, out, width, m, exposure);
}
MIXER_CLONES void mix_channel_row16(const uint16_t *__restrict in, uint16_t *__restrict out, int32_t width,
                                    const double *__restrict m, double exposure)
{
    mix_channel_row(in, out, width, m, exposure);
}
#undef MIXER_CLONES

// 8-bit levels in integers: each weight times the exposure in fixed point, so that a level is
// (sum + half) >> shift.  The fixed weights' rounding and the double sums' own error stay below
// `near` units, so where the fraction lies at least that far from a rounding boundary both sums
// round alike; the pixels nearer one are summed again in doubles.
struct mixer_fixed_weights
{
    int32_t w[9];      // rr rg rb gr gg gb br bg bb, scaled by 2^shift
    int32_t shift = 0; // 0: the weights do not fit, the row takes the float or double sums
    int32_t near = 0;  // the widest of the output channels' bands below
    // The same weights in base-256 digits from -128 to 127, for byte dot products: for output blue,
    // green and red and for the digits of 2^16, 2^8 and 1, the bytes (blue, green, red, half and
    // the channel's `near`) that multiply a pixel's bytes (blue, green, red, 1).
    int32_t digits[3][3] = {};
    int32_t channel_near[3] = {}; // output blue, green, red
    bool has_digits = false;
};

// Three signed base-256 digits of v, highest first; false when v needs more.
bool split_digits(int32_t v, int32_t *d)
{
    for (int j = 2; j >= 0; j--)
    {
        d[j] = ((v + 128) & 255) - 128;
        v = (v - d[j]) / 256;
    }
    return v == 0;
}

mixer_fixed_weights prepare_fixed_weights(const double *m, double exposure)
{
    mixer_fixed_weights f{};
    double e[9], largest = 0, single = 0;
    for (int k = 0; k < 9; k++)
        e[k] = m[k] * exposure, single = std::fmax(single, std::fabs(e[k]));
    for (int c = 0; c < 3; c++)
        largest = std::fmax(largest, std::fabs(e[3 * c]) + std::fabs(e[3 * c + 1]) + std::fabs(e[3 * c + 2]));
    if (!std::isfinite(largest))
        return f;
    // The widest shift whose sums (three rounded weights, the half) stay inside 31 bits, with room
    // for the byte dot products' partial sums, and whose weights have three byte digits.  At most
    // 23, so that the half and `near` have them too.
    int32_t shift = 23;
    while (shift >= 16 && ((largest * 255.0 + 1.0) * std::ldexp(1.0, shift) + 3 * 255.0 >= 0x1p31 - 0x1p18 ||
                           single * std::ldexp(1.0, shift) + 1.0 >= 0x7f7f7f))
        shift--;
    if (shift < 16)
        return f;
    const double scale = std::ldexp(1.0, shift);
    double near[3];
    for (int c = 0; c < 3; c++)
    {
        double error = 0;
        for (int k = 3 * c; k < 3 * c + 3; k++)
        {
            f.w[k] = int32_t(std::llround(e[k] * scale));
            error += std::fabs(double(f.w[k]) / scale - e[k]) * 255.0;
        }
        // The double sums' and the weights' products' roundings, and that of adding the half, with room.
        error += largest * 255.0 * 0x1p-45 + 0x1p-40;
        // A power of two, so that a pixel near a boundary is one whose fraction has no bit above
        // twice `near`.
        near[c] = std::exp2(std::ceil(std::log2(std::ceil(error * scale) + 1)));
    }
    const double widest = std::fmax(std::fmax(near[0], near[1]), near[2]);
    // Too wide a band would send most pixels to the doubles: the float sums serve better then.
    if (widest >= scale / 64)
        return f;
    f.shift = shift;
    f.near = int32_t(widest);
    int32_t digit[9][3];
    bool fits = true;
    for (int k = 0; k < 9; k++)
        fits = split_digits(f.w[k], digit[k]) && fits;
    const auto byte = [](int32_t d, int at) { return uint32_t(uint8_t(int8_t(d))) << at; };
    for (int c = 0; c < 3; c++)
    {
        // Output blue, green, red from rows 2, 1, 0.
        const int row = 3 * (2 - c);
        int32_t half_near[3];
        f.channel_near[c] = int32_t(near[2 - c]);
        fits = split_digits((1 << (shift - 1)) + f.channel_near[c], half_near) && fits;
        for (int j = 0; j < 3; j++)
            f.digits[c][j] = int32_t(byte(digit[row + 2][j], 0) | byte(digit[row + 1][j], 8) |
                                     byte(digit[row][j], 16) | byte(half_near[j], 24));
    }
    f.has_digits = fits;
    return f;
}

#if defined(__x86_64__)
// Eight pixels a step: byte shuffles take the 24 bytes apart into 32-bit blue, green and red
// lanes and put the levels back together.  Returns the number of pixels done.
__attribute__((target("avx2"))) int32_t mix_channel_row8_fixed(const uint8_t *__restrict in, uint8_t *__restrict out,
                                                               int32_t width, const mixer_fixed_weights &f,
                                                               const double *m, double exposure)
{
    // Levels packed as b0-3 g0-3 r0-3 in each half, back to B, G, R; then the halves' 12 bytes joined.
    const __m256i weave = _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1, 0, 4, 8, 1, 5, 9, 2, 6,
                                           10, 3, 7, 11, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    __m256i w[9];
    for (int k = 0; k < 9; k++)
        w[k] = _mm256_set1_epi32(f.w[k]);
    // The half and `near` in one: (sum + near) >> shift is the level wherever the fraction lies at
    // least `near` from either end, and the pixels nearer one are summed again below.
    const __m256i half_near = _mm256_set1_epi32((1 << (f.shift - 1)) + f.near);
    const __m256i fraction = _mm256_set1_epi32((1 << f.shift) - 1);
    const __m256i twice_near = _mm256_set1_epi32(2 * f.near);
    const __m128i shift = _mm_cvtsi32_si128(f.shift);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8)
    {
        const uint8_t *p = in + 3 * x;
        __m256i b, g, r;
        load_bgr8_lanes(p, &b, &g, &r);
        __m256i level[3], moved[3];
        for (int c = 0; c < 3; c++)
        {
            // Output blue, green, red from rows 2, 1, 0 of the matrix.
            const int row = 3 * (2 - c);
            const __m256i sum = _mm256_add_epi32(
                _mm256_add_epi32(_mm256_mullo_epi32(r, w[row]), _mm256_mullo_epi32(g, w[row + 1])),
                _mm256_add_epi32(_mm256_mullo_epi32(b, w[row + 2]), half_near));
            level[c] = _mm256_sra_epi32(sum, shift);
            // The fraction within `near` of either end: (fraction + near) mod 1 below twice near.
            moved[c] = _mm256_and_si256(sum, fraction);
        }
        const __m256i close =
            _mm256_cmpgt_epi32(twice_near, _mm256_min_epi32(_mm256_min_epi32(moved[0], moved[1]), moved[2]));
        // The saturating packs clamp: rounding before the clamp gives the same levels.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(level[0], level[1]),
                                                  _mm256_packs_epi32(level[2], level[2]));
        const __m256i woven = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(bytes, weave), join);
        uint8_t *o = out + 3 * x;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm256_castsi256_si128(woven));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(o + 16), _mm256_extracti128_si256(woven, 1));
        for (int bits = _mm256_movemask_ps(_mm256_castsi256_ps(close)); bits; bits &= bits - 1)
        {
            const int i = __builtin_ctz(unsigned(bits));
            int32_t lb, lg, lr;
            mix_pixel8_exactly(p + 3 * i, m, exposure, &lb, &lg, &lr);
            o[3 * i] = uint8_t(lb), o[3 * i + 1] = uint8_t(lg), o[3 * i + 2] = uint8_t(lr);
        }
    }
    return x;
}
#endif

#if defined(__x86_64__)
// Byte tables of the 64-pixel step below, made at compile time.
struct mixer_byte_table
{
    uint8_t b[64];
};

// Pixels 16q to 16q + 15 of the three input vectors as (blue, green, red, 1) in 32-bit lanes, for
// two-register permutes of vectors q / 2 and q / 2 + 1 (q = 0 to 3); the 1 stays from the table.
constexpr mixer_byte_table take_table(int q)
{
    mixer_byte_table t{};
    const int base = q < 2 ? 0 : 64;
    for (int j = 0; j < 64; j++)
        t.b[j] = j % 4 == 3 ? 1 : uint8_t(48 * q + 3 * (j / 4) + j % 4 - base);
    return t;
}

// Output vector v (0 to 2) from packed levels q = v and v + 1.  In every 16-byte lane of packed
// vector q lie four pixels' blue and green levels, then those of red of vectors q and q ^ 1.
constexpr mixer_byte_table weave_table(int v)
{
    mixer_byte_table t{};
    for (int j = 0; j < 64; j++)
    {
        const int at = 64 * v + j, q = at / 48, i = at % 48 / 3, c = at % 3;
        t.b[j] = uint8_t(64 * (q - v) + 16 * (i / 4) + (c < 2 ? 4 * c : 8 + 4 * (q % 2)) + i % 4);
    }
    return t;
}

constexpr mixer_byte_table mixer_take[4] = {take_table(0), take_table(1), take_table(2), take_table(3)};
constexpr mixer_byte_table mixer_weave[3] = {weave_table(0), weave_table(1), weave_table(2)};

// GCC 12's AVX-512 intrinsics start their results from an undefined vector, which its flow
// analysis reports once they are inlined into a loop.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define MIXER_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vnni")))

// What the steps below keep in registers.
struct mixer_digit_vectors
{
    __m512i take[4], weave[3], digits[3][3], far_bits[3];
    __m128i shift;
};

// Sixty-four pixels in 32-bit lanes: each sum is three byte dot products, one per digit of the
// weights, the half and `near` riding on a fourth byte of 1.  A last step of n < 64 pixels reads
// and writes only its own bytes.
template<bool whole>
MIXER_AVX512 inline __attribute__((always_inline)) void mix_step8_digits(const uint8_t *__restrict p,
                                                                         uint8_t *__restrict o, int32_t n,
                                                                         const mixer_digit_vectors &k,
                                                                         const double *m, double exposure)
{
    __mmask64 bytes[3];
    __m512i in0, in1, in2;
    if constexpr (whole)
        in0 = _mm512_loadu_si512(p), in1 = _mm512_loadu_si512(p + 64), in2 = _mm512_loadu_si512(p + 128);
    else
    {
        for (int v = 0; v < 3; v++)
        {
            const int32_t count = 3 * n - 64 * v;
            bytes[v] = count >= 64 ? ~__mmask64(0) : count <= 0 ? 0 : (__mmask64(1) << count) - 1;
        }
        in0 = _mm512_maskz_loadu_epi8(bytes[0], p), in1 = _mm512_maskz_loadu_epi8(bytes[1], p + 64);
        in2 = _mm512_maskz_loadu_epi8(bytes[2], p + 128);
    }
    const __mmask64 samples = 0x7777777777777777ull;
    const __m512i pixels[4] = {_mm512_mask2_permutex2var_epi8(in0, k.take[0], samples, in1),
                               _mm512_mask2_permutex2var_epi8(in0, k.take[1], samples, in1),
                               _mm512_mask2_permutex2var_epi8(in1, k.take[2], samples, in2),
                               _mm512_mask2_permutex2var_epi8(in1, k.take[3], samples, in2)};
    __m512i level[4][3];
    uint64_t close = 0;
    for (int q = 0; q < 4; q++)
    {
        __mmask16 near = 0;
        for (int c = 0; c < 3; c++)
        {
            __m512i sum = _mm512_dpbusd_epi32(_mm512_setzero_si512(), pixels[q], k.digits[c][0]);
            sum = _mm512_dpbusd_epi32(_mm512_slli_epi32(sum, 8), pixels[q], k.digits[c][1]);
            sum = _mm512_dpbusd_epi32(_mm512_slli_epi32(sum, 8), pixels[q], k.digits[c][2]);
            level[q][c] = _mm512_sra_epi32(sum, k.shift);
            near |= _mm512_testn_epi32_mask(sum, k.far_bits[c]);
        }
        close |= uint64_t(near) << (16 * q);
    }
    // The saturating packs clamp, as in the eight-pixel step; two sixteens share their reds.
    __m512i packed[4];
    for (int q = 0; q < 4; q += 2)
    {
        const __m512i reds = _mm512_packs_epi32(level[q][2], level[q + 1][2]);
        packed[q] = _mm512_packus_epi16(_mm512_packs_epi32(level[q][0], level[q][1]), reds);
        packed[q + 1] = _mm512_packus_epi16(_mm512_packs_epi32(level[q + 1][0], level[q + 1][1]), reds);
    }
    for (int v = 0; v < 3; v++)
    {
        const __m512i woven = _mm512_permutex2var_epi8(packed[v], k.weave[v], packed[v + 1]);
        if constexpr (whole)
            _mm512_storeu_si512(o + 64 * v, woven);
        else
            _mm512_mask_storeu_epi8(o + 64 * v, bytes[v], woven);
    }
    if constexpr (!whole)
        close &= (uint64_t(1) << n) - 1;
    for (; close; close &= close - 1)
    {
        const int i = __builtin_ctzll(close);
        int32_t lb, lg, lr;
        mix_pixel8_exactly(p + 3 * i, m, exposure, &lb, &lg, &lr);
        o[3 * i] = uint8_t(lb), o[3 * i + 1] = uint8_t(lg), o[3 * i + 2] = uint8_t(lr);
    }
}

MIXER_AVX512 void mix_channel_row8_digits(const uint8_t *__restrict in, uint8_t *__restrict out, int32_t width,
                                          const mixer_fixed_weights &f, const double *m, double exposure)
{
    mixer_digit_vectors k;
    for (int q = 0; q < 4; q++)
        k.take[q] = _mm512_loadu_si512(mixer_take[q].b);
    for (int v = 0; v < 3; v++)
        k.weave[v] = _mm512_loadu_si512(mixer_weave[v].b);
    for (int c = 0; c < 3; c++)
    {
        for (int j = 0; j < 3; j++)
            k.digits[c][j] = _mm512_set1_epi32(f.digits[c][j]);
        // The fraction within `near` of either end: (fraction + near) mod 1 below twice near.
        k.far_bits[c] = _mm512_set1_epi32(((1 << f.shift) - 1) & -(2 * f.channel_near[c]));
    }
    k.shift = _mm_cvtsi32_si128(f.shift);
    int32_t x = 0;
    for (; x + 64 <= width; x += 64)
        mix_step8_digits<true>(in + 3 * x, out + 3 * x, 64, k, m, exposure);
    if (x < width)
        mix_step8_digits<false>(in + 3 * x, out + 3 * x, width - x, k, m, exposure);
}
#undef MIXER_AVX512
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// The integer sums where the processor and the weights allow, the rest as above.
void mix_row8(const uint8_t *in, uint8_t *out, int32_t width, const double *m, double exposure,
              const mixer_fixed_weights &f)
{
    int32_t done = 0;
#if defined(__x86_64__)
    static const bool has_avx2 = __builtin_cpu_supports("avx2");
    static const bool has_avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                   __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vnni");
    if (has_avx512 && f.has_digits && row_vectors_allowed(512))
    {
        mix_channel_row8_digits(in, out, width, f, m, exposure);
        return;
    }
    if (has_avx2 && f.shift && row_vectors_allowed(256))
        done = mix_channel_row8_fixed(in, out, width, f, m, exposure);
#endif
    if (done < width)
        mix_channel_row8(in + 3 * done, out + 3 * done, width - done, m, exposure);
}

#if defined(__x86_64__)
// Word tables of the 16-bit step below, made at compile time.
struct mixer_word_table
{
    uint16_t w[32];
};

// One channel of sixteen pixels (48 words in two registers) into the even words of 32-bit lanes.
constexpr mixer_word_table take_words(int channel)
{
    mixer_word_table t{};
    for (int j = 0; j < 32; j++)
        t.w[j] = j % 2 ? 0 : uint16_t(3 * (j / 2) + channel);
    return t;
}

// Output words 32v to 32v + 31 from the levels packed as, in every 128-bit lane j, blue and green
// of pixels 4j to 4j + 3 (first register) and red of them twice (second register).
constexpr mixer_word_table weave_words(int v)
{
    mixer_word_table t{};
    for (int j = 0; j < 32; j++)
    {
        const int at = 32 * v + j, i = at / 3, c = at % 3;
        t.w[j] = at >= 48 ? 0 : uint16_t((c == 2 ? 32 : 4 * c) + 8 * (i / 4) + i % 4);
    }
    return t;
}

constexpr mixer_word_table mixer_take_words[3] = {take_words(0), take_words(1), take_words(2)};
constexpr mixer_word_table mixer_weave_words[2] = {weave_words(0), weave_words(1)};

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The sums of mix_channel_row in the same order, eight doubles a vector, the levels taken apart
// and woven with word permutes.  Max and min return their second operand unless the first is
// greater or less, as the clamp's compares do (a NaN sum gives 0).  Returns the pixels done.
__attribute__((target("avx512f,avx512bw"))) int32_t mix_channel_row16_avx512(const uint16_t *__restrict in,
                                                                             uint16_t *__restrict out,
                                                                             int32_t width, const double *m,
                                                                             double exposure)
{
    __m512i take[3], weave[2];
    for (int k = 0; k < 3; k++)
        take[k] = _mm512_loadu_si512(mixer_take_words[k].w);
    for (int v = 0; v < 2; v++)
        weave[v] = _mm512_loadu_si512(mixer_weave_words[v].w);
    __m512d w[9];
    for (int k = 0; k < 9; k++)
        w[k] = _mm512_set1_pd(m[k]);
    const __m512d factor = _mm512_set1_pd(exposure), zero = _mm512_setzero_pd(), top = _mm512_set1_pd(65535.0),
                  half = _mm512_set1_pd(0.5);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16)
    {
        const uint16_t *p = in + 3 * x;
        const __m512i low = _mm512_loadu_si512(p),
                      high = _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32)));
        __m512d level[3][2]; // input blue, green, red; eight pixels to a vector
        for (int k = 0; k < 3; k++)
        {
            const __m512i lanes = _mm512_maskz_permutex2var_epi16(0x55555555u, low, take[k], high);
            level[k][0] = _mm512_cvtepi32_pd(_mm512_castsi512_si256(lanes));
            level[k][1] = _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(lanes, 1));
        }
        __m512i sums[3];
        for (int c = 0; c < 3; c++)
        {
            // Output blue, green, red from rows 2, 1, 0: (green + red) + blue terms, then the factor.
            const int row = 3 * (2 - c);
            __m256i half_levels[2];
            for (int h = 0; h < 2; h++)
            {
                const __m512d b = level[0][h], g = level[1][h], r = level[2][h];
                __m512d v = _mm512_add_pd(_mm512_mul_pd(w[row + 1], g), _mm512_mul_pd(w[row], r));
                v = _mm512_mul_pd(_mm512_add_pd(v, _mm512_mul_pd(w[row + 2], b)), factor);
                v = _mm512_min_pd(_mm512_max_pd(v, zero), top);
                half_levels[h] = _mm512_cvttpd_epi32(_mm512_add_pd(v, half));
            }
            sums[c] = _mm512_inserti64x4(_mm512_castsi256_si512(half_levels[0]), half_levels[1], 1);
        }
        const __m512i blue_green = _mm512_packus_epi32(sums[0], sums[1]), reds = _mm512_packus_epi32(sums[2], sums[2]);
        uint16_t *o = out + 3 * x;
        _mm512_storeu_si512(o, _mm512_permutex2var_epi16(blue_green, weave[0], reds));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(o + 32),
                            _mm512_castsi512_si256(_mm512_permutex2var_epi16(blue_green, weave[1], reds)));
    }
    return x;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// The vector step where the processor has it, the rest as above.
void mix_row16(const uint16_t *in, uint16_t *out, int32_t width, const double *m, double exposure)
{
    int32_t done = 0;
#if defined(__x86_64__)
    static const bool has_avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    if (has_avx512 && row_vectors_allowed(512))
        done = mix_channel_row16_avx512(in, out, width, m, exposure);
#endif
    if (done < width)
        mix_channel_row16(in + 3 * done, out + 3 * done, width - done, m, exposure);
}

struct channel_mixer_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_rgb24) | pixel_type_bit(pixel_type_rgb48);
    double matrix[9]; // rr rg rb gr gg gb br bg bb
    double exposure;
    mixer_fixed_weights fixed;

    template<typename T, int, int>
    void row(const T *in, T *out, int32_t width, int32_t) const
    {
        if constexpr (std::is_same_v<T, uint8_t>)
            mix_row8(in, out, width, matrix, exposure, fixed);
        else if constexpr (std::is_same_v<T, uint16_t>)
            mix_row16(in, out, width, matrix, exposure);
    }
};

// ---- process ---------------------------------------------------------------------------------

uint8_t process_channel_mixer(transformation_run *run)
{
    const auto *s = static_cast<const channel_mixer_settings *>(run->settings);
    channel_mixer_kernel kernel{{s->rr, s->rg, s->rb, s->gr, s->gg, s->gb, s->br, s->bg, s->bb}, s->exposure, {}};
    kernel.fixed = prepare_fixed_weights(kernel.matrix, kernel.exposure);
    return process_rows(run, kernel, {.writes_every_sample = true});
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps channel_mixer_steps = {
    .command = u"channel_mixer",
    .title = u"Channel Mixer",
    .version_title = u"Channel_Mixer",
    .amount_mode = amount_mode_percent,
    .amount_enabled = 1,
    .settings_size = sizeof(channel_mixer_settings),
    .convert_input = promote_to_color,
    .set_defaults = set_schema_defaults<channel_mixer_keys>,
    .parse_keys = parse_schema_keys<channel_mixer_keys>,
    .process = process_channel_mixer,
};

// ---- window ----------------------------------------------------------------------------------

// Widening the window widens every text and slider with the amount control.
bool channel_mixer_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *)
{
    if (message != WM_SIZE || wparam == SIZE_MINIMIZED)
        return false;
    const int width = int(LOWORD(lparam)) - 2 * w->font.spacing;
    for (int id = 101; id <= 120 && width > 1; id++)
    {
        HWND control = GetDlgItem(w->window, id);
        RECT r{};
        if (control && GetWindowRect(control, &r))
            SetWindowPos(control, nullptr, 0, 0, width, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return false;
}

const transformation_window_steps channel_mixer_window = {
    .steps = &channel_mixer_steps,
    .class_name = u"channel_mixer",
    .settings_extension = u".channel mixer",
    .help_topic = 2050,
    .mask_count = 1,
    .fixed_height = 1,
    .create_controls = create_schema_controls<channel_mixer_keys>,
    .refresh_controls = show_schema_controls<channel_mixer_keys>,
    .control_message = take_schema_message<channel_mixer_keys>,
    .window_message = channel_mixer_window_message,
    .write_line = write_channel_mixer_line,
};

} // namespace

TRANSFORMATION_DESCRIPTOR(channel_mixer) = describe<channel_mixer_window>(menu_channel_mixer);
