// Linear and oval gradients rendered by the generated-image renderers and joined into the mask
// by the combine rule, and the median of the mask through the rank filter.
#include <algorithm>
#include <atomic>
#include <vector>

#include "foundation/pixel_math.h"
#include "image/dither.h"
#include "image/pixel_convert.h"
#include "image/strip_runner.h"
#include "masks/mask_engines.h"
#include "masks/mask_replay.h"
#include "masks/mask_shapes.h"

namespace
{

struct gradient_job
{
    const gradient_rows *rows;
    const pixel_buffer *source;
    pixel_buffer *destination;
    int32_t mode;
    mutable std::atomic<bool> written{false}; // a row reached the destination
};

template<typename T>
uint8_t join_gradient_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const gradient_job *job = static_cast<const gradient_job *>(data);
    const int32_t w = job->rows->width;
    std::vector<T> values(static_cast<size_t>(w));
    std::vector<int32_t> scratch(static_cast<size_t>(w));
    for (int32_t y = first; y <= last; y++)
    {
        // Asked before a row is written, so that a run stopped at once leaves the destination.
        if (uint8_t stop = step_progress(progress))
            return stop;
        if (y == first) // once a band: a store every row would pass the line between the cores
            job->written.store(true, std::memory_order_relaxed);
        job->rows->row(job->rows, y, values.data(), scratch.data());
        combine_mask_line(reinterpret_cast<const T *>(job->source->rows[y]), values.data(),
                          reinterpret_cast<T *>(job->destination->rows[y]), w, job->mode);
    }
    return 0;
}

// Joins a gradient into the destination row by row as it is made, then releases it.  A run
// cancelled before its first row leaves the destination, a later cancel the mask before.
bool join_gradient(gradient_rows *rows, const pixel_buffer *source, pixel_buffer *destination, int32_t mode)
{
    if (!rows)
        return true;
    bool failed = rows->sixteen != (source->type == pixel_type_gray16) ||
                  (source->type != pixel_type_gray8 && source->type != pixel_type_gray16) ||
                  rows->width != source->width || rows->height != source->height ||
                  prepare_mask_destination(source, destination);
    if (!failed)
    {
        gradient_job job{rows, source, destination, mode};
        const rows_callback callback =
            source->type == pixel_type_gray16 ? join_gradient_rows<uint16_t> : join_gradient_rows<uint8_t>;
        if (run_rows(get_processor_count(), callback, u"Apply Mask to Image", source->width, source->height,
                     source->height, true, true, true, &job))
        {
            if (job.written.load())
                copy_pixel_buffer(source, destination);
            failed = true;
        }
    }
    rows->release(rows);
    return failed;
}

constexpr uint32_t median_dither_seed = 0x5bd1e995u;

double to_fraction(double v, int32_t size)
{
    return size > 1 ? v / (size - 1) : 0;
}

} // namespace

bool mask_linear_gradient(double x0, double y0, double x1, double y1, const colorline_record *line,
                          const pixel_buffer *source, pixel_buffer *destination, int32_t mode,
                          const mask_window_state *state)
{
    if (x0 == x1 && y0 == y1)
        return false;
    if (!has_pixels(source) || !mask_engines.linear_gradient_rows)
        return true;
    const int32_t w = source->width, h = source->height;
    return join_gradient(mask_engines.linear_gradient_rows(source, to_fraction(x0, w), to_fraction(y0, h),
                                                           to_fraction(x1, w), to_fraction(y1, h), line,
                                                           state->mask_16bit),
                         source, destination, mode);
}

bool mask_oval_gradient(double x0, double y0, double x1, double y1, double angle, double roundness, int32_t shape,
                        const colorline_record *line, const pixel_buffer *source, pixel_buffer *destination,
                        int32_t mode, const mask_window_state *state)
{
    if (x0 == x1 && y0 == y1)
        return false;
    if (!has_pixels(source) || !mask_engines.oval_gradient_rows)
        return true;
    const int32_t w = source->width, h = source->height;
    return join_gradient(mask_engines.oval_gradient_rows(source, to_fraction(x0, w), to_fraction(y0, h),
                                                         to_fraction(x1, w), to_fraction(y1, h), angle, roundness,
                                                         shape, line, state->mask_16bit),
                         source, destination, mode);
}

bool median_filter_mask(double radius, double fraction, const pixel_buffer *source, pixel_buffer *destination)
{
    if (!has_pixels(source) || !mask_engines.rank_filter)
        return true;
    int32_t r = round_to_int(radius);
    if (r == 0)
        r = 1;
    const int32_t rank = round_to_int(fraction * 1024);
    if (source->type != pixel_type_gray16)
        return mask_engines.rank_filter(source, destination, r, r, rank, false, false);
    // The filter works at 8 bits; the 16-bit mask takes the result back with the dithered
    // widening of 8-to-16 conversions, from a fixed seed so that a mask rebuilt from its text
    // is the same every time.
    pixel_buffer filtered{};
    bool failed = mask_engines.rank_filter(source, &filtered, r, r, rank, false, false) ||
                  alloc_pixel_buffer(destination, pixel_type_gray16, source->width, source->height,
                                     source->resolution);
    if (!failed)
        for (int32_t y = 0; y < source->height; y++)
            widen_row_dithered(filtered.rows[y], reinterpret_cast<uint16_t *>(destination->rows[y]),
                               size_t(source->width), median_dither_seed, y);
    free_pixel_buffer(&filtered);
    return failed;
}

void replay_linear_gradient(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                            pixel_buffer *destination)
{
    const mask_linear_gradient_params &g = op->params.linear_gradient;
    if (mask_linear_gradient(g.x0, g.y0, g.x1, g.y1, &g.colorline, source, destination, op->combine_mode, state))
        copy_pixel_buffer(source, destination);
}

void replay_oval_gradient(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                          pixel_buffer *destination)
{
    const mask_oval_gradient_params &g = op->params.oval_gradient;
    if (mask_oval_gradient(g.x0, g.y0, g.x1, g.y1, g.angle, g.roundness, g.shape, &g.colorline, source, destination,
                           op->combine_mode, state))
        copy_pixel_buffer(source, destination);
}

void replay_median(mask_window_state *, const mask_operation *op, const pixel_buffer *source,
                   pixel_buffer *destination)
{
    pixel_buffer filtered{};
    if (!median_filter_mask(op->params.median.radius, op->params.median.threshold, source, &filtered))
    {
        free_pixel_buffer(destination);
        *destination = filtered;
    }
    else
        free_pixel_buffer(&filtered);
}
