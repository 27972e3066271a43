// The resampling engine: separable integer-weight filtering, first vertically into one row of
// the source's width, then horizontally into the destination row.  Missing taps at the edges are
// left out and the weights renormalised, so edges are neither repeated nor mirrored.
#include "image/resample.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "image/bit_rows.h"
#include "image/output_buffers.h"
#include "image/pixel_loop_clones.h"
#include "image/strip_runner.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace
{

constexpr double resample_pi = 3.14159265358979323846;

double lanczos(double x, double order)
{
    if (x == 0)
        return 1;
    if (x > order)
        return 0;
    const double a = resample_pi * x, b = a / order;
    return std::sin(a) / a * (std::sin(b) / b);
}

// ---- weights --------------------------------------------------------------------------------

// The integer weights of one axis, per output index: taps from source index first on, and the
// divisor their sum is divided by.  A copied index is one tap of weight 1.
struct axis_weights
{
    std::vector<int32_t> first, count, offset, divisor;
    std::vector<int32_t> weights;
};

double axis_step(int32_t source_size, int32_t size, bool vertical)
{
    if (size <= 1)
        return vertical ? 1.0 : 0.0;
    return double(source_size - 1) / double(size - 1);
}

void add_output(axis_weights *a, int32_t first, const int32_t *w, int32_t n, int32_t divisor)
{
    // Zero weights at either end read nothing.
    while (n > 0 && w[0] == 0)
        w++, first++, n--;
    while (n > 0 && w[n - 1] == 0)
        n--;
    a->first.push_back(n > 0 ? first : 0);
    a->count.push_back(n);
    a->offset.push_back(int32_t(a->weights.size()));
    a->divisor.push_back(divisor == 0 ? 1 : divisor);
    a->weights.insert(a->weights.end(), w, w + n);
}

// Enlarging reads the method's taps around each position, leaving out those outside the source;
// reducing reads the kernel widened by the scale.  Across rows a position within 1/255 of a
// source row copies it; across columns reduced weights are held to 0..255.
void collect_axis_weights(axis_weights *a, int32_t source_size, int32_t size, bool vertical, int32_t method,
                          double parameter)
{
    const double e = axis_step(source_size, size, vertical);
    const bool reducing = size < source_size;
    const int32_t big_e = int32_t(e);
    const int32_t window = reducing ? 2 * big_e + 3 : resample_taps(method);
    const int32_t lo = reducing ? -(big_e + 1) : -(window / 2 - 1);
    const double scale = reducing ? double(source_size) / double(size) : 1.0;
    std::vector<int32_t> w(static_cast<size_t>(window));
    for (int32_t i = 0; i < size; i++)
    {
        const double p = i * e;
        const int32_t l = int32_t(p);
        const double g = p - l;
        if (!reducing && (l >= source_size - 1 || (vertical && int32_t(255 * g) == 0)))
        {
            const int32_t one = 1;
            add_output(a, std::min(l, source_size - 1), &one, 1, 1);
            continue;
        }
        int32_t k0 = std::max(0, -(l + lo)), k1 = std::min(window - 1, source_size - 1 - (l + lo));
        int32_t divisor = 0;
        if (reducing && !vertical)
        {
            // Only the run of non-zero kernel values counts.
            int32_t a0 = -1, a1 = -1;
            for (int32_t k = k0; k <= k1; k++)
            {
                const double v = resample_kernel((lo + k - g) / scale, parameter, method);
                w[size_t(k)] = std::clamp(resample_weight(v), 0, 255);
                if (v != 0)
                {
                    if (a0 < 0)
                        a0 = k;
                    a1 = k;
                }
            }
            if (a0 < 0)
                k1 = k0 - 1;
            else
                k0 = a0, k1 = a1;
        }
        else
            for (int32_t k = k0; k <= k1; k++)
                w[size_t(k)] = resample_weight(resample_kernel((lo + k - g) / scale, parameter, method));
        for (int32_t k = k0; k <= k1; k++)
            divisor += w[size_t(k)];
        add_output(a, l + lo + k0, w.data() + std::max(k0, 0), std::max(0, k1 - k0 + 1), divisor);
    }
}

// 16-bit samples in 32-bit vector sums: each 2^-22 coefficient C is split into 256 H + L (L in
// 0..255), the samples are made signed (less 32768, added back through the coefficient sums) and
// each pair of taps is multiplied in one multiply-add, once by H into A and once by L into B.
// (256 A + B + bias) >> 22 is then (A + ((B + bias) >> 8)) >> 14, the same result.
struct split_coefficients
{
    static constexpr int32_t most_taps = 64;
    int16_t high[most_taps + 4], low[most_taps + 4]; // zero-padded to a multiple of 4
    int32_t high_base, low_base;                     // what the signed samples leave out, plus the bias
};

// False when the taps could overflow the 32-bit sums.
bool split_wide_coefficients(const int64_t *c, int32_t taps, int64_t bias, split_coefficients *out)
{
    if (taps > split_coefficients::most_taps)
        return false;
    int64_t high_sum = 0, low_sum = 0, magnitude = 0;
    for (int32_t k = 0; k < taps; k++)
    {
        const int64_t high = c[k] >> 8;
        if (std::abs(high) > 24576)
            return false;
        out->high[k] = int16_t(high);
        out->low[k] = int16_t(c[k] & 255);
        high_sum += high;
        low_sum += c[k] & 255;
        magnitude += std::abs(c[k]);
    }
    // |A| stays below 2^31 while the coefficients' magnitudes sum to less than 2.
    if (magnitude >= (int64_t(1) << 23) - (int64_t(1) << 18))
        return false;
    for (int32_t k = taps; k < ((taps + 3) & ~3); k++)
        out->high[k] = out->low[k] = 0;
    out->high_base = int32_t(32768 * high_sum);
    out->low_base = int32_t(32768 * low_sum + bias);
    return true;
}

// ---- plans -----------------------------------------------------------------------------------

// Rows to bring into the cache while the current row is filtered across.
struct rows_ahead
{
    static constexpr int32_t most = 8;
    const uint8_t *rows[most];
    int32_t count;
    int32_t bytes;
};

// 8-bit samples across the row, sixteen outputs a step (filter_columns_wide): a group's taps lie
// in 128 bytes from start, from which byte permutes gather each output's four taps at a time.
struct wide_column_groups
{
    int32_t quads = 0;     // taps_h / 4; 0 when unused
    int32_t last = 0;      // the first output of the last group
    bool negative = false; // some coefficient is below 0, so sums can fall outside 0..255
    std::vector<int32_t> start;
    std::vector<uint16_t> pattern;
    // Per pattern, per channel and four taps, 64 byte positions in the group's window: each
    // output's four taps as the bytes of one 32-bit lane.
    std::vector<uint8_t> positions;
    // Per group, per four taps, the sixteen outputs' coefficients split by split_byte_taps (the
    // high parts, then the low ones), then their biases.
    std::vector<int32_t> coef;
};

// Four coefficients as signed bytes for the four-tap byte multiply-adds: C = 128 H + L with L in
// 0..127, so that (128 A + B + bias) >> shift, A the sum by H and B by L, is
// (A + ((B + bias) >> 7)) >> (shift - 7).  False when one is outside -16384..16383.
bool split_byte_taps(const int32_t *c, int32_t *high, int32_t *low)
{
    uint32_t h = 0, l = 0;
    for (int32_t k = 0; k < 4; k++)
    {
        if (c[k] < -16384 || c[k] > 16383)
            return false;
        h |= uint32_t(uint8_t(c[k] >> 7)) << (8 * k);
        l |= uint32_t(c[k] & 127) << (8 * k);
    }
    *high = int32_t(h), *low = int32_t(l);
    return true;
}

// One axis ready to run: every output reads `taps` source samples from first on (zero-padded,
// all inside the source) with coefficients already divided by the divisor.  8-bit samples use
// integers scaled by 2^shift, 16-bit ones 64-bit integers scaled by 2^22 (both doubles when a
// wild kernel parameter overflows them), float ones floats.  The bias of each output sits half a
// divisor step above the quotient, so the truncated result is the truncated integer quotient of
// the weights.
struct axis_plan
{
    int32_t taps = 0;
    bool copy = false; // same size
    std::vector<int32_t> first;
    int32_t shift = 0;
    std::vector<int32_t> coef_i, bias_i;
    std::vector<int16_t> coef_h; // coef_i as 16 bits, taps rounded up to 4 with zeros
    int32_t taps_h = 0;
    std::vector<int16_t> coef_g; // coef_h by groups of 8 outputs for 8-bit gray (gray_column_groups)
    std::vector<int16_t> coef_p; // coef_h by pairs of outputs for 8-bit RGB (rgb_column_pairs)
    std::vector<int32_t> bias_p; // bias_i by pairs of outputs, four copies each
    wide_column_groups wide;     // 8-bit across the row with byte permutes
    std::vector<int64_t> coef_l, bias_l;
    std::vector<split_coefficients> split; // coef_l split for 16-bit RGB across the row
    std::vector<double> coef_d, bias_d;
    std::vector<float> coef_f;
};

enum class coefficients
{
    integer,
    wide, // 16-bit samples
    real,
    single
};

// True when the integer form cannot hold the sums (wild kernel parameters).
bool build_axis_plan(axis_plan *plan, int32_t source_size, int32_t size, bool vertical, int32_t method,
                     double parameter, coefficients kind)
{
    if (source_size == size)
    {
        plan->copy = true;
        return false;
    }
    axis_weights a;
    collect_axis_weights(&a, source_size, size, vertical, method, parameter);
    int32_t taps = 1;
    for (int32_t n : a.count)
        taps = std::max(taps, n);
    // Even tap counts up to 8 have unrolled loops.
    if (taps <= 8 && (taps & 1) && taps + 1 <= source_size)
        taps++;
    taps = std::min(taps, source_size);
    plan->taps = taps;
    plan->first.resize(size_t(size));
    for (int32_t i = 0; i < size; i++)
        plan->first[size_t(i)] = std::max(0, std::min(a.first[size_t(i)], source_size - taps));
    const size_t total = size_t(size) * size_t(taps);
    auto place = [&](auto &coef, auto convert)
    {
        coef.assign(total, 0);
        for (int32_t i = 0; i < size; i++)
        {
            const int32_t at = a.first[size_t(i)] - plan->first[size_t(i)];
            for (int32_t k = 0; k < a.count[size_t(i)]; k++)
                coef[size_t(i) * size_t(taps) + size_t(at + k)] =
                    convert(a.weights[size_t(a.offset[size_t(i)] + k)], a.divisor[size_t(i)]);
        }
    };
    if (kind == coefficients::single)
    {
        place(plan->coef_f, [](int32_t w, int32_t d) { return float(double(w) / d); });
        return false;
    }
    if (kind == coefficients::integer)
    {
        double most = 0; // the largest sum of |weight| / divisor
        for (int32_t i = 0; i < size; i++)
        {
            double sum = 0;
            for (int32_t k = 0; k < a.count[size_t(i)]; k++)
                sum += std::abs(a.weights[size_t(a.offset[size_t(i)] + k)]);
            most = std::max(most, sum / std::abs(a.divisor[size_t(i)]));
        }
        double largest = 0; // the largest |weight| / divisor
        for (int32_t i = 0; i < size; i++)
            for (int32_t k = 0; k < a.count[size_t(i)]; k++)
                largest = std::max(largest, std::abs(double(a.weights[size_t(a.offset[size_t(i)] + k)]) /
                                                     a.divisor[size_t(i)]));
        // Coefficients are held to 16 bits so that the vertical pass multiplies pairs of taps at
        // once; 2^-14 steps keep the samples within a level of the exact quotient.
        for (int32_t shift = 14; shift >= 8; shift--)
        {
            const double one = double(int64_t(1) << shift);
            // Every coefficient may round up by a half; the bias adds at most one half.
            if ((most * one + 0.5 * taps) * 255 + one >= double(INT32_MAX) || largest * one + 0.5 > 32767)
                continue;
            plan->shift = shift;
            place(plan->coef_i, [one](int32_t w, int32_t d) { return int32_t(std::lround(w * one / d)); });
            // Each output's weights sum to their divisor, so its coefficients are made to sum to
            // exactly one: the rounding goes to the largest, and a flat area stays flat.
            for (int32_t i = 0; i < size; i++)
            {
                if (a.count[size_t(i)] == 0)
                    continue;
                int32_t *c = plan->coef_i.data() + size_t(i) * size_t(taps);
                int32_t sum = 0, largest = 0;
                for (int32_t k = 0; k < taps; k++)
                {
                    sum += c[k];
                    if (std::abs(c[k]) > std::abs(c[largest]))
                        largest = k;
                }
                c[largest] += int32_t(one) - sum;
                if (std::abs(c[largest]) > 32767)
                    return true;
            }
            plan->taps_h = (taps + 3) & ~3;
            plan->coef_h.assign(size_t(size) * size_t(plan->taps_h), 0);
            for (int32_t i = 0; i < size; i++)
                for (int32_t k = 0; k < taps; k++)
                    plan->coef_h[size_t(i) * size_t(plan->taps_h) + size_t(k)] =
                        int16_t(plan->coef_i[size_t(i) * size_t(taps) + size_t(k)]);
            plan->bias_i.resize(size_t(size));
            for (int32_t i = 0; i < size; i++)
                plan->bias_i[size_t(i)] = int32_t(one / 2 / a.divisor[size_t(i)]);
            return false;
        }
        return true;
    }
    if (kind == coefficients::wide)
    {
        // 2^-22 steps keep 16-bit samples well within a level of the exact quotient; sums of 64
        // bits hold any sane kernel, and doubles take the wild ones.
        constexpr int32_t shift = 22;
        const double one = double(int64_t(1) << shift);
        double most = 0;
        for (int32_t i = 0; i < size; i++)
        {
            double sum = 0;
            for (int32_t k = 0; k < a.count[size_t(i)]; k++)
                sum += std::abs(a.weights[size_t(a.offset[size_t(i)] + k)]);
            most = std::max(most, sum / std::abs(a.divisor[size_t(i)]));
        }
        if (most * one * 65536 >= 0x1p62)
            return true;
        plan->shift = shift;
        place(plan->coef_l, [one](int32_t w, int32_t d) { return int64_t(std::llround(w * one / d)); });
        for (int32_t i = 0; i < size; i++)
        {
            if (a.count[size_t(i)] == 0)
                continue;
            int64_t *c = plan->coef_l.data() + size_t(i) * size_t(taps);
            int64_t sum = 0;
            int32_t largest = 0;
            for (int32_t k = 0; k < taps; k++)
            {
                sum += c[k];
                if (std::abs(c[k]) > std::abs(c[largest]))
                    largest = k;
            }
            c[largest] += int64_t(one) - sum;
        }
        plan->bias_l.resize(size_t(size));
        for (int32_t i = 0; i < size; i++)
            plan->bias_l[size_t(i)] = int64_t(one / 2 / a.divisor[size_t(i)]);
        return false;
    }
    place(plan->coef_d, [](int32_t w, int32_t d) { return double(w) / d; });
    plan->bias_d.resize(size_t(size));
    for (int32_t i = 0; i < size; i++)
        plan->bias_d[size_t(i)] = 0.5 / a.divisor[size_t(i)];
    return false;
}

// For 8-bit gray across the row: per group of 8 outputs and per 4 taps, their 32 coefficients in
// the order of the gathered bytes once unpacked: outputs 0 1 4 5, then 2 3 6 7.
void gray_column_groups(axis_plan *plan, int32_t size)
{
    const int32_t n = plan->taps_h, groups = size / 8;
    plan->coef_g.assign(size_t(groups) * 8 * size_t(n), 0);
    static constexpr int order[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    int16_t *g = plan->coef_g.data();
    for (int32_t group = 0; group < groups; group++)
        for (int32_t k = 0; k < n; k += 4)
            for (int o : order)
                for (int32_t t = 0; t < 4; t++)
                    *g++ = plan->coef_h[size_t(group * 8 + o) * size_t(n) + size_t(k + t)];
}

// For 8-bit RGB across the row: per pair of outputs (o even) and per 4 taps, the coefficients as
// the multiply-adds take them, taps 0 1 of o, of o + 1, then taps 2 3 of both, each pair three
// times (R, G, B) and a zero pair; and the pair's biases, four of each.  Loaded whole, they spare
// the kernel a shuffle per operand.
void rgb_column_pairs(axis_plan *plan, int32_t size)
{
    const int32_t n = plan->taps_h, pairs = (size + 1) / 2;
    plan->coef_p.assign(size_t(pairs) * size_t(n) * 8, 0);
    plan->bias_p.assign(size_t(pairs) * 8, 0);
    int16_t *c = plan->coef_p.data();
    for (int32_t pair = 0; pair < pairs; pair++)
    {
        for (int32_t k = 0; k < n; k += 4)
            for (int32_t half = 0; half < 4; half += 2)
                for (int32_t o = 2 * pair; o < 2 * pair + 2; o++, c += 8)
                    if (o < size)
                        for (int32_t ch = 0; ch < 3; ch++)
                        {
                            c[2 * ch] = plan->coef_h[size_t(o) * size_t(n) + size_t(k + half)];
                            c[2 * ch + 1] = plan->coef_h[size_t(o) * size_t(n) + size_t(k + half + 1)];
                        }
        for (int32_t j = 0; j < 8; j++)
        {
            const int32_t o = 2 * pair + j / 4;
            plan->bias_p[size_t(pair) * 8 + size_t(j)] = o < size ? plan->bias_i[size_t(o)] : 0;
        }
    }
}

#if defined(__x86_64__)
#define RESAMPLE_WIDE __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vnni")))
#endif

std::atomic<int> resample_vector_level{2};

bool processor_has_wide_resample()
{
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vnni");
    return has;
#else
    return false;
#endif
}

// The kernels the processor has, within the level tests may set.
bool has_avx2_resample()
{
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has && resample_vector_level.load(std::memory_order_relaxed) >= 1;
#else
    return false;
#endif
}

bool has_wide_resample()
{
    return processor_has_wide_resample() && resample_vector_level.load(std::memory_order_relaxed) >= 2;
}

// False when some group's taps spread past 128 bytes (reductions beyond about 2.5 times) or a
// coefficient does not split.
constexpr int32_t max_wide_taps = 128;

bool build_wide_column_groups(axis_plan *plan, int32_t size, int32_t channels)
{
    wide_column_groups &w = plan->wide;
    // A last group of fewer than 16 outputs is the row's last 16, over some of the group before.
    const int32_t n = plan->taps_h, groups = (size + 15) / 16;
    if (size < 16 || plan->shift < 7 || n > max_wide_taps)
        return false;
    w.last = size - 16;
    w.quads = n / 4;
    w.start.assign(size_t(groups), 0);
    w.pattern.assign(size_t(groups), 0);
    w.coef.assign(size_t(groups) * size_t(2 * w.quads + 1) * 16, 0);
    const size_t pattern_bytes = size_t(channels) * size_t(w.quads) * 64;
    std::vector<uint8_t> positions(pattern_bytes);
    constexpr size_t most_patterns = 4096;
    std::unordered_map<std::string, uint16_t> patterns;
    for (int32_t g = 0; g < groups; g++)
    {
        const int32_t base = g + 1 < groups ? g * 16 : w.last;
        const int32_t *first = plan->first.data() + base;
        const int32_t low = *std::min_element(first, first + 16), high = *std::max_element(first, first + 16);
        if ((high + plan->taps - low) * channels > 128)
        {
            w = {};
            return false;
        }
        for (int32_t ch = 0; ch < channels; ch++)
            for (int32_t k = 0; k < n; k++)
                for (int32_t o = 0; o < 16; o++)
                {
                    // Padding taps read the taps from 0 on again, so that they can carry a share
                    // of a coefficient too large to split (their own coefficient is 0).
                    const int32_t tap = k % plan->taps;
                    positions[size_t((ch * w.quads + k / 4) * 64 + o * 4 + k % 4)] =
                        uint8_t((first[o] - low + tap) * channels + ch);
                }
        // Most groups share a few patterns (one, where the scale is a whole number); scales that
        // make too many go the other way rather than hold megabytes of them.
        const auto found =
            patterns.try_emplace(std::string(positions.begin(), positions.end()), uint16_t(patterns.size()));
        if (found.second)
        {
            if (patterns.size() > most_patterns)
            {
                w = {};
                return false;
            }
            w.positions.insert(w.positions.end(), positions.begin(), positions.end());
        }
        w.pattern[size_t(g)] = found.first->second;
        w.start[size_t(g)] = low * channels;
        int32_t *c = w.coef.data() + size_t(g) * size_t(2 * w.quads + 1) * 16;
        for (int32_t o = 0; o < 16; o++)
        {
            // A coefficient of one (an edge output of an enlargement holds all of it) does not
            // split into bytes: half of it moves to a padding tap on the same sample, which
            // leaves every sum as it was.
            int32_t spread[max_wide_taps];
            const int16_t *h = plan->coef_h.data() + size_t(base + o) * size_t(n);
            for (int32_t k = 0; k < n; k++)
                spread[k] = h[k];
            for (int32_t k = 0; k < plan->taps; k++)
                for (int32_t pad = k + plan->taps; pad < n && (spread[k] < -16384 || spread[k] > 16383);
                     pad += plan->taps)
                    if (spread[pad] == 0)
                    {
                        spread[pad] = spread[k] - spread[k] / 2;
                        spread[k] /= 2;
                    }
            for (int32_t q = 0; q < w.quads; q++)
            {
                const int32_t *taps = spread + 4 * q;
                w.negative = w.negative || std::min({taps[0], taps[1], taps[2], taps[3]}) < 0;
                if (!split_byte_taps(taps, c + 32 * q + o, c + 32 * q + 16 + o))
                {
                    w = {};
                    return false;
                }
            }
        }
        for (int32_t o = 0; o < 16; o++)
            c[2 * w.quads * 16 + o] = plan->bias_i[size_t(base + o)];
    }
    return true;
}

// Everything a resampling needs but its buffers: the same sizes, method, parameter and type
// make the same tables.
struct resample_tables
{
    int32_t source_width, source_height;
    uint32_t working_type;
    int32_t width, height;
    double kernel_parameter;
    int32_t method;
    coefficients kind;
    axis_plan columns, rows;
    std::vector<int32_t> nearest_index; // width column indices, then height row indices
};

void build_nearest_index(int32_t *out, int32_t s, int32_t d)
{
    for (int32_t i = 0; i < d; i++)
        out[i] = d == 1 ? 0 : int32_t(((int64_t(d) - 1) / 2 + int64_t(i) * (s - 1)) / (d - 1));
}

bool build_resample_tables(resample_tables *t)
{
    try
    {
        if (t->method == resample_nearest)
        {
            t->nearest_index.resize(size_t(t->width) + size_t(t->height));
            build_nearest_index(t->nearest_index.data(), t->source_width, t->width);
            build_nearest_index(t->nearest_index.data() + t->width, t->source_height, t->height);
            return false;
        }
        const uint32_t type = t->working_type;
        t->kind = type == pixel_type_float_gray || type == pixel_type_float_rgb ? coefficients::single
                  : type == pixel_type_gray8 || type == pixel_type_rgb24        ? coefficients::integer
                                                                                : coefficients::wide;
        auto build = [t](coefficients kind)
        {
            return build_axis_plan(&t->columns, t->source_width, t->width, false, t->method, t->kernel_parameter,
                                   kind) ||
                   build_axis_plan(&t->rows, t->source_height, t->height, true, t->method, t->kernel_parameter, kind);
        };
        if (build(t->kind))
        {
            t->columns = {};
            t->rows = {};
            t->kind = coefficients::real;
            build(t->kind);
        }
        // The tables of every kernel the processor has: the level of kernels used can change
        // (for tests) while the tables are kept.
        if (t->kind == coefficients::integer && (type == pixel_type_gray8 || type == pixel_type_rgb24) &&
            !t->columns.copy && processor_has_wide_resample())
            build_wide_column_groups(&t->columns, t->width, type == pixel_type_rgb24 ? 3 : 1);
        if (t->kind == coefficients::integer && type == pixel_type_gray8 && !t->columns.copy)
            gray_column_groups(&t->columns, t->width);
        if (t->kind == coefficients::integer && type == pixel_type_rgb24 && !t->columns.copy)
            rgb_column_pairs(&t->columns, t->width);
        if (t->kind == coefficients::wide && type == pixel_type_rgb48 && !t->columns.copy)
        {
            // Every output must fit the 32-bit sums, or none takes the vector path.
            axis_plan &p = t->columns;
            p.split.resize(size_t(t->width));
            for (int32_t i = 0; i < t->width; i++)
                if (!split_wide_coefficients(p.coef_l.data() + size_t(i) * size_t(p.taps), p.taps, p.bias_l[size_t(i)],
                                             &p.split[size_t(i)]))
                {
                    p.split.clear();
                    break;
                }
        }
    }
    catch (const std::bad_alloc &)
    {
        return true;
    }
    return false;
}

// ---- sample arithmetic -----------------------------------------------------------------------

template<typename T>
constexpr int32_t sample_max = std::is_same_v<T, uint8_t> ? 255 : 65535;

template<typename T>
inline T finish_sample(int32_t acc, int32_t bias, int32_t shift)
{
    return T(std::clamp((acc + bias) >> shift, 0, sample_max<T>));
}

template<typename T>
inline T finish_sample(int64_t acc, int64_t bias, int32_t shift)
{
    return T(std::clamp<int64_t>((acc + bias) >> shift, 0, sample_max<T>));
}

template<typename T>
inline T finish_sample(double acc, double bias, int32_t)
{
    return T(std::clamp(acc + bias, 0.0, double(sample_max<T>)));
}

template<typename T>
inline T finish_sample(float acc, float, int32_t)
{
    return acc;
}

// ---- vertical pass ---------------------------------------------------------------------------

constexpr int32_t chunk_samples = 1024;

// out[j] = the weighted sum of rows[k][j] over the taps, finished.
template<typename T, typename Coef>
inline void filter_rows_of(const T *const *rows, const Coef *c, int32_t taps, Coef bias, int32_t shift, T *out,
                           int32_t n)
{
    Coef acc[chunk_samples];
    for (int32_t start = 0; start < n; start += chunk_samples)
    {
        const int32_t m = std::min(chunk_samples, n - start);
        const T *__restrict r0 = rows[0] + start;
        const Coef c0 = c[0];
        for (int32_t j = 0; j < m; j++)
            acc[j] = c0 * Coef(r0[j]);
        for (int32_t k = 1; k < taps; k++)
        {
            const T *__restrict r = rows[k] + start;
            const Coef ck = c[k];
            for (int32_t j = 0; j < m; j++)
                acc[j] += ck * Coef(r[j]);
        }
        T *__restrict o = out + start;
        for (int32_t j = 0; j < m; j++)
            o[j] = finish_sample<T>(acc[j], bias, shift);
    }
}

PIXEL_LOOP_CLONES void filter_rows_plain(const uint8_t *const *rows, const int32_t *c, int32_t taps, int32_t bias,
                                         int32_t shift, uint8_t *out, int32_t n)
{
    filter_rows_of(rows, c, taps, bias, shift, out, n);
}

#if defined(__x86_64__)
// The same sums as filter_rows_of, 32 samples at a time: two taps' bytes are interleaved as
// 16-bit pairs and multiplied by their two 16-bit coefficients in one multiply-add.  Returns the
// samples done; the rest are left to the plain loop.
__attribute__((target("avx2"))) int32_t filter_rows_avx2(const uint8_t *const *rows, const int32_t *c, int32_t taps,
                                                         int32_t bias, int32_t shift, uint8_t *out, int32_t n)
{
    const __m256i zero = _mm256_setzero_si256(), b = _mm256_set1_epi32(bias);
    const __m128i by = _mm_cvtsi32_si128(shift);
    int32_t j = 0;
    for (; j + 32 <= n; j += 32)
    {
        __m256i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
        for (int32_t k = 0; k < taps; k += 2)
        {
            const bool pair = k + 1 < taps;
            const uint8_t *r1 = pair ? rows[k + 1] : rows[k];
            const uint32_t c0 = uint16_t(int16_t(c[k])), c1 = pair ? uint16_t(int16_t(c[k + 1])) : 0;
            const __m256i cc = _mm256_set1_epi32(int32_t(c0 | c1 << 16));
            const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[k] + j));
            const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(r1 + j));
            const __m256i lo = _mm256_unpacklo_epi8(x0, x1), hi = _mm256_unpackhi_epi8(x0, x1);
            s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), cc));
            s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), cc));
            s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), cc));
            s3 = _mm256_add_epi32(s3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), cc));
        }
        s0 = _mm256_sra_epi32(_mm256_add_epi32(s0, b), by);
        s1 = _mm256_sra_epi32(_mm256_add_epi32(s1, b), by);
        s2 = _mm256_sra_epi32(_mm256_add_epi32(s2, b), by);
        s3 = _mm256_sra_epi32(_mm256_add_epi32(s3, b), by);
        // The in-lane unpacks and packs undo each other, so the bytes come back in order.
        const __m256i v = _mm256_packus_epi16(_mm256_packs_epi32(s0, s1), _mm256_packs_epi32(s2, s3));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + j), v);
    }
    return j;
}
#endif

#if defined(__x86_64__)
// 64 samples of filter_rows_wide_of from j on; M: the last step, which reads and writes only
// what is left of the row (m).
template<int P, bool M>
RESAMPLE_WIDE inline void filter_rows_wide_step(const uint8_t *const *r, const __m512i *k, int32_t pairs,
                                                __m512i bias, __m128i by, uint8_t *out, int32_t j, __mmask64 m)
{
    // Masked forms: GCC 12's unmasked ones start from an undefined vector, which it reports
    // once inlined into a loop.
    constexpr __mmask16 all = 0xffff;
    const __m512i zero = _mm512_setzero_si512();
    __m512i a[4] = {bias, bias, bias, bias};
    for (int32_t q = 0; q < (P ? P : pairs); q++)
    {
        const uint8_t *p0 = r[2 * q] + j, *p1 = r[2 * q + 1] + j;
        const __m512i x0 = M ? _mm512_maskz_loadu_epi8(m, p0) : _mm512_loadu_si512(p0);
        const __m512i x1 = M ? _mm512_maskz_loadu_epi8(m, p1) : _mm512_loadu_si512(p1);
        const __m512i t0 = _mm512_unpacklo_epi8(x0, x1), t1 = _mm512_unpackhi_epi8(x0, x1);
        a[0] = _mm512_dpwssd_epi32(a[0], _mm512_unpacklo_epi8(t0, zero), k[q]);
        a[1] = _mm512_dpwssd_epi32(a[1], _mm512_unpackhi_epi8(t0, zero), k[q]);
        a[2] = _mm512_dpwssd_epi32(a[2], _mm512_unpacklo_epi8(t1, zero), k[q]);
        a[3] = _mm512_dpwssd_epi32(a[3], _mm512_unpackhi_epi8(t1, zero), k[q]);
    }
    for (int i = 0; i < 4; i++)
        a[i] = _mm512_maskz_sra_epi32(all, a[i], by);
    // The in-lane unpacks and packs undo each other, so the bytes come back in order.
    const __m512i v = _mm512_packus_epi16(_mm512_packs_epi32(a[0], a[1]), _mm512_packs_epi32(a[2], a[3]));
    if constexpr (M)
        _mm512_mask_storeu_epi8(out + j, m, v);
    else
        _mm512_storeu_si512(out + j, v);
}

