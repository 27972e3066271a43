// Resampling and quarter turns of a photograph-like 6000 x 4000 RGB 8-bit image on all cores,
// beside the multi-threaded copy of the same bytes (the floor), OpenCV's resize and rotate and
// vips resize on the same pixels.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>

#include "bench/support/bench_support.h"
#include "image/orientation.h"
#include "image/pixel_buffer.h"
#include "image/pixel_primitives.h"
#include "image/resample.h"
#include "image/row_jobs.h"
#include "image/strip_runner.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace
{

void report_resample_bytes(benchmark::State &state, int64_t out_pixels)
{
    state.SetBytesProcessed(state.iterations() * 3 * (int64_t(bench_width) * bench_height + out_pixels));
}

void BM_resample_copy_floor(benchmark::State &state)
{
    bench_copy_floor(state, get_photo_like(pixel_type_rgb24));
}
BENCHMARK(BM_resample_copy_floor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_resample(benchmark::State &state, int method, double parameter, double scale)
{
    const pixel_buffer &source = get_photo_like(pixel_type_rgb24);
    const int w = int(bench_width * scale), h = int(bench_height * scale);
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (resample_image(&source, &out, w, h, 300, method, parameter, false))
            state.SkipWithError("resample failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
    report_resample_bytes(state, int64_t(w) * h);
}
BENCHMARK_CAPTURE(BM_resample, half_lanczos3, int(resample_lanczos3), 0.0, 0.5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_resample, double_bicubic, int(resample_bicubic), -0.75, 2.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_resample, half_bilinear, int(resample_bilinear), 0.0, 0.5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_resample, tenth_bicubic, int(resample_bicubic), -1.0, 0.1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Gray 8-bit to half size, beside OpenCV below.
void BM_resample_gray8(benchmark::State &state, int method)
{
    const pixel_buffer &source = get_photo_like(pixel_type_gray8);
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (resample_image(&source, &out, bench_width / 2, bench_height / 2, 300, method, -0.5, false))
            state.SkipWithError("resample failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
}
BENCHMARK_CAPTURE(BM_resample_gray8, half_bilinear, int(resample_bilinear))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_resample_gray8, half_bicubic, int(resample_bicubic))->Unit(benchmark::kMillisecond)->UseRealTime();

// The shrinks of slides and panes: a 24 MP picture into 1800 x 1200 and into a tenth, in RGB 8
// and RGB 16 (OpenCV's area mean of the same sizes below).
void BM_shrink(benchmark::State &state, uint32_t type, int width)
{
    const pixel_buffer &source = get_photo_like(type);
    const int h = int(int64_t(width) * bench_height / bench_width);
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (resample_image(&source, &out, width, h, 300, resample_bilinear, 0, false))
            state.SkipWithError("resample failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
}
BENCHMARK_CAPTURE(BM_shrink, rgb8_slide, pixel_type_rgb24, 1800)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_shrink, rgb16_slide, pixel_type_rgb48, 1800)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_shrink, rgb8_tenth, pixel_type_rgb24, 600)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rows of the speed table: argument 0 runs on all cores, 1 on one thread; each has its
// OpenCV peer below with the same argument.
void BM_table_resample(benchmark::State &state, int method, double parameter, double scale)
{
    set_processor_count(int32_t(state.range(0)));
    BM_resample(state, method, parameter, scale);
    set_processor_count(0);
}
#define LUMORA_TABLE(name, ...)                                                                                        \
    BENCHMARK_CAPTURE(name, __VA_ARGS__)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(0)->Arg(1)
LUMORA_TABLE(BM_table_resample, up2_bilinear, int(resample_bilinear), 0.0, 2.0);
LUMORA_TABLE(BM_table_resample, up2_bicubic, int(resample_bicubic), -0.5, 2.0);
LUMORA_TABLE(BM_table_resample, down2_nearest, int(resample_nearest), 0.0, 0.5);
LUMORA_TABLE(BM_table_resample, down2_bilinear, int(resample_bilinear), 0.0, 0.5);
LUMORA_TABLE(BM_table_resample, down2_bicubic, int(resample_bicubic), -0.5, 0.5);
LUMORA_TABLE(BM_table_resample, down2_lanczos3, int(resample_lanczos3), 0.0, 0.5);

// A rectangle turned by 7 degrees read row by row, as Crop reads it: the image's own size,
// centred, corners outside the image filled.
struct turned_job
{
    const pixel_buffer *in;
    pixel_buffer *out;
    double c, s;
};
uint8_t turned_rows(int32_t first, int32_t last, void *data)
{
    auto *j = static_cast<turned_job *>(data);
    const double cx = (j->in->width - 1) / 2.0, cy = (j->in->height - 1) / 2.0;
    const int32_t w = j->out->width;
    for (int32_t y = first; y <= last; y++)
    {
        const double dy = y - cy, x0 = cx + (-cx) * j->c - dy * j->s, y0 = cy + (-cx) * j->s + dy * j->c;
        const double x1 = cx + cx * j->c - dy * j->s, y1 = cy + cx * j->s + dy * j->c;
        int a, b;
        sample_line_rgb24(j->in, x0, y0, x1, y1, j->out->rows[y], w, 0, 0, 0, &a, &b);
    }
    return 0;
}
void BM_turned_crop(benchmark::State &state)
{
    set_processor_count(int32_t(state.range(0)));
    const pixel_buffer &source = get_photo_like(pixel_type_rgb24);
    pixel_buffer out{};
    alloc_pixel_buffer(&out, pixel_type_rgb24, bench_width, bench_height, 300);
    const double angle = 7 * 3.14159265358979323846 / 180;
    turned_job job{&source, &out, std::cos(angle), std::sin(angle)};
    for (auto _ : state)
    {
        run_image_rows(bench_height, turned_rows, &job);
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
    set_processor_count(0);
    report_resample_bytes(state, int64_t(bench_width) * bench_height);
}
BENCHMARK(BM_turned_crop)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(0)->Arg(1);

void BM_orientation(benchmark::State &state, bool (*turn)(const pixel_buffer *, pixel_buffer *))
{
    const pixel_buffer &source = get_photo_like(pixel_type_rgb24);
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (turn(&source, &out))
            state.SkipWithError("turn failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
    report_resample_bytes(state, int64_t(bench_width) * bench_height);
}
BENCHMARK_CAPTURE(BM_orientation, rotate_90_cw, rotate_pixel_buffer_90_cw)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_orientation, rotate_90_ccw, rotate_pixel_buffer_90_ccw)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_orientation, rotate_180, rotate_pixel_buffer_180)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_orientation, transpose, transpose_pixel_buffer)->Unit(benchmark::kMillisecond)->UseRealTime();

// vips's whole run on its mapped file: the resize and the write of the result, beside a copy
// that only reads and writes, so that the resize's own share shows as the difference.
void BM_vips(benchmark::State &state, const char *kernel)
{
    const std::string in = get_vips_copy(get_photo_like(pixel_type_rgb24), "resample");
    if (in.empty())
    {
        state.SkipWithError("vips is not installed");
        return;
    }
    const std::string out = bench_folder() + "/resampled.v";
    if (kernel)
        time_child(state, {"vips", "resize", in, out, "0.5", "--kernel", kernel});
    else
        time_child(state, {"vips", "copy", in, out});
}
BENCHMARK_CAPTURE(BM_vips, resize_half_lanczos3, "lanczos3")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_vips, resize_half_linear, "linear")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_vips, resize_half_cubic, "cubic")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_vips, resize_half_nearest, "nearest")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_vips, copy, nullptr)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

#ifdef LUMORA_BENCH_OPENCV
void BM_opencv_resize(benchmark::State &state, int interpolation, double scale)
{
    const pixel_buffer &picture = get_photo_like(pixel_type_rgb24);
    cv::Mat source(bench_height, bench_width, CV_8UC3);
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(source.ptr(bench_height - 1 - y), picture.rows[y], size_t(3) * bench_width);
    const cv::Size size(int(bench_width * scale), int(bench_height * scale));
    for (auto _ : state)
    {
        cv::Mat out;
        cv::resize(source, out, size, 0, 0, interpolation);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
    report_resample_bytes(state, int64_t(size.width) * size.height);
}
BENCHMARK_CAPTURE(BM_opencv_resize, double_cubic, int(cv::INTER_CUBIC), 2.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_opencv_resize, half_lanczos4, int(cv::INTER_LANCZOS4), 0.5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_opencv_resize, half_area, int(cv::INTER_AREA), 0.5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_opencv_resize, slide_area, int(cv::INTER_AREA), 0.3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_opencv_resize, tenth_area, int(cv::INTER_AREA), 0.1)->Unit(benchmark::kMillisecond)->UseRealTime();

cv::Mat get_opencv_picture()
{
    const pixel_buffer &picture = get_photo_like(pixel_type_rgb24);
    cv::Mat source(bench_height, bench_width, CV_8UC3);
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(source.ptr(bench_height - 1 - y), picture.rows[y], size_t(3) * bench_width);
    return source;
}

void BM_table_opencv_resize(benchmark::State &state, int interpolation, double scale)
{
    cv::setNumThreads(state.range(0) == 1 ? 1 : -1);
    const cv::Mat source = get_opencv_picture();
    const cv::Size size(int(bench_width * scale), int(bench_height * scale));
    for (auto _ : state)
    {
        cv::Mat out;
        cv::resize(source, out, size, 0, 0, interpolation);
        benchmark::DoNotOptimize(out.data);
    }
    cv::setNumThreads(-1);
    report_resample_bytes(state, int64_t(size.width) * size.height);
}
LUMORA_TABLE(BM_table_opencv_resize, up2_linear, int(cv::INTER_LINEAR), 2.0);
LUMORA_TABLE(BM_table_opencv_resize, up2_cubic, int(cv::INTER_CUBIC), 2.0);
LUMORA_TABLE(BM_table_opencv_resize, down2_nearest, int(cv::INTER_NEAREST), 0.5);
LUMORA_TABLE(BM_table_opencv_resize, down2_linear, int(cv::INTER_LINEAR), 0.5);
LUMORA_TABLE(BM_table_opencv_resize, down2_cubic, int(cv::INTER_CUBIC), 0.5);
LUMORA_TABLE(BM_table_opencv_resize, down2_lanczos4, int(cv::INTER_LANCZOS4), 0.5);
LUMORA_TABLE(BM_table_opencv_resize, down2_area, int(cv::INTER_AREA), 0.5);

void BM_opencv_resize_gray8(benchmark::State &state, int interpolation)
{
    const pixel_buffer &picture = get_photo_like(pixel_type_gray8);
    cv::Mat source(bench_height, bench_width, CV_8UC1);
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(source.ptr(y), picture.rows[y], size_t(bench_width));
    for (auto _ : state)
    {
        cv::Mat out;
        cv::resize(source, out, cv::Size(bench_width / 2, bench_height / 2), 0, 0, interpolation);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_CAPTURE(BM_opencv_resize_gray8, half_linear, int(cv::INTER_LINEAR))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_opencv_resize_gray8, half_cubic, int(cv::INTER_CUBIC))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_opencv_turned(benchmark::State &state)
{
    cv::setNumThreads(state.range(0) == 1 ? 1 : -1);
    const cv::Mat source = get_opencv_picture();
    const cv::Mat turn =
        cv::getRotationMatrix2D(cv::Point2f((bench_width - 1) / 2.0f, (bench_height - 1) / 2.0f), 7.0, 1.0);
    for (auto _ : state)
    {
        cv::Mat out;
        cv::warpAffine(source, out, turn, source.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(out.data);
    }
    cv::setNumThreads(-1);
    report_resample_bytes(state, int64_t(bench_width) * bench_height);
}
BENCHMARK(BM_opencv_turned)->Unit(benchmark::kMillisecond)->UseRealTime()->Arg(0)->Arg(1);

void BM_opencv_rotate_90(benchmark::State &state)
{
    const pixel_buffer &picture = get_photo_like(pixel_type_rgb24);
    cv::Mat source(bench_height, bench_width, CV_8UC3);
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(source.ptr(bench_height - 1 - y), picture.rows[y], size_t(3) * bench_width);
    for (auto _ : state)
    {
        cv::Mat out;
        cv::rotate(source, out, cv::ROTATE_90_CLOCKWISE);
        benchmark::DoNotOptimize(out.data);
    }
    report_resample_bytes(state, int64_t(bench_width) * bench_height);
}
BENCHMARK(BM_opencv_rotate_90)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace
