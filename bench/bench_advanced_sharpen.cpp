// The Advanced Sharpen stages on the photograph-like 6000 x 4000 picture, on all cores and on one
// (the argument threads), beside their references in the same run.  Noise reduction and
// sharpening stand beside their own formulas written in OpenCV's whole-picture operations, one
// tap at a time (no OpenCV filter weighs each tap by its difference from the centre); each such
// peer's output is compared with ours, the counter "differs_by" (0: the same samples).  For scale,
// not the same work: bilateralFilter (d = 9, a Gaussian of the summed differences) and filter2D
// with the same 9 x 9 kernel (a plain convolution), and ImageMagick's -morphology Convolve.
// ImageMagick's -despeckle stands beside speck removal, and the copy floor beside the whole-image
// detail histogram.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"
#include "transformations/sharpen/detail_stages.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

constexpr double bench_detail_radius = 4; // a 9 x 9 window

// Halves away from zero, as the stages round their halo limits.
int detail_round_half_away(double v)
{
    return int(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

const pixel_buffer &detail_source(int64_t bits)
{
    return get_photo_like(bits == 16 ? pixel_type_rgb48 : pixel_type_rgb24);
}

// ---- ours ------------------------------------------------------------------------------------

// The settings the rows time: every tap of a 9 x 9 window, thresholds that put the picture's fine
// noise on the ramps.
struct bench_noise_settings
{
    detail_kernel kernel;
    noise_reduction_params p;
    bench_noise_settings() : p{&kernel, 0.6, 20, 40, 0} { build_blur_kernel(bench_detail_radius, 0.6, &kernel); }
};

struct bench_sharpen_settings
{
    detail_kernel kernel;
    sharpen_stage_params p;
    bench_sharpen_settings() : p{&kernel, 1, {2, 6, 200, 250}, 0.1, 0.1, 0}
    {
        build_sharpen_kernel(bench_detail_radius, 1, &kernel);
    }
};

// Arguments: bits, threads (0 all cores).
void BM_noise_reduction(benchmark::State &state)
{
    const bench_noise_settings settings;
    set_processor_count(int32_t(state.range(1)));
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (run_noise_reduction_stage(&detail_source(state.range(0)), &out, settings.p, nullptr))
            state.SkipWithError("noise reduction failed");
        benchmark::ClobberMemory();
    }
    set_processor_count(0);
    free_pixel_buffer(&out);
}
BENCHMARK(BM_noise_reduction)
    ->ArgNames({"bits", "threads"})
    ->ArgsProduct({{8, 16}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_sharpen_stage(benchmark::State &state)
{
    const bench_sharpen_settings settings;
    set_processor_count(int32_t(state.range(1)));
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (run_sharpen_stage(&detail_source(state.range(0)), &out, settings.p, nullptr))
            state.SkipWithError("sharpening failed");
        benchmark::ClobberMemory();
    }
    set_processor_count(0);
    free_pixel_buffer(&out);
}
BENCHMARK(BM_sharpen_stage)
    ->ArgNames({"bits", "threads"})
    ->ArgsProduct({{8, 16}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_speck_removal(benchmark::State &state)
{
    const speck_removal_params p{1, 1, 3, 40, 200};
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (run_speck_removal_stage(&detail_source(state.range(0)), &out, p, nullptr))
            state.SkipWithError("speck removal failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
}
BENCHMARK(BM_speck_removal)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_noise_histogram(benchmark::State &state)
{
    detail_histogram h;
    for (auto _ : state)
    {
        fill_detail_histogram(&detail_source(state.range(0)), int32_t(bench_detail_radius), 0, &h);
        benchmark::DoNotOptimize(h.largest);
    }
}
BENCHMARK(BM_noise_histogram)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_detail_copy_floor(benchmark::State &state)
{
    bench_copy_floor(state, detail_source(state.range(0)));
}
BENCHMARK(BM_detail_copy_floor)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- references ------------------------------------------------------------------------------

#ifdef LUMORA_BENCH_OPENCV
cv::Mat detail_opencv_source(int64_t bits)
{
    const pixel_buffer &in = detail_source(bits);
    cv::Mat m(bench_height, bench_width, bits == 16 ? CV_16UC3 : CV_8UC3);
    const size_t bytes = size_t(bench_width) * (bits == 16 ? 6 : 3);
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(m.ptr(bench_height - 1 - y), in.rows[y], bytes);
    return m;
}

// bilateralFilter takes 8-bit or float data: the 16-bit picture goes through float.
void BM_opencv_bilateral(benchmark::State &state)
{
    const cv::Mat source = detail_opencv_source(state.range(0));
    const bool wide = state.range(0) == 16;
    for (auto _ : state)
    {
        cv::Mat in = source, out;
        if (wide)
            source.convertTo(in, CV_32FC3);
        cv::bilateralFilter(in, out, 9, wide ? 40 * 257.0 : 40.0, 2.4);
        if (wide)
            out.convertTo(out, CV_16UC3);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER(BM_noise_reduction_opencv_alt_bilateral, BM_opencv_bilateral)
    ->ArgName("bits")
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

cv::Mat detail_sharpen_kernel()
{
    detail_kernel kernel;
    build_sharpen_kernel(bench_detail_radius, 1, &kernel);
    cv::Mat k(9, 9, CV_32F);
    for (int i = 0; i < 81; i++)
        k.at<float>(i / 9, i % 9) = float(kernel.weights[size_t(i)]) / 255.0f;
    return k;
}

void BM_opencv_filter2d_9x9(benchmark::State &state)
{
    const cv::Mat source = detail_opencv_source(state.range(0));
    const cv::Mat kernel = detail_sharpen_kernel();
    for (auto _ : state)
    {
        cv::Mat out;
        cv::filter2D(source, out, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_sharpen_stage_opencv_alt_filter2d, BM_opencv_filter2d_9x9)
    ->ArgName("bits")
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- the stages' own formulas in OpenCV ----------------------------------------------------

// The channels as planes with r pixels replicated at every edge: the samples, and the same as
// floats for the weighted sums.
struct detail_planes
{
    std::vector<cv::Mat> samples, values;
};

void make_detail_planes(const cv::Mat &source, int r, detail_planes *planes)
{
    cv::Mat padded;
    cv::copyMakeBorder(source, padded, r, r, r, r, cv::BORDER_REPLICATE);
    cv::split(padded, planes->samples);
    planes->values.resize(planes->samples.size());
    for (size_t c = 0; c < planes->samples.size(); c++)
        planes->samples[c].convertTo(planes->values[c], CV_32F);
}

// The tap's difference from the centre on the 0..255 scale: for 16 bits the 16-to-8 entry
// (x * 255 + 32767) / 65535, which convertTo's rounding of x * 255 / 65535 gives exactly (the
// quotient is never a half).
void tap_difference(const cv::Mat &tap, const cv::Mat &centre, cv::Mat *wide, cv::Mat *d)
{
    if (tap.depth() == CV_16U)
    {
        cv::absdiff(tap, centre, *wide);
        wide->convertTo(*d, CV_8U, 255.0 / 65535.0);
    }
    else
        cv::absdiff(tap, centre, *d);
}

// The weighted mean of the sums where at least `least` weight counted, else the centre: 8 bits
// truncated, 16 bits rounded half away from zero (the quotients are positive where it matters:
// a negative one clamps to 0 either way).
void weighted_mean(const cv::Mat &sums, const cv::Mat &weights, const cv::Mat &centre, double least, cv::Mat *out)
{
    cv::Mat quotient, counted;
    cv::divide(sums, weights, quotient);
    const bool wide = centre.depth() == CV_16U;
    quotient.convertTo(*out, CV_32S, 1, wide ? 1e-9 : -0.5 + 1e-9);
    cv::compare(weights, least, counted, cv::CMP_GE);
    cv::Mat centre32;
    centre.convertTo(centre32, CV_32S);
    centre32.copyTo(*out, ~counted);
}

// Blur all: per channel, every tap's kernel weight cut by its difference from the centre, the
// sums of weight x value over the sums of weights.
void opencv_noise_reduction_formula(const cv::Mat &source, const noise_reduction_params &p, cv::Mat *out)
{
    const int r = p.kernel->radius, side = 2 * r + 1, h = source.rows, w = source.cols;
    detail_planes planes;
    make_detail_planes(source, r, &planes);
    std::vector<cv::Mat> luts(size_t(side * side));
    for (int t = 0; t < side * side; t++)
    {
        luts[size_t(t)].create(1, 256, CV_32F);
        const int kw = p.kernel->weights[size_t(t)];
        for (int d = 0; d < 256; d++)
        {
            int weight = 0;
            if (d < p.thresh0)
                weight = kw;
            else if (d < p.thresh1)
                weight = kw * ((p.thresh0 - d) * 255 / (p.thresh1 - p.thresh0) + 255) / 255;
            luts[size_t(t)].at<float>(d) = float(weight);
        }
    }
    std::vector<cv::Mat> channels(planes.samples.size());
    cv::Mat wide, d, weight, sums, weights;
    for (size_t c = 0; c < planes.samples.size(); c++)
    {
        const cv::Mat centre = planes.samples[c](cv::Rect(r, r, w, h));
        sums = cv::Mat::zeros(h, w, CV_64F);
        weights = cv::Mat::zeros(h, w, CV_64F);
        for (int t = 0; t < side * side; t++)
        {
            const cv::Rect at(t % side, t / side, w, h);
            tap_difference(planes.samples[c](at), centre, &wide, &d);
            cv::LUT(d, luts[size_t(t)], weight);
            cv::accumulateProduct(planes.values[c](at), weight, sums);
            cv::accumulate(weight, weights);
        }
        cv::Mat mean;
        weighted_mean(sums, weights, centre, 1e-9, &mean);
        mean.convertTo(channels[c], source.depth());
    }
    cv::merge(channels, *out);
}

// Sharpen all: each neighbour's weight cut by the red difference's band factor for red, that by
// the green's for green, that by the blue's for blue (integer products and divisions truncated
// toward zero: the weights are never positive, so truncation is the ceiling); the centre keeps
// its weight; the halo limits against the centre.
void opencv_sharpen_formula(const cv::Mat &source, const sharpen_stage_params &p, cv::Mat *out)
{
    const int r = p.kernel->radius, side = 2 * r + 1, h = source.rows, w = source.cols, centre_tap = r * side + r;
    const int t0 = p.thresh[0], t1 = p.thresh[1], t2 = p.thresh[2], t3 = p.thresh[3];
    const bool wide16 = source.depth() == CV_16U;
    const int full = wide16 ? 65535 : 255;
    const int over = detail_round_half_away(p.maxovershoot * full), under = detail_round_half_away(p.maxundershoot * full);
    int num[256], den[256];
    cv::Mat factor(1, 256, CV_32F);
    for (int d = 0; d < 256; d++)
    {
        num[d] = 1, den[d] = 1;
        if (t1 <= d && d <= t2)
            num[d] = 1;
        else if (d <= t0 || d >= t3)
            num[d] = 0;
        else if (d < t1)
            num[d] = d - t0, den[d] = t1 - t0;
        else
            num[d] = d - t3, den[d] = t2 - t3;
        factor.at<float>(d) = float(num[d]) / float(den[d]);
    }
    std::vector<cv::Mat> red_luts(size_t(side * side));
    for (int t = 0; t < side * side; t++)
    {
        red_luts[size_t(t)].create(1, 256, CV_32F);
        const int kw = p.kernel->weights[size_t(t)];
        for (int d = 0; d < 256; d++)
            red_luts[size_t(t)].at<float>(d) = float(kw * num[d] / den[d]);
    }
    detail_planes planes;
    make_detail_planes(source, r, &planes);
    const double cw = p.kernel->weights[size_t(centre_tap)];
    cv::Mat centres[3], sums[3], weights[3];
    for (int c = 0; c < 3; c++)
    {
        centres[c] = planes.samples[size_t(c)](cv::Rect(r, r, w, h));
        planes.values[size_t(c)](cv::Rect(r, r, w, h)).convertTo(sums[c], CV_64F, cw);
        weights[c] = cv::Mat(h, w, CV_64F, cv::Scalar(cw));
    }
    cv::Mat wide, d[3], cut[3], scaled, rounded;
    for (int t = 0; t < side * side; t++)
    {
        if (t == centre_tap)
            continue;
        const cv::Rect at(t % side, t / side, w, h);
        for (int c = 0; c < 3; c++)
            tap_difference(planes.samples[size_t(c)](at), centres[c], &wide, &d[c]);
        // Red (channel 2) from the tap's table, green and blue each from the one before.
        cv::LUT(d[2], red_luts[size_t(t)], cut[2]);
        for (int c = 1; c >= 0; c--)
        {
            cv::Mat f;
            cv::LUT(d[c], factor, f);
            cv::multiply(cut[c + 1], f, scaled);
            scaled.convertTo(rounded, CV_32S, 1, 0.499);
            rounded.convertTo(cut[c], CV_32F);
        }
        for (int c = 0; c < 3; c++)
        {
            cv::accumulateProduct(planes.values[size_t(c)](at), cut[c], sums[c]);
            cv::accumulate(cut[c], weights[c]);
        }
    }
    std::vector<cv::Mat> channels(3);
    for (int c = 0; c < 3; c++)
    {
        cv::Mat mean, centre32;
        weighted_mean(sums[c], weights[c], centres[c], 1, &mean);
        cv::Mat clamped, capped, limited;
        cv::min(mean, cv::Scalar(full), capped);
        cv::max(capped, cv::Scalar(0), clamped);
        centres[c].convertTo(centre32, CV_32S);
        const cv::Mat highest = centre32 + over, lowest = centre32 - under;
        cv::min(clamped, highest, capped);
        cv::max(capped, lowest, limited);
        limited.convertTo(channels[size_t(c)], source.depth());
    }
    cv::merge(channels, *out);
}

// Arguments: bits, threads (0 all cores, 1 one).
template<class Formula, class Settings, class Ours>
void time_formula(benchmark::State &state, Formula formula, Ours ours)
{
    const Settings settings;
    const cv::Mat source = detail_opencv_source(state.range(0));
    const opencv_threads_scope threads(state.range(1) == 1);
    cv::Mat out;
    for (auto _ : state)
    {
        formula(source, settings.p, &out);
        benchmark::DoNotOptimize(out.data);
    }
    // Our stage's samples beside the peer's, once.
    pixel_buffer mine{};
    if (ours(&detail_source(state.range(0)), &mine, settings.p, nullptr))
        state.SkipWithError("our stage failed");
    else
        state.counters["differs_by"] = get_largest_opencv_difference(out, mine);
    free_pixel_buffer(&mine);
}

void BM_opencv_noise_reduction_formula(benchmark::State &state)
{
    time_formula<decltype(&opencv_noise_reduction_formula), bench_noise_settings>(
        state, opencv_noise_reduction_formula, run_noise_reduction_stage);
}
BENCHMARK_OPENCV_PEER(BM_noise_reduction_opencv, BM_opencv_noise_reduction_formula)
    ->ArgNames({"bits", "threads"})
    ->ArgsProduct({{8, 16}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_opencv_sharpen_formula(benchmark::State &state)
{
    time_formula<decltype(&opencv_sharpen_formula), bench_sharpen_settings>(state, opencv_sharpen_formula,
                                                                             run_sharpen_stage);
}
BENCHMARK_OPENCV_PEER(BM_sharpen_stage_opencv, BM_opencv_sharpen_formula)
    ->ArgNames({"bits", "threads"})
    ->ArgsProduct({{8, 16}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

std::string detail_magick_input()
{
    static std::string name;
    if (name.empty())
    {
        const std::string path = bench_folder() + "/detail8.ppm";
        if (!write_bench_pnm(path, detail_source(8)))
            name = path;
    }
    return name;
}

void time_magick(benchmark::State &state, std::vector<std::string> args)
{
    const std::string in = detail_magick_input();
    if (in.empty())
    {
        state.SkipWithError("the input file could not be written");
        return;
    }
    args.insert(args.begin(), {"/usr/bin/convert", in});
    args.push_back(bench_folder() + "/detail_out.ppm");
    time_child(state, args);
}

void BM_sharpen_stage_magick_unlike(benchmark::State &state)
{
    detail_kernel kernel;
    build_sharpen_kernel(bench_detail_radius, 1, &kernel);
    std::string text = "9x9:";
    for (size_t i = 0; i < kernel.weights.size(); i++)
    {
        char number[32];
        std::snprintf(number, sizeof number, "%s%.6f", i ? "," : "", kernel.weights[i] / 255.0);
        text += number;
    }
    time_magick(state, {"-morphology", "Convolve", text});
}
// The 8-bit picture, beside the rows of that depth; a plain convolution, not the same work.
BENCHMARK(BM_sharpen_stage_magick_unlike)
    ->ArgName("bits")
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

void BM_speck_removal_magick(benchmark::State &state)
{
    time_magick(state, {"-despeckle"});
}
BENCHMARK(BM_speck_removal_magick)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_magick_detail_copy_only(benchmark::State &state)
{
    time_magick(state, {});
}
BENCHMARK(BM_magick_detail_copy_only)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

} // namespace
