#pragma once
// Shared machinery of the histogram builders: the sampling grid walk, 16-bit level
// reduction, mask weights and progress.  Not for use outside display/histogram*.cpp.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "display/histogram.h"

namespace histogram_detail {

// 65,536-entry 16-to-8 level table, (v * 255 + 32767) / 65535.
const uint8_t* level16_table();

inline int round_half_away(double x)
{
    return x >= 0 ? static_cast<int>(x + 0.5) : static_cast<int>(x - 0.5);
}

inline bool is_rgb_type(const pixel_buffer* image)
{
    return image && image->rows && image->width > 0 && image->height > 0 &&
           (image->type == pixel_type_rgb24 || image->type == pixel_type_rgb48);
}

inline bool is_gray_type(const pixel_buffer* image)
{
    return image && image->rows && image->width > 0 && image->height > 0 &&
           (image->type == pixel_type_gray8 || image->type == pixel_type_gray16);
}

// Mask level of one pixel: the byte of an 8-bit mask, else 16-bit gray reduced.
inline int mask_level(const pixel_buffer* mask, const uint8_t* level16, int y, int x)
{
    const uint8_t* row = mask->rows[y];
    if (mask->type == pixel_type_gray8) return row[x];
    return level16[reinterpret_cast<const uint16_t*>(row)[x]];
}

inline int mask_level16(const pixel_buffer* mask, int y, int x)
{
    const uint8_t* row = mask->rows[y];
    if (mask->type == pixel_type_gray8) return row[x] * 257;
    return reinterpret_cast<const uint16_t*>(row)[x];
}

// A mask usable at every visited pixel of the image.
inline bool is_usable_mask(const pixel_buffer* mask, const pixel_buffer* image)
{
    return mask && mask->rows && (mask->type == pixel_type_gray8 || mask->type == pixel_type_gray16) &&
           mask->width >= image->width && mask->height >= image->height;
}

// The weight of every mask level for two amounts on the 0..10008 scale.
void build_amount_weights(int amount, int second_amount, int32_t weights[256]);

// Progress of one builder: popup from row 0 to H - 1 titled "Histogram", never cancelled.
struct histogram_progress {
    bool shown;
};
void start_histogram_progress(histogram_progress* progress, const pixel_buffer* image, bool show);
inline void step_histogram_progress(const histogram_progress* progress, int row)
{
    if (progress->shown) (void)update_progress(row);
}
void finish_histogram_progress(const histogram_progress* progress);

// Calls f(y, x, r, g, b) with 8-bit levels for each visited pixel of an RGB image, and
// row_done(y) after each visited row.
template <class F, class R>
void visit_rgb_samples(const pixel_buffer* image, int max_samples, F&& f, R&& row_done)
{
    const histogram_grid grid = get_histogram_grid(image->width, image->height, max_samples);
    const int w = image->width;
    const int h = image->height;
    if (image->type == pixel_type_rgb24) {
        for (int y = 0; y < h; y += grid.row_step) {
            const uint8_t* row = image->rows[y];
            for (int x = 0; x < w; x += grid.column_step) {
                const uint8_t* p = row + 3 * x;
                f(y, x, int(p[2]), int(p[1]), int(p[0]));
            }
            row_done(y);
        }
    } else {
        const uint8_t* t = level16_table();
        for (int y = 0; y < h; y += grid.row_step) {
            const uint16_t* row = reinterpret_cast<const uint16_t*>(image->rows[y]);
            for (int x = 0; x < w; x += grid.column_step) {
                const uint16_t* p = row + 3 * x;
                f(y, x, int(t[p[2]]), int(t[p[1]]), int(t[p[0]]));
            }
            row_done(y);
        }
    }
}

// Calls f(y, x, level) for each visited pixel of a gray 8-bit or 16-bit image.
template <class F, class R>
void visit_gray_samples(const pixel_buffer* image, int max_samples, F&& f, R&& row_done)
{
    const histogram_grid grid = get_histogram_grid(image->width, image->height, max_samples);
    const int w = image->width;
    const int h = image->height;
    if (image->type == pixel_type_gray8) {
        for (int y = 0; y < h; y += grid.row_step) {
            const uint8_t* row = image->rows[y];
            for (int x = 0; x < w; x += grid.column_step) f(y, x, int(row[x]));
            row_done(y);
        }
    } else {
        const uint8_t* t = level16_table();
        for (int y = 0; y < h; y += grid.row_step) {
            const uint16_t* row = reinterpret_cast<const uint16_t*>(image->rows[y]);
            for (int x = 0; x < w; x += grid.column_step) f(y, x, int(t[row[x]]));
            row_done(y);
        }
    }
}

inline void clear_bins(histogram_bins* out)
{
    std::memset(out->bins, 0, sizeof out->bins);
}

// 8-bit sample to the 12-bit scale, (v * 4096 + 127) / 255.
inline unsigned to12(int v)
{
    return (unsigned(v) * 4096u + 127u) / 255u;
}

// Hue on the 0..4096 scale from the 12-bit channels; d = max - min > 0.
inline int hue12(unsigned r, unsigned g, unsigned b, unsigned mx, unsigned mn)
{
    const unsigned d = mx - mn;
    unsigned e;
    if (r == mx)
        e = g == mn ? ((mx - b) << 12) / d + 20480u : 4096u - ((mx - g) << 12) / d;
    else if (g == mx)
        e = b == mn ? ((mx - r) << 12) / d + 4096u : 12288u - ((mx - b) << 12) / d;
    else
        e = r == mn ? ((mx - g) << 12) / d + 12288u : 20480u - ((mx - r) << 12) / d;
    return int(e / 6u);
}

// The program's 12-bit HSL and HSV of 8-bit R, G, B.
inline void rgb8_to_hsl12(int r8, int g8, int b8, int* h, int* s, int* l)
{
    const unsigned r = to12(r8), g = to12(g8), b = to12(b8);
    const unsigned mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b));
    *l = int((mx + mn) >> 1);
    if (mx == mn) {
        *h = *s = 0;
        return;
    }
    const unsigned d = mx - mn;
    *s = int(*l <= 2048 ? (d << 12) / (mx + mn) : (d << 12) / (8192u - mx - mn));
    *h = hue12(r, g, b, mx, mn);
}

inline void rgb8_to_hsv12(int r8, int g8, int b8, int* h, int* s, int* v)
{
    const unsigned r = to12(r8), g = to12(g8), b = to12(b8);
    const unsigned mx = std::max(r, std::max(g, b)), mn = std::min(r, std::min(g, b));
    *v = int(mx);
    if (mx == mn) {
        *h = *s = 0;
        return;
    }
    *s = int(((mx - mn) << 12) / mx);
    *h = hue12(r, g, b, mx, mn);
}

// 12-bit scale to an 8-bit sample.
inline int from12(int v)
{
    return (255 * std::clamp(v, 0, 4096) + 2048) / 4096;
}

inline void hsv12_to_rgb8(int h, int s, int v, int* r, int* g, int* b)
{
    *r = *g = *b = 0;
    if (v == 0) return;
    if (s == 0) {
        *r = *g = *b = from12(v);
        return;
    }
    const int k = (6 * h) >> 12;
    if (k > 6 || k < 0) return;
    const int a = 6 * h - 4096 * k;
    const int p = ((4096 - s) * v) >> 12;
    const int q = ((4096 - ((a * s) >> 12)) * v) >> 12;
    const int t = ((4096 - (((4096 - a) * s) >> 12)) * v) >> 12;
    int c[3];
    switch (k) {
    case 0:
    case 6: c[0] = v, c[1] = t, c[2] = p; break;
    case 1: c[0] = q, c[1] = v, c[2] = p; break;
    case 2: c[0] = p, c[1] = v, c[2] = t; break;
    case 3: c[0] = p, c[1] = q, c[2] = v; break;
    case 4: c[0] = t, c[1] = p, c[2] = v; break;
    default: c[0] = v, c[1] = p, c[2] = q; break;
    }
    *r = from12(c[0]);
    *g = from12(c[1]);
    *b = from12(c[2]);
}

inline void hsl12_to_rgb8(int h, int s, int l, int* r, int* g, int* b)
{
    *r = *g = *b = 0;
    if (l == 0) return;
    if (l >= 4096) {
        *r = *g = *b = 255;
        return;
    }
    if (s == 0) {
        *r = *g = *b = from12(l);
        return;
    }
    const int m2 = l > 2048 ? s + l - ((s * l) >> 12) : (l * (s + 4096)) >> 12;
    if (m2 == 0) return;
    const int k = (6 * h) >> 12;
    if (k > 6 || k < 0) return;
    const int m1 = 2 * l - m2;
    const int f = ((6 * h - 4096 * k) * (m2 - m1)) >> 12;
    const int up = m1 + f, down = m2 - f;
    int c[3];
    switch (k) {
    case 0:
    case 6: c[0] = m2, c[1] = up, c[2] = m1; break;
    case 1: c[0] = down, c[1] = m2, c[2] = m1; break;
    case 2: c[0] = m1, c[1] = m2, c[2] = up; break;
    case 3: c[0] = m1, c[1] = down, c[2] = m2; break;
    case 4: c[0] = up, c[1] = m1, c[2] = m2; break;
    default: c[0] = m2, c[1] = m1, c[2] = down; break;
    }
    *r = from12(c[0]);
    *g = from12(c[1]);
    *b = from12(c[2]);
}

// Writes 256 counts and their largest.
void store_counts(histogram_bins* out, const int64_t* counts);
// Writes round(sum / 255) per level and the largest.
void store_weighted_sums(histogram_bins* out, const double* sums);

}  // namespace histogram_detail
