// Full-resolution histograms and colour counting of a 6000 x 4000 image, beside OpenCV's
// calcHist in this process and ImageMagick's unique-colour count run on the same pixels.
// ImageMagick runs as a child program (argument vector, no shell) and reports its own timing;
// it is skipped when missing.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "display/count_colors.h"
#include "display/histogram.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

// Times the histogram and unique-colour functions on one shared set of generated pictures. The
// first benchmark to call get_images builds the pictures and writes them to the bench folder;
// later ones reuse them, and this set-up stays outside the timed loops. The library functions read
// the pixel buffers directly, OpenCV gets a copy in a cv::Mat, and convert reads the PPM file. The
// worker count outlives a benchmark, so the one that changes it sets it back to 0 before the next
// runs.
constexpr int width = bench_width, height = bench_height;

// A photograph-like picture: smooth gradients with a little noise, so colours repeat as
// they do in real images.
struct images
{
    pixel_buffer gray{}, rgb{}, rgb_random{};
    // Paths of the files the constructor writes. Both RGB files hold rgb_random, not rgb.
    std::string gray_raw, rgb_raw, rgb_ppm;

    images()
    {
        alloc_pixel_buffer(&gray, pixel_type_gray8, width, height, 300);
        alloc_pixel_buffer(&rgb, pixel_type_rgb24, width, height, 300);
        alloc_pixel_buffer(&rgb_random, pixel_type_rgb24, width, height, 300);
        // A fixed start value gives the same pixels in every run, so timings and colour counts can
        // be compared between runs. The unsigned arithmetic below wraps modulo 2^32 by definition.
        uint32_t seed = 1;
        for (int y = 0; y < height; ++y)
        {
            uint8_t *g = gray.rows[y];
            uint8_t *c = rgb.rows[y];
            uint8_t *r = rgb_random.rows[y];
            for (int x = 0; x < width; ++x)
            {
                seed = seed * 1664525u + 1013904223u;
                // The top four bits, 0 to 15, become noise from -8 to 7.
                const int noise = int(seed >> 28) - 8;
                // The two ramps reach 199 + 54 = 253, so noise can push the sum outside a byte.
                // Without the clamp 253 + 7 = 260 would wrap to 4, a black dot in the brightest
                // corner; with it the pixel is 255.
                g[x] = uint8_t(std::clamp((x * 200 / width + y * 55 / height) + noise, 0, 255));
                // Bytes lie in blue, green, red order, which write_top_down reverses. Blue
                // therefore rises with x, green with y and red along the diagonal.
                c[3 * x] = uint8_t(std::clamp(x * 255 / width + noise, 0, 255));
                c[3 * x + 1] = uint8_t(std::clamp(y * 255 / height - noise, 0, 255));
                c[3 * x + 2] = uint8_t(std::clamp((x + y) * 255 / (width + height) + noise / 2, 0, 255));
                r[3 * x] = uint8_t(seed >> 8);
                r[3 * x + 1] = uint8_t(seed >> 16);
                r[3 * x + 2] = uint8_t(seed >> 24);
            }
        }
        const std::string stem = bench_folder() + "/histogram";
        gray_raw = stem + "_gray.raw";
        rgb_raw = stem + "_rgb.raw";
        rgb_ppm = stem + "_rgb.ppm";
        write_top_down(gray, gray_raw, nullptr);
        write_top_down(rgb_random, rgb_raw, nullptr);
        // The size in the header is literal text and must be changed together with width and
        // height, since a PPM reader takes the row length from it.
        write_top_down(rgb_random, rgb_ppm, "P6\n6000 4000\n255\n");
    }

    ~images()
    {
        free_pixel_buffer(&gray);
        free_pixel_buffer(&rgb);
        free_pixel_buffer(&rgb_random);
    }

