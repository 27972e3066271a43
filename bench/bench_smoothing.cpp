// The smoothing and glow effects on the photograph-like 6000 x 4000 picture on all cores,
// beside their references in the same run: the range mean's own formula in OpenCV, one tap at a
// time on all cores and on one, its output compared with ours (the counter "differs_by", 0: the
// same samples), with bilateralFilter beside it for scale; Denoise's own formula in OpenCV, tap
// by tap on all cores and on one, its output compared with ours, beside bilateralFilter (other
// work: a round window, Gaussian weights); a self-guided filter made of box filters (as
// ximgproc's guidedFilter computes it) for the guided smoothing, the same steps in OpenCV for
// Glow and Orton, and ImageMagick's median passes and unsharp mask for Watercolor.  Each run
// entry starts with cold caches.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "foundation/args.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"
#include "transformations/blur/mean_image.h"
#include "transformations/transformation_table.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

const pixel_buffer &smoothing_source()
{
    return get_photo_like(pixel_type_rgb24);
}

double smoothing_sigma(int64_t radius)
{
    return std::sqrt(2.0 * double(radius) * double(radius + 1) / 3.0);
}

struct smoothing_images
{
    image *source = nullptr, *output = nullptr;
};

smoothing_images &smoothing_tree()
{
    static smoothing_images im;
    if (im.source)
        return im;
    create_image_root();
    create_top_level_image(&im.source, 0, 0, 0, 0, bypass_top_level, u"Source");
    copy_pixel_buffer(&smoothing_source(), &im.source->output);
    insert_image_after(&im.output, im.source, 1, 0, 1, 0, bypass_active, u"Effect");
    return im;
}

// A command line through the table's run entry, as a replay runs it.
void time_smoothing_line(benchmark::State &state, const std::u16string &line)
{
    smoothing_images &im = smoothing_tree();
    arg_list args;
    split_args(&args, line.c_str());
    const transformation_entry *row = find_transformation(args.tokens[0]);
    for (auto _ : state)
    {
        if (!row || !row->run || row->run(im.source, im.output, args.count, args.tokens))
            state.SkipWithError("the run failed");
        benchmark::ClobberMemory();
    }
    free_args(&args);
}

// ---- ours ------------------------------------------------------------------------------------

// Arguments: radius, strength, mode, threads (0 all cores).
void BM_mean_image(benchmark::State &state)
{
    set_processor_count(int32_t(state.range(3)));
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (compute_mean_image(&smoothing_source(), &out, int(state.range(0)), int(state.range(1)),
                               int(state.range(2))))
            state.SkipWithError("the mean image failed");
        benchmark::ClobberMemory();
    }
    set_processor_count(0);
    free_pixel_buffer(&out);
}
// The arguments are named so that the mode's 1 is not read as one thread.
BENCHMARK(BM_mean_image)
    ->ArgNames({"radius", "strength", "mode", "threads"})
    ->Args({5, 20, 0, 0})
    ->Args({5, 20, 0, 1})
    ->Args({8, 100, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

std::u16string denoise_line(int64_t radius)
{
    return u"denoise 0 radius " + std::u16string(1, char16_t(u'0' + radius)) + u" strength 0.025";
}

// Arguments: radius, threads (0 all cores).
void BM_denoise(benchmark::State &state)
{
    set_processor_count(int32_t(state.range(1)));
    time_smoothing_line(state, denoise_line(state.range(0)));
    set_processor_count(0);
}
BENCHMARK(BM_denoise)
    ->ArgNames({"radius", "threads"})
    ->ArgsProduct({{3, 7}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_glow(benchmark::State &state)
{
    time_smoothing_line(state, u"glow 0 mask_blur_radius 32 image_blur_radius 32 method 0");
}
BENCHMARK(BM_glow)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_orton(benchmark::State &state)
{
    time_smoothing_line(state, u"orton 0 method 0 radius 10 curve 3 2 0 0 128 170 255 255");
}
BENCHMARK(BM_orton)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_watercolor(benchmark::State &state)
{
    time_smoothing_line(state, u"watercolor 0 maxdimension 0");
}
BENCHMARK(BM_watercolor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_smoothing_copy_floor(benchmark::State &state)
{
    bench_copy_floor(state, smoothing_source());
}
BENCHMARK(BM_smoothing_copy_floor)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- references ------------------------------------------------------------------------------

#ifdef LUMORA_BENCH_OPENCV
cv::Mat smoothing_opencv_source()
{
    const pixel_buffer &in = smoothing_source();
    cv::Mat m(bench_height, bench_width, CV_8UC3);
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(m.ptr(bench_height - 1 - y), in.rows[y], size_t(bench_width) * 3);
    return m;
}

// Argument: the radius r of the row beside it, the window's side 2r + 1.
void BM_opencv_bilateral(benchmark::State &state)
{
    const cv::Mat source = smoothing_opencv_source();
    const int side = int(2 * state.range(0) + 1);
    for (auto _ : state)
    {
        cv::Mat out;
        cv::bilateralFilter(source, out, side, 20, side / 2.0);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
// Other work than Denoise: a round window of fewer taps, weights of a Gaussian, in single
// precision.
BENCHMARK_OPENCV_PEER(BM_denoise_opencv_unlike, BM_opencv_bilateral)
    ->ArgNames({"radius", "threads"})
    ->Args({3, 0})
    ->Args({7, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_OPENCV_PEER(BM_mean_image_opencv_alt_bilateral, BM_opencv_bilateral)
    ->ArgNames({"radius", "strength", "mode", "threads"})
    ->Args({5, 20, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The self-guided filter of radius 8 on each channel, from box filters.
void BM_opencv_guided_filter(benchmark::State &state)
{
    const cv::Mat source = smoothing_opencv_source();
    const float eps = float((100.0 / 510) * (100.0 / 510));
    const cv::Size box(17, 17);
    for (auto _ : state)
    {
        cv::Mat i, mean_i, mean_ii, var, a, b, mean_a, mean_b, q, out;
        source.convertTo(i, CV_32FC3, 1.0 / 255);
        cv::boxFilter(i, mean_i, CV_32F, box);
        cv::boxFilter(i.mul(i), mean_ii, CV_32F, box);
        var = mean_ii - mean_i.mul(mean_i);
        cv::divide(var, var + cv::Scalar::all(eps), a);
        b = mean_i - a.mul(mean_i);
        cv::boxFilter(a, mean_a, CV_32F, box);
        cv::boxFilter(b, mean_b, CV_32F, box);
        q = mean_a.mul(i) + mean_b;
        q.convertTo(out, CV_8UC3, 255);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_mean_image_opencv, BM_opencv_guided_filter)
    ->ArgNames({"radius", "strength", "mode", "threads"})
    ->Args({8, 100, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The range mean's own formula, one tap at a time: per channel, the sum and the count of the
// window's samples (edges repeated) within the strength of the centre, the sum over the count
// rounded down.  Bands of rows on OpenCV's threads keep each tap's matrices in the cache.
void opencv_range_mean_formula(const cv::Mat &source, int r, int s, cv::Mat *out)
{
    const int h = source.rows, w = source.cols;
    std::vector<cv::Mat> channels;
    cv::split(source, channels);
    for (cv::Mat &plane : channels)
    {
        cv::Mat padded, wide;
        cv::copyMakeBorder(plane, padded, r, r, r, r, cv::BORDER_REPLICATE);
        padded.convertTo(wide, CV_16U);
        cv::Mat result(h, w, CV_8U);
        cv::parallel_for_(cv::Range(0, h),
                          [&](const cv::Range &rows)
                          {
                              constexpr int band = 16;
                              for (int y0 = rows.start; y0 < rows.end; y0 += band)
                              {
                                  const int n = std::min(band, rows.end - y0);
                                  const cv::Mat centre = wide(cv::Rect(r, y0 + r, w, n));
                                  cv::Mat sum = cv::Mat::zeros(n, w, CV_16U), count = cv::Mat::zeros(n, w, CV_16U);
                                  cv::Mat d, near, sums, counts, mean;
                                  for (int dy = 0; dy <= 2 * r; dy++)
                                      for (int dx = 0; dx <= 2 * r; dx++)
                                      {
                                          const cv::Mat tap = wide(cv::Rect(dx, y0 + dy, w, n));
                                          cv::absdiff(tap, centre, d);
                                          cv::compare(d, cv::Scalar(s), near, cv::CMP_LE);
                                          cv::add(sum, tap, sum, near);
                                          cv::add(count, cv::Scalar(1), count, near);
                                      }
                                  // floor(sum / count) as the rounding of (sum - (count - 1) / 2) / count,
                                  // which never falls on a half.
                                  sum.convertTo(sums, CV_32F);
                                  count.convertTo(counts, CV_32F);
                                  cv::divide(sums - (counts - 1) * 0.5, counts, mean);
                                  mean.convertTo(result.rowRange(y0, y0 + n), CV_8U);
                              }
                          });
        plane = result;
    }
    cv::merge(channels, *out);
}

// Arguments as the row beside it: radius, strength, mode (0), threads (0 all cores, 1 one).
void BM_opencv_range_mean_formula(benchmark::State &state)
{
    const cv::Mat source = smoothing_opencv_source();
    const int r = int(state.range(0)), s = int(state.range(1));
    const opencv_threads_scope threads(state.range(3) == 1);
    cv::Mat out;
    for (auto _ : state)
    {
        opencv_range_mean_formula(source, r, s, &out);
        benchmark::DoNotOptimize(out.data);
    }
    // Our mean's samples beside the peer's, once.
    pixel_buffer mine{};
    if (compute_mean_image(&smoothing_source(), &mine, r, s, 0))
        state.SkipWithError("our mean image failed");
    else
        state.counters["differs_by"] = get_largest_opencv_difference(out, mine);
    free_pixel_buffer(&mine);
}
BENCHMARK_OPENCV_PEER(BM_mean_image_opencv, BM_opencv_range_mean_formula)
    ->ArgNames({"radius", "strength", "mode", "threads"})
    ->Args({5, 20, 0, 0})
    ->Args({5, 20, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Denoise's own formula on 8-bit colour, one neighbour at a time over tiles on OpenCV's threads:
// the window's 4r^2 taps (its centre row and column left out, edges repeated), each weighed by
// the mean of its three channel differences from the centre, 1 within the strength t, falling
// to 0 at 2t; the sums in double precision, tap by tap in the same order as ours; the weighted
// mean rounded, or the centre where nothing weighed.  The three differences are added with
// saturation and the weight looked up by the sum, which is exact while a sum of 255 or more
// weighs 0 (t below 1/6).
bool opencv_denoise_formula(const cv::Mat &source, int r, double t, cv::Mat *out)
{
    if (!(t > 0 && 1.0 / 3 > 2 * t))
        return false;
    cv::Mat lut(1, 256, CV_64F);
    for (int i = 0; i < 256; i++)
    {
        const double d = (i / 255.0) / 3;
        lut.at<double>(i) = d <= t ? 1.0 : d <= 2 * t ? 1.0 - (d - t) / t : 0.0;
    }
    const int h = source.rows, w = source.cols;
    cv::Mat padded;
    cv::copyMakeBorder(source, padded, r, r, r, r, cv::BORDER_REPLICATE);
    std::vector<cv::Mat> planes, result(3);
    cv::split(padded, planes);
    for (cv::Mat &m : result)
        m.create(h, w, CV_8U);
    constexpr int tile_rows = 8, tile_cols = 512;
    const int across = (w + tile_cols - 1) / tile_cols, down = (h + tile_rows - 1) / tile_rows;
    cv::parallel_for_(
        cv::Range(0, across * down),
        [&](const cv::Range &tiles)
        {
            for (int tile = tiles.start; tile < tiles.end; tile++)
            {
                const int x0 = tile % across * tile_cols, y0 = tile / across * tile_rows;
                const int n = std::min(tile_rows, h - y0), m = std::min(tile_cols, w - x0);
                cv::Mat values[3], centre[3], sums[3], total = cv::Mat::zeros(n, m, CV_64F);
                for (int k = 0; k < 3; k++)
                {
                    planes[size_t(k)](cv::Rect(x0, y0, m + 2 * r, n + 2 * r)).convertTo(values[k], CV_64F);
                    centre[k] = planes[size_t(k)](cv::Rect(x0 + r, y0 + r, m, n));
                    sums[k] = cv::Mat::zeros(n, m, CV_64F);
                }
                cv::Mat d, e, weight, product;
                // Ours keeps its rows top-down, these are bottom-up: the rows in our order.
                for (int dy = r; dy >= -r; dy--)
                    for (int dx = -r; dx <= r; dx++)
                    {
                        if (dy == 0 || dx == 0)
                            continue;
                        const cv::Rect at(x0 + r + dx, y0 + r + dy, m, n), local(r + dx, r + dy, m, n);
                        cv::absdiff(planes[0](at), centre[0], d);
                        cv::absdiff(planes[1](at), centre[1], e);
                        cv::add(d, e, d);
                        cv::absdiff(planes[2](at), centre[2], e);
                        cv::add(d, e, d);
                        cv::LUT(d, lut, weight);
                        cv::accumulate(weight, total);
                        // A product then a sum, as ours (accumulateProduct may fuse them).
                        for (int k = 0; k < 3; k++)
                        {
                            cv::multiply(values[k](local), weight, product);
                            cv::add(sums[k], product, sums[k]);
                        }
                    }
                cv::Mat none, mean, rounded, back, over;
                cv::compare(total, 0, none, cv::CMP_EQ);
                for (int k = 0; k < 3; k++)
                {
                    // The mean + 0.5 truncated, the mean never negative: rounded to the nearest,
                    // less one where that went up.
                    cv::divide(sums[k], total, mean);
                    cv::add(mean, 0.5, mean);
                    mean.convertTo(rounded, CV_32S);
                    rounded.convertTo(back, CV_64F);
                    cv::compare(back, mean, over, cv::CMP_GT);
                    cv::subtract(rounded, 1, rounded, over);
                    cv::Mat band = result[size_t(k)](cv::Rect(x0, y0, m, n));
                    rounded.convertTo(band, CV_8U);
                    centre[k].copyTo(band, none);
                }
            }
        });
    cv::merge(result, *out);
    return true;
}

// Arguments as the row beside it: radius, threads (0 all cores, 1 one).
void BM_opencv_denoise_formula(benchmark::State &state)
{
    const cv::Mat source = smoothing_opencv_source();
    const int r = int(state.range(0));
    const opencv_threads_scope threads(state.range(1) == 1);
    cv::Mat out;
    for (auto _ : state)
    {
        if (!opencv_denoise_formula(source, r, 0.025, &out))
            state.SkipWithError("the strength is out of the formula's reach");
        benchmark::DoNotOptimize(out.data);
    }
    // Our samples beside the peer's, once.
    smoothing_images &im = smoothing_tree();
    arg_list args;
    split_args(&args, denoise_line(r).c_str());
    const transformation_entry *row = find_transformation(args.tokens[0]);
    if (!row || !row->run || row->run(im.source, im.output, args.count, args.tokens))
        state.SkipWithError("our denoise failed");
    else
        state.counters["differs_by"] = get_largest_opencv_difference(out, im.output->output);
    free_args(&args);
}
BENCHMARK_OPENCV_PEER(BM_denoise_opencv, BM_opencv_denoise_formula)
    ->ArgNames({"radius", "threads"})
    ->ArgsProduct({{3, 7}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Glow's steps: a range mask by LUT on the largest channel, two blurs, the blend through the
// blurred mask.
void BM_opencv_glow(benchmark::State &state)
{
    const cv::Mat source = smoothing_opencv_source();
    cv::Mat lut(1, 256, CV_8U);
    for (int i = 0; i < 256; i++)
        lut.at<uint8_t>(i) = uint8_t(i <= 64 ? 0 : i >= 192 ? 255 : (i - 64) * 255 / 128);
    const double sigma = smoothing_sigma(32);
    for (auto _ : state)
    {
        cv::Mat channels[3], largest, mask, blurred_mask, blurred, mask3, out;
        cv::split(source, channels);
        cv::max(channels[0], channels[1], largest);
        cv::max(largest, channels[2], largest);
        cv::LUT(largest, lut, mask);
        cv::GaussianBlur(mask, blurred_mask, cv::Size(0, 0), sigma);
        cv::GaussianBlur(source, blurred, cv::Size(0, 0), sigma);
        cv::cvtColor(blurred_mask, mask3, cv::COLOR_GRAY2BGR);
        cv::blendLinear(blurred, source, cv::Mat_<float>(mask3.size(), 0.5f), cv::Mat_<float>(mask3.size(), 0.5f),
                        out);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_glow_opencv, BM_opencv_glow)->Unit(benchmark::kMillisecond)->UseRealTime();

// Orton's steps: the curve by LUT, the blur, the product and its square root.
void BM_opencv_orton(benchmark::State &state)
{
    const cv::Mat source = smoothing_opencv_source();
    cv::Mat lut(1, 256, CV_8U);
    for (int i = 0; i < 256; i++)
        lut.at<uint8_t>(i) = uint8_t(std::sqrt(i / 255.0) * 255);
    const double sigma = smoothing_sigma(10);
    for (auto _ : state)
    {
        cv::Mat bright, blurred, product, lifted, out;
        cv::LUT(source, lut, bright);
        cv::GaussianBlur(bright, blurred, cv::Size(0, 0), sigma);
        cv::multiply(bright, blurred, product, 1.0 / 65025, CV_32F);
        cv::pow(product, 0.5, lifted);
        lifted.convertTo(out, CV_8U, 255);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_orton_opencv, BM_opencv_orton)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

// Watercolor's reference: five 5 x 5 medians and an unsharp mask by ImageMagick, beside a plain
// read and write of the same file.
std::string smoothing_ppm()
{
    static std::string path;
    if (path.empty())
    {
        path = bench_folder() + "/smoothing.ppm";
        if (write_bench_pnm(path, smoothing_source()))
            path.clear();
    }
    return path;
}

void BM_magick_watercolor(benchmark::State &state)
{
    const std::string in = smoothing_ppm();
    if (in.empty())
    {
        state.SkipWithError("the input could not be written");
        return;
    }
    std::vector<std::string> args = {"convert", in};
    for (int i = 0; i < 5; i++)
        args.insert(args.end(), {"-statistic", "Median", "5x5"});
    args.insert(args.end(), {"-unsharp", "0x2", bench_folder() + "/watercolor.ppm"});
    time_child(state, args);
}
BENCHMARK(BM_magick_watercolor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_magick_copy_only(benchmark::State &state)
{
    const std::string in = smoothing_ppm();
    if (in.empty())
    {
        state.SkipWithError("the input could not be written");
        return;
    }
    time_child(state, {"convert", in, bench_folder() + "/copy.ppm"});
}
BENCHMARK(BM_magick_copy_only)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace
