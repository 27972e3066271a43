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
    const double scale = double(from) / to;
    int32_t taps = 1;
    for (int32_t i = 0; i < to; i++)
    {
        const double a = i * scale, b = (i + 1) * scale;
        taps = std::max(taps, int32_t(std::ceil(b - 1e-9)) - int32_t(std::floor(a)));
    }
    taps = std::min(taps, from);
    axis->taps = taps;
    axis->first.resize(size_t(to));
    axis->weights.assign(size_t(to) * size_t(taps), 0.0f);
    for (int32_t i = 0; i < to; i++)
    {
        const double a = i * scale, b = std::min((i + 1) * scale, double(from));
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

template<typename T, int C>
void area_row_across(const area_job *job, const T *in, float *out, int32_t width)
{
    const int32_t taps = job->across.taps;
    for (int32_t i = 0; i < width; i++)
    {
        const float *w = job->across.weights.data() + size_t(i) * size_t(taps);
        const T *p = in + size_t(job->across.first[size_t(i)]) * C;
        float sum[C] = {};
        for (int32_t t = 0; t < taps; t++)
            for (int c = 0; c < C; c++)
                sum[c] += w[t] * float(p[t * C + c]);
        for (int c = 0; c < C; c++)
            out[size_t(i) * C + c] = sum[c];
    }
}

template<typename T, int C>
uint8_t area_rows(progress_state *progress, const pixel_buffer *in, pixel_buffer *out, int32_t first, int32_t last,
                  void *data)
{
    const auto *job = static_cast<const area_job *>(data);
    const size_t samples = size_t(out->width) * C;
    std::vector<float> across(samples), sum(samples);
    const int32_t taps = job->down.taps;
    for (int32_t y = first; y <= last; y++)
    {
        std::fill(sum.begin(), sum.end(), 0.0f);
        const float *w = job->down.weights.data() + size_t(y) * size_t(taps);
        for (int32_t t = 0; t < taps; t++)
        {
            if (w[t] == 0)
                continue;
            area_row_across<T, C>(job, reinterpret_cast<const T *>(in->rows[job->down.first[size_t(y)] + t]),
                                  across.data(), out->width);
            const float weight = w[t];
            for (size_t s = 0; s < samples; s++)
                sum[s] += weight * across[s];
        }
        T *o = reinterpret_cast<T *>(out->rows[y]);
        for (size_t s = 0; s < samples; s++)
            o[s] = T(std::min(sum[s] + 0.5f, job->top));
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