    // Rows top first; RGB as R, G, B.
    static void write_top_down(const pixel_buffer &b, const std::string &path, const char *header)
    {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (!f)
            return;
        if (header)
            std::fputs(header, f);
        // Every type but gray8 is taken as three 8-bit channels, so 16-bit buffers must not be
        // passed here. The line holds only pixel bytes, which keeps row padding out of the file.
        const int bytes = b.type == pixel_type_gray8 ? 1 : 3;
        std::vector<uint8_t> line(size_t(b.width) * bytes);
        // Row 0 is the bottom of the picture, so counting down writes the top row first.
        for (int y = b.height - 1; y >= 0; --y)
        {
            const uint8_t *p = b.rows[y];
            for (int x = 0; x < b.width * bytes; x += bytes)
            {
                if (bytes == 1)
                {
                    line[x] = p[x];
                }
                else
                {
                    line[x] = p[x + 2];
                    line[x + 1] = p[x + 1];
                    line[x + 2] = p[x];
                }
            }
            std::fwrite(line.data(), 1, line.size(), f);
        }
        std::fclose(f);
    }
};

// The static is built on the first call and frees its buffers at exit. A run filtered to a single
// benchmark still generates all three pictures.
images &get_images()
{
    static images all;
    return all;
}

// Passed as the sample count to ask for every pixel: 6000 * 4000 = 24,000,000, which fits an int.
const int full = width * height;

// threads: worker threads (0 = one per logical processor).
void BM_gray_histogram_full(benchmark::State &state)
{
    images &im = get_images();
    histogram_bins h;
    set_processor_count(int32_t(state.range(0)));
    for (auto _ : state)
    {
        compute_gray_histogram(&im.gray, &h, full, false);
        benchmark::DoNotOptimize(h);
    }
    // The later benchmarks set no count themselves; without this they would inherit the last
    // argument, 4 threads.
    set_processor_count(0);
    state.SetItemsProcessed(state.iterations() * int64_t(full));
}
// Wall time is needed because the default CPU time covers the calling thread and would leave out
// the workers.
BENCHMARK(BM_gray_histogram_full)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_gray_histogram_sampled(benchmark::State &state)
{
    images &im = get_images();
    histogram_bins h;
    for (auto _ : state)
    {
        compute_gray_histogram(&im.gray, &h, histogram_default_samples, false);
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_gray_histogram_sampled)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_rgb_histograms_full(benchmark::State &state)
{
    images &im = get_images();
    histogram_bins r, g, b;
    for (auto _ : state)
    {
        compute_rgb_histograms(&im.rgb, &r, &g, &b, full, false);
        benchmark::DoNotOptimize(r);
    }
    // Items are pixels, not channel samples, so the rate compares directly with the gray one.
    state.SetItemsProcessed(state.iterations() * int64_t(full));
}
BENCHMARK(BM_rgb_histograms_full)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_luminance_histogram_full(benchmark::State &state)
{
    images &im = get_images();
    histogram_bins h;
    for (auto _ : state)
    {
        compute_luminance_histogram(&im.rgb, &h, full, false);
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_luminance_histogram_full)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_count_colors_rgb24_photo(benchmark::State &state)
{
    images &im = get_images();
    int64_t n = 0;
    for (auto _ : state)
    {
        count_colors32(&im.rgb, &n);
        benchmark::DoNotOptimize(n);
    }
    state.counters["colours"] = double(n);
}
BENCHMARK(BM_count_colors_rgb24_photo)->Unit(benchmark::kMillisecond)->UseRealTime();

// 24-bit pixels allow at most 16,777,216 colours, fewer than the 24,000,000 pixels, so even this
// picture must repeat some.
void BM_count_colors_rgb24_random(benchmark::State &state)
{
    images &im = get_images();
    int64_t n = 0;
    for (auto _ : state)
    {
        count_colors32(&im.rgb_random, &n);
        benchmark::DoNotOptimize(n);
    }
    state.counters["colours"] = double(n);
}
BENCHMARK(BM_count_colors_rgb24_random)->Unit(benchmark::kMillisecond)->UseRealTime();

// 16-bit RGB made from the 8-bit pictures: the photograph-like one widened with low bits
// that vary (so most pixels differ), and the random one.
pixel_buffer make_rgb48(const pixel_buffer &from, uint32_t seed)
{
    pixel_buffer p{};
    alloc_pixel_buffer(&p, pixel_type_rgb48, width, height, 300);
    for (int y = 0; y < height; ++y)
    {
        const uint8_t *s = from.rows[y];
        uint16_t *d = reinterpret_cast<uint16_t *>(p.rows[y]);
        for (int i = 0; i < 3 * width; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            // The 8-bit sample stays in the high byte and the generator fills the low one: 0x80
            // with 0x3c gives 0x803c.
            d[i] = uint16_t(s[i] << 8 | (seed >> 24));
        }
    }
    // The returned struct carries the row pointers, so the pixels now belong to the caller.
    return p;
}

void BM_count_colors_rgb48(benchmark::State &state, bool random)
{
    images &im = get_images();
    // Both pictures, 144 MB of pixels each, are made on the first call, whichever variant runs,
    // and then shared by the two.
    static pixel_buffer gradient = make_rgb48(im.rgb, 3), noise = make_rgb48(im.rgb_random, 5);
    int64_t n = 0;
    for (auto _ : state)
    {
        count_colors64(random ? &noise : &gradient, &n);
        benchmark::DoNotOptimize(n);
    }
    state.counters["colours"] = double(n);
}
BENCHMARK_CAPTURE(BM_count_colors_rgb48, gradient, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_count_colors_rgb48, random, true)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef LUMORA_BENCH_OPENCV
// OpenCV's calcHist on the same gray pixels (threads:0 all cores, threads:1 one thread), and on each
// channel of the same RGB pixels.
void BM_opencv_calc_hist(benchmark::State &state, bool rgb)
{
    images &im = get_images();
    const pixel_buffer &b = rgb ? im.rgb : im.gray;
    // Row order and channel order do not change a histogram.
    cv::Mat source(b.height, b.width, rgb ? CV_8UC3 : CV_8UC1);
    for (int32_t y = 0; y < b.height; y++)
        std::memcpy(source.ptr(y), b.rows[y], size_t(b.width) * (rgb ? 3 : 1));
    // The RGB variant is registered without an argument, so the !rgb test must come first to keep
    // range(0) from being read.
    opencv_threads_scope threads(!rgb && state.range(0) == 1);
    const int size = 256;
    // The upper bound is exclusive: 256 gives each value from 0 to 255 a bin of its own.
    const float range[] = {0, 256};
    const float *ranges[] = {range};
    for (auto _ : state)
        for (int c = 0; c < (rgb ? 3 : 1); c++)
        {
            cv::Mat h;
            // One call fills one channel's histogram, so an RGB iteration times three calls in a
            // row.
            cv::calcHist(&source, 1, &c, cv::Mat(), h, 1, &size, ranges);
            benchmark::DoNotOptimize(h.data);
        }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER(BM_gray_histogram_full_opencv, BM_opencv_calc_hist, false)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_OPENCV_PEER(BM_rgb_histograms_full_opencv, BM_opencv_calc_hist, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

// ImageMagick's unique-colour count (%k) of the random RGB pixels, the whole run of
// convert, beside a run that only reads the file (%w), so the count's own share shows.
void BM_imagemagick_unique_colors(benchmark::State &state, bool count)
{
    images &im = get_images();
    const std::string convert = "/usr/bin/convert";
    if (access(convert.c_str(), X_OK) != 0)
    {
        state.SkipWithError("ImageMagick's convert is not installed");
        return;
    }
    std::string out;
    for (auto _ : state)
    {
        out.clear();
        // The clock runs around the whole child, so process start and file reading count as well;
        // subtracting the read_only time leaves roughly the counting.
        const auto t0 = std::chrono::steady_clock::now();
        run_child({convert, im.rgb_ppm, "-format", count ? "%k" : "%w", "info:"}, {.output = &out});
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    // For count this is comparable with the colours counter of the random RGB24 benchmark, as the
    // pixels are the same. For read_only it is the image width, 6000.
    state.counters["result"] = std::atof(out.c_str());
}
BENCHMARK_CAPTURE(BM_imagemagick_unique_colors, count, true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_imagemagick_unique_colors, read_only, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace
