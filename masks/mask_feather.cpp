// Feather: every pixel of a mask stamps a soft kernel scaled by its value; growing keeps the
// largest stamp, shrinking the smallest.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/pixel_math.h"
#include "image/output_buffers.h"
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

// A Step feather with square corners stamps its full value over the whole square, so it is
// the square's maximum (growing) or minimum (shrinking): two separable passes, each taking the
// extreme of every window from running extremes within blocks of the window's size, whatever
// the radius.
struct square_job
{
    const pixel_buffer *source;
    pixel_buffer *across; // the horizontal pass
    pixel_buffer *destination;
    int32_t r;
    bool shrink;
};

template<typename T, bool shrink>
inline T extreme(T a, T b)
{
    if constexpr (shrink)
        return a < b ? a : b;
    else
        return a > b ? a : b;
}

// Window [max(0, i - r), min(n - 1, i + r)] from forward (ahead) and backward (behind) running
// extremes restarted every k = 2r + 1 positions: a window meets at most two blocks.
inline bool window_in_one_block(int32_t a, int32_t b, int32_t k)
{
    return a / k == b / k;
}

template<typename T, bool shrink>
uint8_t square_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const square_job *job = static_cast<const square_job *>(data);
    const int32_t w = job->source->width, r = job->r, k = 2 * r + 1;
    std::vector<T> ahead(static_cast<size_t>(w)), behind(static_cast<size_t>(w));
    for (int32_t y = first; y <= last; y++)
    {
        const T *in = reinterpret_cast<const T *>(job->source->rows[y]);
        T *out = reinterpret_cast<T *>(job->across->rows[y]);
        for (int32_t x = 0; x < w; x++)
            ahead[size_t(x)] = x % k == 0 ? in[x] : extreme<T, shrink>(ahead[size_t(x - 1)], in[x]);
        for (int32_t x = w - 1; x >= 0; x--)
            behind[size_t(x)] = x == w - 1 || (x + 1) % k == 0 ? in[x] : extreme<T, shrink>(behind[size_t(x + 1)], in[x]);
        for (int32_t x = 0; x < w; x++)
        {
            const int32_t a = std::max(0, x - r), b = std::min(w - 1, x + r);
            out[x] = window_in_one_block(a, b, k) ? (a % k == 0 ? ahead[size_t(b)] : behind[size_t(a)])
                                                  : extreme<T, shrink>(behind[size_t(a)], ahead[size_t(b)]);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// The vertical pass over a band of columns, a strip of them at a time so that each row step
// reads and writes one short contiguous run.
template<typename T, bool shrink>
uint8_t square_columns(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const square_job *job = static_cast<const square_job *>(data);
    const int32_t h = job->source->height, r = job->r, k = 2 * r + 1;
    constexpr int32_t strip = 64;
    std::vector<T> ahead(size_t(h) * strip), behind(size_t(h) * strip);
    for (int32_t x0 = first; x0 <= last; x0 += strip)
    {
        const int32_t n = std::min(strip, last - x0 + 1);
        for (int32_t y = 0; y < h; y++)
        {
            const T *in = reinterpret_cast<const T *>(job->across->rows[y]) + x0;
            T *g = ahead.data() + size_t(y) * strip;
            if (y % k == 0)
                std::memcpy(g, in, size_t(n) * sizeof(T));
            else
                for (int32_t j = 0; j < n; j++)
                    g[j] = extreme<T, shrink>(g[j - strip], in[j]);
        }
        for (int32_t y = h - 1; y >= 0; y--)
        {
            const T *in = reinterpret_cast<const T *>(job->across->rows[y]) + x0;
            T *g = behind.data() + size_t(y) * strip;
            if (y == h - 1 || (y + 1) % k == 0)
                std::memcpy(g, in, size_t(n) * sizeof(T));
            else
                for (int32_t j = 0; j < n; j++)
                    g[j] = extreme<T, shrink>(g[j + strip], in[j]);
        }
        for (int32_t y = 0; y < h; y++)
        {
            const int32_t a = std::max(0, y - r), b = std::min(h - 1, y + r);
            T *out = reinterpret_cast<T *>(job->destination->rows[y]) + x0;
            const T *from_a = behind.data() + size_t(a) * strip, *from_b = ahead.data() + size_t(b) * strip;
            if (window_in_one_block(a, b, k))
                std::memcpy(out, a % k == 0 ? from_b : from_a, size_t(n) * sizeof(T));
            else
                for (int32_t j = 0; j < n; j++)
                    out[j] = extreme<T, shrink>(from_a[j], from_b[j]);
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

template<typename T>
uint8_t square_extremes(const pixel_buffer *source, pixel_buffer *destination, int32_t r, bool shrink)
{
    pixel_buffer across{};
    if (alloc_output_like(source, &across))
        return 1;
    square_job job{source, &across, destination, r, shrink};
    const int32_t threads = get_processor_count();
    uint8_t stop = run_rows(threads, shrink ? square_rows<T, true> : square_rows<T, false>, u"Feather Mask",
                            source->width, source->height, source->height, true, true, true, &job);
    if (!stop)
        stop = run_rows(threads, shrink ? square_columns<T, true> : square_columns<T, false>, u"Feather Mask",
                        source->width, source->height, (source->width + 63) / 64, false, true, true, &job);
    free_pixel_buffer(&across);
    return stop;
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
    if (style == 1 && corners)
    {
        const uint8_t stop = source->type == pixel_type_gray16 ? square_extremes<uint16_t>(source, destination, r, width < 0)
                                                               : square_extremes<uint8_t>(source, destination, r, width < 0);
        if (stop)
            copy_pixel_buffer(source, destination);
        return stop != 0;
    }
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
