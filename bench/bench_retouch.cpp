// The retouching tools on a generated 6000 x 4000 picture: Fill's region from one seed on gray
// 8 (the same region as OpenCV floodFill with a fixed range, 4-connected) and on RGB 8 (OpenCV
// takes a box of channel ranges where Fill takes a sphere), each beside OpenCV when installed.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/support/bench_support.h"
#include "image/color_models.h"
#include "tools/fill.h"

#if LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace
{

// The photo's luma, made once.
const pixel_buffer &get_retouch_gray()
{
    static pixel_buffer gray{};
    if (!gray.rows)
    {
        const pixel_buffer &rgb = get_photo_like(pixel_type_rgb24);
        alloc_pixel_buffer(&gray, pixel_type_gray8, rgb.width, rgb.height, 72);
        for (int32_t y = 0; y < rgb.height; y++)
            for (int32_t x = 0; x < rgb.width; x++)
            {
                const uint8_t *p = rgb.rows[y] + 3 * x;
                gray.rows[y][x] = uint8_t(get_luma8(p[2], p[1], p[0]));
            }
    }
    return gray;
}

const pixel_buffer &retouch_source(uint32_t type)
{
    return type == pixel_type_gray8 ? get_retouch_gray() : get_photo_like(pixel_type_rgb24);
}

void BM_fill_one_seed(benchmark::State &state, uint32_t type)
{
    const pixel_buffer &in = retouch_source(type);
    pixel_buffer map{};
    fill_point p;
    p.x = bench_width / 2, p.y = bench_height / 2, p.threshold = 0.2;
    int64_t filled = 0;
    for (auto _ : state)
    {
        int32_t x0, x1, y0, y1;
        grow_fill_region(&in, p, &map, &x0, &x1, &y0, &y1);
        benchmark::DoNotOptimize(map.rows[0][0]);
    }
    for (int32_t y = 0; y < map.height; y++)
        for (int32_t x = 0; x < map.width; x++)
            filled += map.rows[y][x] == 255;
    state.counters["filled"] = double(filled);
    free_pixel_buffer(&map);
}
BENCHMARK_CAPTURE(BM_fill_one_seed, gray8, pixel_type_gray8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_fill_one_seed, rgb24, pixel_type_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();

#if LUMORA_BENCH_OPENCV

void BM_opencv_flood_fill(benchmark::State &state, uint32_t type)
{
    const pixel_buffer &in = retouch_source(type);
    const int channels = type == pixel_type_gray8 ? 1 : 3;
    cv::Mat image(in.height, in.width, channels == 1 ? CV_8UC1 : CV_8UC3);
    for (int32_t y = 0; y < in.height; y++)
        std::memcpy(image.ptr(y), in.rows[y], size_t(in.width) * size_t(channels));
    cv::Mat mask(in.height + 2, in.width + 2, CV_8UC1);
    const cv::Scalar range = cv::Scalar::all(51);
    int64_t filled = 0;
    for (auto _ : state)
    {
        mask.setTo(0);
        filled = cv::floodFill(image, mask, cv::Point(bench_width / 2, bench_height / 2), cv::Scalar(), nullptr, range,
                               range, 4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8));
    }
    state.counters["filled"] = double(filled);
}
BENCHMARK_CAPTURE(BM_opencv_flood_fill, gray8, pixel_type_gray8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_opencv_flood_fill, rgb24, pixel_type_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();

#endif

} // namespace
