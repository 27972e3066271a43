/*
 * Copies pixels row by row, either into an enlarged buffer whose margins repeat the edge pixels or
 * from one rectangle to another. The entry points validate, put the corners in order, allocate or
 * clip, then describe the work in a small struct on their own stack and pass it with a worker to
 * the row runner. The struct must therefore outlive the run. Each worker call writes only the
 * destination rows it is given. The entry points return true for failure.
 */
#include "image/rect_copy.h"

#include "image/bit_rows.h"
#include "image/output_buffers.h"

#include <algorithm>
#include <cstring>

namespace
{

// S is bytes per pixel and w must be at least 1. With S = 1, w = 3 and mx = 2, the row a b c
// becomes a a a b c c c.
template<int S>
void fringe_row(const uint8_t *__restrict in, uint8_t *__restrict out, int32_t w, int32_t mx)
{
    uint8_t *p = out;
    for (int32_t i = 0; i < mx; i++, p += S)
        std::memcpy(p, in, S);
    std::memcpy(p, in, size_t(S) * size_t(w));
    p += size_t(S) * size_t(w);
    const uint8_t *last = in + size_t(S) * size_t(w - 1);
    for (int32_t i = 0; i < mx; i++, p += S)
        std::memcpy(p, last, S);
}

// Copies n pixels of a row from source column sx (clamped per pixel when asked) into the
// destination from column dx.
template<int S>
void copy_span(const uint8_t *in, uint8_t *out, int32_t sx, int32_t dx, int32_t n, int32_t source_width, bool clamp)
{
    if (!clamp)
    {
        // S = 0 stands for one-bit pixels, which share bytes and so are moved singly; either
        // column may fall inside a byte.
        if constexpr (S == 0)
        {
            for (int32_t i = 0; i < n; i++)
                put_bit(out, dx + i, get_bit(in, sx + i));
        }
        else
        {
            std::memcpy(out + size_t(S) * size_t(dx), in + size_t(S) * size_t(sx), size_t(S) * size_t(n));
        }
        return;
    }
    for (int32_t i = 0; i < n; i++)
    {
        // The sum is taken in 64 bits because sx may lie near the int32_t limits. With sx = -2, n
        // = 4 and a wide source, x runs 0, 0, 0, 1.
        int32_t x = int32_t(std::clamp<int64_t>(int64_t(sx) + i, 0, source_width - 1));
        if constexpr (S == 0)
            put_bit(out, dx + i, get_bit(in, x));
        else
            std::memcpy(out + size_t(S) * size_t(dx + i), in + size_t(S) * size_t(x), S);
    }
}

struct span_job
{
    const pixel_buffer *source;
    pixel_buffer *destination;
    int32_t sx, sy; // source position of the destination's first copied pixel
    int32_t dx, dy; // destination position of that pixel
    int32_t n;      // pixels per row
    // Governs columns only; copy_spans clamps the row whatever this says.
    bool clamp;
};

// Rows first to last, both included, count from the top of the copied rectangle, not of either
// buffer.
template<int S>
void copy_spans(const span_job *job, int32_t first, int32_t last)
{
    const pixel_buffer *s = job->source;
    for (int32_t j = first; j <= last; j++)
    {
        int32_t y = int32_t(std::clamp<int64_t>(int64_t(job->sy) + j, 0, s->height - 1));
        copy_span<S>(s->rows[y], job->destination->rows[job->dy + j], job->sx, job->dx, job->n, s->width, job->clamp);
    }
}

uint8_t copy_spans_band(progress_state *, int32_t first, int32_t last, void *data)
{
    auto *job = static_cast<span_job *>(data);
    switch (job->source->type)
    {
    case pixel_type_bilevel: copy_spans<0>(job, first, last); break;
    case pixel_type_gray8: copy_spans<1>(job, first, last); break;
    case pixel_type_rgb24: copy_spans<3>(job, first, last); break;
    case pixel_type_gray16: copy_spans<2>(job, first, last); break;
    case pixel_type_rgb48: copy_spans<6>(job, first, last); break;
    default: return 1;
    }
    return 0;
}

// Relies on the supported types having consecutive values; each needs a case in copy_spans_band.
bool is_supported(uint32_t type)
{
    return type >= pixel_type_bilevel && type <= pixel_type_rgb48;
}

} // namespace

