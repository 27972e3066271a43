// Saturation on a generated 6000 x 4000 RGB 8-bit image on all cores, beside the
// multi-threaded copy of the same bytes into a new buffer (the floor), ImageMagick's
// -modulate 100,150 and OpenCV's HSV round trip (BGR to HSV, S scaled, HSV to BGR).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "tests/support/transformation_entries.h"
#include "foundation/args.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "image/row_jobs.h"
#include "image/strip_runner.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

struct bench_images
{
    image *source = nullptr;
    image *output = nullptr;
    std::string ppm_path;
};

bench_images &images()
{
    static bench_images im;
    if (im.source)
        return im;
    create_image_root();
    create_top_level_image(&im.source, 0, 0, 0, 0, bypass_top_level, u"Source");
    alloc_pixel_buffer(&im.source->output, pixel_type_rgb24, bench_width, bench_height, 300);
    fill_photo_like(&im.source->output);
    insert_image_after(&im.output, im.source, 1, 0, 1, 0, bypass_active, u"Saturation");
    // The same pixels for the programs run beside.
    im.ppm_path = bench_folder() + "/saturation.ppm";
    write_bench_pnm(im.ppm_path, im.source->output);
    return im;
}

void report_bytes(benchmark::State &state)
{
    state.SetBytesProcessed(state.iterations() * int64_t(2) * 3 * bench_width * bench_height);
}

// The floor: a new buffer and the same bytes copied into it on all cores.
// The threads argument is the number of worker threads, 0 for all cores: one thread shows the cost per
// core without the stragglers of a busy machine.
void BM_copy_rgb24(benchmark::State &state)
{
    bench_images &im = images();
    set_processor_count(int32_t(state.range(0)));
    bench_copy_floor(state, im.source->output);
    set_processor_count(0);
}
BENCHMARK(BM_copy_rgb24)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// +50%: the amount 0.75 of the bipolar scale, through the run entry as a replay does it.
void BM_saturation_rgb24(benchmark::State &state, const char16_t *colorspace)
{
    bench_images &im = images();
    set_processor_count(int32_t(state.range(0)));
    std::u16string line = u"saturation 0 amount v1 0.75 -1 1 1 \u2033Saturation: \u2033 \u2033Mask\u2033 \u2033\u2033 "
                          u"colorspace ";
    line += colorspace;
    arg_list args;
    split_args(&args, line.c_str());
    for (auto _ : state)
    {
        if (run_entry_of(u"saturation")(im.source, im.output, args.count, args.tokens))
            state.SkipWithError("saturation failed");
        benchmark::ClobberMemory();
    }
    free_args(&args);
    set_processor_count(0);
    report_bytes(state);
}
BENCHMARK_CAPTURE(BM_saturation_rgb24, hsv, u"0")
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_saturation_rgb24, hsl, u"1")
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ImageMagick's whole run on the same pixels, and a run that only reads them, so that the
// modulation's own share shows as the difference.
void BM_imagemagick_modulate(benchmark::State &state, bool modulate)
{
    bench_images &im = images();
    const std::vector<std::string> args =
        modulate ? std::vector<std::string>{"/usr/bin/convert", im.ppm_path, "-modulate", "100,150", "null:"}
                 : std::vector<std::string>{"/usr/bin/convert", im.ppm_path, "null:"};
    time_child(state, args);
}
BENCHMARK_CAPTURE(BM_imagemagick_modulate, modulate, true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_imagemagick_modulate, read_only, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

#ifdef LUMORA_BENCH_OPENCV
// BGR to HSV, S times 1.5 through a table, HSV to BGR.  threads:0 all cores, threads:1 one thread.
void BM_opencv_hsv_round_trip(benchmark::State &state)
{
    bench_images &im = images();
    opencv_threads_scope threads(state.range(0) == 1);
    cv::Mat source(bench_height, bench_width, CV_8UC3);
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(source.ptr(bench_height - 1 - y), im.source->output.rows[y], size_t(3) * bench_width);
    cv::Mat table(1, 256, CV_8UC3);
    for (int i = 0; i < 256; i++)
        table.at<cv::Vec3b>(0, i) = cv::Vec3b(uint8_t(i), uint8_t(i * 3 / 2 > 255 ? 255 : i * 3 / 2), uint8_t(i));
    for (auto _ : state)
    {
        cv::Mat hsv, scaled, out;
        cv::cvtColor(source, hsv, cv::COLOR_BGR2HSV);
        cv::LUT(hsv, table, scaled);
        cv::cvtColor(scaled, out, cv::COLOR_HSV2BGR);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
    report_bytes(state);
}
BENCHMARK_OPENCV_PEER_CAPTURE(BM_saturation_rgb24_opencv, hsv, BM_opencv_hsv_round_trip)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

} // namespace
