#pragma once
// The histogram library: sampled level counts of one channel of an image, colour-space
// histograms, 2-D colour tables, hue grids and hue wheels, and statistics over counts.
// Nothing is kept between calls; every builder overwrites the records it is given.
//
// Builders visit at most about max_samples pixels on a regular grid starting at the
// bottom-left pixel; 16-bit samples are reduced to 8-bit levels first, so a 16-bit image
// gives the histogram of its 8-bit reduction.  Pixel types other than the ones a builder
// handles give all-zero results.

#include <cstdint>

#include "display/histogram_seams.h"
#include "image/pixel_buffer.h"

// Entry 0 is the largest of entries 1..256; entry 1 + v counts level v.
struct histogram_bins
{
    int32_t bins[257];
};

// One row of a 2-D table: 32 columns of counts and means of a third component (0..4096).
struct color_histogram_row
{
    int32_t largest;
    int32_t counts[32];
    double sums[32];     // unweighted builders only
    int32_t samples[32]; // unweighted builders only
    int32_t means[32];
};

// Entry 0 the largest cell, entry 1 + row * 32 + column a cell; rows by lightness or
// value, columns by hue.
struct hue_grid_histogram
{
    int32_t cells[1025];
};

// Hexagonal hue/saturation cells: cell 0 the centre, ring j (1..rings) holds 6j cells
// from 3j(j - 1) + 1 in hue order from red.  The record owns its cell array (malloc).
struct hue_wheel_histogram
{
    int32_t largest;
    int32_t rings;
    int32_t *cells;
};

// Default sample budget of most callers.
constexpr int histogram_default_samples = 1000000;

// Row and column steps of the sampling grid for an image of w x h and a budget of m.
struct histogram_grid
{
    int row_step;
    int column_step;
};
histogram_grid get_histogram_grid(int width, int height, int max_samples);
// Number of pixels the grid visits.
int64_t count_histogram_grid_samples(int width, int height, int max_samples);

// --- Tone histograms ---------------------------------------------------------------------
void count_bilevel_pixels(const pixel_buffer *image, histogram_bins *out, int max_samples);

void compute_gray_histogram(const pixel_buffer *image, histogram_bins *out, int max_samples, bool progress);
void compute_gray_histogram_masked(const pixel_buffer *image, const amount_settings *settings, histogram_bins *out,
                                   int max_samples, bool progress);
void compute_gray_histogram_in_mask(const pixel_buffer *image, const pixel_buffer *mask, histogram_bins *out,
                                    int max_samples);

void compute_luminance_histogram(const pixel_buffer *image, histogram_bins *out, int max_samples, bool progress);

void compute_value_histogram(const pixel_buffer *image, histogram_bins *out, int max_samples, bool progress);
void compute_value_histogram_masked(const pixel_buffer *image, const amount_settings *settings, histogram_bins *out,
                                    int max_samples, bool progress);
void compute_value_histogram_in_mask(const pixel_buffer *image, const pixel_buffer *mask, histogram_bins *out,
                                     int max_samples);

void compute_lightness_histogram(const pixel_buffer *image, histogram_bins *out, int max_samples, bool progress);
void compute_lightness_histogram_masked(const pixel_buffer *image, const amount_settings *settings, histogram_bins *out,
                                        int max_samples, bool progress);
void compute_lightness_histogram_in_mask(const pixel_buffer *image, const pixel_buffer *mask, histogram_bins *out,
                                         int max_samples);

void compute_hsl_saturation_histogram(const pixel_buffer *image, histogram_bins *out, int max_samples, bool progress);
void compute_hsv_saturation_histogram(const pixel_buffer *image, histogram_bins *out, int max_samples, bool progress);

// The three outputs may be the same record when the caller wants one channel only.
void compute_rgb_histograms(const pixel_buffer *image, histogram_bins *red, histogram_bins *green, histogram_bins *blue,
                            int max_samples, bool progress);
void compute_rgb_histograms_masked(const pixel_buffer *image, const amount_settings *settings, histogram_bins *red,
                                   histogram_bins *green, histogram_bins *blue, int max_samples, bool progress);

// --- Colour-space histograms (RGB 8-bit and 16-bit images only) ---------------------------
// Index rules on the 0..4096 scale.
inline int histogram_level_index(int x)
{
    return (x * 255 + 2048) / 4096;
}
inline int histogram_column_index(int x)
{
    return (x * 31 + 2048) / 4096;
}
inline int histogram_grid_index(int x)
{
    return x * 31 / 4096;
}

// Outputs hue, saturation, lightness (HSL) or hue, saturation, value (HSV).
void compute_hsl_histograms(const pixel_buffer *image, histogram_bins *hue, histogram_bins *saturation,
                            histogram_bins *lightness, int max_samples, bool progress);
void compute_hsl_histograms_masked(const pixel_buffer *image, const amount_settings *settings, histogram_bins *hue,
                                   histogram_bins *saturation, histogram_bins *lightness, int max_samples,
                                   bool progress);
void compute_hsv_histograms(const pixel_buffer *image, histogram_bins *hue, histogram_bins *saturation,
                            histogram_bins *value, int max_samples, bool progress);
void compute_hsv_histograms_masked(const pixel_buffer *image, const amount_settings *settings, histogram_bins *hue,
                                   histogram_bins *saturation, histogram_bins *value, int max_samples, bool progress);

// 2-D tables: 256 rows.
void compute_hsl_hue_lightness_table(const pixel_buffer *image, color_histogram_row *rows, int max_samples);
void compute_hsl_hue_lightness_table_masked(const pixel_buffer *image, const amount_settings *settings,
                                            color_histogram_row *rows, int max_samples);
void compute_hsl_lightness_hue_table(const pixel_buffer *image, color_histogram_row *rows, int max_samples);
void compute_hsl_lightness_hue_table_masked(const pixel_buffer *image, const amount_settings *settings,
                                            color_histogram_row *rows, int max_samples);
void compute_hsl_saturation_hue_table(const pixel_buffer *image, color_histogram_row *rows, int max_samples);
void compute_hsl_saturation_hue_table_masked(const pixel_buffer *image, const amount_settings *settings,
                                             color_histogram_row *rows, int max_samples);
void compute_hsl_table_in_mask(const pixel_buffer *image, const pixel_buffer *mask, color_histogram_row *rows,
                               int max_samples);
void compute_hsv_hue_value_table(const pixel_buffer *image, color_histogram_row *rows, int max_samples);
void compute_hsv_hue_value_table_masked(const pixel_buffer *image, const amount_settings *settings,
                                        color_histogram_row *rows, int max_samples);
void compute_hsv_value_hue_table(const pixel_buffer *image, color_histogram_row *rows, int max_samples);
void compute_hsv_value_hue_table_masked(const pixel_buffer *image, const amount_settings *settings,
                                        color_histogram_row *rows, int max_samples);
void compute_hsv_saturation_hue_table(const pixel_buffer *image, color_histogram_row *rows, int max_samples);
void compute_hsv_saturation_hue_table_masked(const pixel_buffer *image, const amount_settings *settings,
                                             color_histogram_row *rows, int max_samples);
void compute_hsv_table_in_mask(const pixel_buffer *image, const pixel_buffer *mask, color_histogram_row *rows,
                               int max_samples);

// 32 x 32 grids of hue by lightness or value.
void compute_hsl_hue_lightness_grid(const pixel_buffer *image, hue_grid_histogram *grid, int max_samples);
void compute_hsv_hue_value_grid(const pixel_buffer *image, hue_grid_histogram *grid, int max_samples);

// Hue wheels of n rings.  When the cell array cannot be allocated the record is left
// empty (no cells, rings 0, largest 0).
void compute_hsl_hue_wheel_histogram(const pixel_buffer *image, hue_wheel_histogram *wheel, int rings, int max_samples,
                                     bool progress);
void compute_hsl_hue_wheel_histogram_masked(const pixel_buffer *image, const amount_settings *settings,
                                            hue_wheel_histogram *wheel, int rings, int max_samples, bool progress);
void compute_hsv_hue_wheel_histogram(const pixel_buffer *image, hue_wheel_histogram *wheel, int rings, int max_samples,
                                     bool progress);
void compute_hsv_hue_wheel_histogram_masked(const pixel_buffer *image, const amount_settings *settings,
                                            hue_wheel_histogram *wheel, int rings, int max_samples, bool progress);
// Frees the wheel's cells; the record becomes empty.
void free_hue_wheel_histogram(hue_wheel_histogram *wheel);

// --- Statistics over 256 counts (entries 1..256 of a histogram_bins) ----------------------
double sum_level_moments(int first, int last, const int32_t *counts);
// Both return 255 minus the level found.
int find_histogram_median(const int32_t *counts);
int find_otsu_threshold(const int32_t *counts);
// table[i] = the reference level that source level i maps to; never decreasing.
void build_histogram_matching_table(const int32_t *source, const int32_t *reference, int32_t *table);
