// Rotate-Mirror on the photograph-like 6000 x 4000 RGB 8-bit picture through its run entry, a
// quarter turn clockwise and a left-right mirror, beside OpenCV's rotate and flip and libvips'
// rot and flip.  threads:0 all cores, threads:1 one thread.
#include <benchmark/benchmark.h>

#include "bench/support/bench_peer_rows.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace
{

constexpr const char16_t *turn_line = u"rotref 0 orientation 1 batch_reset 0 mode 0";
constexpr const char16_t *mirror_line = u"rotref 0 orientation 4 batch_reset 0 mode 0";

LUMORA_ENTRY_ROW(BM_rotref_turn_cw, u"rotref", turn_line);

LUMORA_ENTRY_ROW(BM_rotref_mirror, u"rotref", mirror_line);

// ---- libvips ---------------------------------------------------------------------------------

LUMORA_VIPS_ROW(BM_rotref_vips_turn_cw, u"rotref", turn_line, {}, "rot", {"d90"});

LUMORA_VIPS_ROW(BM_rotref_vips_mirror, u"rotref", mirror_line, {}, "flip", {"horizontal"});

// ---- OpenCV ----------------------------------------------------------------------------------

#ifdef LUMORA_BENCH_OPENCV
void BM_opencv_rotate_cw(benchmark::State &state)
{
    time_opencv_peer(state, u"rotref", turn_line, {},
                     [](const cv::Mat &in, cv::Mat &out) { cv::rotate(in, out, cv::ROTATE_90_CLOCKWISE); });
}
LUMORA_OPENCV_ROW(BM_rotref_opencv_turn_cw, BM_opencv_rotate_cw);

void BM_opencv_flip_left_right(benchmark::State &state)
{
    time_opencv_peer(state, u"rotref", mirror_line, {}, [](const cv::Mat &in, cv::Mat &out) { cv::flip(in, out, 1); });
}
LUMORA_OPENCV_ROW(BM_rotref_opencv_mirror, BM_opencv_flip_left_right);
#endif

} // namespace
