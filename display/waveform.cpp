/*
 * Turns a picture into its waveform: for each column, how often each of the 256 levels occurs,
 * drawn as brightness. A source is first reduced to an 8-bit work image by a resample function;
 * the compute functions then check its type and choose the counting callback for compute_waveform.
 * That fills a table column by column, finds its largest entry, builds a shade lookup from it and
 * paints the output row by row. This order is needed, since the shades depend on the finished
 * table. The bool functions return true on failure.
 */
#include "display/waveform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/pixel_math.h"
#include "image/color_models.h"
#include "image/pixel_convert.h"
#include "image/resample.h"
#include "image/row_jobs.h"

namespace
{

constexpr double waveform_resolution = 100.0;

bool resample_for_waveform(const pixel_buffer *source, int width, int height, pixel_buffer *destination)
{
    return resample_image(source, destination, width, height, waveform_resolution, resample_bicubic, -1.0, false);
}

// Converts first, then reduces; the converted copy is always freed.
bool convert_and_resample(bool (*convert)(const pixel_buffer *, pixel_buffer *), const pixel_buffer *source, int width,
                          int height, pixel_buffer *destination)
{
    // Zeroed so that it can be freed even when the conversion fails before allocating; the || then
    // skips the resampling.
    pixel_buffer converted{};
    bool failed = convert(source, &converted) || resample_for_waveform(&converted, width, height, destination);
    free_pixel_buffer(&converted);
    return failed;
}

// The table comes from calloc, so it must go back through free and not delete.
struct free_deleter
{
    void operator()(void *p) const { std::free(p); }
};

// Counts or sums per column and level, then the brightness of each point from its share of
// the largest.  channels is 1 (counts) or 3 (red, green, blue sums).
struct waveform_job
{
    const pixel_buffer *work;
    pixel_buffer *output;
    uint32_t *table; // width x 256 x channels
    int channels;
    int mode;
    const uint8_t *shades; // shade of every value 0..largest
};

// The range counts columns, not rows: a call touches only the table entries of its own columns, so
// separate ranges never write to the same count. Rows form the outer loop to read the image in
// memory order.
uint8_t count_gray_columns(int32_t first, int32_t last, void *data)
{
    const waveform_job &j = *static_cast<const waveform_job *>(data);
    for (int32_t y = 0; y < j.work->height; y++)
    {
        const uint8_t *row = j.work->rows[y];
        for (int32_t x = first; x <= last; x++)
            j.table[size_t(x) * 256 + row[x]]++;
    }
    return 0;
}

// Splits by columns as count_gray_columns does, with 256 levels of three sums, 768 entries, per
// column. The mode is a template parameter, so it is chosen at compile time and not for each
// pixel.
template<int mode>
uint8_t sum_color_columns(int32_t first, int32_t last, void *data)
{
    const waveform_job &j = *static_cast<const waveform_job *>(data);
    for (int32_t y = 0; y < j.work->height; y++)
    {
        const uint8_t *row = j.work->rows[y];
        for (int32_t x = first; x <= last; x++)
        {
            const int b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
            uint32_t *column = j.table + size_t(x) * 768;
            if constexpr (mode == waveform_rgb)
            {
                // Each channel is counted at its own level: r 200, g 100, b 50 raises entries 600,
                // 301 and 152 of the column.
                column[3 * r]++;
                column[3 * g + 1]++;
                column[3 * b + 2]++;
            }
            else
            {
                int level, h, s, v, rr = 0, gg = 0, bb = 0;
                if constexpr (mode == waveform_value)
                {
                    // The brightness decides only the level. The colour added there is made from
                    // hue and saturation with a fixed value, so dark and light pixels that share
                    // both add the same amounts.
                    level = get_max3(r, g, b);
                    convert_rgb8_to_hsv12(r, g, b, &h, &s, &v);
                    convert_hsv12_to_rgb8(h, s, 4096, &rr, &gg, &bb);
                }
                else
                {
                    level = get_hsl_lightness(r, g, b);
                    convert_rgb8_to_hsl12(r, g, b, &h, &s, &v);
                    convert_hsl12_to_rgb8(h, s, 2048, &rr, &gg, &bb);
                }
                uint32_t *sums = column + 3 * level;
                sums[0] += uint32_t(rr);
                sums[1] += uint32_t(gg);
                sums[2] += uint32_t(bb);
            }
        }
    }
    return 0;
}

// Row 0 gives level 0 and the last row 255, fractions cut off: with h 101, row 50 gives 12750 /
// 100 = 127. Fewer than 256 rows skip some levels.
int level_of_row(int32_t r, int32_t h)
{
    // A display one row high shows level 0.
    return h > 1 ? int(int64_t(r) * 255 / (h - 1)) : 0;
}

uint8_t shade_gray_rows(int32_t first, int32_t last, void *data)
{
    const waveform_job &j = *static_cast<const waveform_job *>(data);
    const int32_t w = j.output->width, h = j.output->height;
    for (int32_t r = first; r <= last; r++)
    {
        const int level = level_of_row(r, h);
        uint8_t *out = j.output->rows[r];
        for (int32_t x = 0; x < w; x++)
            out[x] = j.shades[j.table[size_t(x) * 256 + level]];
    }
    return 0;
}

uint8_t shade_color_rows(int32_t first, int32_t last, void *data)
{
    const waveform_job &j = *static_cast<const waveform_job *>(data);
    const int32_t w = j.output->width, h = j.output->height;
    for (int32_t r = first; r <= last; r++)
    {
        const int level = level_of_row(r, h);
        uint8_t *out = j.output->rows[r];
        for (int32_t x = 0; x < w; x++)
        {
            const uint32_t *sums = j.table + size_t(x) * 768 + 3 * level; // R, G, B
            // The sums are kept red first, while the pixels are stored blue first.
            out[3 * x] = j.shades[sums[2]];
            out[3 * x + 1] = j.shades[sums[1]];
            out[3 * x + 2] = j.shades[sums[0]];
        }
    }
    return 0;
}

// The shade of every value up to the largest, so that the rows need no power per point.
std::vector<uint8_t> make_shades(uint32_t largest, double f)
{
    std::vector<uint8_t> shades(size_t(largest) + 1, 0);
    if (largest == 0)
        return shades;
    // Entry 0 stays black and the largest becomes 255. With f 2, a count of 16 against a largest
    // of 100 gives the square root of 0.16, 0.4, and so shade 102; a larger f lifts faint points.
    for (uint32_t n = 1; n <= largest; n++)
    {
        const double share = double(n) / largest;
        shades[n] = uint8_t(round_to_int(255.0 * (f == 1.0 ? share : std::pow(share, 1.0 / f))));
    }
    return shades;
}

bool compute_waveform(const pixel_buffer *work, pixel_buffer *destination, double f, int channels, int mode,
                      image_rows_callback count)
{
    if (!work || !work->rows || work->width <= 0 || work->height <= 0)
    {
        free_pixel_buffer(destination);
        return true;
    }
    const int32_t w = work->width, h = work->height;
    if (alloc_pixel_buffer(destination, channels == 1 ? pixel_type_gray8 : pixel_type_rgb24, w, h, waveform_resolution))
        return true;
    const size_t entries = size_t(w) * 256 * channels;
    std::unique_ptr<uint32_t, free_deleter> table(static_cast<uint32_t *>(std::calloc(entries, sizeof(uint32_t))));
    if (!table)
    {
        free_pixel_buffer(destination);
        return true;
    }
    waveform_job job{work, destination, table.get(), channels, mode, nullptr};
    // Without a callback the table stays zero, the largest entry is 0 and the picture comes out
    // black.
    if (count)
        run_image_rows(w, count, &job);
    // One maximum serves all three channels, so that separate scaling does not shift the tint of a
    // point.
    const uint32_t largest = *std::max_element(table.get(), table.get() + entries);
    std::vector<uint8_t> shades = make_shades(largest, f);
    job.shades = shades.data();
    run_image_rows(h, channels == 1 ? shade_gray_rows : shade_color_rows, &job);
    return false;
}

} // namespace

bool resample_bilevel_for_waveform(const pixel_buffer *source, int width, int height, pixel_buffer *destination)
{
    return convert_and_resample(convert_bilevel_to_gray8, source, width, height, destination);
}

bool resample_gray16_for_waveform(const pixel_buffer *source, int width, int height, pixel_buffer *destination)
{
    return convert_and_resample(convert_gray16_to_gray8, source, width, height, destination);
}

bool resample_8bit_for_waveform(const pixel_buffer *source, int width, int height, pixel_buffer *destination)
{
    return resample_for_waveform(source, width, height, destination);
}

bool resample_rgb48_for_waveform(const pixel_buffer *source, int width, int height, pixel_buffer *destination)
{
    return convert_and_resample(convert_rgb48_to_rgb24, source, width, height, destination);
}

bool compute_gray_waveform(const pixel_buffer *work, pixel_buffer *destination, double f)
{
    if (work && work->type != pixel_type_gray8)
    {
        free_pixel_buffer(destination);
        return true;
    }
    return compute_waveform(work, destination, f, 1, 0, count_gray_columns);
}

// The counting loops read three bytes per pixel, hence the type check. A null work image passes it
// and is turned down by compute_waveform.
bool compute_color_waveform(const pixel_buffer *work, pixel_buffer *destination, double f, int mode)
{
    if (work && work->type != pixel_type_rgb24)
    {
        free_pixel_buffer(destination);
        return true;
    }
    image_rows_callback sum = mode == waveform_value       ? sum_color_columns<waveform_value>
                              : mode == waveform_lightness ? sum_color_columns<waveform_lightness>
                              : mode == waveform_rgb       ? sum_color_columns<waveform_rgb>
                                                           : nullptr;
    return compute_waveform(work, destination, f, 3, mode, sum);
}
