// Stack Images over five RGB 8 inputs of 6000 x 4000 (Median, Pick Darkest, Pick Lightest,
// Blend), Expand Dynamic Range's HDR merge and exposure fusion of three exposures (blur radius
// 8) and its final-curve pass, beside the copy floor.  References of the same run: OpenCV's
// min, max and addWeighted chains over the five inputs, numpy's median(axis=0) and libvips'
// bandrank (children), and OpenCV's MergeMertens process (a python3 child timing the merge only).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "foundation/args.h"
#include "image/image_tree.h"
#include "image/strip_runner.h"
#include "transformations/transformation_table.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

constexpr int stack_bench_inputs = 5;

// The photo brightened or darkened by a factor, so that the inputs differ as exposures do.
void scale_photo(const pixel_buffer &photo, pixel_buffer *out, double factor)
{
    alloc_pixel_buffer(out, photo.type, photo.width, photo.height, photo.resolution);
    uint8_t table[256];
    for (int v = 0; v < 256; v++)
        table[v] = uint8_t(std::min(255.0, v * factor));
    for (int32_t y = 0; y < photo.height; y++)
        for (int32_t i = 0; i < photo.row_bytes; i++)
            out->rows[y][i] = table[photo.rows[y][i]];
}

struct stack_bench_images
{
    image *inputs[stack_bench_inputs] = {};
    image *stack = nullptr;
    image *expand = nullptr;
};

stack_bench_images &stack_images_of()
{
    static stack_bench_images im;
    if (im.stack)
        return im;
    create_image_root();
    const pixel_buffer &photo = get_photo_like(pixel_type_rgb24);
    const double factors[stack_bench_inputs] = {1.0, 0.5, 2.0, 0.8, 1.25};
    for (int i = 0; i < stack_bench_inputs; i++)
    {
        create_top_level_image(&im.inputs[i], 0, 0, 0, 0, bypass_top_level, u"Input");
        scale_photo(photo, &im.inputs[i]->output, factors[i]);
    }
    create_top_level_image(&im.stack, 0, 0, 16, 16, bypass_top_level, u"Stack Images");
    for (int i = 0; i < stack_bench_inputs; i++)
        im.stack->inputs[i] = im.inputs[i];
    insert_image_after(&im.expand, im.inputs[0], 1, 0, 1, 2, bypass_active, u"Expand Dynamic Range");
    im.expand->inputs[0] = im.inputs[1], im.expand->inputs[1] = im.inputs[2];
    return im;
}

void run_line_bench(benchmark::State &state, const char16_t *command, image *input, image *output,
                    const char16_t *line)
{
    transformation_entry *row = find_transformation(command);
    arg_list args;
    split_args(&args, line);
    for (auto _ : state)
        if (row->run(input, output, args.count, args.tokens))
        {
            state.SkipWithError("the run failed");
            break;
        }
    free_args(&args);
}

void BM_copy_floor(benchmark::State &state)
{
    bench_copy_floor(state, get_photo_like(pixel_type_rgb24));
}
BENCHMARK(BM_copy_floor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_stack_images(benchmark::State &state)
{
    stack_bench_images &im = stack_images_of();
    const std::u16string line = u"stack_images 0 convert16 0 operation " + std::u16string(1, char16_t(u'0' + state.range(0)));
    run_line_bench(state, u"stack_images", nullptr, im.stack, line.c_str());
}
// 0 Blend, 1 Pick Darkest, 2 Pick Lightest, 3 Median (named, so that 1 is not read as one thread).
BENCHMARK(BM_stack_images)->ArgName("operation")->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_expand(benchmark::State &state)
{
    stack_bench_images &im = stack_images_of();
    const char16_t *lines[3] = {u"expand 0 method 0", u"expand 0 method 1 blur_radius 8",
                                u"expand 0 final_curve 3 2 0 0 128 160 255 255"};
    image *saved[2] = {im.expand->inputs[0], im.expand->inputs[1]};
    // The final-curve pass alone: no exposures, the curve on the HSV value.
    if (state.range(0) == 2)
        im.expand->inputs[0] = im.expand->inputs[1] = nullptr;
    run_line_bench(state, u"expand", im.inputs[0], im.expand, lines[state.range(0)]);
    im.expand->inputs[0] = saved[0], im.expand->inputs[1] = saved[1];
}
// 0 HDR merge, 1 exposure fusion, 2 the final curve alone.
BENCHMARK(BM_expand)->ArgName("method")->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- references ------------------------------------------------------------------------------

// The five inputs as one raw file (top row first) for the children.
const std::string &stack_raw_inputs()
{
    static std::string path;
    if (!path.empty())
        return path;
    stack_bench_images &im = stack_images_of();
    path = bench_folder() + "/stack_inputs.raw";
    std::string bytes;
    for (image *img : im.inputs)
        for (int32_t y = img->output.height - 1; y >= 0; y--)
            bytes.append(reinterpret_cast<const char *>(img->output.rows[y]), size_t(img->output.width) * 3);
    write_bench_file(path, bytes.data(), bytes.size());
    return path;
}

// numpy's median over the inputs and OpenCV's MergeMertens on the first three, each printing
// the seconds of the operation alone.
const char *stack_numpy_script = R"(
import sys, time, numpy as np
k, h, w, what = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
v = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(k, h, w, 3)
if what == 'median':
    start, cpu = time.perf_counter(), time.process_time()
    out = np.median(v, axis=0).astype(np.uint8)
else:
    import cv2
    merge = cv2.createMergeMertens(1.0, 1.0, 1.0)
    images = [v[0], v[1], v[2]]
    start, cpu = time.perf_counter(), time.process_time()
    out = merge.process(images)
print(time.perf_counter() - start, time.process_time() - cpu)
)";

void BM_python_reference(benchmark::State &state, const char *what)
{
    const pixel_buffer &photo = get_photo_like(pixel_type_rgb24);
    const std::string script = bench_folder() + "/stack.py", raw = stack_raw_inputs();
    write_bench_file(script, stack_numpy_script, std::strlen(stack_numpy_script));
    for (auto _ : state)
    {
        std::string output;
        if (run_child({"/usr/bin/python3", script, raw, std::to_string(stack_bench_inputs),
                       std::to_string(photo.height), std::to_string(photo.width), what},
                      {.output = &output}))
        {
            state.SkipWithError("python3 with numpy and cv2 did not run");
            break;
        }
        state.SetIterationTime(std::atof(output.c_str()));
    }
}
BENCHMARK_CAPTURE(BM_python_reference, numpy_median, "median")
    ->Name("BM_stack_images_numpy")
    ->ArgName("operation")
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_python_reference, opencv_merge_mertens, "mertens")
    ->Name("BM_expand_python")
    ->ArgName("method")
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

void BM_stack_images_vips(benchmark::State &state)
{
    stack_bench_images &im = stack_images_of();
    std::string names;
    for (int i = 0; i < stack_bench_inputs; i++)
    {
        const std::string v = get_vips_copy(im.inputs[i]->output, "stack" + std::to_string(i));
        if (v.empty())
        {
            state.SkipWithError("vips is not installed");
            return;
        }
        names += (i ? " " : "") + v;
    }
    time_child(state, {"vips", "bandrank", names, bench_folder() + "/rank.v", "--index", "2"});
}
BENCHMARK(BM_stack_images_vips)
    ->ArgName("operation")
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

#ifdef LUMORA_BENCH_OPENCV

cv::Mat stack_opencv_of(const pixel_buffer &b)
{
    cv::Mat m(b.height, b.width, CV_8UC3);
    for (int32_t y = 0; y < b.height; y++)
        std::memcpy(m.ptr<uint8_t>(y), b.rows[y], size_t(b.width) * 3);
    return m;
}

// An equal-weight addWeighted chain, min or max over the five inputs, as the operations 0 to 2.
void BM_opencv_chain(benchmark::State &state)
{
    stack_bench_images &im = stack_images_of();
    std::vector<cv::Mat> in;
    for (image *img : im.inputs)
        in.push_back(stack_opencv_of(img->output));
    const int which = int(state.range(0));
    for (auto _ : state)
    {
        cv::Mat out = in[0].clone();
        for (int i = 1; i < stack_bench_inputs; i++)
            if (which == 0)
                cv::addWeighted(out, double(i) / (i + 1), in[size_t(i)], 1.0 / (i + 1), 0, out);
            else if (which == 1)
                cv::min(out, in[size_t(i)], out);
            else
                cv::max(out, in[size_t(i)], out);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
// 0 addWeighted, 1 min, 2 max.
BENCHMARK_OPENCV_PEER(BM_stack_images_opencv, BM_opencv_chain)
    ->ArgName("operation")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#endif

} // namespace
