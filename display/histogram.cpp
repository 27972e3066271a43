// Tone histograms: the sampling grid, level reduction, weighting and the gray, bilevel,
// luminance, value, lightness, saturation and red/green/blue builders.
#include "display/histogram.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "display/histogram_internal.h"
#include "image/pixel_primitives.h"
#include "image/strip_runner.h"

using namespace histogram_detail;

namespace histogram_detail
{

// Brings both amounts from 0..10008 to 0..255, rounding to nearest by adding half the divisor,
// then stores one mixed weight per mask level. An amount of 5004 becomes 128 and 10008 becomes
// 255. Clamping first keeps the products small and the results within a byte.
void build_amount_weights(int amount, int second_amount, int32_t weights[256])
{
    amount = std::clamp(amount, 0, 10008);
    second_amount = std::clamp(second_amount, 0, 10008);
    const int a = (amount * 255 + 5004) / 10008;
    const int b = (second_amount * 255 + 5004) / 10008;
    for (int m = 0; m < 256; ++m)
        weights[m] = mix8_table(a, b, m);
}

// The progress range ends at the last image row because the counting loops report the row number
// y, not the number of rows visited. The shown flag is kept so that finish_histogram_progress
// closes the popup only if it was opened here.
void start_histogram_progress(histogram_progress *progress, const pixel_buffer *image, bool show)
{
    progress->shown = show;
    if (show)
        popup_begin_progress(0, image->height - 1, u"Histogram", false);
}

void finish_histogram_progress(const histogram_progress *progress)
{
    if (progress->shown)
        popup_end_progress();
}

// Level v goes to bins[1 + v], and bins[0] receives the largest bin. Counts arrive in 64 bits and
// are capped at INT32_MAX, so a huge image saturates a bin rather than wrapping it to a negative
// number.
void store_counts(histogram_bins *out, const int64_t *counts)
{
    int32_t largest = 0;
    for (int v = 0; v < 256; ++v)
    {
        const int32_t c = static_cast<int32_t>(std::min<int64_t>(counts[v], INT32_MAX));
        out->bins[1 + v] = c;
        largest = std::max(largest, c);
    }
    out->bins[0] = largest;
}

void store_weighted_sums(histogram_bins *out, const double *sums)
{
    int32_t largest = 0;
    for (int v = 0; v < 256; ++v)
    {
        // A weight of 255 stands for one whole sample. Three samples of one level weighted 255,
        // 255 and 51 sum to 561, which is 2.2 samples and is stored as 2.
        const int32_t c = round_to_int(sums[v] / 255.0);
        out->bins[1 + v] = c;
        largest = std::max(largest, c);
    }
    out->bins[0] = largest;
}

} // namespace histogram_detail

// Widens the steps in turn, rows first, until the area divided by their product is within the
// budget. For 4000 x 3000 and a budget of 1,000,000 the products run 1, 2, 4, 6, 9, 12, ending at
// row step 4 and column step 3.
histogram_grid get_histogram_grid(int width, int height, int max_samples)
{
    histogram_grid grid{1, 1};
    if (width <= 0 || height <= 0)
        return grid;
    // A budget below one would never be met; treat it as one pixel.
    const int64_t m = std::max(max_samples, 1);
    const int64_t area = int64_t(width) * height;
    while (area / (int64_t(grid.row_step) * grid.column_step) > m)
    {
        if (grid.column_step == grid.row_step)
            ++grid.row_step;
        else
            ++grid.column_step;
    }
    return grid;
}

int64_t count_histogram_grid_samples(int width, int height, int max_samples)
{
    if (width <= 0 || height <= 0)
        return 0;
    const histogram_grid g = get_histogram_grid(width, height, max_samples);
    // Both divisions round up because sampling starts at row 0 and column 0. With steps 4 and 3 on
    // 4000 x 3000 that is 750 x 1334 = 1,000,500 samples, so the real number can slightly exceed
    // the budget used to choose the grid.
    return int64_t((height + g.row_step - 1) / g.row_step) * ((width + g.column_step - 1) / g.column_step);
}

