// Histogram display: smoothing, count scaling, display options and bar bitmaps.
#include "controls/histogram_display.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "display/histogram_internal.h"
#include "image/pixel_buffer.h"

// Starts with smoothing 3, which the smoothing code treats like 0; the options dialog replaces the
// whole struct on OK.
curve_display_options current_curve_display_options = default_curve_display_options;

namespace
{

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int rnd(double x)
{
    // Converting NaN or infinity to int is undefined, so both become 0. A finite argument still
    // has to fit an int.
    if (!std::isfinite(x))
        return 0;
    return x >= 0 ? static_cast<int>(x + 0.5) : static_cast<int>(x - 0.5);
}

// The kernel 6, 4, 1 with the ends renormalised, integer division.
template<class Get>
int64_t smooth_at(int k, Get b)
{
    // Near the ends the weights that would fall outside 0..255 are dropped and the divisor is the
    // sum of those left, here 6 + 4 + 1 = 11, so a flat histogram keeps its level right up to the
    // edge.
    if (k == 0)
        return (6 * b(0) + 4 * b(1) + b(2)) / 11;
    if (k == 1)
        return (6 * b(1) + 4 * b(0) + 4 * b(2) + b(3)) / 15;
    if (k == 254)
        return (6 * b(254) + 4 * b(253) + 4 * b(255) + b(252)) / 15;
    if (k == 255)
        return (6 * b(255) + 4 * b(254) + b(253)) / 11;
    // The full weights 1, 4, 6, 4, 1 add up to 16. The division truncates, so a lone count of 3
    // leaves 18 / 16 = 1 at its own level and 12 / 16 = 0 beside it.
    return (6 * b(k) + 4 * (b(k - 1) + b(k + 1)) + b(k - 2) + b(k + 2)) / 16;
}

// Runs the kernel down the 256 rows separately for each of the 32 columns. The two tables must be
// different, because a row's result needs the unsmoothed values up to two rows away on both sides.
void smooth_detail_pass(const color_histogram_row *in, color_histogram_row *out)
{
    for (int col = 0; col < 32; ++col)
    {
        for (int k = 0; k < 256; ++k)
        {
            // The samples are widened to 64 bits because six times a large 32-bit count would
            // overflow; the weighted average fits 32 bits again.
            out[k].counts[col] = int32_t(smooth_at(k, [&](int i) { return int64_t(in[i].counts[col]); }));
            out[k].means[col] = int32_t(smooth_at(k, [&](int i) { return int64_t(in[i].means[col]); }));
        }
    }
    for (int k = 0; k < 256; ++k)
    {
        // The largest has to be taken from the smoothed counts, since smoothing lowers the peaks.
        int32_t largest = 0;
        for (int col = 0; col < 32; ++col)
            largest = std::max(largest, out[k].counts[col]);
        out[k].largest = largest;
        std::memset(out[k].sums, 0, sizeof out[k].sums);
        std::memset(out[k].samples, 0, sizeof out[k].samples);
    }
}

// --- Bitmaps ---

struct rgb
{
    uint8_t r, g, b;
};

// Does no bounds check, so callers clip x and y first. Pixels are stored blue first, which is why
// the order is turned round here.
inline void put(pixel_buffer *out, int x, int y, rgb c)
{
    uint8_t *p = out->rows[y] + 3 * x;
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
}

// Keeps just the low eight bits of v, so callers pass 0..255.
inline rgb gray(int v)
{
    return rgb{uint8_t(v), uint8_t(v), uint8_t(v)};
}

// Returns true on failure, and the builders below pass that straight on. An empty size counts as
// failure and frees what the buffer held, so the buffer must be initialised before the call.
bool alloc_bitmap(pixel_buffer *out, int width, int height)
{
    if (width <= 0 || height <= 0)
    {
        free_pixel_buffer(out);
        return true;
    }
    return alloc_pixel_buffer(out, pixel_type_rgb24, width, height, 96.0);
}

// Fills the half-open range x0..x1, y0..y1 after clipping it to the buffer; an empty or inverted
// range draws nothing.
void fill_rect(pixel_buffer *out, int x0, int y0, int x1, int y1, rgb c)
{
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, out->width);
    y1 = std::min(y1, out->height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            put(out, x, y, c);
}

// Row of a bar row counted from the bottom, or from the top when flipped.
inline int bar_row(const pixel_buffer *out, int r, bool flip)
{
    // In a buffer of 100 rows, bar row 0 is stored row 0, or row 99 when flipped.
    return flip ? out->height - 1 - r : r;
}

// Background and grid shared by the bar bitmaps; the horizontal lines follow the gamma.
void draw_histogram_background(pixel_buffer *out, int kind, double largest, double gamma, bool flip, int grid_divisions)
{
    const int w = out->width, h = out->height;
    // The hue kinds get an even grey. The others get a ramp from white on the left to black on the
    // right, the reverse of the grey bars' own levels, so that bars stand out at both ends.
    const bool flat = kind == bar_hue || kind == bar_hue_flat;
    // At least 1, so that a bitmap one pixel wide does not divide by zero.
    const int span = std::max(w - 1, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            put(out, x, y, gray(flat ? 192 : 255 - x * 255 / span));
    // On the ramp the lines are darker over the light left half and lighter over the dark right
    // half, to stay visible on both.
    auto grid_color = [&](int x) { return gray(flat ? 128 : (x < w / 2 ? 112 : 144)); };
    const int n = std::max(1, grid_divisions);
    const double m = largest > 0 ? largest : 1;
    // Both ends are included, so 8 divisions draw 9 lines each way and frame the chart.
    for (int i = 0; i <= n; ++i)
    {
        const int x = std::clamp(rnd(double(w - 1) * i / n), 0, w - 1);
        const rgb c = grid_color(x);
        for (int y = 0; y < h; ++y)
            put(out, x, y, c);
        // The line marks the height a bar would have at i/n of the largest count. With gamma 2 and
        // 101 rows, half the largest lies at row 71, not 50.
        const int r = std::clamp(histogram_bar_height(double(i) / n * m, m, gamma, h), 0, h - 1);
        const int y = bar_row(out, r, flip);
        for (int xx = 0; xx < w; ++xx)
            put(out, xx, y, grid_color(xx));
    }
}

// Column range of level i in a bitmap w wide: [first, end).
inline void level_columns(int w, int i, int *first, int *end)
{
    // The end of one level is the start of the next, so bars leave no gaps. With w = 259, level i
    // takes just column i + 1; in a narrow bitmap some levels get an empty range and no bar.
    const int g = w - 3;
    *first = std::clamp((g * i + 128) / 256 + 1, 0, w);
    *end = std::clamp((g * (i + 1) + 128) / 256 + 1, 0, w);
}

// Clips the rows but not the columns, so x0 and x1 must come from level_columns, which clamps them
// to the width.
void fill_bar(pixel_buffer *out, int x0, int x1, int r0, int r1, bool flip, rgb c)
{
    r0 = std::max(r0, 0);
    r1 = std::min(r1, out->height);
    for (int r = r0; r < r1; ++r)
    {
        const int y = bar_row(out, r, flip);
        for (int x = x0; x < x1; ++x)
            put(out, x, y, c);
    }
}

rgb bar_color(int kind, int level)
{
    switch (kind)
    {
    case bar_gray: return gray(level);
    case bar_hue:
    case bar_hue_flat:
    {
        int r = 0, g = 0, b = 0;
        // Scales the level from 0..255 to the 12-bit 0..4096: level 128 gives hue 2056.
        convert_hsv12_to_rgb8(level * 4096 / 255, 4096, 4096, &r, &g, &b);
        return rgb{uint8_t(r), uint8_t(g), uint8_t(b)};
    }
    case bar_red: return rgb{uint8_t(level), 0, 0};
    case bar_green: return rgb{0, uint8_t(level), 0};
    default: return rgb{0, 0, uint8_t(level)};
    }
}

// Either way entry 0 of the output is the largest of the counts shown; the plain copy takes it
// over from the input, which must have it filled in.
void smooth_or_copy(const histogram_bins *in, histogram_bins *out, int smoothing)
{
    if (smoothing == 1 || smoothing == 2)
        smooth_histogram(in, out, nullptr, nullptr, smoothing);
    else
        *out = *in;
}

} // namespace

// Works in a local result, which is what lets smooth_histogram pass the same histogram as input
// and output.
void smooth_histogram_pass(const histogram_bins *input, histogram_bins *output)
{
    histogram_bins result;
    int32_t largest = 0;
    for (int k = 0; k < 256; ++k)
    {
        const int32_t v = int32_t(smooth_at(k, [&](int i) { return int64_t(input->bins[1 + i]); }));
        result.bins[1 + k] = v;
        largest = std::max(largest, v);
    }
    result.bins[0] = largest;
    *output = result;
}

void smooth_histogram(const histogram_bins *input, histogram_bins *output, const color_histogram_row *detail_input,
                      color_histogram_row *detail_output, int type)
{
    const int passes = type == 1 ? 2 : type == 2 ? 4 : 0;
    histogram_bins work = *input;
    for (int p = 0; p < passes; ++p)
        smooth_histogram_pass(&work, &work);
    *output = work;
    // The detail tables are optional; without both of them the work ends with the plain counts.
    if (!detail_input || !detail_output)
        return;
    std::unique_ptr<color_histogram_row[]> a(new (std::nothrow) color_histogram_row[256]);
    std::unique_ptr<color_histogram_row[]> b(new (std::nothrow) color_histogram_row[256]);
    if (!a || !b)
    {
        // Without scratch memory the rows are handed on unsmoothed, although the plain counts
        // above are already smoothed.
        if (detail_output != detail_input)
            std::memmove(detail_output, detail_input, 256 * sizeof *detail_input);
        return;
    }
    std::memcpy(a.get(), detail_input, 256 * sizeof *detail_input);
    if (passes == 0)
    {
        std::memmove(detail_output, a.get(), 256 * sizeof *detail_input);
        return;
    }
    // The tables swap after a pass, so the newest result is in a, both as the next pass's input
    // and for the final copy.
    for (int p = 0; p < passes; ++p)
    {
        smooth_detail_pass(a.get(), b.get());
        a.swap(b);
    }
    std::memcpy(detail_output, a.get(), 256 * sizeof *detail_input);
}

// Squeezes a wide range of counts into a small one: 1000 gives 1122 for type 1 and 398 for type 2,
// while a count of 1 gives 100 for both.
int compress_histogram_count(int count, int type)
{
    if (type == 1)
        return rnd(100.0 * std::pow(double(count), 0.35));
    if (type == 2)
        return rnd(100.0 * std::pow(double(count), 0.2));
    return count;
}

// A gamma above 1 lifts small counts; gamma must not be 0.
double histogram_gamma_power(double count, double gamma)
{
    if (gamma == 1 || count == 0)
        return count;
    return float(std::pow(count, 1.0 / gamma));
}

// A count equal to the largest gives height - 1. With 101 rows and gamma 2, 25 of 100 gives 100 *
// 5 / 10 = 50.
int histogram_bar_height(double count, double largest, double gamma, int height)
{
    if (largest <= 0)
        largest = 1;
    return rnd((height - 1) * histogram_gamma_power(count, gamma) / histogram_gamma_power(largest, gamma));
}

bool build_histogram_bitmap(pixel_buffer *out, int width, int height, const histogram_bins *bins, double gamma,
                            int smoothing, bool flip, int bar_kind, int grid_divisions)
{
    if (alloc_bitmap(out, width, height))
        return true;
    histogram_bins shown;
    smooth_or_copy(bins, &shown, smoothing);
    // The largest is read after smoothing, so the tallest bar still reaches full height.
    const double m = shown.bins[0];
    draw_histogram_background(out, bar_kind, m, gamma, flip, grid_divisions);
    // An unknown kind is not a failure: the bitmap keeps its background and grid and has no bars.
    if (bar_kind < 0 || bar_kind > bar_blue)
        return false;
    for (int i = 0; i < 256; ++i)
    {
        int x0, x1;
        level_columns(width, i, &x0, &x1);
        const int b = histogram_bar_height(shown.bins[1 + i], m, gamma, height);
        fill_bar(out, x0, x1, 0, b, flip, bar_color(bar_kind, i));
    }
    return false;
}

// Overlays three histograms, each scaled to its own largest count, so a weak channel is as tall as
// a strong one. The grid still fits all three, as its lines mark fractions of a largest count.
bool build_rgb_histograms_bitmap(pixel_buffer *out, int width, int height, const histogram_bins *red,
                                 const histogram_bins *green, const histogram_bins *blue, double gamma, int smoothing,
                                 bool flip, int grid_divisions)
{
    if (alloc_bitmap(out, width, height))
        return true;
    histogram_bins shown[3];
    smooth_or_copy(red, &shown[0], smoothing);
    smooth_or_copy(green, &shown[1], smoothing);
    smooth_or_copy(blue, &shown[2], smoothing);
    const double m = std::max({shown[0].bins[0], shown[1].bins[0], shown[2].bins[0]});
    draw_histogram_background(out, bar_hue_flat, m, gamma, flip, grid_divisions);
    // Colour by the set of channels reaching a row: bit 1 red, 2 green, 4 blue.
    static const rgb colors[8] = {{0, 0, 0},     {223, 96, 96},  {96, 223, 96},  {223, 223, 96},
                                  {96, 96, 223}, {223, 96, 223}, {96, 223, 223}, {223, 223, 223}};
    for (int i = 0; i < 256; ++i)
    {
        int x0, x1;
        level_columns(width, i, &x0, &x1);
        int b[3];
        for (int c = 0; c < 3; ++c)
            b[c] = histogram_bar_height(shown[c].bins[1 + i], shown[c].bins[0], gamma, height);
        const int top = std::min(std::max({b[0], b[1], b[2]}), height);
        for (int r = 0; r < top; ++r)
        {
            // With heights of red 10, green 6 and blue 3, rows 0 to 2 are light grey, rows 3 to 5
            // yellow and rows 6 to 9 red.
            const int set = (r < b[0] ? 1 : 0) | (r < b[1] ? 2 : 0) | (r < b[2] ? 4 : 0);
            const int y = bar_row(out, r, flip);
            for (int x = x0; x < x1; ++x)
                put(out, x, y, colors[set]);
        }
    }
    return false;
}

// The bar's height comes from the row total and the 32 counts merely divide it, coloured by the
// means.
bool build_split_histogram_bitmap(pixel_buffer *out, int width, int height, const color_histogram_row *rows,
                                  double gamma, int smoothing, bool flip, int grid_divisions, int kind)
{
    if (alloc_bitmap(out, width, height))
        return true;
    histogram_bins totals;
    int32_t largest = 0;
    for (int i = 0; i < 256; ++i)
    {
        int64_t t = 0;
        for (int j = 0; j < 32; ++j)
            t += rows[i].counts[j];
        // Summed in 64 bits and capped, because 32 counts together can exceed a 32-bit entry.
        totals.bins[1 + i] = int32_t(std::min<int64_t>(t, INT32_MAX));
        largest = std::max(largest, totals.bins[1 + i]);
    }
    totals.bins[0] = largest;
    std::unique_ptr<color_histogram_row[]> detail;
    // Points at the caller's rows until a smoothed copy exists; detail owns that copy for the rest
    // of the function.
    const color_histogram_row *shown_rows = rows;
    if (smoothing == 1 || smoothing == 2)
    {
        detail.reset(new (std::nothrow) color_histogram_row[256]);
        if (detail)
        {
            smooth_histogram(&totals, &totals, rows, detail.get(), smoothing);
            shown_rows = detail.get();
        }
        else
        {
            // With no memory for the copy, the totals are smoothed and the bars are divided by the
            // unsmoothed rows.
            smooth_histogram(&totals, &totals, nullptr, nullptr, smoothing);
        }
    }
    const double m = totals.bins[0];
    draw_histogram_background(out, bar_hue_flat, m, gamma, flip, grid_divisions);
    for (int i = 0; i < 256; ++i)
    {
        int x0, x1;
        level_columns(width, i, &x0, &x1);
        const int b = std::min(histogram_bar_height(totals.bins[1 + i], m, gamma, height), height);
        const color_histogram_row &row = shown_rows[i];
        int64_t total = 0;
        for (int j = 0; j < 32; ++j)
            total += std::max(row.counts[j], 0);
        // Also keeps the divisions by total below from dividing by zero.
        if (b <= 0 || total <= 0)
            continue;
        const int level12 = i * 4096 / 255;
        int64_t before = 0;
        // Rounding the running sum, not the single parts, makes each part start where the one
        // before ended and the last end at b. Three equal counts in a bar of 10 rows end at 3, 7
        // and 10.
        for (int j = 0; j < 32; ++j)
        {
            const int64_t through = before + std::max(row.counts[j], 0);
            const int r0 = rnd(double(before) * b / double(total));
            const int r1 = rnd(double(through) * b / double(total));
            before = through;
            if (r1 <= r0)
                continue;
            const int mean = std::clamp(row.means[j], 0, 4096);
            int r = 0, g = 0, bl = 0;
            // The bar's level, the part number and the mean fill hue, saturation and value in a
            // different order for each kind; the mean stands for whichever component the other two
            // do not cover.
            if (kind == split_hue)
                convert_hsv12_to_rgb8(level12, mean, j * 128, &r, &g, &bl);
            else if (kind == split_brightness_by_hue)
                convert_hsv12_to_rgb8(j * 128, mean, level12, &r, &g, &bl);
            else
                convert_hsv12_to_rgb8(j * 128, level12, mean, &r, &g, &bl);
            fill_bar(out, x0, x1, r0, r1, flip, rgb{uint8_t(r), uint8_t(g), uint8_t(bl)});
        }
    }
    return false;
}

// Columns run over hue and rows over lightness or value, row 0 being the lowest one.
bool build_hue_saturation_map_bitmap(pixel_buffer *out, int width, int height, const hue_grid_histogram *grid,
                                     double gamma, uint32_t background, bool hsl)
{
    if (alloc_bitmap(out, width, height))
        return true;
    const rgb bg{uint8_t(background), uint8_t(background >> 8), uint8_t(background >> 16)};
    fill_rect(out, 0, 0, width, height, bg);
    const double m = grid->cells[0] > 0 ? grid->cells[0] : 1;
    // The inset is a third of a cell: a width of 320 gives cells of 10 pixels with a swatch of 4
    // in the middle. Below 96 pixels it is 0 and the swatch covers the grey.
    const int ix = width / 96, iy = height / 96;
    for (int j = 0; j < 32; ++j)
    {
        const int y0 = height * j / 32, y1 = height * (j + 1) / 32;
        for (int k = 0; k < 32; ++k)
        {
            const int x0 = width * k / 32, x1 = width * (k + 1) / 32;
            // Entry 0 holds the largest count, so the cells start at 1 and run row by row.
            const int count = grid->cells[1 + j * 32 + k];
            const int level =
                std::clamp(rnd(255 * histogram_gamma_power(count, gamma) / histogram_gamma_power(m, gamma)), 0, 255);
            fill_rect(out, x0, y0, x1, y1, gray(level));
            int r = 0, g = 0, b = 0;
            // Hue stops one step short of 4096, at 3968, while the other component reaches the
            // full 4096 in the last row.
            const int hue = rnd(k * 4096.0 / 32), third = rnd(j * 4096.0 / 31);
            if (hsl)
                convert_hsl12_to_rgb8(hue, 4096, third, &r, &g, &b);
            else
                convert_hsv12_to_rgb8(hue, 4096, third, &r, &g, &b);
            fill_rect(out, x0 + ix, y0 + iy, x1 - ix, y1 - iy, rgb{uint8_t(r), uint8_t(g), uint8_t(b)});
        }
    }
    return false;
}

void draw_probe_cell_into(pixel_buffer *map, int r, int g, int b, bool hsl)
{
    if (r < 0 || !map || !map->rows || map->type != pixel_type_rgb24)
        return;
    int h, s, third;
    if (hsl)
        convert_rgb8_to_hsl12(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255), &h, &s, &third);
    else
        convert_rgb8_to_hsv12(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255), &h, &s, &third);
    // Multiplying by 31 keeps a full component of 4096 inside the 32 cells; 2048 gives cell 15.
    const int column = h * 31 / 4096, row = third * 31 / 4096;
    const int w = map->width, hh = map->height;
    const int x0 = w * column / 32, x1 = w * (column + 1) / 32;
    const int y0 = hh * row / 32, y1 = hh * (row + 1) / 32;
    // In a bitmap smaller than 32 pixels a cell can be empty, and there is nothing to outline.
    if (x1 <= x0 || y1 <= y0)
        return;
    const rgb red{255, 0, 0};
    fill_rect(map, x0, y0, x1, y0 + 1, red);
    fill_rect(map, x0, y1 - 1, x1, y1, red);
    fill_rect(map, x0, y0, x0 + 1, y1, red);
    fill_rect(map, x1 - 1, y0, x1, y1, red);
}

