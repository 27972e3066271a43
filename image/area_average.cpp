/*
 * Averages the source over the area of each output pixel, using separate weights for rows and
 * columns. area_average_image builds both weight tables once, picks the row routine for the sample
 * type and channel count, and hands them to the strip runner. The row routine reads the tables
 * without changing them and keeps its own line of sums. For an output row it gathers the weighted
 * source rows into that line, then sums the line across. A failure returns true with the
 * destination freed.
 */
#include "image/area_average.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "image/output_buffers.h"
#include "image/strip_runner.h"

namespace
{

// The weights of one axis: output i reads taps source samples from first[i], weighted by
// weights[i * taps ..]; the weights of an output sum to 1.
struct area_axis
{
    int32_t taps = 0;
    std::vector<int32_t> first;
    std::vector<float> weights;
};

void build_area_axis(int32_t from, int32_t to, area_axis *axis)
{
    // With 5 samples shrunk to 2, scale is 2.5: output 0 covers 0 to 2.5 and gets weights 0.4,
    // 0.4, 0.2, output 1 covers 2.5 to 5 and gets 0.2, 0.4, 0.4, so taps is 3.
    const double scale = double(from) / to;
    int32_t taps = 1;
    for (int32_t i = 0; i < to; i++)
    {
        const double a = i * scale, b = (i + 1) * scale;
        // The small allowance keeps an end that rounding pushed just above a whole number from
        // costing one more tap.
        taps = std::max(taps, int32_t(std::ceil(b - 1e-9)) - int32_t(std::floor(a)));
    }
    taps = std::min(taps, from);
    axis->taps = taps;
    axis->first.resize(size_t(to));
    axis->weights.assign(size_t(to) * size_t(taps), 0.0f);
    for (int32_t i = 0; i < to; i++)
    {
        const double a = i * scale, b = std::min((i + 1) * scale, double(from));
        // Moved left where the window would run past the last sample; the samples this adds have
        // no overlap and keep weight 0.
        const int32_t first = std::min(int32_t(std::floor(a)), from - taps);
        axis->first[size_t(i)] = first;
        for (int32_t t = 0; t < taps; t++)
        {
            const double k = first + t;
            const double part = std::min(k + 1, b) - std::max(k, a);
            if (part > 0)
                axis->weights[size_t(i) * size_t(taps) + size_t(t)] = float(part / scale);
        }
    }
}

struct area_job
{
    area_axis across, down;
    int channels;
    float top; // the largest sample value
};

// Adds weight times one source row to the running sums of a row (contiguous: vectorises).
template<typename T>
void area_add_row(const T *__restrict in, float weight, float *__restrict sum, size_t samples)
{
    for (size_t s = 0; s < samples; s++)
        sum[s] += weight * float(in[s]);
}

// Rows are summed down first (whole rows at a time), then each output row is summed across.
template<typename T, int C>
uint8_t area_rows(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first, int32_t last,
                  void *data)
{
    const auto *job = static_cast<const area_job *>(data);
    const size_t samples = size_t(in->width) * C;
    std::vector<float> down(samples);
    const int32_t taps = job->down.taps, across_taps = job->across.taps;
    for (int32_t y = first; y <= last; y++)
    {
        std::fill(down.begin(), down.end(), 0.0f);
        const float *w = job->down.weights.data() + size_t(y) * size_t(taps);
        // A tap of zero weight would cost a pass over a whole source row for nothing.
        for (int32_t t = 0; t < taps; t++)
            if (w[t] != 0)
                area_add_row(reinterpret_cast<const T *>(in->rows[job->down.first[size_t(y)] + t]), w[t], down.data(),
                             samples);
        T *o = reinterpret_cast<T *>(out->rows[y]);
        for (int32_t i = 0; i < out->width; i++)
        {
            const float *wa = job->across.weights.data() + size_t(i) * size_t(across_taps);
            const float *p = down.data() + size_t(job->across.first[size_t(i)]) * C;
            float sum[C] = {};
            for (int32_t t = 0; t < across_taps; t++)
                for (int c = 0; c < C; c++)
                    sum[c] += wa[t] * p[t * C + c];
            // Half is added because the cast truncates; the cap keeps a sum that float rounding
            // lifted too high within the sample type's range.
            for (int c = 0; c < C; c++)
                o[size_t(i) * C + c] = T(std::min(sum[c] + 0.5f, job->top));
        }
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

} // namespace

bool can_area_average(uint32_t type)
{
    return type == pixel_type_gray8 || type == pixel_type_rgb24 || type == pixel_type_gray16 ||
           type == pixel_type_rgb48;
}

bool area_average_image(const pixel_buffer *source, pixel_buffer *destination, int32_t width, int32_t height)
{
    if (!has_pixels(source) || !can_area_average(source->type) || width < 1 || height < 1 || width > source->width ||
        height > source->height || alloc_output_like(source, destination, width, height))
    {
        // This also runs when a check failed before anything was allocated, so the caller must
        // pass an initialised buffer.
        free_pixel_buffer(destination);
        return true;
    }
    area_job job;
    build_area_axis(source->width, width, &job.across);
    build_area_axis(source->height, height, &job.down);
    strip_callback rows = nullptr;
    switch (source->type)
    {
    case pixel_type_gray8: rows = area_rows<uint8_t, 1>; break;
    case pixel_type_rgb24: rows = area_rows<uint8_t, 3>; break;
    case pixel_type_gray16: rows = area_rows<uint16_t, 1>; break;
    default: rows = area_rows<uint16_t, 3>; break;
    }
    job.top = source->type == pixel_type_gray8 || source->type == pixel_type_rgb24 ? 255.0f : 65535.0f;
    if (run_strips_sized(rows, nullptr, source, destination, width, height, &job, 1, 1.0))
    {
        free_pixel_buffer(destination);
        return true;
    }
    return false;
}