namespace
{

// Level of one RGB pixel for each tone channel.
enum class tone
{
    luminance,
    value,
    lightness,
    hsl_saturation,
    hsv_saturation
};

// The channel is chosen at compile time, so the pixel loops carry no test for it. Arguments are in
// red, green, blue order, the reverse of the order in which samples are stored.
template<tone T>
inline int tone_level(int r, int g, int b)
{
    if constexpr (T == tone::luminance)
        return get_luma8(r, g, b);
    else if constexpr (T == tone::value)
        return get_max3(r, g, b);
    else if constexpr (T == tone::lightness)
        return get_hsl_lightness(r, g, b);
    else if constexpr (T == tone::hsl_saturation)
        return get_rgb8_hsl_saturation(r, g, b);
    else
        return get_rgb8_hsv_saturation(r, g, b);
}

// Counts rows first_row, first_row + step, ... (row_count of them) of an RGB image.
template<tone T>
void count_tone_rows(const pixel_buffer *image, histogram_grid grid, int first_row, int row_count, int64_t *counts,
                     const histogram_progress *p)
{
    // Counts go into local 32-bit counters and are moved to the caller's 64-bit totals every 1024
    // rows. Up to 4,194,303 samples per row, 1024 rows stay below 2^32. The totals are added to,
    // not overwritten, so the caller has to zero them.
    uint32_t c[256] = {};
    const int w = image->width;
    const int step = grid.column_step;
    const uint8_t *t16 = level16_table();
    for (int i = 0; i < row_count; ++i)
    {
        // first_row is an image row, while i numbers the visited rows: with first_row 40 and row
        // step 4, i = 2 is image row 48.
        const int y = first_row + i * grid.row_step;
        if (image->type == pixel_type_rgb24)
        {
            const uint8_t *row = image->rows[y];
            for (int x = 0; x < w; x += step)
            {
                const uint8_t *q = row + 3 * x;
                ++c[tone_level<T>(q[2], q[1], q[0])];
            }
        }
        else
        {
            const uint16_t *row = reinterpret_cast<const uint16_t *>(image->rows[y]);
            for (int x = 0; x < w; x += step)
            {
                const uint16_t *q = row + 3 * x;
                ++c[tone_level<T>(t16[q[2]], t16[q[1]], t16[q[0]])];
            }
        }
        // count_band passes null, so progress is reported only when the rows are counted on the
        // calling thread.
        if (p)
            step_histogram_progress(p, y);
        if ((i & 1023) == 1023)
        {
            for (int v = 0; v < 256; ++v)
                counts[v] += c[v], c[v] = 0;
        }
    }
    // Adds what has gathered since the last flush; with fewer than 1024 rows this is the only
    // transfer.
    for (int v = 0; v < 256; ++v)
        counts[v] += c[v];
}

// Declared ahead because count_tone_masked falls back to it, while its body needs count_levels,
// which is defined further down.
template<tone T>
void count_tone(const pixel_buffer *image, histogram_bins *out, int max_samples, bool progress);

// Weighted by mask levels: weights[m] per mask level m.
template<tone T>
void weigh_tone(const pixel_buffer *image, const pixel_buffer *mask, const int32_t *weights, histogram_bins *out,
                int max_samples, bool progress)
{
    clear_bins(out);
    if (!is_rgb_type(image))
        return;
    // Sums are kept in double, which holds whole numbers exactly up to 2^53, far beyond what
    // 32-bit integers could take from weights of 255 per sample.
    double sums[256] = {};
    const uint8_t *t16 = level16_table();
    histogram_progress p;
    start_histogram_progress(&p, image, progress);
    visit_rgb_samples(
        image, max_samples,
        [&](int y, int x, int r, int g, int b)
        { sums[tone_level<T>(r, g, b)] += weights[mask_level(mask, t16, y, x)]; },
        [&](int y) { step_histogram_progress(&p, y); });
    finish_histogram_progress(&p);
    store_weighted_sums(out, sums);
}

// Weights each sample by the mask and the two amounts. Without settings, a usable mask or an RGB
// image it hands over to the plain count, so an absent mask means that the whole image counts.
template<tone T>
void count_tone_masked(const pixel_buffer *image, const amount_settings *settings, histogram_bins *out, int max_samples,
                       bool progress)
{
    const pixel_buffer *mask = settings ? get_amount_mask_image(settings) : nullptr;
    if (!is_rgb_type(image) || !is_usable_mask(mask, image))
    {
        count_tone<T>(image, out, max_samples, progress);
        return;
    }
    int32_t weights[256];
    build_amount_weights(settings->amount, settings->second_amount, weights);
    weigh_tone<T>(image, mask, weights, out, max_samples, progress);
}

// Weights equal to the mask level itself, so level 255 counts a sample fully and level 51 counts a
// fifth of it. The table is filled once, on the first call, and being static it stays valid for
// the callers that keep the pointer.
const int32_t *identity_weights()
{
    static const int32_t *const table = []
    {
        static int32_t t[256];
        for (int m = 0; m < 256; ++m)
            t[m] = m;
        return t;
    }();
    return table;
}

// Differs from count_tone_masked when the mask is unusable: the result stays cleared instead of
// falling back to the whole image.
template<tone T>
void count_tone_in_mask(const pixel_buffer *image, const pixel_buffer *mask, histogram_bins *out, int max_samples)
{
    clear_bins(out);
    if (!is_rgb_type(image) || !is_usable_mask(mask, image))
        return;
    weigh_tone<T>(image, mask, identity_weights(), out, max_samples, false);
}

// Gray counting with four interleaved counter sets: repeated levels then do not stall
// on the same counter.
void count_gray_rows(const pixel_buffer *image, histogram_grid grid, int first_row, int row_count, int64_t *counts,
                     const histogram_progress *p)
{
    uint32_t c[4][256] = {};
    const int w = image->width;
    const int step = grid.column_step;
    const uint8_t *t16 = level16_table();
    for (int i = 0; i < row_count; ++i)
    {
        const int y = first_row + i * grid.row_step;
        if (image->type == pixel_type_gray8)
        {
            const uint8_t *row = image->rows[y];
            int x = 0;
            if (step == 1)
            {
                // The bound keeps row[x + 3] inside the row. For a width of 10 this loop handles x
                // = 0 and 4, and the loop below finishes 8 and 9.
                for (; x + 4 <= w; x += 4)
                {
                    ++c[0][row[x]];
                    ++c[1][row[x + 1]];
                    ++c[2][row[x + 2]];
                    ++c[3][row[x + 3]];
                }
            }
            // On a sparse grid the loop above is skipped, so this one starts at 0 and does the
            // whole row.
            for (; x < w; x += step)
                ++c[0][row[x]];
        }
        else
        {
            const uint16_t *row = reinterpret_cast<const uint16_t *>(image->rows[y]);
            int x = 0;
            if (step == 1)
            {
                for (; x + 4 <= w; x += 4)
                {
                    ++c[0][t16[row[x]]];
                    ++c[1][t16[row[x + 1]]];
                    ++c[2][t16[row[x + 2]]];
                    ++c[3][t16[row[x + 3]]];
                }
            }
            for (; x < w; x += step)
                ++c[0][t16[row[x]]];
        }
        if (p)
            step_histogram_progress(p, y);
        // Flush before a 32-bit counter could fill up.
        if ((i & 1023) == 1023)
        {
            for (int v = 0; v < 256; ++v)
            {
                // The first term is widened before the addition, so the four counters are summed
                // in 64 bits.
                counts[v] += int64_t(c[0][v]) + c[1][v] + c[2][v] + c[3][v];
                c[0][v] = c[1][v] = c[2][v] = c[3][v] = 0;
            }
        }
    }
    for (int v = 0; v < 256; ++v)
        counts[v] += int64_t(c[0][v]) + c[1][v] + c[2][v] + c[3][v];
}

void count_rgb_rows(const pixel_buffer *image, histogram_grid grid, int first_row, int row_count, int64_t *counts,
                    const histogram_progress *p)
{
    // counts: red 0..255, green 256..511, blue 512..767.
    uint32_t c[2][768] = {};
    const int w = image->width;
    const int step = grid.column_step;
    const uint8_t *t16 = level16_table();
    for (int i = 0; i < row_count; ++i)
    {
        const int y = first_row + i * grid.row_step;
        if (image->type == pixel_type_rgb24)
        {
            const uint8_t *row = image->rows[y];
            int x = 0;
            if (step == 1)
            {
                // Takes two neighbouring pixels, six bytes, at a time and gives each its own
                // counter set, for the same reason as in count_gray_rows. Samples lie blue, green,
                // red, hence the offsets 512, 256 and 0.
                for (; x + 2 <= w; x += 2)
                {
                    const uint8_t *q = row + 3 * x;
                    ++c[0][512 + q[0]];
                    ++c[0][256 + q[1]];
                    ++c[0][q[2]];
                    ++c[1][512 + q[3]];
                    ++c[1][256 + q[4]];
                    ++c[1][q[5]];
                }
            }
            for (; x < w; x += step)
            {
                const uint8_t *q = row + 3 * x;
                ++c[0][512 + q[0]];
                ++c[0][256 + q[1]];
                ++c[0][q[2]];
            }
        }
        else
        {
            const uint16_t *row = reinterpret_cast<const uint16_t *>(image->rows[y]);
            // The 16-bit branch takes one pixel at a time and uses only the first counter set; the
            // second adds zero when the sets are merged.
            for (int x = 0; x < w; x += step)
            {
                const uint16_t *q = row + 3 * x;
                ++c[0][512 + t16[q[0]]];
                ++c[0][256 + t16[q[1]]];
                ++c[0][t16[q[2]]];
            }
        }
        if (p)
            step_histogram_progress(p, y);
        if ((i & 1023) == 1023)
        {
            for (int v = 0; v < 768; ++v)
            {
                counts[v] += int64_t(c[0][v]) + c[1][v];
                c[0][v] = c[1][v] = 0;
            }
        }
    }
    for (int v = 0; v < 768; ++v)
        counts[v] += int64_t(c[0][v]) + c[1][v];
}

int visited_rows(const pixel_buffer *image, histogram_grid grid)
{
    // Rounds up so that a partial last step still counts: height 10 with row step 4 visits rows 0,
    // 4 and 8, which is 3.
    return (image->height + grid.row_step - 1) / grid.row_step;
}

// Relies on its callers to have checked the image type and the mask. Uses 255 as the value of a
// full sample, as weigh_tone does.
void weigh_gray(const pixel_buffer *image, const pixel_buffer *mask, const int32_t *weights, histogram_bins *out,
                int max_samples, bool progress)
{
    double sums[256] = {};
    const uint8_t *t16 = level16_table();
    histogram_progress p;
    start_histogram_progress(&p, image, progress);
    visit_gray_samples(
        image, max_samples, [&](int y, int x, int v) { sums[v] += weights[mask_level(mask, t16, y, x)]; },
        [&](int y) { step_histogram_progress(&p, y); });
    finish_histogram_progress(&p);
    store_weighted_sums(out, sums);
}

} // namespace

namespace
{

// Below this many bytes of visited rows one thread counts faster than starting workers.  A sparse
// grid still reads whole cache lines, so the rows' bytes measure the work, not the samples.
constexpr int64_t parallel_byte_threshold = int64_t(1) << 21;

// One job shared by all bands of a count. The image is borrowed, count_rows is the row counter to
// run, and N has to match the number of counters it fills: 256 for one channel, 768 for three.
template<int N>
struct band_counts
{
    const pixel_buffer *image;
    histogram_grid grid;
    void (*count_rows)(const pixel_buffer *, histogram_grid, int, int, int64_t *, const histogram_progress *);
    std::atomic<int64_t> totals[N];
};

// One band of visited rows (indices into the grid's rows), merged into the shared totals.
template<int N>
uint8_t count_band(progress_state *, int32_t first, int32_t last, void *data)
{
    band_counts<N> *job = static_cast<band_counts<N> *>(data);
    // Each band counts into its own array and touches the shared atomics at most once per level,
    // not once per pixel.
    int64_t counts[N] = {};
    // first and last are inclusive indices of visited rows. With row step 4, a band from 10 to 19
    // starts at image row 40 and counts 10 rows, the last being row 76.
    job->count_rows(job->image, job->grid, first * job->grid.row_step, last - first + 1, counts, nullptr);
    for (int v = 0; v < N; ++v)
        if (counts[v])
            job->totals[v].fetch_add(counts[v], std::memory_order_relaxed);
    return 0;
}

// Counts with count_rows over all visited rows, in bands on the workers when the grid is
// large; integer counts come out the same either way.
template<int N>
void count_levels(const pixel_buffer *image, histogram_grid grid, int64_t *counts, bool progress,
                  void (*count_rows)(const pixel_buffer *, histogram_grid, int, int, int64_t *,
                                     const histogram_progress *))
{
    histogram_progress p;
    start_histogram_progress(&p, image, progress);
    const int rows = visited_rows(image, grid);
    const int64_t samples_per_row = (image->width + grid.column_step - 1) / grid.column_step;
    // A sample is charged at most one 64-byte cache line, and a row never more than its own size.
    // With 18,000 bytes per row and 2000 samples, the row counts in full; with 60 samples it
    // counts as 3840 bytes.
    const int64_t bytes = int64_t(rows) * std::min<int64_t>(image->row_bytes, samples_per_row * 64);
    const int32_t threads = get_processor_count();
    bool done = false;
    // At 18,000 bytes per row the threshold of 2,097,152 is reached from 117 rows on.
    if (bytes >= parallel_byte_threshold && threads > 1 && rows > 1)
    {
        auto job = std::make_unique<band_counts<N>>();
        job->image = image;
        job->grid = grid;
        job->count_rows = count_rows;
        for (auto &t : job->totals)
            t.store(0, std::memory_order_relaxed);
        // The row count passed here is that of the visited rows, so bands are cut in grid rows
        // rather than image rows.
        if (!run_rows(threads, count_band<N>, nullptr, image->width, rows, rows, true, false, false, job.get()))
        {
            // Totals reach the caller's array only after a successful run. A failed one leaves
            // counts untouched, so the count below can start over on this thread without adding
            // anything twice.
            for (int v = 0; v < N; ++v)
                counts[v] += job->totals[v].load(std::memory_order_relaxed);
            done = true;
        }
    }
    if (!done)
        count_rows(image, grid, 0, rows, counts, &p);
    finish_histogram_progress(&p);
}

void count_gray_levels(const pixel_buffer *image, histogram_grid grid, int64_t *counts, bool progress)
{
    count_levels<256>(image, grid, counts, progress, count_gray_rows);
}

// counts needs 768 zeroed entries, laid out as in count_rgb_rows.
void count_rgb_levels(const pixel_buffer *image, histogram_grid grid, int64_t *counts, bool progress)
{
    count_levels<768>(image, grid, counts, progress, count_rgb_rows);
}

template<tone T>
void count_tone(const pixel_buffer *image, histogram_bins *out, int max_samples, bool progress)
{
    clear_bins(out);
    if (!is_rgb_type(image))
        return;
    int64_t counts[256] = {};
    count_levels<256>(image, get_histogram_grid(image->width, image->height, max_samples), counts, progress,
                      count_tone_rows<T>);
    store_counts(out, counts);
}

} // namespace

// Fills just two levels: clear bits count at 0 and set bits at 255. Unlike the other builders it
// has no progress argument and shows the popup whenever there is something to count.
void count_bilevel_pixels(const pixel_buffer *image, histogram_bins *out, int max_samples)
{
    clear_bins(out);
    if (!image || image->type != pixel_type_bilevel || !image->rows || image->width <= 0 || image->height <= 0)
        return;
    const histogram_grid grid = get_histogram_grid(image->width, image->height, max_samples);
    histogram_progress p;
    start_histogram_progress(&p, image, true);
    int64_t white = 0, total = 0;
    for (int y = 0; y < image->height; y += grid.row_step)
    {
        const uint8_t *row = image->rows[y];
        for (int x = 0; x < image->width; x += grid.column_step)
        {
            // The leftmost pixel is the highest bit of its byte. Pixel x = 10 lies in byte 1 and
            // is shifted down by 7 - 2 = 5.
            white += (row[x >> 3] >> (7 - (x & 7))) & 1;
            ++total;
        }
        step_histogram_progress(&p, y);
    }
    finish_histogram_progress(&p);
    int64_t counts[256] = {};
    counts[0] = total - white;
    counts[255] = white;
    store_counts(out, counts);
}

// An image that is not gray leaves the cleared record as the result; no error is returned.
void compute_gray_histogram(const pixel_buffer *image, histogram_bins *out, int max_samples, bool progress)
{
    clear_bins(out);
    if (!is_gray_type(image))
        return;
    int64_t counts[256] = {};
    count_gray_levels(image, get_histogram_grid(image->width, image->height, max_samples), counts, progress);
    store_counts(out, counts);
}

