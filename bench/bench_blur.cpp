// The blurs on the photograph-like 6000 x 4000 picture on all cores, with OpenCV's GaussianBlur and
// medianBlur on the same pixels in the same run, and libvips' gaussblur and median run as child
// programs (their whole run, beside a plain copy of the same file, so that the filter's own share
// shows as the difference).  Radius r of the two-pass blur is a Gaussian of sigma^2 = 2r(r+1)/3:
// r = 2 is sigma 2, r = 24 sigma 20.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tests/support/transformation_entries.h"
#include "bench/support/bench_support.h"
#include "foundation/args.h"
#include "framework/transformation_entry.h"
#include "image/blur_engine.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"
#include "transformations/blur/rank_filter.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

// The source as a top-level image for the run entries, made once.
struct bench_images
{
    image *source8 = nullptr, *output = nullptr;
};

bench_images &images()
{
    static bench_images im;
    if (im.source8)
        return im;
    create_image_root();
    create_top_level_image(&im.source8, 0, 0, 0, 0, bypass_top_level, u"Source 8");
    copy_pixel_buffer(&get_photo_like(pixel_type_rgb24), &im.source8->output);
    insert_image_after(&im.output, im.source8, 1, 0, 1, 0, bypass_active, u"Blur");
    return im;
}

const pixel_buffer &source_of(int64_t bits)
{
    return get_photo_like(bits == 16 ? pixel_type_rgb48 : pixel_type_rgb24);
}

// ---- the engine ------------------------------------------------------------------------------

// Arguments: bits, radius.
void BM_blur_two_pass(benchmark::State &state)
{
    const pixel_buffer &in = source_of(state.range(0));
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (blur_two_pass(&in, &out, int32_t(state.range(1)), 0, false, false))
            state.SkipWithError("blur failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
}
BENCHMARK(BM_blur_two_pass)
    ->Args({8, 2})
    ->Args({8, 8})
    ->Args({8, 24})
    ->Args({8, 200})
    ->Args({16, 2})
    ->Args({16, 24})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Gray 8-bit, argument the radius: 2 is sigma 2, 12 sigma 10 (OpenCV's gray blur below).
void BM_blur_two_pass_gray8(benchmark::State &state)
{
    const pixel_buffer &in = get_photo_like(pixel_type_gray8);
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (blur_two_pass(&in, &out, int32_t(state.range(0)), 0, false, false))
            state.SkipWithError("blur failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
}
BENCHMARK(BM_blur_two_pass_gray8)->Arg(2)->Arg(12)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_gaussian_blur_image(benchmark::State &state)
{
    const pixel_buffer &in = source_of(state.range(0));
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (gaussian_blur_image(&in, &out, int32_t(state.range(1)), 0))
            state.SkipWithError("blur failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
}
BENCHMARK(BM_gaussian_blur_image)
    ->Args({8, 2})
    ->Args({8, 24})
    ->Args({16, 2})
    ->Args({16, 24})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void run_entry_loop(benchmark::State &state, transformation_run_entry entry, const char16_t *line)
{
    bench_images &im = images();
    arg_list args;
    split_args(&args, line);
    for (auto _ : state)
    {
        if (entry(im.source8, im.output, args.count, args.tokens))
            state.SkipWithError("run failed");
        benchmark::ClobberMemory();
    }
    free_args(&args);
}

// threads: 0 all cores, 1 one thread (OpenCV's medianBlur beside both runs one thread).
void BM_median_blur_3x3(benchmark::State &state)
{
    set_processor_count(int32_t(state.range(0)));
    run_entry_loop(state, run_entry_of(u"median_blur"), u"median_blur 0 kernel 0");
    set_processor_count(0);
}
BENCHMARK(BM_median_blur_3x3)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_median_blur_5x5(benchmark::State &state)
{
    set_processor_count(int32_t(state.range(0)));
    run_entry_loop(state, run_entry_of(u"median_blur"), u"median_blur 0 kernel 1");
    set_processor_count(0);
}
BENCHMARK(BM_median_blur_5x5)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The histogram median of a square window of side 2r + 1.  Arguments: radius, then threads (0 all
// cores, 1 one thread).  Radius 127 is the last window of 16-bit counts, 128 the first past them.
void BM_rank_filter_median(benchmark::State &state)
{
    const pixel_buffer &in = source_of(8);
    pixel_buffer out{};
    const int32_t r = int32_t(state.range(0));
    set_processor_count(int32_t(state.range(1)));
    for (auto _ : state)
    {
        if (rank_filter_image(&in, &out, r, r, 1024, false, false))
            state.SkipWithError("median failed");
        benchmark::ClobberMemory();
    }
    set_processor_count(0);
    free_pixel_buffer(&out);
}
BENCHMARK(BM_rank_filter_median)
    ->ArgNames({"radius", "threads"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({7, 0})
    ->Args({7, 1})
    ->Args({25, 0})
    ->Args({25, 1})
    ->Args({52, 0})
    ->Args({52, 1})
    ->Args({127, 0})
    ->Args({127, 1})
    ->Args({128, 0})
    ->Args({128, 1})
    ->Args({200, 0})
    ->Args({200, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The median narrowed to the window samples nearest the centre, as Watercolor and the mask
// window's median ask it; no peer does this.  Arguments: radius, share in 1/1024, then threads (0
// all cores, 1 one thread).
void BM_rank_filter_narrowed(benchmark::State &state)
{
    const pixel_buffer &in = source_of(8);
    pixel_buffer out{};
    const int32_t r = int32_t(state.range(0));
    set_processor_count(int32_t(state.range(2)));
    for (auto _ : state)
    {
        if (rank_filter_image(&in, &out, r, r, int32_t(state.range(1)), false, false))
            state.SkipWithError("median failed");
        benchmark::ClobberMemory();
    }
    set_processor_count(0);
    free_pixel_buffer(&out);
}
BENCHMARK(BM_rank_filter_narrowed)
    ->ArgNames({"radius", "share", "threads"})
    ->Args({1, 512, 0})
    ->Args({2, 512, 0})
    ->Args({2, 512, 1})
    ->Args({7, 512, 0})
    ->Args({25, 512, 0})
    ->Args({25, 900, 0})
    ->Args({48, 512, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- references ------------------------------------------------------------------------------

// The sigma of the Gaussian our two-pass blur of radius r makes.
double sigma_of_radius(int64_t r)
{
    return std::sqrt(2.0 * double(r) * double(r + 1) / 3.0);
}

#ifdef LUMORA_BENCH_OPENCV
cv::Mat opencv_source(int64_t bits)
{
    const pixel_buffer &in = source_of(bits);
    cv::Mat m(bench_height, bench_width, bits == 16 ? CV_16UC3 : CV_8UC3);
    const size_t bytes = size_t(bench_width) * (bits == 16 ? 6 : 3);
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(m.ptr(bench_height - 1 - y), in.rows[y], bytes);
    return m;
}

// Arguments: bits, radius of our blur (the Gaussian of the same sigma).
void BM_opencv_gaussian_blur(benchmark::State &state)
{
    const cv::Mat source = opencv_source(state.range(0));
    for (auto _ : state)
    {
        cv::Mat out;
        cv::GaussianBlur(source, out, cv::Size(0, 0), sigma_of_radius(state.range(1)));
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER(BM_blur_two_pass_opencv, BM_opencv_gaussian_blur)
    ->Args({8, 2})
    ->Args({8, 24})
    ->Args({16, 2})
    ->Args({16, 24})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Gray 8-bit, argument the radius of our blur.
void BM_opencv_gaussian_blur_gray8(benchmark::State &state)
{
    const pixel_buffer &in = get_photo_like(pixel_type_gray8);
    cv::Mat source(bench_height, bench_width, CV_8UC1);
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(source.ptr(y), in.rows[y], size_t(bench_width));
    for (auto _ : state)
    {
        cv::Mat out;
        cv::GaussianBlur(source, out, cv::Size(0, 0), sigma_of_radius(state.range(0)));
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER(BM_blur_two_pass_gray8_opencv, BM_opencv_gaussian_blur_gray8)
    ->Arg(2)
    ->Arg(12)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The window's side, or with none the rank filter's radius.  medianBlur runs on one thread at
// every size here, whatever threads it is given, so its rows take no thread argument and stand
// beside both of ours; cpu_per_wall (the process's processor time over the wall time) shows it.
// Radius 200 has no peer: OpenCV 4.6 stops there on an assertion of its 16-bit counts.
void BM_opencv_median_blur(benchmark::State &state, int side)
{
    const cv::Mat source = opencv_source(8);
    if (!side)
        side = int(2 * state.range(0) + 1);
    timespec cpu0{}, cpu1{}, wall0{}, wall1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu0);
    clock_gettime(CLOCK_MONOTONIC, &wall0);
    for (auto _ : state)
    {
        cv::Mat out;
        cv::medianBlur(source, out, side);
        benchmark::DoNotOptimize(out.data);
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu1);
    clock_gettime(CLOCK_MONOTONIC, &wall1);
    const auto seconds = [](const timespec &a, const timespec &b)
    { return double(b.tv_sec - a.tv_sec) + 1e-9 * double(b.tv_nsec - a.tv_nsec); };
    state.counters["cpu_per_wall"] = seconds(cpu0, cpu1) / seconds(wall0, wall1);
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER(BM_median_blur_3x3_opencv, BM_opencv_median_blur, 3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_OPENCV_PEER(BM_median_blur_5x5_opencv, BM_opencv_median_blur, 5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_OPENCV_PEER(BM_rank_filter_median_opencv, BM_opencv_median_blur, 0)
    ->ArgName("radius")
    ->Arg(1)
    ->Arg(7)
    ->Arg(25)
    ->Arg(52)
    ->Arg(127)
    ->Arg(128)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

// `vips operation in out ...` beside its floor, a plain copy of the same file.
void time_vips(benchmark::State &state, const std::vector<std::string> &args, bool one_thread = false)
{
    if (args[2].empty())
    {
        state.SkipWithError("libvips's vips program is not installed");
        return;
    }
    const std::vector<std::string> floor = {"vips", "copy", args[2], args[3]};
    child_run how;
    how.one_thread = one_thread;
    if (args[1] != "copy")
        how.floor = &floor;
    time_child(state, args, how);
}

std::string vips_input(int64_t bits)
{
    return get_vips_copy(source_of(bits), bits == 16 ? "in16" : "in8");
}

// Arguments: bits, radius of our blur.
void BM_blur_two_pass_vips(benchmark::State &state)
{
    time_vips(state, {"vips", "gaussblur", vips_input(state.range(0)), bench_folder() + "/out.v",
                      std::to_string(sigma_of_radius(state.range(1)))});
}
BENCHMARK(BM_blur_two_pass_vips)
    ->Args({8, 2})
    ->Args({8, 24})
    ->Args({16, 2})
    ->Args({16, 24})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// vips has no median of its own: the rank filter of a side x side window at the middle index, on
// the threads the last argument asks for.
void BM_vips_median(benchmark::State &state, int64_t side)
{
    const bool sized = side == 0;
    if (sized)
        side = 2 * state.range(0) + 1;
    time_vips(state,
              {"vips", "rank", vips_input(8), bench_folder() + "/out.v", std::to_string(side), std::to_string(side),
               std::to_string(side * side / 2)},
              state.range(sized ? 1 : 0) == 1);
}
BENCHMARK_CAPTURE(BM_vips_median, 3x3, 3)
    ->Name("BM_median_blur_3x3_vips")
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_vips_median, 5x5, 5)
    ->Name("BM_median_blur_5x5_vips")
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_vips_median, radius, 0)
    ->Name("BM_rank_filter_median_vips")
    ->ArgNames({"radius", "threads"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({7, 0})
    ->Args({7, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// The whole vips run without a filter: its start, reading and writing.
void BM_vips_copy_floor(benchmark::State &state)
{
    time_vips(state, {"vips", "copy", vips_input(state.range(0)), bench_folder() + "/out.v"});
}
BENCHMARK(BM_vips_copy_floor)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
