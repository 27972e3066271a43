// Blend's and Difference's plain sample-by-sample operations on the photograph-like 6000 x 4000
// RGB 8-bit picture and the same picture upside down (the overlay, the output's extra input)
// through the run entries, beside OpenCV's per-element arithmetic: Lighten and Darken beside max
// and min, Add and Subtract (saturated) beside add and subtract, Difference's absolute difference
// at full strength beside absdiff.  Argument 0 all cores, 1 one thread.  libvips has no peer here:
// its add and subtract widen 8-bit samples instead of saturating them.
#include <benchmark/benchmark.h>

#include "bench/support/bench_peer_rows.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace
{

constexpr const char16_t *lighten_line = u"blend 0 operation 1";
constexpr const char16_t *darken_line = u"blend 0 operation 2";
constexpr const char16_t *add_line = u"blend 0 operation 10 strength 1";
constexpr const char16_t *subtract_line = u"blend 0 operation 11 strength 1";
constexpr const char16_t *absolute_line = u"difference 0 operation 4 strength 1";

void BM_blend_lighten(benchmark::State &state)
{
    time_entry_line(state, u"blend", lighten_line);
}
BENCHMARK(BM_blend_lighten)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_blend_darken(benchmark::State &state)
{
    time_entry_line(state, u"blend", darken_line);
}
BENCHMARK(BM_blend_darken)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_blend_add(benchmark::State &state)
{
    time_entry_line(state, u"blend", add_line);
}
BENCHMARK(BM_blend_add)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_blend_subtract(benchmark::State &state)
{
    time_entry_line(state, u"blend", subtract_line);
}
BENCHMARK(BM_blend_subtract)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_difference_absolute(benchmark::State &state)
{
    time_entry_line(state, u"difference", absolute_line);
}
BENCHMARK(BM_difference_absolute)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef LUMORA_BENCH_OPENCV
void BM_opencv_max(benchmark::State &state)
{
    time_opencv_peer_of_two(state, u"blend", lighten_line, {}, true,
                            [](const cv::Mat &a, const cv::Mat &b, cv::Mat &out) { cv::max(a, b, out); });
}
BENCHMARK_OPENCV_PEER(BM_blend_lighten_opencv, BM_opencv_max)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_opencv_min(benchmark::State &state)
{
    time_opencv_peer_of_two(state, u"blend", darken_line, {}, true,
                            [](const cv::Mat &a, const cv::Mat &b, cv::Mat &out) { cv::min(a, b, out); });
}
BENCHMARK_OPENCV_PEER(BM_blend_darken_opencv, BM_opencv_min)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_opencv_add(benchmark::State &state)
{
    time_opencv_peer_of_two(state, u"blend", add_line, {}, true,
                            [](const cv::Mat &a, const cv::Mat &b, cv::Mat &out) { cv::add(a, b, out); });
}
BENCHMARK_OPENCV_PEER(BM_blend_add_opencv, BM_opencv_add)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_opencv_subtract(benchmark::State &state)
{
    time_opencv_peer_of_two(state, u"blend", subtract_line, {}, true,
                            [](const cv::Mat &a, const cv::Mat &b, cv::Mat &out) { cv::subtract(a, b, out); });
}
BENCHMARK_OPENCV_PEER(BM_blend_subtract_opencv, BM_opencv_subtract)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_opencv_absdiff(benchmark::State &state)
{
    time_opencv_peer_of_two(state, u"difference", absolute_line, {}, true,
                            [](const cv::Mat &a, const cv::Mat &b, cv::Mat &out) { cv::absdiff(a, b, out); });
}
BENCHMARK_OPENCV_PEER(BM_difference_absolute_opencv, BM_opencv_absdiff)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

} // namespace
