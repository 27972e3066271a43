// The brush tools on a generated 6000 x 4000 picture: one Paint Copy dab (radius 1000 and 20,
// RGB 8 and 16 bits), the custom tip from a 2000 x 2000 shape, a 200-stroke replay and one Blur
// Tool dab, each beside the OpenCV work that matches it when OpenCV is installed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/support/bench_support.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "image/strip_runner.h"
#include "masks/brush_tip.h"
#include "tools/blur_tool.h"
#include "tools/paint.h"

#if LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

// Ties one engine to the generated picture and to an output buffer of its own, so a benchmark can
// repeat a dab with nothing but dab() in its timed loop. The engine is given the address of
// output, so the two must live and stay together.
struct brush_bench_engine
{
    pixel_buffer output{};
    brush_engine e;

    brush_bench_engine(const brush_tool_kind *kind, uint32_t type, double radius, double softness)
    {
        init_brush_engine(&e, kind, nullptr, &get_photo_like(type), &output);
        // Radius and softness have to be in place before the tip is rebuilt, because
        // rebuild_brush_tip gets nothing but the engine.
        e.brush.radius = radius, e.brush.softness = softness, e.brush.transparency = 0;
        e.brush.color[0] = 250, e.brush.color[1] = 20, e.brush.color[2] = 90;
        set_engine_brush(&e, e.brush);
        rebuild_brush_tip(&e);
        // No stroke has been added yet. Running this here keeps its cost out of the timed loops.
        process_brush_strokes(&e);
    }
    ~brush_bench_engine() { free_pixel_buffer(&output); }

    // One dab at the centre, as the first point of a stroke.
    void dab(int32_t dx = 0)
    {
        // Starts the stroke's opacity state afresh, so a repeated dab does not carry on from the
        // one before it.
        begin_stroke_fade(&e.dab_opacity);
        e.last_x = e.last_y = -1;
        e.cursor_x = bench_width / 2, e.cursor_y = bench_height / 2;
        if (dx)
        {
            // Replaces the -1 markers with a previous point dx pixels to the left on the same row,
            // so the dab continues a stroke.
            e.last_x = e.cursor_x - dx, e.last_y = e.cursor_y;
        }
        brush_to_point(&e, -1, false);
    }
};

// threads:0 on all cores, threads:1 on one: a large dab shares its rows among the processors.
void BM_paint_copy_dab(benchmark::State &state, uint32_t type, double radius)
{
    brush_bench_engine b(&paint_tool_kind, type, radius, 50);
    // Set after the engine is built, so the thread argument applies to the dabs and not to the
    // preparation.
    set_processor_count(int32_t(state.range(0)));
    for (auto _ : state)
    {
        b.dab();
        benchmark::ClobberMemory();
    }
    // Back to all cores; otherwise the count of a threads:1 row would carry over into the
    // benchmarks that run after it.
    set_processor_count(0);
}
BENCHMARK_CAPTURE(BM_paint_copy_dab, rgb24_r1000, pixel_type_rgb24, 1000)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_paint_copy_dab, rgb48_r1000, pixel_type_rgb48, 1000)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// A radius 50 times smaller covers 2500 times less area, hence microseconds here.
BENCHMARK_CAPTURE(BM_paint_copy_dab, rgb24_r20, pixel_type_rgb24, 20)
    ->ArgName("threads")
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_paint_copy_dab, rgb48_r20, pixel_type_rgb48, 20)
    ->ArgName("threads")
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_custom_tip(benchmark::State &state)
{
    pixel_buffer shape{}, tip{}, outline{};
    alloc_pixel_buffer(&shape, pixel_type_gray8, custom_brush_side, custom_brush_side, 100);
    // A disc of 255 with radius 800 about (1000, 1000). Outside it the value is 64 where bit 6 of
    // x and y differ and 0 where it agrees: (64, 0) gives 64, (64, 64) gives 0.
    for (int32_t y = 0; y < custom_brush_side; y++)
        for (int32_t x = 0; x < custom_brush_side; x++)
            shape.rows[y][x] = uint8_t(std::hypot(x - 1000.0, y - 1000.0) < 800 ? 255 : (x ^ y) & 64);
    brush_tip_shape b;
    // BM_opencv_custom_tip repeats these settings by hand, as a squeeze to half width and a turn
    // of 30 degrees, so a change here needs the same change there.
    b.shape = brush_shape_custom, b.angle = 30, b.width = 0.5, b.softness = 50, b.radius = 100;
    for (auto _ : state)
    {
        make_brush_tip(b, &tip, &outline, &shape);
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&shape);
    free_pixel_buffer(&tip);
    free_pixel_buffer(&outline);
}
BENCHMARK(BM_custom_tip)->Unit(benchmark::kMillisecond)->UseRealTime();

