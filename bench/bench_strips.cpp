// The fixed cost of one strip run: a 100 x 100 buffer is too small for the work to matter,
// so the time is the starting, waiting for and joining of the workers.
#include <benchmark/benchmark.h>

#include "image/fft_2d.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"

#include <vector>

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace
{

// Row callback for run_strips. It takes rows first to last, touches no other rows, and hands any
// nonzero status back to the runner.
uint8_t invert_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                    int32_t last, void *)
{
    // The last row is included, so a strip with first 0 and last 49 covers 50 rows; a plain
    // less-than would leave one row per strip unwritten.
    for (int32_t y = first; y <= last; y++)
    {
        const uint8_t *in = input->rows[y];
        uint8_t *out = output->rows[y];
        // The bound counts bytes, not pixels: 100 RGB24 pixels need 300 bytes. It comes from the
        // output but also governs reads of the input, so both buffers must share width and type.
        for (int32_t x = 0; x < output->row_bytes; x++)
            out[x] = (uint8_t)(255 - in[x]);
        // Called once per finished row; a nonzero value ends the strip early and becomes its
        // result.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

void run_strips_100x100(benchmark::State &state)
{
    // The count is shared state that outlives this function, hence the reset at the end.
    set_processor_count((int32_t)state.range(0));
    pixel_buffer input{}, output{};
    alloc_pixel_buffer(&input, pixel_type_rgb24, 100, 100, 72.0);
    alloc_pixel_buffer(&output, pixel_type_rgb24, 100, 100, 72.0);
    // Both buffers are made before the loop, so allocation stays out of the measured time.
    for (auto _ : state)
        benchmark::DoNotOptimize(run_strips(invert_rows, nullptr, &input, &output, nullptr, 1));
    free_pixel_buffer(&input);
    free_pixel_buffer(&output);
    // 0 means all cores again; without it, later benchmarks would inherit the last thread count.
    set_processor_count(0);
}
// Wall time is used because work done on other threads would not show in the calling thread's CPU
// time.
BENCHMARK(run_strips_100x100)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

#ifdef LUMORA_BENCH_OPENCV
// The same loop through OpenCV's parallel_for_ over its own pool, into the output made once
// (the warmed form: no fresh one, the loop is the measure).
void invert_with_opencv(benchmark::State &state, int32_t width, int32_t height)
{
    // OpenCV keeps its own thread setting, which set_processor_count does not change.
    cv::setNumThreads((int)state.range(0));
    pixel_buffer input{}, output{};
    alloc_pixel_buffer(&input, pixel_type_rgb24, width, height, 72.0);
    alloc_pixel_buffer(&output, pixel_type_rgb24, width, height, 72.0);
    for (auto _ : state)
        cv::parallel_for_(cv::Range(0, height),
                          [&](const cv::Range &range)
                          {
                              // Unlike in invert_rows, the end is excluded: Range(0, 4000) covers
                              // rows 0 to 3999.
                              for (int32_t y = range.start; y < range.end; y++)
                              {
                                  const uint8_t *in = input.rows[y];
                                  uint8_t *out = output.rows[y];
                                  for (int32_t x = 0; x < output.row_bytes; x++)
                                      out[x] = (uint8_t)(255 - in[x]);
                              }
                          });
    free_pixel_buffer(&input);
    free_pixel_buffer(&output);
}
void run_strips_100x100_opencv_warm(benchmark::State &state)
{
    invert_with_opencv(state, 100, 100);
}
BENCHMARK(run_strips_100x100_opencv_warm)->ArgName("threads")->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);
void run_strips_invert_6000x4000_opencv_warm(benchmark::State &state)
{
    invert_with_opencv(state, 6000, 4000);
}
BENCHMARK(run_strips_invert_6000x4000_opencv_warm)
    ->ArgName("threads")
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
#endif

// A whole 24-megapixel image through the runner: the loop is the same as OpenCV's above.
void run_strips_invert_6000x4000(benchmark::State &state)
{
    set_processor_count((int32_t)state.range(0));
    pixel_buffer input{}, output{};
    // Each row holds 6000 x 3 = 18,000 bytes of pixels, so each buffer has 72 million to read or
    // write.
    alloc_pixel_buffer(&input, pixel_type_rgb24, 6000, 4000, 72.0);
    alloc_pixel_buffer(&output, pixel_type_rgb24, 6000, 4000, 72.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(run_strips(invert_rows, nullptr, &input, &output, nullptr, 1));
    free_pixel_buffer(&input);
    free_pixel_buffer(&output);
    set_processor_count(0);
}
BENCHMARK(run_strips_invert_6000x4000)->ArgName("threads")->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// Returns success at once, leaving only the cost of run_rows itself to be timed.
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
    // Two floats per point: 2 x 512 x 512 = 524,288 values.
    std::vector<float> data(2 * n * n);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (float)(i % 97) / 97.0f;
    for (auto _ : state)
    {
        // One iteration times two transforms, directions 1 and -1, on the same array, whose
        // contents carry over into the next iteration.
        compute_fft_2d(data.data(), n, 1);
        compute_fft_2d(data.data(), n, -1);
    }
}
BENCHMARK(fft_2d_512)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
