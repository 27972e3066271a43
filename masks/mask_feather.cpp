// Feather: every pixel of a mask stamps a soft kernel scaled by its value; growing keeps the
// largest stamp, shrinking the smallest.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/pixel_math.h"
#include "image/pixel_primitives.h"
#include "image/strip_runner.h"
#include "masks/mask_brush.h"
#include "masks/mask_engines.h"

namespace
{

struct feather_job
{
    const pixel_buffer *source;
    pixel_buffer *destination;
    const pixel_buffer *kernel;
    int32_t r;
    bool shrink;
};

// Whether the pixel of value c at (x, y) stamps: not the empty value (0 growing, full
// shrinking) and not inside a flat run of the settled value with its four neighbours.
template<typename T>
inline bool feather_stamps(const T *above, const T *row, const T *below, int32_t x, int32_t w, T c, T settled,
                           T empty)
{
    if (c == empty)
        return false;
    if (c != settled)
        return true;
    return !(above[x] == settled && below[x] == settled && (x == 0 || row[x - 1] == settled) &&
             (x == w - 1 || row[x + 1] == settled));
}

// The stamp of one kernel row onto the destination row, columns x0..x1 of the kernel.
template<typename T>
inline void stamp_feather_row(T *__restrict d, const uint8_t *__restrict k, int32_t n, T c, bool shrink)
{
    constexpr bool wide = sizeof(T) == 2;
    constexpr int full = wide ? 65535 : 255;
    if (!shrink)
    {
        if (c == T(full))
        {
            for (int32_t j = 0; j < n; j++)
            {
                const T v = wide ? T(k[j] * 257) : T(k[j]);
                d[j] = d[j] > v ? d[j] : v;
            }
        }
        else
        {
            for (int32_t j = 0; j < n; j++)
            {
                const T v = wide ? T(uint32_t(c) * k[j] / 255u) : T(product_table[k[j]][c]);
                d[j] = d[j] > v ? d[j] : v;
            }
        }
        return;
    }
    const uint32_t p = uint32_t(full - c);
    if (p == uint32_t(full))
    {
        for (int32_t j = 0; j < n; j++)
        {
            const T v = wide ? T(k[j] * 257) : T(k[j]);
            d[j] = d[j] < v ? d[j] : v;
        }
    }
    else
    {
        for (int32_t j = 0; j < n; j++)
        {
            const T v = wide ? T(65535u - (255u - k[j]) * p / 255u) : T(255 - product_table[255 - k[j]][p]);
            d[j] = d[j] < v ? d[j] : v;
        }
    }
}

// The band fills its own destination rows, then takes the stamps of every source row within
// r of them, clipped to its rows: no band writes another's rows, so the split cannot lose a
// stamp or wipe one.
template<typename T>
uint8_t feather_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const feather_job *job = static_cast<const feather_job *>(data);
    constexpr T full = sizeof(T) == 2 ? T(65535) : T(255);
    const pixel_buffer *src = job->source;
    pixel_buffer *dst = job->destination;
    const int32_t w = src->width, h = src->height, r = job->r, kn = 2 * r + 1;
    const T settled = job->shrink ? T(0) : full, empty = job->shrink ? full : T(0);
    for (int32_t y = first; y <= last; y++)
        std::fill_n(reinterpret_cast<T *>(dst->rows[y]), w, job->shrink ? full : T(0));
    const int32_t from = std::max(0, first - r), to = std::min(h - 1, last + r);
    for (int32_t sy = from; sy <= to; sy++)
    {
        const T *row = reinterpret_cast<const T *>(src->rows[sy]);
        const T *above = reinterpret_cast<const T *>(src->rows[std::min(h - 1, sy + 1)]);
        const T *below = reinterpret_cast<const T *>(src->rows[std::max(0, sy - 1)]);
        // Kernel rows i land on destination rows sy - r + i; only this band's rows are taken.
        const int32_t i0 = std::max(0, first - (sy - r)), i1 = std::min(kn - 1, last - (sy - r));
        for (int32_t x = 0; x < w; x++)
        {
            const T c = row[x];
            if (!feather_stamps<T>(above, row, below, x, w, c, settled, empty))
            {
                // A settled pixel inside a flat run sets itself.
                if (c == settled && sy >= first && sy <= last)
                    reinterpret_cast<T *>(dst->rows[sy])[x] = settled;
                continue;
            }
            const int32_t j0 = std::max(0, r - x), j1 = std::min(kn - 1, w - 1 - x + r);
            for (int32_t i = i0; i <= i1; i++)
            {
                T *d = reinterpret_cast<T *>(dst->rows[sy - r + i]) + (x - r + j0);
                stamp_feather_row<T>(d, job->kernel->rows[i] + j0, j1 - j0 + 1, c, job->shrink);
            }
        }
        if (sy >= first && sy <= last)
            if (uint8_t stop = step_progress(progress))
                return stop;
    }
    return 0;
}

} // namespace

bool build_feather_kernel(pixel_buffer *kernel, int32_t r, bool shrink, int32_t style, int32_t corners)
{
    if (alloc_pixel_buffer(kernel, pixel_type_gray8, 2 * r + 1, 2 * r + 1, 100))
        return true;
    for (int32_t i = 0; i <= 2 * r; i++)
        for (int32_t j = 0; j <= 2 * r; j++)
        {
            const double fy = double(i - r) / (r + 1), fx = double(j - r) / (r + 1);
            const double d = corners ? std::max(std::fabs(fx), std::fabs(fy)) : std::hypot(fx, fy);
            int k = 0;
            if (style == 1)
                k = corners || d < 1 ? 255 : 0;
            else if (style == 2)
                k = clamp_u8(round_to_int((std::cos(std::min(M_PI, std::max(0.0, d * M_PI))) + 1) * 127.5));
            else
                k = clamp_u8(round_to_int((1 - d) * 255));
            kernel->rows[i][j] = uint8_t(shrink ? 255 - k : k);
        }
    return false;
}

bool feather_mask(const pixel_buffer *source, pixel_buffer *destination, int32_t width, int32_t style,
                  int32_t corners)
{
    if (!has_pixels(source))
        return true;
    if (width == 0)
        return copy_pixel_buffer(source, destination);
    if (alloc_pixel_buffer(destination, source->type, source->width, source->height, source->resolution))
        return true;
    const int32_t r = width < 0 ? -width : width;
    pixel_buffer kernel{};
    if (build_feather_kernel(&kernel, r, width < 0, style, corners))
        return true;
    feather_job job{source, destination, &kernel, r, width < 0};
    const rows_callback rows = source->type == pixel_type_gray16 ? feather_rows<uint16_t> : feather_rows<uint8_t>;
    const uint8_t stop = run_rows(get_processor_count(), rows, u"Feather Mask", source->width, source->height,
                                  source->height, true, true, true, &job);
    free_pixel_buffer(&kernel);
    if (stop)
    {
        copy_pixel_buffer(source, destination);
        return true;
    }
    return false;
}

int32_t feather_width_to_slider(int32_t width)
{
    if (width == 0)
        return 5004;
    return width > 0 ? 5004 + map_brush_value_to_slider(width, 1000, 4) / 2
                     : 5004 - map_brush_value_to_slider(-width, 1000, 4) / 2;
}

void replay_feather(mask_window_state *, const mask_operation *op, const pixel_buffer *source,
                    pixel_buffer *destination)
{
    const mask_feather_params &f = op->params.feather;
    pixel_buffer feathered{};
    if (!feather_mask(source, &feathered, f.width, f.falloff, f.corners))
    {
        free_pixel_buffer(destination);
        *destination = feathered;
    }
    else
        free_pixel_buffer(&feathered);
}
