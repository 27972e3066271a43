#pragma once
// Histogram display: smoothing and display scaling of counts, the shared display options
// of curve editors and histogram views, and the bar bitmaps that the histogram painters
// show (24-bit RGB buffers of a drawing rectangle's size, rows bottom-up).

#include <cstdint>

#include "display/histogram.h"

struct pixel_buffer;

// Shown by the curve editor and the histogram displays; edited in the histogram options
// dialog and stored in the preferences as "curve_options %d %d %d %d %d" (show, expand,
// grid divisions, probe size, smoothing).
struct curve_display_options
{
    int32_t show;           // 0 "Curve", 1 "Histograms"
    int32_t expand;         // 0 "No", 1 "Yes"
    int32_t smoothing;      // 0 none, 1 moderate, 2 heavy; 3 counts as 0
    int32_t grid_divisions; // 1, 4, 8, 10
    int32_t probe_size;     // 0..4
};

constexpr curve_display_options default_curve_display_options{0, 0, 3, 10, 1};

// The program-wide options.
extern curve_display_options current_curve_display_options;

// Bar kinds of the single-histogram bitmap.
enum histogram_bar_kind : int32_t
{
    bar_gray = 0,
    bar_hue = 1,
    bar_hue_flat = 2,
    bar_red = 3,
    bar_green = 4,
    bar_blue = 5,
};

// Gradient kinds of the colour ramps.
enum gradient_kind : int32_t
{
    gradient_gray = 0,
    gradient_white_to_cyan = 1,
    gradient_hue = 2,
    gradient_red = 3,
    gradient_green = 4,
    gradient_blue = 5,
    gradient_gray_v = 6,
};

// Smoothing 1 (moderate, 2 passes) or 2 (heavy, 4 passes) of the 256 counts; other types
// copy.  With detail tables (256 rows each, both or neither) the same kernel runs across
// the rows over each column's count and mean, and each row's largest is recomputed; the
// sums and samples of the output rows are cleared.  Input and output may be the same.
void smooth_histogram(const histogram_bins *input, histogram_bins *output, const color_histogram_row *detail_input,
                      color_histogram_row *detail_output, int type);
// One pass of the kernel over 256 counts (entries 1..256); entry 0 becomes the largest.
void smooth_histogram_pass(const histogram_bins *input, histogram_bins *output);

// Display scaling of a count: type 1 gives rnd(100 c^0.35), type 2 rnd(100 c^0.2), any
// other type c.
int compress_histogram_count(int count, int type);

// The display gamma power of a count: c^(1/gamma) in single precision, c itself when
// gamma is 1 or c is 0.
double histogram_gamma_power(double count, double gamma);
// Bar height in rows for a count of a largest (0 counts as 1) in a bitmap h rows high.
int histogram_bar_height(double count, double largest, double gamma, int height);

// Bar bitmaps.  Each allocates the output as a 24-bit RGB buffer of width x height and
// returns true when that fails (or the size is empty), the output then empty.
bool build_histogram_bitmap(pixel_buffer *out, int width, int height, const histogram_bins *bins, double gamma,
                            int smoothing, bool flip, int bar_kind, int grid_divisions);
bool build_rgb_histograms_bitmap(pixel_buffer *out, int width, int height, const histogram_bins *red,
                                 const histogram_bins *green, const histogram_bins *blue, double gamma, int smoothing,
                                 bool flip, int grid_divisions);
// Bars split into 32 parts: rows indexed by hue (parts by brightness), by brightness
// (parts by hue) or by saturation (parts by hue).
enum split_histogram_kind : int32_t
{
    split_hue = 0,
    split_brightness_by_hue = 1,
    split_saturation_by_hue = 2
};
bool build_split_histogram_bitmap(pixel_buffer *out, int width, int height, const color_histogram_row *rows,
                                  double gamma, int smoothing, bool flip, int grid_divisions, int kind);
// A 32 x 32 map of hue by lightness (hsl set) or value, cells grey by count with a swatch
// of their colour; background 0x00BBGGRR.
bool build_hue_saturation_map_bitmap(pixel_buffer *out, int width, int height, const hue_grid_histogram *grid,
                                     double gamma, uint32_t background, bool hsl);
// Outlines in red the map cell of a probed colour (nothing when r is -1).
void draw_probe_cell_into(pixel_buffer *map, int r, int g, int b, bool hsl);
bool build_empty_grid_bitmap(pixel_buffer *out, int width, int height, int grid_divisions);
bool build_gradient_bar_bitmap(pixel_buffer *out, int width, int height, int kind, bool horizontal);
// The colour of a ramp at t (0..1).
void get_gradient_color(int kind, float t, int *r, int *g, int *b);
