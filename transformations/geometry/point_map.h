// The common pixel loop of the warps: every output pixel is the bilinear sample of the input at
// a point that a mapper computes, optionally averaged over a grid of sub-sample points.  The
// mapper is a record with an inline
//     void map(double x, double y, double *sx, double *sy) const;
// filling a row of points (instantiated into the loop, so no pixel pays a call); a mapper may
// also offer
//     void map_row(double y, int32_t n, double *sx, double *sy) const;
// giving map(x, y) for x = 0..n-1 at once (a loop that vectorises), taken for the samples at the
// pixels themselves.  Each row of points is sampled by the warps' one row routine.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include "image/bit_depth.h"
#include "image/pixel_buffer.h"
#include "image/point_samplers.h"
#include "image/strip_runner.h"
#include "transformations/geometry/warp_rows.h"

struct point_map_grid
{
    // Sub-sample offsets (x, y) from the pixel; count 1 with offset (0, 0) samples once.
    double offsets[121][2] = {{0, 0}};
    int32_t count = 1;
    // The sum is divided by count after this is added: count / 2 rounds, 0 truncates.
    int32_t bias = 0;
};

// The fallback value of each stored channel (B, G, R for colour) at the input's depth, and
// whether a gray input is written as colour: inside the input the gray sample in all three
// channels, outside it exactly the fallback.
struct point_map_fill
{
    int fallback[3] = {0, 0, 0};
    bool widen = false;
};

// The fallback of a background colour at a buffer's depth: colour as it is, gray as its red
// (or its luminance when luma is set).
inline point_map_fill make_point_map_fill(uint32_t type, int r, int g, int b, bool luma)
{
    point_map_fill f;
    const bool wide = type == pixel_type_gray16 || type == pixel_type_rgb48;
    auto depth = [wide](int v) { return wide ? int(bit_depth_8_to_16[size_t(v & 255)]) : (v & 255); };
    if (type == pixel_type_rgb24 || type == pixel_type_rgb48)
        f.fallback[0] = depth(b), f.fallback[1] = depth(g), f.fallback[2] = depth(r);
    else
        f.fallback[0] = f.fallback[1] = f.fallback[2] = depth(luma ? (306 * r + 601 * g + 117 * b) >> 10 : r);
    return f;
}

namespace point_map_detail
{

template<typename mapper>
struct job
{
    const mapper *m;
    const point_map_grid *grid;
    point_map_fill fill;
};

template<typename mapper>
concept maps_rows = requires(const mapper &m, double *p) { m.map_row(0.0, int32_t(0), p, p); };

template<typename mapper, uint32_t type, int channels, bool widen>
uint8_t rows(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first, int32_t last,
             void *data)
{
    using T = std::conditional_t<type == pixel_type_gray16 || type == pixel_type_rgb48, uint16_t, uint8_t>;
    const job<mapper> &j = *static_cast<const job<mapper> *>(data);
    const mapper &m = *j.m;
    const point_map_grid &grid = *j.grid;
    const int32_t width = out->width;
    const double right = in->width - 1, top = in->height - 1;
    // One sample a pixel whose value needs no division.
    const bool single = grid.count == 1 && grid.bias == 0;
    // Scratch per band: the row's points, and for a grid or a widening fill one sampled row and
    // the sums.
    std::vector<double> points;
    std::vector<T> samples;
    std::vector<int> sums;
    std::vector<uint8_t> outside;
    try
    {
        points.resize(2 * size_t(width));
        if (!single || widen)
            samples.resize(size_t(channels) * size_t(width));
        if (!single)
            sums.resize(size_t(channels) * size_t(width));
        if (widen)
            outside.resize(size_t(width));
    }
    catch (const std::bad_alloc &)
    {
        return 1;
    }
    double *px = points.data(), *py = px + width;
    // The points of row y at sub-sample offset (dx, dy); a single sample at the pixel takes the
    // mapper's row form.
    auto map_points = [&](int32_t y, double dx, double dy)
    {
        if constexpr (maps_rows<mapper>)
            if (grid.count == 1 && !widen && dx == 0 && dy == 0)
            {
                m.map_row(y, width, px, py);
                return;
            }
        for (int32_t x = 0; x < width; x++)
            m.map(x + dx, y + dy, &px[x], &py[x]);
    };
    for (int32_t y = first; y <= last; y++)
    {
        T *row = reinterpret_cast<T *>(out->rows[y]);
        if (grid.count == 1 && !widen)
        {
            // One sample a pixel, the common case: straight into the row.
            map_points(y, grid.offsets[0][0], grid.offsets[0][1]);
            sample_point_row<type>(in, px, py, width, j.fill.fallback, row);
            if (uint8_t stop = step_progress(progress))
                return stop;
            continue;
        }
        if (!single)
            std::fill(sums.begin(), sums.end(), 0);
        if constexpr (widen)
            std::fill(outside.begin(), outside.end(), uint8_t(0));
        for (int32_t k = 0; k < grid.count; k++)
        {
            map_points(y, grid.offsets[k][0], grid.offsets[k][1]);
            sample_point_row<type>(in, px, py, width, j.fill.fallback, samples.data());
            if constexpr (widen)
                for (int32_t x = 0; x < width; x++)
                    outside[size_t(x)] |= uint8_t(!(px[x] >= 0 && px[x] <= right && py[x] >= 0 && py[x] <= top));
            if (!single)
                for (size_t i = 0; i < sums.size(); i++)
                    sums[i] += samples[i];
        }
        for (int32_t x = 0; x < width; x++)
        {
            int v[channels];
            for (int c = 0; c < channels; c++)
            {
                const size_t i = size_t(channels) * size_t(x) + size_t(c);
                v[c] = single ? int(samples[i]) : (sums[i] + grid.bias) / grid.count;
            }
            if constexpr (widen)
            {
                T *o = row + 3 * x;
                if (outside[size_t(x)])
                    for (int c = 0; c < 3; c++)
                        o[c] = T(j.fill.fallback[c]);
                else
                    o[0] = o[1] = o[2] = T(v[0]);
            }
            else
                for (int c = 0; c < channels; c++)
                    row[channels * x + c] = T(v[c]);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

} // namespace point_map_detail

// Fills the allocated output from the input (types 2..5; a widening fill takes gray inputs
// into an RGB output of the same depth).  The strip runner's result.
template<typename mapper>
uint8_t run_point_map(const char16_t *title, const pixel_buffer *in, pixel_buffer *out, const mapper &m,
                      const point_map_grid &grid, const point_map_fill &fill)
{
    point_map_detail::job<mapper> j{&m, &grid, fill};
    strip_callback callback = nullptr;
    const bool widen = fill.widen && out->type != in->type;
    switch (in->type)
    {
    case pixel_type_gray8:
        callback = widen ? point_map_detail::rows<mapper, pixel_type_gray8, 1, true>
                         : point_map_detail::rows<mapper, pixel_type_gray8, 1, false>;
        break;
    case pixel_type_gray16:
        callback = widen ? point_map_detail::rows<mapper, pixel_type_gray16, 1, true>
                         : point_map_detail::rows<mapper, pixel_type_gray16, 1, false>;
        break;
    case pixel_type_rgb24: callback = point_map_detail::rows<mapper, pixel_type_rgb24, 3, false>; break;
    case pixel_type_rgb48: callback = point_map_detail::rows<mapper, pixel_type_rgb48, 3, false>; break;
    default: return 1;
    }
    // Rows mapped outside the picture cost little: bands are claimed as processors come free.
    return run_strips_claimed(callback, title, in, out, &j);
}

// A source coordinate brought into 0..period as adding or subtracting the period until it lies
// there would, but by its floating remainder (no loop); period itself stays.  A period of 0
// gives a point outside, so that the sample is the fallback.
inline double wrap_point_coordinate(double v, double period)
{
    if (!(period > 0))
        return -2;
    if (v >= 0 && v <= period)
        return v;
    const double r = std::fmod(v, period);
    if (v > period)
        return r == 0 ? period : r;
    return r < 0 ? r + period : r;
}
