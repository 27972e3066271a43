// The channel tools on a generated 24-megapixel photo on all cores, through their run entries as
// a replay runs them, beside the multi-threaded copy of the same bytes (the floor) and the
// nearest operations of OpenCV in the same process (transform, cvtColor to gray and the
// BGR <-> HSV_FULL pair, extractChannel, merge) and of libvips run as a child (recomb,
// extract_band, bandjoin; its copy shows the share of starting and file work).  Mobius is set
// beside the same disc map in numpy over OpenCV's HSV_FULL, timed inside the child.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "foundation/args.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"
#include "tests/support/transformation_entries.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

// A photo and its three channels as gray images, at one depth, with the images the runs write.
struct channel_images
{
    image *photo = nullptr;
    image *gray[3] = {};
    image *step = nullptr;     // below the photo, with a mask slot and one extra input
    image *combined = nullptr; // top level, the three grays as its inputs
};

channel_images &images(int64_t bits)
{
    static channel_images eight, sixteen;
    channel_images &im = bits == 16 ? sixteen : eight;
    if (im.photo)
        return im;
    if (!image_root)
        create_image_root();
    const uint32_t type = bits == 16 ? pixel_type_rgb48 : pixel_type_rgb24;
    create_top_level_image(&im.photo, 0, 0, 0, 0, bypass_top_level, u"Photo");
    copy_pixel_buffer(&get_photo_like(type), &im.photo->output);
    const pixel_buffer &in = im.photo->output;
    for (int k = 0; k < 3; k++)
    {
        create_top_level_image(&im.gray[k], 0, 0, 0, 0, bypass_top_level, u"Gray");
        pixel_buffer &g = im.gray[k]->output;
        alloc_pixel_buffer(&g, bits == 16 ? pixel_type_gray16 : pixel_type_gray8, in.width, in.height, 300);
        // Channel k is R, G, B: sample 2 - k of the B, G, R pixels.
        for (int32_t y = 0; y < in.height; y++)
            for (int32_t x = 0; x < in.width; x++)
                if (bits == 16)
                    reinterpret_cast<uint16_t *>(g.rows[y])[x] = reinterpret_cast<const uint16_t *>(in.rows[y])[3 * x + 2 - k];
                else
                    g.rows[y][x] = in.rows[y][3 * x + 2 - k];
    }
    insert_image_after(&im.step, im.photo, 1, 0, 1, 1, bypass_active, u"Step");
    im.step->inputs[0] = im.gray[1];
    create_top_level_image(&im.combined, 0, 0, 0, 3, bypass_top_level, u"Combined");
    for (int k = 0; k < 3; k++)
        im.combined->inputs[k] = im.gray[k];
    return im;
}

void report_bytes(benchmark::State &state, int64_t bits, int in_channels, int out_channels)
{
    state.SetBytesProcessed(state.iterations() * int64_t(bits / 8) * (in_channels + out_channels) * bench_width *
                            bench_height);
}

// Arguments: bits, then threads (0 all cores).
void BM_copy(benchmark::State &state)
{
    set_processor_count(int32_t(state.range(1)));
    bench_copy_floor(state, images(state.range(0)).photo->output);
    set_processor_count(0);
}
BENCHMARK(BM_copy)
    ->ArgNames({"", "threads"})
    ->Args({8, 0})
    ->Args({16, 0})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One replay of the line into the output image, per iteration.
void run_line_bench(benchmark::State &state, const char16_t *command, image *input, image *output,
                    const std::u16string &line)
{
    arg_list args;
    split_args(&args, line.c_str());
    transformation_run_entry run = run_entry_of(command);
    for (auto _ : state)
    {
        if (!run || run(input, output, args.count, args.tokens))
            state.SkipWithError("the run failed");
        benchmark::ClobberMemory();
    }
    free_args(&args);
}

void BM_channel_mixer(benchmark::State &state)
{
    channel_images &im = images(state.range(0));
    set_processor_count(int32_t(state.range(1)));
    run_line_bench(state, u"channel_mixer", im.photo, im.step,
                   u"channel_mixer 0 exposure 1.2 rr 0.8 rg 0.3 rb -0.1 gr 0.1 gg 0.9 gb 0 br 0 bg 0.2 bb 0.8");
    set_processor_count(0);
    report_bytes(state, state.range(0), 3, 3);
}
BENCHMARK(BM_channel_mixer)
    ->ArgNames({"", "threads"})
    ->Args({8, 0})
    ->Args({16, 0})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: bits, channel code (0 Luminance, 2 green, 5 HSV-S), threads (0 all cores).
void BM_extract_channel(benchmark::State &state)
{
    channel_images &im = images(state.range(0));
    set_processor_count(int32_t(state.range(2)));
    run_line_bench(state, u"extract_channel", im.photo, im.step,
                   u"extract_channel 0 channelcode " + std::u16string(1, char16_t(u'0' + state.range(1))));
    set_processor_count(0);
    report_bytes(state, state.range(0), 3, 1);
}
BENCHMARK(BM_extract_channel)
    ->ArgNames({"", "", "threads"})
    ->Args({8, 0, 0})
    ->Args({16, 0, 0})
    ->Args({8, 5, 0})
    ->Args({16, 5, 0})
    ->Args({8, 2, 0})
    ->Args({16, 2, 0})
    ->Args({8, 0, 1})
    ->Args({8, 5, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments: bits, colour space (0 RGB, 1 HSV).
void BM_combine_channels(benchmark::State &state)
{
    channel_images &im = images(state.range(0));
    run_line_bench(state, u"combine_channels", nullptr, im.combined,
                   u"combine_channels 0 colorspace " + std::u16string(1, char16_t(u'0' + state.range(1))));
    report_bytes(state, state.range(0), 3, 3);
}
BENCHMARK(BM_combine_channels)
    ->Args({8, 0})
    ->Args({16, 0})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// HSV-S from the green channel as the channel image.
void BM_replace_channel_hsv_s(benchmark::State &state)
{
    channel_images &im = images(state.range(0));
    run_line_bench(state, u"replace_channel", im.photo, im.step, u"replace_channel 0 channel 4");
    report_bytes(state, state.range(0), 4, 3);
}
BENCHMARK(BM_replace_channel_hsv_s)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_mobius(benchmark::State &state)
{
    channel_images &im = images(state.range(0));
    run_line_bench(state, u"mobius", im.photo, im.step, u"mobius 0 z0rw 0.3 z0iw -0.2");
    report_bytes(state, state.range(0), 3, 3);
}
BENCHMARK(BM_mobius)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef LUMORA_BENCH_OPENCV
// The photo as an OpenCV matrix, top row first, B, G, R as ours.
const cv::Mat &opencv_photo(int64_t bits)
{
    static cv::Mat eight, sixteen;
    cv::Mat &m = bits == 16 ? sixteen : eight;
    if (!m.empty())
        return m;
    const pixel_buffer &in = images(bits).photo->output;
    m.create(in.height, in.width, bits == 16 ? CV_16UC3 : CV_8UC3);
    const size_t row = size_t(in.width) * 3 * size_t(bits / 8);
    for (int32_t y = 0; y < in.height; y++)
        std::memcpy(m.ptr(in.height - 1 - y), in.rows[y], row);
    return m;
}

// The same matrix as the Channel Mixer run above, rows for B, G, R outputs over B, G, R inputs.
// Arguments: bits, threads (0 all cores).
void BM_opencv_transform(benchmark::State &state)
{
    const cv::Mat &source = opencv_photo(state.range(0));
    opencv_threads_scope threads(state.range(1) == 1);
    const cv::Matx33f m(0.8f * 1.2f, 0.2f * 1.2f, 0, 0, 0.9f * 1.2f, 0.1f * 1.2f, -0.1f * 1.2f, 0.3f * 1.2f,
                        0.8f * 1.2f);
    auto round = [&]
    {
        cv::Mat out;
        cv::transform(source, out, m);
        benchmark::DoNotOptimize(out.data);
    };
    // A round before the timed ones: the warm form's output block is made there, not in a timed
    // round (a run of few rounds would otherwise time mostly its page faults).
    round();
    for (auto _ : state)
        round();
    state.counters["cv_threads"] = cv::getNumThreads();
    report_bytes(state, state.range(0), 3, 3);
}
BENCHMARK_OPENCV_PEER(BM_channel_mixer_opencv, BM_opencv_transform)
    ->ArgNames({"", "threads"})
    ->Args({8, 0})
    ->Args({16, 0})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The luminance; arguments as the extraction's: bits, channel code, threads.
void BM_opencv_cvtcolor_gray(benchmark::State &state)
{
    const cv::Mat &source = opencv_photo(state.range(0));
    opencv_threads_scope threads(state.range(2) == 1);
    for (auto _ : state)
    {
        cv::Mat out;
        cv::cvtColor(source, out, cv::COLOR_BGR2GRAY);
        benchmark::DoNotOptimize(out.data);
    }
    report_bytes(state, state.range(0), 3, 1);
}
BENCHMARK_OPENCV_PEER(BM_extract_channel_opencv, BM_opencv_cvtcolor_gray)
    ->ArgNames({"", "", "threads"})
    ->Args({8, 0, 0})
    ->Args({16, 0, 0})
    ->Args({8, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The green channel; arguments as the extraction's.
void BM_opencv_extract_channel(benchmark::State &state)
{
    const cv::Mat &source = opencv_photo(state.range(0));
    for (auto _ : state)
    {
        cv::Mat out;
        cv::extractChannel(source, out, 1);
        benchmark::DoNotOptimize(out.data);
    }
    report_bytes(state, state.range(0), 3, 1);
}
BENCHMARK_OPENCV_PEER(BM_extract_channel_opencv, BM_opencv_extract_channel)
    ->ArgNames({"", "", "threads"})
    ->Args({8, 2, 0})
    ->Args({16, 2, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Arguments as the RGB combination's: bits, colour space.
void BM_opencv_merge(benchmark::State &state)
{
    const cv::Mat &source = opencv_photo(state.range(0));
    std::vector<cv::Mat> planes;
    cv::split(source, planes);
    for (auto _ : state)
    {
        cv::Mat out;
        cv::merge(planes, out);
        benchmark::DoNotOptimize(out.data);
    }
    report_bytes(state, state.range(0), 3, 3);
}
BENCHMARK_OPENCV_PEER(BM_combine_channels_opencv, BM_opencv_merge)
    ->Args({8, 0})
    ->Args({16, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// BGR to HSV_FULL and back, as the HSV-S replacement does around its channel.
void BM_opencv_hsv_full_pair(benchmark::State &state)
{
    const cv::Mat &source = opencv_photo(8);
    for (auto _ : state)
    {
        cv::Mat hsv, out;
        cv::cvtColor(source, hsv, cv::COLOR_BGR2HSV_FULL);
        cv::cvtColor(hsv, out, cv::COLOR_HSV2BGR_FULL);
        benchmark::DoNotOptimize(out.data);
    }
    report_bytes(state, 8, 3, 3);
}
BENCHMARK_OPENCV_PEER(BM_replace_channel_hsv_s_opencv, BM_opencv_hsv_full_pair)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

// libvips runs as a child on the photo in its own format.
void time_vips(benchmark::State &state, std::vector<std::string> args)
{
    for (const std::string &a : args)
        if (a.empty())
        {
            state.SkipWithError("libvips's vips program is not installed");
            return;
        }
    time_child(state, args);
}

std::string vips_photo(int64_t bits)
{
    return get_vips_copy(images(bits).photo->output, bits == 16 ? "photo16" : "photo8");
}

std::string vips_gray(int64_t bits, int k)
{
    std::string name = "gray";
    name += std::to_string(bits);
    name += '_';
    name += std::to_string(k);
    return get_vips_copy(images(bits).gray[k]->output, name);
}

// The matrix as a vips matrix file, R, G, B rows over R, G, B inputs.
std::string vips_matrix()
{
    const std::string path = bench_folder() + "/mixer.mat";
    const std::string text = "3 3\n0.96 0.36 -0.12\n0.12 1.08 0\n0 0.24 0.96\n";
    write_bench_file(path, text.data(), text.size());
    return path;
}

// Arguments as the mixer's: bits, threads (all).
void BM_channel_mixer_vips(benchmark::State &state)
{
    const int64_t bits = state.range(0);
    time_vips(state, {"vips", "recomb", vips_photo(bits), bench_folder() + "/out.v", vips_matrix()});
}
BENCHMARK(BM_channel_mixer_vips)
    ->ArgNames({"", "threads"})
    ->Args({8, 0})
    ->Args({16, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// The green band; arguments as the extraction's.
void BM_extract_channel_vips(benchmark::State &state)
{
    time_vips(state, {"vips", "extract_band", vips_photo(state.range(0)), bench_folder() + "/out.v", "1"});
}
BENCHMARK(BM_extract_channel_vips)
    ->ArgNames({"", "", "threads"})
    ->Args({8, 2, 0})
    ->Args({16, 2, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// Arguments as the RGB combination's.
void BM_combine_channels_vips(benchmark::State &state)
{
    const int64_t bits = state.range(0);
    time_vips(state, {"vips", "bandjoin", vips_gray(bits, 0) + " " + vips_gray(bits, 1) + " " + vips_gray(bits, 2),
                      bench_folder() + "/out.v"});
}
BENCHMARK(BM_combine_channels_vips)
    ->Args({8, 0})
    ->Args({16, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

void BM_vips_copy_floor(benchmark::State &state)
{
    time_vips(state, {"vips", "copy", vips_photo(state.range(0)), bench_folder() + "/out.v"});
}
BENCHMARK(BM_vips_copy_floor)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The disc map in numpy between OpenCV's BGR2HSV_FULL and its way back, on the 8-bit photo; the
// child prints the seconds of the conversion and the map, without reading and starting, and
// their CPU seconds (every thread).
const char *numpy_mobius_script = R"(
import sys, time, numpy as np, cv2
h, w = int(sys.argv[2]), int(sys.argv[3])
img = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h, w, 3)
p, q = 0.3, -0.2
start, cpu = time.perf_counter(), time.process_time()
hsv = cv2.cvtColor(img, cv2.COLOR_BGR2HSV_FULL)
z = hsv[:, :, 1] / 255.0 * np.exp(2j * np.pi * hsv[:, :, 0] / 256.0)
z0 = complex(p, q)
m = (z + z0) / (1 + np.conj(z0) * z)
hsv[:, :, 0] = np.round(np.angle(m) / (2 * np.pi) % 1 * 256).astype(np.int32) % 256
hsv[:, :, 1] = np.round(np.minimum(1, np.abs(m)) * 255).astype(np.uint8)
out = cv2.cvtColor(hsv, cv2.COLOR_HSV2BGR_FULL)
print(time.perf_counter() - start, time.process_time() - cpu)
)";

// The 8-bit photo, beside the row of that depth.
void BM_mobius_numpy(benchmark::State &state)
{
    const pixel_buffer &in = images(8).photo->output;
    const std::string script = bench_folder() + "/mobius.py", raw = bench_folder() + "/photo8.raw";
    write_bench_file(script, numpy_mobius_script, std::strlen(numpy_mobius_script));
    std::string bytes;
    for (int32_t y = in.height - 1; y >= 0; y--)
        bytes.append(reinterpret_cast<const char *>(in.rows[y]), size_t(in.width) * 3);
    write_bench_file(raw, bytes.data(), bytes.size());
    time_reported_child(state, {"/usr/bin/python3", script, raw, std::to_string(in.height), std::to_string(in.width)});
}
BENCHMARK(BM_mobius_numpy)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

} // namespace
