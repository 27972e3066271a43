/*
 * Adds up the gray of a buffer in units of white and paints filled spots with soft edges. Both
 * jobs pack their inputs into a struct and hand it as a void pointer to a row callback, which
 * picks the pixel layout from the buffer type. The sum gathers its result in that struct, while
 * the spot painter writes straight into the buffer. Spot rows depend only on their own pixels, so
 * bands of them may run in any order.
 */
#include "image/point_samplers.h"

#include "image/row_jobs.h"
#include "image/strip_runner.h"

#include <algorithm>
#include <cmath>

namespace
{

struct gray_area_job
{
    const pixel_buffer *buffer;
    // Added to without a lock, so the rows must all run in a single band.
    double total;
    bool other_type;
};

uint8_t sum_gray_area_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    auto *job = static_cast<gray_area_job *>(data);
    const pixel_buffer *b = job->buffer;
    for (int32_t y = first; y <= last; y++)
    {
        // Row sums in 64 bits: a wide row of white would overflow 32.
        int64_t sum = 0;
        const uint8_t *row = b->rows[y];
        switch (b->type)
        {
        case pixel_type_bilevel:
            // The leftmost pixel is the top bit: x = 10 reads byte 1 shifted right by 5.
            for (int32_t x = 0; x < b->width; x++)
                sum += (row[x >> 3] >> (7 - (x & 7))) & 1;
            job->total += double(sum);
            break;
        case pixel_type_gray8:
            for (int32_t x = 0; x < b->width; x++)
                sum += row[x];
            // Scaled per row so that white counts 1: samples 255, 255, 0, 51 add 561 / 255 = 2.2.
            job->total += double(sum) / 255;
            break;
        case pixel_type_gray16:
        {
            auto *r = reinterpret_cast<const uint16_t *>(row);
            for (int32_t x = 0; x < b->width; x++)
                sum += r[x];
            job->total += double(sum) / 65535;
            break;
        }
        // The type is the same for every row, so the first one settles it and the caller returns
        // 0.
        default: job->other_type = true; return 0;
        }
        // The sum is quick and not worth stopping half way: the bar moves, nothing cancels.
        if (progress->window)
        {
            progress->rows_done.fetch_add(1, std::memory_order_relaxed);
            pump_progress_messages(progress);
        }
    }
    return 0;
}

} // namespace

double sum_gray_area(const pixel_buffer *b)
{
    if (!b->rows)
        return 0;
    gray_area_job job{b, 0, false};
    // One band on this thread, with the progress window over the rows for a large mask.
    run_rows(1, sum_gray_area_rows, u"Area", b->width, b->height, b->height, true, true, false, &job);
    return job.other_type ? 0 : job.total;
}

namespace
{

struct spot_job
{
    pixel_buffer *buffer;
    // Inclusive clipped columns, and the buffer row that band index 0 stands for.
    int x0, x1, y0;
    double cx, cy, radius;
    int shape;
    int paint[3]; // stored order
};

// Distance in the metric whose disc has the wanted shape, so one test against the radius serves
// all. Offset (3, 4) gives 7 for the diamond, 4 for the square, 5.5 for the octagon and 5 for the
// circle, which unknown shapes also get.
inline double spot_distance(double dx, double dy, int shape)
{
    double ax = std::fabs(dx), ay = std::fabs(dy);
    switch (shape)
    {
    case spot_diamond: return ax + ay;
    case spot_square: return std::max(ax, ay);
    case spot_octagon: return std::max(ax, ay) + std::min(ax, ay) / 2;
    default: return std::sqrt(dx * dx + dy * dy);
    }
}

template<typename T, int C>
void paint_spot_rows(const spot_job *job, int32_t first, int32_t last)
{
    static const double offsets[5] = {-0.5, -0.25, 0, 0.25, 0.5};
    const double r = job->radius;
    for (int32_t i = first; i <= last; i++)
    {
        int y = job->y0 + i;
        T *row = reinterpret_cast<T *>(job->buffer->rows[y]);
        double dy = y - job->cy;
        for (int x = job->x0; x <= job->x1; x++)
        {
            double dx = x - job->cx;
            double d = spot_distance(dx, dy, job->shape);
            T *p = row + C * x;
            // A sub-sample offset of half a pixel each way changes the distance by at most 1, so
            // beyond 2 from the edge all 25 would agree and the centre alone decides.
            if (std::fabs(d - r) > 2)
            {
                if (d < r)
                    for (int c = 0; c < C; c++)
                        p[c] = T(job->paint[c]);
                continue;
            }
            int k = 0;
            for (double oy : offsets)
                for (double ox : offsets)
                    k += spot_distance(dx + ox, dy + oy, job->shape) <= r;
            // k of 25 sub-samples inside: paint 255 over 0 with k = 10 gives 102. k = 0 keeps the
            // pixel, k = 25 replaces it.
            for (int c = 0; c < C; c++)
                p[c] = T((job->paint[c] * k + p[c] * (25 - k)) / 25);
        }
    }
}

uint8_t paint_spot_band(int32_t first, int32_t last, void *data)
{
    auto *job = static_cast<spot_job *>(data);
    switch (job->buffer->type)
    {
    case pixel_type_gray8: paint_spot_rows<uint8_t, 1>(job, first, last); break;
    case pixel_type_rgb24: paint_spot_rows<uint8_t, 3>(job, first, last); break;
    case pixel_type_gray16: paint_spot_rows<uint16_t, 1>(job, first, last); break;
    case pixel_type_rgb48: paint_spot_rows<uint16_t, 3>(job, first, last); break;
    default: break;
    }
    return 0;
}

// Halves go away from zero: 2.5 becomes 3, -2.5 becomes -3.
inline int nearest_index(double v)
{
    return v >= 0 ? int(v + 0.5) : int(v - 0.5);
}

} // namespace

