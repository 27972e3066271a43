#pragma once
// Shared machinery of the histogram builders: the sampling grid walk, 16-bit level
// reduction, mask weights and progress.  Not for use outside display/histogram*.cpp.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "display/histogram.h"
#include "foundation/pixel_math.h"
#include "image/bit_depth.h"
#include "image/color_models.h"

namespace histogram_detail
{

// 65,536-entry 16-to-8 level table, (v * 255 + 32767) / 65535.
inline const uint8_t *level16_table()
{
    return bit_depth_16_to_8.data();
}

inline bool is_rgb_type(const pixel_buffer *image)
{
    return image && image->rows && image->width > 0 && image->height > 0 &&
           (image->type == pixel_type_rgb24 || image->type == pixel_type_rgb48);
}

inline bool is_gray_type(const pixel_buffer *image)
{
    return image && image->rows && image->width > 0 && image->height > 0 &&
           (image->type == pixel_type_gray8 || image->type == pixel_type_gray16);
}

// Mask level of one pixel: the byte of an 8-bit mask, else 16-bit gray reduced.
inline int mask_level(const pixel_buffer *mask, const uint8_t *level16, int y, int x)
{
    const uint8_t *row = mask->rows[y];
    if (mask->type == pixel_type_gray8)
        return row[x];
    return level16[reinterpret_cast<const uint16_t *>(row)[x]];
}

inline int mask_level16(const pixel_buffer *mask, int y, int x)
{
    const uint8_t *row = mask->rows[y];
    if (mask->type == pixel_type_gray8)
        return row[x] * 257;
    return reinterpret_cast<const uint16_t *>(row)[x];
}

// A mask usable at every visited pixel of the image.
inline bool is_usable_mask(const pixel_buffer *mask, const pixel_buffer *image)
{
    return mask && mask->rows && (mask->type == pixel_type_gray8 || mask->type == pixel_type_gray16) &&
           mask->width >= image->width && mask->height >= image->height;
}

// The weight of every mask level for two amounts on the 0..10008 scale.
void build_amount_weights(int amount, int second_amount, int32_t weights[256]);

// Progress of one builder: popup from row 0 to H - 1 titled "Histogram", never cancelled.
struct histogram_progress
{
    bool shown;
};
void start_histogram_progress(histogram_progress *progress, const pixel_buffer *image, bool show);
inline void step_histogram_progress(const histogram_progress *progress, int row)
{
    if (progress->shown)
        (void)popup_update_progress(row);
}
void finish_histogram_progress(const histogram_progress *progress);

// Calls f(y, x, r, g, b) with 8-bit levels for each visited pixel of an RGB image, and
// row_done(y) after each visited row.
template<class F, class R>
void visit_rgb_samples(const pixel_buffer *image, int max_samples, F &&f, R &&row_done)
{
    const histogram_grid grid = get_histogram_grid(image->width, image->height, max_samples);
    const int w = image->width;
    const int h = image->height;
    if (image->type == pixel_type_rgb24)
    {
        for (int y = 0; y < h; y += grid.row_step)
        {
            const uint8_t *row = image->rows[y];
            for (int x = 0; x < w; x += grid.column_step)
            {
                const uint8_t *p = row + 3 * x;
                f(y, x, int(p[2]), int(p[1]), int(p[0]));
            }
            row_done(y);
        }
    }
    else
    {
        const uint8_t *t = level16_table();
        for (int y = 0; y < h; y += grid.row_step)
        {
            const uint16_t *row = reinterpret_cast<const uint16_t *>(image->rows[y]);
            for (int x = 0; x < w; x += grid.column_step)
            {
                const uint16_t *p = row + 3 * x;
                f(y, x, int(t[p[2]]), int(t[p[1]]), int(t[p[0]]));
            }
            row_done(y);
        }
    }
}

// Calls f(y, x, level) for each visited pixel of a gray 8-bit or 16-bit image.
template<class F, class R>
void visit_gray_samples(const pixel_buffer *image, int max_samples, F &&f, R &&row_done)
{
    const histogram_grid grid = get_histogram_grid(image->width, image->height, max_samples);
    const int w = image->width;
    const int h = image->height;
    if (image->type == pixel_type_gray8)
    {
        for (int y = 0; y < h; y += grid.row_step)
        {
            const uint8_t *row = image->rows[y];
            for (int x = 0; x < w; x += grid.column_step)
                f(y, x, int(row[x]));
            row_done(y);
        }
    }
    else
    {
        const uint8_t *t = level16_table();
        for (int y = 0; y < h; y += grid.row_step)
        {
            const uint16_t *row = reinterpret_cast<const uint16_t *>(image->rows[y]);
            for (int x = 0; x < w; x += grid.column_step)
                f(y, x, int(t[row[x]]));
            row_done(y);
        }
    }
}

inline void clear_bins(histogram_bins *out)
{
    std::memset(out->bins, 0, sizeof out->bins);
}

// Writes 256 counts and their largest.
void store_counts(histogram_bins *out, const int64_t *counts);
// Writes round(sum / 255) per level and the largest.
void store_weighted_sums(histogram_bins *out, const double *sums);

} // namespace histogram_detail
