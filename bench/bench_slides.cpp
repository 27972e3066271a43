// Slides: a 6000 x 4000 picture fitted into 1920 x 1200 in monitor colours (prepare_slide), in
// RGB 8 and RGB 16, on all cores, beside OpenCV's bilinear resize and vips resize with the
// linear kernel of the same pixels to the same size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/support/bench_support.h"
#include "display/full_screen.h"
#include "image/pixel_buffer.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace
{

constexpr int slide_width = 1920, slide_height = 1200;

void BM_prepare_slide(benchmark::State &state, uint32_t type)
{
    const pixel_buffer &source = get_photo_like(type);
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (prepare_slide(&source, &out, slide_width, slide_height))
            state.SkipWithError("prepare_slide failed");
        benchmark::ClobberMemory();
    }
    state.counters["width"] = out.width;
    state.counters["height"] = out.height;
    free_pixel_buffer(&out);
}
BENCHMARK_CAPTURE(BM_prepare_slide, rgb8, pixel_type_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_prepare_slide, rgb16, pixel_type_rgb48)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fitted size of the picture, as prepare_slide computes it.
int fitted_width()
{
    int w = 0, h = 0;
    fit_full_screen_size(slide_width, slide_height, bench_width, bench_height, &w, &h);
    return w;
}

#ifdef LUMORA_BENCH_OPENCV
void BM_opencv_slide(benchmark::State &state, uint32_t type)
{
    const pixel_buffer &picture = get_photo_like(type);
    const int depth = type == pixel_type_rgb24 ? CV_8UC3 : CV_16UC3;
    const size_t row_bytes = size_t(type == pixel_type_rgb24 ? 3 : 6) * bench_width;
    cv::Mat source(bench_height, bench_width, depth);
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(source.ptr(y), picture.rows[y], row_bytes);
    const cv::Size size(fitted_width(), fitted_width() * bench_height / bench_width);
    for (auto _ : state)
    {
        cv::Mat out;
        cv::resize(source, out, size, 0, 0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_CAPTURE(BM_opencv_slide, rgb8, pixel_type_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_opencv_slide, rgb16, pixel_type_rgb48)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// vips's whole run on its mapped file, resize and write; its copy alone is the floor.
void BM_vips_slide(benchmark::State &state, bool resize)
{
    const std::string in = get_vips_copy(get_photo_like(pixel_type_rgb24), "slides");
    if (in.empty())
    {
        state.SkipWithError("vips is not installed");
        return;
    }
    const std::string out = bench_folder() + "/slide.v";
    const double scale = double(fitted_width()) / bench_width;
    if (resize)
        time_child(state, {"vips", "resize", in, out, std::to_string(scale), "--kernel", "linear"});
    else
        time_child(state, {"vips", "copy", in, out});
}
BENCHMARK_CAPTURE(BM_vips_slide, resize_linear, true)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_vips_slide, copy, false)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace
