// Hue Saturation on generated 6000 x 4000 RGB 8- and 16-bit images on all cores: one selection
// of half the wheel, its weight image and its pass, through the run entry; beside them OpenCV's
// chain of the same kind (BGR to HSV_FULL, a table, back to BGR; on 32-bit floats for the 16-bit
// figure).  An amount change re-runs only the final blend: measured beside the multi-threaded
// copy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench/support/bench_support.h"
#include "foundation/args.h"
#include "framework/amount_blend.h"
#include "framework/amount_settings.h"
#include "image/image_tree.h"
#include "image/output_buffers.h"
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

struct hue_saturation_bench
{
    image *source = nullptr;
    image *output = nullptr;
};

hue_saturation_bench &images(uint32_t type)
{
    static hue_saturation_bench im8, im16;
    hue_saturation_bench &im = type == pixel_type_rgb24 ? im8 : im16;
    if (im.source)
        return im;
    static bool root = !create_image_root();
    (void)root;
    create_top_level_image(&im.source, 0, 0, 0, 0, bypass_top_level, u"Source");
    copy_pixel_buffer(&get_photo_like(type), &im.source->output);
    insert_image_after(&im.output, im.source, 1, 0, 1, 0, bypass_active, u"Hue Saturation");
    return im;
}

// Half the wheel's cells, with a saturation, brightness and hue change.
std::u16string half_wheel_line()
{
    std::u16string line = u"hue_saturation 0 amount v1 1 -1 0 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033 "
                          u"enable_flags 1 deltas1 0.3 deltab1 0.1 deltah1 0.1 n_selection1 103 selection1";
    for (int i = 0; i < 103; i++)
        line += i < 51 ? u" ff" : u" 0";
    return line;
}

void BM_copy_rgb24(benchmark::State &state)
{
    bench_copy_floor(state, images(pixel_type_rgb24).source->output);
}
BENCHMARK(BM_copy_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: threads (0 all cores).
void BM_hue_saturation(benchmark::State &state, uint32_t type)
{
    hue_saturation_bench &im = images(type);
    set_processor_count(int32_t(state.range(0)));
    const std::u16string line = half_wheel_line();
    arg_list args;
    split_args(&args, line.c_str());
    for (auto _ : state)
    {
        if (run_entry_of(u"hue_saturation")(im.source, im.output, args.count, args.tokens))
            state.SkipWithError("hue saturation failed");
        benchmark::ClobberMemory();
    }
    set_processor_count(0);
    free_args(&args);
}
BENCHMARK_CAPTURE(BM_hue_saturation, rgb24, pixel_type_rgb24)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_hue_saturation, rgb48, pixel_type_rgb48)
    ->ArgName("threads")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What an amount change runs in the window: the kept result blended with the input at 50%.
void BM_hue_saturation_amount_change(benchmark::State &state)
{
    hue_saturation_bench &im = images(pixel_type_rgb24);
    pixel_buffer result{};
    copy_pixel_buffer(&im.source->output, &result);
    for (int32_t y = 0; y < result.height; y++)
        for (int32_t x = 0; x < 3 * result.width; x++)
            result.rows[y][x] = uint8_t(255 - result.rows[y][x]);
    amount_settings amount{};
    init_default_amount_settings(&amount, im.output);
    amount.amount = amount_full / 2;
    const pixel_buffer &in = im.source->output;
    for (auto _ : state)
    {
        pixel_buffer out{};
        if (alloc_pixel_buffer_with_profile_for_overwrite(&out, in.type, in.width, in.height, in.resolution, in.profile,
                                                          in.profile_size, in.tags) ||
            apply_amount_to_output(&in, &result, &out, &amount))
            state.SkipWithError("blend failed");
        benchmark::DoNotOptimize(out.rows);
        free_pixel_buffer(&out);
    }
    free_pixel_buffer(&result);
}
BENCHMARK(BM_hue_saturation_amount_change)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef LUMORA_BENCH_OPENCV
cv::Mat opencv_copy(uint32_t type)
{
    const pixel_buffer &p = images(type).source->output;
    const bool wide = type == pixel_type_rgb48;
    cv::Mat m(p.height, p.width, wide ? CV_16UC3 : CV_8UC3);
    for (int32_t y = 0; y < p.height; y++)
        std::memcpy(m.ptr(p.height - 1 - y), p.rows[y], size_t(3) * p.width * (wide ? 2 : 1));
    return m;
}

void BM_opencv_hsv_full_lut(benchmark::State &state)
{
    const cv::Mat source = opencv_copy(pixel_type_rgb24);
    opencv_threads_scope threads(state.range(0) == 1);
    cv::Mat table(1, 256, CV_8UC3);
    for (int i = 0; i < 256; i++)
        table.at<cv::Vec3b>(0, i) = cv::Vec3b(uint8_t(i), uint8_t(i * 4 / 3 > 255 ? 255 : i * 4 / 3), uint8_t(i));
    for (auto _ : state)
    {
        cv::Mat hsv, changed, out;
        cv::cvtColor(source, hsv, cv::COLOR_BGR2HSV_FULL);
        cv::LUT(hsv, table, changed);
        cv::cvtColor(changed, out, cv::COLOR_HSV2BGR_FULL);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER_CAPTURE(BM_hue_saturation_opencv, rgb24, BM_opencv_hsv_full_lut)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The 16-bit figure's reference: the same chain on 32-bit floats, the table a scaling.
void BM_opencv_hsv_float(benchmark::State &state)
{
    cv::Mat source;
    opencv_copy(pixel_type_rgb48).convertTo(source, CV_32FC3, 1.0 / 65535);
    for (auto _ : state)
    {
        cv::Mat hsv, changed, out;
        cv::cvtColor(source, hsv, cv::COLOR_BGR2HSV_FULL);
        cv::multiply(hsv, cv::Scalar(1, 1.3, 1), changed);
        cv::cvtColor(changed, out, cv::COLOR_HSV2BGR_FULL);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER_CAPTURE(BM_hue_saturation_opencv, rgb48, BM_opencv_hsv_float)
    ->ArgName("threads")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

} // namespace
