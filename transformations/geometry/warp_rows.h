// The row loop of the warping transformations: a mapper gives, for each output row, the source
// point of every pixel, and the input is sampled there bilinearly with a fallback colour.  The
// strips share the mapper read-only; each band keeps its own scratch of source points.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "image/point_samplers.h"
#include "image/strip_runner.h"

// The fallback as 8-bit levels; 16-bit types take each level times 257.
struct warp_fallback
{
    int r = 0, g = 0, b = 0;
};

namespace warp_detail
{

template<typename mapper>
struct warp_job
{
    const mapper *map;
    const pixel_buffer *in;
    warp_fallback fallback;
};

// A point that is not a number reads the fallback, as points far outside do.
inline void make_finite(double &x, double &y)
{
    if (!(std::isfinite(x) && std::isfinite(y)))
        x = y = -1e9;
}

template<typename mapper, uint32_t type, bool widen>
uint8_t warp_band(progress_state *progress, const warp_job<mapper> &job, pixel_buffer *out, int32_t first,
                  int32_t last)
{
    const pixel_buffer *in = job.in;
    const int32_t width = out->width;
    std::vector<double> points(size_t(width) * 2);
    double *sx = points.data(), *sy = sx + width;
    constexpr bool wide = type == pixel_type_gray16 || type == pixel_type_rgb48;
    const int scale = wide ? 257 : 1;
    const int fr = job.fallback.r * scale, fg = job.fallback.g * scale, fb = job.fallback.b * scale;
    const double right = in->width - 1, top = in->height - 1;
    for (int32_t y = first; y <= last; y++)
    {
        job.map->map_row(y, width, sx, sy);
        if constexpr (wide)
        {
            uint16_t *o = reinterpret_cast<uint16_t *>(out->rows[y]);
            for (int32_t i = 0; i < width; i++)
            {
                double x = sx[i], v = sy[i];
                make_finite(x, v);
                if constexpr (type == pixel_type_rgb48)
                {
                    int r, g, b;
                    sample_rgb48(in, x, v, &r, &g, &b, fr, fg, fb);
                    o[3 * i] = uint16_t(b), o[3 * i + 1] = uint16_t(g), o[3 * i + 2] = uint16_t(r);
                }
                else if constexpr (widen)
                {
                    // Outside the input exactly the fallback colour, inside the gray level.
                    if (x < 0 || v < 0 || x > right || v > top)
                        o[3 * i] = uint16_t(fb), o[3 * i + 1] = uint16_t(fg), o[3 * i + 2] = uint16_t(fr);
                    else
                        o[3 * i] = o[3 * i + 1] = o[3 * i + 2] = uint16_t(sample_gray16(in, x, v, fr));
                }
                else
                    o[i] = uint16_t(sample_gray16(in, x, v, fr));
            }
        }
        else
        {
            uint8_t *o = out->rows[y];
            for (int32_t i = 0; i < width; i++)
            {
                double x = sx[i], v = sy[i];
                make_finite(x, v);
                if constexpr (type == pixel_type_rgb24)
                {
                    int r, g, b;
                    sample_rgb24(in, x, v, &r, &g, &b, fr, fg, fb);
                    o[3 * i] = uint8_t(b), o[3 * i + 1] = uint8_t(g), o[3 * i + 2] = uint8_t(r);
                }
                else if constexpr (widen)
                {
                    if (x < 0 || v < 0 || x > right || v > top)
                        o[3 * i] = uint8_t(fb), o[3 * i + 1] = uint8_t(fg), o[3 * i + 2] = uint8_t(fr);
                    else
                        o[3 * i] = o[3 * i + 1] = o[3 * i + 2] = uint8_t(sample_gray8(in, x, v, fr));
                }
                else
                    o[i] = uint8_t(sample_gray8(in, x, v, fr));
            }
        }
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
// on the strip runner.  Non-zero on a cancel or a failed start.
template<typename mapper>
uint8_t run_warp_rows(const mapper &map, const pixel_buffer *in, pixel_buffer *out, const char16_t *title,
                      warp_fallback fallback = {})
{
    warp_detail::warp_job<mapper> job{&map, in, fallback};
    return run_strips(warp_detail::warp_strip<mapper>, title, in, out, &job, 1);
}

// The working input types of the warps: 8- and 16-bit gray and RGB.
inline bool is_warp_type(const pixel_buffer *in)
{
    return in && in->type >= pixel_type_gray8 && in->type <= pixel_type_rgb48;
}