void paint_spot(pixel_buffer *buffer, double cx, double cy, double radius, int r, int g, int b, int shape)
{
    uint32_t type = buffer->type;
    if (type < pixel_type_gray8 || type > pixel_type_rgb48 || !buffer->rows)
        return;
    // NaN would slip through the range comparisons below and reach the int casts.
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(radius))
        return;
    const int w = buffer->width, h = buffer->height;
    // The box in doubles first, so a huge radius cannot overflow an int.
    double bx0 = std::trunc(cx - radius) - 1, bx1 = std::trunc(cx + radius) + 1;
    // The extra pixel each side covers the soft edge and the centre's later rounding: cx = 10.5
    // with radius 3.2 gives columns 6 to 14 around centre 11.
    double by0 = std::trunc(cy - radius) - 1, by1 = std::trunc(cy + radius) + 1;
    if (bx1 < 0 || by1 < 0 || bx0 > w - 1 || by0 > h - 1)
        return;
    // Keeps the rounded centre within an int.
    if (std::fabs(cx) > 1e9 || std::fabs(cy) > 1e9)
        return;
    spot_job job{};
    job.buffer = buffer;
    job.x0 = int(std::max(bx0, 0.0));
    job.x1 = int(std::min(bx1, double(w - 1)));
    job.y0 = int(std::max(by0, 0.0));
    int y1 = int(std::min(by1, double(h - 1)));
    job.cx = nearest_index(cx);
    job.cy = nearest_index(cy);
    job.radius = radius;
    job.shape = shape;
    // Wraps rather than clamps, so 256 becomes 0; the depth table index stays within 0..255.
    r &= 255, g &= 255, b &= 255;
    switch (type)
    {
    case pixel_type_gray8: job.paint[0] = get_max3(r, g, b); break;
    case pixel_type_rgb24: job.paint[0] = b, job.paint[1] = g, job.paint[2] = r; break;
    case pixel_type_gray16: job.paint[0] = bit_depth_8_to_16[size_t(get_max3(r, g, b))]; break;
    default:
        job.paint[0] = bit_depth_8_to_16[size_t(b)];
        job.paint[1] = bit_depth_8_to_16[size_t(g)];
        job.paint[2] = bit_depth_8_to_16[size_t(r)];
        break;
    }
    // Bands count from 0 at the box's first row, not the buffer's. The area is taken in 64 bits
    // because a large box could overflow an int; a 256 x 256 box is the first square one to go to
    // run_image_rows.
    int rows = y1 - job.y0 + 1;
    // Small spots (brush dabs) are cheaper painted here than handed to worker threads.
    if (int64_t(rows) * (job.x1 - job.x0 + 1) < 65536)
        paint_spot_band(0, rows - 1, &job);
    else
        run_image_rows(rows, paint_spot_band, &job);
}
