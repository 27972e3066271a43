// The sharpening filters on the photograph-like 6000 x 4000 picture on all cores, beside their
// references in the same run: OpenCV's GaussianBlur + addWeighted (sigma^2 = 2r(r+1)/3, the
// tent of radius r), filter2D with the 3 x 3 sharpening kernel and a guided filter made of its
// box filters (the self-guided filter, as ximgproc's guidedFilter computes it); libvips' sharpen
// and gaussblur + subtract + linear and ImageMagick's -unsharp run as child programs beside a
// plain copy of the same file, so that the filter's own share shows as the difference.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "foundation/args.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"
#include "transformations/sharpen/sharpen_core.h"
#include "transformations/tone/adjust_services.h"
#include "transformations/transformation_table.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

// Any value other than 16 selects the 8-bit picture. The reference is to a picture shared by the
// benchmarks, so callers read from it and write elsewhere.
const pixel_buffer &source_of(int64_t bits)
{
    return get_photo_like(bits == 16 ? pixel_type_rgb48 : pixel_type_rgb24);
}

// 2r(r+1)/3 is the variance of two passes of a box 2r+1 samples wide, which together form the
// tent. For radius 2 each box of 5 has variance 2, the sum is 4 and sigma is 2; radius 20 gives
// sqrt(280), about 16.73.
double sigma_of(int64_t radius)
{
    return std::sqrt(2.0 * double(radius) * double(radius + 1) / 3.0);
}

// The sources as top-level images for the run entries, made once.
struct sharpen_images
{
    image *source8 = nullptr, *source16 = nullptr, *output8 = nullptr, *output16 = nullptr;
};

// Built on the first call and kept for the rest of the process; source8 doubles as the "already
// built" mark. The run entries take image nodes rather than bare buffers, so both pictures are
// copied into nodes of their own here.
sharpen_images &images()
{
    static sharpen_images im;
    if (im.source8)
        return im;
    create_image_root();
    create_top_level_image(&im.source8, 0, 0, 0, 0, bypass_top_level, u"Source 8");
    create_top_level_image(&im.source16, 0, 0, 0, 0, bypass_top_level, u"Source 16");
    copy_pixel_buffer(&source_of(8), &im.source8->output);
    copy_pixel_buffer(&source_of(16), &im.source16->output);
    insert_image_after(&im.output8, im.source8, 1, 0, 1, 0, bypass_active, u"Sharpen 8");
    insert_image_after(&im.output16, im.source16, 1, 0, 1, 0, bypass_active, u"Sharpen 16");
    return im;
}

// A command line through the table's run entry, as a replay runs it.
void time_line(benchmark::State &state, const std::u16string &line)
{
    // Fetched before the timing loop, so building the images and copying the pictures is not
    // measured. The bit depth comes from range(0), so a benchmark that calls time_line has to be
    // registered with it as first argument.
    sharpen_images &im = images();
    const bool wide = state.range(0) == 16;
    arg_list args;
    split_args(&args, line.c_str());
    // The first word of the line is the command's name. It stays in the token list handed to the
    // run entry, so the entry sees the whole line.
    const transformation_entry *row = find_transformation(args.tokens[0]);
    for (auto _ : state)
    {
        // An unknown command or a row with no run entry is caught before the call; a nonzero
        // result counts as failure.
        if (!row || !row->run || row->run(wide ? im.source16 : im.source8, wide ? im.output16 : im.output8,
                                          args.count, args.tokens))
            state.SkipWithError("the run failed");
        benchmark::ClobberMemory();
    }
    // Each iteration reads the same tokens, so they are released only after the loop.
    free_args(&args);
}

// ---- ours ------------------------------------------------------------------------------------

// Arguments: bits, radius.  Thresholds 0.04, limits 0.1, strength 1: the defaults.
void BM_unsharp_mask(benchmark::State &state)
{
    const pixel_buffer &in = source_of(state.range(0));
    // Starts empty, is handed to each iteration again and is freed once at the end.
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (apply_unsharp_mask(&in, &out, int32_t(state.range(1)), 0.04, 0.04, 1.0, 0.1, 0.1))
            state.SkipWithError("unsharp mask failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
}
// Each pair arrives as range(0) and range(1). Wall-clock time is used because the work is spread
// over several threads, which the CPU time of the calling thread would not show.
BENCHMARK(BM_unsharp_mask)
    ->Args({8, 2})
    ->Args({8, 20})
    ->Args({8, 40})
    ->Args({16, 2})
    ->Args({16, 20})
    ->Args({16, 40})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_sharpen(benchmark::State &state)
{
    const pixel_buffer &in = source_of(state.range(0));
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (sharpen_image(&in, &out, 0, 0.2, 0.2, 0, 1.0, false))
            state.SkipWithError("sharpen failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
}
BENCHMARK(BM_sharpen)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Multipass Sharpen's default pass: radius 5, threshold 100, the guided filter.
void BM_multipass_default_pass(benchmark::State &state)
{
    const pixel_buffer &in = source_of(state.range(0));
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (sharpen_single_pass(&in, &out, 5, 100, 1.5, 0.04, 0.04, 0.1, 0.1, 1))
            state.SkipWithError("pass failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
}
BENCHMARK(BM_multipass_default_pass)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_high_pass(benchmark::State &state)
{
    // The radius has to stay equal to the one in sigma_of(3) in the OpenCV and vips high-pass
    // rows, or the rows no longer compare the same blur.
    time_line(state, u"high_pass 0 radius 3");
}
BENCHMARK(BM_high_pass)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_dehaze(benchmark::State &state)
{
    time_line(state, u"dehaze 0 haze_color c8c8c8 strength 0.65 exposure 0 remove 1");
}
BENCHMARK(BM_dehaze)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_dehalo(benchmark::State &state)
{
    time_line(state, u"dehalo 0 remove 2 radius 1 halo_threshold 0.05 difference_threshold 0.05 halo_detect 0");
}
BENCHMARK(BM_dehalo)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_copy_floor(benchmark::State &state)
{
    bench_copy_floor(state, source_of(state.range(0)));
}
BENCHMARK(BM_copy_floor)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- references ------------------------------------------------------------------------------

#ifdef LUMORA_BENCH_OPENCV
cv::Mat opencv_source(int64_t bits)
{
    // Copies the picture into one Mat, upside down: rows[0] lands in Mat row bench_height - 1. It
    // relies on the picture being exactly bench_width x bench_height with 3 or 6 bytes a pixel.
    // Callers do this before their loops, so the copy is not timed.
    const pixel_buffer &in = source_of(bits);
    cv::Mat m(bench_height, bench_width, bits == 16 ? CV_16UC3 : CV_8UC3);
    const size_t bytes = size_t(bench_width) * (bits == 16 ? 6 : 3);
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(m.ptr(bench_height - 1 - y), in.rows[y], bytes);
    return m;
}

// Arguments: bits, radius; out = 2 in - blur(in).
void BM_opencv_unsharp(benchmark::State &state)
{
    const cv::Mat source = opencv_source(state.range(0));
    const double sigma = sigma_of(state.range(1));
    for (auto _ : state)
    {
        cv::Mat blurred, out;
        // A size of 0 x 0 makes OpenCV derive the kernel size from sigma.
        cv::GaussianBlur(source, blurred, cv::Size(0, 0), sigma);
        // The same as in + (in - blur), an amount of 1. A pixel of 200 over a blur of 180 becomes
        // 220; 250 over 200 would be 300 and saturates at 255 in 8 bits.
        cv::addWeighted(source, 2.0, blurred, -1.0, 0, out);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER(BM_unsharp_mask_opencv, BM_opencv_unsharp)
    ->Args({8, 2})
    ->Args({8, 20})
    ->Args({8, 40})
    ->Args({16, 2})
    ->Args({16, 20})
    ->Args({16, 40})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_opencv_filter2d_sharpen(benchmark::State &state)
{
    const cv::Mat source = opencv_source(state.range(0));
    // The weights add up to 2 - 4 x 0.25 = 1, so flat areas keep their level. A centre of 100
    // among neighbours of 80 becomes 200 - 80 = 120.
    const cv::Mat kernel = (cv::Mat_<float>(3, 3) << 0, -0.25f, 0, -0.25f, 2, -0.25f, 0, -0.25f, 0);
    for (auto _ : state)
    {
        cv::Mat out;
        // Depth -1 keeps the source's depth, the anchor (-1, -1) is the kernel's centre, and edge
        // pixels are repeated outwards.
        cv::filter2D(source, out, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_sharpen_opencv, BM_opencv_filter2d_sharpen)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The self-guided filter of radius 5 and eps (100/510)^2 on every channel, from box filters,
// with the sharpening step after it as one more addWeighted.
void BM_opencv_guided_filter(benchmark::State &state)
{
    const cv::Mat source = opencv_source(state.range(0));
    // Brings both depths to 0..1, so that one eps suits both.
    const double scale = state.range(0) == 16 ? 1.0 / 65535 : 1.0 / 255;
    const float eps = float((100.0 / 510) * (100.0 / 510));
    // Radius 5 gives a window of 2 x 5 + 1 = 11 samples a side.
    const cv::Size box(11, 11);
    for (auto _ : state)
    {
        cv::Mat i, mean_i, mean_ii, var, a, b, mean_a, mean_b, q, out;
        source.convertTo(i, CV_32FC3, scale);
        cv::boxFilter(i, mean_i, CV_32F, box);
        cv::boxFilter(i.mul(i), mean_ii, CV_32F, box);
        // Variance in the window as the mean of the squares minus the square of the mean.
        var = mean_ii - mean_i.mul(mean_i);
        // a nears 1 where the variance is far above eps (edges are kept) and 0 in flat areas (they
        // are smoothed); a variance equal to eps, about 0.038, gives 0.5. Scalar::all is needed
        // because a plain number would reach only the first channel. Eps also keeps the divisor
        // from being zero in flat areas.
        cv::divide(var, var + cv::Scalar::all(eps), a);
        b = mean_i - a.mul(mean_i);
        cv::boxFilter(a, mean_a, CV_32F, box);
        cv::boxFilter(b, mean_b, CV_32F, box);
        q = mean_a.mul(i) + mean_b;
        // Equals i + 0.5 (i - q): a pixel of 0.6 over a filtered 0.5 becomes 0.65. Writing into q
        // is fine because the sum is taken element by element.
        cv::addWeighted(i, 1.5, q, -0.5, 0, q);
        // Undoes the scaling and saturates values that the sharpening pushed out of range.
        q.convertTo(out, source.type(), 1 / scale);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_multipass_default_pass_opencv, BM_opencv_guided_filter)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// High Pass: in - blur(in) + mid level.
void BM_opencv_high_pass(benchmark::State &state)
{
    const cv::Mat source = opencv_source(state.range(0));
    // The offset keeps negative differences, which would otherwise clamp to 0: 100 over a blur of
    // 110 gives 118 in 8 bits.
    const double mid = state.range(0) == 16 ? 32768 : 128;
    for (auto _ : state)
    {
        cv::Mat blurred, out;
        cv::GaussianBlur(source, blurred, cv::Size(0, 0), sigma_of(3));
        cv::addWeighted(source, 1.0, blurred, -1.0, mid, out);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_high_pass_opencv, BM_opencv_high_pass)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

// Takes at least three arguments. The input file is args[1] for convert and args[2] for vips,
// after the subcommand, so both places are tested; an empty string there means that the input
// could not be prepared.
void time_tool(benchmark::State &state, const std::vector<std::string> &args)
{
    if (args[2].empty() || args[1].empty())
    {
        state.SkipWithError("the reference program or its input is missing");
        return;
    }
    time_child(state, args);
}

std::string vips_input(int64_t bits)
{
    return get_vips_copy(source_of(bits), bits == 16 ? "in16" : "in8");
}

// Arguments: bits, radius.
void BM_unsharp_mask_vips(benchmark::State &state)
{
    time_tool(state, {"vips", "sharpen", vips_input(state.range(0)), bench_folder() + "/out.v", "--sigma",
                      std::to_string(sigma_of(state.range(1)))});
}
BENCHMARK(BM_unsharp_mask_vips)
    ->Args({8, 2})
    ->Args({8, 20})
    ->Args({16, 2})
    ->Args({16, 20})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// High Pass as three vips commands on the same file, each a separate run.
void BM_vips_high_pass(benchmark::State &state)
{
    const std::string in = vips_input(state.range(0)), folder = bench_folder();
    if (in.empty())
    {
        state.SkipWithError("libvips's vips program is not installed");
        return;
    }
    // The three child processes are timed as one sum, including their start-up and the
    // intermediate files blur.v and diff.v.
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        // Each command reads what the one before wrote, so the || chain stops at the first
        // failure. The subtraction yields signed values; linear then multiplies by 1 and adds the
        // mid level.
        const bool failed =
            run_child({"vips", "gaussblur", in, folder + "/blur.v", std::to_string(sigma_of(3))}) ||
            run_child({"vips", "subtract", in, folder + "/blur.v", folder + "/diff.v"}) ||
            run_child({"vips", "linear", folder + "/diff.v", folder + "/out.v", "1",
                       state.range(0) == 16 ? "32768" : "128", "--uchar"});
        if (failed)
        {
            state.SkipWithError("vips failed");
            // SkipWithError does not leave the function by itself.
            return;
        }
        // UseManualTime reports only what is set here, in seconds.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_vips_high_pass)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_vips_copy_floor(benchmark::State &state)
{
    time_tool(state, {"vips", "copy", vips_input(state.range(0)), bench_folder() + "/out.v"});
}
BENCHMARK(BM_vips_copy_floor)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// ImageMagick reads and writes PPM; its -unsharp takes radius 0 (chosen from sigma), sigma,
// amount 1 and threshold 0.
std::string magick_input(int64_t bits)
{
    // One cached path per depth: index 0 for 8 bits, 1 for 16.
    static std::string names[2];
    std::string &name = names[bits == 16];
    if (name.empty())
    {
        const std::string path = bench_folder() + (bits == 16 ? "/in16.ppm" : "/in8.ppm");
        // The path is remembered only when the write returns 0. After a failure the name stays
        // empty, time_tool skips the row, and the next call tries the write again.
        if (!write_bench_pnm(path, source_of(bits)))
            name = path;
    }
    return name;
}

void BM_unsharp_mask_magick(benchmark::State &state)
{
    char geometry[64];
    // Radius 2 gives "0x2.0000+1+0".
    std::snprintf(geometry, sizeof geometry, "0x%.4f+1+0", sigma_of(state.range(1)));
    time_tool(state, {"/usr/bin/convert", magick_input(state.range(0)), "-unsharp", geometry,
                      bench_folder() + "/out.ppm"});
}
BENCHMARK(BM_unsharp_mask_magick)
    ->Args({8, 2})
    ->Args({8, 20})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

void BM_magick_copy_only(benchmark::State &state)
{
    // Reading and writing the same PPM without a filter; subtract this row from the -unsharp row
    // of the same depth to get the filter's share.
    time_tool(state, {"/usr/bin/convert", magick_input(state.range(0)), bench_folder() + "/out.ppm"});
}
BENCHMARK(BM_magick_copy_only)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

} // namespace
