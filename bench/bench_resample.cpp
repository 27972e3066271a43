// Resampling and quarter turns of a generated 6000 x 4000 RGB 8-bit image on all cores, beside
// the multi-threaded copy of the same bytes (the floor), OpenCV's resize and vips resize on the
// same pixels.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/orientation.h"
#include "image/pixel_buffer.h"
#include "image/resample.h"
#include "image/row_jobs.h"
#include "image/strip_runner.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace
{

constexpr int32_t resample_bench_width = 6000;
constexpr int32_t resample_bench_height = 4000;

// Smooth ramps with noise, as the detail of a photo.
uint8_t fill_resample_rows(int32_t first, int32_t last, void *data)
{
    auto *b = static_cast<pixel_buffer *>(data);
    for (int32_t y = first; y <= last; y++)
    {
        uint32_t s = uint32_t(y) * 2654435761u + 1;
        uint8_t *row = b->rows[y];
        for (int32_t x = 0; x < b->width; x++)
        {
            s = s * 1664525u + 1013904223u;
            const int noise = int(s >> 27) - 16;
            auto clamp = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
            row[3 * x] = clamp((x * 255) / b->width + noise);
            row[3 * x + 1] = clamp((y * 255) / b->height + noise);
            row[3 * x + 2] = clamp(((x + y) * 97 / 64) % 256 + noise);
        }
    }
    return 0;
}

struct resample_bench_source
{
    pixel_buffer buffer{};
    std::string vips_path;
    ~resample_bench_source()
    {
        free_pixel_buffer(&buffer);
        if (!vips_path.empty())
            std::remove(vips_path.c_str());
    }
};

// The pixels as the references read them: top-down, R, G, B.
void write_ppm(const pixel_buffer *b, const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fprintf(f, "P6\n%d %d\n255\n", b->width, b->height);
    std::vector<uint8_t> line(size_t(3) * size_t(b->width));
    for (int32_t y = b->height - 1; y >= 0; y--)
    {
        const uint8_t *row = b->rows[y];
        for (int32_t x = 0; x < b->width; x++)
        {
            line[size_t(3 * x)] = row[3 * x + 2];
            line[size_t(3 * x + 1)] = row[3 * x + 1];
            line[size_t(3 * x + 2)] = row[3 * x];
        }
        std::fwrite(line.data(), 1, line.size(), f);
    }
    std::fclose(f);
}

double run_program_timed(const std::vector<std::string> &args)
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

std::string scratch_folder()
{
    return access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
}

resample_bench_source &resample_source()
{
    static resample_bench_source s;
    if (s.buffer.rows)
        return s;
    alloc_pixel_buffer(&s.buffer, pixel_type_rgb24, resample_bench_width, resample_bench_height, 300);
    run_image_rows(resample_bench_height, fill_resample_rows, &s.buffer);
    // vips reads its own format by mapping it, so its run is the resize and the write.
    const std::string base = scratch_folder() + "lumora_bench_resample_" + std::to_string(getpid());
    write_ppm(&s.buffer, base + ".ppm");
    if (run_program_timed({"/usr/bin/vips", "copy", base + ".ppm", base + ".v"}) >= 0)
        s.vips_path = base + ".v";
    std::remove((base + ".ppm").c_str());
    return s;
}

void report_resample_bytes(benchmark::State &state, int64_t out_pixels)
{
    state.SetBytesProcessed(state.iterations() * 3 *
                            (int64_t(resample_bench_width) * resample_bench_height + out_pixels));
}

// The floor: a new buffer and the same bytes copied into it.
void BM_resample_copy_floor(benchmark::State &state)
{
    resample_bench_source &s = resample_source();
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (copy_pixel_buffer(&s.buffer, &out))
            state.SkipWithError("copy failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
    report_resample_bytes(state, int64_t(resample_bench_width) * resample_bench_height);
}
BENCHMARK(BM_resample_copy_floor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_resample(benchmark::State &state, int method, double parameter, double scale)
{
    resample_bench_source &s = resample_source();
    const int w = int(resample_bench_width * scale), h = int(resample_bench_height * scale);
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (resample_image(&s.buffer, &out, w, h, 300, method, parameter, false))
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

void BM_orientation(benchmark::State &state, bool (*turn)(const pixel_buffer *, pixel_buffer *))
{
    resample_bench_source &s = resample_source();
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (turn(&s.buffer, &out))
            state.SkipWithError("turn failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
    report_resample_bytes(state, int64_t(resample_bench_width) * resample_bench_height);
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
void BM_vips(benchmark::State &state, bool resize)
{
    resample_bench_source &s = resample_source();
    if (s.vips_path.empty())
    {
        state.SkipWithError("vips is not installed");
        return;
    }
    const std::string out = scratch_folder() + "lumora_bench_resample_out_" + std::to_string(getpid()) + ".v";
    const std::vector<std::string> args =
        resize ? std::vector<std::string>{"/usr/bin/vips", "resize", s.vips_path, out, "0.5", "--kernel", "lanczos3"}
               : std::vector<std::string>{"/usr/bin/vips", "copy", s.vips_path, out};
    for (auto _ : state)
    {
        const double seconds = run_program_timed(args);
        if (seconds < 0)
        {
            state.SkipWithError("vips failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    std::remove(out.c_str());
}
BENCHMARK_CAPTURE(BM_vips, resize_half_lanczos3, true)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(BM_vips, copy, false)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

#ifdef LUMORA_BENCH_OPENCV
void BM_opencv_resize(benchmark::State &state, int interpolation, double scale)
{
    resample_bench_source &s = resample_source();
    cv::Mat source(resample_bench_height, resample_bench_width, CV_8UC3);
    for (int32_t y = 0; y < resample_bench_height; y++)
        std::memcpy(source.ptr(resample_bench_height - 1 - y), s.buffer.rows[y], size_t(3) * resample_bench_width);
    const cv::Size size(int(resample_bench_width * scale), int(resample_bench_height * scale));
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

void BM_opencv_rotate_90(benchmark::State &state)
{
    resample_bench_source &s = resample_source();
    cv::Mat source(resample_bench_height, resample_bench_width, CV_8UC3);
    for (int32_t y = 0; y < resample_bench_height; y++)
        std::memcpy(source.ptr(resample_bench_height - 1 - y), s.buffer.rows[y], size_t(3) * resample_bench_width);
    for (auto _ : state)
    {
        cv::Mat out;
        cv::rotate(source, out, cv::ROTATE_90_CLOCKWISE);
        benchmark::DoNotOptimize(out.data);
    }
    report_resample_bytes(state, int64_t(resample_bench_width) * resample_bench_height);
}
BENCHMARK(BM_opencv_rotate_90)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace
