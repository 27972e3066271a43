// The later mask engines on the photo-like 24-megapixel picture on all cores, each beside the
// OpenCV work it is held against in the same run: colour range, texture, feather, sample match,
// pinholes, and separate and the gradient join beside the copy floor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "bench/support/bench_support.h"
#include "foundation/pixel_math.h"
#include "image/color_models.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"
#include "masks/mask_engines.h"
#include "masks/mask_replay.h"
#include "transformations/generated/gradient_render.h"
#include "transformations/blur/rank_filter.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

struct engine_inputs
{
    pixel_buffer empty{};     // gray 8-bit, all 0
    pixel_buffer threshold{}; // the photo's luminance thresholded at 128
    pixel_buffer out{};
    std::unique_ptr<mask_window_state> state;
};

engine_inputs &inputs()
{
    static engine_inputs in;
    if (in.empty.type)
        return in;
    const pixel_buffer &photo = get_photo_like(pixel_type_rgb24);
    alloc_pixel_buffer(&in.empty, pixel_type_gray8, bench_width, bench_height, 300);
    alloc_pixel_buffer(&in.threshold, pixel_type_gray8, bench_width, bench_height, 300);
    for (int32_t y = 0; y < bench_height; y++)
        for (int32_t x = 0; x < bench_width; x++)
        {
            const uint8_t *p = photo.rows[y] + 3 * x;
            in.threshold.rows[y][x] = (306 * p[2] + 601 * p[1] + 117 * p[0]) >> 10 >= 128 ? 255 : 0;
        }
    in.state = std::make_unique<mask_window_state>();
    in.state->texture_thresh0 = 0, in.state->texture_thresh1 = 255;
    in.state->touch.count = 1;
    in.state->touch.x[0] = 3000, in.state->touch.y[0] = 2000, in.state->touch.inner[0] = 30;
    in.state->touch.softness[0] = 50;
    in.state->touch.bthresh[0] = in.state->touch.sthresh[0] = in.state->touch.hthresh[0] = 80;
    in.state->touch.tthresh[0] = 100;
    mask_engines.rank_filter = rank_filter_image;
    mask_engines.linear_gradient_rows = linear_gradient_rows;
    mask_engines.oval_gradient_rows = oval_gradient_rows;
    return in;
}

// threads:1 runs on one thread, threads:0 on all cores: the one-thread figure shows the work itself
// on a shared machine.
struct bench_threads
{
    explicit bench_threads(const benchmark::State &state) { set_processor_count(int32_t(state.range(0))); }
    ~bench_threads() { set_processor_count(0); }
};

template<typename F>
void run_loop(benchmark::State &state, F engine)
{
    for (auto _ : state)
    {
        if (engine())
            state.SkipWithError("engine failed");
        benchmark::ClobberMemory();
    }
}

void BM_copy_floor_gray8(benchmark::State &state)
{
    const bench_threads threads(state);
    bench_copy_floor(state, inputs().threshold);
}
BENCHMARK(BM_copy_floor_gray8)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Separate reads the RGB picture: its own copy beside the mask's.
void BM_copy_floor_rgb24(benchmark::State &state)
{
    const bench_threads threads(state);
    bench_copy_floor(state, get_photo_like(pixel_type_rgb24));
}
BENCHMARK(BM_copy_floor_rgb24)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_mask_color_range_hsv(benchmark::State &state)
{
    engine_inputs &in = inputs();
    const int32_t limits[12] = {100, 400, 200, 1024, 100, 900, 150, 300, 300, 1024, 200, 800};
    run_loop(state, [&] {
        return mask_color_range(&in.empty, &in.out, pixel_type_rgb24, 0, limits, &get_photo_like(pixel_type_rgb24),
                                mask_combine_add);
    });
}
BENCHMARK(BM_mask_color_range_hsv)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_mask_texture_7x7(benchmark::State &state)
{
    engine_inputs &in = inputs();
    const bench_threads threads(state);
    run_loop(state, [&] {
        return mask_texture(&get_photo_like(pixel_type_rgb24), &in.empty, &in.out, 0, 2, mask_combine_add,
                            in.state.get());
    });
}
BENCHMARK(BM_mask_texture_7x7)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: style (0 Linear, 1 Step), corners (0 Round, 1 Square).
void BM_mask_feather_20(benchmark::State &state)
{
    engine_inputs &in = inputs();
    run_loop(state, [&] {
        return feather_mask(&in.threshold, &in.out, 20, int32_t(state.range(0)), int32_t(state.range(1)));
    });
}
BENCHMARK(BM_mask_feather_20)->Args({1, 1})->Args({0, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_mask_sample_match_one_point(benchmark::State &state)
{
    engine_inputs &in = inputs();
    const bench_threads threads(state);
    run_loop(state,
             [&] { return mask_sample_match(&get_photo_like(pixel_type_rgb24), &in.empty, &in.out, in.state.get()); });
}
BENCHMARK(BM_mask_sample_match_one_point)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_mask_pinholes_2(benchmark::State &state)
{
    engine_inputs &in = inputs();
    run_loop(state, [&] { return remove_mask_pinholes(2, 32, 2, &in.threshold, &in.out); });
}
BENCHMARK(BM_mask_pinholes_2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_mask_separate_rgb(benchmark::State &state)
{
    engine_inputs &in = inputs();
    int32_t off[16], rgb[16][3];
    for (int i = 0; i < 16; i++)
    {
        off[i] = i == 0 || i == 8 ? 0 : 1;
        rgb[i][0] = rgb[i][1] = rgb[i][2] = i < 8 ? 0 : 255;
    }
    prepare_mask_destination(&in.empty, &in.out);
    const bench_threads threads(state);
    run_loop(state, [&] {
        return mask_separate(&get_photo_like(pixel_type_rgb24), &in.threshold, &in.out, off, rgb, mask_combine_add);
    });
}
BENCHMARK(BM_mask_separate_rgb)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_mask_linear_gradient(benchmark::State &state)
{
    engine_inputs &in = inputs();
    colorline_record line;
    init_default_colorline(&line);
    prepare_mask_destination(&in.threshold, &in.out);
    const bench_threads threads(state);
    run_loop(state, [&] {
        return mask_linear_gradient(0, 0, bench_width - 1, bench_height - 1, &line, &in.threshold, &in.out,
                                    mask_combine_add, in.state.get());
    });
}
BENCHMARK(BM_mask_linear_gradient)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- references ------------------------------------------------------------------------------

#ifdef LUMORA_BENCH_OPENCV
cv::Mat opencv_photo()
{
    const pixel_buffer &in = get_photo_like(pixel_type_rgb24);
    cv::Mat m(bench_height, bench_width, CV_8UC3);
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(m.ptr(bench_height - 1 - y), in.rows[y], size_t(bench_width) * 3);
    return m;
}

cv::Mat opencv_threshold()
{
    const pixel_buffer &in = inputs().threshold;
    cv::Mat m(bench_height, bench_width, CV_8UC1);
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(m.ptr(bench_height - 1 - y), in.rows[y], size_t(bench_width));
    return m;
}

void BM_opencv_hsv_in_range(benchmark::State &state)
{
    const cv::Mat photo = opencv_photo();
    for (auto _ : state)
    {
        cv::Mat hsv, out;
        cv::cvtColor(photo, hsv, cv::COLOR_BGR2HSV_FULL);
        cv::inRange(hsv, cv::Scalar(25, 50, 25), cv::Scalar(100, 255, 230), out);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_mask_color_range_hsv_opencv, BM_opencv_hsv_in_range)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// For scale, not the same work: the window's range (largest less smallest), where the texture
// measure is the centre's distance from the farther extreme.
void BM_opencv_dilate_erode_absdiff_7x7(benchmark::State &state)
{
    const cv::Mat photo = opencv_photo();
    const cv::Mat k = cv::Mat::ones(7, 7, CV_8U);
    for (auto _ : state)
    {
        cv::Mat d, e, out;
        cv::dilate(photo, d, k);
        cv::erode(photo, e, k);
        cv::absdiff(d, e, out);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_mask_texture_7x7_opencv_alt_range, BM_opencv_dilate_erode_absdiff_7x7)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Texture method 0 in OpenCV's whole-picture operations: each channel's distance from the 7 x 7
// window's largest and smallest sample (its dilation and erosion: a window cut at the edges
// holds the same extremes as one of repeated edge pixels), the largest over the channels,
// through the ramp and joined to the empty mask by add (the larger).  Its output is compared
// with ours, the counter "differs_by" (0: the same samples).
void BM_opencv_texture_formula(benchmark::State &state)
{
    engine_inputs &in = inputs();
    const cv::Mat photo = opencv_photo(), k = cv::Mat::ones(7, 7, CV_8U), empty(photo.size(), CV_8U, cv::Scalar(0));
    uint8_t ramp8[256];
    uint16_t ramp16[256];
    build_texture_ramps(in.state->texture_thresh0, in.state->texture_thresh1, ramp8, ramp16);
    const cv::Mat ramp(1, 256, CV_8U, ramp8);
    const opencv_threads_scope threads(state.range(0) == 1);
    cv::Mat d, e, above, below, spread, planes[3], largest, fresh, out;
    for (auto _ : state)
    {
        cv::dilate(photo, d, k);
        cv::erode(photo, e, k);
        cv::subtract(d, photo, above);
        cv::subtract(photo, e, below);
        cv::max(above, below, spread);
        cv::split(spread, planes);
        cv::max(planes[0], planes[1], largest);
        cv::max(largest, planes[2], largest);
        cv::LUT(largest, ramp, fresh);
        cv::max(empty, fresh, out);
        benchmark::DoNotOptimize(out.data);
    }
    pixel_buffer mine{};
    if (mask_texture(&get_photo_like(pixel_type_rgb24), &in.empty, &mine, 0, 2, mask_combine_add, in.state.get()))
        state.SkipWithError("our texture failed");
    else
    {
        cv::Mat ours(bench_height, bench_width, CV_8UC1), difference;
        for (int32_t y = 0; y < bench_height; y++)
            std::memcpy(ours.ptr(bench_height - 1 - y), mine.rows[y], size_t(bench_width));
        cv::absdiff(ours, out, difference);
        double worst = 0;
        cv::minMaxLoc(difference, nullptr, &worst);
        state.counters["differs_by"] = worst;
    }
    free_pixel_buffer(&mine);
}
BENCHMARK_OPENCV_PEER(BM_mask_texture_7x7_opencv, BM_opencv_texture_formula)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_opencv_dilate_41x41(benchmark::State &state)
{
    const cv::Mat m = opencv_threshold();
    const cv::Mat k = cv::Mat::ones(41, 41, CV_8U);
    for (auto _ : state)
    {
        cv::Mat out;
        cv::dilate(m, out, k);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_mask_feather_20_opencv, BM_opencv_dilate_41x41)
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_opencv_distance_lut(benchmark::State &state)
{
    const cv::Mat m = opencv_threshold();
    cv::Mat inverse;
    cv::bitwise_not(m, inverse);
    cv::Mat lut(1, 256, CV_8U);
    for (int i = 0; i < 256; i++)
        lut.at<uint8_t>(i) = uint8_t(i > 20 ? 0 : 255 - i * 255 / 21);
    for (auto _ : state)
    {
        cv::Mat d, d8, out;
        cv::distanceTransform(inverse, d, cv::DIST_L2, cv::DIST_MASK_PRECISE);
        d.convertTo(d8, CV_8U);
        cv::LUT(d8, lut, out);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_mask_feather_20_opencv, BM_opencv_distance_lut)
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// For scale, not the same work: a float HLS conversion and a box of squares, without the integer
// features, the deviation about the truncated mean, the tables and the join.
void BM_opencv_hls_sqr_box_5x5(benchmark::State &state)
{
    const cv::Mat photo = opencv_photo();
    for (auto _ : state)
    {
        cv::Mat hls, sq;
        cv::cvtColor(photo, hls, cv::COLOR_BGR2HLS);
        cv::sqrBoxFilter(photo, sq, CV_32F, cv::Size(5, 5));
        benchmark::DoNotOptimize(sq.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_mask_sample_match_one_point_opencv_unlike, BM_opencv_hls_sqr_box_5x5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The largest integer not above x, for x >= 0 whose fraction is 0 or above 1e-8 (quotients of
// integers by at most 8192): convertTo rounds.
void floor_to(const cv::Mat &x, cv::OutputArray out, int depth)
{
    x.convertTo(out, depth, 1.0, -0.5 + 1e-9);
}

// floor(a * scale / b) in double, b 0 giving 0.
void divide_down(const cv::Mat &a, const cv::Mat &b, double scale, cv::Mat &out)
{
    cv::Mat q;
    cv::divide(a, b, q, scale);
    floor_to(q, out, CV_64F);
}

// Sample match's features of a band of rows (the picture flipped, as OpenCV's rows lie: its first
// row is our last, which the contrast windows leave out, as they leave out the last column):
// lightness (smallest + largest) / 2; hue and saturation of the 12-bit HSL of the samples through
// the 8-to-12 table, each times 255 / 4096, truncated; the contrast, the three channels' mean of
// the population deviation about the truncated mean over the 5 x 5 window cut to the picture less
// its last row and column, rounded.
struct touch_feature_planes
{
    cv::Mat photo, windowed, inside; // the picture; it and a plane of ones without the left-out row and column
    cv::Mat to12, halves;            // 1 x 256: doubles, and v / 2 as bytes
    cv::Mat l, s, h, t;              // the features, CV_8U
};

void opencv_touch_features(touch_feature_planes &f, const cv::Range &rows)
{
    const cv::Mat band = f.photo.rowRange(rows);
    cv::Mat c8[3], largest8, smallest8, halved;
    cv::split(band, c8); // B, G, R
    cv::max(c8[0], c8[1], largest8);
    cv::max(largest8, c8[2], largest8);
    cv::min(c8[0], c8[1], smallest8);
    cv::min(smallest8, c8[2], smallest8);
    // (smallest + largest) / 2 truncated is the smallest plus half the spread truncated.
    cv::LUT(largest8 - smallest8, f.halves, halved);
    cv::Mat l = f.l.rowRange(rows);
    cv::add(smallest8, halved, l);

    cv::Mat wide, c[3], mx, mn, d, sum, den, alt, big, gray, one_d;
    cv::LUT(band, f.to12, wide);
    cv::split(wide, c); // B, G, R on 0..4096
    cv::max(c[0], c[1], mx);
    cv::max(mx, c[2], mx);
    cv::min(c[0], c[1], mn);
    cv::min(mn, c[2], mn);
    d = mx - mn;
    sum = mx + mn;
    // Saturation: over the sum up to lightness 2048, over 8192 less the sum above.
    alt = 8192.0 - sum;
    den = sum.clone();
    cv::compare(sum, 4097.5, big, cv::CMP_GT);
    alt.copyTo(den, big);
    cv::max(den, 1.0, den); // black: no spread either
    cv::Mat s12;
    divide_down(d, den, 4096, s12);
    cv::compare(d, 0.0, gray, cv::CMP_EQ);
    s12.setTo(0, gray);
    floor_to(s12 * (255.0 / 4096), f.s.rowRange(rows), CV_8U);

    // Hue: the sextant, from the fractions (largest - channel) * 4096 / spread, truncated.
    cv::max(d, 1.0, one_d);
    cv::Mat fb, fg, fr;
    divide_down(mx - c[0], one_d, 4096, fb);
    divide_down(mx - c[1], one_d, 4096, fg);
    divide_down(mx - c[2], one_d, 4096, fr);
    cv::Mat r_max, g_max, r_min, g_min, b_min, not_r, m;
    cv::compare(c[2], mx, r_max, cv::CMP_EQ);
    cv::compare(c[1], mx, g_max, cv::CMP_EQ);
    cv::bitwise_not(r_max, not_r);
    cv::bitwise_and(g_max, not_r, g_max);
    cv::compare(c[2], mn, r_min, cv::CMP_EQ);
    cv::compare(c[1], mn, g_min, cv::CMP_EQ);
    cv::compare(c[0], mn, b_min, cv::CMP_EQ);
    cv::Mat h6 = 5 * 4096.0 - fr; // blue largest, red not smallest
    cv::Mat blue_max;
    cv::bitwise_or(r_max, g_max, m);
    cv::bitwise_not(m, blue_max);
    cv::bitwise_and(blue_max, r_min, m);
    cv::Mat(fg + 3 * 4096.0).copyTo(h6, m);
    cv::bitwise_and(g_max, b_min, m);
    cv::Mat(fr + 4096.0).copyTo(h6, m);
    cv::Mat not_b_min;
    cv::bitwise_not(b_min, not_b_min);
    cv::bitwise_and(g_max, not_b_min, m);
    cv::Mat(3 * 4096.0 - fb).copyTo(h6, m);
    cv::bitwise_and(r_max, g_min, m);
    cv::Mat(fb + 5 * 4096.0).copyTo(h6, m);
    cv::Mat not_g_min;
    cv::bitwise_not(g_min, not_g_min);
    cv::bitwise_and(r_max, not_g_min, m);
    cv::Mat(4096.0 - fg).copyTo(h6, m);
    cv::Mat h12;
    floor_to(h6 * (1.0 / 6), h12, CV_64F);
    h12.setTo(0, gray);
    floor_to(h12 * (255.0 / 4096), f.h.rowRange(rows), CV_8U);

    // Contrast: the window's sums read the rows beyond the band from the whole picture.
    cv::Mat sums, squares, count, mean, n3, v, dev, planes[3], total;
    const cv::Size box(5, 5);
    cv::boxFilter(f.windowed.rowRange(rows), sums, CV_64F, box, cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    cv::sqrBoxFilter(f.windowed.rowRange(rows), squares, CV_64F, box, cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    cv::boxFilter(f.inside.rowRange(rows), count, CV_64F, box, cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    const cv::Mat counts[3] = {count, count, count};
    cv::merge(counts, 3, n3);
    divide_down(sums, n3, 1, mean);
    // n times the variance: the squares less 2 m s plus n m^2, exact in double.
    v = squares - mean.mul(2 * sums - n3.mul(mean));
    cv::divide(v, n3, v);
    cv::sqrt(v, dev);
    cv::split(dev, planes);
    total = (planes[0] + planes[1] + planes[2]) / 3;
    total.convertTo(f.t.rowRange(rows), CV_8U, 1.0, 1e-9); // halves up, as ours rounds
}

// Sample match of one point in OpenCV's whole-picture operations: the features on bands of rows
// on OpenCV's threads, the histograms of the point's square (calcHist), the four tables made from
// them as ours are (256 bins each), the weight as the smallest of the four looked-up planes, added
// to the empty mask.  The point's outer radius 0 reaches the whole picture.  Its output is
// compared with ours, the counter "differs_by" (0: the same samples).
void BM_opencv_sample_match_formula(benchmark::State &state)
{
    engine_inputs &in = inputs();
    const sample_match_settings &touch = in.state->touch;
    touch_feature_planes f;
    f.photo = opencv_photo();
    const int w = f.photo.cols, h = f.photo.rows;
    f.windowed = f.photo.clone();
    f.windowed.row(0).setTo(0);
    f.windowed.col(w - 1).setTo(0);
    f.inside = cv::Mat(h, w, CV_8U, cv::Scalar(1));
    f.inside.row(0).setTo(0);
    f.inside.col(w - 1).setTo(0);
    f.to12 = cv::Mat(1, 256, CV_64F);
    for (int i = 0; i < 256; i++)
        f.to12.at<double>(i) = hsl_8_to_12[size_t(i)];
    f.halves = cv::Mat(1, 256, CV_8U);
    for (int i = 0; i < 256; i++)
        f.halves.at<uint8_t>(i) = uint8_t(i / 2);
    const cv::Mat empty(h, w, CV_8U, cv::Scalar(0));
    // The point's square in stored rows cy - R .. cy + R up to h - 2, columns up to w - 2.
    const int cx = round_to_int(touch.x[0]), cy = round_to_int(touch.y[0]), r = round_to_int(touch.inner[0]);
    const int top = std::max(1, h - 1 - cy - r), bottom = std::min(h - 1, h - 1 - cy + r);
    const cv::Rect square(std::max(0, cx - r), top, std::min(w - 2, cx + r) - std::max(0, cx - r) + 1,
                          bottom - top + 1);
    const opencv_threads_scope threads(state.range(0) == 1);
    cv::Mat out;
    for (auto _ : state)
    {
        f.l.create(h, w, CV_8U), f.s.create(h, w, CV_8U), f.h.create(h, w, CV_8U), f.t.create(h, w, CV_8U);
        for_opencv_bands(h, 8, [&](const cv::Range &rows, opencv_band_mats &) { opencv_touch_features(f, rows); });
        const cv::Mat *feature[4] = {&f.l, &f.s, &f.h, &f.t};
        const double percent[4] = {touch.bthresh[0], touch.sthresh[0], touch.hthresh[0], touch.tthresh[0]};
        cv::Mat weight;
        for (int k = 0; k < 4; k++)
        {
            cv::Mat hist, looked;
            const int channel = 0, bins = 256;
            const float range[2] = {0, 256};
            const float *ranges = range;
            const cv::Mat roi = (*feature[k])(square);
            cv::calcHist(&roi, 1, &channel, cv::Mat(), hist, 1, &bins, &ranges);
            int32_t counts[256];
            for (int v = 0; v < 256; v++)
                counts[v] = int32_t(hist.at<float>(v));
            uint8_t table[256];
            build_touch_table(counts, table, percent[k]);
            cv::LUT(*feature[k], cv::Mat(1, 256, CV_8U, table), looked);
            if (k == 0)
                weight = looked;
            else
                cv::min(weight, looked, weight);
        }
        cv::add(empty, weight, out);
        benchmark::DoNotOptimize(out.data);
    }
    count_opencv_difference(
        state, out,
        [&](pixel_buffer *mine)
        { return mask_sample_match(&get_photo_like(pixel_type_rgb24), &in.empty, mine, in.state.get()); });
}
BENCHMARK_OPENCV_PEER(BM_mask_sample_match_one_point_opencv, BM_opencv_sample_match_formula)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The square, and the ring pinholes s = 2 read: the square without its 5 x 5 middle.
void BM_opencv_erode_dilate_7x7(benchmark::State &state, bool ring)
{
    const cv::Mat m = opencv_threshold();
    cv::Mat k = cv::Mat::ones(7, 7, CV_8U);
    if (ring)
        k(cv::Rect(1, 1, 5, 5)).setTo(0);
    for (auto _ : state)
    {
        cv::Mat e, d;
        cv::erode(m, e, k);
        cv::dilate(m, d, k);
        benchmark::DoNotOptimize(d.data);
    }
}
// The square alone: another reading beside the ring, the pinholes' peer.
void BM_opencv_erode_dilate_7x7_alt(benchmark::State &state, bool ring)
{
    BM_opencv_erode_dilate_7x7(state, ring);
}
BENCHMARK_CAPTURE(BM_opencv_erode_dilate_7x7_alt, square, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_OPENCV_PEER(BM_mask_pinholes_2_opencv, BM_opencv_erode_dilate_7x7, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

} // namespace