bool build_empty_grid_bitmap(pixel_buffer *out, int width, int height, int grid_divisions)
{
    if (alloc_bitmap(out, width, height))
        return true;
    fill_rect(out, 0, 0, width, height, gray(192));
    // There is one interval more than the setting, so 1 draws lines at both edges and in the
    // middle.
    const int n = std::max(1, grid_divisions) + 1;
    for (int i = 0; i <= n; ++i)
    {
        const int x = std::clamp(rnd(double(width - 1) * i / n), 0, width - 1);
        const int y = std::clamp(rnd(double(height - 1) * i / n), 0, height - 1);
        fill_rect(out, x, 0, x + 1, height, gray(112));
        fill_rect(out, 0, y, width, y + 1, gray(112));
    }
    return false;
}

// Expects t in 0..1 and does not clamp its results; build_gradient_bar_bitmap does that. An
// unknown kind gives black.
void get_gradient_color(int kind, float t, int *r, int *g, int *b)
{
    const int v = rnd(255.0f * t);
    *r = *g = *b = 0;
    switch (kind)
    {
    case gradient_gray: *r = *g = *b = v; break;
    case gradient_white_to_cyan:
        *r = 255 - v;
        *g = *b = 255;
        break;
    case gradient_hue: convert_hsv12_to_rgb8(rnd(4096.0f * t), 4096, 4096, r, g, b); break;
    case gradient_red: *r = v; break;
    case gradient_green: *g = v; break;
    case gradient_blue: *b = v; break;
    // Bright at both ends and black in the middle: t = 0.25 gives 128.
    case gradient_gray_v: *r = *g = *b = rnd(2 * 255 * std::fabs(double(t) - 0.5)); break;
    default: break;
    }
}

bool build_gradient_bar_bitmap(pixel_buffer *out, int width, int height, int kind, bool horizontal)
{
    if (alloc_bitmap(out, width, height))
        return true;
    const int size = horizontal ? width : height;
    for (int i = 0; i < size; ++i)
    {
        // Dividing by size - 1 lets the last pixel reach exactly 1; a bar of one pixel takes t = 0
        // and avoids a division by zero.
        const float t = size > 1 ? float(i) / float(size - 1) : 0.0f;
        int r = 0, g = 0, b = 0;
        get_gradient_color(kind, t, &r, &g, &b);
        const rgb c{uint8_t(std::clamp(r, 0, 255)), uint8_t(std::clamp(g, 0, 255)), uint8_t(std::clamp(b, 0, 255))};
        if (horizontal)
            fill_rect(out, i, 0, i + 1, height, c);
        else
            fill_rect(out, 0, i, width, i + 1, c);
    }
    return false;
}
