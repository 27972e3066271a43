// Rotate-Mirror on the photograph-like 6000 x 4000 RGB 8-bit picture through its run entry, a
// quarter turn clockwise and a left-right mirror, beside OpenCV's rotate and flip and libvips'
// rot and flip.  Argument 0 all cores, 1 one thread.
#include <benchmark/benchmark.h>

#include "bench/support/bench_peer_rows.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#endif

namespace
{

constexpr const char16_t *turn_line = u"rotref 0 orientation 1 batch_reset 0 mode 0";
constexpr const char16_t *mirror_line = u"rotref 0 orientation 4 batch_reset 0 mode 0";

void BM_rotref_turn_cw(benchmark::State &state)
{
    time_entry_line(state, u"rotref", turn_line);
}
BENCHMARK(BM_rotref_turn_cw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_rotref_mirror(benchmark::State &state)
{
    time_entry_line(state, u"rotref", mirror_line);
}
BENCHMARK(BM_rotref_mirror)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- libvips ---------------------------------------------------------------------------------

void BM_rotref_vips_turn_cw(benchmark::State &state)
{
    time_vips_peer(state, u"rotref", turn_line, {}, "rot", {"d90"});
}
BENCHMARK(BM_rotref_vips_turn_cw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_rotref_vips_mirror(benchmark::State &state)
{
    time_vips_peer(state, u"rotref", mirror_line, {}, "flip", {"horizontal"});
}
BENCHMARK(BM_rotref_vips_mirror)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// ---- OpenCV ----------------------------------------------------------------------------------

#ifdef LUMORA_BENCH_OPENCV
void BM_opencv_rotate_cw(benchmark::State &state)
{
    time_opencv_peer(state, u"rotref", turn_line, {},
                     [](const cv::Mat &in, cv::Mat &out) { cv::rotate(in, out, cv::ROTATE_90_CLOCKWISE); });
}
BENCHMARK_OPENCV_PEER(BM_rotref_opencv_turn_cw, BM_opencv_rotate_cw)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_opencv_flip_left_right(benchmark::State &state)
{
    time_opencv_peer(state, u"rotref", mirror_line, {}, [](const cv::Mat &in, cv::Mat &out) { cv::flip(in, out, 1); });
}
BENCHMARK_OPENCV_PEER(BM_rotref_opencv_mirror, BM_opencv_flip_left_right)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

} // namespace
