/*
 * Smooths a picture into a base image while keeping its strong edges, by one of two methods. Mode
 * 0 replaces each sample by the mean of the window samples whose level lies near its own, summing
 * small windows tap by tap and sliding a histogram for large ones. Mode 1 runs a self-guided
 * filter on each channel as a float plane in 0..1. compute_mean_image checks the input, allocates
 * the result and picks the path; the row functions then fill strips of it. Failure and cancelling
 * travel up alike, as nonzero or true, and the result is freed at the top.
 */
#include "transformations/blur/mean_image.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/pixel_math.h"
#include "framework/progress_popup.h"
#include "image/bit_depth.h"
#include "image/output_buffers.h"
#include "image/pixel_loop_clones.h"
#include "image/resample.h"
#include "image/strip_runner.h"
#include "image/blur_engine.h"

namespace
{

// ---- range mean ------------------------------------------------------------------------------

struct range_mean_job
{
    // The bands cast the rows of both buffers by the input's type, so the output must have the
    // same type and size.
    const pixel_buffer *input;
    pixel_buffer *output;
    // Strength counts 8-bit levels at both depths: 10 accepts samples up to 10 levels from the
    // centre's.
    int radius, strength;
};

// The window's histogram slid along the row, for windows too large to sum tap by tap.
template<typename T, int C>
uint8_t range_mean_histogram_band(progress_state *progress, const range_mean_job &job, int32_t first, int32_t last)
{
    const pixel_buffer *in = job.input;
    const int32_t w = in->width, h = in->height, r = job.radius, s = job.strength;
    // Sixteen-bit samples are reduced to 8-bit levels, so 256 bins serve both depths.
    auto level = [](T v) { return sizeof(T) == 1 ? int(v) : int(bit_depth_16_to_8[v]); };
    int32_t hist[256];
    for (int32_t y = first; y <= last; y++)
    {
        T *out = reinterpret_cast<T *>(job.output->rows[y]);
        const T *centre = reinterpret_cast<const T *>(in->rows[y]);
        for (int c = 0; c < C; c++)
        {
            // The histogram starts afresh for every row and channel, with the window centred on
            // column 0. Columns left of the picture count as repeats of column 0, and rows beyond
            // it as repeats of the edge row.
            std::memset(hist, 0, sizeof hist);
            for (int32_t j = y - r; j <= y + r; j++)
            {
                const T *row = reinterpret_cast<const T *>(in->rows[std::clamp(j, 0, h - 1)]);
                for (int32_t i = -r; i <= r; i++)
                    hist[level(row[size_t(std::clamp(i, 0, w - 1)) * C + c])]++;
            }
            for (int32_t x = 0; x < w; x++)
            {
                const int v = level(centre[size_t(x) * C + c]);
                // With v = 250 and s = 10 the bins summed are 240 to 255. The centre sample itself
                // lies in bin v, so n is at least 1 and the division below is defined.
                const int lo = std::max(0, v - s), hi = std::min(255, v + s);
                int64_t n = 0, sum = 0;
                for (int k = lo; k <= hi; k++)
                    n += hist[k], sum += int64_t(k) * hist[k];
                // Eight-bit means truncate, while 16-bit ones are scaled by 257 (255 becomes
                // 65535) and rounded. For levels 95, 100 and 110 the sum is 305 and the count 3:
                // 101 in 8 bits, 26128 in 16 bits.
                if constexpr (sizeof(T) == 1)
                    out[size_t(x) * C + c] = T(sum / n);
                else
                    out[size_t(x) * C + c] = T(round_to_int(double(257 * sum) / double(n)));
                if (x + 1 == w)
                    break;
                // Going from x to x + 1 drops column x - r and gains x + r + 1, both clamped just
                // as in the first fill, so every count removed was added before. That is 2(2r + 1)
                // updates per pixel instead of (2r + 1)^2.
                const int32_t leaving = std::max(x - r, 0), entering = std::min(x + r + 1, w - 1);
                for (int32_t j = y - r; j <= y + r; j++)
                {
                    const T *row = reinterpret_cast<const T *>(in->rows[std::clamp(j, 0, h - 1)]);
                    hist[level(row[size_t(leaving) * C + c])]--;
                    hist[level(row[size_t(entering) * C + c])]++;
                }
            }
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Up to this radius the window's levels are summed tap by tap: its sums fit 16 bits and its
// counts 8, and (2r + 1)^2 vector taps cost less than sliding the histogram.
constexpr int range_tap_radius = 7;
// Centres are handled in chunks so that the sums and counts fit in small fixed arrays on the
// stack.
constexpr int32_t range_tap_chunk = 256;

// Adds to sum and count, for each of n centres, the levels of the window's taps within s of it.
// rows[j] + i is the padded level row of window row j at tap column i, for the chunk's first centre.
PIXEL_LOOP_CLONES void add_range_taps(const uint8_t *const *rows, int side, const uint8_t *__restrict centre, int32_t n,
                                      uint8_t s, uint16_t *__restrict sum, uint8_t *__restrict count)
{
    // Sums and counts are only added to, so the caller must clear them first. At radius 7 there
    // are 225 taps, at most 57375 in a sum; radius 8 would give 289 taps and overflow the 8-bit
    // count.
    for (int j = 0; j < side; j++)
        for (int i = 0; i < side; i++)
        {
            const uint8_t *__restrict t = rows[j] + i;
            for (int32_t k = 0; k < n; k++)
            {
                const uint8_t a = t[k], v = centre[k];
                // The larger minus the smaller keeps the difference within 8 bits without a sign.
                // For v = 100 and s = 10, taps 95 and 110 are taken and 111 adds nothing to either
                // total.
                const uint8_t d = uint8_t(a > v ? a - v : v - a);
                const bool near = d <= s;
                sum[k] = uint16_t(sum[k] + (near ? a : 0));
                count[k] = uint8_t(count[k] + near);
            }
        }
}

// The same means as the histogram's, the window's levels kept as a ring of 2r + 1 rows per
// channel, each padded by r repeated edge samples.
template<typename T, int C>
uint8_t range_mean_tap_band(progress_state *progress, const range_mean_job &job, int32_t first, int32_t last)
{
    const pixel_buffer *in = job.input;
    const int32_t w = in->width, h = in->height, r = job.radius;
    const int side = 2 * r + 1;
    const int32_t padded = w + 2 * r;
    // Two levels differ by at most 255, so capping the strength there changes no result and lets
    // it fit a byte.
    const uint8_t s = uint8_t(std::min(job.strength, 255));
    std::unique_ptr<uint8_t[]> ring(new (std::nothrow) uint8_t[size_t(side) * C * size_t(padded)]);
    if (!ring)
        return 1;
    // Rows that are 2r + 1 apart share a slot. Adding side first keeps the index from going
    // negative above the picture: with r = 2, row -2 lands in slot 3. This holds for j down to
    // -side.
    auto ring_row = [&](int32_t j, int c) { return ring.get() + (size_t((j + side) % side) * C + c) * size_t(padded); };
    auto fill = [&](int32_t j)
    {
        const T *row = reinterpret_cast<const T *>(in->rows[std::clamp(j, 0, h - 1)]);
        for (int c = 0; c < C; c++)
        {
            uint8_t *p = ring_row(j, c);
            for (int32_t i = 0; i < padded; i++)
            {
                // Ring column i holds picture column i - r, so the inner loops can read r samples
                // past either edge without clamping.
                const T v = row[size_t(std::clamp(i - r, 0, w - 1)) * C + c];
                if constexpr (sizeof(T) == 1)
                    p[i] = v;
                else
                    p[i] = bit_depth_16_to_8[v];
            }
        }
    };
    // Fills the 2r rows that precede the newest row of the first window; the loop below adds that
    // last one itself. Each strip has its own ring, so strips share no state.
    for (int32_t j = first - r; j < first + r; j++)
        fill(j);
    // Sized for the largest tap radius, hence this band must not be run with a larger one.
    const uint8_t *rows[2 * range_tap_radius + 1];
    uint16_t sum[range_tap_chunk];
    uint8_t count[range_tap_chunk];
    for (int32_t y = first; y <= last; y++)
    {
        // Row y + r overwrites row y - r - 1, which has just left the window. Rows must therefore
        // be taken in rising order without gaps.
        fill(y + r);
        T *out = reinterpret_cast<T *>(job.output->rows[y]);
        for (int c = 0; c < C; c++)
        {
            const uint8_t *centre = ring_row(y, c) + r;
            for (int32_t x0 = 0; x0 < w; x0 += range_tap_chunk)
            {
                const int32_t n = std::min(range_tap_chunk, w - x0);
                // The pointers are set again for every row because the ring turns: the slot
                // holding the window's top row moves on by one each time.
                for (int j = 0; j < side; j++)
                    rows[j] = ring_row(y - r + j, c) + x0;
                std::memset(sum, 0, sizeof sum);
                std::memset(count, 0, sizeof count);
                add_range_taps(rows, side, centre + x0, n, s, sum, count);
                for (int32_t k = 0; k < n; k++)
                    if constexpr (sizeof(T) == 1)
                        out[size_t(x0 + k) * C + c] = T(int32_t(sum[k]) / int32_t(count[k]));
                    else
                        out[size_t(x0 + k) * C + c] = T(round_to_int(double(257 * int32_t(sum[k])) / double(count[k])));
            }
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Both bands give the same values, so the choice affects only speed, but the tap band's arrays and
// narrow totals depend on this limit.
template<typename T, int C>
uint8_t range_mean_band(progress_state *progress, const range_mean_job &job, int32_t first, int32_t last)
{
    return job.radius <= range_tap_radius ? range_mean_tap_band<T, C>(progress, job, first, last)
                                          : range_mean_histogram_band<T, C>(progress, job, first, last);
}

uint8_t range_mean_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const auto &job = *static_cast<const range_mean_job *>(data);
    switch (job.input->type)
    {
    case pixel_type_gray8: return range_mean_band<uint8_t, 1>(progress, job, first, last);
    case pixel_type_rgb24: return range_mean_band<uint8_t, 3>(progress, job, first, last);
    case pixel_type_gray16: return range_mean_band<uint16_t, 1>(progress, job, first, last);
    case pixel_type_rgb48: return range_mean_band<uint16_t, 3>(progress, job, first, last);
    default: return 1;
    }
}

// ---- guided filter ---------------------------------------------------------------------------

// Runs f(y) for every row on all cores.
template<typename F>
uint8_t plane_rows(progress_state *, int32_t first, int32_t last, void *data)
{
    // Here data is the callable itself, of the very type F this function was instantiated with.
    auto &f = *static_cast<F *>(data);
    for (int32_t y = first; y <= last; y++)
        f(y);
    return 0;
}

// The callable runs on several threads at once, so f(y) may write only to row y of its target and
// must not change anything it captured in common.
template<typename F>
bool for_each_row(int32_t width, int32_t height, F f)
{
    return run_rows(get_processor_count(), plane_rows<F>, nullptr, width, height, height, true, false, false, &f) !=
           0;
}

// Valid only for planes of type pixel_type_float_gray, one float per pixel.
float *plane_row(const pixel_buffer *p, int32_t y)
{
    return reinterpret_cast<float *>(p->rows[y]);
}

struct planes
{
    // Zeroed at the start because the destructor visits all six, including those an early return
    // or an unused stage left unallocated.
    pixel_buffer b[6] = {};
    ~planes()
    {
        for (pixel_buffer &p : b)
            free_pixel_buffer(&p);
    }
};

// The guided filter's "Mean Image" popup, closed on every exit; a step is true when the user
// cancelled.  Without the popup the steps do nothing.
struct mean_image_progress
{
    bool open = false;
    mean_image_progress(int32_t last, bool shown)
    {
        if (shown)
        {
            popup_begin_progress(0, last, u"Mean Image", true);
            open = true;
        }
    }
    ~mean_image_progress()
    {
        if (open)
            popup_end_progress();
    }
    // A copy would end the same popup a second time from its own destructor.
    mean_image_progress(const mean_image_progress &) = delete;
    mean_image_progress &operator=(const mean_image_progress &) = delete;
    bool step(int32_t position) const { return open && popup_update_progress(position) != 0; }
};

// The guided filter of one float plane guided by itself; result a new float plane.  The steps of
// progress (when given) follow its stages, 2 to 8.  The planes it makes are filled whole by
// their row passes, so none is cleared first.
bool guided_plane(const pixel_buffer *guide, pixel_buffer *result, int radius, float epsilon,
                  const mean_image_progress *progress)
{
    auto step = [progress](int32_t position) { return progress && progress->step(position); };
    const int32_t w = guide->width, h = guide->height;
    // From radius 4 the statistics are computed on a reduced plane, which cuts the blurring work.
    // Radius 3 stays at full size, while radius 10 gives d = 4 and r = (10 + 2) / 4 = 3. The
    // smallest reduced case, radius 4, still gives r = 1.
    const int d = radius < 4 ? 1 : radius < 8 ? 2 : 4;
    const int r = d == 1 ? radius : (radius + 2) / 4;
    planes t;
    pixel_buffer &small = t.b[0], &mean_i = t.b[1], &squares = t.b[2], &mean_ii = t.b[3], &a = t.b[4], &b = t.b[5];
    const pixel_buffer *work = guide;
    if (d > 1)
    {
        // A side shorter than d would divide to 0, so it is held at one pixel.
        if (resample_image(guide, &small, std::max(1, w / d), std::max(1, h / d), guide->resolution, resample_nearest,
                           0, false))
            return true;
        work = &small;
    }
    if (step(2))
        return true;
    const int32_t ww = work->width, wh = work->height;
    // The means of the values and of their squares give the variance of each window, as mean of
    // squares minus square of mean.
    if (blur_two_pass(work, &mean_i, r, blur_all_channels, false, false) ||
        alloc_pixel_buffer_for_overwrite(&squares, pixel_type_float_gray, ww, wh, work->resolution) || step(3))
        return true;
    for_each_row(ww, wh,
                 [&](int32_t y)
                 {
                     const float *in = plane_row(work, y);
                     float *sq = plane_row(&squares, y);
                     for (int32_t x = 0; x < ww; x++)
                         sq[x] = in[x] * in[x];
                 });
    if (blur_two_pass(&squares, &mean_ii, r, blur_all_channels, false, false) || step(4))
        return true;
    // a and b over the squares' and the means' own buffers.
    for_each_row(ww, wh,
                 [&](int32_t y)
                 {
                     const float *mi = plane_row(&mean_i, y), *mii = plane_row(&mean_ii, y);
                     float *pa = plane_row(&squares, y), *pb = plane_row(&mean_i, y);
                     for (int32_t x = 0; x < ww; x++)
                     {
                         // The mean must be read before pb[x] is written, since both lie in the
                         // same buffer. After this pass squares holds a and mean_i holds b.
                         const float m = mi[x];
                         const float var = mii[x] - m * m;
                         // A flat window has variance 0, so a = 0 and b = m, and the output is the
                         // mean; a variance far above epsilon brings a near 1 and keeps the input.
                         // With epsilon 0.01, variance 0.09 and mean 0.5, a = 0.9 and b = 0.05,
                         // taking an input of 0.8 to 0.77. Epsilon must be above 0, or a flat
                         // window would divide 0 by 0.
                         const float coefficient = var / (var + epsilon);
                         pa[x] = coefficient;
                         pb[x] = m - coefficient * m;
                     }
                 });
    if (step(5))
        return true;
    // Every pixel lies in many windows, each with its own a and b, so these are averaged before
    // use.
    if (blur_two_pass(&squares, &a, r, blur_all_channels, false, false) ||
        blur_two_pass(&mean_i, &b, r, blur_all_channels, false, false) || step(6))
        return true;
    const pixel_buffer *mean_a = &a, *mean_b = &b;
    if (d > 1)
    {
        // Both buffers have served their purpose at the reduced size and are released to take the
        // enlarged coefficients.
        free_pixel_buffer(&mean_ii);
        free_pixel_buffer(&squares);
        if (resample_image(&a, &mean_ii, w, h, guide->resolution, resample_bilinear, 0, false) ||
            resample_image(&b, &squares, w, h, guide->resolution, resample_bilinear, 0, false))
            return true;
        mean_a = &mean_ii, mean_b = &squares;
    }
    if (step(7) || alloc_pixel_buffer_for_overwrite(result, pixel_type_float_gray, w, h, guide->resolution))
        return true;
    for_each_row(w, h,
                 [&](int32_t y)
                 {
                     // The guide is read at full size even when the coefficients came from a
                     // reduced plane, so fine detail is not lost to the reduction.
                     const float *ma = plane_row(mean_a, y), *mb = plane_row(mean_b, y), *in = plane_row(guide, y);
                     float *out = plane_row(result, y);
                     for (int32_t x = 0; x < w; x++)
                         out[x] = ma[x] * in[x] + mb[x];
                 });
    return false;
}

template<typename T>
bool guided_mean(const pixel_buffer *input, pixel_buffer *output, int radius, float epsilon)
{
    // Scaling by the full range lets one epsilon mean the same contrast at either depth.
    constexpr float full = sizeof(T) == 1 ? 255.0f : 65535.0f;
    constexpr int top = sizeof(T) == 1 ? 255 : 65535;
    const int channels = input->type == pixel_type_rgb24 || input->type == pixel_type_rgb48 ? 3 : 1;
    const int32_t w = input->width, h = input->height;
    // Gray shows the popup over its eight stages when the picture is large; colour always, over
    // its split and three planes.
    const int32_t threshold = strip_hooks.progress_threshold ? strip_hooks.progress_threshold() : 0;
    // Gray steps through 1 here, 2 to 7 in guided_plane and 8 after the output is written. Colour
    // steps to 1 after the first split, then to 2, 3 and 4 as its planes finish.
    const mean_image_progress progress(
        channels == 1 ? 9 : 4,
        channels == 3 || is_above_progress_threshold(get_processor_count(), w, h, 0.02,
                                                     threshold > 0 ? threshold : 10000000));
    planes t;
    for (int c = 0; c < channels; c++)
    {
        // Slot 0 carries the channel being filtered and slots 1 to 3 keep the smoothed results
        // until all are ready to be interleaved.
        pixel_buffer &plane = t.b[0];
        pixel_buffer &smooth = t.b[1 + c];
        if (alloc_pixel_buffer_for_overwrite(&plane, pixel_type_float_gray, w, h, input->resolution))
            return true;
        for_each_row(w, h,
                     [&](int32_t y)
                     {
                         const T *in = reinterpret_cast<const T *>(input->rows[y]);
                         float *out = plane_row(&plane, y);
                         for (int32_t x = 0; x < w; x++)
                             out[x] = float(in[size_t(x) * channels + c]) / full;
                     });
        if ((channels == 1 || c == 0) && progress.step(1))
            return true;
        // Colour passes no progress down, because guided_plane's positions follow the gray count
        // and would clash with one step per channel.
        if (guided_plane(&plane, &smooth, radius, epsilon, channels == 1 ? &progress : nullptr) ||
            (channels == 3 && progress.step(2 + c)))
            return true;
    }
    for_each_row(w, h,
                 [&](int32_t y)
                 {
                     // The averaged a and b come from neighbouring windows too, so a result can
                     // fall outside 0..1. In 8 bits 1.05 would round to 268, and the clamp makes
                     // it 255 instead of letting it wrap.
                     T *out = reinterpret_cast<T *>(output->rows[y]);
                     for (int c = 0; c < channels; c++)
                     {
                         const float *in = plane_row(&t.b[1 + c], y);
                         for (int32_t x = 0; x < w; x++)
                             out[size_t(x) * channels + c] = T(clamp_int(round_to_int(double(in[x]) * full), 0, top));
                     }
                 });
    return channels == 1 && progress.step(8);
}

} // namespace

// Returns true on failure or cancelling. The caller owns base and has a picture in it only when
// false comes back.
bool compute_mean_image(const pixel_buffer *source, pixel_buffer *base, int radius, int strength, int mode)
{
    if (!source || source->type < pixel_type_gray8 || source->type > pixel_type_rgb48 || (mode != 0 && mode != 1))
        return true;
    // A window of one pixel or a strength below 1 has nothing to average, so the source is copied.
    // Past this point radius and strength are at least 1, which keeps epsilon above 0.
    if (radius <= 0 || strength < 1)
        return copy_pixel_buffer(source, base);
    // Both means set every sample of every row.
    if (alloc_pixel_buffer_with_profile_for_overwrite(base, source->type, source->width, source->height,
                                                      source->resolution, source->profile, source->profile_size,
                                                      source->tags))
        return true;
    bool failed;
    if (mode == 0)
    {
        range_mean_job job = {source, base, radius, strength};
        failed = run_rows_scaled(get_processor_count(), range_mean_rows, u"Compute Mean Image", source->width,
                                 source->height, source->height, true, true, true, &job, 0.1) != 0;
    }
    else
    {
        // Epsilon is the square of half the strength as a share of the 255 levels: strength 51
        // gives 0.1 squared, 0.01. Windows whose standard deviation is below that half strength
        // are mostly smoothed.
        const float epsilon = (float(strength) / 510.0f) * (float(strength) / 510.0f);
        failed = source->type == pixel_type_gray8 || source->type == pixel_type_rgb24
                     ? guided_mean<uint8_t>(source, base, radius, epsilon)
                     : guided_mean<uint16_t>(source, base, radius, epsilon);
    }
    // A cancelled run may have written only some rows, so the partial picture is dropped.
    if (failed)
        free_pixel_buffer(base);
    return failed;
}
