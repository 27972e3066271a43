// What the peer-row programs share: a transformation timed through its run entry on a settings
// line (threads:0 all cores, threads:1 one thread), and its peer, OpenCV in this process or
// libvips as a child, timed only when it computes the same picture: before its first round the peer and the
// transformation both run on a small photograph-like picture and their largest difference in
// levels, away from the edges by the kernel's reach, must stay within the pair's tolerance (the
// row is skipped otherwise, so a peer doing other work never reaches the table).  Every peer row
// records that difference as `max_difference`.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/bench_support.h"
#include "foundation/args.h"
#include "framework/transformation_entry.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"
#include "tests/support/transformation_entries.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include "bench/support/bench_opencv.h"
#endif

// The small picture the pairs are checked on: big enough for every kernel's reach and its edges.
constexpr int32_t peer_check_width = 240;
constexpr int32_t peer_check_height = 160;

// The benchmark's RGB 8-bit picture (or the small one) as a top-level image with an output child,
// whose one extra input (for the transformations that take a second image) is the same picture
// turned upside down, as the other eye of a stereo pair or an overlay.
struct peer_row_images
{
    image *source = nullptr, *second = nullptr, *output = nullptr;
};

inline peer_row_images &get_peer_row_images(bool small)
{
    static peer_row_images made[2];
    peer_row_images &im = made[small ? 1 : 0];
    if (im.source)
        return im;
    static const bool rooted = create_image_root();
    (void)rooted;
    if (create_top_level_image(&im.source, 0, 0, 0, 0, bypass_top_level, small ? u"Check source" : u"Source"))
        std::abort();
    if (small)
    {
        if (alloc_pixel_buffer(&im.source->output, pixel_type_rgb24, peer_check_width, peer_check_height, 300))
            std::abort();
        fill_photo_like(&im.source->output);
    }
    else if (copy_pixel_buffer(&get_photo_like(pixel_type_rgb24), &im.source->output))
        std::abort();
    if (create_top_level_image(&im.second, 0, 0, 0, 0, bypass_top_level, small ? u"Check second" : u"Second"))
        std::abort();
    const pixel_buffer &first = im.source->output;
    if (alloc_pixel_buffer(&im.second->output, first.type, first.width, first.height, first.resolution))
        std::abort();
    for (int32_t y = 0; y < first.height; y++)
        std::memcpy(im.second->output.rows[y], first.rows[first.height - 1 - y], size_t(first.width) * 3);
    if (insert_image_after(&im.output, im.source, 1, 0, 0, 1, bypass_active, small ? u"Check output" : u"Output"))
        std::abort();
    im.output->inputs[0] = im.second;
    return im;
}

// Runs the line on the picture; true when the run failed.
inline bool run_peer_row_line(const char16_t *command, const char16_t *line, bool small)
{
    peer_row_images &im = get_peer_row_images(small);
    transformation_run_entry entry = run_entry_of(command);
    arg_list args;
    split_args(&args, line);
    const bool failed = !entry || entry(im.source, im.output, args.count, args.tokens);
    free_args(&args);
    return failed;
}

// The Lumora row: the run entry on the benchmark picture, on the cores its threads argument asks for.
inline void time_entry_line(benchmark::State &state, const char16_t *command, const char16_t *line)
{
    peer_row_images &im = get_peer_row_images(false);
    transformation_run_entry entry = run_entry_of(command);
    arg_list args;
    split_args(&args, line);
    set_processor_count(int32_t(state.range(0)));
    for (auto _ : state)
    {
        if (!entry || entry(im.source, im.output, args.count, args.tokens))
        {
            state.SkipWithError("the run failed");
            break;
        }
        benchmark::ClobberMemory();
    }
    set_processor_count(0);
    free_args(&args);
}

// How a pair is checked: the largest difference in levels it may show, and the pixels next to
// the edges left out of the comparison (a kernel's reach: how a library extends the picture
// beyond its edges is its own choice, not the work).
struct peer_check
{
    int tolerance = 0;
    int32_t border = 0;
};

// What a check answers when the peer's picture could not be compared at all.
constexpr int peer_unchecked = 1 << 20;

// The largest difference, in levels of their depth, between our gray or RGB output of 8 or 16
// bits (rows bottom up, B, G, R) and a peer's picture of the same type (rows top down, `stride`
// bytes apart, samples in the machine's order, R, G, B when `rgb_order`, else B, G, R), the
// `border` pixels along every edge left out; peer_unchecked when the sizes differ.
inline int get_peer_difference(const pixel_buffer &ours, int32_t width, int32_t height, const uint8_t *top_row,
                               ptrdiff_t stride, bool rgb_order, int32_t border)
{
    const bool wide = ours.type == pixel_type_gray16 || ours.type == pixel_type_rgb48;
    const int channels = ours.type == pixel_type_rgb24 || ours.type == pixel_type_rgb48 ? 3 : 1;
    if (ours.type < pixel_type_gray8 || ours.type > pixel_type_rgb48 || ours.width != width || ours.height != height)
        return peer_unchecked;
    const auto sample = [wide](const uint8_t *row, int32_t i)
    {
        uint16_t v16;
        if (!wide)
            return int(row[i]);
        std::memcpy(&v16, row + 2 * size_t(i), 2);
        return int(v16);
    };
    int largest = 0;
    for (int32_t y = border; y < height - border; y++)
    {
        const uint8_t *mine = ours.rows[height - 1 - y], *theirs = top_row + stride * y;
        for (int32_t i = channels * border; i < (width - border) * channels; i++)
        {
            const int32_t at = rgb_order && channels == 3 ? i - i % 3 + 2 - i % 3 : i;
            largest = std::max(largest, std::abs(sample(mine, i) - sample(theirs, at)));
        }
    }
    return largest;
}

// Skips the peer's row when the check found other work; else records the difference.
inline bool skip_unlike_peer(benchmark::State &state, int difference, int tolerance)
{
    state.counters["max_difference"] = difference;
    if (difference <= tolerance)
        return false;
    state.SkipWithError(difference == peer_unchecked ? "the peer could not be checked"
                                         : "the peer's picture differs from ours: not the same work");
    return true;
}

// ---- libvips ---------------------------------------------------------------------------------

// A binary PPM of 8-bit samples as vips writes it (comment lines allowed); false when unreadable.
inline bool read_peer_ppm(const std::string &path, int32_t *width, int32_t *height, std::vector<uint8_t> *pixels)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    int fields[3] = {}, found = 0;
    bool ok = std::fgetc(f) == 'P' && std::fgetc(f) == '6';
    while (ok && found < 3)
    {
        const int c = std::fgetc(f);
        if (c == '#')
            while (!std::feof(f) && std::fgetc(f) != '\n')
                ;
        else if (c >= '0' && c <= '9')
        {
            std::ungetc(c, f);
            ok = std::fscanf(f, "%d", &fields[found++]) == 1;
        }
        else if (c == EOF)
            ok = false;
    }
    // One white space character ends the header.
    ok = ok && std::fgetc(f) != EOF && fields[0] > 0 && fields[1] > 0 && fields[2] == 255;
    if (ok)
    {
        pixels->resize(size_t(fields[0]) * size_t(fields[1]) * 3);
        ok = std::fread(pixels->data(), 1, pixels->size(), f) == pixels->size();
    }
    std::fclose(f);
    *width = fields[0];
    *height = fields[1];
    return ok;
}

// `vips operation <in> <out> tail...` on the small picture against our line; peer_unchecked when
// it could not run.
inline int check_vips_peer(const char16_t *command, const char16_t *line, int32_t border, const std::string &operation,
                           const std::vector<std::string> &tail)
{
    const std::string in = get_vips_copy(get_peer_row_images(true).source->output, "peer_check");
    const std::string out = bench_folder() + "/peer_check.ppm";
    std::vector<std::string> args = {"vips", operation, in, out};
    args.insert(args.end(), tail.begin(), tail.end());
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    if (in.empty() || run_child(args) || !read_peer_ppm(out, &width, &height, &pixels) ||
        run_peer_row_line(command, line, true))
        return peer_unchecked;
    std::remove(out.c_str());
    return get_peer_difference(get_peer_row_images(true).output->output, width, height, pixels.data(),
                               ptrdiff_t(width) * 3, true, border);
}

// libvips' whole run on the benchmark picture in its own format, on all cores or (threads:1) one,
// beside its floor, a plain copy of the same file; checked once first.
inline void time_vips_peer(benchmark::State &state, const char16_t *command, const char16_t *line, peer_check check,
                           const std::string &operation, const std::vector<std::string> &tail = {})
{
    static std::map<std::pair<std::u16string, std::vector<std::string>>, int> checked;
    std::vector<std::string> words = {operation};
    words.insert(words.end(), tail.begin(), tail.end());
    const auto key = std::make_pair(std::u16string(line), words);
    auto found = checked.find(key);
    if (found == checked.end())
        found = checked.emplace(key, check_vips_peer(command, line, check.border, operation, tail)).first;
    if (skip_unlike_peer(state, found->second, check.tolerance))
        return;
    const std::string in = get_vips_copy(get_peer_row_images(false).source->output, "peer_rows");
    if (in.empty())
    {
        state.SkipWithError("libvips's vips program is not installed");
        return;
    }
    const std::string out = bench_folder() + "/peer_rows_out.v";
    std::vector<std::string> args = {"vips", operation, in, out};
    args.insert(args.end(), tail.begin(), tail.end());
    const std::vector<std::string> floor = {"vips", "copy", in, out};
    child_run how;
    how.one_thread = state.range(0) == 1;
    how.floor = &floor;
    time_child(state, args, how);
}

// A vips matrix file in the bench folder (width height scale offset, then the rows); its path,
// or empty when it could not be written.
inline std::string write_vips_matrix(const std::string &name, int32_t width, int32_t height,
                                     const std::vector<int> &weights)
{
    int scale = 0;
    for (int w : weights)
        scale += w;
    std::string text = std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(scale) + " 0\n";
    for (int32_t y = 0; y < height; y++)
    {
        for (int32_t x = 0; x < width; x++)
            text += std::to_string(weights[size_t(y * width + x)]) + (x + 1 < width ? " " : "\n");
    }
    const std::string path = bench_folder() + "/" + name + ".mat";
    return write_bench_file(path, text.data(), text.size()) ? std::string() : path;
}

// ---- OpenCV ----------------------------------------------------------------------------------

#ifdef LUMORA_BENCH_OPENCV
// Our picture (or the second image) as an OpenCV matrix: rows top down, B, G, R as OpenCV keeps
// them.
inline cv::Mat get_peer_mat(bool small, bool second = false)
{
    const pixel_buffer &in = (second ? get_peer_row_images(small).second : get_peer_row_images(small).source)->output;
    cv::Mat m(in.height, in.width, CV_8UC3);
    for (int32_t y = 0; y < in.height; y++)
        std::memcpy(m.ptr(in.height - 1 - y), in.rows[y], size_t(in.width) * 3);
    return m;
}

// The OpenCV peer: `peer(source, second, out)` (second empty unless `two`) checked once on the
// small picture against our line, then timed on the benchmark picture with a new output each
// round (which the _warm form recycles), on all cores or (threads:1) one thread.
template<class Peer>
void time_opencv_peer_of_two(benchmark::State &state, const char16_t *command, const char16_t *line,
                             peer_check check, bool two, Peer peer)
{
    opencv_threads_scope threads(state.range(0) == 1);
    static std::map<std::u16string, int> checked;
    auto found = checked.find(line);
    if (found == checked.end())
    {
        int difference = peer_unchecked;
        cv::Mat out;
        peer(get_peer_mat(true), two ? get_peer_mat(true, true) : cv::Mat(), out);
        if (!run_peer_row_line(command, line, true))
        {
            const pixel_buffer &ours = get_peer_row_images(true).output->output;
            const bool wide = ours.type == pixel_type_gray16 || ours.type == pixel_type_rgb48;
            const bool rgb = ours.type == pixel_type_rgb24 || ours.type == pixel_type_rgb48;
            if (out.type() == CV_MAKETYPE(wide ? CV_16U : CV_8U, rgb ? 3 : 1))
                difference = get_peer_difference(ours, out.cols, out.rows, out.ptr(0), ptrdiff_t(out.step[0]), false,
                                                 check.border);
        }
        found = checked.emplace(line, difference).first;
    }
    if (skip_unlike_peer(state, found->second, check.tolerance))
        return;
    const cv::Mat source = get_peer_mat(false), second = two ? get_peer_mat(false, true) : cv::Mat();
    for (auto _ : state)
    {
        cv::Mat out;
        peer(source, second, out);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}

// The same for a peer of the one picture: `peer(source, out)`.
template<class Peer>
void time_opencv_peer(benchmark::State &state, const char16_t *command, const char16_t *line, peer_check check,
                      Peer peer)
{
    time_opencv_peer_of_two(state, command, line, check, false,
                            [&peer](const cv::Mat &in, const cv::Mat &, cv::Mat &out) { peer(in, out); });
}
#endif

// The rows of these programs: a transformation's run entry on a settings line, its libvips peer
// (the arguments of time_vips_peer after the state) and its OpenCV peer, each on all cores
// (threads:0) and on one thread (threads:1).
#define LUMORA_ENTRY_ROW(name, command, line)                                                                          \
    void name(benchmark::State &state)                                                                                 \
    {                                                                                                                  \
        time_entry_line(state, command, line);                                                                         \
    }                                                                                                                  \
    BENCHMARK(name)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()
#define LUMORA_VIPS_REGISTER(name)                                                                                     \
    BENCHMARK(name)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3)
#define LUMORA_VIPS_ROW(name, ...)                                                                                     \
    void name(benchmark::State &state) { time_vips_peer(state, __VA_ARGS__); }                                         \
    LUMORA_VIPS_REGISTER(name)
#define LUMORA_OPENCV_ROW(name, function)                                                                              \
    BENCHMARK_OPENCV_PEER(name, function)                                                                              \
        ->ArgName("threads")                                                                                           \
        ->Arg(0)                                                                                                       \
        ->Arg(1)                                                                                                       \
        ->Unit(benchmark::kMillisecond)                                                                                \
        ->UseRealTime()