// The same sums as filter_rows_of, 64 samples at a time: two taps' samples widened into each
// 32-bit lane and multiplied by both coefficients in one step, the bias as the start.  P pairs of
// taps (0: pairs at run time), whose coefficients are broadcast once per row.
template<int P>
RESAMPLE_WIDE void filter_rows_wide_of(const uint8_t *const *r, const int32_t *w, int32_t pairs, int32_t bias,
                                       int32_t shift, uint8_t *out, int32_t n)
{
    __m512i k[32];
    for (int32_t q = 0; q < (P ? P : pairs); q++)
        k[q] = _mm512_set1_epi32(w[q]);
    const __m512i b = _mm512_set1_epi32(bias);
    const __m128i by = _mm_cvtsi32_si128(shift);
    int32_t j = 0;
    for (; j + 64 <= n; j += 64)
        filter_rows_wide_step<P, false>(r, k, pairs, b, by, out, j, ~__mmask64(0));
    if (j < n)
        filter_rows_wide_step<P, true>(r, k, pairs, b, by, out, j, (__mmask64(1) << (n - j)) - 1);
}

// Returns the samples done: all, or 0 when a coefficient does not fit 16 bits.
RESAMPLE_WIDE int32_t filter_rows_wide(const uint8_t *const *rows, const int32_t *c, int32_t taps, int32_t bias,
                                       int32_t shift, uint8_t *out, int32_t n)
{
    constexpr int32_t most_pairs = 32;
    const int32_t pairs = (taps + 1) / 2;
    if (pairs > most_pairs)
        return 0;
    const uint8_t *r[2 * most_pairs];
    int32_t w[most_pairs];
    for (int32_t q = 0; q < pairs; q++)
    {
        const int32_t c0 = c[2 * q], c1 = 2 * q + 1 < taps ? c[2 * q + 1] : 0;
        if (c0 < -32768 || c0 > 32767 || c1 < -32768 || c1 > 32767)
            return 0;
        w[q] = int32_t(uint32_t(uint16_t(c0)) | (uint32_t(uint16_t(c1)) << 16));
        r[2 * q] = rows[2 * q];
        r[2 * q + 1] = 2 * q + 1 < taps ? rows[2 * q + 1] : rows[2 * q];
    }
    switch (pairs)
    {
    case 2: filter_rows_wide_of<2>(r, w, pairs, bias, shift, out, n); break;
    case 3: filter_rows_wide_of<3>(r, w, pairs, bias, shift, out, n); break;
    default: filter_rows_wide_of<0>(r, w, pairs, bias, shift, out, n); break;
    }
    return n;
}
#endif

