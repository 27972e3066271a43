// Colour-space histograms: HSL/HSV triple histograms, 2-D tables, hue grids and wheels.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "display/histogram.h"
#include "display/histogram_internal.h"

using namespace histogram_detail;

namespace
{

// Selects the colour conversion at compile time. Each builder below is a template on it, so the
// HSL and HSV versions share one body and differ only in what convert12 calls.
enum class model
{
    hsl,
    hsv
};

// Converts one 8-bit RGB sample to hue, saturation and a third component, which is lightness for
// HSL and value for HSV. The results are used directly as indexes into tables of 4097 entries, so
// all three must stay within 0..4096.
template<model M>
inline void convert12(int r, int g, int b, int *h, int *s, int *third)
{
    if constexpr (M == model::hsl)
        convert_rgb8_to_hsl12(r, g, b, h, s, third);
    else
        convert_rgb8_to_hsv12(r, g, b, h, s, third);
}

// Precomputed index rules for every 12-bit component value, so the per-pixel loops do a lookup
// instead of a multiply and divide. The size is 4097, not 4096, because full scale, 4096 itself,
// is a valid component.
struct index_tables
{
    // Rounded index 0..255: x = 2048 gives (522240 + 2048) / 4096 = 128, and x = 4096 gives 255,
    // so the result fits a byte.
    uint8_t level[4097];
    // Rounded index 0..31 for the 2-D tables: x = 2048 gives (63488 + 2048) / 4096 = 16, and x =
    // 4096 gives 31.
    uint8_t column[4097];
};

const index_tables &get_index_tables()
{
    // Built on the first call and shared afterwards; initialisation of a function-local static is
    // thread-safe in C++, so concurrent first callers need no lock.
    static const index_tables tables = []
    {
        index_tables t;
        for (int x = 0; x <= 4096; ++x)
        {
            t.level[x] = static_cast<uint8_t>(histogram_level_index(x));
            t.column[x] = static_cast<uint8_t>(histogram_column_index(x));
        }
        return t;
    }();
    return tables;
}

// --- Triple histograms ---

template<model M>
void count_triple(const pixel_buffer *image, histogram_bins *hue, histogram_bins *saturation, histogram_bins *third,
                  int max_samples, bool progress)
{
    // Counted in 64 bits and handed to store_counts at the end. For an image that is not RGB the
    // block below is skipped, so the three outputs are built from zeros rather than left
    // untouched.
    int64_t counts[3][256] = {};
    if (is_rgb_type(image))
    {
        const uint8_t *level = get_index_tables().level;
        histogram_progress p;
        start_histogram_progress(&p, image, progress);
        // The first callback gets row, column and the three channels of each visited pixel; the
        // second gets the row number and only drives the progress display.
        visit_rgb_samples(
            image, max_samples,
            [&](int, int, int r, int g, int b)
            {
                int h, s, t;
                convert12<M>(r, g, b, &h, &s, &t);
                ++counts[0][level[h]];
                ++counts[1][level[s]];
                ++counts[2][level[t]];
            },
            [&](int y) { step_histogram_progress(&p, y); });
        finish_histogram_progress(&p);
    }
    // Later outputs first, so a record shared by several outputs holds the first one.
    histogram_bins out[3];
    for (int k = 0; k < 3; ++k)
        store_counts(&out[k], counts[k]);
    *third = out[2];
    *saturation = out[1];
    *hue = out[0];
}

// Same result shape as count_triple, but each pixel adds a weight looked up from the mask instead
// of 1.
template<model M>
void count_triple_masked(const pixel_buffer *image, const amount_settings *settings, histogram_bins *hue,
                         histogram_bins *saturation, histogram_bins *third, int max_samples, bool progress)
{
    const pixel_buffer *mask = settings ? get_amount_mask_image(settings) : nullptr;
    // Without a usable mask every pixel counts fully, through the unmasked builder. Null settings
    // end up here as a null mask, which matters because settings is dereferenced only after this
    // test.
    if (!is_rgb_type(image) || !is_usable_mask(mask, image))
    {
        count_triple<M>(image, hue, saturation, third, max_samples, progress);
        return;
    }
    // One weight per 8-bit mask level, derived from the two amounts once, so the pixel loop needs
    // only a lookup.
    int32_t weights[256];
    build_amount_weights(settings->amount, settings->second_amount, weights);
    double sums[3][256] = {};
    const uint8_t *level = get_index_tables().level;
    const uint8_t *t16 = level16_table();
    histogram_progress p;
    start_histogram_progress(&p, image, progress);
    visit_rgb_samples(
        image, max_samples,
        [&](int y, int x, int r, int g, int b)
        {
            int h, s, t;
            convert12<M>(r, g, b, &h, &s, &t);
            // The mask is read at the same row and column as the image pixel. mask_level returns
            // an 8-bit level, with t16 supplied for 16-bit masks, so it can index the 256 weights.
            const double w = weights[mask_level(mask, t16, y, x)];
            sums[0][level[h]] += w;
            sums[1][level[s]] += w;
            sums[2][level[t]] += w;
        },
        [&](int y) { step_histogram_progress(&p, y); });
    finish_histogram_progress(&p);
    histogram_bins out[3];
    // The sums are passed on undivided, still in the units of the weights. The assignments that
    // follow run from third to hue, as in count_triple, so a shared record ends up holding hue.
    for (int k = 0; k < 3; ++k)
        store_weighted_sums(&out[k], sums[k]);
    *third = out[2];
    *saturation = out[1];
    *hue = out[0];
}

// --- 2-D tables ---

// Which component gives the row, the column and the mean: 0 hue, 1 saturation, 2 third.
struct table_layout
{
    // Each field is an index into the c[3] array that the table builders fill from convert12,
    // which lets one loop serve all table shapes.
    int row;
    int column;
    int mean;
};

// Rows by hue, columns by lightness or value, mean of saturation.
constexpr table_layout hue_by_third{0, 2, 1};
// Rows by lightness or value, columns by hue, mean of saturation.
constexpr table_layout third_by_hue{2, 0, 1};
// Rows by saturation, columns by hue, mean of lightness or value.
constexpr table_layout saturation_by_hue{1, 0, 2};

// The caller must supply 256 rows, one for each possible level index. Clearing also matters for
// fields a builder doesn't write: the weighted tables leave sums and samples at this zero.
void clear_rows(color_histogram_row *rows)
{
    std::memset(static_cast<void *>(rows), 0, 256 * sizeof(color_histogram_row));
}

// Makes one pass to collect counts and component sums per cell, then a second over all 256 x 32
// cells to derive each row's largest count and the means. The rows are cleared before the type
// test, so an unsupported image gives zeros and not old data.
template<model M>
void count_table(const pixel_buffer *image, table_layout layout, color_histogram_row *rows, int max_samples)
{
    clear_rows(rows);
    if (!is_rgb_type(image))
        return;
    const index_tables &it = get_index_tables();
    visit_rgb_samples(
        image, max_samples,
        [&](int, int, int r, int g, int b)
        {
            int c[3];
            convert12<M>(r, g, b, &c[0], &c[1], &c[2]);
            color_histogram_row &row = rows[it.level[c[layout.row]]];
            const int col = it.column[c[layout.column]];
            ++row.counts[col];
            // The sum stays on the 0..4096 scale, so the mean does too: samples of 1000, 2000 and
            // 2001 in one cell give 5001 / 3 = 1667.
            row.sums[col] += c[layout.mean];
            ++row.samples[col];
        },
        [](int) {});
    for (int i = 0; i < 256; ++i)
    {
        color_histogram_row &row = rows[i];
        for (int col = 0; col < 32; ++col)
        {
            row.largest = std::max(row.largest, row.counts[col]);
            // A cell with no samples gets mean 0, which avoids dividing by zero; a reader tells it
            // from a true mean of 0 by its count.
            row.means[col] = row.samples[col] ? round_to_int(row.sums[col] / row.samples[col]) : 0;
        }
    }
}

// Weighted tables: weight x per visited pixel, from a per-level table of doubles.
template<model M>
void weigh_table(const pixel_buffer *image, const pixel_buffer *mask, table_layout layout, bool mask16_direct,
                 const double *level_weights, color_histogram_row *rows, int max_samples)
{
    clear_rows(rows);
    struct cell
    {
        double weight;
        double weighted;
    };
    // 256 x 32 cells of two doubles are 128 KiB with 8-byte doubles, hence the heap. The trailing
    // () zeroes them, and a failed allocation returns with the rows already cleared.
    std::unique_ptr<cell[]> cells(new (std::nothrow) cell[256 * 32]());
    if (!cells)
        return;
    const index_tables &it = get_index_tables();
    const uint8_t *t16 = level16_table();
    visit_rgb_samples(
        image, max_samples,
        [&](int y, int x, int r, int g, int b)
        {
            int c[3];
            convert12<M>(r, g, b, &c[0], &c[1], &c[2]);
            // With mask16_direct set, a mask that isn't 8-bit gray is used at full 16-bit
            // precision, 65535 being weight 1, and level_weights is bypassed. Otherwise the mask
            // is reduced to a level and the weight comes from the table.
            const double w = mask16_direct && mask->type != pixel_type_gray8
                                 ? mask_level16(mask, y, x) / 65535.0
                                 : level_weights[mask_level(mask, t16, y, x)];
            cell &k = cells[it.level[c[layout.row]] * 32 + it.column[c[layout.column]]];
            k.weight += w;
            k.weighted += w * c[layout.mean];
        },
        [](int) {});
    for (int i = 0; i < 256; ++i)
    {
        color_histogram_row &row = rows[i];
        for (int col = 0; col < 32; ++col)
        {
            const cell &k = cells[i * 32 + col];
            // Rounding happens once per cell, after summing, so fractional weights add up: five
            // pixels of weight 0.2 count as 1. The mean divides by the unrounded weight, so a cell
            // whose count rounds to 0 can still have a mean.
            row.counts[col] = round_to_int(k.weight);
            row.largest = std::max(row.largest, row.counts[col]);
            row.means[col] = k.weight != 0 ? round_to_int(k.weighted / k.weight) : 0;
        }
    }
}

// Weights a table by the amounts in the settings, and falls back to the plain count when there is
// no usable mask.
template<model M>
void count_table_masked(const pixel_buffer *image, const amount_settings *settings, table_layout layout,
                        color_histogram_row *rows, int max_samples)
{
    const pixel_buffer *mask = settings ? get_amount_mask_image(settings) : nullptr;
    if (!is_rgb_type(image) || !is_usable_mask(mask, image))
    {
        count_table<M>(image, layout, rows, max_samples);
        return;
    }
    int32_t weights[256];
    build_amount_weights(settings->amount, settings->second_amount, weights);
    double x[256];
    // Rescales so that weight 255 counts as one whole pixel and 51 as 0.2.
    for (int m = 0; m < 256; ++m)
        x[m] = weights[m] / 255.0;
    // mask16_direct is false because the amounts are known only per 8-bit level; reading a 16-bit
    // mask directly would ignore them.
    weigh_table<M>(image, mask, layout, false, x, rows, max_samples);
}

// Here the mask itself is the weight and no amounts apply. Unlike count_table_masked, an unusable
// mask gives an all-zero table instead of an unmasked count. The layout is fixed to lightness or
// value by hue.
template<model M>
void count_table_in_mask(const pixel_buffer *image, const pixel_buffer *mask, color_histogram_row *rows,
                         int max_samples)
{
    if (!is_rgb_type(image) || !is_usable_mask(mask, image))
    {
        clear_rows(rows);
        return;
    }
    double x[256];
    // A mask level m counts as m / 255 of a pixel. This table serves 8-bit gray masks, since the
    // direct flag below sends other masks past it.
    for (int m = 0; m < 256; ++m)
        x[m] = m / 255.0;
    weigh_table<M>(image, mask, third_by_hue, true, x, rows, max_samples);
}

// --- Grids ---

template<model M>
void count_grid(const pixel_buffer *image, hue_grid_histogram *grid, int max_samples)
{
    std::memset(grid->cells, 0, sizeof grid->cells);
    if (!is_rgb_type(image))
        return;
    visit_rgb_samples(
        image, max_samples,
        [&](int, int, int r, int g, int b)
        {
            int h, s, t;
            convert12<M>(r, g, b, &h, &s, &t);
            // Grid indexes truncate instead of rounding, so row or column 31 is reached only at
            // exactly 4096. Third 2048 and hue 1024 give row 15 and column 7, cell 1 + 480 + 7 =
            // 488; the highest possible cell is 1024, the last entry.
            ++grid->cells[1 + histogram_grid_index(t) * 32 + histogram_grid_index(h)];
        },
        [](int) {});
    int32_t largest = 0;
    for (int i = 1; i < 1025; ++i)
        largest = std::max(largest, grid->cells[i]);
    grid->cells[0] = largest;
}

// --- Wheels ---

int wheel_cell_count(int rings)
{
    // The centre plus 6j cells for each ring j: two rings give 1 + 6 + 12 = 19, and zero rings
    // give the centre alone.
    return 3 * rings * (rings + 1) + 1;
}

// Frees the old cells and allocates cleared new ones; true when there is no memory or the
// ring count is unusable, the record then empty.
bool reset_wheel(hue_wheel_histogram *wheel, int rings)
{
    // The old array is freed first, so cells must be null or a malloc pointer even before the
    // first build; an uninitialised record would be passed to free.
    free_hue_wheel_histogram(wheel);
    // Beyond this the cell count would not fit an int.
    if (rings < 0 || rings > 26000)
        return true;
    wheel->cells = static_cast<int32_t *>(std::calloc(size_t(wheel_cell_count(rings)), sizeof(int32_t)));
    if (!wheel->cells)
        return true;
    // Set only once the array exists, so rings and cells always agree; set_wheel_largest takes its
    // loop bound from rings.
    wheel->rings = rings;
    return false;
}

// Saturation picks the ring and hue the position within it, both rounded. With 4 rings, s = 2048
// gives ring 2 and h = 2048 gives sector (11 * 2048 + 2048) / 4096 = 6, so cell 7 + 6 = 13.
inline int wheel_cell(int rings, int h, int s)
{
    const int ring = (rings * s + 2048) / 4096;
    if (ring == 0)
        return 0;
    // The factor 6 * ring - 1 keeps a hue of 4096 on the ring's last cell instead of spilling into
    // the next ring.
    const int sector = ((6 * ring - 1) * h + 2048) / 4096;
    return 3 * ring * (ring - 1) + 1 + sector;
}

// Gray images: the centre cell alone, at 10000.  True when the caller is done.
bool fill_wheel_for_non_rgb(const pixel_buffer *image, hue_wheel_histogram *wheel)
{
    // The wheel must already have been reset successfully, since cells[0] is written below. A null
    // image or another pixel type also returns true, with the cells left cleared.
    if (is_rgb_type(image))
        return false;
    if (image &&
        (image->type == pixel_type_bilevel || image->type == pixel_type_gray8 || image->type == pixel_type_gray16))
    {
        wheel->cells[0] = 10000;
        wheel->largest = 10000;
    }
    return true;
}

// Needs a wheel whose reset succeeded, and must run after the cells have their final values.
void set_wheel_largest(hue_wheel_histogram *wheel)
{
    int32_t largest = 0;
    const int n = wheel_cell_count(wheel->rings);
    for (int i = 0; i < n; ++i)
        largest = std::max(largest, wheel->cells[i]);
    wheel->largest = largest;
}

// Resets the wheel before looking at the image, so old counts are gone on every path. A failed
// reset leaves the empty record, and a non-RGB image is finished by fill_wheel_for_non_rgb.
template<model M>
void count_wheel(const pixel_buffer *image, hue_wheel_histogram *wheel, int rings, int max_samples, bool progress)
{
    if (reset_wheel(wheel, rings))
        return;
    if (fill_wheel_for_non_rgb(image, wheel))
        return;
    histogram_progress p;
    start_histogram_progress(&p, image, progress);
    int32_t *cells = wheel->cells;
    visit_rgb_samples(
        image, max_samples,
        [&](int, int, int r, int g, int b)
        {
            int h, s, t;
            convert12<M>(r, g, b, &h, &s, &t);
            ++cells[wheel_cell(rings, h, s)];
        },
        [&](int y) { step_histogram_progress(&p, y); });
    finish_histogram_progress(&p);
    set_wheel_largest(wheel);
}

template<model M>
void count_wheel_masked(const pixel_buffer *image, const amount_settings *settings, hue_wheel_histogram *wheel,
                        int rings, int max_samples, bool progress)
{
    const pixel_buffer *mask = settings ? get_amount_mask_image(settings) : nullptr;
    // Tested before the reset because count_wheel does its own, and it also handles gray images.
    if (!is_rgb_type(image) || !is_usable_mask(mask, image))
    {
        count_wheel<M>(image, wheel, rings, max_samples, progress);
        return;
    }
    if (reset_wheel(wheel, rings))
        return;
    const int n = wheel_cell_count(rings);
    // Weighted sums are gathered apart from the integer cells so that the division by 255 can wait
    // until the end.
    std::unique_ptr<double[]> sums(new (std::nothrow) double[size_t(n)]());
    if (!sums)
    {
        // Keep the record consistent: cleared cells, largest 0.
        return;
    }
    int32_t weights[256];
    build_amount_weights(settings->amount, settings->second_amount, weights);
    const uint8_t *t16 = level16_table();
    histogram_progress p;
    start_histogram_progress(&p, image, progress);
    visit_rgb_samples(
        image, max_samples,
        [&](int y, int x, int r, int g, int b)
        {
            int h, s, t;
            convert12<M>(r, g, b, &h, &s, &t);
            sums[wheel_cell(rings, h, s)] += weights[mask_level(mask, t16, y, x)];
        },
        [&](int y) { step_histogram_progress(&p, y); });
    finish_histogram_progress(&p);
    // Dividing the finished sum keeps small weights: three pixels of weight 85 give 255 / 255 = 1,
    // while rounding each third separately would lose them.
    for (int i = 0; i < n; ++i)
        wheel->cells[i] = round_to_int(sums[i] / 255.0);
    set_wheel_largest(wheel);
}

} // namespace

// Resetting the pointer makes a second call harmless, as free accepts null. reset_wheel relies on
// this to reuse a record, and it is also how a caller releases a wheel it no longer needs.
void free_hue_wheel_histogram(hue_wheel_histogram *wheel)
{
    std::free(wheel->cells);
    wheel->cells = nullptr;
    wheel->rings = 0;
    wheel->largest = 0;
}

void compute_hsl_histograms(const pixel_buffer *image, histogram_bins *hue, histogram_bins *saturation,
                            histogram_bins *lightness, int max_samples, bool progress)
{
    count_triple<model::hsl>(image, hue, saturation, lightness, max_samples, progress);
}

// Null settings or an unusable mask give the same result as compute_hsl_histograms.
void compute_hsl_histograms_masked(const pixel_buffer *image, const amount_settings *settings, histogram_bins *hue,
                                   histogram_bins *saturation, histogram_bins *lightness, int max_samples,
                                   bool progress)
{
    count_triple_masked<model::hsl>(image, settings, hue, saturation, lightness, max_samples, progress);
}

void compute_hsv_histograms(const pixel_buffer *image, histogram_bins *hue, histogram_bins *saturation,
                            histogram_bins *value, int max_samples, bool progress)
{
    count_triple<model::hsv>(image, hue, saturation, value, max_samples, progress);
}

void compute_hsv_histograms_masked(const pixel_buffer *image, const amount_settings *settings, histogram_bins *hue,
                                   histogram_bins *saturation, histogram_bins *value, int max_samples, bool progress)
{
    count_triple_masked<model::hsv>(image, settings, hue, saturation, value, max_samples, progress);
}

void compute_hsl_hue_lightness_table(const pixel_buffer *image, color_histogram_row *rows, int max_samples)
{
    count_table<model::hsl>(image, hue_by_third, rows, max_samples);
}

// Counts are rounded sums of mask weights here, and the rows' sums and samples stay zero.
void compute_hsl_hue_lightness_table_masked(const pixel_buffer *image, const amount_settings *settings,
                                            color_histogram_row *rows, int max_samples)
{
    count_table_masked<model::hsl>(image, settings, hue_by_third, rows, max_samples);
}

void compute_hsl_lightness_hue_table(const pixel_buffer *image, color_histogram_row *rows, int max_samples)
{
    count_table<model::hsl>(image, third_by_hue, rows, max_samples);
}

void compute_hsl_lightness_hue_table_masked(const pixel_buffer *image, const amount_settings *settings,
                                            color_histogram_row *rows, int max_samples)
{
    count_table_masked<model::hsl>(image, settings, third_by_hue, rows, max_samples);
}

// The means hold lightness, since saturation already selects the row.
void compute_hsl_saturation_hue_table(const pixel_buffer *image, color_histogram_row *rows, int max_samples)
{
    count_table<model::hsl>(image, saturation_by_hue, rows, max_samples);
}

void compute_hsl_saturation_hue_table_masked(const pixel_buffer *image, const amount_settings *settings,
                                             color_histogram_row *rows, int max_samples)
{
    count_table_masked<model::hsl>(image, settings, saturation_by_hue, rows, max_samples);
}

// An unusable mask clears the table; it doesn't fall back to counting the whole image as the
// _masked builders do.
void compute_hsl_table_in_mask(const pixel_buffer *image, const pixel_buffer *mask, color_histogram_row *rows,
                               int max_samples)
{
    count_table_in_mask<model::hsl>(image, mask, rows, max_samples);
}

void compute_hsv_hue_value_table(const pixel_buffer *image, color_histogram_row *rows, int max_samples)
{
    count_table<model::hsv>(image, hue_by_third, rows, max_samples);
}

void compute_hsv_hue_value_table_masked(const pixel_buffer *image, const amount_settings *settings,
                                        color_histogram_row *rows, int max_samples)
{
    count_table_masked<model::hsv>(image, settings, hue_by_third, rows, max_samples);
}

void compute_hsv_value_hue_table(const pixel_buffer *image, color_histogram_row *rows, int max_samples)
{
    count_table<model::hsv>(image, third_by_hue, rows, max_samples);
}

void compute_hsv_value_hue_table_masked(const pixel_buffer *image, const amount_settings *settings,
                                        color_histogram_row *rows, int max_samples)
{
    count_table_masked<model::hsv>(image, settings, third_by_hue, rows, max_samples);
}

// The means hold value here, not saturation.
void compute_hsv_saturation_hue_table(const pixel_buffer *image, color_histogram_row *rows, int max_samples)
{
    count_table<model::hsv>(image, saturation_by_hue, rows, max_samples);
}

void compute_hsv_saturation_hue_table_masked(const pixel_buffer *image, const amount_settings *settings,
                                             color_histogram_row *rows, int max_samples)
{
    count_table_masked<model::hsv>(image, settings, saturation_by_hue, rows, max_samples);
}

void compute_hsv_table_in_mask(const pixel_buffer *image, const pixel_buffer *mask, color_histogram_row *rows,
                               int max_samples)
{
    count_table_in_mask<model::hsv>(image, mask, rows, max_samples);
}

// Rows come from lightness and columns from hue, the reverse of the order in the name.
void compute_hsl_hue_lightness_grid(const pixel_buffer *image, hue_grid_histogram *grid, int max_samples)
{
    count_grid<model::hsl>(image, grid, max_samples);
}

void compute_hsv_hue_value_grid(const pixel_buffer *image, hue_grid_histogram *grid, int max_samples)
{
    count_grid<model::hsv>(image, grid, max_samples);
}

void compute_hsl_hue_wheel_histogram(const pixel_buffer *image, hue_wheel_histogram *wheel, int rings, int max_samples,
                                     bool progress)
{
    count_wheel<model::hsl>(image, wheel, rings, max_samples, progress);
}

// The wheel must be initialised before the first call, because its old cells are freed; afterwards
// the caller owns the new array and releases it with free_hue_wheel_histogram.
void compute_hsl_hue_wheel_histogram_masked(const pixel_buffer *image, const amount_settings *settings,
                                            hue_wheel_histogram *wheel, int rings, int max_samples, bool progress)
{
    count_wheel_masked<model::hsl>(image, settings, wheel, rings, max_samples, progress);
}

void compute_hsv_hue_wheel_histogram(const pixel_buffer *image, hue_wheel_histogram *wheel, int rings, int max_samples,
                                     bool progress)
{
    count_wheel<model::hsv>(image, wheel, rings, max_samples, progress);
}

void compute_hsv_hue_wheel_histogram_masked(const pixel_buffer *image, const amount_settings *settings,
                                            hue_wheel_histogram *wheel, int rings, int max_samples, bool progress)
{
    count_wheel_masked<model::hsv>(image, settings, wheel, rings, max_samples, progress);
}
