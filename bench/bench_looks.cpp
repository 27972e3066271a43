// The colour looks on a generated 6000 x 4000 picture on all cores, through their run entries as
// a replay runs them: Posterize at 16 and 64 colours beside ImageMagick's +dither -remap to the
// same palette and on a 64-colour grid beside OpenCV's LUT to the same pixels, Conditional Curve beside OpenCV's HSV round trip with a table, Monochrome's
// defaults and Channel Mixer beside OpenCV's cvtColor to gray and cv::transform (and at 16 bits
// beside the copy), and Filter, Tint (Blend, Soft Light) and Purple Fringe (on a picture without
// fringe hues) beside the multi-threaded copy of the same bytes, at 8 and 16 bits.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"
#include "tests/support/transformation_entries.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

struct looks_images
{
    image *source[2] = {}; // RGB 8, RGB 16
    image *output = nullptr;
    image *green = nullptr; // no fringe hues: greens and yellows only
    std::string ppm_path;
};

looks_images &images()
{
    static looks_images im;
    if (im.source[0])
        return im;
    create_image_root();
    const uint32_t types[2] = {pixel_type_rgb24, pixel_type_rgb48};
    for (int i = 0; i < 2; i++)
    {
        create_top_level_image(&im.source[i], 0, 0, 0, 0, bypass_top_level, u"Source");
        alloc_pixel_buffer(&im.source[i]->output, types[i], bench_width, bench_height, 300);
        fill_photo_like(&im.source[i]->output);
    }
    create_top_level_image(&im.green, 0, 0, 0, 0, bypass_top_level, u"Green");
    copy_pixel_buffer(&im.source[0]->output, &im.green->output);
    for (int32_t y = 0; y < bench_height; y++)
        for (int32_t x = 0; x < bench_width; x++)
            im.green->output.rows[y][3 * x] = 0; // no blue: hues from red through yellow to green
    insert_image_after(&im.output, im.source[0], 1, 0, 2, 2, bypass_active, u"Look");
    im.ppm_path = bench_folder() + "/looks.ppm";
    write_bench_pnm(im.ppm_path, im.source[0]->output);
    return im;
}

void run_line_bench(benchmark::State &state, image *source, const char16_t *command, const std::u16string &line)
{
    looks_images &im = images();
    arg_list args;
    split_args(&args, line.c_str());
    for (auto _ : state)
    {
        if (run_entry_of(command)(source, im.output, args.count, args.tokens))
            state.SkipWithError("run failed");
        benchmark::ClobberMemory();
    }
    free_args(&args);
}