uint8_t fill_fringe_rows(progress_state *progress, const pixel_buffer *source, pixel_buffer *destination, int32_t first,
                         int32_t last, void *data)
{
    auto *m = static_cast<const fringe_margins *>(data);
    const int32_t w = source->width, h = source->height;
    for (int32_t r = first; r <= last; r++)
    {
        // With h = 3 and m->y = 2, destination rows 0 to 6 read source rows 0, 0, 0, 1, 2, 2, 2.
        int32_t from = r < m->y ? 0 : r < m->y + h ? r - m->y : h - 1;
        const uint8_t *in = source->rows[from];
        uint8_t *out = destination->rows[r];
        switch (source->type)
        {
        case pixel_type_gray8: fringe_row<1>(in, out, w, m->x); break;
        case pixel_type_rgb24: fringe_row<3>(in, out, w, m->x); break;
        case pixel_type_gray16: fringe_row<2>(in, out, w, m->x); break;
        case pixel_type_rgb48: fringe_row<6>(in, out, w, m->x); break;
        default: return 1;
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

bool add_fringe(const pixel_buffer *source, pixel_buffer *destination, int32_t mx, int32_t my, bool progress)
{
    if (!source->rows || source == destination || mx < 0 || my < 0)
        return true;
    // Computed in 64 bits so that a huge margin is refused below instead of wrapping.
    int64_t w = int64_t(source->width) + 2 * int64_t(mx), h = int64_t(source->height) + 2 * int64_t(my);
    if (w > INT32_MAX || h > INT32_MAX)
        return true;
    if (alloc_output_like(source, destination, int32_t(w), int32_t(h)))
        return true;
    fringe_margins margins{mx, my};
    return run_strips(fill_fringe_rows, progress ? u"Add Fringe" : nullptr, source, destination, &margins, 1) != 0;
}

bool extract_rect(const pixel_buffer *source, int32_t x0, int32_t y0, int32_t x1, int32_t y1, pixel_buffer *destination)
{
    if (!is_supported(source->type) || !source->rows || source == destination)
        return true;
    if (x1 < x0)
        std::swap(x0, x1);
    if (y1 < y0)
        std::swap(y0, y1);
    // Both corners count: columns 7 and 3 are swapped to 3..7, giving w = 5.
    int64_t w = int64_t(x1) - x0 + 1, h = int64_t(y1) - y0 + 1;
    if (w > INT32_MAX || h > INT32_MAX)
        return true;
    if (alloc_output_like(source, destination, int32_t(w), int32_t(h)))
        return true;
    bool inside = x0 >= 0 && y0 >= 0 && x1 < source->width && y1 < source->height;
    span_job job{source, destination, x0, y0, 0, 0, int32_t(w), !inside};
    return run_rows(get_processor_count(), copy_spans_band, nullptr, int32_t(w), int32_t(h), int32_t(h), true, false,
                    false, &job) != 0;
}

bool copy_rect_between(const pixel_buffer *source, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                       pixel_buffer *destination, int32_t dx0, int32_t dy0, int32_t dx1, int32_t dy1)
{
    if (!is_supported(source->type) || destination->type != source->type || !source->rows || !destination->rows)
        return true;
    if (x1 < x0)
        std::swap(x0, x1);
    if (y1 < y0)
        std::swap(y0, y1);
    if (dx1 < dx0)
        std::swap(dx0, dx1);
    if (dy1 < dy0)
        std::swap(dy0, dy1);
    // Clipping leaves the source start alone: with dx0 = -3 and x0 = 10, destination column 0
    // takes source column 10, not 13.
    dx0 = std::max(dx0, 0);
    dy0 = std::max(dy0, 0);
    dx1 = std::min(dx1, destination->width - 1);
    dy1 = std::min(dy1, destination->height - 1);
    // Nothing left after clipping counts as success.
    if (dx0 > dx1 || dy0 > dy1)
        return false;
    int32_t n = dx1 - dx0 + 1, rows = dy1 - dy0 + 1;
    // The destination sets the extent, so x1 alone proves too little: with source width 10, x0 =
    // x1 = 8 and n = 5, clamping is needed and columns 8, 9, 9, 9, 9 are read.
    bool inside = x0 >= 0 && y0 >= 0 && x1 < source->width && y1 < source->height && int64_t(x0) + n <= source->width &&
                  int64_t(y0) + rows <= source->height;
    span_job job{source, destination, x0, y0, dx0, dy0, n, !inside};
    return run_rows(get_processor_count(), copy_spans_band, nullptr, n, rows, rows, true, false, false, &job) != 0;
}
