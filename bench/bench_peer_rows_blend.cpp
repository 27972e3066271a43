// Blend's and Difference's plain sample-by-sample operations on the photograph-like 6000 x 4000
// RGB 8-bit picture and the same picture upside down (the overlay, the output's extra input)
// through the run entries, beside OpenCV's per-element arithmetic: Lighten and Darken beside max
// and min, Add and Subtract (saturated) beside add and subtract, Difference's absolute difference
// at full strength beside absdiff.  threads:0 all cores, threads:1 one thread.  libvips has no peer here:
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

LUMORA_ENTRY_ROW(BM_blend_lighten, u"blend", lighten_line);

LUMORA_ENTRY_ROW(BM_blend_darken, u"blend", darken_line);

LUMORA_ENTRY_ROW(BM_blend_add, u"blend", add_line);

LUMORA_ENTRY_ROW(BM_blend_subtract, u"blend", subtract_line);

LUMORA_ENTRY_ROW(BM_difference_absolute, u"difference", absolute_line);

#ifdef LUMORA_BENCH_OPENCV
void BM_opencv_max(benchmark::State &state)
{
    time_opencv_peer_of_two(state, u"blend", lighten_line, {}, true,
                            [](const cv::Mat &a, const cv::Mat &b, cv::Mat &out) { cv::max(a, b, out); });
}
LUMORA_OPENCV_ROW(BM_blend_lighten_opencv, BM_opencv_max);

void BM_opencv_min(benchmark::State &state)
{
    time_opencv_peer_of_two(state, u"blend", darken_line, {}, true,
                            [](const cv::Mat &a, const cv::Mat &b, cv::Mat &out) { cv::min(a, b, out); });
}
LUMORA_OPENCV_ROW(BM_blend_darken_opencv, BM_opencv_min);

void BM_opencv_add(benchmark::State &state)
{
    time_opencv_peer_of_two(state, u"blend", add_line, {}, true,
                            [](const cv::Mat &a, const cv::Mat &b, cv::Mat &out) { cv::add(a, b, out); });
}
LUMORA_OPENCV_ROW(BM_blend_add_opencv, BM_opencv_add);

void BM_opencv_subtract(benchmark::State &state)
{
    time_opencv_peer_of_two(state, u"blend", subtract_line, {}, true,
                            [](const cv::Mat &a, const cv::Mat &b, cv::Mat &out) { cv::subtract(a, b, out); });
}
LUMORA_OPENCV_ROW(BM_blend_subtract_opencv, BM_opencv_subtract);

void BM_opencv_absdiff(benchmark::State &state)
{
    time_opencv_peer_of_two(state, u"difference", absolute_line, {}, true,
                            [](const cv::Mat &a, const cv::Mat &b, cv::Mat &out) { cv::absdiff(a, b, out); });
}
LUMORA_OPENCV_ROW(BM_difference_absolute_opencv, BM_opencv_absdiff);
#endif

} // namespace