void BM_copy(benchmark::State &state, int depth)
{
    bench_copy_floor(state, images().source[depth]->output);
}
BENCHMARK_CAPTURE(BM_copy, rgb24, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_copy, rgb48, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A palette of n colours spread over the RGB cube, as a line's colour keys.
std::u16string palette_keys(int n)
{
    std::u16string keys;
    for (int k = 0; k < n; k++)
    {
        const int r = (k * 97) % 256, g = (k * 53 + 40) % 256, b = (k * 181 + 90) % 256;
        char16_t text[64];
        format_text(text, u" color%d %x rcolor%d %x", k + 1, r | g << 8 | b << 16, k + 1, r | g << 8 | b << 16);
        keys += text;
    }
    return keys;
}

void BM_posterize(benchmark::State &state)
{
    const int n = int(state.range(0));
    char16_t head[64];
    format_text(head, u"posterize 0 ncolors %d", n);
    run_line_bench(state, images().source[0], u"posterize", head + palette_keys(n));
}
BENCHMARK(BM_posterize)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 64 colours of a 4 x 4 x 4 grid (levels 0, 85, 170, 255): the nearest colour is the nearest
// level per channel, so a table per channel gives the very same pixels.
constexpr int grid_levels[4] = {0, 85, 170, 255};

void BM_posterize_grid64(benchmark::State &state)
{
    std::u16string line = u"posterize 0 ncolors 64";
    for (int k = 0; k < 64; k++)
    {
        const int r = grid_levels[k % 4], g = grid_levels[k / 4 % 4], b = grid_levels[k / 16];
        char16_t text[64];
        format_text(text, u" color%d %x rcolor%d %x", k + 1, r | g << 8 | b << 16, k + 1, r | g << 8 | b << 16);
        line += text;
    }
    run_line_bench(state, images().source[0], u"posterize", line);
}
BENCHMARK(BM_posterize_grid64)->Unit(benchmark::kMillisecond)->UseRealTime();

// ImageMagick maps the same pixels to the same palette, given as a 1-pixel-high image.
void BM_imagemagick_remap(benchmark::State &state)
{
    looks_images &im = images();
    const int n = int(state.range(0));
    pixel_buffer palette{};
    alloc_pixel_buffer(&palette, pixel_type_rgb24, n, 1, 72);
    for (int k = 0; k < n; k++)
    {
        palette.rows[0][3 * k] = uint8_t((k * 181 + 90) % 256);
        palette.rows[0][3 * k + 1] = uint8_t((k * 53 + 40) % 256);
        palette.rows[0][3 * k + 2] = uint8_t((k * 97) % 256);
    }
    const std::string path = bench_folder() + "/palette" + std::to_string(n) + ".ppm";
    write_bench_pnm(path, palette);
    free_pixel_buffer(&palette);
    time_child(state, {"/usr/bin/convert", im.ppm_path, "+dither", "-remap", path, "null:"});
}
BENCHMARK(BM_imagemagick_remap)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
void BM_imagemagick_read(benchmark::State &state)
{
    time_child(state, {"/usr/bin/convert", images().ppm_path, "null:"});
}
BENCHMARK(BM_imagemagick_read)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_conditional_curve(benchmark::State &state)
{
    run_line_bench(state, images().source[0], u"conditional_curve",
                   u"conditional_curve 0 curve 3 2 0 100 128 180 255 128 hchannel 0 vchannel 1");
}
BENCHMARK(BM_conditional_curve)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_monochrome(benchmark::State &state, const char16_t *keys)
{
    run_line_bench(state, images().source[0], u"monochrome", std::u16string(u"monochrome 0") + keys);
}
BENCHMARK_CAPTURE(BM_monochrome, defaults, u"")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_monochrome, channel_mixer, u" method 2 ramt 0.5 gamt 0.3 bamt 0.2")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same at 16 bits, beside the 16-bit copy.
void BM_monochrome16(benchmark::State &state, const char16_t *keys)
{
    run_line_bench(state, images().source[1], u"monochrome", std::u16string(u"monochrome 0") + keys);
}
BENCHMARK_CAPTURE(BM_monochrome16, defaults, u"")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_monochrome16, channel_mixer, u" method 2 ramt 0.5 gamt 0.3 bamt 0.2")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_per_pixel(benchmark::State &state, const char16_t *command, const char16_t *line)
{
    const int depth = int(state.range(0));
    looks_images &im = images();
    image *source = std::u16string(command) == u"defringe" && depth == 0 ? im.green : im.source[depth];
    run_line_bench(state, source, command, line);
}
BENCHMARK_CAPTURE(BM_per_pixel, filter, u"filter", u"filter 0 filter_color 4080c0 exposure 2048")
    ->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_per_pixel, tint_blend, u"tint", u"tint 0 blending_mode 1")
    ->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_per_pixel, tint_soft_light, u"tint", u"tint 0 blending_mode 6")
    ->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_per_pixel, defringe, u"defringe", u"defringe 0")
    ->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef LUMORA_BENCH_OPENCV
const cv::Mat &opencv_source()
{
    static cv::Mat source;
    if (source.empty())
    {
        looks_images &im = images();
        source.create(bench_height, bench_width, CV_8UC3);
        for (int32_t y = 0; y < bench_height; y++)
            std::memcpy(source.ptr(bench_height - 1 - y), im.source[0]->output.rows[y], size_t(3) * bench_width);
    }
    return source;
}

void BM_opencv_hsv_lut(benchmark::State &state)
{
    const cv::Mat &source = opencv_source();
    cv::Mat table(1, 256, CV_8UC3);
    for (int i = 0; i < 256; i++)
        table.at<cv::Vec3b>(0, i) = cv::Vec3b(uint8_t(i), uint8_t(255 - i), uint8_t(i));
    for (auto _ : state)
    {
        cv::Mat hsv, changed, out;
        cv::cvtColor(source, hsv, cv::COLOR_BGR2HSV_FULL);
        cv::LUT(hsv, table, changed);
        cv::cvtColor(changed, out, cv::COLOR_HSV2BGR_FULL);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_conditional_curve_opencv, BM_opencv_hsv_lut)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_opencv_gray(benchmark::State &state)
{
    const cv::Mat &source = opencv_source();
    for (auto _ : state)
    {
        cv::Mat out;
        cv::cvtColor(source, out, cv::COLOR_BGR2GRAY);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER_CAPTURE(BM_monochrome_opencv, defaults, BM_opencv_gray)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_opencv_transform(benchmark::State &state)
{
    const cv::Mat &source = opencv_source();
    const cv::Matx13f weights(0.2f, 0.3f, 0.5f); // B, G, R
    for (auto _ : state)
    {
        cv::Mat out;
        cv::transform(source, out, weights);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER_CAPTURE(BM_monochrome_opencv, channel_mixer, BM_opencv_transform)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Posterize's grid palette as one table per channel.
void BM_opencv_grid64_lut(benchmark::State &state)
{
    const cv::Mat &source = opencv_source();
    cv::Mat table(1, 256, CV_8UC3);
    for (int i = 0; i < 256; i++)
    {
        const uint8_t level = uint8_t(grid_levels[(i * 3 + 127) / 255]);
        table.at<cv::Vec3b>(0, i) = cv::Vec3b(level, level, level);
    }
    for (auto _ : state)
    {
        cv::Mat out;
        cv::LUT(source, table, out);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_posterize_grid64_opencv, BM_opencv_grid64_lut)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace
