// Tone curves on photograph-like 6000 x 4000 RGB pictures on all cores, through the run
// entries as a replay runs them: Brightness Curve at 16 bits beside libvips's maplut of the very
// same table on the same pixels (a child timed whole, with a child that only copies the file for
// its share of starting and file work), and Brightness Curve, Brightness and Gamma Adjust at
// 8 bits beside the copy floor.  Equalize, Levels and Color and Adjust at 8 bits stand beside
// ImageMagick's -equalize and -level and libvips's hist_equal (children, each with its copy-only
// run), OpenCV's equalizeHist on one channel and on three, its LUT on three, its HSV round
// trip with a LUT (Adjust's peer) and three calcHist with a LUT (Levels and Color's).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

#include "bench/support/bench_support.h"
#include "tests/support/transformation_entries.h"
#include "controls/curve_record.h"
#include "foundation/args.h"
#include "framework/transformation_entry.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"
#include "transformations/tone/levels_and_color.h"

namespace
{

// A spline S curve: the curve key of the lines below, and the table given to libvips.
constexpr const char16_t *curve_text = u"4 2 0 0 64 40 192 215 255 255";

struct tone_images
{
    image *source8 = nullptr, *source16 = nullptr, *output8 = nullptr, *output16 = nullptr;
};

tone_images &images()
{
    static tone_images im;
    if (im.source8)
        return im;
    create_image_root();
    create_top_level_image(&im.source8, 0, 0, 0, 0, bypass_top_level, u"Source 8");
    create_top_level_image(&im.source16, 0, 0, 0, 0, bypass_top_level, u"Source 16");
    copy_pixel_buffer(&get_photo_like(pixel_type_rgb24), &im.source8->output);
    copy_pixel_buffer(&get_photo_like(pixel_type_rgb48), &im.source16->output);
    insert_image_after(&im.output8, im.source8, 1, 0, 1, 0, bypass_active, u"Tone 8");
    insert_image_after(&im.output16, im.source16, 1, 0, 1, 0, bypass_active, u"Tone 16");
    return im;
}

void time_line(benchmark::State &state, transformation_run_entry run, bool wide, const std::u16string &line)
{
    tone_images &im = images();
    image *source = wide ? im.source16 : im.source8;
    arg_list args;
    split_args(&args, line.c_str());
    // Page faults a run takes: fresh output pages cost more than many a kernel.
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    for (auto _ : state)
    {
        if (run(source, wide ? im.output16 : im.output8, args.count, args.tokens))
            state.SkipWithError("the run failed");
        benchmark::ClobberMemory();
    }
    getrusage(RUSAGE_SELF, &after);
    state.counters["faults"] =
        benchmark::Counter(double(after.ru_minflt - before.ru_minflt), benchmark::Counter::kAvgIterations);
    free_args(&args);
    state.SetBytesProcessed(state.iterations() * int64_t(2) * source->output.row_bytes * source->output.height);
}

void BM_copy_floor(benchmark::State &state, bool wide)
{
    tone_images &im = images();
    bench_copy_floor(state, wide ? im.source16->output : im.source8->output);
}
BENCHMARK_CAPTURE(BM_copy_floor, rgb24, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_copy_floor, rgb48, true)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_brightness_curve(benchmark::State &state, bool wide)
{
    time_line(state, run_entry_of(u"brightness_curve"), wide,
              std::u16string(u"brightness_curve 0 colorspace 2 curve ") + curve_text);
}
BENCHMARK_CAPTURE(BM_brightness_curve, rgb24, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_brightness_curve, rgb48, true)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_brightness_rgb24(benchmark::State &state)
{
    time_line(state, run_entry_of(u"brightness"), false,
              u"brightness 0 amount v1 0.7 -1 1 1 \u2033Brightness: \u2033 \u2033Mask\u2033 \u2033\u2033 "
              u"colorspace 2 preserve 0");
}
BENCHMARK(BM_brightness_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same on the gray picture, beside its copy floor (and OpenCV's LUT below).
struct gray8_images
{
    image *source = nullptr, *output = nullptr;
};

gray8_images &gray8_pair()
{
    static gray8_images im;
    if (!im.source)
    {
        images();
        create_top_level_image(&im.source, 0, 0, 0, 0, bypass_top_level, u"Source gray 8");
        copy_pixel_buffer(&get_photo_like(pixel_type_gray8), &im.source->output);
        insert_image_after(&im.output, im.source, 1, 0, 1, 0, bypass_active, u"Tone gray 8");
    }
    return im;
}

void BM_brightness_gray8(benchmark::State &state)
{
    image *source = gray8_pair().source, *output = gray8_pair().output;
    arg_list args;
    split_args(&args, u"brightness 0 amount v1 0.7 -1 1 1 \u2033Brightness: \u2033 \u2033Mask\u2033 \u2033\u2033 "
                      u"colorspace 2 preserve 0");
    for (auto _ : state)
    {
        if (run_entry_of(u"brightness")(source, output, args.count, args.tokens))
            state.SkipWithError("the run failed");
        benchmark::ClobberMemory();
    }
    free_args(&args);
}
BENCHMARK(BM_brightness_gray8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_copy_floor_gray8(benchmark::State &state)
{
    bench_copy_floor(state, get_photo_like(pixel_type_gray8));
}
BENCHMARK(BM_copy_floor_gray8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_gamma_adjust_rgb24(benchmark::State &state)
{
    time_line(state, run_entry_of(u"gamma_adjust"), false, u"gamma_adjust 0 gray 0 rgamma 1.8");
}
BENCHMARK(BM_gamma_adjust_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();

// The curve's 65,536-entry table as a one-row 16-bit picture in libvips's format, made once.
const std::string &get_vips_table()
{
    static std::string table;
    if (!table.empty())
        return table;
    arg_list args;
    split_args(&args, (std::u16string(u"curve ") + curve_text).c_str());
    curve_record curve{};
    pixel_buffer row;
    clear_pixel_buffer(&row);
    if (!parse_curve_arg(args.count, args.tokens, u"curve", &curve) &&
        !alloc_pixel_buffer(&row, pixel_type_gray16, 65536, 1, 72.0))
    {
        compute_curve_lut16(&curve, reinterpret_cast<uint16_t *>(row.rows[0]), false);
        table = get_vips_copy(row, "tone_table");
    }
    free_pixel_buffer(&row);
    free_args(&args);
    return table;
}

void BM_vips_maplut_rgb48(benchmark::State &state, bool map)
{
    const std::string picture = get_vips_copy(images().source16->output, "tone_rgb48");
    const std::string &table = get_vips_table();
    if (picture.empty() || table.empty())
    {
        state.SkipWithError("libvips's vips program is not installed");
        return;
    }
    if (map)
        time_child(state, {"vips", "maplut", picture, bench_folder() + "/tone_mapped.v", table});
    else
        time_child(state, {"vips", "copy", picture, bench_folder() + "/tone_copied.v"});
}
BENCHMARK_CAPTURE(BM_vips_maplut_rgb48, maplut, true)
    ->Name("BM_brightness_curve_vips/rgb48")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_vips_maplut_rgb48, copy_only, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// ---- Equalize, Levels and Color, Adjust ------------------------------------------------------

void BM_equalize_rgb24(benchmark::State &state)
{
    time_line(state, run_entry_of(u"equalize"), false, u"equalize 0 colorspace 0");
}
BENCHMARK(BM_equalize_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();

// Measures the limits, then maps them to the full range with midtones, contrast and saturation.
void BM_levels_and_color_rgb24(benchmark::State &state)
{
    time_line(state, run_entry_of(u"levels_and_color"), false,
              u"levels_and_color 0 colorspace 0 dynamic_range 2 auto_wb 0 brightness 20 contrast 10 saturation 15");
}
BENCHMARK(BM_levels_and_color_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();

// The defaults as a first run meets them: the automatic white balance, so the limits are measured
// through a balance that is not neutral, and the range reset to them.
void BM_levels_and_color_auto_rgb24(benchmark::State &state)
{
    time_line(state, run_entry_of(u"levels_and_color"), false,
              u"levels_and_color 0 colorspace 0 dynamic_range 1 auto_wb 1 brightness 20 contrast 10 saturation 15");
}
BENCHMARK(BM_levels_and_color_auto_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();

// Levels and Color's parts, with the settings of the line above: measuring the limits (the
// histogram), the run's tables (of the input's depth, or of both depths as a table-only caller
// builds them), and the pixel pass alone into an output made once.
enum class levels_part
{
    measure,
    tables,
    tables_both_depths,
    pixels,
    pixels_through_balance,   // the pass of a run whose balance is not neutral (here identity tables)
    pixels_without_saturation // the tone table alone
};

struct levels_parts
{
    levels_and_color_settings s{};
    levels_and_color_tables *t = nullptr;
    int32_t lo = 0, hi = 255;
    pixel_buffer out{};
};

levels_parts &get_levels_parts()
{
    static levels_parts p;
    if (p.t)
        return p;
    set_levels_and_color_defaults(&p.s);
    p.s.colorspace = 0;
    p.s.dynamic_range = 2;
    p.s.auto_wb = 0;
    p.s.brightness = 20;
    p.s.contrast = 10;
    p.s.saturation = 15;
    p.t = static_cast<levels_and_color_tables *>(std::malloc(sizeof(levels_and_color_tables)));
    const pixel_buffer &in = images().source8->output;
    prepare_levels_and_color(&in, &p.s, p.t, &p.lo, &p.hi);
    build_levels_run_tables(&p.s, in.type, p.lo, p.hi, p.t);
    copy_pixel_buffer(&in, &p.out);
    return p;
}

void BM_levels_and_color_part_rgb24(benchmark::State &state, levels_part part)
{
    levels_parts &p = get_levels_parts();
    const pixel_buffer &in = images().source8->output;
    const levels_kernel kernel{p.t, 0, part != levels_part::pixels_without_saturation,
                               part == levels_part::pixels_through_balance};
    set_processor_count(int32_t(state.range(0))); // 0: all cores
    for (auto _ : state)
    {
        switch (part)
        {
        case levels_part::measure: prepare_levels_and_color(&in, &p.s, p.t, &p.lo, &p.hi); break;
        case levels_part::tables: build_levels_run_tables(&p.s, in.type, p.lo, p.hi, p.t); break;
        case levels_part::tables_both_depths:
            build_tone_tables(&p.s, p.lo, p.hi, p.t);
            build_saturation_tables(&p.s, p.t);
            break;
        case levels_part::pixels:
        case levels_part::pixels_through_balance:
        case levels_part::pixels_without_saturation:
            run_strips(process_rows_detail::kernel_rows<levels_kernel>, nullptr, &in, &p.out,
                       const_cast<levels_kernel *>(&kernel), 1);
            break;
        }
        benchmark::ClobberMemory();
    }
    set_processor_count(0);
}
BENCHMARK_CAPTURE(BM_levels_and_color_part_rgb24, measure, levels_part::measure)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1);
BENCHMARK_CAPTURE(BM_levels_and_color_part_rgb24, tables, levels_part::tables)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1);
BENCHMARK_CAPTURE(BM_levels_and_color_part_rgb24, tables_both_depths, levels_part::tables_both_depths)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1);
BENCHMARK_CAPTURE(BM_levels_and_color_part_rgb24, pixels, levels_part::pixels)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1);
BENCHMARK_CAPTURE(BM_levels_and_color_part_rgb24, pixels_through_balance, levels_part::pixels_through_balance)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1);
BENCHMARK_CAPTURE(BM_levels_and_color_part_rgb24, pixels_without_saturation, levels_part::pixels_without_saturation)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1);

// The value curve in HSV and a saturation change: the Curve and Color stages.
void BM_adjust_rgb24(benchmark::State &state)
{
    time_line(state, run_entry_of(u"adjust"), false, std::u16string(u"adjust 0 curve3 ") + curve_text + u" saturation 20");
}
BENCHMARK(BM_adjust_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same at 60%: the amount blended into the rows as they are made.
void BM_adjust_amount_rgb24(benchmark::State &state)
{
    time_line(state, run_entry_of(u"adjust"), false,
              std::u16string(u"adjust 0 amount v1 0.6 -1 1 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 curve3 ") +
                  curve_text + u" saturation 20");
}
BENCHMARK(BM_adjust_amount_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- references ------------------------------------------------------------------------------

const std::string &get_ppm_rgb24()
{
    static std::string path;
    if (path.empty() && !write_bench_pnm(bench_folder() + "/tone_rgb24.ppm", images().source8->output))
        path = bench_folder() + "/tone_rgb24.ppm";
    return path;
}

// ImageMagick with its own threads: the operation, or only reading and writing the file.
void BM_imagemagick_rgb24(benchmark::State &state, const char *operation, const char *value)
{
    const std::string &picture = get_ppm_rgb24();
    if (picture.empty())
    {
        state.SkipWithError("the picture could not be written");
        return;
    }
    std::vector<std::string> args = {"convert", picture};
    if (operation)
        args.push_back(operation);
    if (value)
        args.push_back(value);
    args.push_back(bench_folder() + "/tone_magick.ppm");
    time_child(state, args);
}
BENCHMARK_CAPTURE(BM_imagemagick_rgb24, equalize, "-equalize", nullptr)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_imagemagick_rgb24, level, "-level", "5%,95%")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_imagemagick_rgb24, copy_only, nullptr, nullptr)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

void BM_vips_rgb24(benchmark::State &state, bool equalize)
{
    const std::string picture = get_vips_copy(images().source8->output, "tone_rgb24");
    if (picture.empty())
    {
        state.SkipWithError("libvips's vips program is not installed");
        return;
    }
    if (equalize)
        time_child(state, {"vips", "hist_equal", picture, bench_folder() + "/tone_equal.v"});
    else
        time_child(state, {"vips", "copy", picture, bench_folder() + "/tone_copied8.v"});
}
BENCHMARK_CAPTURE(BM_vips_rgb24, hist_equal, true)
    ->Name("BM_equalize_rgb24_vips")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_vips_rgb24, copy_only, false)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

#ifdef LUMORA_BENCH_OPENCV
cv::Mat opencv_rgb24()
{
    const pixel_buffer &in = images().source8->output;
    cv::Mat m(in.height, in.width, CV_8UC3);
    for (int32_t y = 0; y < in.height; y++)
        std::memcpy(m.ptr(in.height - 1 - y), in.rows[y], size_t(in.width) * 3);
    return m;
}

// One 8-bit channel of the picture (a third of the samples), a new output each time: for scale
// beside Equalize, not its peer.
void BM_opencv_equalize_hist_one_channel_alt(benchmark::State &state)
{
    cv::Mat channels[3];
    cv::split(opencv_rgb24(), channels);
    for (auto _ : state)
    {
        cv::Mat out;
        cv::equalizeHist(channels[1], out);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK(BM_opencv_equalize_hist_one_channel_alt)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 256-entry table on all three channels: the plain lookup without a colour model.
void BM_opencv_lut_rgb24(benchmark::State &state)
{
    const cv::Mat source = opencv_rgb24();
    cv::Mat table(1, 256, CV_8U);
    for (int i = 0; i < 256; i++)
        table.at<uint8_t>(i) = uint8_t(255 - i);
    for (auto _ : state)
    {
        cv::Mat out;
        cv::LUT(source, table, out);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER(BM_brightness_rgb24_opencv, BM_opencv_lut_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();

// The table on the gray picture.
void BM_opencv_lut_gray8(benchmark::State &state)
{
    const pixel_buffer &in = get_photo_like(pixel_type_gray8);
    cv::Mat source(in.height, in.width, CV_8U);
    for (int32_t y = 0; y < in.height; y++)
        std::memcpy(source.ptr(in.height - 1 - y), in.rows[y], size_t(in.width));
    cv::Mat table(1, 256, CV_8U);
    for (int i = 0; i < 256; i++)
        table.at<uint8_t>(i) = uint8_t(255 - i);
    for (auto _ : state)
    {
        cv::Mat out;
        cv::LUT(source, table, out);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_brightness_gray8_opencv, BM_opencv_lut_gray8)->Unit(benchmark::kMillisecond)->UseRealTime();

// Adjust's peer: to HSV, a table on the value, back to BGR.
void BM_opencv_hsv_lut_rgb24(benchmark::State &state)
{
    const cv::Mat source = opencv_rgb24();
    cv::Mat table(1, 256, CV_8UC3);
    for (int i = 0; i < 256; i++)
        table.at<cv::Vec3b>(i) = cv::Vec3b(uint8_t(i), uint8_t(std::min(255, i * 6 / 5)), uint8_t(255 - i));
    for (auto _ : state)
    {
        cv::Mat hsv, mapped, out;
        cv::cvtColor(source, hsv, cv::COLOR_BGR2HSV);
        cv::LUT(hsv, table, mapped);
        cv::cvtColor(mapped, out, cv::COLOR_HSV2BGR);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER(BM_adjust_rgb24_opencv, BM_opencv_hsv_lut_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();

// Levels and Color's peer: a histogram of each channel, then one table on all three.
void BM_opencv_calc_hist_lut_rgb24(benchmark::State &state)
{
    const cv::Mat source = opencv_rgb24();
    const int size = 256;
    const float range[] = {0, 256};
    const float *ranges[] = {range};
    for (auto _ : state)
    {
        cv::Mat table(1, 256, CV_8UC3), out;
        for (int c = 0; c < 3; c++)
        {
            cv::Mat hist;
            cv::calcHist(&source, 1, &c, cv::Mat(), hist, 1, &size, ranges);
            int low = 0, high = 255;
            while (low < 255 && hist.at<float>(low) == 0)
                low++;
            while (high > low && hist.at<float>(high) == 0)
                high--;
            for (int i = 0; i < 256; i++)
                table.at<cv::Vec3b>(i)[c] = cv::saturate_cast<uint8_t>((i - low) * 255.0 / std::max(1, high - low));
        }
        cv::LUT(source, table, out);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER(BM_levels_and_color_auto_rgb24_opencv, BM_opencv_calc_hist_lut_rgb24)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Equalize's peer: each channel equalised on its own, the channels parted and joined again.
void BM_opencv_equalize_hist_three_channels(benchmark::State &state)
{
    const cv::Mat source = opencv_rgb24();
    for (auto _ : state)
    {
        cv::Mat channels[3], equalized[3], out;
        cv::split(source, channels);
        for (int c = 0; c < 3; c++)
            cv::equalizeHist(channels[c], equalized[c]);
        cv::merge(equalized, 3, out);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER(BM_equalize_rgb24_opencv, BM_opencv_equalize_hist_three_channels)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

} // namespace
