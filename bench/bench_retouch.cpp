// The retouching tools on a generated 6000 x 4000 picture: Fill's region from one seed on gray
// 8 (the same region as OpenCV floodFill with a fixed range, 4-connected) and on RGB 8 (OpenCV
// takes a box of channel ranges where Fill takes a sphere), each beside OpenCV when installed;
// the Levels and Color Tool's adjustment pass over a fully painted image (beside OpenCV's HSV
// round trip through a table, and the copy floor); Speck Removal's patch search at radius 20
// and reach 4 (beside OpenCV matchTemplate with a mask over the same centres);
// one Clone dab of radius 1000 on RGB 8, beside OpenCV blendLinear over the dab's square and a
// masked copy of it (the copy floor).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>

#include "bench/support/bench_support.h"
#include "image/color_models.h"
#include "foundation/args.h"
#include "tools/clone.h"
#include "tools/fill.h"
#include "tools/lctool.h"
#include "tools/speck.h"

#if LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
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

// Every row painted: a stroke of radius 20 from the bottom to the top, then the pass that a
// change of the adjustment runs.
void BM_lctool_strip_pass(benchmark::State &state, uint32_t type)
{
    const pixel_buffer &in = get_photo_like(type);
    pixel_buffer out{};
    {
        brush_engine e;
        init_brush_engine(&e, &lctool_tool_kind, nullptr, &in, &out);
        // The line names the picture's size: another would ask to clear the strokes.
        std::u16string line = u"lctool 1 nx ";
        for (char c : std::to_string(bench_width) + " ny " + std::to_string(bench_height))
            line += char16_t(c);
        line += u" brightness 20 saturation 10 nstrokes 2 stroke1 20 0 50 0.25 0 0 0 1 0 0 0 0 32 0 0 2 0.5 0 0.5 1";
        arg_list args;
        split_args(&args, line.c_str());
        parse_brush_tool_line(&e, args.count, args.tokens, true, false);
        free_args(&args);
        process_brush_strokes(&e);
        if (e.strokes.size() < 2)
            state.SkipWithError("the stroke was not read");
        for (auto _ : state)
            benchmark::DoNotOptimize(refresh_lctool_adjustment(&e));
    }
    free_pixel_buffer(&out);
}
BENCHMARK_CAPTURE(BM_lctool_strip_pass, rgb24, pixel_type_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_lctool_strip_pass, rgb48, pixel_type_rgb48)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_lctool_copy_floor(benchmark::State &state, uint32_t type)
{
    bench_copy_floor(state, get_photo_like(type));
}
BENCHMARK_CAPTURE(BM_lctool_copy_floor, rgb24, pixel_type_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_lctool_copy_floor, rgb48, pixel_type_rgb48)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int32_t speck_bench_radius = 20, speck_bench_outer = 20 * 3 * 4;

void BM_speck_patch_match(benchmark::State &state)
{
    const pixel_buffer &in = get_photo_like(pixel_type_rgb24);
    int32_t sx = 0, sy = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            find_speck_patch(&in, bench_width / 2, bench_height / 2, speck_bench_radius, speck_bench_outer, &sx, &sy));
    state.counters["sx"] = sx;
    state.counters["sy"] = sy;
}
BENCHMARK(BM_speck_patch_match)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int32_t clone_bench_radius = 1000;
constexpr int32_t clone_bench_side = 2 * clone_bench_radius + 1;

// One dab at the centre copying from 1500 pixels to its left: Recycle reads the layer it
// writes (a snapshot of the source square first), without Recycle the layer as the stroke
// began (read in place).
void BM_clone_dab(benchmark::State &state, int32_t recycle)
{
    const pixel_buffer &in = get_photo_like(pixel_type_rgb24);
    pixel_buffer out{};
    alloc_pixel_buffer(&out, pixel_type_rgb24, in.width, in.height, 72);
    {
        brush_engine e;
        init_brush_engine(&e, &clone_tool_kind, nullptr, &in, &out);
        brush_settings b = e.brush;
        b.radius = clone_bench_radius, b.overlapped = recycle;
        set_engine_brush(&e, b);
        rebuild_brush_tip(&e);
        process_brush_strokes(&e);
        const int32_t cx = bench_width / 2 + 500, cy = bench_height / 2;
        e.source = {-1, cx - 1500, cy, cx, cy};
        e.offset_x = -1500, e.offset_y = 0;
        begin_brush_stroke(&e);
        for (auto _ : state)
        {
            e.last_x = e.last_y = -1;
            e.dab_opacity = 255;
            e.cursor_x = cx, e.cursor_y = cy;
            brush_to_point(&e, -1, false);
            benchmark::DoNotOptimize(out.rows[cy][3 * cx]);
        }
    }
    free_pixel_buffer(&out);
}
BENCHMARK_CAPTURE(BM_clone_dab, recycle, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_clone_dab, stroke_start, 0)->Unit(benchmark::kMillisecond)->UseRealTime();

#if LUMORA_BENCH_OPENCV

cv::Mat retouch_mat(const pixel_buffer &in)
{
    const int channels = in.type == pixel_type_gray8 ? 1 : 3;
    cv::Mat image(in.height, in.width, channels == 1 ? CV_8UC1 : CV_8UC3);
    for (int32_t y = 0; y < in.height; y++)
        std::memcpy(image.ptr(y), in.rows[y], size_t(in.width) * size_t(channels));
    return image;
}

