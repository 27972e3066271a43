// Stereo's anaglyphs of the photograph-like 6000 x 4000 RGB 8-bit picture (the left eye) and the
// same picture upside down (the right eye) through the run entry, beside OpenCV: the colour
// anaglyph (red from the left, green and blue from the right) beside mixChannels, the black and
// white one (the left's luma in red, the right's in green and blue) beside two cvtColor to gray
// and a merge.  threads:0 all cores, threads:1 one thread.
#include <benchmark/benchmark.h>

#include "bench/support/bench_peer_rows.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace
{

constexpr const char16_t *color_line = u"stereo 0 method 1";
constexpr const char16_t *gray_line = u"stereo 0 method 0";

LUMORA_ENTRY_ROW(BM_stereo_color_anaglyph, u"stereo", color_line);

LUMORA_ENTRY_ROW(BM_stereo_gray_anaglyph, u"stereo", gray_line);

#ifdef LUMORA_BENCH_OPENCV
void BM_opencv_mix_anaglyph(benchmark::State &state)
{
    time_opencv_peer_of_two(state, u"stereo", color_line, {}, true,
                            [](const cv::Mat &left, const cv::Mat &right, cv::Mat &out)
                            {
                                out.create(left.size(), CV_8UC3);
                                const cv::Mat from[2] = {left, right};
                                // B and G from the right eye, R from the left.
                                const int pairs[6] = {3, 0, 4, 1, 2, 2};
                                cv::mixChannels(from, 2, &out, 1, pairs, 3);
                            });
}
LUMORA_OPENCV_ROW(BM_stereo_color_anaglyph_opencv, BM_opencv_mix_anaglyph);

// OpenCV rounds its luma where ours truncates: a level at most.
void BM_opencv_gray_anaglyph(benchmark::State &state)
{
    time_opencv_peer_of_two(state, u"stereo", gray_line, {1, 0}, true,
                            [](const cv::Mat &left, const cv::Mat &right, cv::Mat &out)
                            {
                                cv::Mat gray[3];
                                cv::cvtColor(right, gray[0], cv::COLOR_BGR2GRAY);
                                gray[1] = gray[0];
                                cv::cvtColor(left, gray[2], cv::COLOR_BGR2GRAY);
                                cv::merge(gray, 3, out);
                            });
}
LUMORA_OPENCV_ROW(BM_stereo_gray_anaglyph_opencv, BM_opencv_gray_anaglyph);
#endif

} // namespace
