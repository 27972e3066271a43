/*
 * Runs three neighbourhood filters, noise reduction, speck removal and sharpening, on gray or RGB
 * images of 8 or 16 bits, and measures local differences for a histogram. A stage function checks
 * the input, copies it when its settings would change nothing, and otherwise fills a job with
 * precomputed tables and passes it to run_stage. That allocates the output and runs a row callback
 * over bands of rows, which picks the kernel for the pixel type. Bands read the shared source and
 * job and write only their own rows, so source and output must be different buffers. The noise and
 * sharpening stages need a kernel built beforehand, and non-zero results mean failure or a stop.
 */
#include "transformations/sharpen/detail_stages.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#include "framework/row_window.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/output_buffers.h"
#include "image/pixel_loop_clones.h"
#include "image/strip_runner.h"

namespace
{

// Thresholds and differences are on a 0..255 scale for every depth, so 16-bit values pass through
// this table before they are compared.
constexpr const uint8_t *detail_to8 = bit_depth_16_to_8.data();

// Relies on the enum order: the four types handled by the row callbacks must lie between gray8 and
// rgb48. A type that passes here without a case there ends in the callbacks' default and fails the
// stage.
bool is_detail_type(const pixel_buffer *b)
{
    return has_pixels(b) && b->type >= pixel_type_gray8 && b->type <= pixel_type_rgb48;
}

bool is_wide(const pixel_buffer *b)
{
    return b->type == pixel_type_gray16 || b->type == pixel_type_rgb48;
}

bool is_colour(const pixel_buffer *b)
{
    return b->type == pixel_type_rgb24 || b->type == pixel_type_rgb48;
}

// Halves away from zero.
int32_t detail_round(double v)
{
    // Mirroring negative values keeps the rounding symmetric, which matters for the negative
    // kernel weights: -2.5 becomes -3, where floor(v + 0.5) alone would give -2.
    return int32_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

// Releases whatever the output held before allocating, so a buffer can be reused from one run to
// the next. Returns true on failure.
bool alloc_stage_output(const pixel_buffer *src, pixel_buffer *dst)
{
    free_pixel_buffer(dst);
    return alloc_output_like(src, dst);
}

// A row window per band, freed on every exit.
struct band_window
{
    row_window w;
    // The reset is needed because the destructor also runs when init_row_window fails and the
    // caller returns early.
    band_window() { reset_row_window(&w); }
    ~band_window() { free_row_window(&w); }
    // A copy would free the same window twice.
    band_window(const band_window &) = delete;
    band_window &operator=(const band_window &) = delete;
};

template<typename T>
int detail_diff(int a, int b)
{
    // The difference is taken at full depth and then reduced, so the result is 0..255 and can
    // index the 256-entry tables directly.
    const int d = a > b ? a - b : b - a;
    if constexpr (sizeof(T) == 2)
        return detail_to8[d];
    else
        return d;
}

// ---- noise reduction -------------------------------------------------------------------------

struct noise_job
{
    const noise_reduction_params *p;
    // Per tap and difference 0..255, the weight the tap takes (32-bit, for vector gathers).
    std::vector<int32_t> tap_weight;
};

// One tap over a run of samples: each sample takes the tap's weight for its difference from
// its centre.  The sums stay in cache across the taps of a chunk.
template<typename T, typename A>
PIXEL_LOOP_TEMPLATE_CLONES void noise_tap(const T *__restrict in, const T *__restrict centre, int32_t count,
                                          const int32_t *__restrict tap, A *__restrict sums,
                                          int32_t *__restrict weights)
{
    for (int32_t i = 0; i < count; i++)
    {
        const int v = in[i], c = centre[i];
        // For 16-bit data a difference of 1000 becomes (255000 + 32767) / 65535 = 4, the index
        // into this tap's 256 weights. The table holds weights of 0..255, so w x v is at most 255
        // x 65535 and fits in 32 bits.
        const int d = v > c ? v - c : c - v;
        // The 16-to-8 table as arithmetic, which vectorises where the table lookup does not.
        const int32_t w = tap[sizeof(T) == 2 ? int((uint32_t(d) * 255u + 32767u) / 65535u) : d];
        sums[i] += A(w * v);
        weights[i] += w;
    }
}

constexpr int32_t noise_chunk = 1024; // samples whose sums are kept together

// Every channel on its own (gray is one): a flat run of samples, each against the sample of
// its centre pixel C samples per column away.
template<typename T, int C>
uint8_t noise_rows_each(progress_state *progress, const pixel_buffer *src, pixel_buffer *dst, int32_t first,
                        int32_t last, const noise_job &job)
{
    // Channels are treated as independent samples, so an RGB row is simply three times as long,
    // and neighbours of the same channel are C samples apart.
    const int32_t r = job.p->kernel->radius, side = 2 * r + 1, samples = src->width * C;
    band_window bw;
    if (init_row_window(src, first, r, &bw.w))
        return 1;
    // Sums of up to 1089 taps of 255 x 65535 need 64 bits; 8-bit data and small kernels do not.
    using wide_sum = int64_t;
    // One tap adds at most 16,711,425 for 16-bit data, so 128 taps fit below 2^31. A side of 11
    // (121 taps) still uses 32-bit sums; a side of 13 (169 taps) needs 64.
    const bool narrow = sizeof(T) == 1 || int64_t(side) * side * 255 * 65535 < (int64_t(1) << 31);
    std::unique_ptr<int32_t[]> sums32(new (std::nothrow) int32_t[noise_chunk]);
    std::unique_ptr<wide_sum[]> sums64(new (std::nothrow) wide_sum[noise_chunk]);
    std::unique_ptr<int32_t[]> weights(new (std::nothrow) int32_t[noise_chunk]);
    if (!sums32 || !sums64 || !weights)
        return 1;
    const int32_t *table = job.tap_weight.data();
    const int full = sizeof(T) == 2 ? 65535 : 255;
    for (int32_t y = first; y <= last; y++)
    {
        uint8_t **rows = advance_row_window(&bw.w);
        // The window's rows carry r extra pixels on the left, so image column 0 is at pixel r, and
        // column k of the kernel starts at pixel k of the padded row.
        const T *centre = reinterpret_cast<const T *>(rows[r]) + r * C;
        T *out = reinterpret_cast<T *>(dst->rows[y]);
        // A chunk may begin in the middle of an RGB pixel. That does no harm, since sample and
        // centre are read at the same offset and so belong to the same channel.
        for (int32_t at = 0; at < samples; at += noise_chunk)
        {
            const int32_t count = std::min(noise_chunk, samples - at);
            std::fill(sums32.get(), sums32.get() + count, 0);
            std::fill(sums64.get(), sums64.get() + count, 0);
            std::fill(weights.get(), weights.get() + count, 0);
            const int32_t *tap = table;
            for (int32_t j = 0; j < side; j++)
            {
                const T *in = reinterpret_cast<const T *>(rows[j]) + at;
                // The tap pointer moves on by 256 entries per kernel cell, so the loops must visit
                // the cells row by row, the order in which the weight table was filled.
                for (int32_t k = 0; k < side; k++, tap += 256)
                {
                    if (narrow)
                        noise_tap<T, int32_t>(in + k * C, centre + at, count, tap, sums32.get(), weights.get());
                    else
                        noise_tap<T, wide_sum>(in + k * C, centre + at, count, tap, sums64.get(), weights.get());
                }
            }
            for (int32_t i = 0; i < count; i++)
            {
                const int32_t w = weights[i];
                int value = centre[at + i];
                // When no tap has weight the centre sample is kept, which also avoids dividing by
                // zero.
                if (w > 0)
                {
                    // 16-bit results are rounded while 8-bit ones are truncated. The 8-bit branch
                    // can read sums32 unconditionally because narrow is true for every 8-bit
                    // image.
                    if constexpr (sizeof(T) == 2)
                        value = detail_round(double(narrow ? sums32[i] : sums64[i]) / w);
                    else
                        value = sums32[i] / w;
                }
                out[at + i] = T(std::clamp(value, 0, full));
            }
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// The hue-chroma point of an RGB pixel brought to full brightness; black gives (0, 0).
template<typename T>
void chroma_point(const T *px, int32_t *point)
{
    // Samples are stored blue, green, red. Dividing by the largest channel removes the brightness:
    // an 8-bit pixel with red 100, green 50 and blue 25 becomes 255, 127, 63, the same point as a
    // brighter pixel of equal proportions, up to truncation.
    const int b = px[0], g = px[1], r = px[2];
    const int v = get_max3(r, g, b);
    if (v == 0)
    {
        point[0] = point[1] = 0;
        return;
    }
    if constexpr (sizeof(T) == 2)
    {
        const double scale = 65535.0 / v;
        convert_rgb_to_hue_chroma(detail_round(r * scale), detail_round(g * scale), detail_round(b * scale), &point[0],
                                  &point[1]);
    }
    else
        convert_rgb8_to_hue_chroma(r * 255 / v, g * 255 / v, b * 255 / v, &point[0], &point[1]);
}

// Hue and chroma smoothed, each pixel's largest channel kept.  The points of the rows in reach
// are kept in a ring, one slot per source row, so each is converted once per band.
template<typename T>
uint8_t noise_rows_chroma(progress_state *progress, const pixel_buffer *src, pixel_buffer *dst, int32_t first,
                          int32_t last, const noise_job &job)
{
    const noise_reduction_params &p = *job.p;
    const int32_t r = p.kernel->radius, side = 2 * r + 1, width = src->width, padded = width + 2 * r;
    const int32_t *kernel = p.kernel->weights.data();
    band_window bw;
    if (init_row_window(src, first, r, &bw.w))
        return 1;
    std::unique_ptr<int32_t[]> points(new (std::nothrow) int32_t[size_t(side) * size_t(padded) * 2]);
    std::unique_ptr<int32_t[]> held(new (std::nothrow) int32_t[size_t(side)]);
    if (!points || !held)
        return 1;
    // -1 is no valid row number, so every slot is converted on first use.
    std::fill(held.get(), held.get() + side, -1);
    std::vector<const int32_t *> point_rows(size_t(side), nullptr);
    const int32_t t0 = p.thresh0, t1 = p.thresh1;
    const int full = sizeof(T) == 2 ? 65535 : 255;
    for (int32_t y = first; y <= last; y++)
    {
        uint8_t **rows = advance_row_window(&bw.w);
        for (int32_t j = 0; j < side; j++)
        {
            const int32_t source_row = std::clamp(y + j - r, 0, src->height - 1);
            // The side rows in reach are consecutive, so they fall into different slots. With r =
            // 2 and y = 10, rows 8 to 12 take slots 3, 4, 0, 1, 2; at y = 11, row 13 replaces row
            // 8 in slot 3, which is no longer needed. The clamp must name the same source row that
            // the window supplies in rows[j] at the top and bottom edges.
            const int32_t slot = source_row % side;
            int32_t *slot_points = points.get() + size_t(slot) * size_t(padded) * 2;
            if (held[size_t(slot)] != source_row)
            {
                const T *in = reinterpret_cast<const T *>(rows[j]);
                for (int32_t x = 0; x < padded; x++)
                    chroma_point<T>(in + x * 3, slot_points + x * 2);
                held[size_t(slot)] = source_row;
            }
            point_rows[size_t(j)] = slot_points;
        }
        const T *centre = reinterpret_cast<const T *>(rows[r]) + r * 3;
        const int32_t *centre_points = point_rows[size_t(r)] + r * 2;
        T *out = reinterpret_cast<T *>(dst->rows[y]);
        for (int32_t x = 0; x < width; x++, out += 3)
        {
            const T *c = centre + x * 3;
            const int v = get_max3(c[0], c[1], c[2]);
            // Black has no colour to smooth, and scaling any colour by a brightness of 0 would
            // give black anyway.
            if (v == 0)
            {
                out[0] = out[1] = out[2] = 0;
                continue;
            }
            int64_t sx = 0, sy = 0, sw = 0;
            const int32_t *tap_weight = kernel;
            for (int32_t j = 0; j < side; j++)
            {
                const T *in = reinterpret_cast<const T *>(rows[j]) + x * 3;
                const int32_t *pt = point_rows[size_t(j)] + x * 2;
                for (int32_t k = 0; k < side; k++, tap_weight++)
                {
                    const T *q = in + k * 3;
                    // The channel that differs most decides, so a neighbour with one strongly
                    // different channel counts as different.
                    const int d = std::max({detail_diff<T>(q[0], c[0]), detail_diff<T>(q[1], c[1]),
                                            detail_diff<T>(q[2], c[2])});
                    // There is no ramp in this mode: a neighbour counts with its full kernel
                    // weight or not at all. With thresholds 10 and 20, a difference of 19 is taken
                    // and 20 is not.
                    if (d < t0 || (d < t1 && t0 != t1))
                    {
                        const int w = *tap_weight;
                        sx += int64_t(w) * pt[k * 2];
                        sy += int64_t(w) * pt[k * 2 + 1];
                        sw += w;
                    }
                }
            }
            // The pixel's own point is the fallback when no neighbour was accepted.
            int mx = centre_points[x * 2], my = centre_points[x * 2 + 1];
            if (sw > 0)
            {
                if constexpr (sizeof(T) == 2)
                    mx = detail_round(double(sx) / double(sw)), my = detail_round(double(sy) / double(sw));
                else
                    mx = int(sx / sw), my = int(sy / sw);
            }
            int rr = 0, gg = 0, bb = 0;
            if constexpr (sizeof(T) == 2)
            {
                // The smoothed point is converted back at full brightness and then scaled by v,
                // the centre's own largest channel. Only the colour changes; the light and dark
                // structure is kept.
                convert_hue_chroma_to_rgb16(mx, my, &rr, &gg, &bb);
                out[0] = T(std::clamp(detail_round(double(bb) * v / 65535.0), 0, full));
                out[1] = T(std::clamp(detail_round(double(gg) * v / 65535.0), 0, full));
                out[2] = T(std::clamp(detail_round(double(rr) * v / 65535.0), 0, full));
            }
            else
            {
                convert_hue_chroma_to_rgb8(mx, my, &rr, &gg, &bb);
                out[0] = T(std::clamp(v * bb / 255, 0, full));
                out[1] = T(std::clamp(v * gg / 255, 0, full));
                out[2] = T(std::clamp(v * rr / 255, 0, full));
            }
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t noise_rows(progress_state *progress, const pixel_buffer *src, pixel_buffer *dst, int32_t first, int32_t last,
                   void *data)
{
    const noise_job &job = *static_cast<const noise_job *>(data);
    // The chrominance mode applies to RGB alone. This choice must match the condition in
    // run_noise_reduction_stage that fills tap_weight, because noise_rows_each reads that table
    // and noise_rows_chroma uses the kernel directly.
    const bool chroma = job.p->chrominance == 1;
    switch (src->type)
    {
    case pixel_type_gray8: return noise_rows_each<uint8_t, 1>(progress, src, dst, first, last, job);
    case pixel_type_gray16: return noise_rows_each<uint16_t, 1>(progress, src, dst, first, last, job);
    case pixel_type_rgb24:
        return chroma ? noise_rows_chroma<uint8_t>(progress, src, dst, first, last, job)
                      : noise_rows_each<uint8_t, 3>(progress, src, dst, first, last, job);
    case pixel_type_rgb48:
        return chroma ? noise_rows_chroma<uint16_t>(progress, src, dst, first, last, job)
                      : noise_rows_each<uint16_t, 3>(progress, src, dst, first, last, job);
    default: return 1;
    }
}

// ---- speck removal ---------------------------------------------------------------------------

struct speck_job
{
    const speck_removal_params *p;
    // Worked out once per stage from the speck size and shared by all bands.
    speck_geometry geo;
    int32_t need; // the centre difference required, 0..255
};

// The decision at one centre for one channel: the ring mean when the centre's speck is to be
// filled, else -1.
template<typename T, int C>
int32_t speck_mean_at(const pixel_buffer *src, int32_t cx, int32_t cy, int c, const speck_job &job)
{
    const speck_geometry &g = job.geo;
    int lo = 1 << 30, hi = -1;
    int64_t sum = 0;
    int32_t n = 0;
    for (int32_t dy = g.outer_first; dy <= g.g; dy++)
    {
        const T *row = reinterpret_cast<const T *>(src->rows[cy + dy]);
        const bool inner_row = dy >= g.inner_first && dy <= g.f;
        for (int32_t dx = g.outer_first; dx <= g.g; dx++)
        {
            // On rows that cross the inner square, dx jumps to the square's last column and the
            // loop's increment steps past it. For size 3, this leaves 49 - 9 = 40 ring pixels.
            if (inner_row && dx == g.inner_first)
            {
                dx = g.f;
                continue;
            }
            const int v = row[(cx + dx) * C + c];
            lo = std::min(lo, v), hi = std::max(hi, v);
            sum += v;
            n++;
        }
    }
    int range = hi - lo;
    // Gray reduces the difference to 8 bits, RGB reduces both ends first, which can differ by a
    // level. ring_range_typed keeps the same distinction.
    if constexpr (sizeof(T) == 2)
        range = C == 1 ? detail_to8[range] : detail_to8[hi] - detail_to8[lo];
    // A ring that varies by more than the flat limit means texture or an edge rather than a plain
    // background, so nothing is filled here.
    if (range > job.p->flat)
        return -1;
    const int32_t m = int32_t(sum / n);
    const int v = reinterpret_cast<const T *>(src->rows[cy])[cx * C + c];
    // need is 255 minus the difference setting, so a setting of 200 asks for a centre at least 55
    // levels away from the ring mean.
    if (detail_diff<T>(v, m) < job.need)
        return -1;
    // A centre brighter than the ring is filled only when light specks are enabled, a darker one
    // only when dark ones are. The -1 returned on refusal cannot be mistaken for a mean, as sample
    // means are not negative.
    if ((v > m && !job.p->light) || (v < m && !job.p->dark))
        return -1;
    return m;
}

// A centre's fill only reads the source, so each output row takes, in the order of one
// sequential pass (centre rows ascending, then columns), the fills of the centres whose inner
// square covers it.  Each band writes only its own rows, whatever the split.
template<typename T, int C>
uint8_t speck_rows_typed(progress_state *progress, const pixel_buffer *src, pixel_buffer *dst, int32_t first,
                         int32_t last, const speck_job &job)
{
    const speck_geometry &g = job.geo;
    const int32_t width = src->width, height = src->height, s = job.p->size;
    const size_t row_size = size_t(width) * C;
    // The decisions of the s centre rows in reach, one slot per centre row.
    std::unique_ptr<int32_t[]> means(new (std::nothrow) int32_t[size_t(s) * row_size]);
    std::unique_ptr<int32_t[]> held(new (std::nothrow) int32_t[size_t(s)]);
    if (!means || !held)
        return 1;
    std::fill(held.get(), held.get() + s, -1);
    // The image must hold the full reach of 2g + 1 pixels both ways; a smaller one is just copied.
    // Centres stay g pixels away from every edge, which is what lets speck_mean_at read the source
    // without bounds checks.
    const bool tested = width >= 2 * g.g + 1 && height >= 2 * g.g + 1;
    for (int32_t y = first; y <= last; y++)
    {
        const T *in = reinterpret_cast<const T *>(src->rows[y]);
        T *out = reinterpret_cast<T *>(dst->rows[y]);
        // The row starts as a copy of the source, so pixels that no fill covers keep their value.
        std::copy(in, in + row_size, out);
        // Centres at rows cy with cy + inner_first <= y <= cy + f.
        const int32_t low = std::max(y - g.f, g.g), high = std::min(y - g.inner_first, height - g.g - 1);
        for (int32_t cy = low; tested && cy <= high; cy++)
        {
            int32_t *m = means.get() + size_t(cy % s) * row_size;
            // Decisions are kept while the output row moves down, so a centre row is evaluated
            // once per band rather than once for each of the s rows its square covers.
            if (held[size_t(cy % s)] != cy)
            {
                std::fill(m, m + row_size, -1);
                for (int32_t cx = g.g; cx < width - g.g; cx++)
                    for (int c = 0; c < C; c++)
                        m[size_t(cx) * C + c] = speck_mean_at<T, C>(src, cx, cy, c, job);
                held[size_t(cy % s)] = cy;
            }
            for (int32_t cx = g.g; cx < width - g.g; cx++)
                for (int c = 0; c < C; c++)
                {
                    const int32_t mean = m[size_t(cx) * C + c];
                    if (mean < 0)
                        continue;
                    for (int32_t x = cx + g.inner_first; x <= cx + g.f; x++)
                    {
                        // The test reads the source, not the output, so an earlier fill cannot
                        // influence a later decision. Where squares overlap, the last centre whose
                        // fill applies wins. Pixels of the square on a side that is not enabled
                        // are left alone.
                        const int v = in[x * C + c];
                        if ((v > mean && job.p->light) || (v < mean && job.p->dark))
                            out[x * C + c] = T(mean);
                    }
                }
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t speck_rows(progress_state *progress, const pixel_buffer *src, pixel_buffer *dst, int32_t first, int32_t last,
                   void *data)
{
    const speck_job &job = *static_cast<const speck_job *>(data);
    switch (src->type)
    {
    case pixel_type_gray8: return speck_rows_typed<uint8_t, 1>(progress, src, dst, first, last, job);
    case pixel_type_rgb24: return speck_rows_typed<uint8_t, 3>(progress, src, dst, first, last, job);
    case pixel_type_gray16: return speck_rows_typed<uint16_t, 1>(progress, src, dst, first, last, job);
    case pixel_type_rgb48: return speck_rows_typed<uint16_t, 3>(progress, src, dst, first, last, job);
    default: return 1;
    }
}

// ---- sharpening ------------------------------------------------------------------------------

struct detail_stages_sharpen_job
{
    // Points at the caller's parameters, which must outlive the run.
    const sharpen_stage_params *p;
    // Per difference 0..255 the band factor as a fraction: kept (1/1), left out (0/1) or a ramp.
    int32_t factor_num[256];
    // Doubles holding whole numbers, so that sharpen_all_tap can divide without converting. On the
    // upper ramp the numerator and denominator are both negative, and their quotient is positive.
    double factor_den[256];
    // Per tap and difference, the tap's weight times its factor; the centre tap keeps its own.
    std::vector<int32_t> tap_weight;
    // The largest rise and fall a sample may show against its original, in levels of the image's
    // own depth.
    int32_t over, under;
};

// Integer division truncates towards zero: w = -40 with a factor of 3/7 gives -120 / 7 = -17. The
// cast from double in sharpen_all_tap truncates the same way, so both routes agree.
int32_t band_weight(const detail_stages_sharpen_job &job, int32_t w, int d)
{
    return w * job.factor_num[d] / int32_t(job.factor_den[d]);
}

// Dividing by the weights actually used keeps flat areas unchanged. With a centre weight of 771,
// neighbours totalling -516, a centre of 110 and neighbours of 100, the result is (84810 - 51600)
// / 255 = 130. If the band leaves out all neighbours, 84810 / 771 returns the original 110. A
// total below 1 also keeps the centre.
template<typename T>
int sharpen_value(int64_t sum, int64_t weights, int centre)
{
    int value = centre;
    if (weights >= 1)
    {
        if constexpr (sizeof(T) == 2)
            value = detail_round(double(sum) / double(weights));
        else
            value = int(sum / weights);
    }
    return std::clamp(value, 0, sizeof(T) == 2 ? 65535 : 255);
}

// Limits the change on either side of the original sample: with a centre of 110 and over = 12, a
// sharpened 130 comes back as 122.
int limit_halo(int value, int centre, int32_t over, int32_t under)
{
    if (value - centre > over)
        value = centre + over;
    if (centre - value > under)
        value = centre - under;
    return value;
}

template<typename T>
uint8_t sharpen_rows_gray(progress_state *progress, const pixel_buffer *src, pixel_buffer *dst, int32_t first,
                          int32_t last, const detail_stages_sharpen_job &job)
{
    const int32_t r = job.p->kernel->radius, side = 2 * r + 1, width = src->width;
    band_window bw;
    if (init_row_window(src, first, r, &bw.w))
        return 1;
    const int32_t *table = job.tap_weight.data();
    for (int32_t y = first; y <= last; y++)
    {
        uint8_t **rows = advance_row_window(&bw.w);
        const T *centre = reinterpret_cast<const T *>(rows[r]) + r;
        T *out = reinterpret_cast<T *>(dst->rows[y]);
        for (int32_t x = 0; x < width; x++)
        {
            const int cv = centre[x];
            int64_t sum = 0, weights = 0;
            const int32_t *tap = table;
            for (int32_t j = 0; j < side; j++)
            {
                const T *in = reinterpret_cast<const T *>(rows[j]) + x;
                for (int32_t k = 0; k < side; k++, tap += 256)
                {
                    const int v = in[k];
                    // The table already combines the tap's weight with the band factor, so no test
                    // for the centre tap is needed in the loop.
                    const int32_t w = tap[detail_diff<T>(v, cv)];
                    sum += int64_t(w * v);
                    weights += w;
                }
            }
            out[x] = T(limit_halo(sharpen_value<T>(sum, weights, cv), cv, job.over, job.under));
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// One neighbour tap over a run of RGB pixels: its weight cut by the red difference's band
// factor for red, then by the green's for green, then by the blue's for blue.  The factors'
// divisions go through doubles, exact here (|w x num| < 2^23, den <= 255) and vectorisable.
template<typename T, typename A>
PIXEL_LOOP_TEMPLATE_CLONES void sharpen_all_tap(const T *__restrict in, const T *__restrict centre, int32_t count,
                                                const int32_t *__restrict red_weight, const int32_t *__restrict num,
                                                const double *__restrict den, A *__restrict sums,
                                                int32_t *__restrict weights)
{
    for (int32_t i = 0; i < count; i++)
    {
        const T *q = in + 3 * i, *c = centre + 3 * i;
        const int db = detail_diff<T>(q[0], c[0]), dg = detail_diff<T>(q[1], c[1]), dr = detail_diff<T>(q[2], c[2]);
        const int32_t red = red_weight[dr];
        // The cuts accumulate: red depends on its own difference, green on red's and its own, blue
        // on all three. From a red weight of -60, factors of 1/2 and 2/3 give -30 for green and
        // -20 for blue. A neighbour left out for red is therefore left out for every channel.
        const int32_t green = int32_t(double(red * num[dg]) / den[dg]);
        const int32_t blue = int32_t(double(green * num[db]) / den[db]);
        sums[3 * i] += A(blue * int32_t(q[0]));
        sums[3 * i + 1] += A(green * int32_t(q[1]));
        sums[3 * i + 2] += A(red * int32_t(q[2]));
        weights[3 * i] += blue;
        weights[3 * i + 1] += green;
        weights[3 * i + 2] += red;
    }
}

constexpr int32_t sharpen_chunk = 512; // pixels whose sums are kept together

// Every channel with its own sums; the centre tap keeps its weight in every channel.
template<typename T>
uint8_t sharpen_rows_all(progress_state *progress, const pixel_buffer *src, pixel_buffer *dst, int32_t first,
                         int32_t last, const detail_stages_sharpen_job &job)
{
    using sum_type = std::conditional_t<sizeof(T) == 2, int64_t, int32_t>;
    // Kernel cells are numbered row by row, so the middle cell is r full rows plus r columns in.
    const int32_t r = job.p->kernel->radius, side = 2 * r + 1, width = src->width, centre_tap = r * side + r;
    const int32_t centre_weight = job.p->kernel->weights[size_t(centre_tap)];
    band_window bw;
    if (init_row_window(src, first, r, &bw.w))
        return 1;
    std::unique_ptr<sum_type[]> sums(new (std::nothrow) sum_type[sharpen_chunk * 3]);
    std::unique_ptr<int32_t[]> weights(new (std::nothrow) int32_t[sharpen_chunk * 3]);
    if (!sums || !weights)
        return 1;
    const int32_t *table = job.tap_weight.data();
    for (int32_t y = first; y <= last; y++)
    {
        uint8_t **rows = advance_row_window(&bw.w);
        const T *centre = reinterpret_cast<const T *>(rows[r]) + r * 3;
        T *out = reinterpret_cast<T *>(dst->rows[y]);
        for (int32_t at = 0; at < width; at += sharpen_chunk)
        {
            const int32_t count = std::min(sharpen_chunk, width - at);
            const T *c = centre + at * 3;
            // The sums start from the centre tap, which the tap loop then skips. Its difference
            // from itself is 0, and a lower threshold can give that difference a factor of 0, so
            // sending it through sharpen_all_tap could drop its weight from green and blue.
            for (int32_t i = 0; i < 3 * count; i++)
                sums[size_t(i)] = sum_type(centre_weight * int32_t(c[i])), weights[size_t(i)] = centre_weight;
            // The tap number splits into a kernel row, tap / side, and a column, tap % side. The
            // padding of r pixels makes that column, added to the chunk's start, the right
            // neighbour of the first pixel.
            for (int32_t tap = 0; tap < side * side; tap++)
                if (tap != centre_tap)
                    sharpen_all_tap<T, sum_type>(reinterpret_cast<const T *>(rows[tap / side]) + (at + tap % side) * 3,
                                                 c, count, table + size_t(tap) * 256, job.factor_num, job.factor_den,
                                                 sums.get(), weights.get());
            for (int32_t i = 0; i < 3 * count; i++)
                out[at * 3 + i] =
                    T(limit_halo(sharpen_value<T>(sums[size_t(i)], weights[size_t(i)], c[i]), c[i], job.over, job.under));
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// The largest channel is sharpened and the colour rescaled to its new level.
template<typename T>
uint8_t sharpen_rows_luminance(progress_state *progress, const pixel_buffer *src, pixel_buffer *dst, int32_t first,
                               int32_t last, const detail_stages_sharpen_job &job)
{
    const int32_t r = job.p->kernel->radius, side = 2 * r + 1, width = src->width;
    const int full = sizeof(T) == 2 ? 65535 : 255;
    band_window bw;
    if (init_row_window(src, first, r, &bw.w))
        return 1;
    const int32_t *table = job.tap_weight.data();
    for (int32_t y = first; y <= last; y++)
    {
        uint8_t **rows = advance_row_window(&bw.w);
        const T *centre = reinterpret_cast<const T *>(rows[r]) + r * 3;
        T *out = reinterpret_cast<T *>(dst->rows[y]);
        for (int32_t x = 0; x < width; x++, out += 3)
        {
            const T *c = centre + x * 3;
            // The level is the largest channel, taken the same way for centre and neighbours, so
            // one difference and one weight serve the whole pixel.
            const int cv = get_max3(c[0], c[1], c[2]);
            int64_t sum = 0, weights = 0;
            const int32_t *tap = table;
            for (int32_t j = 0; j < side; j++)
            {
                const T *in = reinterpret_cast<const T *>(rows[j]) + x * 3;
                for (int32_t k = 0; k < side; k++, tap += 256, in += 3)
                {
                    const int v = get_max3(in[0], in[1], in[2]);
                    const int32_t w = tap[detail_diff<T>(v, cv)];
                    sum += int64_t(w * v);
                    weights += w;
                }
            }
            const int u = sharpen_value<T>(sum, weights, cv);
            int rr = c[2], gg = c[1], bb = c[0];
            // Moves the colour from level cv to the sharpened level u. Working on one level avoids
            // the colour fringes that separately sharpened channels can show.
            rescale_rgb_level(&rr, &gg, &bb, cv, u);
            // The halo limits are applied again per channel against the original samples, since
            // the rescaling changes each channel by a different amount.
            out[0] = T(limit_halo(std::clamp(bb, 0, full), c[0], job.over, job.under));
            out[1] = T(limit_halo(std::clamp(gg, 0, full), c[1], job.over, job.under));
            out[2] = T(limit_halo(std::clamp(rr, 0, full), c[2], job.over, job.under));
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

uint8_t detail_stages_sharpen_rows(progress_state *progress, const pixel_buffer *src, pixel_buffer *dst, int32_t first,
                     int32_t last, void *data)
{
    const detail_stages_sharpen_job &job = *static_cast<const detail_stages_sharpen_job *>(data);
    // Gray images ignore the luminance choice, having a single channel to sharpen.
    const bool luminance = job.p->luminance == 1;
    switch (src->type)
    {
    case pixel_type_gray8: return sharpen_rows_gray<uint8_t>(progress, src, dst, first, last, job);
    case pixel_type_gray16: return sharpen_rows_gray<uint16_t>(progress, src, dst, first, last, job);
    case pixel_type_rgb24:
        return luminance ? sharpen_rows_luminance<uint8_t>(progress, src, dst, first, last, job)
                         : sharpen_rows_all<uint8_t>(progress, src, dst, first, last, job);
    case pixel_type_rgb48:
        return luminance ? sharpen_rows_luminance<uint16_t>(progress, src, dst, first, last, job)
                         : sharpen_rows_all<uint16_t>(progress, src, dst, first, last, job);
    default: return 1;
    }
}

// Used by the stages when their settings change nothing, so the caller still gets an output of its
// own. A failed copy leaves no partial buffer behind.
uint8_t copy_stage(const pixel_buffer *src, pixel_buffer *dst)
{
    if (copy_pixel_buffer(src, dst))
    {
        free_pixel_buffer(dst);
        return 1;
    }
    return 0;
}

// Common path of all three stages. When the strips fail or are stopped, the half-written output is
// freed and their result is passed on, so a caller finds an output only after a result of 0.
uint8_t run_stage(strip_callback callback, const char16_t *title, const pixel_buffer *src, pixel_buffer *dst,
                  void *job)
{
    if (alloc_stage_output(src, dst))
        return 1;
    const uint8_t result = run_strips(callback, title, src, dst, job, 1);
    if (result)
        free_pixel_buffer(dst);
    return result;
}

// The level of a pixel for the ring range: its sample, or its largest channel (16-bit RGB
// through the table first).
template<typename T, int C>
int ring_level(const T *px)
{
    if constexpr (C == 1)
        return px[0];
    else if constexpr (sizeof(T) == 2)
        return get_max3(detail_to8[px[0]], detail_to8[px[1]], detail_to8[px[2]]);
    else
        return get_max3(px[0], px[1], px[2]);
}

template<typename T, int C>
int ring_range_typed(const pixel_buffer *b, int32_t x, int32_t y, int32_t size)
{
    // The whole outer square must lie inside the image, since nothing is clamped here: the centre
    // has to be at least g pixels from each edge.
    const speck_geometry g = get_speck_geometry(size);
    int lo = 1 << 30, hi = -1;
    for (int32_t dy = g.outer_first; dy <= g.g; dy++)
    {
        const T *row = reinterpret_cast<const T *>(b->rows[y + dy]);
        const bool inner_row = dy >= g.inner_first && dy <= g.f;
        for (int32_t dx = g.outer_first; dx <= g.g; dx++)
        {
            if (inner_row && dx >= g.inner_first && dx <= g.f)
                continue;
            const int v = ring_level<T, C>(row + (x + dx) * C);
            lo = std::min(lo, v), hi = std::max(hi, v);
        }
    }
    int range = hi - lo;
    if constexpr (C == 1 && sizeof(T) == 2)
        range = detail_to8[range];
    return std::min(range, 255);
}

template<typename T, int C>
int mean_difference_typed(const pixel_buffer *b, int32_t x, int32_t y, int32_t r)
{
    const T *c = reinterpret_cast<const T *>(b->rows[y]) + x * C;
    int64_t sum = 0;
    for (int32_t dy = -r; dy <= r; dy++)
    {
        const T *row = reinterpret_cast<const T *>(b->rows[y + dy]);
        for (int32_t dx = -r; dx <= r; dx++)
        {
            const T *px = row + (x + dx) * C;
            int d = 0;
            for (int k = 0; k < C; k++)
            {
                // Both samples are reduced to 8 bits before subtracting, and the largest channel
                // difference stands for the pixel.
                const int e = sizeof(T) == 2 ? std::abs(int(detail_to8[px[k]]) - int(detail_to8[c[k]]))
                                             : std::abs(int(px[k]) - int(c[k]));
                d = std::max(d, e);
            }
            sum += d;
        }
    }
    // The centre adds a difference of 0 to the sum, so it is left out of the count: a radius of 1
    // divides by 8. A radius of 0 would divide by zero, which mean_difference_at prevents by
    // returning early.
    const int64_t n = int64_t(2 * r + 1) * (2 * r + 1) - 1;
    return int(std::clamp<int64_t>(sum / n, 0, 255));
}

// Rows of centres counted by bands; each band adds its own counts once, so the sums do not
// depend on the split.
struct histogram_job
{
    const pixel_buffer *b;
    int32_t half, speck_size, step;
    // Shared by all bands and therefore atomic; a band touches them once, after its last row.
    std::atomic<int32_t> bins[256];
};

uint8_t detail_stages_histogram_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    auto *job = static_cast<histogram_job *>(data);
    const pixel_buffer *b = job->b;
    int32_t bins[256] = {};
    for (int32_t row = first; row <= last; row++)
    {
        // The rows here are numbers of centre rows, not image rows. With half = 2 and step = 5,
        // rows 0, 1 and 2 are centred on image rows 2, 7 and 12.
        const int32_t y = job->half + row * job->step;
        // A positive speck size selects the ring range, otherwise the mean difference with radius
        // half is counted. Both return 0..255, which keeps the index inside the bins. For the ring
        // range, half must be at least the g of that speck size.
        for (int32_t x = job->half; x < b->width - job->half; x += job->step)
            bins[job->speck_size > 0 ? ring_range_at(b, x, y, job->speck_size) : mean_difference_at(b, x, y, job->half)]++;
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    for (int i = 0; i < 256; i++)
        if (bins[i])
            job->bins[i].fetch_add(bins[i]);
    return 0;
}

} // namespace

// Rounds up to whole pixels: 1.2 gives 2, while an exact 2.0 stays 2 because slightly less than 1
// is added.
int32_t get_detail_radius(double radius)
{
    return int32_t(radius + 0.9999999);
}

// A bell curve whose distances are measured in units of radius, scaled to 255 at the centre. With
// radius 2 and amount 1, a neighbour one pixel away gets 255 x exp(-0.25) = 199, two pixels away
// 94.
void build_blur_kernel(double radius, double amount, detail_kernel *kernel)
{
    const int32_t r = std::max(0, get_detail_radius(radius)), side = 2 * r + 1;
    kernel->radius = r;
    kernel->weights.assign(size_t(side) * size_t(side), 0);
    for (int32_t j = -r; j <= r; j++)
        for (int32_t k = -r; k <= r; k++)
        {
            int32_t &w = kernel->weights[size_t((j + r) * side + k + r)];
            // With an amount of 0 only the centre has weight. With a radius of 0 the centre is the
            // sole cell, so the division by radius below is not reached.
            if (j == 0 && k == 0)
                w = amount == 0 ? 1 : 255;
            else if (amount != 0)
                w = detail_round(255 * std::exp(-((j / radius) * (j / radius) + (k / radius) * (k / radius)) /
                                                (amount * amount)));
        }
}

void build_sharpen_kernel(double radius, double amount, detail_kernel *kernel)
{
    const int32_t r = std::max(0, get_detail_radius(radius)), side = 2 * r + 1;
    kernel->radius = r;
    kernel->weights.assign(size_t(side) * size_t(side), 0);
    const size_t centre = size_t(r * side + r);
    // Leaves a kernel that returns the image unchanged, and keeps zero out of the divisions below.
    if (amount == 0 || radius == 0)
    {
        kernel->weights[centre] = 1;
        return;
    }
    int32_t others = 0;
    for (int32_t j = -r; j <= r; j++)
        for (int32_t k = -r; k <= r; k++)
        {
            if (j == 0 && k == 0)
                continue;
            // Neighbours are subtracted. With radius 1 and amount 1, direct neighbours get -94 and
            // diagonal ones -35, so the others add up to -516.
            const int32_t w = -detail_round(amount * 255 / radius *
                                            std::exp(-((j / radius) * (j / radius) + (k / radius) * (k / radius)) /
                                                     (amount * amount)));
            kernel->weights[size_t((j + r) * side + k + r)] = w;
            others += w;
        }
    // Makes all weights add up to 255, here 255 + 516 = 771 for the centre, so an even area keeps
    // its level. sharpen_value relies on that positive total.
    kernel->weights[centre] = 255 - others;
}

// The inner square is size pixels wide, and the ring extends f + 1 pixels beyond it on every side.
// Size 3 gives an inner range of -1..1 and an outer one of -3..3; size 4 gives -1..2 and -4..5,
// since an even square has no middle pixel and reaches one further right and down.
speck_geometry get_speck_geometry(int32_t size)
{
    speck_geometry g{};
    g.f = size / 2;
    g.g = 2 * g.f + 1;
    g.inner_first = size % 2 ? -g.f : 1 - g.f;
    g.outer_first = size % 2 ? -g.g : 1 - g.g;
    return g;
}

uint8_t run_noise_reduction_stage(const pixel_buffer *src, pixel_buffer *dst, const noise_reduction_params &p,
                                  const char16_t *title)
{
    if (!is_detail_type(src))
        return 1;
    const int32_t r = p.kernel->radius;
    // Any of these leaves no neighbour to mix in, so the source is copied and no table is built.
    if (p.amount == 0 || p.thresh1 == 0 || r == 0)
        return copy_stage(src, dst);
    noise_job job{&p, {}};
    // Chrominance smoothing of a colour image reads the kernel itself, so the table stays empty
    // for it; every other case needs it in noise_rows_each.
    if (p.chrominance != 1 || !is_colour(src))
    {
        // w x ((t0 - d) x 255 / (t1 - t0) + 255) / 255 between the thresholds, w below, 0 above.
        const size_t taps = p.kernel->weights.size();
        job.tap_weight.assign(taps * 256, 0);
        for (size_t t = 0; t < taps; t++)
            for (int d = 0; d < 256; d++)
            {
                const int w = p.kernel->weights[t];
                int weight = 0;
                // With thresholds 10 and 20 and w = 200, a difference of 15 gives -127 + 255 =
                // 128, and 200 x 128 / 255 = 100. Equal thresholds never reach the division,
                // because a difference not below the first is not below the second either.
                if (d < p.thresh0)
                    weight = w;
                else if (d < p.thresh1)
                    weight = w * ((p.thresh0 - d) * 255 / (p.thresh1 - p.thresh0) + 255) / 255;
                // The clamp to 0..255 is what the overflow bounds in noise_rows_each rest on.
                job.tap_weight[t * 256 + size_t(d)] = std::clamp(weight, 0, 255);
            }
    }
    return run_stage(noise_rows, title, src, dst, &job);
}

uint8_t run_speck_removal_stage(const pixel_buffer *src, pixel_buffer *dst, const speck_removal_params &p,
                                const char16_t *title)
{
    if (!is_detail_type(src) || p.size < 1)
        return 1;
    // With neither kind of speck enabled, or with a zero limit, the stage is treated as switched
    // off.
    if ((!p.light && !p.dark) || p.flat == 0 || p.difference == 0)
        return copy_stage(src, dst);
    speck_job job{&p, get_speck_geometry(p.size), 255 - p.difference};
    return run_stage(speck_rows, title, src, dst, &job);
}

uint8_t run_sharpen_stage(const pixel_buffer *src, pixel_buffer *dst, const sharpen_stage_params &p,
                          const char16_t *title)
{
    if (!is_detail_type(src))
        return 1;
    const int32_t r = p.kernel->radius;
    const int32_t t0 = p.thresh[0], t1 = p.thresh[1], t2 = p.thresh[2], t3 = p.thresh[3];
    // A first threshold of 255 leaves no difference above it for the lower ramp, and the stage is
    // skipped.
    if (p.amount == 0 || t0 == 255 || r == 0)
        return copy_stage(src, dst);
    auto job = std::make_unique<detail_stages_sharpen_job>();
    job->p = &p;
    const int32_t full = is_wide(src) ? 65535 : 255;
    // The limits are given as fractions of the full range: 0.2 becomes 51 levels in an 8-bit image
    // and 13107 in a 16-bit one.
    job->over = detail_round(p.maxovershoot * full);
    job->under = detail_round(p.maxundershoot * full);
    for (int d = 0; d < 256; d++)
    {
        int32_t num = 1, den = 1;
        // The full band is tested first, so a difference equal to t1 is kept even when t0 equals
        // t1. With thresholds 10, 20, 200 and 220, a difference of 15 gives 5/10 and 210 gives
        // -10/-20, both one half. Each ramp is reached only when its two thresholds differ, so den
        // is not 0.
        if (t1 <= d && d <= t2)
            num = 1;
        else if (d <= t0 || d >= t3)
            num = 0;
        else if (d < t1)
            num = d - t0, den = t1 - t0;
        else
            num = d - t3, den = t2 - t3;
        job->factor_num[d] = num, job->factor_den[d] = den;
    }
    const size_t taps = p.kernel->weights.size(), centre = size_t(r * (2 * r + 1) + r);
    job->tap_weight.assign(taps * 256, 0);
    for (size_t t = 0; t < taps; t++)
        for (int d = 0; d < 256; d++)
        {
            const int32_t w = p.kernel->weights[t];
            // The centre's difference is 0, which the band would usually cut, so its weight is
            // stored unscaled for all 256 entries.
            job->tap_weight[t * 256 + size_t(d)] = t == centre ? w : band_weight(*job, w, d);
        }
    return run_stage(detail_stages_sharpen_rows, title, src, dst, job.get());
}

// The square of radius r around the centre must lie inside the image; fill_detail_histogram
// ensures it through its margin of half.
int mean_difference_at(const pixel_buffer *b, int32_t x, int32_t y, int32_t r)
{
    if (r <= 0)
        return 0;
    switch (b->type)
    {
    case pixel_type_gray8: return mean_difference_typed<uint8_t, 1>(b, x, y, r);
    case pixel_type_rgb24: return mean_difference_typed<uint8_t, 3>(b, x, y, r);
    case pixel_type_gray16: return mean_difference_typed<uint16_t, 1>(b, x, y, r);
    case pixel_type_rgb48: return mean_difference_typed<uint16_t, 3>(b, x, y, r);
    default: return 0;
    }
}

int ring_range_at(const pixel_buffer *b, int32_t x, int32_t y, int32_t size)
{
    switch (b->type)
    {
    case pixel_type_gray8: return ring_range_typed<uint8_t, 1>(b, x, y, size);
    case pixel_type_rgb24: return ring_range_typed<uint8_t, 3>(b, x, y, size);
    case pixel_type_gray16: return ring_range_typed<uint16_t, 1>(b, x, y, size);
    case pixel_type_rgb48: return ring_range_typed<uint16_t, 3>(b, x, y, size);
    default: return 0;
    }
}

void fill_detail_histogram(const pixel_buffer *b, int32_t half, int32_t speck_size, detail_histogram *h,
                           const char16_t *title)
{
    // Cleared first, so an image too small for one window, an unsupported type or a stopped run
    // leaves an empty histogram rather than old counts.
    std::fill(std::begin(h->bins), std::end(h->bins), 0);
    h->largest = 0;
    if (half <= 0 || !is_detail_type(b) || b->width <= 2 * half || b->height <= 2 * half)
        return;
    // Centres are one window width apart, so the squares of radius half do not overlap. A height
    // of 100 with half = 2 gives 95 / 5 + 1 = 20 rows, the last centred on row 97, which still has
    // its two rows below.
    const int32_t step = 2 * half + 1, rows = (b->height - 2 * half - 1) / step + 1;
    histogram_job job{b, half, speck_size, step, {}};
    // A run that does not finish may have added the counts of some bands; they stay in the job and
    // are not copied out.
    if (run_rows(get_processor_count(), detail_stages_histogram_rows, title, b->width, rows, rows, true,
                 title != nullptr, false, &job))
        return;
    for (int i = 0; i < 256; i++)
        h->bins[i] = job.bins[i].load();
    h->largest = *std::max_element(std::begin(h->bins), std::end(h->bins));
}