// 200 strokes of four points, radius 40, replayed from their line: each is painted once.
void BM_paint_replay_200_strokes(benchmark::State &state)
{
    // The entries below are numbered from 1 to 200, so nstrokes is one past the highest number.
    std::u16string line = u"paint 0 nx 6000 ny 4000 nstrokes 201 brush_color 255";
    for (int i = 1; i <= 200; i++)
    {
        char16_t entry[400];
        // y runs from 0.01 to 0.99 in steps of 0.02: i = 1 gives 0.03, i = 49 gives 0.99 and i =
        // 50 wraps to 0.01. The 200 strokes therefore share 50 heights, four strokes on each.
        const double y = (i % 50) / 50.0 + 0.01;
        format_text(entry, u" epstroke%d 40 0 50 0.25 0 0 0 1 0 0 0 0 ff %d 0 4 0.1 %4f 0.3 %4f 0.6 %4f 0.9 %4f", i,
                    i % 5 + 1, y, y, y, y);
        line += entry;
    }
    arg_list args;
    // Split once, outside the timing; every pass reads the same tokens, so they are freed only
    // after the loop.
    split_args(&args, line.c_str());
    pixel_buffer output{};
    for (auto _ : state)
    {
        // A new engine for each pass makes the strokes unpainted again. Its setup and the parsing
        // of the line are part of the measured time, while output is carried from pass to pass.
        brush_engine e;
        init_brush_engine(&e, &paint_tool_kind, nullptr, &get_photo_like(pixel_type_rgb24), &output);
        parse_brush_tool_line(&e, args.count, args.tokens, true, false);
        process_brush_strokes(&e);
        benchmark::ClobberMemory();
    }
    free_args(&args);
    free_pixel_buffer(&output);
}
BENCHMARK(BM_paint_replay_200_strokes)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 9 x 9 box (reach 4) under a dab of radius 50.
void BM_blur_tool_dab(benchmark::State &state)
{
    brush_bench_engine b(&blur_tool_kind, pixel_type_rgb24, 50, 0);
    // Goes with the reach of 4 that BM_opencv_blur_9x9_dab passes to get_box_mean: 2 * 4 + 1 = 9.
    b.e.blur_radius = 3;
    for (auto _ : state)
    {
        // 0.25 * 50 is 12.5, taken as 13. The distance also gives the dab a previous point, unlike
        // the paint dabs.
        b.dab(13); // one step of spacing 0.25 at radius 50
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_blur_tool_dab)->Unit(benchmark::kMicrosecond)->UseRealTime();

#if LUMORA_BENCH_OPENCV

void BM_opencv_blend_linear(benchmark::State &state, uint32_t type, int radius)
{
    pixel_buffer copy{};
    copy_pixel_buffer(&get_photo_like(type), &copy);
    // OpenCV blends only 8-bit and float samples: the 16-bit dabs have no reference of their own.
    // One chunk may not hold every row contiguously: the dab's rectangle lies in the middle.
    const int side = 2 * radius + 1;
    // Rows are copied one at a time, at 3 bytes a pixel for RGB 8 and 6 for RGB 16.
    cv::Mat whole(copy.height, copy.width, type == pixel_type_rgb48 ? CV_16UC3 : CV_8UC3);
    for (int y = 0; y < copy.height; y++)
        std::memcpy(whole.ptr(y), copy.rows[y], size_t(copy.width) * (type == pixel_type_rgb48 ? 6 : 3));
    // For radius 1000 this is a square of side 2001 starting at (2000, 1000), well inside the
    // picture, as a cv::Mat view requires.
    cv::Rect r(bench_width / 2 - radius, bench_height / 2 - radius, side, side);
    // The paint has the brush's three values in reverse order. roi shares its samples with whole,
    // so copying into it writes to the picture.
    cv::Mat paint(side, side, whole.type(), cv::Scalar(90, 20, 250)), w1(side, side, CV_32F, cv::Scalar(0.5f)),
        w2(side, side, CV_32F, cv::Scalar(0.5f)), roi = whole(r);
    const opencv_threads_scope threads(state.range(0) == 1);
    for (auto _ : state)
    {
        // The blend goes to a separate result and is then copied back. With both weights at 0.5
        // each pass halves the distance to the paint: a sample of 10 under a paint of 90 goes to
        // about 50, then 70.
        cv::Mat out;
        cv::blendLinear(roi, paint, w1, w2, out);
        out.copyTo(roi);
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&copy);
}
BENCHMARK_OPENCV_PEER_CAPTURE(BM_paint_copy_dab_opencv, rgb24_r1000, BM_opencv_blend_linear, pixel_type_rgb24, 1000)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_OPENCV_PEER_CAPTURE(BM_paint_copy_dab_opencv, rgb24_r20, BM_opencv_blend_linear, pixel_type_rgb24, 20)
    ->ArgName("threads")
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_opencv_custom_tip(benchmark::State &state)
{
    cv::Mat shape(2000, 2000, CV_8UC1, cv::Scalar(0));
    cv::circle(shape, cv::Point(1000, 1000), 800, cv::Scalar(255), -1);
    // The same tip: side 225, blur radius 225 (a box of 451 twice), turned 30 degrees.
    const int r = 225;
    for (auto _ : state)
    {
        cv::Mat flipped, squeezed, blurred, turned, tip;
        cv::flip(shape, flipped, 1);
        // Half the width, like the tip's 0.5. The next step pads 500 columns on each side, which
        // restores a 2000 x 2000 square with the shape in its middle.
        cv::resize(flipped, squeezed, cv::Size(1000, 2000), 0, 0, cv::INTER_NEAREST);
        cv::copyMakeBorder(squeezed, squeezed, 0, 0, 500, 500, cv::BORDER_CONSTANT, cv::Scalar(0));
        cv::blur(squeezed, blurred, cv::Size(2 * r + 1, 2 * r + 1));
        cv::blur(blurred, blurred, cv::Size(2 * r + 1, 2 * r + 1));
        // Pixel indices run from 0 to 1999, so 999.5 is the exact centre and the turn does not
        // shift the shape.
        cv::warpAffine(blurred, turned, cv::getRotationMatrix2D(cv::Point2f(999.5f, 999.5f), 30, 1), blurred.size(),
                       cv::INTER_NEAREST);
        cv::resize(turned, tip, cv::Size(225, 225), 0, 0, cv::INTER_LINEAR);
        benchmark::ClobberMemory();
    }
}
BENCHMARK_OPENCV_PEER(BM_custom_tip_opencv, BM_opencv_custom_tip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_opencv_blur_9x9_dab(benchmark::State &state)
{
    const pixel_buffer &p = get_photo_like(pixel_type_rgb24);
    cv::Mat rect(101, 101, CV_8UC3), out;
    // 101 is the side of a dab of radius 50 and 303 its row in bytes, three to a pixel.
    for (int y = 0; y < 101; y++)
        std::memcpy(rect.ptr(y), p.rows[bench_height / 2 - 50 + y] + size_t(bench_width / 2 - 50) * 3, 303);
    for (auto _ : state)
    {
        // Dropping the result makes cv::blur allocate its output again in each pass, so the
        // allocation is timed too.
        out.release();
        cv::blur(rect, out, cv::Size(9, 9));
        benchmark::ClobberMemory();
    }
    // The tool's box means against OpenCV's inside the rectangle (its own rounding vs truncation).
    pixel_buffer copy{};
    alloc_pixel_buffer(&copy, pixel_type_rgb24, 101, 101, 72);
    for (int y = 0; y < 101; y++)
        std::memcpy(copy.rows[y], rect.ptr(y), 303);
    int worst = 0;
    // Centres 4 to 96 keep the whole 9 x 9 box within 0 to 100, so the way either side treats
    // edges cannot enter the comparison.
    for (int y = 4; y < 97; y++)
        for (int x = 4; x < 97; x++)
        {
            int32_t means[3];
            get_box_mean(&copy, nullptr, x, y, 4, means);
            for (int c = 0; c < 3; c++)
                worst = std::max(worst, std::abs(means[c] - int(out.ptr(y)[x * 3 + c])));
        }
    // The largest gap in any channel, taken from the last pass's output after timing has ended.
    state.counters["largest_difference"] = worst;
    free_pixel_buffer(&copy);
}
BENCHMARK_OPENCV_PEER(BM_blur_tool_dab_opencv, BM_opencv_blur_9x9_dab)->Unit(benchmark::kMicrosecond)->UseRealTime();

#endif

} // namespace
