// Per-sample colour transformations on the photograph-like 6000 x 4000 RGB 8-bit picture through
// their run entries, each beside a peer that computes the same picture: Invert beside OpenCV's
// bitwise_not and libvips' invert, Gamma Adjust (one factor on R, G and B) beside OpenCV's LUT
// of the same rounded power table and libvips' gamma, Swap Channels (red and blue exchanged)
// beside OpenCV's cvtColor BGR to RGB, Convert to 8-bit gray beside cvtColor BGR to gray.
// threads:0 all cores, threads:1 one thread.  (Convert to 16 bits has no peer: it dithers each sample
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

LUMORA_ENTRY_ROW(BM_invert, u"invert", invert_line);

LUMORA_ENTRY_ROW(BM_gamma_adjust, u"gamma_adjust", gamma_line);

LUMORA_ENTRY_ROW(BM_swap_channels, u"swap_channels", swap_line);

LUMORA_ENTRY_ROW(BM_convert_to_gray, u"convert", gray_line);

// ---- libvips ---------------------------------------------------------------------------------

LUMORA_VIPS_ROW(BM_invert_vips, u"invert", invert_line, {}, "invert");

// vips raises to the reciprocal of its exponent.
LUMORA_VIPS_ROW(BM_gamma_adjust_vips, u"gamma_adjust", gamma_line, {1, 0}, "gamma", {"--exponent", std::to_string(1 / gamma_factor)});

// ---- OpenCV ----------------------------------------------------------------------------------

#ifdef LUMORA_BENCH_OPENCV
void BM_opencv_invert(benchmark::State &state)
{
    time_opencv_peer(state, u"invert", invert_line, {},
                     [](const cv::Mat &in, cv::Mat &out) { cv::bitwise_not(in, out); });
}
LUMORA_OPENCV_ROW(BM_invert_opencv, BM_opencv_invert);

// The table made once, as Gamma Adjust makes its own before the pixels.
void BM_opencv_gamma_lut(benchmark::State &state)
{
    cv::Mat table(1, 256, CV_8U);
    for (int i = 0; i < 256; i++)
        table.at<uint8_t>(i) = cv::saturate_cast<uint8_t>(std::lround(255 * std::pow(i / 255.0, gamma_factor)));
    time_opencv_peer(state, u"gamma_adjust", gamma_line, {},
                     [&table](const cv::Mat &in, cv::Mat &out) { cv::LUT(in, table, out); });
}
LUMORA_OPENCV_ROW(BM_gamma_adjust_opencv, BM_opencv_gamma_lut);

void BM_opencv_swap_red_blue(benchmark::State &state)
{
    time_opencv_peer(state, u"swap_channels", swap_line, {},
                     [](const cv::Mat &in, cv::Mat &out) { cv::cvtColor(in, out, cv::COLOR_BGR2RGB); });
}
LUMORA_OPENCV_ROW(BM_swap_channels_opencv, BM_opencv_swap_red_blue);

// The same luma weights; OpenCV rounds where ours truncates.
void BM_opencv_gray(benchmark::State &state)
{
    time_opencv_peer(state, u"convert", gray_line, {1, 0},
                     [](const cv::Mat &in, cv::Mat &out) { cv::cvtColor(in, out, cv::COLOR_BGR2GRAY); });
}
LUMORA_OPENCV_ROW(BM_convert_to_gray_opencv, BM_opencv_gray);
#endif

} // namespace
