// Halftone, Edge, Emboss and Contour through their run entries on the photograph-like 6000 x
// 4000 picture on all cores (Emboss on one thread too), beside the copy floor, OpenCV's Sobel
// pair and filter2D on the same pixels in the same run, and ImageMagick's ordered dither and
// Floyd-Steinberg dither run as child programs (their whole run, beside a plain conversion of the
// same file).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "foundation/args.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"
#include "transformations/transformation_table.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

// The photo's green channel as 8-bit gray, made once.
const pixel_buffer &gray_photo()
{
    static pixel_buffer gray{};
    if (gray.rows)
        return gray;
    const pixel_buffer &rgb = get_photo_like(pixel_type_rgb24);
    alloc_pixel_buffer(&gray, pixel_type_gray8, rgb.width, rgb.height, rgb.resolution);
    for (int32_t y = 0; y < rgb.height; y++)
        for (int32_t x = 0; x < rgb.width; x++)
            gray.rows[y][x] = rgb.rows[y][3 * x + 1];
    return gray;
}

const pixel_buffer &picture_of(int64_t kind)
{
    return kind == 0 ? gray_photo() : get_photo_like(kind == 16 ? pixel_type_rgb48 : pixel_type_rgb24);
}

// One source image per picture with one output image below it, made once.
struct bench_step
{
    image *source = nullptr, *output = nullptr;
};

const bench_step &step_of(int64_t kind)
{
    static bench_step steps[3];
    bench_step &s = steps[kind == 0 ? 0 : kind == 8 ? 1 : 2];
    if (s.source)
        return s;
    static const bool root = !create_image_root();
    (void)root;
    create_top_level_image(&s.source, 0, 0, 0, 0, bypass_top_level, u"Source");
    copy_pixel_buffer(&picture_of(kind), &s.source->output);
    insert_image_after(&s.output, s.source, 1, 0, 1, 1, bypass_active, u"Output");
    return s;
}

// Runs the command line as a replay does: a new output each time.
void run_line_bench(benchmark::State &state, int64_t kind, const char16_t *line)
{
    const bench_step &step = step_of(kind);
    arg_list args;
    split_args(&args, line);
    const transformation_entry *row = find_transformation(args.tokens[0]);
    for (auto _ : state)
    {
        if (!row || !row->run || row->run(step.source, step.output, args.count, args.tokens))
            state.SkipWithError("the run failed");
        benchmark::ClobberMemory();
    }
    free_args(&args);
    free_pixel_buffer(&step.output->output);
}

// Picture kinds: 0 gray 8, 8 RGB 8, 16 RGB 16.
void BM_copy_floor(benchmark::State &state)
{
    bench_copy_floor(state, picture_of(state.range(0)));
}
BENCHMARK(BM_copy_floor)->Arg(0)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Halftone ----------------------------------------------------------------------------------

void BM_halftone_ordered_8x8(benchmark::State &state)
{
    run_line_bench(state, state.range(0), u"halftone 0 style 1");
}
BENCHMARK(BM_halftone_ordered_8x8)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_halftone_custom(benchmark::State &state)
{
    run_line_bench(state, state.range(0), u"halftone 0 style 0");
}
BENCHMARK(BM_halftone_custom)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_halftone_error_diffusion(benchmark::State &state)
{
    run_line_bench(state, state.range(0), u"halftone 0 style 20");
}
BENCHMARK(BM_halftone_error_diffusion)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Edge, Emboss, Contour ---------------------------------------------------------------------

void BM_edge_sobel(benchmark::State &state)
{
    run_line_bench(state, state.range(0), u"edge 0 kernel 1");
}
BENCHMARK(BM_edge_sobel)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: picture kind, threads (0 all cores).
void BM_emboss_defaults(benchmark::State &state)
{
    set_processor_count(int32_t(state.range(1)));
    run_line_bench(state, state.range(0), u"emboss 0");
    set_processor_count(0);
}
BENCHMARK(BM_emboss_defaults)
    ->ArgNames({"", "threads"})
    ->Args({0, 0})
    ->Args({8, 0})
    ->Args({0, 1})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_contour_10_lines(benchmark::State &state)
{
    run_line_bench(state, state.range(0), u"contour 0 n 10");
}
BENCHMARK(BM_contour_10_lines)->Arg(0)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- references --------------------------------------------------------------------------------

#ifdef LUMORA_BENCH_OPENCV
cv::Mat opencv_source(int64_t kind)
{
    const pixel_buffer &in = picture_of(kind);
    const int type = kind == 0 ? CV_8UC1 : kind == 16 ? CV_16UC3 : CV_8UC3;
    cv::Mat m(bench_height, bench_width, type);
    const size_t bytes = size_t(bench_width) * (kind == 0 ? 1 : kind == 16 ? 6 : 3);
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(m.ptr(bench_height - 1 - y), in.rows[y], bytes);
    return m;
}

// The Sobel pair made absolute and added: 8-bit through convertScaleAbs, 16-bit through float.
void BM_opencv_sobel_pair(benchmark::State &state)
{
    const cv::Mat source = opencv_source(state.range(0));
    const bool wide = state.range(0) == 16;
    for (auto _ : state)
    {
        cv::Mat gx, gy, out;
        if (wide)
        {
            cv::Sobel(source, gx, CV_32F, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
            cv::Sobel(source, gy, CV_32F, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
            cv::Mat sum = cv::abs(gx) + cv::abs(gy);
            sum.convertTo(out, CV_16U);
        }
        else
        {
            cv::Mat ax, ay;
            cv::Sobel(source, gx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
            cv::Sobel(source, gy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
            cv::convertScaleAbs(gx, ax);
            cv::convertScaleAbs(gy, ay);
            cv::add(ax, ay, out);
        }
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER(BM_edge_sobel_opencv, BM_opencv_sobel_pair)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A 3 x 3 relief kernel with delta 128, Emboss's default direction.  Arguments as the row's:
// picture kind, threads.
void BM_opencv_filter2d_emboss(benchmark::State &state)
{
    const cv::Mat source = opencv_source(state.range(0));
    opencv_threads_scope threads(state.range(1) == 1);
    const float k[9] = {0, 0, -0.5f, 0, 0, 0, 0.5f, 0, 0};
    const cv::Mat kernel(3, 3, CV_32F, const_cast<float *>(k));
    auto round = [&]
    {
        cv::Mat out;
        cv::filter2D(source, out, -1, kernel, cv::Point(-1, -1), 128, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(out.data);
    };
    // The warm form's output block is made here, not in a timed round.
    round();
    for (auto _ : state)
        round();
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER(BM_emboss_defaults_opencv, BM_opencv_filter2d_emboss)
    ->ArgNames({"", "threads"})
    ->Args({0, 0})
    ->Args({8, 0})
    ->Args({0, 1})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

// The gray picture as a PGM, written once.
const std::string &gray_pgm()
{
    static std::string path;
    if (path.empty())
    {
        path = bench_folder() + "/gray.pgm";
        if (write_bench_pnm(path, gray_photo()))
            path.clear();
    }
    return path;
}

void time_convert(benchmark::State &state, const std::vector<std::string> &filter)
{
    if (gray_pgm().empty())
    {
        state.SkipWithError("the picture could not be written");
        return;
    }
    std::vector<std::string> args = {"convert", gray_pgm()};
    args.insert(args.end(), filter.begin(), filter.end());
    args.push_back(bench_folder() + "/out.pbm");
    time_child(state, args);
}

void BM_convert_ordered_dither_o8x8(benchmark::State &state)
{
    time_convert(state, {"-ordered-dither", "o8x8"});
}
BENCHMARK(BM_convert_ordered_dither_o8x8)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_convert_floyd_steinberg_monochrome(benchmark::State &state)
{
    time_convert(state, {"-dither", "FloydSteinberg", "-monochrome"});
}
BENCHMARK(BM_convert_floyd_steinberg_monochrome)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The whole convert run without a filter: its start, reading and writing the same files.
void BM_convert_plain(benchmark::State &state)
{
    time_convert(state, {});
}
BENCHMARK(BM_convert_plain)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
