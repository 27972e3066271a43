// The fixed cost of one strip run: a 100 x 100 buffer is too small for the work to matter,
// so the time is the starting, waiting for and joining of the workers.
#include <benchmark/benchmark.h>

#include "foundation/numeric_kernels.h"
#include "framework/strip_runner.h"
#include "image/pixel_buffer.h"

#include <vector>

namespace
{

uint8_t invert_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                    int32_t last, void *)
{
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t *in = input->rows[y];
        uint8_t *out = output->rows[y];
        for (int32_t x = 0; x < output->row_bytes; x++)
            out[x] = (uint8_t)(255 - in[x]);
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

void run_strips_100x100(benchmark::State &state)
{
    set_processor_count((int32_t)state.range(0));
    pixel_buffer input{}, output{};
    alloc_pixel_buffer(&input, pixel_type_rgb24, 100, 100, 72.0);
    alloc_pixel_buffer(&output, pixel_type_rgb24, 100, 100, 72.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(run_strips(invert_rows, nullptr, &input, &output, nullptr, 1));
    free_pixel_buffer(&input);
    free_pixel_buffer(&output);
    set_processor_count(0);
}
BENCHMARK(run_strips_100x100)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

uint8_t nothing(progress_state *, int32_t, int32_t, void *)
{
    return 0;
}

void run_rows_empty(benchmark::State &state)
{
    int32_t threads = get_processor_count();
    for (auto _ : state)
        benchmark::DoNotOptimize(run_rows(threads, nothing, nullptr, 100, 100, 100, true, false, false, nullptr));
}
BENCHMARK(run_rows_empty)->UseRealTime()->Unit(benchmark::kMicrosecond);

void fft_2d_512(benchmark::State &state)
{
    const int32_t n = 512;
    std::vector<float> data(2 * n * n);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (float)(i % 97) / 97.0f;
    for (auto _ : state)
    {
        compute_fft_2d(data.data(), n, 1);
        compute_fft_2d(data.data(), n, -1);
    }
}
BENCHMARK(fft_2d_512)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
