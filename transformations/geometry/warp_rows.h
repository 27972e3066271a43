// The row loop of the warping transformations: a mapper gives, for each output row, the source
// point of every pixel, and the row of points is sampled bilinearly with a fallback colour in one
// call.  The strips share the mapper read-only; each band keeps its own scratch of source points.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include "image/pixel_primitives.h"
#include "image/point_samplers.h"
#include "image/strip_runner.h"

// The fallback as 8-bit levels; 16-bit types take each level times 257.
struct warp_fallback
{
    int r = 0, g = 0, b = 0;
};

// A gray row spread over three channels; a point outside the input (or not a number) takes
// exactly the fallback colour rather than the gray level faded into it.
template<typename T>
inline void widen_point_row(const T *gray, const double *xs, const double *ys, int32_t n, double right, double top,
                            const int fallback[3], T *out)
{
    for (int32_t i = 0; i < n; i++)
    {
        const bool inside = xs[i] >= 0 && xs[i] <= right && ys[i] >= 0 && ys[i] <= top;
        out[3 * i] = inside ? gray[i] : T(fallback[0]);
        out[3 * i + 1] = inside ? gray[i] : T(fallback[1]);
        out[3 * i + 2] = inside ? gray[i] : T(fallback[2]);
    }
}

namespace warp_detail
{

template<typename mapper>
struct warp_job
{
    const mapper *map;
    const pixel_buffer *in;
    warp_fallback fallback;
};

template<typename mapper, uint32_t type, bool widen>
uint8_t warp_band(progress_state *progress, const warp_job<mapper> &job, pixel_buffer *out, int32_t first,
                  int32_t last)
{
    constexpr bool wide = type == pixel_type_gray16 || type == pixel_type_rgb48;
    using T = std::conditional_t<wide, uint16_t, uint8_t>;
    const pixel_buffer *in = job.in;
    const int32_t width = out->width;
    std::vector<double> points;
    std::vector<T> gray;
    try
    {
        points.resize(size_t(width) * 2);
        if constexpr (widen)
            gray.resize(size_t(width));
    }
    catch (const std::bad_alloc &)
    {
        return 1;
    }
    double *sx = points.data(), *sy = sx + width;
    const int scale = wide ? 257 : 1;
    const int fallback[3] = {job.fallback.b * scale, job.fallback.g * scale, job.fallback.r * scale};
    // A gray input samples with the red level as its fallback.
    const int gray_fallback[3] = {fallback[2], fallback[2], fallback[2]};
    const double right = in->width - 1, top = in->height - 1;
    for (int32_t y = first; y <= last; y++)
    {
        job.map->map_row(y, width, sx, sy);
        T *o = reinterpret_cast<T *>(out->rows[y]);
        if constexpr (widen)
        {
            sample_point_row<type>(in, sx, sy, width, gray_fallback, gray.data());
            widen_point_row(gray.data(), sx, sy, width, right, top, fallback, o);
        }
        else if constexpr (type == pixel_type_gray8 || type == pixel_type_gray16)
            sample_point_row<type>(in, sx, sy, width, gray_fallback, o);
        else
            sample_point_row<type>(in, sx, sy, width, fallback, o);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

template<typename mapper>
uint8_t warp_strip(progress_state *progress, const pixel_buffer *, pixel_buffer *out, int32_t first, int32_t last,
                   void *data)
{
    const warp_job<mapper> &job = *static_cast<const warp_job<mapper> *>(data);
    const bool widen = out->type != job.in->type;
    switch (job.in->type)
    {
    case pixel_type_gray8:
        return widen ? warp_band<mapper, pixel_type_gray8, true>(progress, job, out, first, last)
                     : warp_band<mapper, pixel_type_gray8, false>(progress, job, out, first, last);
    case pixel_type_rgb24: return warp_band<mapper, pixel_type_rgb24, false>(progress, job, out, first, last);
    case pixel_type_gray16:
        return widen ? warp_band<mapper, pixel_type_gray16, true>(progress, job, out, first, last)
                     : warp_band<mapper, pixel_type_gray16, false>(progress, job, out, first, last);
    case pixel_type_rgb48: return warp_band<mapper, pixel_type_rgb48, false>(progress, job, out, first, last);
    default: return 1;
    }
}

} // namespace warp_detail

// Fills the allocated output (types 2..5; a gray input may fill a colour output of its depth)
// from in through the mapper's
//     void map_row(int32_t y, int32_t width, double *sx, double *sy) const;
// on the strip runner, in bands claimed as processors come free (rows mapped outside the picture
// cost little).  Non-zero on a cancel or a failed start.
template<typename mapper>
uint8_t run_warp_rows(const mapper &map, const pixel_buffer *in, pixel_buffer *out, const char16_t *title,
                      warp_fallback fallback = {})
{
    warp_detail::warp_job<mapper> job{&map, in, fallback};
    return run_strips_claimed(warp_detail::warp_strip<mapper>, title, in, out, &job);
}

// The working input types of the warps: 8- and 16-bit gray and RGB.
inline bool is_warp_type(const pixel_buffer *in)
{
    return in && in->type >= pixel_type_gray8 && in->type <= pixel_type_rgb48;
}
