// The Advanced Sharpen stages on the photograph-like 6000 x 4000 picture on all cores, beside
// their references in the same run: OpenCV's bilateralFilter (d = 9) for noise reduction,
// filter2D with the same 9 x 9 kernel and ImageMagick's -morphology Convolve for sharpening,
// ImageMagick's -despeckle for speck removal (each tool run beside a plain copy of the same
// file), and the copy floor for the whole-image detail histogram.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "image/pixel_buffer.h"
#include "transformations/sharpen/detail_stages.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

constexpr double bench_detail_radius = 4; // a 9 x 9 window

const pixel_buffer &detail_source(int64_t bits)
{
    return get_photo_like(bits == 16 ? pixel_type_rgb48 : pixel_type_rgb24);
}

// ---- ours ------------------------------------------------------------------------------------

void BM_noise_reduction(benchmark::State &state)
{
    detail_kernel kernel;
    build_blur_kernel(bench_detail_radius, 0.6, &kernel);
    const noise_reduction_params p{&kernel, 0.6, 20, 40, 0};
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (run_noise_reduction_stage(&detail_source(state.range(0)), &out, p, nullptr))
            state.SkipWithError("noise reduction failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
}
BENCHMARK(BM_noise_reduction)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_sharpen_stage(benchmark::State &state)
{
    detail_kernel kernel;
    build_sharpen_kernel(bench_detail_radius, 1, &kernel);
    const sharpen_stage_params p{&kernel, 1, {2, 6, 200, 250}, 0.1, 0.1, 0};
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (run_sharpen_stage(&detail_source(state.range(0)), &out, p, nullptr))
            state.SkipWithError("sharpening failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
}
BENCHMARK(BM_sharpen_stage)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_speck_removal(benchmark::State &state)
{
    const speck_removal_params p{1, 1, 3, 40, 200};
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (run_speck_removal_stage(&detail_source(state.range(0)), &out, p, nullptr))
            state.SkipWithError("speck removal failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
}
BENCHMARK(BM_speck_removal)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_noise_histogram(benchmark::State &state)
{
    detail_histogram h;
    for (auto _ : state)
    {
        fill_detail_histogram(&detail_source(state.range(0)), int32_t(bench_detail_radius), 0, &h);
        benchmark::DoNotOptimize(h.largest);
    }
}
BENCHMARK(BM_noise_histogram)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_detail_copy_floor(benchmark::State &state)
{
    bench_copy_floor(state, detail_source(state.range(0)));
}
BENCHMARK(BM_detail_copy_floor)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- references ------------------------------------------------------------------------------

#ifdef LUMORA_BENCH_OPENCV
cv::Mat detail_opencv_source(int64_t bits)
{
    const pixel_buffer &in = detail_source(bits);
    cv::Mat m(bench_height, bench_width, bits == 16 ? CV_16UC3 : CV_8UC3);
    const size_t bytes = size_t(bench_width) * (bits == 16 ? 6 : 3);
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(m.ptr(bench_height - 1 - y), in.rows[y], bytes);
    return m;
}

// bilateralFilter takes 8-bit or float data: the 16-bit picture goes through float.
void BM_opencv_bilateral(benchmark::State &state)
{
    const cv::Mat source = detail_opencv_source(state.range(0));
    const bool wide = state.range(0) == 16;
    for (auto _ : state)
    {
        cv::Mat in = source, out;
        if (wide)
            source.convertTo(in, CV_32FC3);
        cv::bilateralFilter(in, out, 9, wide ? 40 * 257.0 : 40.0, 2.4);
        if (wide)
            out.convertTo(out, CV_16UC3);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER(BM_noise_reduction_opencv, BM_opencv_bilateral)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

cv::Mat detail_sharpen_kernel()
{
    detail_kernel kernel;
    build_sharpen_kernel(bench_detail_radius, 1, &kernel);
    cv::Mat k(9, 9, CV_32F);
    for (int i = 0; i < 81; i++)
        k.at<float>(i / 9, i % 9) = float(kernel.weights[size_t(i)]) / 255.0f;
    return k;
}

void BM_opencv_filter2d_9x9(benchmark::State &state)
{
    const cv::Mat source = detail_opencv_source(state.range(0));
    const cv::Mat kernel = detail_sharpen_kernel();
    for (auto _ : state)
    {
        cv::Mat out;
        cv::filter2D(source, out, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_sharpen_stage_opencv, BM_opencv_filter2d_9x9)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

std::string detail_magick_input()
{
    static std::string name;
    if (name.empty())
    {
        const std::string path = bench_folder() + "/detail8.ppm";
        if (!write_bench_pnm(path, detail_source(8)))
            name = path;
    }
    return name;
}

void time_magick(benchmark::State &state, std::vector<std::string> args)
{
    const std::string in = detail_magick_input();
    if (in.empty())
    {
        state.SkipWithError("the input file could not be written");
        return;
    }
    args.insert(args.begin(), {"/usr/bin/convert", in});
    args.push_back(bench_folder() + "/detail_out.ppm");
    time_child(state, args);
}

void BM_sharpen_stage_magick(benchmark::State &state)
{
    detail_kernel kernel;
    build_sharpen_kernel(bench_detail_radius, 1, &kernel);
    std::string text = "9x9:";
    for (size_t i = 0; i < kernel.weights.size(); i++)
    {
        char number[32];
        std::snprintf(number, sizeof number, "%s%.6f", i ? "," : "", kernel.weights[i] / 255.0);
        text += number;
    }
    time_magick(state, {"-morphology", "Convolve", text});
}
// The 8-bit picture, beside the rows of that depth.
BENCHMARK(BM_sharpen_stage_magick)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_speck_removal_magick(benchmark::State &state)
{
    time_magick(state, {"-despeckle"});
}
BENCHMARK(BM_speck_removal_magick)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_magick_detail_copy_only(benchmark::State &state)
{
    time_magick(state, {});
}
BENCHMARK(BM_magick_detail_copy_only)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

} // namespace
