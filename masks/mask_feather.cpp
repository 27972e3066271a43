// Feather: every pixel of a mask stamps a soft kernel scaled by its value; growing keeps the
// largest stamp, shrinking the smallest.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/pixel_math.h"
#include "image/output_buffers.h"
#include "image/pixel_loop_clones.h"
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
// the square's maximum (growing) or minimum (shrinking), taken in two separable passes.
template<typename T, bool shrink>
inline T extreme(T a, T b)
{
    if constexpr (shrink)
        return a < b ? a : b;
    else
        return a > b ? a : b;
}

template<typename T, bool shrink>
PIXEL_LOOP_TEMPLATE_CLONES void extreme_rows(const T *__restrict a, const T *__restrict b, T *__restrict out,
                                             int32_t n)
{
    for (int32_t j = 0; j < n; j++)
        out[j] = extreme<T, shrink>(a[j], b[j]);
}

template<typename T, bool shrink>
PIXEL_LOOP_TEMPLATE_CLONES void fold_row(T *__restrict into, const T *__restrict in, int32_t n)
{
    for (int32_t j = 0; j < n; j++)
        into[j] = extreme<T, shrink>(into[j], in[j]);
}

// The extreme of every window [x - r, x + r] of one row, clipped to the row. The row is padded
// on both sides with the value that never wins, then doubled: after each step pad[i] holds the
// extreme of a run twice as long, until the run s is at least half the window, whose extreme is
// then that of two overlapping runs. spare holds as many values as pad: w + 2r.
template<typename T, bool shrink>
void square_row(const T *in, T *out, int32_t w, int32_t r, T *pad, T *spare)
{
    const T never = shrink ? T(~T(0)) : T(0);
    const int32_t n = w + 2 * r, k = 2 * r + 1;
    std::fill_n(pad, r, never);
    std::memcpy(pad + r, in, size_t(w) * sizeof(T));
    std::fill_n(pad + r + w, r, never);
    int32_t s = 1;
    for (; 2 * s <= k; s *= 2)
    {
        extreme_rows<T, shrink>(pad, pad + s, spare, n - s);
        std::swap(pad, spare);
    }
    extreme_rows<T, shrink>(pad, pad + (k - s), out, w);
}

// One pass from the source: each band takes the column extremes of its rows' windows from
// running extremes within blocks of k = 2r + 1 rows (a window meets at most two blocks: the
// tail of one, kept whole in `tails`, and the head of the next, kept in one running row), then
// the row extremes of that row straight into the destination.
struct square_job
{
    const pixel_buffer *source;
    pixel_buffer *destination;
    int32_t r;
};

template<typename T, bool shrink>
uint8_t square_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const square_job *job = static_cast<const square_job *>(data);
    const int32_t w = job->source->width, h = job->source->height, r = job->r, k = 2 * r + 1;
    const size_t ws = size_t(w);
    std::vector<T> tails(ws * size_t(std::min(k, h))), head(ws), column(ws), pad(ws + 2 * size_t(r)),
        spare(ws + 2 * size_t(r));
    auto row = [&](int32_t y) { return reinterpret_cast<const T *>(job->source->rows[y]); };
    int32_t tail_block = -1, head_end = -1;
    for (int32_t y = first; y <= last; y++)
    {
        const int32_t a = std::max(0, y - r), b = std::min(h - 1, y + r);
        // The head: the extreme of the rows from b's block start to b.
        for (int32_t i = head_end < 0 ? b / k * k : head_end + 1; i <= b; i++)
            if (i % k == 0)
                std::memcpy(head.data(), row(i), ws * sizeof(T));
            else
                fold_row<T, shrink>(head.data(), row(i), w);
        head_end = b;
        const int32_t block = a / k, start = block * k;
        if (block != tail_block)
        {
            // tails[i - start]: the extreme of rows i..end of a's block.
            const int32_t end = std::min(h - 1, start + k - 1);
            T *t = tails.data() + size_t(end - start) * ws;
            std::memcpy(t, row(end), ws * sizeof(T));
            for (int32_t i = end - 1; i >= a; i--, t -= ws)
                extreme_rows<T, shrink>(t, row(i), t - ws, w);
            tail_block = block;
        }
        const T *tail = tails.data() + size_t(a - start) * ws;
        const T *col = block == b / k ? (a == start ? head.data() : tail) : column.data();
        if (col == column.data())
            extreme_rows<T, shrink>(tail, head.data(), column.data(), w);
        square_row<T, shrink>(col, reinterpret_cast<T *>(job->destination->rows[y]), w, r, pad.data(),
                              spare.data());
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
    const int32_t r = width < 0 ? -width : width;
    if (style == 1 && corners)
    {
        // Every pixel is written. Each band keeps up to 2r + 1 rows of column extremes: wide
        // squares on large masks run on fewer bands rather than take hundreds of megabytes.
        if (alloc_pixel_buffer_for_overwrite(destination, source->type, source->width, source->height,
                                             source->resolution))
            return true;
        square_job job{source, destination, r};
        const bool wide = source->type == pixel_type_gray16, shrink = width < 0;
        const rows_callback rows = wide ? (shrink ? square_rows<uint16_t, true> : square_rows<uint16_t, false>)
                                        : (shrink ? square_rows<uint8_t, true> : square_rows<uint8_t, false>);
        const int64_t band_bytes = int64_t(std::min(2 * r + 1, source->height)) * source->width * (wide ? 2 : 1);
        const int32_t threads =
            int32_t(std::clamp<int64_t>((int64_t(128) << 20) / std::max<int64_t>(1, band_bytes), 1,
                                        get_processor_count()));
        const uint8_t stop = run_rows(threads, rows, u"Feather Mask", source->width, source->height,
                                      source->height, true, true, true, &job);
        if (stop)
            copy_pixel_buffer(source, destination);
        return stop != 0;
    }
    if (alloc_pixel_buffer(destination, source->type, source->width, source->height, source->resolution))
        return true;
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
