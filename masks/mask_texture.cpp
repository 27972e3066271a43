// Texture: how much each base pixel differs from its neighbourhood, through a threshold ramp
// and joined into the mask; and the histogram of that measure for the panel.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/progress_popup.h"
#include "foundation/pixel_math.h"
#include "image/bit_depth.h"
#include "image/bit_rows.h"
#include "image/pixel_loop_clones.h"
#include "image/strip_runner.h"
#include "masks/mask_engines.h"
#include "masks/mask_shapes.h"

namespace
{

// Three interleaved samples for the two RGB types and one for every other type. This count sizes
// the row buffers and picks the template instance, so it has to agree with what read_texture_row
// writes.
int texture_channels(uint32_t type)
{
    return type == pixel_type_rgb24 || type == pixel_type_rgb48 ? 3 : 1;
}

// One base row as 8-bit samples, channels interleaved.
void read_texture_row(const pixel_buffer *base, int32_t y, uint8_t *out)
{
    const uint8_t *in = base->rows[y];
    const int32_t w = base->width;
    switch (base->type)
    {
    case pixel_type_bilevel:
        for (int32_t x = 0; x < w; x++)
            out[x] = uint8_t(test_bit(in, x));
        break;
    case pixel_type_gray8: std::memcpy(out, in, size_t(w)); break;
    case pixel_type_rgb24: std::memcpy(out, in, size_t(3 * w)); break;
    case pixel_type_gray16:
    case pixel_type_rgb48:
    {
        const uint16_t *p = reinterpret_cast<const uint16_t *>(in);
        const int32_t n = w * texture_channels(base->type);
        // The table is indexed by the whole 16-bit sample. From here on all measures are on the
        // 8-bit scale, whatever the depth of the base.
        for (int32_t i = 0; i < n; i++)
            out[i] = bit_depth_16_to_8[p[i]];
        break;
    }
    // Any other type reads as a flat row of zeros, so its differences come out as 0 instead of
    // coming from uninitialised samples.
    default: std::memset(out, 0, size_t(w * texture_channels(base->type))); break;
    }
}

// The statistic from the neighbourhood's rows (2R + 1 row pointers, clamped) at column x, with
// the clamped column table cols (index x + R + dx).
template<int C>
int texture_statistic(const uint8_t *const *rows, const int32_t *cols, int32_t x, int R, int method)
{
    // The number of neighbours without the centre: 8, 24 or 48 for R of 1, 2 or 3.
    const int n = (2 * R + 1) * (2 * R + 1) - 1;
    int best = 0;
    int sums[3] = {0, 0, 0};
    const uint8_t *centre = rows[R] + C * x;
    for (int dy = 0; dy <= 2 * R; dy++)
    {
        const uint8_t *row = rows[dy];
        for (int dx = 0; dx <= 2 * R; dx++)
        {
            const uint8_t *p = row + C * cols[x + dx];
            for (int c = 0; c < C; c++)
            {
                const int diff = p[c] - centre[c];
                // The centre is visited too, but its difference is 0, so methods 0 and 1 need no
                // exception for it. Method 2 adds its value and has to take it out again
                // afterwards.
                if (method == 0)
                    best = std::max(best, std::abs(diff));
                else if (method == 1)
                    sums[c] += std::abs(diff);
                else
                    sums[c] += p[c];
            }
        }
    }
    if (method == 0)
        return best;
    if (method == 1)
    {
        const int s = *std::max_element(sums, sums + C);
        // Adding n / 2 rounds to nearest: a sum of 20 over 8 neighbours gives (20 + 4) / 8 = 3.
        return (s + n / 2) / n;
    }
    if (method == 2)
    {
        // With a centre of 100 and eight neighbours of 110 the sum is 980. Without the centre that
        // is 880, the rounded mean is 110 and the result is 10.
        for (int c = 0; c < C; c++)
            best = std::max(best, std::abs((sums[c] - centre[c] + n / 2) / n - centre[c]));
        return best;
    }
    return 0;
}

// Shared by all bands and only read by them. The ramps are borrowed from mask_texture's local
// arrays, so the job must not outlive that call.
struct texture_job
{
    const pixel_buffer *base;
    const pixel_buffer *source;
    pixel_buffer *destination;
    int32_t method, size, mode;
    const uint8_t *ramp8;
    const uint16_t *ramp16;
};

// mx, mn := the largest and smallest of the k samples stride apart from each of n positions of in.
PIXEL_LOOP_CLONES void sliding_extremes(const uint8_t *__restrict in, uint8_t *__restrict mx, uint8_t *__restrict mn,
                                        int32_t n, int32_t k, int32_t stride)
{
    // n counts samples, not pixels, and a stride equal to the channel count keeps the channels
    // apart. The input must hold n + (k - 1) * stride samples. With one channel and k = 3, the
    // padded row 5 5 9 2 2 gives maxima 9 9 9 and minima 5 2 2.
    std::memcpy(mx, in, size_t(n));
    std::memcpy(mn, in, size_t(n));
    for (int32_t j = 1; j < k; j++)
    {
        const uint8_t *p = in + size_t(j) * size_t(stride);
        for (int32_t i = 0; i < n; i++)
            mx[i] = std::max(mx[i], p[i]), mn[i] = std::min(mn[i], p[i]);
    }
}

// out := how far each centre sample lies from the extremes of the k rows' samples at its place.
PIXEL_LOOP_CLONES void window_spread(const uint8_t *const *hi, const uint8_t *const *lo, int32_t k,
                                     const uint8_t *__restrict centre, uint8_t *__restrict mx,
                                     uint8_t *__restrict mn, int32_t n)
{
    // mx serves first as the running maximum and finally as the result, while mn is only scratch
    // space. Both must be separate from the input rows because of __restrict.
    std::memcpy(mx, hi[0], size_t(n));
    std::memcpy(mn, lo[0], size_t(n));
    for (int32_t j = 1; j < k; j++)
    {
        const uint8_t *__restrict h = hi[j], *__restrict l = lo[j];
        for (int32_t i = 0; i < n; i++)
            mx[i] = std::max(mx[i], h[i]), mn[i] = std::min(mn[i], l[i]);
    }
    // The window holds the centre, so neither difference is negative.
    for (int32_t i = 0; i < n; i++)
        mx[i] = std::max(uint8_t(mx[i] - centre[i]), uint8_t(centre[i] - mn[i]));
}

// Each band keeps a ring of the 2R + 1 base rows around its row, read at 8 bits; method 0 also
// keeps each row's maximum and minimum over 2R + 1 columns, so the window's extremes cost two
// passes over whole rows instead of (2R + 1)^2 reads a pixel.
template<typename T, int C>
uint8_t texture_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const texture_job *job = static_cast<const texture_job *>(data);
    const pixel_buffer *base = job->base;
    const int32_t w = base->width, h = base->height;
    const int R = job->size + 1, K = 2 * R + 1;
    const size_t row_samples = size_t(w) * C;
    // Each slot holds three blocks of row_samples: the samples, their horizontal maxima and their
    // horizontal minima. The last two are filled only for method 0.
    std::vector<uint8_t> ring(size_t(K) * row_samples * 3);
    std::vector<int32_t> ring_row(size_t(K), INT32_MIN); // no row: -1 is a row above the image
    // Maps x + R + dx to a column inside the image, so edge pixels repeat outwards and the inner
    // loop needs no bounds test.
    std::vector<int32_t> cols(size_t(w + 2 * R));
    for (int32_t i = 0; i < w + 2 * R; i++)
        cols[size_t(i)] = std::clamp(i - R, 0, w - 1);
    std::vector<const uint8_t *> rows(static_cast<size_t>(K)), hi(static_cast<size_t>(K)), lo(static_cast<size_t>(K));
    std::vector<uint8_t> padded(size_t(w + 2 * R) * C), spread(row_samples), lowest(row_samples);
    std::vector<T> fresh(static_cast<size_t>(w));
    const bool extremes = job->method == 0;
    for (int32_t y = first; y <= last; y++)
    {
        for (int dy = -R; dy <= R; dy++)
        {
            const int32_t yy = y + dy;
            // The second modulo keeps rows above the image in range: for K = 3, row -1 gives (-1 +
            // 3) % 3 = 2. K consecutive rows always fall into K different slots, so a new row
            // replaces only one that has left the window.
            const size_t slot = size_t(((yy % K) + K) % K);
            uint8_t *data_row = ring.data() + slot * row_samples * 3;
            // The tag is the unclamped row number. After the band's first row only one row is
            // loaded per step, and rows beyond an edge get their own copy of the border row.
            if (ring_row[slot] != yy)
            {
                ring_row[slot] = yy;
                read_texture_row(base, std::clamp(yy, 0, h - 1), data_row);
                if (extremes)
                {
                    // Extremes over the clamped columns x - R .. x + R: the row with its end
                    // pixels repeated R times.
                    std::memcpy(padded.data() + size_t(R) * C, data_row, row_samples);
                    for (int i = 0; i < R; i++)
                        for (int c = 0; c < C; c++)
                            padded[size_t(i) * C + c] = data_row[c],
                                                  padded[(size_t(w + R + i)) * C + c] = data_row[row_samples - C + c];
                    sliding_extremes(padded.data(), data_row + row_samples, data_row + 2 * row_samples,
                                     int32_t(row_samples), K, C);
                }
            }
            // The pointers run from the top to the bottom of the window whatever the slot order,
            // so the centre row is always at index R.
            rows[size_t(dy + R)] = data_row;
            hi[size_t(dy + R)] = data_row + row_samples;
            lo[size_t(dy + R)] = data_row + 2 * row_samples;
        }
        const T *s = reinterpret_cast<const T *>(job->source->rows[y]);
        T *d = reinterpret_cast<T *>(job->destination->rows[y]);
        if (extremes)
        {
            // The sample farthest from the centre is either the window's maximum or its minimum,
            // so this gives the same value as method 0 of texture_statistic.
            window_spread(hi.data(), lo.data(), K, rows[size_t(R)], spread.data(), lowest.data(), int32_t(row_samples));
            for (int32_t x = 0; x < w; x++)
            {
                int t = spread[size_t(x) * C];
                for (int c = 1; c < C; c++)
                    t = std::max<int>(t, spread[size_t(x) * C + c]);
                // T is the mask's depth, not the base's, and its size selects the matching ramp.
                fresh[size_t(x)] = sizeof(T) == 2 ? T(job->ramp16[t]) : T(job->ramp8[t]);
            }
        }
        else
            for (int32_t x = 0; x < w; x++)
            {
                const int t = texture_statistic<C>(rows.data(), cols.data(), x, R, job->method);
                fresh[size_t(x)] = sizeof(T) == 2 ? T(job->ramp16[t]) : T(job->ramp8[t]);
            }
        combine_mask_line(s, fresh.data(), d, w, job->mode);
        // A nonzero answer ends the band early. Rows already combined stay written and the rest of
        // the band is left as it was.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

} // namespace

// Measures a single pixel with the kernel used for the mask, so the figures agree. Unlike
// mask_texture it does not clamp size, and column must lie inside the image because it indexes the
// centre sample directly.
int get_texture_statistic(const pixel_buffer *base, int32_t column, int32_t row, int32_t method, int32_t size)
{
    const int C = texture_channels(base->type);
    const int R = size + 1;
    const int32_t w = base->width, h = base->height;
    std::vector<uint8_t> data(size_t(2 * R + 1) * size_t(w) * C);
    std::vector<const uint8_t *> rows(size_t(2 * R + 1));
    for (int dy = -R; dy <= R; dy++)
    {
        uint8_t *r = data.data() + size_t(dy + R) * size_t(w) * C;
        read_texture_row(base, std::clamp(row + dy, 0, h - 1), r);
        rows[size_t(dy + R)] = r;
    }
    std::vector<int32_t> cols(size_t(w + 2 * R));
    for (int32_t i = 0; i < w + 2 * R; i++)
        cols[size_t(i)] = std::clamp(i - R, 0, w - 1);
    return C == 3 ? texture_statistic<3>(rows.data(), cols.data(), column, R, method)
                  : texture_statistic<1>(rows.data(), cols.data(), column, R, method);
}

// Below lo the ramps are 0 and from hi on they are full. With lo = 50 and hi = 150, a measure of
// 100 gives 127 and 32767. When lo is not below hi the ramp becomes a hard step at lo, which also
// avoids dividing by zero.
void build_texture_ramps(int32_t lo, int32_t hi, uint8_t ramp8[256], uint16_t ramp16[256])
{
    for (int i = 0; i < 256; i++)
    {
        if (i < lo)
            ramp8[i] = 0, ramp16[i] = 0;
        else if (lo < hi && i < hi)
            ramp8[i] = uint8_t((i - lo) * 255 / (hi - lo)), ramp16[i] = uint16_t((i - lo) * 65535 / (hi - lo));
        else
            ramp8[i] = 255, ramp16[i] = 65535;
    }
}

// Returns true when the mask was not completed, through refused input, a failed preparation or a
// stopped run, and false on success.
bool mask_texture(const pixel_buffer *base, const pixel_buffer *source, pixel_buffer *destination, int32_t method,
                  int32_t size, int32_t mode, const mask_window_state *state)
{
    // The sizes must match because the row loop uses one width and one row number for base, source
    // and destination. The destination is prepared only after these checks pass.
    if (!has_pixels(base) || !has_pixels(source) || base->width != source->width || base->height != source->height ||
        prepare_mask_destination(source, destination))
        return true;
    // Floating-point bases have no statistic: they are refused rather than left unwritten.
    if (base->type < pixel_type_bilevel || base->type > pixel_type_rgb48)
        return true;
    uint8_t ramp8[256];
    uint16_t ramp16[256];
    // The thresholds come from the state, while method, size and mode are arguments, so a replay
    // depends on the thresholds the state holds at that moment.
    build_texture_ramps(state->texture_thresh0, state->texture_thresh1, ramp8, ramp16);
    texture_job job{base, source, destination, method, std::clamp(size, 0, 2), mode, ramp8, ramp16};
    const bool wide = source->type == pixel_type_gray16;
    const bool color = texture_channels(base->type) == 3;
    const rows_callback rows = wide ? (color ? texture_rows<uint16_t, 3> : texture_rows<uint16_t, 1>)
                                    : (color ? texture_rows<uint8_t, 3> : texture_rows<uint8_t, 1>);
    return run_rows(get_processor_count(), rows, u"Texture Mask", base->width, base->height, base->height, true, true,
                    true, &job) != 0;
}

// Raises the row and column steps in turn, rows first, until about a million pixels are sampled.
// For 4000 x 3000 the steps end at 4 and 3, since 12000000 / 12 is no longer above 1000000.
void texture_histogram_steps(int32_t width, int32_t height, int32_t *row_step, int32_t *column_step)
{
    int64_t rs = 1, cs = 1;
    const int64_t pixels = int64_t(width) * height;
    if (pixels >= 1000001)
        while (pixels / (rs * cs) > 1000000)
        {
            if (rs == cs)
                rs++;
            else
                cs++;
        }
    *row_step = int32_t(rs), *column_step = int32_t(cs);
}

void compute_texture_histogram(const pixel_buffer *base, int32_t method, int32_t size, histogram_bins *bins)
{
    // Cleared before the checks, so a refused base leaves an empty histogram rather than the
    // previous one.
    std::memset(bins->bins, 0, sizeof bins->bins);
    if (!has_pixels(base) || base->type > pixel_type_rgb48)
        return;
    int32_t rs = 1, cs = 1;
    texture_histogram_steps(base->width, base->height, &rs, &cs);
    const int C = texture_channels(base->type);
    const int R = std::clamp(size, 0, 2) + 1;
    const int32_t w = base->width, h = base->height;
    std::vector<uint8_t> data(size_t(2 * R + 1) * size_t(w) * C);
    std::vector<const uint8_t *> rows(size_t(2 * R + 1));
    std::vector<int32_t> cols(size_t(w + 2 * R));
    for (int32_t i = 0; i < w + 2 * R; i++)
        cols[size_t(i)] = std::clamp(i - R, 0, w - 1);
    popup_begin_progress(0, h - 1, u"Computing Histogram", false);
    // The steps thin out only the centres. Each neighbourhood is still read from adjacent rows and
    // columns, so the measure is the same as at full sampling.
    for (int32_t y = 0; y < h; y += rs)
    {
        for (int dy = -R; dy <= R; dy++)
        {
            uint8_t *r = data.data() + size_t(dy + R) * size_t(w) * C;
            read_texture_row(base, std::clamp(y + dy, 0, h - 1), r);
            rows[size_t(dy + R)] = r;
        }
        for (int32_t x = 0; x < w; x += cs)
        {
            const int t = C == 3 ? texture_statistic<3>(rows.data(), cols.data(), x, R, method)
                                 : texture_statistic<1>(rows.data(), cols.data(), x, R, method);
            // Measure t is counted in bin t + 1, because bin 0 is kept for the largest count,
            // filled in after the loop.
            bins->bins[1 + t]++;
        }
        popup_update_progress(y);
    }
    bins->bins[0] = *std::max_element(bins->bins + 1, bins->bins + 257);
    popup_end_progress();
}

void replay_texture(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                    pixel_buffer *destination)
{
    const mask_texture_params &p = op->params.texture;
    // If the mask cannot be built, the source is copied so that the step passes the mask on
    // unchanged. Without base pixels the destination is not touched here at all.
    if (state->base_pixels && mask_texture(state->base_pixels, source, destination, p.method, p.size,
                                           op->combine_mode, state))
        copy_pixel_buffer(source, destination);
}
