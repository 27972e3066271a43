// Neighbourhood filters on the photograph-like 6000 x 4000 RGB 8-bit picture through their run
// entries, each beside a peer that computes the same picture: Blur More (the 3 x 3 box, edges
// repeated) beside OpenCV's blur and libvips' conv of the same box; Gaussian Blur of radius 3 (two
// boxes of radius 3 per axis, a tent of 13 taps) beside OpenCV's box filter run twice and libvips'
// convsep of the same tent; Precise Gaussian Blur of radius 2 (a true 2-D Gaussian of standard
// deviation 1 over a 9 x 9 window) beside OpenCV's GaussianBlur of the same deviation and window
// and libvips' conv with our weights.  threads:0 all cores, threads:1 one thread.  The
// pixels within a kernel's reach of the edges are left out of the check (see bench_peer_rows.h).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/support/bench_peer_rows.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace
{

constexpr const char16_t *box_line = u"blur 0 kernel 1";
constexpr int tent_radius = 3;
constexpr const char16_t *tent_line = u"gaussian_blur 0 radius 3 what 0";
constexpr double precise_sigma = 1; // half the radius
constexpr int precise_reach = 4;    // the half window: twice the radius
constexpr const char16_t *precise_line = u"precise_gaussian_blur 0 radius1 2 blurwhat 0";

LUMORA_ENTRY_ROW(BM_blur_more, u"blur", box_line);

LUMORA_ENTRY_ROW(BM_gaussian_blur, u"gaussian_blur", tent_line);

LUMORA_ENTRY_ROW(BM_precise_gaussian_blur, u"precise_gaussian_blur", precise_line);

// ---- libvips ---------------------------------------------------------------------------------

// Integer precision, as our 8-bit sums.
void BM_blur_more_vips(benchmark::State &state)
{
    const std::string box = write_vips_matrix("box3", 3, 3, std::vector<int>(9, 1));
    time_vips_peer(state, u"blur", box_line, {1, 1}, "conv", {box, "--precision", "integer"});
}
LUMORA_VIPS_REGISTER(BM_blur_more_vips);

// The tent in one mask per axis; vips' fixed point moves some pixels by up to 3 levels.
void BM_gaussian_blur_vips(benchmark::State &state)
{
    std::vector<int> tent;
    for (int i = -2 * tent_radius; i <= 2 * tent_radius; i++)
        tent.push_back(2 * tent_radius + 1 - (i < 0 ? -i : i));
    const std::string mask = write_vips_matrix("tent3", int32_t(tent.size()), 1, tent);
    time_vips_peer(state, u"gaussian_blur", tent_line, {3, 2 * tent_radius}, "convsep", {mask, "--precision", "integer"});
}
LUMORA_VIPS_REGISTER(BM_gaussian_blur_vips);

// Our whole-number weights (255 at the centre, the window's corners included) as the mask of a
// direct 2-D convolution (vips' own gaussblur rounds its mask coarser).  Its vector path for
// 8-bit samples rescales the mask to its fixed point, which moves some pixels by up to 5 levels.
void BM_precise_gaussian_blur_vips(benchmark::State &state)
{
    std::vector<int> weights;
    for (int j = -precise_reach; j <= precise_reach; j++)
        for (int k = -precise_reach; k <= precise_reach; k++)
            weights.push_back(int(std::lround(255 * std::exp(-(j * j + k * k) / (2 * precise_sigma * precise_sigma)))));
    const int32_t side = 2 * precise_reach + 1;
    const std::string mask = write_vips_matrix("gauss9", side, side, weights);
    time_vips_peer(state, u"precise_gaussian_blur", precise_line, {5, precise_reach}, "conv",
                   {mask, "--precision", "integer"});
}
LUMORA_VIPS_REGISTER(BM_precise_gaussian_blur_vips);

// ---- OpenCV ----------------------------------------------------------------------------------

#ifdef LUMORA_BENCH_OPENCV
void BM_opencv_box3(benchmark::State &state)
{
    time_opencv_peer(state, u"blur", box_line, {1, 1}, [](const cv::Mat &in, cv::Mat &out)
                     { cv::blur(in, out, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REPLICATE); });
}
LUMORA_OPENCV_ROW(BM_blur_more_opencv, BM_opencv_box3);

// Two boxes make the tent, each mean rounded as ours.
void BM_opencv_two_boxes(benchmark::State &state)
{
    time_opencv_peer(state, u"gaussian_blur", tent_line, {1, 2 * tent_radius},
                     [](const cv::Mat &in, cv::Mat &out)
                     {
                         const cv::Size box(2 * tent_radius + 1, 2 * tent_radius + 1);
                         cv::Mat once;
                         cv::blur(in, once, box);
                         cv::blur(once, out, box);
                     });
}
LUMORA_OPENCV_ROW(BM_gaussian_blur_opencv, BM_opencv_two_boxes);

void BM_opencv_gaussian_9x9(benchmark::State &state)
{
    time_opencv_peer(state, u"precise_gaussian_blur", precise_line, {1, precise_reach},
                     [](const cv::Mat &in, cv::Mat &out)
                     {
                         const cv::Size window(2 * precise_reach + 1, 2 * precise_reach + 1);
                         cv::GaussianBlur(in, out, window, precise_sigma);
                     });
}
LUMORA_OPENCV_ROW(BM_precise_gaussian_blur_opencv, BM_opencv_gaussian_9x9);
#endif

} // namespace
