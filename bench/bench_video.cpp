// Video: a 6000 x 4000 profiled RGB 8 picture made into a 4K frame (sRGB conversion and fit)
// beside vips icc_transform + resize and the same steps in OpenCV; a cross-faded 4K frame beside a
// copy of its bytes; 48 4K frames encoded beside the ffmpeg program doing the same.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "color/lcms_support.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"
#include "platform/media/video_sink.h"
#include "platform/unicode.h"
#include "scripts/batch/video_writer.h"
#include "tests/support/matrix_profiles.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

constexpr int frame_width = 3840, frame_height = 2160;
constexpr size_t frame_bytes = size_t(frame_width) * 3 * frame_height;

const pixel_buffer &profiled_photo()
{
    static pixel_buffer picture{};
    if (!picture.rows)
    {
        copy_pixel_buffer(&get_photo_like(pixel_type_rgb24), &picture);
        const std::vector<uint8_t> profile = make_wide_gamut_profile();
        set_pixel_buffer_profile(&picture, profile.data(), int32_t(profile.size()));
    }
    return picture;
}

// The picture's fitted size inside the 4K frame.
constexpr int fitted_width = bench_width * frame_height / bench_height; // 3240
constexpr double fitted_scale = double(frame_height) / bench_height;

// Argument: threads (0 all cores, 1 one).
void BM_make_4k_frame(benchmark::State &state)
{
    set_processor_count(int32_t(state.range(0)));
    const pixel_buffer &picture = profiled_photo();
    std::vector<uint8_t> frame(frame_bytes);
    for (auto _ : state)
    {
        if (make_video_frame(&picture, frame.data(), frame_width, frame_height))
            state.SkipWithError("make_video_frame failed");
        benchmark::ClobberMemory();
    }
    set_processor_count(0);
}
BENCHMARK(BM_make_4k_frame)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// vips converting the profiled picture to sRGB and then resizing it, both runs timed together.
void BM_make_4k_frame_vips(benchmark::State &state)
{
    const std::string in = get_vips_copy(profiled_photo(), "video");
    const std::string profile = bench_folder() + "/wide.icc";
    const std::vector<uint8_t> bytes = make_wide_gamut_profile();
    if (in.empty() || write_bench_file(profile, bytes.data(), bytes.size()))
    {
        state.SkipWithError("vips is not installed");
        return;
    }
    const std::string converted = bench_folder() + "/video_srgb.v", out = bench_folder() + "/video_4k.v";
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        if (run_child({"vips", "icc_transform", in, converted, "srgb", "--input-profile", profile, "--intent",
                       "perceptual"}) ||
            run_child({"vips", "resize", converted, out, std::to_string(fitted_scale)}))
        {
            state.SkipWithError("vips failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_make_4k_frame_vips)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

#ifdef LUMORA_BENCH_OPENCV
cv::Mat opencv_profiled_photo()
{
    const pixel_buffer &picture = profiled_photo();
    cv::Mat source(bench_height, bench_width, CV_8UC3);
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(source.ptr(y), picture.rows[y], size_t(3) * bench_width);
    return source;
}

// For scale, not the same work: the resize alone, without the conversion to sRGB or the border.
void BM_opencv_cubic_resize(benchmark::State &state)
{
    const cv::Mat source = opencv_profiled_photo();
    for (auto _ : state)
    {
        cv::Mat out;
        cv::resize(source, out, cv::Size(fitted_width, frame_height), 0, 0, cv::INTER_CUBIC);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_make_4k_frame_opencv_unlike, BM_opencv_cubic_resize)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The picture's conversion to sRGB in its own formula, in float on bands of rows on OpenCV's
// threads: the profile's 2.2 curve undone (a table of the 256 levels), the two profiles' colorant
// matrices, the sRGB curve, rounded to 8 bits.
void opencv_frame_conversion(const cv::Mat &source, const cv::Mat &to_linear, const cv::Matx33f &bgr, cv::Mat *out)
{
    out->create(source.size(), CV_8UC3);
    for_opencv_bands(source.rows, 16,
                     [&](const cv::Range &r, opencv_band_mats &m)
                     {
                         cv::LUT(source.rowRange(r), to_linear, m.lin);
                         cv::transform(m.lin, m.mixed, bgr);
                         cv::max(m.mixed, cv::Scalar::all(0), m.clipped);
                         cv::min(m.clipped, cv::Scalar::all(1), m.clipped);
                         encode_opencv_srgb(m.clipped, m.curved, m.low, m.near);
                         cv::Mat band_out = out->rowRange(r);
                         m.curved.convertTo(band_out, CV_8UC3, 255);
                     });
}

// A frame as ours makes it, in OpenCV: the conversion to sRGB, the cubic resize to the fitted
// size, and the black border about it written into the frame.  The counters: "differs_by", the
// largest difference of the frame from ours (OpenCV's cubic is another kernel, a = -0.75 over
// four taps on pixel centres, where ours takes a = -1 widened to the reduction from corner to
// corner), and "conversion_differs_by", the converted picture's beside ours (ours goes through
// the colour engine's tables).
void BM_opencv_frame_formula(benchmark::State &state)
{
    const cv::Mat source = opencv_profiled_photo();
    const std::vector<uint8_t> bytes = make_wide_gamut_profile();
    cmsHPROFILE wide = cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
    cmsHPROFILE srgb = open_profile_or_default(nullptr, 0, default_builtin_srgb);
    if (!wide || !srgb)
    {
        state.SkipWithError("no profiles");
        return;
    }
    const cv::Matx33f bgr = get_opencv_bgr_conversion(wide, srgb);
    cmsCloseProfile(wide);
    cmsCloseProfile(srgb);
    cv::Mat to_linear(1, 256, CV_32F);
    for (int i = 0; i < 256; i++)
        to_linear.at<float>(i) = float(std::pow(i / 255.0, 2.2));
    const int left = (frame_width - fitted_width) / 2;
    std::vector<uint8_t> frame(frame_bytes);
    cv::Mat target(frame_height, frame_width, CV_8UC3, frame.data()), converted, scaled;
    const opencv_threads_scope threads(state.range(0) == 1);
    for (auto _ : state)
    {
        opencv_frame_conversion(source, to_linear, bgr, &converted);
        cv::resize(converted, scaled, cv::Size(fitted_width, frame_height), 0, 0, cv::INTER_CUBIC);
        cv::copyMakeBorder(scaled, target, 0, 0, left, frame_width - fitted_width - left, cv::BORDER_CONSTANT,
                           cv::Scalar::all(0));
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    std::vector<uint8_t> mine(frame_bytes);
    pixel_buffer mine_converted{};
    if (make_video_frame(&profiled_photo(), mine.data(), frame_width, frame_height) ||
        convert_to_srgb_rgb8(&profiled_photo(), &mine_converted))
        state.SkipWithError("our frame failed");
    else
    {
        cv::Mat difference, ours_converted(bench_height, bench_width, CV_8UC3);
        for (int32_t y = 0; y < bench_height; y++)
            std::memcpy(ours_converted.ptr(y), mine_converted.rows[y], size_t(3) * bench_width);
        double worst = 0;
        cv::absdiff(target, cv::Mat(frame_height, frame_width, CV_8UC3, mine.data()), difference);
        cv::minMaxLoc(difference.reshape(1), nullptr, &worst);
        state.counters["differs_by"] = worst;
        cv::absdiff(converted, ours_converted, difference);
        cv::minMaxLoc(difference.reshape(1), nullptr, &worst);
        state.counters["conversion_differs_by"] = worst;
    }
    free_pixel_buffer(&mine_converted);
}
BENCHMARK_OPENCV_PEER(BM_make_4k_frame_opencv, BM_opencv_frame_formula)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

void BM_cross_fade_4k_frame(benchmark::State &state)
{
    std::vector<uint8_t> previous(frame_bytes, 30), next(frame_bytes, 220), out(frame_bytes);
    for (size_t i = 0; i < frame_bytes; i++)
        next[i] = uint8_t(i * 7);
    int i = 1;
    for (auto _ : state)
    {
        blend_video_frames(previous.data(), next.data(), out.data(), frame_bytes, i, 24);
        i = i % 22 + 1;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_cross_fade_4k_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_copy_4k_frame(benchmark::State &state)
{
    static pixel_buffer frame{};
    if (!frame.rows)
        alloc_pixel_buffer(&frame, pixel_type_rgb24, frame_width, frame_height, 72);
    bench_copy_floor(state, frame);
}
BENCHMARK(BM_copy_4k_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Eight distinct 4K frames of the picture, panned, written in turn six times over.
constexpr int distinct_frames = 8, frame_count = 48;

const std::vector<std::vector<uint8_t>> &panned_frames()
{
    static std::vector<std::vector<uint8_t>> frames;
    if (frames.empty())
    {
        const pixel_buffer &picture = get_photo_like(pixel_type_rgb24);
        for (int k = 0; k < distinct_frames; k++)
        {
            std::vector<uint8_t> f(frame_bytes);
            for (int y = 0; y < frame_height; y++)
                std::memcpy(f.data() + size_t(y) * frame_width * 3, picture.rows[y + 40 * k] + 3 * 60 * k,
                            size_t(frame_width) * 3);
            frames.push_back(std::move(f));
        }
    }
    return frames;
}

void BM_write_48_4k_frames(benchmark::State &state)
{
    const auto &frames = panned_frames();
    const std::u16string path = utf8_to_utf16(bench_folder() + "/ours.mp4");
    for (auto _ : state)
    {
        video_sink *sink = open_video_sink(path.c_str(), path.c_str(), {frame_width, frame_height, 24, 56000000});
        bool failed = !sink;
        for (int k = 0; k < frame_count && !failed; k++)
            failed = write_video_sink_frame(sink, frames[k % distinct_frames].data(), int64_t(frame_width) * 3);
        if (close_video_sink(sink) || failed)
            state.SkipWithError("writing failed");
    }
}
BENCHMARK(BM_write_48_4k_frames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The ffmpeg program reading the same frames (top line first, as it takes them) from a file.
void BM_ffmpeg_48_4k_frames(benchmark::State &state)
{
    const auto &frames = panned_frames();
    const std::string raw = bench_folder() + "/frames.bgr";
    std::vector<uint8_t> top_first;
    top_first.reserve(frame_bytes * distinct_frames);
    for (const auto &f : frames)
        for (int y = frame_height - 1; y >= 0; y--)
            top_first.insert(top_first.end(), f.begin() + size_t(y) * frame_width * 3,
                             f.begin() + size_t(y + 1) * frame_width * 3);
    if (write_bench_file(raw, top_first.data(), top_first.size()))
    {
        state.SkipWithError("cannot write the frames");
        return;
    }
    time_child(state, {"ffmpeg",
                       "-v",
                       "error",
                       "-y",
                       "-stream_loop",
                       std::to_string(frame_count / distinct_frames - 1),
                       "-f",
                       "rawvideo",
                       "-pix_fmt",
                       "bgr24",
                       "-s",
                       "3840x2160",
                       "-r",
                       "24",
                       "-i",
                       raw,
                       "-c:v",
                       "libx264",
                       "-b:v",
                       "56M",
                       "-pix_fmt",
                       "yuv420p",
                       bench_folder() + "/theirs.mp4"});
}
BENCHMARK(BM_ffmpeg_48_4k_frames)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

} // namespace