void filter_rows(const uint8_t *const *rows, const int32_t *c, int32_t taps, int32_t bias, int32_t shift,
                 uint8_t *out, int32_t n)
{
#if defined(__x86_64__)
    if (!has_avx2_resample())
        return filter_rows_plain(rows, c, taps, bias, shift, out, n);
    int32_t j = taps > 2 && has_wide_resample() ? filter_rows_wide(rows, c, taps, bias, shift, out, n) : 0;
    if (j == 0)
        j = filter_rows_avx2(rows, c, taps, bias, shift, out, n);
#else
    int32_t j = 0;
#endif
    for (; j < n; j++)
    {
        int32_t acc = 0;
        for (int32_t k = 0; k < taps; k++)
            acc += c[k] * int32_t(rows[k][j]);
        out[j] = finish_sample<uint8_t>(acc, bias, shift);
    }
}
PIXEL_LOOP_CLONES void filter_rows(const uint8_t *const *rows, const double *c, int32_t taps, double bias,
                                   int32_t shift, uint8_t *out, int32_t n)
{
    filter_rows_of(rows, c, taps, bias, shift, out, n);
}
PIXEL_LOOP_CLONES void filter_rows(const uint16_t *const *rows, const double *c, int32_t taps, double bias,
                                   int32_t shift, uint16_t *out, int32_t n)
{
    filter_rows_of(rows, c, taps, bias, shift, out, n);
}
PIXEL_LOOP_CLONES void filter_rows_plain(const uint16_t *const *rows, const int64_t *c, int32_t taps, int64_t bias,
                                         int32_t shift, uint16_t *out, int32_t n)
{
    filter_rows_of(rows, c, taps, bias, shift, out, n);
}

#if defined(__x86_64__)
// filter_rows_of's sums for 16-bit samples, 16 at a time (split_coefficients).  Returns the
// samples done; false when the taps do not fit the 32-bit sums.
__attribute__((target("avx2"))) bool filter_rows16_avx2(const uint16_t *const *rows, const int64_t *c, int32_t taps,
                                                        int64_t bias, uint16_t *out, int32_t n, int32_t *done)
{
    split_coefficients split;
    if (!split_wide_coefficients(c, taps, bias, &split))
        return false;
    const int16_t *high = split.high, *low = split.low;
    const __m256i flip = _mm256_set1_epi16(int16_t(-32768));
    const __m256i a0 = _mm256_set1_epi32(split.high_base);
    const __m256i b0 = _mm256_set1_epi32(split.low_base);
    int32_t j = 0;
    for (; j + 16 <= n; j += 16)
    {
        __m256i a_lo = a0, a_hi = a0, b_lo = b0, b_hi = b0;
        for (int32_t k = 0; k < taps; k += 2)
        {
            const bool pair = k + 1 < taps;
            const uint16_t *r1 = pair ? rows[k + 1] : rows[k];
            const __m256i ch =
                _mm256_set1_epi32(int32_t(uint32_t(uint16_t(high[k])) | uint32_t(uint16_t(high[k + 1])) << 16));
            const __m256i cl =
                _mm256_set1_epi32(int32_t(uint32_t(uint16_t(low[k])) | uint32_t(uint16_t(low[k + 1])) << 16));
            const __m256i x0 =
                _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[k] + j)), flip);
            const __m256i x1 = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(r1 + j)), flip);
            const __m256i lo = _mm256_unpacklo_epi16(x0, x1), hi = _mm256_unpackhi_epi16(x0, x1);
            a_lo = _mm256_add_epi32(a_lo, _mm256_madd_epi16(lo, ch));
            a_hi = _mm256_add_epi32(a_hi, _mm256_madd_epi16(hi, ch));
            b_lo = _mm256_add_epi32(b_lo, _mm256_madd_epi16(lo, cl));
            b_hi = _mm256_add_epi32(b_hi, _mm256_madd_epi16(hi, cl));
        }
        a_lo = _mm256_srai_epi32(_mm256_add_epi32(a_lo, _mm256_srai_epi32(b_lo, 8)), 14);
        a_hi = _mm256_srai_epi32(_mm256_add_epi32(a_hi, _mm256_srai_epi32(b_hi, 8)), 14);
        // The in-lane unpacks and pack undo each other.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + j), _mm256_packus_epi32(a_lo, a_hi));
    }
    *done = j;
    return true;
}
#endif

void filter_rows(const uint16_t *const *rows, const int64_t *c, int32_t taps, int64_t bias, int32_t shift,
                 uint16_t *out, int32_t n)
{
#if defined(__x86_64__)
    int32_t done = 0;
    if (has_avx2_resample() && shift == 22 && filter_rows16_avx2(rows, c, taps, bias, out, n, &done))
    {
        for (; done < n; done++)
        {
            int64_t acc = 0;
            for (int32_t k = 0; k < taps; k++)
                acc += c[k] * int64_t(rows[k][done]);
            out[done] = finish_sample<uint16_t>(acc, bias, shift);
        }
        return;
    }
#endif
    filter_rows_plain(rows, c, taps, bias, shift, out, n);
}
PIXEL_LOOP_CLONES void filter_rows(const float *const *rows, const float *c, int32_t taps, float bias, int32_t shift,
                                   float *out, int32_t n)
{
    filter_rows_of(rows, c, taps, bias, shift, out, n);
}

template<typename Coef>
const std::vector<Coef> &coefficients_of(const axis_plan &p)
{
    if constexpr (std::is_same_v<Coef, int32_t>)
        return p.coef_i;
    else if constexpr (std::is_same_v<Coef, int64_t>)
        return p.coef_l;
    else if constexpr (std::is_same_v<Coef, double>)
        return p.coef_d;
    else
        return p.coef_f;
}

template<typename Coef>
Coef bias_of(const axis_plan &p, int32_t i)
{
    if constexpr (std::is_same_v<Coef, int32_t>)
        return p.bias_i[size_t(i)];
    else if constexpr (std::is_same_v<Coef, int64_t>)
        return p.bias_l[size_t(i)];
    else if constexpr (std::is_same_v<Coef, double>)
        return p.bias_d[size_t(i)];
    else
        return 0;
}

// Per band: the intermediate row and the vertical taps of the current row.
struct column_scratch
{
    std::vector<uint8_t> row;
    std::vector<const uint8_t *> rows;
    std::vector<uint8_t> weights; // taps coefficients
};

// The intermediate row for destination row y: a source row in place, or filtered into
// scratch->row.
template<typename T, int C, typename Coef>
const T *resample_column(const resample_tables &t, const pixel_buffer *s, int32_t y, column_scratch *scratch)
{
    const axis_plan &p = t.rows;
    if (p.copy)
        return reinterpret_cast<const T *>(s->rows[y]);
    const Coef *c = coefficients_of<Coef>(p).data() + size_t(y) * size_t(p.taps);
    const int32_t first = p.first[size_t(y)];
    auto **rows = reinterpret_cast<const T **>(scratch->rows.data());
    Coef *w = reinterpret_cast<Coef *>(scratch->weights.data());
    int32_t taps = 0;
    for (int32_t k = 0; k < p.taps; k++)
        if (c[k] != 0)
        {
            rows[taps] = reinterpret_cast<const T *>(s->rows[first + k]);
            w[taps++] = c[k];
        }
    // One tap of full weight is the source row itself.
    const Coef unit = std::is_integral_v<Coef> ? Coef(int64_t(1) << p.shift) : Coef(1);
    if (taps == 1 && w[0] == unit)
        return rows[0];
    T *out = reinterpret_cast<T *>(scratch->row.data());
    const int32_t n = t.source_width * C;
    if (taps == 0)
        std::memset(out, 0, sizeof(T) * size_t(n));
    else
        filter_rows(rows, w, taps, bias_of<Coef>(p, y), p.shift, out, n);
    return out;
}

// ---- horizontal pass -------------------------------------------------------------------------

// N taps per output (0: p.taps at run time), C channels.
template<typename T, int C, typename Coef, int N>
inline void filter_columns_of(const axis_plan &p, const T *__restrict src, T *__restrict dst, int32_t from,
                              int32_t width)
{
    const int32_t n = N ? N : p.taps;
    const Coef *coef = coefficients_of<Coef>(p).data();
    const int32_t *first = p.first.data();
    for (int32_t i = from; i < width; i++)
    {
        const T *in = src + size_t(first[i]) * C;
        const Coef *c = coef + size_t(i) * size_t(n);
        Coef acc[C] = {};
        for (int32_t k = 0; k < n; k++)
            for (int ch = 0; ch < C; ch++)
                acc[ch] += c[k] * Coef(in[k * C + ch]);
        const Coef bias = bias_of<Coef>(p, i);
        for (int ch = 0; ch < C; ch++)
            dst[size_t(i) * C + ch] = finish_sample<T>(acc[ch], bias, p.shift);
    }
}

#if defined(__x86_64__)
// Two outputs of filter_columns_rgb24_avx2, o and o + 1 (o even), one per lane, summed and shifted.
__attribute__((target("avx2"))) inline __m256i rgb24_two_outputs(const axis_plan &p, const uint8_t *src, int32_t o,
                                                                 __m256i pixels, __m256i pairs, __m128i by)
{
    const int32_t n = p.taps_h;
    const int32_t a = p.first[size_t(o)] * 3, b = p.first[size_t(o) + 1] * 3;
    const auto *w = reinterpret_cast<const __m256i *>(p.coef_p.data() + size_t(o / 2) * size_t(n) * 8);
    __m256i acc = _mm256_setzero_si256();
    for (int32_t k = 0; k < n; k += 4, w += 2)
    {
        const __m256i x = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(src + a + 3 * k))),
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + b + 3 * k)), 1);
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_shuffle_epi8(x, pixels), _mm256_loadu_si256(w)));
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_shuffle_epi8(x, pairs), _mm256_loadu_si256(w + 1)));
    }
    const __m256i bb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p.bias_p.data() + size_t(o / 2) * 8));
    return _mm256_sra_epi32(_mm256_add_epi32(acc, bb), by);
}

// 8-bit RGB across the row, four taps at a time, four outputs at once (two per register, one per
// 128-bit lane): the twelve bytes of four pixels become the 16-bit pairs
// (R0 R1 G0 G1 B0 B1 . . | R2 R3 ...) for one multiply-add with their coefficients.  The sums are
// filter_columns_of's.  Returns the outputs done: those whose reads stay inside the row.
__attribute__((target("avx2"))) int32_t filter_columns_rgb24_avx2(const axis_plan &p, const uint8_t *src,
                                                                  uint8_t *dst, int32_t width, int32_t row_bytes)
{
    const __m256i pixels =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, -1, 3, -1, 1, -1, 4, -1, 2, -1, 5, -1, -1, -1, -1, -1));
    const __m256i pairs =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(6, -1, 9, -1, 7, -1, 10, -1, 8, -1, 11, -1, -1, -1, -1, -1));
    // After the packs the lanes hold outputs 0, 2 and 1, 3 as RGBx: into order, then packed.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0);
    const __m128i squeeze = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i by = _mm_cvtsi32_si128(p.shift);
    const int32_t n = p.taps_h;
    const int32_t *first = p.first.data();
    // The last read of an output starts 3 (n - 4) bytes after its first pixel and is 16 bytes.
    const int32_t reach = 3 * (n - 4) + 16;
    int32_t i = 0;
    for (; i + 3 < width; i += 4)
    {
        // The first taps need not rise with the output (edge outputs drop their zero taps).
        if (std::max({first[i], first[i + 1], first[i + 2], first[i + 3]}) * 3 + reach > row_bytes)
            break;
        const __m256i v =
            _mm256_packus_epi16(_mm256_packs_epi32(rgb24_two_outputs(p, src, i, pixels, pairs, by),
                                                   rgb24_two_outputs(p, src, i + 2, pixels, pairs, by)),
                                _mm256_setzero_si256());
        const __m128i bytes = _mm_shuffle_epi8(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, order)), squeeze);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + size_t(i) * 3), bytes);
        const uint32_t last = uint32_t(_mm_extract_epi32(bytes, 2));
        std::memcpy(dst + size_t(i) * 3 + 8, &last, 4);
    }
    return i;
}
#endif

#if defined(__x86_64__)
// 8-bit gray across the row, eight outputs at once: each output's four bytes per step come in one
// word and are unpacked to 16 bits for a multiply-add with coef_g; a horizontal add puts the
// eight sums in order.  The sums are filter_columns_of's.  Returns the outputs done: whole
// groups whose reads stay inside the row.
__attribute__((target("avx2"))) int32_t filter_columns_gray8_avx2(const axis_plan &p, const uint8_t *src, uint8_t *dst,
                                                                  int32_t width, int32_t row_bytes)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m128i by = _mm_cvtsi32_si128(p.shift);
    const int32_t n = p.taps_h;
    const int16_t *coef = p.coef_g.data();
    const int32_t *first = p.first.data(), *bias = p.bias_i.data();
    int32_t i = 0;
    for (; i + 8 <= width; i += 8)
    {
        // The first taps need not rise with the output (edge outputs drop their zero taps).
        if (*std::max_element(first + i, first + i + 8) + n > row_bytes)
            break;
        const int16_t *c = coef + size_t(i) * size_t(n);
        __m256i lo = zero, hi = zero;
        for (int32_t k = 0; k < n; k += 4, c += 32)
        {
            // Eight plain loads: a gather is slower on some processors, AMD's among them.
            int32_t words[8];
            for (int32_t j = 0; j < 8; j++)
                std::memcpy(&words[j], src + k + first[i + j], 4);
            const __m256i x =
                _mm256_setr_epi32(words[0], words[1], words[2], words[3], words[4], words[5], words[6], words[7]);
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi8(x, zero),
                                                        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c))));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi8(x, zero),
                                                        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(c + 16))));
        }
        __m256i sum = _mm256_hadd_epi32(lo, hi);
        sum = _mm256_add_epi32(sum, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bias + i)));
        sum = _mm256_sra_epi32(sum, by);
        const __m256i v = _mm256_packus_epi16(_mm256_packs_epi32(sum, sum), zero);
        const uint32_t a = uint32_t(_mm256_extract_epi32(v, 0)), b = uint32_t(_mm256_extract_epi32(v, 4));
        std::memcpy(dst + i, &a, 4);
        std::memcpy(dst + i + 4, &b, 4);
    }
    return i;
}
#endif

#if defined(__x86_64__)
// 16-bit RGB across the row, four taps at a time (split_coefficients): each lane holds two pixels
// as the signed 16-bit pairs (R0 R1 G0 G1 B0 B1 . .), multiplied by the halves of their two
// coefficients.  Returns the outputs done: those whose reads stay inside the row.
__attribute__((target("avx2"))) int32_t filter_columns_rgb48_avx2(const axis_plan &p, const uint16_t *src,
                                                                  uint16_t *dst, int32_t width, int32_t row_bytes)
{
    const __m256i pairs =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1));
    // Four taps' coefficients in both lanes: lane 0 takes the first two, lane 1 the last two.
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, -1, -1, -1, -1, 4, 5, 6, 7, 4, 5, 6, 7,
                                            4, 5, 6, 7, -1, -1, -1, -1);
    const __m256i flip = _mm256_set1_epi16(int16_t(-32768));
    const int32_t n = (p.taps + 3) & ~3;
    const int32_t *first = p.first.data();
    int32_t i = 0;
    for (; i < width; i++)
    {
        // The last read starts at pixel first + n - 2 and is 16 bytes.
        if (6 * (first[i] + n - 2) + 16 > row_bytes)
            break;
        const uint8_t *in = reinterpret_cast<const uint8_t *>(src + size_t(first[i]) * 3);
        const split_coefficients &c = p.split[size_t(i)];
        __m256i a = _mm256_setzero_si256(), b = a;
        for (int32_t k = 0; k < n; k += 4)
        {
            const __m256i x = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 6 * k))),
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 6 * k + 12)), 1);
            const __m256i v = _mm256_shuffle_epi8(_mm256_xor_si256(x, flip), pairs);
            int64_t high, low;
            std::memcpy(&high, c.high + k, 8);
            std::memcpy(&low, c.low + k, 8);
            a = _mm256_add_epi32(a, _mm256_madd_epi16(v, _mm256_shuffle_epi8(_mm256_set1_epi64x(high), spread)));
            b = _mm256_add_epi32(b, _mm256_madd_epi16(v, _mm256_shuffle_epi8(_mm256_set1_epi64x(low), spread)));
        }
        const __m128i a4 = _mm_add_epi32(_mm_add_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1)),
                                         _mm_set1_epi32(c.high_base));
        const __m128i b4 = _mm_add_epi32(_mm_add_epi32(_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1)),
                                         _mm_set1_epi32(c.low_base));
        const __m128i r = _mm_srai_epi32(_mm_add_epi32(a4, _mm_srai_epi32(b4, 8)), 14);
        const uint64_t samples = uint64_t(_mm_cvtsi128_si64(_mm_packus_epi32(r, r)));
        std::memcpy(dst + size_t(i) * 3, &samples, 6);
    }
    return i;
}
#endif

#if defined(__x86_64__)
// One channel of a group of filter_columns_wide: the sixteen samples, held to 0..255 where
// negative coefficients can take them outside (otherwise the coefficients' sum of one and a bias
// below one keep them there).
template<bool Negative>
RESAMPLE_WIDE inline __m512i wide_column_channel(__m512i lo, __m512i hi, const uint8_t *at, const int32_t *c,
                                                 int32_t quads, __m512i bias, __m128i by)
{
    constexpr __mmask16 all = 0xffff;
    __m512i a = _mm512_setzero_si512(), b = bias;
    for (int32_t q = 0; q < quads; q++)
    {
        const __m512i x = _mm512_permutex2var_epi8(lo, _mm512_loadu_si512(at + q * 64), hi);
        a = _mm512_dpbusd_epi32(a, x, _mm512_loadu_si512(c + 32 * q));
        b = _mm512_dpbusd_epi32(b, x, _mm512_loadu_si512(c + 32 * q + 16));
    }
    a = _mm512_maskz_sra_epi32(all, _mm512_add_epi32(a, _mm512_maskz_srai_epi32(all, b, 7)), by);
    if constexpr (Negative)
        a = _mm512_maskz_min_epi32(all, _mm512_maskz_max_epi32(all, a, _mm512_setzero_si512()), _mm512_set1_epi32(255));
    return a;
}

// The low three bytes of each of sixteen 32-bit pixels, packed.
alignas(64) constexpr uint8_t squeeze_bytes[64] = {
    0,  1,  2,  4,  5,  6,  8,  9,  10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28,
    29, 30, 32, 33, 34, 36, 37, 38, 40, 41, 42, 44, 45, 46, 48, 49, 50, 52, 53, 54, 56, 57,
    58, 60, 61, 62, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};

// Brings lines from..to - 1 of the rows ahead into the cache; returns to.
inline int32_t fetch_rows_ahead(const rows_ahead &ahead, int32_t from, int32_t to)
{
    for (int32_t line = from; line < to; line++)
        for (int32_t k = 0; k < ahead.count; k++)
            _mm_prefetch(reinterpret_cast<const char *>(ahead.rows[k]) + 64 * line, _MM_HINT_T0);
    return std::max(from, to);
}

// One group of filter_columns_wide: its sixteen outputs from the 128-byte window lo, hi.  Whole:
// an RGB group may store 64 bytes, running over the next group's first 16, which it then writes;
// otherwise it stores its 48 alone.
template<int C, int Q, bool Negative, bool Whole>
RESAMPLE_WIDE inline void wide_column_group(__m512i lo, __m512i hi, const uint8_t *at, const int32_t *c,
                                            int32_t quads, __m128i by, uint8_t *out)
{
    // Masked forms throughout: GCC 12's unmasked ones start from an undefined vector, which it
    // reports once inlined into a loop.
    constexpr __mmask16 all = 0xffff;
    const __m512i bias = _mm512_loadu_si512(c + 2 * quads * 16);
    const __m512i first = wide_column_channel<Negative>(lo, hi, at, c, quads, bias, by);
    if constexpr (C == 3)
    {
        const __m512i second = wide_column_channel<Negative>(lo, hi, at + quads * 64, c, quads, bias, by);
        const __m512i third = wide_column_channel<Negative>(lo, hi, at + 2 * quads * 64, c, quads, bias, by);
        // An or of three.
        const __m512i pixels = _mm512_ternarylogic_epi32(first, _mm512_maskz_slli_epi32(all, second, 8),
                                                         _mm512_maskz_slli_epi32(all, third, 16), 0xfe);
        const __m512i bytes =
            _mm512_maskz_permutexvar_epi8(~__mmask64(0), _mm512_load_si512(squeeze_bytes), pixels);
        if constexpr (Whole)
            _mm512_storeu_si512(out, bytes);
        else
            _mm512_mask_storeu_epi8(out, (__mmask64(1) << 48) - 1, bytes);
    }
    else
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm512_maskz_cvtepi32_epi8(all, first));
}

// 8-bit samples across the row, sixteen outputs a step (wide_column_groups): per channel the
// outputs' taps are gathered from the group's 128-byte window four at a time, for the byte
// multiply-adds of split_byte_taps.  The sums are filter_columns_of's.  Does the whole row.  Q is
// the number of four-tap steps (0: w.quads at run time).
template<int C, int Q, bool Negative>
RESAMPLE_WIDE int32_t filter_columns_wide(const axis_plan &p, const uint8_t *src, uint8_t *dst, int32_t row_bytes,
                                          const rows_ahead &ahead)
{
    const wide_column_groups &w = p.wide;
    const int32_t groups = int32_t(w.start.size()), quads = Q ? Q : w.quads, width = w.last + 16;
    const __m128i by = _mm_cvtsi32_si128(p.shift - 7);
    const size_t pattern_bytes = size_t(C) * size_t(quads) * 64, coef_ints = size_t(2 * quads + 1) * 16;
    const int32_t *start = w.start.data();
    const uint16_t *pattern = w.pattern.data();
    // The groups whose window lies inside the row and whose whole store stops short of its end
    // (not the last, which overlaps the one before): plain loads and stores.
    int32_t inside = groups - 1;
    while (inside > 0 && (start[inside - 1] + 128 > row_bytes || (inside - 1) * 16 * C + 64 > width * C))
        inside--;
    // The rows ahead, spread evenly over those groups: after group g, lines up to
    // (g + 1) * lines / inside, counted in 1/65536 steps.
    const int32_t lines = ahead.count ? (ahead.bytes + 63) / 64 : 0;
    const int64_t step = inside ? (int64_t(lines) * 65536 + inside - 1) / inside : 0;
    int64_t due = 0;
    int32_t line = 0;
    int32_t g = 0;
    for (; g < inside; g++)
    {
        const uint8_t *window = src + start[g];
        const __m512i lo = _mm512_loadu_si512(window), hi = _mm512_loadu_si512(window + 64);
        due += step;
        line = fetch_rows_ahead(ahead, line, std::min(lines, int32_t(due >> 16)));
        wide_column_group<C, Q, Negative, true>(lo, hi, w.positions.data() + size_t(pattern[g]) * pattern_bytes,
                                                w.coef.data() + size_t(g) * coef_ints, quads, by,
                                                dst + size_t(g) * 16 * C);
    }
    fetch_rows_ahead(ahead, line, lines);
    for (; g < groups; g++)
    {
        const int32_t left = row_bytes - start[g];
        // Masked loads stop at the row's end; the positions never reach past it.
        const __mmask64 m0 = left >= 64 ? ~__mmask64(0) : (__mmask64(1) << left) - 1;
        const __mmask64 m1 = left >= 128 ? ~__mmask64(0) : left <= 64 ? 0 : (__mmask64(1) << (left - 64)) - 1;
        const __m512i lo = _mm512_maskz_loadu_epi8(m0, src + start[g]);
        const __m512i hi = _mm512_maskz_loadu_epi8(m1, src + start[g] + 64);
        uint8_t *out = dst + size_t(g + 1 < groups ? g * 16 : w.last) * C;
        wide_column_group<C, Q, Negative, false>(lo, hi, w.positions.data() + size_t(pattern[g]) * pattern_bytes,
                                                 w.coef.data() + size_t(g) * coef_ints, quads, by, out);
    }
    return width;
}

template<int C, bool Negative>
int32_t filter_columns_wide_of(const axis_plan &p, const uint8_t *src, uint8_t *dst, int32_t row_bytes,
                               const rows_ahead &ahead)
{
    switch (p.wide.quads)
    {
    case 1: return filter_columns_wide<C, 1, Negative>(p, src, dst, row_bytes, ahead);
    case 2: return filter_columns_wide<C, 2, Negative>(p, src, dst, row_bytes, ahead);
    default: return filter_columns_wide<C, 0, Negative>(p, src, dst, row_bytes, ahead);
    }
}
#endif

template<typename T, int C, typename Coef>
void filter_columns(const axis_plan &p, const T *src, T *dst, int32_t width, int32_t row_bytes, const rows_ahead &ahead)
{
#if defined(__x86_64__)
    if constexpr (std::is_same_v<T, uint8_t> && (C == 1 || C == 3) && std::is_same_v<Coef, int32_t>)
        if (p.wide.quads && has_wide_resample())
        {
            const int32_t done = p.wide.negative ? filter_columns_wide_of<C, true>(p, src, dst, row_bytes, ahead)
                                                 : filter_columns_wide_of<C, false>(p, src, dst, row_bytes, ahead);
            filter_columns_of<T, C, Coef, 0>(p, src, dst, done, width);
            return;
        }
    if constexpr (std::is_same_v<T, uint8_t> && C == 3 && std::is_same_v<Coef, int32_t>)
    {
        if (has_avx2_resample() && !p.coef_p.empty())
        {
            const int32_t done = filter_columns_rgb24_avx2(p, src, dst, width, row_bytes);
            // The last outputs, whose four-tap reads would pass the row's end.
            filter_columns_of<T, C, Coef, 0>(p, src, dst, done, width);
            return;
        }
    }
    if constexpr (std::is_same_v<T, uint16_t> && C == 3 && std::is_same_v<Coef, int64_t>)
    {
        if (has_avx2_resample() && !p.split.empty())
        {
            const int32_t done = filter_columns_rgb48_avx2(p, src, dst, width, row_bytes);
            filter_columns_of<T, C, Coef, 0>(p, src, dst, done, width);
            return;
        }
    }
    if constexpr (std::is_same_v<T, uint8_t> && C == 1 && std::is_same_v<Coef, int32_t>)
    {
        if (has_avx2_resample() && !p.coef_g.empty())
        {
            const int32_t done = filter_columns_gray8_avx2(p, src, dst, width, row_bytes);
            filter_columns_of<T, C, Coef, 0>(p, src, dst, done, width);
            return;
        }
    }
#endif
    switch (p.taps)
    {
    case 2: filter_columns_of<T, C, Coef, 2>(p, src, dst, 0, width); break;
    case 4: filter_columns_of<T, C, Coef, 4>(p, src, dst, 0, width); break;
    case 6: filter_columns_of<T, C, Coef, 6>(p, src, dst, 0, width); break;
    case 8: filter_columns_of<T, C, Coef, 8>(p, src, dst, 0, width); break;
    default: filter_columns_of<T, C, Coef, 0>(p, src, dst, 0, width); break;
    }
}

// ---- row workers -----------------------------------------------------------------------------

// The source rows that output row y + 1 reads and row y does not, for the pass across row y to
// fetch a little at a time: the pass down the rows would otherwise wait on memory with the
// processor idle (a reduction by 2 reads two new rows per output row, all from memory).
rows_ahead rows_ahead_of(const axis_plan &p, const pixel_buffer *source, int32_t y, size_t bytes)
{
    rows_ahead a{};
    if (p.copy)
        return a;
    const int32_t next = p.first[size_t(y) + 1], end = next + p.taps;
    for (int32_t r = std::max(next, p.first[size_t(y)] + p.taps); r < end && a.count < rows_ahead::most; r++)
        a.rows[a.count++] = source->rows[r];
    a.bytes = int32_t(bytes);
    return a;
}

// One run: the shared tables and the buffers (the source after bilevel unpacking).
struct resample_job
{
    const resample_tables *tables;
    const pixel_buffer *source;
    pixel_buffer *destination;
};

template<typename T, int C, typename Coef>
uint8_t resample_band(progress_state *progress, const resample_job &job, int32_t first, int32_t last)
{
    const resample_tables &t = *job.tables;
    column_scratch scratch;
    try
    {
        if (!t.rows.copy)
        {
            scratch.row.resize(size_t(job.source->row_bytes));
            scratch.rows.resize(size_t(t.rows.taps));
            scratch.weights.resize(size_t(t.rows.taps) * sizeof(Coef));
        }
    }
    catch (const std::bad_alloc &)
    {
        return 1;
    }
    const size_t row_bytes = size_t(t.source_width) * sizeof(T) * C;
    for (int32_t y = first; y <= last; y++)
    {
        const T *row = resample_column<T, C, Coef>(t, job.source, y, &scratch);
        uint8_t *out = job.destination->rows[y];
        if (t.columns.copy)
            std::memcpy(out, row, row_bytes);
        else
            filter_columns<T, C, Coef>(t.columns, row, reinterpret_cast<T *>(out), t.width,
                                       t.source_width * int32_t(sizeof(T)) * C,
                                       y < last ? rows_ahead_of(t.rows, job.source, y, row_bytes) : rows_ahead{});
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

template<typename T, int C>
uint8_t resample_band_of(progress_state *progress, const resample_job &t, int32_t first, int32_t last)
{
    if constexpr (std::is_same_v<T, float>)
        return resample_band<T, C, float>(progress, t, first, last);
    else
    {
        if constexpr (std::is_same_v<T, uint8_t>)
            if (t.tables->kind == coefficients::integer)
                return resample_band<T, C, int32_t>(progress, t, first, last);
        if constexpr (std::is_same_v<T, uint16_t>)
            if (t.tables->kind == coefficients::wide)
                return resample_band<T, C, int64_t>(progress, t, first, last);
        return resample_band<T, C, double>(progress, t, first, last);
    }
}

uint8_t resample_rows_filtered(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const auto &t = *static_cast<const resample_job *>(data);
    switch (t.tables->working_type)
    {
    case pixel_type_gray8: return resample_band_of<uint8_t, 1>(progress, t, first, last);
    case pixel_type_rgb24: return resample_band_of<uint8_t, 3>(progress, t, first, last);
    case pixel_type_gray16: return resample_band_of<uint16_t, 1>(progress, t, first, last);
    case pixel_type_rgb48: return resample_band_of<uint16_t, 3>(progress, t, first, last);
    case pixel_type_float_gray: return resample_band_of<float, 1>(progress, t, first, last);
    case pixel_type_float_rgb: return resample_band_of<float, 3>(progress, t, first, last);
    default: return 1;
    }
}

template<int S>
void nearest_row(const uint8_t *__restrict in, uint8_t *__restrict out, const int32_t *columns, int32_t width,
                 int32_t source_width)
{
    int32_t x = 0;
    if constexpr (S == 3 && std::endian::native == std::endian::little)
    {
        // Eight pixels per step, each read as four bytes (so only while the fourth is still in
        // the row) and packed into three 8-byte stores.
        int32_t safe = width;
        while (safe > 0 && columns[safe - 1] + 1 >= source_width)
            safe--;
        for (; x + 8 <= safe; x += 8)
        {
            uint64_t p[8];
            for (int k = 0; k < 8; k++)
            {
                uint32_t v;
                std::memcpy(&v, in + size_t(columns[x + k]) * 3, 4);
                p[k] = v & 0xffffff;
            }
            const uint64_t a = p[0] | p[1] << 24 | p[2] << 48;
            const uint64_t b = p[2] >> 16 | p[3] << 8 | p[4] << 32 | p[5] << 56;
            const uint64_t c = p[5] >> 8 | p[6] << 16 | p[7] << 40;
            uint8_t *o = out + size_t(x) * 3;
            std::memcpy(o, &a, 8);
            std::memcpy(o + 8, &b, 8);
            std::memcpy(o + 16, &c, 8);
        }
    }
    if constexpr (S == 1 && std::endian::native == std::endian::little)
        for (; x + 8 <= width; x += 8)
        {
            uint64_t v = 0;
            for (int k = 0; k < 8; k++)
                v |= uint64_t(in[columns[x + k]]) << (8 * k);
            std::memcpy(out + x, &v, 8);
        }
    for (; x < width; x++)
        for (int b = 0; b < S; b++)
            out[size_t(x) * S + b] = in[size_t(columns[x]) * S + b];
}

uint8_t resample_rows_nearest(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const auto &job = *static_cast<const resample_job *>(data);
    const resample_tables &t = *job.tables;
    const int size = get_pixel_size(t.working_type);
    const int32_t *columns = t.nearest_index.data(), *rows = columns + t.width;
    const size_t out_bytes = size_t(size) * size_t(t.width);
    for (int32_t y = first; y <= last; y++)
    {
        uint8_t *out = job.destination->rows[y];
        // Rows that repeat a source row repeat the row made before them.
        if (y > first && rows[y] == rows[y - 1])
            std::memcpy(out, job.destination->rows[y - 1], out_bytes);
        else
        {
            const uint8_t *in = job.source->rows[rows[y]];
            switch (size)
            {
            case 1: nearest_row<1>(in, out, columns, t.width, t.source_width); break;
            case 2: nearest_row<2>(in, out, columns, t.width, t.source_width); break;
            case 3: nearest_row<3>(in, out, columns, t.width, t.source_width); break;
            case 4: nearest_row<4>(in, out, columns, t.width, t.source_width); break;
            case 6: nearest_row<6>(in, out, columns, t.width, t.source_width); break;
            default: nearest_row<12>(in, out, columns, t.width, t.source_width); break;
            }
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// The tables of the last few resamplings.  Building them is serial work before any band starts,
// a millisecond or two for a photograph (most of it faulting in fresh heap pages), which held
// a run on four cores to half their speed; previews and batches repeat their sizes.
std::shared_ptr<const resample_tables> get_resample_tables(uint32_t type, int32_t source_width, int32_t source_height,
                                                           int32_t width, int32_t height, int32_t method,
                                                           double parameter)
{
    constexpr int kept_count = 4;
    static std::mutex lock;
    static std::shared_ptr<const resample_tables> kept[kept_count]; // the latest first
    auto same = [&](const resample_tables &t)
    {
        return t.working_type == type && t.source_width == source_width && t.source_height == source_height &&
               t.width == width && t.height == height && t.method == method &&
               std::memcmp(&t.kernel_parameter, &parameter, sizeof parameter) == 0;
    };
    {
        std::lock_guard<std::mutex> guard(lock);
        for (int i = 0; i < kept_count; i++)
            if (kept[i] && same(*kept[i]))
            {
                std::rotate(kept, kept + i, kept + i + 1);
                return kept[0];
            }
    }
    std::shared_ptr<resample_tables> t;
    try
    {
        t = std::make_shared<resample_tables>();
    }
    catch (const std::bad_alloc &)
    {
        return nullptr;
    }
    t->source_width = source_width;
    t->source_height = source_height;
    t->working_type = type;
    t->width = width;
    t->height = height;
    t->kernel_parameter = parameter;
    t->method = method;
    if (build_resample_tables(t.get()))
        return nullptr;
    std::lock_guard<std::mutex> guard(lock);
    std::rotate(kept, kept + kept_count - 1, kept + kept_count);
    kept[0] = t;
    return t;
}

// Holds a buffer that must be freed on every return.
struct resample_temporary
{
    pixel_buffer b{};
    ~resample_temporary() { free_pixel_buffer(&b); }
};

// Every pixel of every row is set.
bool unpack_bilevel(const pixel_buffer *source, pixel_buffer *gray)
{
    if (alloc_pixel_buffer_with_profile_for_overwrite(gray, pixel_type_gray8, source->width, source->height,
                                                      source->resolution, source->profile, source->profile_size,
                                                      source->tags))
        return true;
    for (int32_t y = 0; y < source->height; y++)
    {
        const uint8_t *in = source->rows[y];
        uint8_t *out = gray->rows[y];
        for (int32_t x = 0; x < source->width; x++)
            out[x] = get_bit(in, x) ? 255 : 0;
    }
    return false;
}

} // namespace

double resample_kernel(double x, double parameter, int method)
{
    x = std::fabs(x);
    switch (method)
    {
    case resample_bilinear: return x <= 1 ? 1 - x : 0;
    case resample_bicubic:
    {
        const double a = parameter;
        if (x <= 1)
            return ((a + 2) * x - (a + 3)) * x * x + 1;
        if (x <= 2)
            return ((a * x - 5 * a) * x + 8 * a) * x - 4 * a;
        return 0;
    }
    case resample_lanczos2: return lanczos(x, 2);
    case resample_lanczos3: return lanczos(x, 3);
    case resample_lanczos4: return lanczos(x, 4);
    default: return 0;
    }
}

int resample_weight(double value)
{
    // Held far inside an int, so that a wild kernel parameter cannot overflow the sums' bounds.
    const double w = value * 255;
    if (!(w > -1e6))
        return w != w ? 0 : -1000000;
    if (w > 1e6)
        return 1000000;
    return int(w);
}

void set_resample_vector_level(int level)
{
    resample_vector_level.store(level, std::memory_order_relaxed);
}

int resample_taps(int method)
{
    switch (method)
    {
    case resample_bilinear:
    case resample_bicubic:
    case resample_lanczos2: return 4;
    case resample_lanczos3: return 6;
    case resample_lanczos4: return 8;
    default: return 1;
    }
}

bool resample_image(const pixel_buffer *source, pixel_buffer *destination, int width, int height, double resolution,
                    int method, double kernel_parameter, bool show_progress)
{
    if (!source || !destination || source == destination)
        return true;
    if (source->type == pixel_type_none || (width == source->width && height == source->height))
    {
        if (copy_pixel_buffer(source, destination))
            return true;
        destination->resolution = resolution;
        return false;
    }
    if (width <= 0 || height <= 0 || source->width <= 0 || source->height <= 0 || source->type > pixel_type_float_rgb)
    {
        free_pixel_buffer(destination);
        return true;
    }
    if (method < resample_nearest || method > resample_lanczos4)
        method = resample_nearest;
    resample_temporary gray;
    if (source->type == pixel_type_bilevel)
    {
        if (unpack_bilevel(source, &gray.b))
            return true;
        source = &gray.b;
    }
    const std::shared_ptr<const resample_tables> t =
        get_resample_tables(source->type, source->width, source->height, width, height, method, kernel_parameter);
    if (!t)
        return true;
    if (alloc_pixel_buffer_with_profile_for_overwrite(destination, source->type, width, height, resolution,
                                                      source->profile, source->profile_size, source->tags))
        return true;
    resample_job job{t.get(), source, destination};
    // A few bands per processor, claimed as threads come free: the threads share the memory
    // bus unevenly, and one band each would leave the run waiting on the slowest.  The progress
    // window's threshold still counts one band per processor.
    constexpr int32_t bands_per_processor = 4;
    if (run_rows_scaled(get_processor_count() * bands_per_processor,
                        method == resample_nearest ? resample_rows_nearest : resample_rows_filtered,
                        show_progress ? u"Resample" : nullptr, width, height, height, true, show_progress,
                        show_progress, &job, 1.0 / bands_per_processor) == 0)
        return false;
    // Rows not computed hold nothing usable.
    free_pixel_buffer(destination);
    return true;
}

bool resample_image_nearest(const pixel_buffer *source, pixel_buffer *destination, int width, int height)
{
    if (!source || !destination || source == destination)
        return true;
    if (source->type == pixel_type_none)
    {
        free_pixel_buffer(destination);
        return false;
    }
    // Every pixel is copied from the source; bilevel buffers come cleared for the bits.
    if (width <= 0 || height <= 0 || !has_pixels(source) ||
        alloc_pixel_buffer_for_overwrite(destination, source->type, width, height, 100.0))
    {
        free_pixel_buffer(destination);
        return true;
    }
    std::unique_ptr<int32_t[]> columns(new (std::nothrow) int32_t[size_t(width)]);
    std::unique_ptr<int32_t[]> rows(new (std::nothrow) int32_t[size_t(height)]);
    if (!columns || !rows)
    {
        free_pixel_buffer(destination);
        return true;
    }
    auto index = [](int32_t i, int32_t s, int32_t d) { return d == 1 ? 0 : int32_t(int64_t(i) * (s - 1) / (d - 1)); };
    for (int32_t x = 0; x < width; x++)
        columns[size_t(x)] = index(x, source->width, width);
    for (int32_t y = 0; y < height; y++)
        rows[size_t(y)] = index(y, source->height, height);
    const int size = get_pixel_size(source->type);
    for (int32_t y = 0; y < height; y++)
    {
        const uint8_t *in = source->rows[rows[size_t(y)]];
        uint8_t *out = destination->rows[y];
        for (int32_t x = 0; x < width; x++)
        {
            const int32_t sx = columns[size_t(x)];
            if (source->type == pixel_type_bilevel)
                put_bit(out, x, get_bit(in, sx));
            else
                std::memcpy(out + size_t(size) * size_t(x), in + size_t(size) * size_t(sx), size_t(size));
        }
    }
    return false;
}
