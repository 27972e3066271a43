// Per-sample colour transformations on the photograph-like 6000 x 4000 RGB 8-bit picture through
// their run entries, each beside a peer that computes the same picture: Invert beside OpenCV's
// bitwise_not and libvips' invert, Gamma Adjust (one factor on R, G and B) beside OpenCV's LUT
// of the same rounded power table and libvips' gamma, Swap Channels (red and blue exchanged)
// beside OpenCV's cvtColor BGR to RGB, Convert to 8-bit gray beside cvtColor BGR to gray.
// Argument 0 all cores, 1 one thread.  (Convert to 16 bits has no peer: it dithers each sample
// within its 8-bit step, which no library's widening does.)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "bench/support/bench_peer_rows.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace
{

constexpr const char16_t *invert_line = u"invert 0 colorspace 0";
constexpr double gamma_factor = 1.8;
constexpr const char16_t *gamma_line = u"gamma_adjust 0 gray 0 rgamma 1.8";
constexpr const char16_t *swap_line = u"swap_channels 0 red 2 green 1 blue 0";
constexpr const char16_t *gray_line = u"convert 0 otype 2"; // 8-bit gray

void BM_invert(benchmark::State &state)
{
    time_entry_line(state, u"invert", invert_line);
}
BENCHMARK(BM_invert)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_gamma_adjust(benchmark::State &state)
{
    time_entry_line(state, u"gamma_adjust", gamma_line);
}
BENCHMARK(BM_gamma_adjust)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_swap_channels(benchmark::State &state)
{
    time_entry_line(state, u"swap_channels", swap_line);
}
BENCHMARK(BM_swap_channels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_convert_to_gray(benchmark::State &state)
{
    time_entry_line(state, u"convert", gray_line);
}
BENCHMARK(BM_convert_to_gray)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- libvips ---------------------------------------------------------------------------------

void BM_invert_vips(benchmark::State &state)
{
    time_vips_peer(state, u"invert", invert_line, {}, "invert");
}
BENCHMARK(BM_invert_vips)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// vips raises to the reciprocal of its exponent.
void BM_gamma_adjust_vips(benchmark::State &state)
{
    time_vips_peer(state, u"gamma_adjust", gamma_line, {1, 0}, "gamma", {"--exponent", std::to_string(1 / gamma_factor)});
}
BENCHMARK(BM_gamma_adjust_vips)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// ---- OpenCV ----------------------------------------------------------------------------------

#ifdef LUMORA_BENCH_OPENCV
void BM_opencv_invert(benchmark::State &state)
{
    time_opencv_peer(state, u"invert", invert_line, {},
                     [](const cv::Mat &in, cv::Mat &out) { cv::bitwise_not(in, out); });
}
BENCHMARK_OPENCV_PEER(BM_invert_opencv, BM_opencv_invert)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The table made once, as Gamma Adjust makes its own before the pixels.
void BM_opencv_gamma_lut(benchmark::State &state)
{
    cv::Mat table(1, 256, CV_8U);
    for (int i = 0; i < 256; i++)
        table.at<uint8_t>(i) = cv::saturate_cast<uint8_t>(std::lround(255 * std::pow(i / 255.0, gamma_factor)));
    time_opencv_peer(state, u"gamma_adjust", gamma_line, {},
                     [&table](const cv::Mat &in, cv::Mat &out) { cv::LUT(in, table, out); });
}
BENCHMARK_OPENCV_PEER(BM_gamma_adjust_opencv, BM_opencv_gamma_lut)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_opencv_swap_red_blue(benchmark::State &state)
{
    time_opencv_peer(state, u"swap_channels", swap_line, {},
                     [](const cv::Mat &in, cv::Mat &out) { cv::cvtColor(in, out, cv::COLOR_BGR2RGB); });
}
BENCHMARK_OPENCV_PEER(BM_swap_channels_opencv, BM_opencv_swap_red_blue)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same luma weights; OpenCV rounds where ours truncates.
void BM_opencv_gray(benchmark::State &state)
{
    time_opencv_peer(state, u"convert", gray_line, {1, 0},
                     [](const cv::Mat &in, cv::Mat &out) { cv::cvtColor(in, out, cv::COLOR_BGR2GRAY); });
}
BENCHMARK_OPENCV_PEER(BM_convert_to_gray_opencv, BM_opencv_gray)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

} // namespace
