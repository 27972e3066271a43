// The blurs along a direction on the photograph-like 6000 x 4000 picture on all cores, beside
// their references in the same run: OpenCV's turn, row box blurs and turn back for Linear Blur,
// OpenCV's filter2D with the path's kernel for Motion Blur, ImageMagick's rotational blur for
// Spin Blur (its whole run beside a plain copy of the same file).  Zoom Blur has no outside
// equal: its samples per second are set beside Spin Blur's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "bench/support/bench_support.h"
#include "foundation/args.h"
#include "framework/transformation_entry.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "transformations/transformation_table.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

struct directional_images
{
    image *source8 = nullptr, *source16 = nullptr, *output = nullptr;
};

directional_images &images()
{
    static directional_images im;
    if (im.source8)
        return im;
    create_image_root();
    create_top_level_image(&im.source8, 0, 0, 0, 0, bypass_top_level, u"Source 8");
    copy_pixel_buffer(&get_photo_like(pixel_type_rgb24), &im.source8->output);
    create_top_level_image(&im.source16, 0, 0, 0, 0, bypass_top_level, u"Source 16");
    copy_pixel_buffer(&get_photo_like(pixel_type_rgb48), &im.source16->output);
    insert_image_after(&im.output, im.source8, 1, 0, 1, 0, bypass_active, u"Blur");
    return im;
}

void run_line_loop(benchmark::State &state, const std::u16string &line, int64_t bits)
{
    directional_images &im = images();
    const transformation_entry *row = find_transformation(line.substr(0, line.find(u' ')).c_str());
    arg_list args;
    split_args(&args, line.c_str());
    image *source = bits == 16 ? im.source16 : im.source8;
    for (auto _ : state)
    {
        if (!row || !row->run || row->run(source, im.output, args.count, args.tokens))
            state.SkipWithError("run failed");
        benchmark::ClobberMemory();
    }
    free_args(&args);
}

std::u16string number(int64_t v)
{
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

// Arguments: bits, radius, angle.
void BM_linear_blur(benchmark::State &state)
{
    run_line_loop(state, u"linear_blur 0 radius " + number(state.range(1)) + u" angle " + number(state.range(2)),
                  state.range(0));
}
BENCHMARK(BM_linear_blur)
    ->Args({8, 8, 0})
    ->Args({8, 8, 30})
    ->Args({8, 64, 0})
    ->Args({8, 64, 30})
    ->Args({16, 8, 0})
    ->Args({16, 8, 30})
    ->Args({16, 64, 0})
    ->Args({16, 64, 30})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A straight path of 20 points, one pixel apart across (slope 0) or two across and one down
// (slope 1).
std::u16string motion_path(int64_t slope)
{
    std::string text = "motion_blur 0 stepsize 20 amt 1 noffsets 20 offsets";
    for (int i = 0; i < 20; i++)
    {
        // Appended piece by piece: the optimiser misreads a prefixed temporary as an overflow.
        text += ' ';
        text += std::to_string(slope ? 2 * i - 19 : i - 10);
        text += ' ';
        text += std::to_string(slope ? i - 10 : 0);
    }
    return std::u16string(text.begin(), text.end());
}

void BM_motion_blur_20_points(benchmark::State &state)
{
    run_line_loop(state, motion_path(state.range(0)), 8);
}
// The argument is named so that its 1 is not read as one thread.
BENCHMARK(BM_motion_blur_20_points)->ArgName("slope")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A centred line of 15 points one pixel apart across: a 1 x 15 box.
void BM_motion_blur_15_line(benchmark::State &state)
{
    std::string text = "motion_blur 0 stepsize 20 amt 1 noffsets 15 offsets";
    for (int i = -7; i <= 7; i++)
    {
        text += ' ';
        text += std::to_string(i);
        text += " 0";
    }
    run_line_loop(state, std::u16string(text.begin(), text.end()), 8);
}
BENCHMARK(BM_motion_blur_15_line)->Unit(benchmark::kMillisecond)->UseRealTime();

// The samples a centred blur takes over the whole picture, for the rate.
double spin_samples(double degrees)
{
    const double c = degrees * std::numbers::pi / 180, cx = (bench_width - 1) / 2.0, cy = (bench_height - 1) / 2.0;
    double total = 0;
    for (int32_t y = 0; y < bench_height; y++)
        for (int32_t x = 0; x < bench_width; x++)
        {
            const long n = std::lround(std::hypot(x - cx, y - cy) * c);
            total += n < 2 ? 0 : double(n);
        }
    return total;
}

double zoom_samples(double b)
{
    const double cx = (bench_width - 1) / 2.0, cy = (bench_height - 1) / 2.0;
    double total = 0;
    for (int32_t y = 0; y < bench_height; y++)
        for (int32_t x = 0; x < bench_width; x++)
        {
            const long n = std::lround(2 * b * std::hypot(x - cx, y - cy));
            total += n <= 1 ? 0 : double(n);
        }
    return total;
}

void BM_spin_blur_10_degrees(benchmark::State &state)
{
    run_line_loop(state, u"spin_blur 0 blur 10 step_size 0 xc 0.5 yc 0.5", 8);
    state.counters["samples_per_second"] =
        benchmark::Counter(spin_samples(10), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_spin_blur_10_degrees)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_zoom_blur_10_percent(benchmark::State &state)
{
    run_line_loop(state, u"zoom_blur 0 blur 0.1 step_size 0 xc 0.5 yc 0.5 direction 0", 8);
    state.counters["samples_per_second"] =
        benchmark::Counter(zoom_samples(0.1), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_zoom_blur_10_percent)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// ---- references ------------------------------------------------------------------------------

#ifdef LUMORA_BENCH_OPENCV
cv::Mat opencv_source(int64_t bits)
{
    const pixel_buffer &in = get_photo_like(bits == 16 ? pixel_type_rgb48 : pixel_type_rgb24);
    cv::Mat m(bench_height, bench_width, bits == 16 ? CV_16UC3 : CV_8UC3);
    const size_t bytes = size_t(bench_width) * (bits == 16 ? 6 : 3);
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(m.ptr(bench_height - 1 - y), in.rows[y], bytes);
    return m;
}

// Arguments: bits, radius, angle: the picture turned onto a square whose rows run along the
// angle, two row boxes of 2r + 1, turned back.
void BM_opencv_linear_reference(benchmark::State &state)
{
    const cv::Mat source = opencv_source(state.range(0));
    const int r = int(state.range(1));
    const double angle = double(state.range(2));
    const int n = int(std::lround(std::hypot(bench_width + 6.0 * r, bench_height + 6.0 * r))) + 4 * r;
    cv::Mat onto = cv::getRotationMatrix2D(cv::Point2f(bench_width / 2.0f, bench_height / 2.0f), -angle, 1.0);
    onto.at<double>(0, 2) += (n - bench_width) / 2.0;
    onto.at<double>(1, 2) += (n - bench_height) / 2.0;
    cv::Mat back;
    cv::invertAffineTransform(onto, back);
    for (auto _ : state)
    {
        cv::Mat square, once, twice, out;
        cv::warpAffine(source, square, onto, cv::Size(n, n), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        cv::blur(square, once, cv::Size(2 * r + 1, 1));
        cv::blur(once, twice, cv::Size(2 * r + 1, 1));
        cv::warpAffine(twice, out, back, cv::Size(bench_width, bench_height), cv::INTER_LINEAR);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER(BM_linear_blur_opencv, BM_opencv_linear_reference)
    ->Args({8, 8, 0})
    ->Args({8, 8, 30})
    ->Args({8, 64, 0})
    ->Args({8, 64, 30})
    ->Args({16, 8, 0})
    ->Args({16, 8, 30})
    ->Args({16, 64, 0})
    ->Args({16, 64, 30})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The path's kernel: a weight of 1/20 at every point, correlated with the anchor where the
// output pixel is, zero outside the picture.
void BM_opencv_motion_reference(benchmark::State &state)
{
    const cv::Mat source = opencv_source(8);
    const bool slope = state.range(0) != 0;
    const int kw = slope ? 39 : 20, kh = slope ? 20 : 1;
    cv::Mat kernel = cv::Mat::zeros(kh, kw, CV_32F);
    const int ax = slope ? 19 : 9, ay = slope ? 9 : 0;
    for (int i = 0; i < 20; i++)
    {
        const int dx = slope ? 2 * i - 19 : i - 10, dy = slope ? i - 10 : 0;
        kernel.at<float>(ay - dy, ax - dx) += 1.0f / 20;
    }
    for (auto _ : state)
    {
        cv::Mat out;
        cv::filter2D(source, out, -1, kernel, cv::Point(ax, ay), 0, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_motion_blur_20_points_opencv, BM_opencv_motion_reference)
    ->ArgName("slope")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The 15-point line's kernel.
void BM_opencv_motion_15_line(benchmark::State &state)
{
    const cv::Mat source = opencv_source(8);
    const cv::Mat kernel(1, 15, CV_32F, cv::Scalar(1.0f / 15));
    for (auto _ : state)
    {
        cv::Mat out;
        cv::filter2D(source, out, -1, kernel, cv::Point(7, 0), 0, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_motion_blur_15_line_opencv, BM_opencv_motion_15_line)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

std::string photo_file()
{
    static std::string path;
    if (path.empty())
    {
        path = bench_folder() + "/photo8.ppm";
        if (write_bench_pnm(path, get_photo_like(pixel_type_rgb24)))
            path.clear();
    }
    return path;
}

void BM_imagemagick_rotational_blur_10(benchmark::State &state)
{
    time_child(state, {"convert", photo_file(), "-rotational-blur", "10", bench_folder() + "/spun.ppm"});
}
BENCHMARK(BM_imagemagick_rotational_blur_10)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The same run without the filter: reading and writing the file.
void BM_imagemagick_copy(benchmark::State &state)
{
    time_child(state, {"convert", photo_file(), bench_folder() + "/copied.ppm"});
}
BENCHMARK(BM_imagemagick_copy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
