/*
 * Sharpens rows of 8- and 16-bit samples against smoothed rows, and builds the difference view and
 * the largest-channel images used around that step. sharpen_row8 and sharpen_row16 both enter
 * sharpen_row_of, which takes the chunked sample kernels when sample_levels_fit accepts the levels
 * and the plain loop of sharpen_pixels otherwise. The chunked path computes differences, spreads
 * each pixel's largest one over its samples, then sharpens every sample independently. Levels come
 * from get_sharpen_levels and must be made for the same bit depth as the rows.
 */
#include "transformations/sharpen/sharpen_core.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "foundation/pixel_math.h"
#include "image/pixel_loop_clones.h"
#include "image/pixel_primitives.h"

#include "image/color_models.h"
#include "image/strip_runner.h"

namespace
{

// Doubling makes small changes visible around the mid level: in 8 bits, 100 becoming 110 shows as
// 2 x 10 + 128 = 148, while 200 becoming 100 would be -72 and clamps to 0. The arithmetic is in
// int, which also holds the 16-bit extreme of 2 x 65535 + 32768. samples counts channels, not
// pixels.
template<typename T>
void difference_rows(const pixel_buffer *before, const pixel_buffer *after, pixel_buffer *out, int samples, int mid,
                     int top)
{
    for (int32_t y = 0; y < before->height; y++)
    {
        const T *b = reinterpret_cast<const T *>(before->rows[y]);
        const T *a = reinterpret_cast<const T *>(after->rows[y]);
        T *o = reinterpret_cast<T *>(out->rows[y]);
        for (int i = 0; i < samples; i++)
            o[i] = T(std::clamp(2 * (int(a[i]) - int(b[i])) + mid, 0, top));
    }
}

// Shared by both row passes: max_channel_rows uses input and output and may find the other two
// null, while rescale_rows needs all four.
struct sharpen_core_level_job
{
    const pixel_buffer *input, *level, *sharpened;
    pixel_buffer *output;
};

template<typename T>
void max_channel_row(const T *in, T *out, int32_t width)
{
    for (int32_t x = 0; x < width; x++, in += 3)
        out[x] = std::max(in[0], std::max(in[1], in[2]));
}

// first and last are both inclusive. The output must have the input's bit depth, because the type
// of the input alone decides how both are read.
uint8_t max_channel_rows(progress_state *, int32_t first, int32_t last, void *data)
{
    const auto *job = static_cast<const sharpen_core_level_job *>(data);
    const bool wide = job->input->type == pixel_type_rgb48;
    for (int32_t y = first; y <= last; y++)
        if (wide)
            max_channel_row(reinterpret_cast<const uint16_t *>(job->input->rows[y]),
                            reinterpret_cast<uint16_t *>(job->output->rows[y]), job->input->width);
        else
            max_channel_row(job->input->rows[y], job->output->rows[y], job->input->width);
    return 0;
}

// The channels lie in memory as blue, green, red, while rescale_rgb_level takes red first and
// changes the three values in place. The level rows have one sample per pixel, so they are indexed
// by x while in and out step by three.
template<typename T>
void rescale_row(const T *in, const T *old_level, const T *new_level, T *out, int32_t width)
{
    for (int32_t x = 0; x < width; x++, in += 3, out += 3)
    {
        int b = in[0], g = in[1], r = in[2];
        rescale_rgb_level(&r, &g, &b, old_level[x], new_level[x]);
        out[0] = T(b), out[1] = T(g), out[2] = T(r);
    }
}

// level and sharpened are read at the bit depth of input, so they must be gray images of that
// depth and size, as make_max_channel_image produces.
uint8_t rescale_rows(progress_state *, int32_t first, int32_t last, void *data)
{
    const auto *job = static_cast<const sharpen_core_level_job *>(data);
    const bool wide = job->input->type == pixel_type_rgb48;
    for (int32_t y = first; y <= last; y++)
        if (wide)
            rescale_row(reinterpret_cast<const uint16_t *>(job->input->rows[y]),
                        reinterpret_cast<const uint16_t *>(job->level->rows[y]),
                        reinterpret_cast<const uint16_t *>(job->sharpened->rows[y]),
                        reinterpret_cast<uint16_t *>(job->output->rows[y]), job->input->width);
        else
            rescale_row(job->input->rows[y], job->level->rows[y], job->sharpened->rows[y], job->output->rows[y],
                        job->input->width);
    return 0;
}

// ---- sharpening rows -------------------------------------------------------------------------

// The step of sharpen_row pixel by pixel: what serves for levels the sample kernels do not take.
template<typename T, int C, bool from_smooth>
void sharpen_pixels(const T *in, const T *smooth, T *out, int32_t width, const sharpen_levels &k)
{
    const int full = k.full, tb = k.tb, tw = k.tw, ov = k.ov, un = k.un;
    const double strength = k.strength;
    const bool ramp = tb < tw;
    for (int32_t x = 0; x < width; x++, in += C, smooth += C, out += C)
    {
        // All differences of a pixel are taken before any of its samples is written, since out may
        // be the same row as smooth.
        int d[C];
        // One level serves the whole pixel: its largest absolute channel difference. Judging
        // channels separately would let one pass the threshold while its neighbour did not, and
        // shift the colour.
        int level = 0;
        for (int c = 0; c < C; c++)
        {
            d[c] = int(in[c]) - int(smooth[c]);
            const int a = d[c] < 0 ? -d[c] : d[c];
            level = a > level ? a : level;
        }
        // The copy is needed even though nothing changes, because out may still hold the smoothed
        // values. With tb at 0 or below no pixel stops here.
        if (level < tb)
        {
            for (int c = 0; c < C; c++)
                out[c] = in[c];
            continue;
        }
        // The weight rises from 0 at tb towards 255 at tw. With tb 10 and tw 20, a level of 15
        // gives 5 x 255 / 10 = 127. Without a ramp every level from tb on has full weight, and the
        // test of ramp keeps the divisor above zero.
        const int weight = ramp && level < tw ? (level - tb) * 255 / (tw - tb) : 255;
        // For a sample of 100 over a smoothed 90 at strength 2, the push is 20 and s becomes 120,
        // or 110 with from_smooth. The clamp to 0..full comes first, then the blend by weight, and
        // last the halo limits, so these bound the final change: with ov 13 the 120 ends as 113.
        for (int c = 0; c < C; c++)
        {
            const int i = in[c];
            const int base = from_smooth ? int(smooth[c]) : i;
            int s = base + round_to_int(d[c] * strength);
            s = s < 0 ? 0 : s > full ? full : s;
            if (weight < 255)
                s = sizeof(T) == 1 ? mix8_table(i, s, weight) : mix8(i, s, weight);
            if (s - i > ov)
                s = i + ov;
            if (i - s > un)
                s = i - un;
            out[c] = T(s);
        }
    }
}

// The same step a sample at a time, in runs the compiler vectorises: the differences, each
// pixel's largest at every one of its samples, then every sample on its own with the branches
// as selects.  It takes the levels of every setting but extreme ones (see sample_levels_fit).
constexpr int32_t sharpen_chunk_pixels = 256;

// The levels after sample_levels_fit has checked and narrowed them, with the ramp's width and its
// reciprocal worked out once for all chunks of a row.
struct sample_levels
{
    int32_t full, tb, tw, ov, un, span;
    float inverse_span;
    double strength;
};

// Thresholds within 2^22 keep (level - tb) x 255 in 32 bits; halo limits below -full would
// wrap the samples they set; a strength below 2^30 / full keeps its products in range (and
// leaves out NaN).  Limits beyond full never bind and are taken as full.
bool sample_levels_fit(const sharpen_levels &k, sample_levels *s)
{
    constexpr int32_t reach = 1 << 22;
    // The strength test is written as a negated "less than" so that NaN, which fails every
    // comparison, is refused as well. A refusal is no error: sharpen_row_of then takes
    // sharpen_pixels.
    if (k.tb < -reach || k.tb > reach || k.tw < -reach || k.tw > reach || k.ov < -k.full || k.un < -k.full ||
        !(std::fabs(k.strength) * k.full < 1 << 30))
        return false;
    s->full = k.full, s->tb = k.tb, s->tw = k.tw;
    // Two samples never differ by more than full, so the cut changes no result. For 8-bit rows it
    // also leaves both limits within -255..255, which sharpen_row_samples8_unit relies on when it
    // narrows them to 16 bits.
    s->ov = std::min(k.ov, k.full), s->un = std::min(k.un, k.full);
    // A span of 1 stands in when there is no ramp, so that the reciprocal below never divides by
    // zero.
    s->span = k.tw > k.tb ? k.tw - k.tb : 1;
    s->inverse_span = 1.0f / float(s->span);
    s->strength = k.strength;
    return true;
}

template<typename T>
PIXEL_LOOP_TEMPLATE_CLONES void sample_differences(const T *__restrict in, const T *__restrict smooth,
                                                   int32_t *__restrict d, int32_t *__restrict a, int32_t n)
{
    for (int32_t i = 0; i < n; i++)
    {
        d[i] = int32_t(in[i]) - int32_t(smooth[i]);
        a[i] = d[i] < 0 ? -d[i] : d[i];
    }
}

// 16 bits hold every difference of 8-bit samples.
PIXEL_LOOP_CLONES void sample_differences8(const uint8_t *__restrict in, const uint8_t *__restrict smooth,
                                           int16_t *__restrict d, int16_t *__restrict a, int32_t n)
{
    for (int32_t i = 0; i < n; i++)
    {
        d[i] = int16_t(in[i] - smooth[i]);
        a[i] = d[i] < 0 ? int16_t(-d[i]) : d[i];
    }
}

// 0, 1, 2, 0, 1, 2, ...: each sample's place in its pixel.
const std::array<int32_t, 3 * sharpen_chunk_pixels> sample_phases = []
{
    std::array<int32_t, 3 * sharpen_chunk_pixels> p{};
    for (size_t i = 0; i < p.size(); i++)
        p[i] = int32_t(i % 3);
    return p;
}();

// The largest of each pixel's three in a, at each of its samples.  a has two slack values after
// its n; m two before.  Plain overloads: clang clones no templates.
PIXEL_LOOP_CLONES void pixel_levels3(const int32_t *__restrict a, int32_t *__restrict m, int32_t *__restrict level,
                                     const int32_t *__restrict phase, int32_t n)
{
    // m[i + 2] holds the largest of the three values starting at i, whether or not a pixel starts
    // there; the second loop picks the window that does. A sample of phase 1 belongs to a pixel
    // starting at i - 1, hence m[i + 1], and one of phase 2 to a pixel starting at i - 2, hence
    // m[i]. For differences 3, 9, 4 all three samples read m[2], which is 9.
    for (int32_t i = 0; i < n; i++)
        m[i + 2] = std::max(a[i], std::max(a[i + 1], a[i + 2]));
    for (int32_t i = 0; i < n; i++)
        level[i] = phase[i] == 0 ? m[i + 2] : phase[i] == 1 ? m[i + 1] : m[i];
}

// On 16-bit lanes the phase picks by masks (levels are never negative): and and max vectorise.
const std::array<int16_t, 3 * 3 * sharpen_chunk_pixels> phase_masks = []
{
    // Three consecutive tables of one chunk each, one per phase. Table p has all bits set where i
    // % 3 equals p and zero elsewhere, so sample 4, of phase 1, is set in the second table alone.
    std::array<int16_t, 3 * 3 * sharpen_chunk_pixels> p{};
    for (size_t i = 0; i < 3 * sharpen_chunk_pixels; i++)
        p[(i % 3) * 3 * sharpen_chunk_pixels + i] = -1;
    return p;
}();

PIXEL_LOOP_CLONES void pixel_levels3(const int16_t *__restrict a, int16_t *__restrict m, int16_t *__restrict level,
                                     const int16_t *__restrict masks, int32_t n)
{
    for (int32_t i = 0; i < n; i++)
        m[i + 2] = std::max(a[i], std::max(a[i + 1], a[i + 2]));
    // Two of the three masked values are zero at each sample, so the largest is the one whose mask
    // is set. It is the same choice the 32-bit overload makes by comparing phases.
    const int16_t *k0 = masks, *k1 = masks + 3 * sharpen_chunk_pixels, *k2 = masks + 6 * sharpen_chunk_pixels;
    for (int32_t i = 0; i < n; i++)
        level[i] = std::max(int16_t(m[i + 2] & k0[i]), std::max(int16_t(m[i + 1] & k1[i]), int16_t(m[i] & k2[i])));
}

// Without trapping maths gcc turns the ramp's float quotient into selects too; no value changes.
#if defined(__clang__)
#define SHARPEN_SAMPLE_CLONES PIXEL_LOOP_TEMPLATE_CLONES
#else
#define SHARPEN_SAMPLE_CLONES                                                                                         \
    __attribute__((target_clones("arch=x86-64-v4", "avx2", "default"), optimize("no-trapping-math")))
#endif
// With unit strength the rounded push is the difference itself, with no double lanes.
template<typename T, bool from_smooth, bool ramp, bool unit>
SHARPEN_SAMPLE_CLONES void sharpen_samples(const T *__restrict in, const int32_t *__restrict d,
                                                const int32_t *__restrict level, T *__restrict out, int32_t n,
                                                const sample_levels &k)
{
    // The levels are copied to locals so the loop does not reread them through the reference after
    // each store to out.
    const int32_t full = k.full, tb = k.tb, tw = k.tw, ov = k.ov, un = k.un, span = k.span;
    const float inverse_span = k.inverse_span;
    const double strength = k.strength;
    for (int32_t i = 0; i < n; i++)
    {
        const int32_t v = in[i], di = d[i], l = level[i];
        int32_t push = di;
        if constexpr (!unit)
        {
            // Adding half with the sign of x before truncation rounds halves away from zero: 2.5
            // gives 3 and -2.5 gives -3.
            const double x = di * strength;
            push = int32_t(x + (x >= 0 ? 0.5 : -0.5)); // round_to_int
        }
        // v - di is the smoothed value again, so smooth itself is not needed here. That matters
        // when out is the smoothed row, which this loop overwrites.
        int32_t s = (from_smooth ? v - di : v) + push;
        s = s < 0 ? 0 : s > full ? full : s;
        if (ramp)
        {
            // (l - tb) x 255 / span by a float quotient set right by its remainder.
            const int32_t num = (l - tb) * 255;
            // Float rounding can leave the truncated quotient one off, and the remainder shows
            // which way: r at or above span adds one, a negative r takes one away. For num 1275
            // and span 10, q is 127 and r is 5, so it stands. Levels outside the ramp also pass
            // through here, but their quotient is dropped below.
            int32_t q = int32_t(float(num) * inverse_span);
            const int32_t r = num - q * span;
            q += int32_t(r >= span) - int32_t(r < 0);
            const int32_t weight = l >= tb && l < tw ? q : 255; // below tb the sample is kept anyway
            int32_t mixed;
            if constexpr (sizeof(T) == 1)
            {
                // Division by 255 to the nearest, without a divide. For a change of 50 at weight
                // 127, p is 50 x 127 + 127 = 6477 and part is (6478 + 25) >> 8 = 25. Working on
                // the magnitude and restoring the sign afterwards treats rises and falls alike.
                // The 16-bit branch truncates towards zero instead.
                const int32_t e = s - v, m = e < 0 ? -e : e, p = m * weight + 127;
                const int32_t part = (p + 1 + (p >> 8)) >> 8;
                mixed = e < 0 ? v - part : v + part;
            }
            else
                mixed = v + (s - v) * weight / 255;
            s = weight < 255 ? mixed : s;
        }
        // Limits come after the blend, so a partly weighted sample is held to the same rise and
        // fall as a full one.
        s = s - v > ov ? v + ov : s;
        s = v - s > un ? v - un : s;
        // The threshold is applied last, as a select: every sample is computed, and those of
        // pixels below tb then give back the input.
        out[i] = T(l < tb ? v : s);
    }
}

// 8-bit samples at unit strength with no ramp, on 16-bit lanes: every value the step forms
// lies within -255 to 510, and tb is clamped to 0..256, where levels of 0..255 compare alike.
PIXEL_LOOP_CLONES void sharpen_samples8_unit(const uint8_t *__restrict in, const int16_t *__restrict d,
                                           const int16_t *__restrict level, uint8_t *__restrict out, int32_t n,
                                           bool from_smooth, int16_t tb, int16_t ov, int16_t un)
{
    for (int32_t i = 0; i < n; i++)
    {
        const int16_t v = in[i], di = d[i], l = level[i];
        // At unit strength the smoothed base plus the difference is the sample itself: 100 over 80
        // gives 80 + 20 = 100 with from_smooth, against 100 + 20 = 120 without.
        int16_t s = int16_t((from_smooth ? v - di : v) + di);
        s = s < 0 ? int16_t(0) : s > 255 ? int16_t(255) : s;
        s = int16_t(s - v) > ov ? int16_t(v + ov) : s;
        s = int16_t(v - s) > un ? int16_t(v - un) : s;
        out[i] = uint8_t(l < tb ? v : s);
    }
}

#undef SHARPEN_SAMPLE_CLONES

// Handles a row in chunks of 256 pixels so that the work arrays stay small and fixed on the stack.
// The difference, level and sharpening steps run in that order within a chunk, and smooth is fully
// read for the chunk before out is written, which allows the two to be one row.
template<bool from_smooth>
void sharpen_row_samples8_unit(const uint8_t *in, const uint8_t *smooth, uint8_t *out, int32_t width, int channels,
                               const sample_levels &k)
{
    int16_t d[3 * sharpen_chunk_pixels], a[3 * sharpen_chunk_pixels + 2], m[3 * sharpen_chunk_pixels + 2],
        level[3 * sharpen_chunk_pixels];
    // pixel_levels3 reads m[0] and m[1] before its masks discard what does not belong, and never
    // writes them, so they need a defined value.
    a[3 * sharpen_chunk_pixels] = a[3 * sharpen_chunk_pixels + 1] = m[0] = m[1] = 0;
    const int16_t tb = int16_t(std::clamp(k.tb, 0, 256)), ov = int16_t(k.ov), un = int16_t(k.un);
    for (int32_t x0 = 0; x0 < width; x0 += sharpen_chunk_pixels)
    {
        // The last chunk may be shorter: a width of 600 splits into 256, 256 and 88 pixels, the
        // last having n = 264 samples for three channels.
        const int32_t n = channels * std::min(sharpen_chunk_pixels, width - x0);
        const size_t at = size_t(x0) * size_t(channels);
        sample_differences8(in + at, smooth + at, d, a, n);
        // The windows starting at the last two samples reach past n, where a short chunk would
        // otherwise meet leftovers of the one before. No pixel starts at those samples, so the
        // zeros affect no level.
        a[n] = a[n + 1] = 0;
        // With one channel the absolute difference already is the pixel's level.
        const int16_t *l = a;
        if (channels == 3)
        {
            pixel_levels3(a, m, level, phase_masks.data(), n);
            l = level;
        }
        sharpen_samples8_unit(in + at, d, l, out + at, n, from_smooth, tb, ov, un);
    }
}

template<typename T, bool from_smooth>
void sharpen_row_samples(const T *in, const T *smooth, T *out, int32_t width, int channels, const sample_levels &k)
{
    int32_t d[3 * sharpen_chunk_pixels], a[3 * sharpen_chunk_pixels + 2], m[3 * sharpen_chunk_pixels + 2],
        level[3 * sharpen_chunk_pixels];
    a[3 * sharpen_chunk_pixels] = a[3 * sharpen_chunk_pixels + 1] = m[0] = m[1] = 0;
    const bool ramp = k.tb < k.tw;
    // 8-bit rows with no ramp and a strength of exactly 1 leave for the 16-bit kernel, which fits
    // twice as many samples in a vector. Any other strength, however near 1, continues below.
    if constexpr (sizeof(T) == 1)
        if (!ramp && k.strength == 1.0)
            return sharpen_row_samples8_unit<from_smooth>(in, smooth, out, width, channels, k);
    for (int32_t x0 = 0; x0 < width; x0 += sharpen_chunk_pixels)
    {
        const int32_t n = channels * std::min(sharpen_chunk_pixels, width - x0);
        const size_t at = size_t(x0) * size_t(channels);
        sample_differences<T>(in + at, smooth + at, d, a, n);
        a[n] = a[n + 1] = 0;
        const int32_t *l = a;
        if (channels == 3)
        {
            pixel_levels3(a, m, level, sample_phases.data(), n);
            l = level;
        }
        // Ramp and unit strength are settled here once per chunk as template arguments, so the
        // sample loop carries no test for either.
        if (k.strength == 1.0)
        {
            if (ramp)
                sharpen_samples<T, from_smooth, true, true>(in + at, d, l, out + at, n, k);
            else
                sharpen_samples<T, from_smooth, false, true>(in + at, d, l, out + at, n, k);
        }
        else if (ramp)
            sharpen_samples<T, from_smooth, true, false>(in + at, d, l, out + at, n, k);
        else
            sharpen_samples<T, from_smooth, false, false>(in + at, d, l, out + at, n, k);
    }
}

template<typename T>
void sharpen_row_of(const T *in, const T *smooth, T *out, int32_t width, int channels, bool from_smooth,
                    const sharpen_levels &k)
{
    // Filled by sample_levels_fit when it returns true; after a refusal the fallback works from k
    // itself.
    sample_levels s;
    if (sample_levels_fit(k, &s))
    {
        if (from_smooth)
            sharpen_row_samples<T, true>(in, smooth, out, width, channels, s);
        else
            sharpen_row_samples<T, false>(in, smooth, out, width, channels, s);
        return;
    }
    if (channels == 3)
        from_smooth ? sharpen_pixels<T, 3, true>(in, smooth, out, width, k)
                    : sharpen_pixels<T, 3, false>(in, smooth, out, width, k);
    else
        from_smooth ? sharpen_pixels<T, 1, true>(in, smooth, out, width, k)
                    : sharpen_pixels<T, 1, false>(in, smooth, out, width, k);
}

} // namespace