// Follows the same fallback as count_tone_masked: with no usable mask, the plain gray count is
// returned.
void compute_gray_histogram_masked(const pixel_buffer *image, const amount_settings *settings, histogram_bins *out,
                                   int max_samples, bool progress)
{
    const pixel_buffer *mask = settings ? get_amount_mask_image(settings) : nullptr;
    if (!is_gray_type(image) || !is_usable_mask(mask, image))
    {
        compute_gray_histogram(image, out, max_samples, progress);
        return;
    }
    int32_t weights[256];
    build_amount_weights(settings->amount, settings->second_amount, weights);
    clear_bins(out);
    weigh_gray(image, mask, weights, out, max_samples, progress);
}

// Here the mask selects the region to measure, so an unusable one gives a cleared histogram, not
// that of the whole image.
void compute_gray_histogram_in_mask(const pixel_buffer *image, const pixel_buffer *mask, histogram_bins *out,
                                    int max_samples)
{
    clear_bins(out);
    if (!is_gray_type(image) || !is_usable_mask(mask, image))
        return;
    weigh_gray(image, mask, identity_weights(), out, max_samples, false);
}

void compute_luminance_histogram(const pixel_buffer *image, histogram_bins *out, int max_samples, bool progress)
{
    count_tone<tone::luminance>(image, out, max_samples, progress);
}

