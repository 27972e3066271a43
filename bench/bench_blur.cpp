// The blurs on a generated 6000 x 4000 image on all cores, with OpenCV's GaussianBlur and
// medianBlur on the same pixels in the same run, and libvips' gaussblur and median run as child
// programs (their whole run, beside a plain copy of the same file, so that the filter's own share
// shows as the difference).  Radius r of the two-pass blur is a Gaussian of sigma^2 = 2r(r+1)/3:
// r = 2 is sigma 2, r = 24 sigma 20.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/args.h"
#include "framework/transformation_entry.h"
#include "framework/transformation_entry_points.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "image/row_jobs.h"
#include "image/strip_runner.h"
#include "transformations/blur/blur_engine.h"
#include "transformations/blur/rank_filter.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace
{

constexpr int32_t bench_width = 6000;
constexpr int32_t bench_height = 4000;

// Colour ramps with noise, at 8 or 16 bits.
uint8_t fill_rows(int32_t first, int32_t last, void *data)
{
    auto *b = static_cast<pixel_buffer *>(data);
    for (int32_t y = first; y <= last; y++)
    {
        uint32_t s = uint32_t(y) * 2654435761u + 1;
        for (int32_t x = 0; x < b->width; x++)
        {
            s = s * 1664525u + 1013904223u;
            const int noise = int(s >> 26) - 32;
            auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
            const int v[3] = {clamp((x * 255) / b->width + noise), clamp((y * 255) / b->height + noise),
                              clamp(((x + y) * 97 / 64) % 256 + noise)};
            for (int c = 0; c < 3; c++)
                if (b->type == pixel_type_rgb24)
                    b->rows[y][3 * x + c] = uint8_t(v[c]);
                else
                    reinterpret_cast<uint16_t *>(b->rows[y])[3 * x + c] = uint16_t(v[c] * 257 + (s >> (c * 5) & 255));
        }
    }
    return 0;
}

struct bench_images
{
    image *source8 = nullptr, *source16 = nullptr, *output = nullptr;
    std::string dir;
    bool vips_ready = false;
};

bool run_quietly(const std::vector<std::string> &args)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A binary PPM (top row first, R, G, B; 16-bit samples big-endian) for the child programs.
void write_ppm(const pixel_buffer &b, const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    const bool wide = b.type == pixel_type_rgb48;
    std::fprintf(f, "P6\n%d %d\n%d\n", b.width, b.height, wide ? 65535 : 255);
    std::vector<uint8_t> line(size_t(b.width) * (wide ? 6 : 3));
    for (int32_t y = b.height - 1; y >= 0; y--)
    {
        for (int32_t x = 0; x < b.width; x++)
            for (int c = 0; c < 3; c++)
                if (wide)
                {
                    const uint16_t v = reinterpret_cast<const uint16_t *>(b.rows[y])[3 * x + 2 - c];
                    line[size_t(6 * x + 2 * c)] = uint8_t(v >> 8);
                    line[size_t(6 * x + 2 * c + 1)] = uint8_t(v);
                }
                else
                    line[size_t(3 * x + c)] = b.rows[y][3 * x + 2 - c];
        std::fwrite(line.data(), 1, line.size(), f);
    }
    std::fclose(f);
}

bench_images &images()
{
    static bench_images im;
    if (im.source8)
        return im;
    create_image_root();
    create_top_level_image(&im.source8, 0, 0, 0, 0, bypass_top_level, u"Source 8");
    alloc_pixel_buffer(&im.source8->output, pixel_type_rgb24, bench_width, bench_height, 300);
    run_image_rows(bench_height, fill_rows, &im.source8->output);
    create_top_level_image(&im.source16, 0, 0, 0, 0, bypass_top_level, u"Source 16");
    alloc_pixel_buffer(&im.source16->output, pixel_type_rgb48, bench_width, bench_height, 300);
    run_image_rows(bench_height, fill_rows, &im.source16->output);
    insert_image_after(&im.output, im.source8, 1, 0, 1, 0, bypass_active, u"Blur");
    const char *tmp = std::getenv("TMPDIR");
    im.dir = std::string(tmp ? tmp : "/tmp") + "/bench_blur_" + std::to_string(getpid());
    if (access("/usr/bin/vips", X_OK) == 0 && mkdir(im.dir.c_str(), 0700) == 0)
    {
        write_ppm(im.source8->output, im.dir + "/in8.ppm");
        write_ppm(im.source16->output, im.dir + "/in16.ppm");
        im.vips_ready = run_quietly({"/usr/bin/vips", "copy", im.dir + "/in8.ppm", im.dir + "/in8.v"}) &&
                        run_quietly({"/usr/bin/vips", "copy", im.dir + "/in16.ppm", im.dir + "/in16.v"});
        std::remove((im.dir + "/in8.ppm").c_str());
        std::remove((im.dir + "/in16.ppm").c_str());
        std::atexit(
            []
            {
                for (const char *name : {"/in8.v", "/in16.v", "/out.v"})
                    std::remove((images().dir + name).c_str());
                rmdir(images().dir.c_str());
            });
    }
    return im;
}

const pixel_buffer &source_of(int64_t bits)
{
    return bits == 16 ? images().source16->output : images().source8->output;
}

// ---- the engine ------------------------------------------------------------------------------

// Arguments: bits, radius.
void BM_blur_two_pass(benchmark::State &state)
{
    const pixel_buffer &in = source_of(state.range(0));
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (blur_two_pass(&in, &out, int32_t(state.range(1)), 0, false, false))
            state.SkipWithError("blur failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
}
BENCHMARK(BM_blur_two_pass)
    ->Args({8, 2})
    ->Args({8, 8})
    ->Args({8, 24})
    ->Args({8, 200})
    ->Args({16, 2})
    ->Args({16, 24})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_gaussian_blur_image(benchmark::State &state)
{
    const pixel_buffer &in = source_of(state.range(0));
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (gaussian_blur_image(&in, &out, int32_t(state.range(1)), 0))
            state.SkipWithError("blur failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
}
BENCHMARK(BM_gaussian_blur_image)
    ->Args({8, 2})
    ->Args({8, 24})
    ->Args({16, 2})
    ->Args({16, 24})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void run_entry_loop(benchmark::State &state, transformation_run_entry entry, const char16_t *line)
{
    bench_images &im = images();
    arg_list args;
    split_args(&args, line);
    for (auto _ : state)
    {
        if (entry(im.source8, im.output, args.count, args.tokens))
            state.SkipWithError("run failed");
        benchmark::ClobberMemory();
    }
    free_args(&args);
}

void BM_median_blur_3x3(benchmark::State &state)
{
    run_entry_loop(state, run_median_blur, u"median_blur 0 kernel 0");
}
BENCHMARK(BM_median_blur_3x3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_median_blur_5x5(benchmark::State &state)
{
    run_entry_loop(state, run_median_blur, u"median_blur 0 kernel 1");
}
BENCHMARK(BM_median_blur_5x5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The histogram median of a square window of side 2r + 1.
void BM_rank_filter_median(benchmark::State &state)
{
    const pixel_buffer &in = source_of(8);
    pixel_buffer out{};
    const int32_t r = int32_t(state.range(0));
    for (auto _ : state)
    {
        if (rank_filter_image(&in, &out, r, r, 1024, false, false))
            state.SkipWithError("median failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
}
BENCHMARK(BM_rank_filter_median)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- references ------------------------------------------------------------------------------

#ifdef LUMORA_BENCH_OPENCV
cv::Mat opencv_source(int64_t bits)
{
    const pixel_buffer &in = source_of(bits);
    cv::Mat m(bench_height, bench_width, bits == 16 ? CV_16UC3 : CV_8UC3);
    const size_t bytes = size_t(bench_width) * (bits == 16 ? 6 : 3);
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(m.ptr(bench_height - 1 - y), in.rows[y], bytes);
    return m;
}

// Arguments: bits, sigma; a new output each time as our blur makes one.
void BM_opencv_gaussian_blur(benchmark::State &state)
{
    const cv::Mat source = opencv_source(state.range(0));
    for (auto _ : state)
    {
        cv::Mat out;
        cv::GaussianBlur(source, out, cv::Size(0, 0), double(state.range(1)));
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK(BM_opencv_gaussian_blur)
    ->Args({8, 2})
    ->Args({8, 20})
    ->Args({16, 2})
    ->Args({16, 20})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_opencv_median_blur(benchmark::State &state)
{
    const cv::Mat source = opencv_source(8);
    for (auto _ : state)
    {
        cv::Mat out;
        cv::medianBlur(source, out, int(state.range(0)));
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK(BM_opencv_median_blur)->Arg(3)->Arg(5)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

void time_vips(benchmark::State &state, const std::vector<std::string> &args)
{
    if (!images().vips_ready)
    {
        state.SkipWithError("libvips's vips program is not installed");
        return;
    }
    for (auto _ : state)
    {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = run_quietly(args);
        const auto t1 = std::chrono::steady_clock::now();
        if (!ok)
        {
            state.SkipWithError("vips failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}

std::string vips_input(int64_t bits)
{
    return images().dir + (bits == 16 ? "/in16.v" : "/in8.v");
}

// Arguments: bits, sigma.
void BM_vips_gaussblur(benchmark::State &state)
{
    time_vips(state, {"/usr/bin/vips", "gaussblur", vips_input(state.range(0)), images().dir + "/out.v",
                      std::to_string(state.range(1))});
}
BENCHMARK(BM_vips_gaussblur)
    ->Args({8, 2})
    ->Args({8, 20})
    ->Args({16, 2})
    ->Args({16, 20})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

void BM_vips_median(benchmark::State &state)
{
    time_vips(state,
              {"/usr/bin/vips", "median", vips_input(8), images().dir + "/out.v", std::to_string(state.range(0))});
}
BENCHMARK(BM_vips_median)->Arg(3)->Arg(15)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The whole vips run without a filter: its start, reading and writing.
void BM_vips_copy(benchmark::State &state)
{
    time_vips(state, {"/usr/bin/vips", "copy", vips_input(state.range(0)), images().dir + "/out.v"});
}
BENCHMARK(BM_vips_copy)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
