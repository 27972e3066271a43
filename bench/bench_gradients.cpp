// The gradient engine on the photo-like 24-megapixel picture on all cores: linear Fill and
// Filter at 8 and 16 bits beside the copy floor, antialias 4 beside ImageMagick's gradient
// multiplied over the picture, and the oval and sweep positions beside OpenCV's cartToPolar
// and a look-up table.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "image/pixel_buffer.h"
#include "transformations/generated/gradient_render.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

void BM_gradient_copy_floor(benchmark::State &state, uint32_t type)
{
    bench_copy_floor(state, get_photo_like(type));
}
BENCHMARK_CAPTURE(BM_gradient_copy_floor, rgb24, pixel_type_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_gradient_copy_floor, rgb48, pixel_type_rgb48)->Unit(benchmark::kMillisecond)->UseRealTime();

// kind 0 linear (down the picture), 1 oval, 2 sweep, 3 linear corner to corner.
void BM_gradient(benchmark::State &state, uint32_t type, int kind, int operation, int oversample)
{
    const pixel_buffer &photo = get_photo_like(type);
    std::unique_ptr<gradient_settings> g(new gradient_settings{});
    set_gradient_defaults(g.get());
    g->operation = operation, g->oversample = oversample;
    gradient_shape shape{};
    if (kind == 0)
        set_linear_shape(&shape, &photo, 0.5, 1, 0.5, 0);
    else if (kind == 3)
        set_linear_shape(&shape, &photo, 0, 0, 1, 1);
    else if (kind == 1)
        set_oval_shape(&shape, &photo, 0, 0, 1, 1, 0.3, 1, 0);
    else
        set_sweep_shape(&shape, &photo, 0.5, 0.5, 0);
    pixel_buffer out{};
    for (auto _ : state)
        if (process_gradient(&photo, &out, g.get(), &shape, nullptr, false, u"Gradient", nullptr, 0))
            state.SkipWithError("gradient failed");
    free_pixel_buffer(&out);
}
BENCHMARK_CAPTURE(BM_gradient, linear_fill_rgb24, pixel_type_rgb24, 0, 0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_gradient, linear_filter_rgb24, pixel_type_rgb24, 0, 1, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_gradient, linear_fill_rgb48, pixel_type_rgb48, 0, 0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_gradient, linear_filter_rgb48, pixel_type_rgb48, 0, 1, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_gradient, diagonal_fill_rgb24, pixel_type_rgb24, 3, 0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_gradient, diagonal_filter_rgb24, pixel_type_rgb24, 3, 1, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_gradient, diagonal_filter_rgb48, pixel_type_rgb48, 3, 1, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_gradient, linear_multiply_aa4_rgb24, pixel_type_rgb24, 0, 1, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_gradient, oval_filter_rgb24, pixel_type_rgb24, 1, 1, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_gradient, sweep_filter_rgb24, pixel_type_rgb24, 2, 1, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_gradient, sweep_fill_rgb24, pixel_type_rgb24, 2, 0, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ImageMagick: a vertical gradient multiplied over the picture, the whole program timed beside its
// floor, the same program reading the picture and writing it unchanged.
void BM_gradient_magick(benchmark::State &state)
{
    static std::string path;
    if (path.empty())
    {
        path = bench_folder() + "/gradient_photo.ppm";
        if (write_bench_pnm(path, get_photo_like(pixel_type_rgb24)))
        {
            state.SkipWithError("cannot write the picture");
            return;
        }
    }
    const std::string out = bench_folder() + "/gradient_out.ppm";
    const std::vector<std::string> floor = {"convert", path, out};
    child_run how;
    how.floor = &floor;
    time_child(state,
               {"convert", path, "(", "-size", "6000x4000", "gradient:black-white", ")", "-compose", "Multiply",
                "-composite", out},
               how);
}
BENCHMARK(BM_gradient_magick)
    ->Name("BM_gradient_magick/linear_filter_rgb24")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

#ifdef LUMORA_BENCH_OPENCV
// OpenCV: the polar radius and angle of every pixel, then a table look-up into 8 bits: the sweep.
void BM_opencv_polar_lut(benchmark::State &state)
{
    cv::Mat x(4000, 6000, CV_32F), y(4000, 6000, CV_32F);
    for (int r = 0; r < 4000; r++)
        for (int c = 0; c < 6000; c++)
            x.at<float>(r, c) = float(c - 3000), y.at<float>(r, c) = float(r - 2000);
    cv::Mat table(1, 256, CV_8U);
    for (int i = 0; i < 256; i++)
        table.at<uint8_t>(i) = uint8_t(255 - i);
    for (auto _ : state)
    {
        cv::Mat magnitude, angle, index, out;
        cv::cartToPolar(x, y, magnitude, angle, true);
        angle.convertTo(index, CV_8U, 255.0 / 360.0);
        cv::LUT(index, table, out);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER_CAPTURE(BM_gradient_opencv, sweep_fill_rgb24, BM_opencv_polar_lut)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

} // namespace