void make_difference_image(const pixel_buffer *before, const pixel_buffer *after, pixel_buffer *out)
{
    // out is emptied before anything is checked, so an early return never leaves an outdated
    // picture. It follows that out must not be before or after.
    free_pixel_buffer(out);
    if (!before || !after || alloc_pixel_buffer(out, before->type, before->width, before->height, before->resolution))
        return;
    switch (before->type)
    {
    case pixel_type_gray8: difference_rows<uint8_t>(before, after, out, before->width, 128, 255); break;
    case pixel_type_rgb24: difference_rows<uint8_t>(before, after, out, 3 * before->width, 128, 255); break;
    case pixel_type_gray16: difference_rows<uint16_t>(before, after, out, before->width, 32768, 65535); break;
    case pixel_type_rgb48: difference_rows<uint16_t>(before, after, out, 3 * before->width, 32768, 65535); break;
    default: break; // nothing to show: the zeroed rows stay
    }
}

// Settings are fractions of full scale: a threshold of 0.04 becomes 10 in 8 bits (10.2 rounded)
// and 2621 in 16. Nothing is clamped, so levels outside 0..full can come out and the row code has
// to cope with them. The returned values follow the field order of sharpen_levels.
sharpen_levels get_sharpen_levels(bool sixteen_bit, double thresholdb, double thresholdw, double maxovershoot,
                                  double maxundershoot, double strength)
{
    const int32_t full = sixteen_bit ? 65535 : 255;
    return {full,
            round_to_int(thresholdb * full),
            round_to_int(thresholdw * full),
            round_to_int(maxovershoot * full),
            round_to_int(maxundershoot * full),
            strength};
}

bool make_max_channel_image(const pixel_buffer *input, pixel_buffer *level)
{
    // Any type but rgb48 is treated as 8-bit RGB, so the caller must have ruled out gray input.
    const uint32_t type = input->type == pixel_type_rgb48 ? pixel_type_gray16 : pixel_type_gray8;
    if (alloc_pixel_buffer_for_overwrite(level, type, input->width, input->height, input->resolution))
        return true;
    sharpen_core_level_job job = {input, nullptr, nullptr, level};
    return run_rows(get_processor_count(), max_channel_rows, nullptr, input->width, input->height, input->height, true,
                    false, false, &job) != 0;
}

// Unlike make_max_channel_image this allocates nothing: output must already have the type and size
// of input.
bool rescale_to_level_image(const pixel_buffer *input, const pixel_buffer *level, const pixel_buffer *sharpened,
                            pixel_buffer *output)
{
    sharpen_core_level_job job = {input, level, sharpened, output};
    return run_rows(get_processor_count(), rescale_rows, nullptr, input->width, input->height, input->height, true,
                    false, false, &job) != 0;
}

void sharpen_row8(const uint8_t *in, const uint8_t *smooth, uint8_t *out, int32_t width, int channels,
                  bool from_smooth, const sharpen_levels &k)
{
    sharpen_row_of(in, smooth, out, width, channels, from_smooth, k);
}

void sharpen_row16(const uint16_t *in, const uint16_t *smooth, uint16_t *out, int32_t width, int channels,
                   bool from_smooth, const sharpen_levels &k)
{
    sharpen_row_of(in, smooth, out, width, channels, from_smooth, k);
}