void BM_opencv_hsv_lut_round_trip(benchmark::State &state)
{
    const cv::Mat image = retouch_mat(get_photo_like(pixel_type_rgb24));
    cv::Mat lut(1, 256, CV_8UC3);
    for (int i = 0; i < 256; i++)
        lut.at<cv::Vec3b>(0, i) = cv::Vec3b(uint8_t(i), uint8_t(std::min(255, i * 11 / 10)), uint8_t(255 - i));
    for (auto _ : state)
    {
        cv::Mat hsv, mapped, back;
        cv::cvtColor(image, hsv, cv::COLOR_BGR2HSV_FULL);
        cv::LUT(hsv, lut, mapped);
        cv::cvtColor(mapped, back, cv::COLOR_HSV2BGR_FULL);
        benchmark::DoNotOptimize(back.data);
    }
}
BENCHMARK_OPENCV_PEER_CAPTURE(BM_lctool_strip_pass_opencv, rgb24, BM_opencv_hsv_lut_round_trip)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same centres scored: the (2e + 1)^2 window about the speck with the speck's square left
// out, slid over every centre within the reach.
void BM_opencv_match_template_masked(benchmark::State &state)
{
    const cv::Mat image = retouch_mat(get_photo_like(pixel_type_rgb24));
    const int r = speck_bench_radius, e = int(r * 1.1 + 0.5), c = speck_bench_outer - r + 1;
    const int cx = bench_width / 2, cy = bench_height / 2;
    const cv::Mat templ = image(cv::Rect(cx - e, cy - e, 2 * e + 1, 2 * e + 1));
    cv::Mat mask(templ.size(), CV_8UC3, cv::Scalar::all(255));
    mask(cv::Rect(e - r + 1, e - r + 1, 2 * r - 1, 2 * r - 1)).setTo(0);
    const cv::Mat search = image(cv::Rect(cx - c - e, cy - c - e, 2 * (c + e) + 1, 2 * (c + e) + 1));
    for (auto _ : state)
    {
        cv::Mat result;
        cv::matchTemplate(search, templ, result, cv::TM_SQDIFF, mask);
        benchmark::DoNotOptimize(result.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_speck_patch_match_opencv, BM_opencv_match_template_masked)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();


// The same square blended by per-pixel float weights (the dab's tip), and copied under a mask.
struct clone_bench_mats
{
    cv::Mat image, target, source, weights, inverse, mask;
    clone_bench_mats()
    {
        const pixel_buffer &in = get_photo_like(pixel_type_rgb24);
        image = cv::Mat(in.height, in.width, CV_8UC3);
        for (int32_t y = 0; y < in.height; y++)
            std::memcpy(image.ptr(y), in.rows[y], size_t(in.width) * 3);
        const int32_t cx = bench_width / 2 + 500, cy = bench_height / 2, r = clone_bench_radius;
        target = image(cv::Rect(cx - r, cy - r, clone_bench_side, clone_bench_side));
        source = image(cv::Rect(cx - 1500 - r, cy - r, clone_bench_side, clone_bench_side));
        weights = cv::Mat(clone_bench_side, clone_bench_side, CV_32F);
        mask = cv::Mat(clone_bench_side, clone_bench_side, CV_8U);
        for (int y = 0; y < clone_bench_side; y++)
            for (int x = 0; x < clone_bench_side; x++)
            {
                const double d = std::hypot(x - r, y - r) / r;
                const float w = d >= 1 ? 0.f : d < 0.5 ? 1.f : float(2 * (1 - d));
                weights.at<float>(y, x) = w;
                mask.at<uint8_t>(y, x) = w > 0 ? 255 : 0;
            }
        inverse = 1.0f - weights;
    }
};

clone_bench_mats &get_clone_bench_mats()
{
    static clone_bench_mats mats;
    return mats;
}

void BM_opencv_blend_linear_dab(benchmark::State &state)
{
    clone_bench_mats &m = get_clone_bench_mats();
    for (auto _ : state)
    {
        cv::Mat blended;
        cv::blendLinear(m.source, m.target, m.weights, m.inverse, blended);
        benchmark::DoNotOptimize(blended.data);
    }
}
BENCHMARK_OPENCV_PEER_CAPTURE(BM_clone_dab_opencv, stroke_start, BM_opencv_blend_linear_dab)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_opencv_masked_copy_dab_floor(benchmark::State &state)
{
    clone_bench_mats &m = get_clone_bench_mats();
    cv::Mat copy = m.target.clone();
    for (auto _ : state)
    {
        m.source.copyTo(copy, m.mask);
        benchmark::DoNotOptimize(copy.data);
    }
}
BENCHMARK(BM_opencv_masked_copy_dab_floor)->Unit(benchmark::kMillisecond)->UseRealTime();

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
BENCHMARK_OPENCV_PEER_CAPTURE(BM_fill_one_seed_opencv, gray8, BM_opencv_flood_fill, pixel_type_gray8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_OPENCV_PEER_CAPTURE(BM_fill_one_seed_opencv, rgb24, BM_opencv_flood_fill, pixel_type_rgb24)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#endif

} // namespace
