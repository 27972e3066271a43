// Color Zones and the octree colour reduction on photograph-like 6000 x 4000 pictures on all
// cores.  Color Zones' final pass with three zones changed and masks blurred by 20, at 8 and 16
// bits through the run entry, beside the same work in OpenCV (per zone an HSV round trip with a
// LUT, a range mask blurred by GaussianBlur, then the weighted blend).  The palette of 256
// colours with and without diffusion beside ImageMagick's -colors 256 with -dither None and
// FloydSteinberg, whose run that only reads and writes the picture is timed too.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

#include "bench/support/bench_support.h"
#include "foundation/args.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "tests/support/transformation_entries.h"
#include "transformations/color_channels/reduce_colors.h"

namespace
{

struct zone_images
{
    image *source8 = nullptr, *source16 = nullptr, *output = nullptr;
};

zone_images &images()
{
    static zone_images im;
    if (im.source8)
        return im;
    create_image_root();
    create_top_level_image(&im.source8, 0, 0, 0, 0, bypass_top_level, u"Source 8");
    copy_pixel_buffer(&get_photo_like(pixel_type_rgb24), &im.source8->output);
    create_top_level_image(&im.source16, 0, 0, 0, 0, bypass_top_level, u"Source 16");
    copy_pixel_buffer(&get_photo_like(pixel_type_rgb48), &im.source16->output);
    insert_image_after(&im.output, im.source8, 3, 0, 3, 0, bypass_active, u"Output");
    return im;
}

void BM_copy_floor(benchmark::State &state, uint32_t type)
{
    bench_copy_floor(state, get_photo_like(type));
}
BENCHMARK_CAPTURE(BM_copy_floor, rgb24, pixel_type_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_copy_floor, rgb48, pixel_type_rgb48)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Color Zones -----------------------------------------------------------------------------

// Shadows warmed and lifted in HSV, midtones saturated in HSL, highlights of the blue hues
// cooled and darkened; every mask blurred by 20.
const char16_t *const zones_line =
    u"color_zones 0 enable1 1 curve1 3 2 0 0 100 130 255 255 remove1 e0e0e0 add1 e0e8f0 b1 0 mw1 0 w1 3000 bm1 5000 "
    u"blur1 20 enable2 1 saturation2 80 hsl2 1 b2 2000 mw2 4000 w2 6000 bm2 8000 blur2 20 "
    u"enable3 1 curve3 2 2 0 0 255 220 saturation3 -40 remove3 ffffff add3 fff0e0 b3 5000 mw3 7000 w3 10008 "
    u"bm3 10008 hb3 4000 hmw3 5000 hw3 7000 hbm3 8000 blur3 20";

void BM_color_zones(benchmark::State &state, bool wide)
{
    zone_images &im = images();
    arg_list args;
    split_args(&args, zones_line);
    for (auto _ : state)
    {
        if (run_entry_of(u"color_zones")(wide ? im.source16 : im.source8, im.output, args.count, args.tokens))
            state.SkipWithError("the run failed");
        benchmark::ClobberMemory();
    }
    free_args(&args);
}
BENCHMARK_CAPTURE(BM_color_zones, rgb24, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_color_zones, rgb48, true)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef LUMORA_BENCH_OPENCV
cv::Mat opencv_picture(bool wide)
{
    zone_images &im = images();
    const pixel_buffer &b = wide ? im.source16->output : im.source8->output;
    cv::Mat source(bench_height, bench_width, wide ? CV_16UC3 : CV_8UC3);
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(source.ptr(bench_height - 1 - y), b.rows[y], size_t(wide ? 6 : 3) * bench_width);
    return source;
}

// Per zone: HSV, a LUT on S and V (8-bit) or a scale of S and V (16-bit through float), back
// to BGR; a mask of a V range blurred by a Gaussian of the same reach; then the blend of the
// three by their masks.
void BM_opencv_color_zones(benchmark::State &state, bool wide)
{
    const cv::Mat source = opencv_picture(wide);
    cv::Mat tables[3];
    const double saturation[3] = {1.0, 1.3, 0.8}, value[3] = {1.2, 1.0, 0.87};
    const int low[3] = {0, 50, 130}, high[3] = {127, 204, 255};
    for (int k = 0; k < 3; k++)
    {
        tables[k].create(1, 256, CV_8UC3);
        for (int i = 0; i < 256; i++)
            tables[k].at<cv::Vec3b>(0, i) = cv::Vec3b(uint8_t(i), cv::saturate_cast<uint8_t>(i * saturation[k]),
                                                      cv::saturate_cast<uint8_t>(i * value[k]));
    }
    for (auto _ : state)
    {
        cv::Mat sum, weights;
        for (int k = 0; k < 3; k++)
        {
            cv::Mat hsv, adjusted, mask, mask3, weighted;
            if (!wide)
            {
                cv::cvtColor(source, hsv, cv::COLOR_BGR2HSV_FULL);
                cv::LUT(hsv, tables[k], hsv);
                cv::cvtColor(hsv, adjusted, cv::COLOR_HSV2BGR_FULL);
            }
            else
            {
                cv::Mat f;
                source.convertTo(f, CV_32F, 1.0 / 65535);
                cv::cvtColor(f, hsv, cv::COLOR_BGR2HSV);
                cv::multiply(hsv, cv::Scalar(1.0, saturation[k], value[k]), hsv);
                cv::cvtColor(hsv, adjusted, cv::COLOR_HSV2BGR);
            }
            cv::Mat v;
            if (!wide)
                cv::extractChannel(hsv, v, 2);
            else
                cv::extractChannel(hsv, v, 2), v.convertTo(v, CV_8U, 255);
            cv::inRange(v, low[k], high[k], mask);
            cv::GaussianBlur(mask, mask, cv::Size(0, 0), 10);
            mask.convertTo(mask, CV_32F, 1.0 / 255);
            cv::cvtColor(mask, mask3, cv::COLOR_GRAY2BGR);
            adjusted.convertTo(adjusted, CV_32FC3);
            cv::multiply(adjusted, mask3, weighted);
            if (k == 0)
                sum = weighted, weights = mask3;
            else
                sum += weighted, weights += mask3;
        }
        cv::Mat out;
        cv::divide(sum, weights + cv::Scalar::all(1e-6), sum);
        sum.convertTo(out, wide ? CV_16UC3 : CV_8UC3);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER_CAPTURE(BM_color_zones_opencv, rgb24, BM_opencv_color_zones, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_OPENCV_PEER_CAPTURE(BM_color_zones_opencv, rgb48, BM_opencv_color_zones, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

// ---- octree colour reduction -----------------------------------------------------------------

void BM_reduce_colors(benchmark::State &state, bool dither)
{
    const pixel_buffer &source = get_photo_like(pixel_type_rgb24);
    pixel_buffer index;
    clear_pixel_buffer(&index);
    palette_entry palette[256];
    int count = 0;
    for (auto _ : state)
    {
        if (reduce_colors(&source, nullptr, &index, 256, dither, palette, &count, false))
            state.SkipWithError("the reduction failed");
        benchmark::ClobberMemory();
    }
    state.counters["colours"] = count;
    free_pixel_buffer(&index);
}
BENCHMARK_CAPTURE(BM_reduce_colors, no_dither, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_reduce_colors, floyd_steinberg, true)->Unit(benchmark::kMillisecond)->UseRealTime();

// ImageMagick reads and writes the picture as PPM; its copy-only run is that part alone.
void BM_imagemagick_colors(benchmark::State &state, const char *dither)
{
    static std::string picture;
    if (picture.empty())
    {
        picture = bench_folder() + "/zones_photo.ppm";
        if (write_bench_pnm(picture, get_photo_like(pixel_type_rgb24)))
            picture.clear();
    }
    if (picture.empty())
    {
        state.SkipWithError("the picture could not be written");
        return;
    }
    const std::string out = bench_folder() + "/zones_reduced.ppm";
    if (dither)
        time_child(state, {"convert", picture, "-dither", dither, "-colors", "256", out});
    else
        time_child(state, {"convert", picture, out});
}
BENCHMARK_CAPTURE(BM_imagemagick_colors, dither_none, "None")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_imagemagick_colors, floyd_steinberg, "FloydSteinberg")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_imagemagick_colors, copy_only, nullptr)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
