// Saturation on a generated 6000 x 4000 RGB 8-bit image on all cores, beside the
// multi-threaded copy of the same bytes into a new buffer (the floor), ImageMagick's
// -modulate 100,150 and OpenCV's HSV round trip (BGR to HSV, S scaled, HSV to BGR).
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/args.h"
#include "framework/transformation_entry_points.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "image/row_jobs.h"
#include "image/strip_runner.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace
{

constexpr int32_t bench_width = 6000;
constexpr int32_t bench_height = 4000;

// Smooth colour ramps with noise, so that every hue and saturation occurs as in a photo.
uint8_t fill_rows(int32_t first, int32_t last, void *data)
{
    auto *b = static_cast<pixel_buffer *>(data);
    for (int32_t y = first; y <= last; y++)
    {
        uint32_t s = uint32_t(y) * 2654435761u + 1;
        uint8_t *row = b->rows[y];
        for (int32_t x = 0; x < b->width; x++)
        {
            s = s * 1664525u + 1013904223u;
            const int noise = int(s >> 28) - 8;
            auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            row[3 * x] = clamp((x * 255) / b->width + noise);
            row[3 * x + 1] = clamp((y * 255) / b->height + noise);
            row[3 * x + 2] = clamp(((x + y) * 97 / 64) % 256 + noise);
        }
    }
    return 0;
}

struct bench_images
{
    image *source = nullptr;
    image *output = nullptr;
    std::string ppm_path;
    ~bench_images()
    {
        if (!ppm_path.empty())
            std::remove(ppm_path.c_str());
    }
};

bench_images &images()
{
    static bench_images im;
    if (im.source)
        return im;
    create_image_root();
    create_top_level_image(&im.source, 0, 0, 0, 0, bypass_top_level, u"Source");
    alloc_pixel_buffer(&im.source->output, pixel_type_rgb24, bench_width, bench_height, 300);
    run_image_rows(bench_height, fill_rows, &im.source->output);
    insert_image_after(&im.output, im.source, 1, 0, 1, 0, bypass_active, u"Saturation");
    // The same pixels for the programs run beside (top-down, R, G, B).
    im.ppm_path = "/tmp/lumora_bench_saturation_" + std::to_string(getpid()) + ".ppm";
    if (FILE *f = std::fopen(im.ppm_path.c_str(), "wb"))
    {
        std::fprintf(f, "P6\n%d %d\n255\n", bench_width, bench_height);
        std::vector<uint8_t> line(size_t(3) * bench_width);
        for (int32_t y = bench_height - 1; y >= 0; y--)
        {
            const uint8_t *row = im.source->output.rows[y];
            for (int32_t x = 0; x < bench_width; x++)
            {
                line[size_t(3 * x)] = row[3 * x + 2];
                line[size_t(3 * x + 1)] = row[3 * x + 1];
                line[size_t(3 * x + 2)] = row[3 * x];
            }
            std::fwrite(line.data(), 1, line.size(), f);
        }
        std::fclose(f);
    }
    return im;
}

void report_bytes(benchmark::State &state)
{
    state.SetBytesProcessed(state.iterations() * int64_t(2) * 3 * bench_width * bench_height);
}

// The floor: a new buffer and the same bytes copied into it on all cores.
// The argument is the number of worker threads, 0 for all cores: one thread shows the cost per
// core without the stragglers of a busy machine.
void BM_copy_rgb24(benchmark::State &state)
{
    bench_images &im = images();
    set_processor_count(int32_t(state.range(0)));
    pixel_buffer out;
    clear_pixel_buffer(&out);
    for (auto _ : state)
    {
        if (copy_pixel_buffer(&im.source->output, &out))
            state.SkipWithError("copy failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
    set_processor_count(0);
    report_bytes(state);
}
BENCHMARK(BM_copy_rgb24)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
        if (run_saturation(im.source, im.output, args.count, args.tokens))
            state.SkipWithError("saturation failed");
        benchmark::ClobberMemory();
    }
    free_args(&args);
    set_processor_count(0);
    report_bytes(state);
}
BENCHMARK_CAPTURE(BM_saturation_rgb24, hsv, u"0")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_saturation_rgb24, hsl, u"1")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double run_timed(const std::vector<std::string> &args)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0)
    {
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ImageMagick's whole run on the same pixels, and a run that only reads them, so that the
// modulation's own share shows as the difference.
void BM_imagemagick_modulate(benchmark::State &state, bool modulate)
{
    bench_images &im = images();
    const std::vector<std::string> args =
        modulate ? std::vector<std::string>{"/usr/bin/convert", im.ppm_path, "-modulate", "100,150", "null:"}
                 : std::vector<std::string>{"/usr/bin/convert", im.ppm_path, "null:"};
    for (auto _ : state)
    {
        const double seconds = run_timed(args);
        if (seconds < 0)
        {
            state.SkipWithError("ImageMagick's convert failed or is not installed");
            return;
        }
        state.SetIterationTime(seconds);
    }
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
// BGR to HSV, S times 1.5 through a table, HSV to BGR, into new matrices as the run entry
// makes a new buffer.
void BM_opencv_hsv_round_trip(benchmark::State &state)
{
    bench_images &im = images();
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
BENCHMARK(BM_opencv_hsv_round_trip)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace
