// Slides: a 6000 x 4000 picture fitted into 1920 x 1200 in monitor colours (prepare_slide), in
// RGB 8 and RGB 16, on all cores, beside OpenCV's bilinear and area resizes and vips resize
// (linear kernel and its default) of the same pixels to the same size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/support/bench_support.h"
#include "display/full_screen.h"
#include "image/pixel_buffer.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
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
void BM_opencv_slide(benchmark::State &state, uint32_t type, int interpolation)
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
        cv::resize(source, out, size, 0, 0, interpolation);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
// Bilinear taps alone skip most source pixels at this scale: beside the rows, not their peer.
BENCHMARK_CAPTURE(BM_opencv_slide, rgb8_linear, pixel_type_rgb24, int(cv::INTER_LINEAR))
    ->Name("BM_opencv_slide_alt/rgb8_linear")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_opencv_slide, rgb16_linear, pixel_type_rgb48, int(cv::INTER_LINEAR))
    ->Name("BM_opencv_slide_alt/rgb16_linear")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The area mean reads every source pixel, as the slide's shrink does.
BENCHMARK_OPENCV_PEER_CAPTURE(BM_prepare_slide_opencv, rgb8, BM_opencv_slide, pixel_type_rgb24, int(cv::INTER_AREA))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_OPENCV_PEER_CAPTURE(BM_prepare_slide_opencv, rgb16, BM_opencv_slide, pixel_type_rgb48, int(cv::INTER_AREA))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

// vips's whole run on its mapped file, resize and write; its copy alone is the floor.
void BM_vips_slide(benchmark::State &state, int resize)
{
    const std::string in = get_vips_copy(get_photo_like(pixel_type_rgb24), "slides");
    if (in.empty())
    {
        state.SkipWithError("vips is not installed");
        return;
    }
    const std::string out = bench_folder() + "/slide.v";
    const double scale = double(fitted_width()) / bench_width;
    if (resize == 1)
        time_child(state, {"vips", "resize", in, out, std::to_string(scale), "--kernel", "linear"});
    else if (resize == 2)
        time_child(state, {"vips", "resize", in, out, std::to_string(scale)});
    else
        time_child(state, {"vips", "copy", in, out});
}
BENCHMARK_CAPTURE(BM_vips_slide, resize_linear, 1)
    ->Name("BM_prepare_slide_vips/rgb8")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_vips_slide, resize_default, 2)
    ->Name("BM_vips_slide_alt/resize_default")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_vips_slide, copy, 0)
    ->Name("BM_vips_slide_floor/copy")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

} // namespace
