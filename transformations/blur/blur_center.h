// What Spin Blur and Zoom Blur share: a centre given as fractions of the input's size, its cross
// drawn on the input pane and dragged there, the slow process frame, and the output kept at
// opening that Cancel puts back.
#pragma once

#include <cmath>
#include <cstdint>

#include "framework/amount_settings.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"
#include "platform/win/win_types.h"

struct transformation_window;
struct transformation_run;

// The fields both settings records begin with.
struct centred_blur_settings
{
    amount_settings amount;
    double xc; // centre column as a fraction of width - 1; a drag may take it outside 0..1
    double yc; // centre row as a fraction of height - 1, rows counted from the bottom
};

// A centre dragged off the image stays within a thousand sizes of the image.
constexpr double centred_blur_reach = 1000;

// The window's own state (the run's state record).
struct centred_blur_state
{
    pixel_buffer saved_output; // the output at opening, for Cancel
    HWND window;               // the window that installed the overlay; null in a run
    uint8_t dragging;
};

// The inclusive ranges of sample indices that may land inside the image, in order, merged; at
// most centred_blur_max_ranges.  Every index outside them lands outside.
constexpr int centred_blur_max_ranges = 32;
struct sample_ranges
{
    int32_t count;
    int32_t first[centred_blur_max_ranges];
    int32_t last[centred_blur_max_ranges];
};
// Adds a range of a real interval of indices, widened for rounding and clipped to 0..n-1.
void add_sample_range(sample_ranges *ranges, double from, double to, int32_t n);
// Sorts and merges overlapping ranges.
void merge_sample_ranges(sample_ranges *ranges);

// The bilinear sample of the point samplers at a point known to lie inside the image, added to
// the sums: the same weights and the same rounded blends, without their branches.
inline int blend_inside(int a, int b, int w, uint8_t)
{
    const int d = b - a, sign = d >> 31, m = (d ^ sign) - sign, x = m * w + 127;
    const int p = (x + 1 + (x >> 8)) >> 8;
    return a + ((p ^ sign) - sign);
}
inline int blend_inside(int a, int b, int w, uint16_t)
{
    return a + ((b - a) * w) / 255;
}

template<typename T, int C>
inline void add_inside_sample(const pixel_buffer *input, double sx, double sy, int64_t *sums)
{
    const int32_t w = input->width, h = input->height;
    // Scaling by 256 is exact: the whole part is the pixel, the low byte the weight.
    const int32_t fx = int32_t(sx * 256), fy = int32_t(sy * 256);
    const int32_t ix = fx >> 8, iy = fy >> 8;
    int wx = fx & 255, wy = fy & 255;
    int32_t xa = ix, xb = ix + 1, ya = iy, yb = iy + 1;
    if (w == 1)
        xa = xb = 0;
    else if (ix == w - 1)
        xa = w - 2, xb = w - 1, wx = 255;
    if (h == 1)
        ya = yb = 0;
    else if (iy == h - 1)
        ya = h - 2, yb = h - 1, wy = 255;
    const T *ra = reinterpret_cast<const T *>(input->rows[ya]), *rb = reinterpret_cast<const T *>(input->rows[yb]);
    for (int c = 0; c < C; c++)
        sums[c] += blend_inside(blend_inside(ra[xa * C + c], ra[xb * C + c], wx, T()),
                                blend_inside(rb[xa * C + c], rb[xb * C + c], wx, T()), wy, T());
}

// True when a sample's position lies within tol (in 1/256 pixels) of the grid of 1/256 pixels
// on which the sampler's weights change and the image's edges lie: only there can a position
// reached by steps, a little off the one computed from its index, take another weight or fall
// on the other side of an edge.  Such a sample is computed again from its index.
inline bool near_sample_grid(double sx, double sy, double tol)
{
    // (u + 1.5 2^52) - 1.5 2^52 is u rounded to a whole number, for |u| below 2^51.
    constexpr double round = 0x1.8p52;
    const double u = sx * 256, v = sy * 256;
    const double du = std::fabs(u - ((u + round) - round)), dv = std::fabs(v - ((v + round) - round));
    return (du < tol) | (dv < tol);
}

// Calls pixel(x, y) for rows first..last of a width w in square tiles, so that the paths of
// neighbouring pixels, which cross the same rows, are read while they are in the cache; each
// row is counted once its row of tiles is done.
template<typename per_pixel>
uint8_t for_each_tiled_pixel(progress_state *progress, int32_t w, int32_t first, int32_t last, per_pixel pixel)
{
    constexpr int32_t tile = 32;
    for (int32_t top = first; top <= last; top += tile)
    {
        const int32_t bottom = top + tile - 1 < last ? top + tile - 1 : last;
        for (int32_t left = 0; left < w; left += tile)
            for (int32_t y = top; y <= bottom; y++)
                for (int32_t x = left; x < left + tile && x < w; x++)
                    pixel(x, y);
        for (int32_t y = top; y <= bottom; y++)
            if (uint8_t stop = step_progress(progress))
                return stop;
    }
    return 0;
}

// The input's type checked, a copy when nothing changes, the output allocated like the input,
// the rows run as a slow filter (the progress window shows early), then the amount.
uint8_t process_centred_blur(transformation_run *run, bool unchanged, strip_callback rows, const char16_t *title,
                             void *job);

// Window steps: the overlay installed and the output kept (from create_controls), the overlay
// taken back after a click on the window, Cancel's restore, the state freed.
void start_centred_blur_window(transformation_window *w);
void take_back_centred_blur_overlay(transformation_window *w);
bool restore_centred_blur_output(transformation_window *w);
void free_centred_blur_state(transformation_run *run);

// The centre's cross in XOR on the input pane, while a pane shows the input; into the paint's
// device context when given.
void draw_blur_center_marker(transformation_window *w, HWND frame, HDC paint_dc);