void compute_value_histogram(const pixel_buffer *image, histogram_bins *out, int max_samples, bool progress)
{
    count_tone<tone::value>(image, out, max_samples, progress);
}

void compute_value_histogram_masked(const pixel_buffer *image, const amount_settings *settings, histogram_bins *out,
                                    int max_samples, bool progress)
{
    count_tone_masked<tone::value>(image, settings, out, max_samples, progress);
}

void compute_value_histogram_in_mask(const pixel_buffer *image, const pixel_buffer *mask, histogram_bins *out,
                                     int max_samples)
{
    count_tone_in_mask<tone::value>(image, mask, out, max_samples);
}

void compute_lightness_histogram(const pixel_buffer *image, histogram_bins *out, int max_samples, bool progress)
{
    count_tone<tone::lightness>(image, out, max_samples, progress);
}

void compute_lightness_histogram_masked(const pixel_buffer *image, const amount_settings *settings, histogram_bins *out,
                                        int max_samples, bool progress)
{
    count_tone_masked<tone::lightness>(image, settings, out, max_samples, progress);
}

void compute_lightness_histogram_in_mask(const pixel_buffer *image, const pixel_buffer *mask, histogram_bins *out,
                                         int max_samples)
{
    count_tone_in_mask<tone::lightness>(image, mask, out, max_samples);
}

void compute_hsl_saturation_histogram(const pixel_buffer *image, histogram_bins *out, int max_samples, bool progress)
{
    count_tone<tone::hsl_saturation>(image, out, max_samples, progress);
}

void compute_hsv_saturation_histogram(const pixel_buffer *image, histogram_bins *out, int max_samples, bool progress)
{
    count_tone<tone::hsv_saturation>(image, out, max_samples, progress);
}

namespace
{

// counts holds three runs of 256 levels: red, green, blue. Each channel gets its own largest value
// in bins[0], so the three are not scaled to a common peak.
void store_rgb(const int64_t *counts, histogram_bins *red, histogram_bins *green, histogram_bins *blue)
{
    // Written blue, green, red so that a shared record ends holding red, the first output.
    histogram_bins b, g, r;
    store_counts(&b, counts + 512);
    store_counts(&g, counts + 256);
    store_counts(&r, counts);
    *blue = b;
    *green = g;
    *red = r;
}

} // namespace

// All three records are cleared before the type check, so a non-RGB image leaves none of them with
// old contents.
void compute_rgb_histograms(const pixel_buffer *image, histogram_bins *red, histogram_bins *green, histogram_bins *blue,
                            int max_samples, bool progress)
{
    clear_bins(red);
    clear_bins(green);
    clear_bins(blue);
    if (!is_rgb_type(image))
        return;
    int64_t counts[768] = {};
    count_rgb_levels(image, get_histogram_grid(image->width, image->height, max_samples), counts, progress);
    store_rgb(counts, red, green, blue);
}

// Makes one pass for all three channels, with the fallback to the unweighted histograms when
// settings, mask or type do not fit.
void compute_rgb_histograms_masked(const pixel_buffer *image, const amount_settings *settings, histogram_bins *red,
                                   histogram_bins *green, histogram_bins *blue, int max_samples, bool progress)
{
    const pixel_buffer *mask = settings ? get_amount_mask_image(settings) : nullptr;
    if (!is_rgb_type(image) || !is_usable_mask(mask, image))
    {
        compute_rgb_histograms(image, red, green, blue, max_samples, progress);
        return;
    }
    int32_t weights[256];
    build_amount_weights(settings->amount, settings->second_amount, weights);
    double sums[768] = {};
    const uint8_t *t16 = level16_table();
    histogram_progress p;
    start_histogram_progress(&p, image, progress);
    visit_rgb_samples(
        image, max_samples,
        [&](int y, int x, int r, int g, int b)
        {
            // The mask is looked up once per pixel, and the same weight goes to the pixel's red,
            // green and blue level.
            const double w = weights[mask_level(mask, t16, y, x)];
            sums[r] += w;
            sums[256 + g] += w;
            sums[512 + b] += w;
        },
        [&](int y) { step_histogram_progress(&p, y); });
    finish_histogram_progress(&p);
    // Built in local records and copied out blue, green, red, the order store_rgb uses, so a
    // record shared by the outputs ends up with red here too.
    histogram_bins rb, gb, bb;
    store_weighted_sums(&bb, sums + 512);
    store_weighted_sums(&gb, sums + 256);
    store_weighted_sums(&rb, sums);
    *blue = bb;
    *green = gb;
    *red = rb;
}
