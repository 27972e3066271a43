// Compositing on a generated 6000 x 4000 picture: Composite's operations with the overlay in
// place (Blend at 50 %, Lighten, Filter, Hard Light) at 8 and 16 bits beside the copy floor,
// Blend's and Difference's pass and Compare's offset difference (with OpenCV's absdiff), an
// overlay turned by 3 degrees and scaled by 0.9 and a four-point perspective, and Auto Align's two
// detectors.  References of the same run: OpenCV's addWeighted, max, multiply, warpAffine and
// warpPerspective with addWeighted, three 15 x 15 filter2D and cornerHarris; libvips' composite2
// and ImageMagick's -compose (children, with their copy-only runs).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "framework/amount_settings.h"
#include "image/pixel_convert.h"
#include "image/strip_runner.h"
#include "transformations/compositing/auto_align.h"
#include "transformations/compositing/compare_composition.h"
#include "transformations/compositing/compare_view.h"
#include "transformations/compositing/composite.h"
#include "transformations/compositing/compositing_operations.h"
#include "transformations/compositing/overlay_compositing.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

// The overlay: the picture turned upside down, so that every pixel differs from the base's.
const pixel_buffer &overlay_of(uint32_t type)
{
    // One slot per depth, filled on first use and kept until the program ends, so the returned
    // reference stays valid. Any type other than rgb48 lands in slot 0, so the function can serve
    // rgb24 and rgb48 but no third type without another slot.
    static pixel_buffer made[2];
    pixel_buffer &b = made[type == pixel_type_rgb48 ? 1 : 0];
    // A non-null rows pointer marks the slot as built, so the flip is done once per depth and
    // later calls only look it up.
    if (b.rows)
        return b;
    const pixel_buffer &photo = get_photo_like(type);
    clear_pixel_buffer(&b);
    alloc_pixel_buffer(&b, type, photo.width, photo.height, photo.resolution);
    // Row y is filled from row height - 1 - y: with 4000 rows, row 0 comes from row 3999. Only the
    // order of the rows changes; the bytes within a row are copied as they stand, which is why one
    // loop serves both depths.
    for (int32_t y = 0; y < photo.height; y++)
        std::copy(photo.rows[photo.height - 1 - y], photo.rows[photo.height - 1 - y] + photo.row_bytes, b.rows[y]);
    return b;
}

void BM_copy_floor(benchmark::State &state, uint32_t type)
{
    bench_copy_floor(state, get_photo_like(type));
}
// UseRealTime makes the wall clock decide the figures. The default is the CPU time of the main
// thread, which would leave out work done on other threads.
BENCHMARK_CAPTURE(BM_copy_floor, rgb24, pixel_type_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_copy_floor, rgb48, pixel_type_rgb48)->Unit(benchmark::kMillisecond)->UseRealTime();

// Placements: 0 in place, 1 turned 3 degrees and scaled 0.9 about the centre, 2 a perspective.
void placement_points(int placement, int kind_out[1], int count_out[1], double *ix, double *iy, double *ox, double *oy)
{
    // Corners are given as pixel centres, so the last column is width - 1 = 5999 and the last row
    // 3999.
    const double w = bench_width - 1, h = bench_height - 1;
    const double bx[4] = {0, w, 0, w}, by[4] = {0, 0, h, h};
    // All four pairs start as the identity. Callers therefore get initialised arrays for every
    // placement, even where fewer points are replaced below.
    for (int i = 0; i < 4; i++)
        ix[i] = bx[i], iy[i] = by[i], ox[i] = bx[i], oy[i] = by[i];
    // In place needs no point pairs: kind and count are both 0, though the arrays still hold the
    // four matching corners.
    if (placement == 0)
    {
        *kind_out = 0, *count_out = 0;
        return;
    }
    if (placement == 1)
    {
        // The points map the base to the overlay, so the factor is the inverse of the visible
        // scale: showing the overlay at 0.9 means stepping 1 / 0.9 = 1.11 overlay pixels for each
        // base pixel. Using 0.9 here would enlarge the overlay instead.
        const double a = 3 * M_PI / 180, s = 1 / 0.9, cx = w / 2, cy = h / 2;
        // Three pairs fix an affine map, so only the first three are turned and ox[3], oy[3] keep
        // the unturned corner. For example, base corner (0, 0) goes to about (-212, -394), outside
        // the overlay, so the base's edges have nothing of the overlay under them.
        for (int i = 0; i < 3; i++)
        {
            ox[i] = cx + s * ((ix[i] - cx) * std::cos(a) - (iy[i] - cy) * std::sin(a));
            oy[i] = cy + s * ((ix[i] - cx) * std::sin(a) + (iy[i] - cy) * std::cos(a));
        }
        *kind_out = 4, *count_out = 3;
        return;
    }
    // Four corners that form no parallelogram, so that no affine map fits them: the x of corners 0
    // and 3 adds up to 300 + 5599 = 5899, that of corners 1 and 2 to 5849 + 100 = 5949. All four
    // lie inside the overlay, so each base pixel falls on overlay content.
    ox[0] = 300, oy[0] = 200, ox[1] = w - 150, oy[1] = 100, ox[2] = 100, oy[2] = h - 250, ox[3] = w - 400,
    oy[3] = h - 50;
    *kind_out = 5, *count_out = 4;
}

// Times composite_overlay for one depth, operation, overlay amount and placement. Settings and
// points are prepared before the loop, so only the call and the release of its output are
// measured.
void BM_composite(benchmark::State &state, uint32_t type, int operation, int32_t overlay_amount, int placement)
{
    const pixel_buffer &base = get_photo_like(type);
    const pixel_buffer &overlay = overlay_of(type);
    amount_settings amount, over;
    init_amount_settings(&amount, 0, 1, amount_mode_percent, nullptr, nullptr, nullptr, -1, nullptr);
    init_amount_settings(&over, 1, 1, amount_mode_percent, nullptr, nullptr, nullptr, 0, nullptr);
    // Both amounts are written after their initialisers, so the values timed are these and not
    // whatever the initialisers leave there. The base's amount stays full in every case; only the
    // overlay's varies.
    amount.amount = amount_full;
    over.amount = overlay_amount;
    double ix[4], iy[4], ox[4], oy[4];
    int kind = 0, count = 0;
    placement_points(placement, &kind, &count, ix, iy, ox, oy);
    const int color[3] = {255, 255, 255};
    pixel_buffer out;
    clear_pixel_buffer(&out);
    for (auto _ : state)
    {
        if (composite_overlay(&base, &amount, &overlay, &over, color, kind, count, operation, ix, iy, ox, oy, &out))
            state.SkipWithError("composite_overlay failed");
        benchmark::ClobberMemory();
        // Released inside the loop, so every round has to produce its output block anew, and that
        // cost is part of the time.
        free_pixel_buffer(&out);
    }
    // Counts the base's bytes only, not the overlay's or the output's. The product has to be 64
    // bits wide: 18,000-byte rows times 4000 is 72,000,000 per round, which passes the 32-bit
    // limit at 30 rounds.
    state.SetBytesProcessed(state.iterations() * int64_t(base.row_bytes) * base.height);
}
// The numbers after the type are the operation code, the overlay's amount and the placement. The
// codes 0, 1, 3 and 7 go with the case names blend, lighten, filter and hard light, and BM_combine
// uses the same numbers for its blend, filter and hard light cases.
BENCHMARK_CAPTURE(BM_composite, blend50_rgb24, pixel_type_rgb24, 0, amount_half, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_composite, lighten_rgb24, pixel_type_rgb24, 1, amount_full, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_composite, filter_rgb24, pixel_type_rgb24, 3, amount_full, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_composite, hard_light_rgb24, pixel_type_rgb24, 7, amount_full, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_composite, blend50_rgb48, pixel_type_rgb48, 0, amount_half, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_composite, lighten_rgb48, pixel_type_rgb48, 1, amount_full, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_composite, filter_rgb48, pixel_type_rgb48, 3, amount_full, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_composite, hard_light_rgb48, pixel_type_rgb48, 7, amount_full, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The same operation, depth and amount as blend50_rgb24, with only the placement changed, so the
// difference between the two times is the cost of resampling the overlay.
BENCHMARK_CAPTURE(BM_composite, turned_scaled_blend50_rgb24, pixel_type_rgb24, 0, amount_half, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_composite, perspective_blend50_rgb24, pixel_type_rgb24, 0, amount_half, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- Blend, Difference and Compare ---------------------------------------------------------

// Blend's and Difference's pass: the overlay in place, by a shared operation code, then the
// amount (a neutral amount would only copy).
void BM_combine(benchmark::State &state, uint32_t type, int operation, int32_t amount_value)
{
    const pixel_buffer &base = get_photo_like(type);
    const pixel_buffer &overlay = overlay_of(type);
    amount_settings amount;
    init_amount_settings(&amount, 0, 1, amount_mode_percent, nullptr, nullptr, nullptr, -1, nullptr);
    amount.amount = amount_value;
    // Value-initialised, so any field not set below is zero. The structure holds pointers to the
    // pictures and to the local amount, which must therefore outlive the loop. Exposure and
    // strength are given the same value for every operation.
    overlay_combination c{};
    c.base = &base;
    c.overlay = &overlay;
    c.operation = operation;
    c.exposure = 2;
    c.strength = 2;
    c.amount = &amount;
    // The two conversion buffers live across all rounds and are freed after the loop, while out is
    // freed in every round. Moving their release into the loop would change what is being timed.
    pixel_buffer out{}, converted_base{}, converted_overlay{};
    for (auto _ : state)
    {
        if (combine_with_overlay(c, &converted_base, &converted_overlay, &out, nullptr))
            state.SkipWithError("combine_with_overlay failed");
        benchmark::ClobberMemory();
        free_pixel_buffer(&out);
    }
    free_pixel_buffer(&converted_base);
    free_pixel_buffer(&converted_overlay);
}
BENCHMARK_CAPTURE(BM_combine, blend_blend50_rgb24, pixel_type_rgb24, 0, amount_half)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_combine, blend_filter_rgb24, pixel_type_rgb24, 3, amount_full)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_combine, blend_hard_light_rgb24, pixel_type_rgb24, 7, amount_full)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_combine, difference_absolute_rgb24, pixel_type_rgb24, 13, amount_full)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_combine, blend_blend50_rgb48, pixel_type_rgb48, 0, amount_half)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_combine, blend_filter_rgb48, pixel_type_rgb48, 3, amount_full)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_combine, blend_hard_light_rgb48, pixel_type_rgb48, 7, amount_full)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_combine, difference_absolute_rgb48, pixel_type_rgb48, 13, amount_full)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Both pictures are 8-bit and the output is released in each round, as in BM_combine, so the two
// can be compared at the same depth.
void BM_compare_offset_difference(benchmark::State &state)
{
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (compose_comparison(&get_photo_like(pixel_type_rgb24), &overlay_of(pixel_type_rgb24), &out,
                               compare_a_minus_b, 0.5, 1, nullptr))
            state.SkipWithError("compose_comparison failed");
        benchmark::ClobberMemory();
        free_pixel_buffer(&out);
    }
}
BENCHMARK(BM_compare_offset_difference)->Unit(benchmark::kMillisecond)->UseRealTime();

// Compare's view laid out at Zoom to Fit: both images of the pair resampled whole into a
// 1600 x 1000 view.
void BM_compare_view_fit(benchmark::State &state)
{
    const pixel_buffer *pair[] = {&get_photo_like(pixel_type_rgb24), &overlay_of(pixel_type_rgb24)};
    // Passed back in from one round to the next and freed only after the loop, unlike the outputs
    // of the benchmarks above.
    pixel_buffer display[2]{};
    for (auto _ : state)
    {
        // The plan call receives zoom, x and y by address and may change them, so they are set
        // again in each round. Otherwise a later round could start from the previous round's
        // result instead of from the same request.
        double zoom = -1;
        int32_t x = 0, y = 0;
        compare_view_plan plan{};
        plan_compare_view(pair[0]->width, pair[0]->height, 1600, 1000, &zoom, &x, &y, true, 0.5, 0.5, &plan);
        for (int i = 0; i < 2; i++)
            if (make_compare_display(pair[i], &plan, zoom, &display[i]))
                state.SkipWithError("make_compare_display failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&display[0]);
    free_pixel_buffer(&display[1]);
}
BENCHMARK(BM_compare_view_fit)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Auto Align's detectors ------------------------------------------------------------------

const pixel_buffer &gray_picture()
{
    // Converted from the 8-bit picture once and then shared by BM_detector and its OpenCV peer, so
    // both work on identical gray values.
    static pixel_buffer gray;
    if (!gray.rows)
    {
        clear_pixel_buffer(&gray);
        convert_rgb24_to_gray8(&get_photo_like(pixel_type_rgb24), &gray);
    }
    return gray;
}

void BM_detector(benchmark::State &state, bool corners)
{
    const pixel_buffer &gray = gray_picture();
    // One float per pixel, 24 million values or 96 MB. The vector is allocated and zero-filled
    // before the loop, so neither its allocation nor the first touch of its pages is timed.
    std::vector<float> response(size_t(gray.width) * size_t(gray.height));
    for (auto _ : state)
    {
        const bool failed = corners ? compute_corner_response(&gray, response.data())
                                    : compute_disk_moment_response(&gray, response.data());
        if (failed)
            state.SkipWithError("the detector failed");
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(BM_detector, disk_moments, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_detector, corners, true)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- OpenCV ----------------------------------------------------------------------------------

#ifdef LUMORA_BENCH_OPENCV

cv::Mat opencv_of(const pixel_buffer &b)
{
    // A copy, since the picture is reached through row pointers while the matrix owns one block.
    // Rows keep their order and the channels are not swapped; the operations below treat each
    // channel alike, so the channel order does not affect them. The copy is counted in bytes,
    // hence the uint8_t row pointer at 16 bits too.
    const bool wide = b.type == pixel_type_rgb48;
    cv::Mat m(b.height, b.width, wide ? CV_16UC3 : CV_8UC3);
    for (int32_t y = 0; y < b.height; y++)
        std::copy(b.rows[y], b.rows[y] + b.row_bytes, m.ptr<uint8_t>(y));
    return m;
}

// Here which is a numbering of its own, not Composite's operation code: 0 is the even blend, 1 the
// maximum and 2 the multiplication, which is set beside Composite's code 3. The scale brings the
// product back into range: at 8 bits, 200 * 100 / 255 gives 78.
void BM_opencv(benchmark::State &state, uint32_t type, int which)
{
    const cv::Mat base = opencv_of(get_photo_like(type)), overlay = opencv_of(overlay_of(type));
    auto round = [&]
    {
        // Created inside the round, so each round also pays for obtaining and releasing its
        // output, as the benchmarks above do.
        cv::Mat out;
        if (which == 0)
            cv::addWeighted(base, 0.5, overlay, 0.5, 0, out);
        else if (which == 1)
            cv::max(base, overlay, out);
        else
            cv::multiply(base, overlay, out, 1.0 / (type == pixel_type_rgb48 ? 65535 : 255));
        benchmark::DoNotOptimize(out.data);
    };
    // A round before the timed ones: the warm form's output block is made there, not in a timed
    // round (a run of few rounds would otherwise time mostly its page faults).
    round();
    for (auto _ : state)
        round();
    // Reported beside the time because the figure depends on how many threads OpenCV was allowed
    // to use.
    state.counters["cv_threads"] = cv::getNumThreads();
}
// Case names repeat those of BM_composite, so each peer can be matched with its counterpart by
// name.
BENCHMARK_OPENCV_PEER_CAPTURE(BM_composite_opencv, blend50_rgb24, BM_opencv, pixel_type_rgb24, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_OPENCV_PEER_CAPTURE(BM_composite_opencv, lighten_rgb24, BM_opencv, pixel_type_rgb24, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_OPENCV_PEER_CAPTURE(BM_composite_opencv, filter_rgb24, BM_opencv, pixel_type_rgb24, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_OPENCV_PEER_CAPTURE(BM_composite_opencv, blend50_rgb48, BM_opencv, pixel_type_rgb48, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_OPENCV_PEER_CAPTURE(BM_composite_opencv, lighten_rgb48, BM_opencv, pixel_type_rgb48, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_OPENCV_PEER_CAPTURE(BM_composite_opencv, filter_rgb48, BM_opencv, pixel_type_rgb48, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The peer of Compare's fit: both images of the pair area-averaged into the fitted size.
void BM_opencv_compare_fit_area(benchmark::State &state)
{
    const cv::Mat pair[] = {opencv_of(get_photo_like(pixel_type_rgb24)), opencv_of(overlay_of(pixel_type_rgb24))};
    double zoom = -1;
    int32_t x = 0, y = 0;
    compare_view_plan plan{};
    // Planned once, before the loop, only to learn the target size. Taking shown_width and
    // shown_height from the same planner with the same arguments keeps the output size equal to
    // that of BM_compare_view_fit.
    plan_compare_view(pair[0].cols, pair[0].rows, 1600, 1000, &zoom, &x, &y, true, 0.5, 0.5, &plan);
    for (auto _ : state)
    {
        cv::Mat out[2];
        for (int i = 0; i < 2; i++)
            cv::resize(pair[i], out[i], cv::Size(plan.shown_width, plan.shown_height), 0, 0, cv::INTER_AREA);
        benchmark::DoNotOptimize(out[1].data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER(BM_compare_view_fit_opencv, BM_opencv_compare_fit_area)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// absdiff takes the absolute value per channel without wrapping: 10 and 200 give 190, where a
// plain 8-bit subtraction would give 66.
void BM_opencv_absdiff(benchmark::State &state, uint32_t type)
{
    const cv::Mat base = opencv_of(get_photo_like(type)), overlay = opencv_of(overlay_of(type));
    for (auto _ : state)
    {
        cv::Mat out;
        cv::absdiff(base, overlay, out);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER_CAPTURE(BM_combine_opencv, difference_absolute_rgb24, BM_opencv_absdiff, pixel_type_rgb24)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_OPENCV_PEER_CAPTURE(BM_combine_opencv, difference_absolute_rgb48, BM_opencv_absdiff, pixel_type_rgb48)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Places the overlay through a map and then blends it at half weight, two full passes over the
// picture. Meant for placements 1 and 2; anything but 1 takes the perspective path.
void BM_opencv_warp(benchmark::State &state, int placement)
{
    const cv::Mat base = opencv_of(get_photo_like(pixel_type_rgb24));
    const cv::Mat overlay = opencv_of(overlay_of(pixel_type_rgb24));
    double ix[4], iy[4], ox[4], oy[4];
    int kind = 0, count = 0;
    placement_points(placement, &kind, &count, ix, iy, ox, oy);
    // All four pairs are copied, but getAffineTransform reads only the first three, so the
    // unturned fourth point of placement 1 plays no part.
    cv::Point2f from[4], to[4];
    for (int i = 0; i < 4; i++)
        from[i] = cv::Point2f(float(ix[i]), float(iy[i])), to[i] = cv::Point2f(float(ox[i]), float(oy[i]));
    // The map from the base's pixels to the overlay's, as Composite samples it.
    const cv::Mat m = placement == 1 ? cv::getAffineTransform(from, to) : cv::getPerspectiveTransform(from, to);
    auto round = [&]
    {
        // WARP_INVERSE_MAP below tells OpenCV that m already leads from output to source. Without
        // it OpenCV would invert m first, and the overlay would come out enlarged and turned the
        // other way.
        cv::Mat placed, out;
        if (placement == 1)
            cv::warpAffine(overlay, placed, m, base.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
        else
            cv::warpPerspective(overlay, placed, m, base.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
        // Where the map leaves the overlay, the warp has written its default border of 0, so the
        // blend there is half the base: 200 becomes 100.
        cv::addWeighted(base, 0.5, placed, 0.5, 0, out);
        benchmark::DoNotOptimize(out.data);
    };
    round(); // the warm form's blocks, as above
    for (auto _ : state)
        round();
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER_CAPTURE(BM_composite_opencv, turned_scaled_blend50_rgb24, BM_opencv_warp, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_OPENCV_PEER_CAPTURE(BM_composite_opencv, perspective_blend50_rgb24, BM_opencv_warp, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_opencv_detector(benchmark::State &state, bool corners)
{
    const pixel_buffer &gray = gray_picture();
    // One byte per pixel, so the rows are copied by width.
    cv::Mat g(gray.height, gray.width, CV_8UC1);
    for (int32_t y = 0; y < gray.height; y++)
        std::copy(gray.rows[y], gray.rows[y] + gray.width, g.ptr<uint8_t>(y));
    // Constant kernels, so a, b and c are the same 225-pixel box sum times 1, 2 and 3. They supply
    // the work of three 15 x 15 filters, not a usable response. The output is float because a sum
    // can reach 255 * 225 = 57,375, far beyond 8 bits.
    const cv::Mat k1 = cv::Mat::ones(15, 15, CV_32F), k2 = cv::Mat::ones(15, 15, CV_32F) * 2.0f,
                  k3 = cv::Mat::ones(15, 15, CV_32F) * 3.0f;
    for (auto _ : state)
    {
        cv::Mat a, b, c;
        if (corners)
            cv::cornerHarris(g, a, 3, 3, 0.04);
        else
        {
            cv::filter2D(g, a, CV_32F, k1);
            cv::filter2D(g, b, CV_32F, k2);
            cv::filter2D(g, c, CV_32F, k3);
        }
        benchmark::DoNotOptimize(a.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER_CAPTURE(BM_detector_opencv, disk_moments, BM_opencv_detector, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_OPENCV_PEER_CAPTURE(BM_detector_opencv, corners, BM_opencv_detector, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Another reference for Compare's fit (the area mean above is its peer): both images resized by
// INTER_CUBIC to the same size.
void BM_opencv_compare_fit_alt(benchmark::State &state)
{
    const cv::Mat pair[] = {opencv_of(get_photo_like(pixel_type_rgb24)), opencv_of(overlay_of(pixel_type_rgb24))};
    double zoom = -1;
    int32_t x = 0, y = 0;
    compare_view_plan plan{};
    plan_compare_view(pair[0].cols, pair[0].rows, 1600, 1000, &zoom, &x, &y, true, 0.5, 0.5, &plan);
    // Both images are resized in each round, so one round is the whole pair, as in the area
    // version.
    for (auto _ : state)
        for (const cv::Mat &m : pair)
        {
            cv::Mat out;
            cv::resize(m, out, cv::Size(plan.shown_width, plan.shown_height), 0, 0, cv::INTER_CUBIC);
            benchmark::DoNotOptimize(out.data);
        }
}
BENCHMARK(BM_opencv_compare_fit_alt)->Unit(benchmark::kMillisecond)->UseRealTime();

#endif

// ---- libvips and ImageMagick -----------------------------------------------------------------

const std::string &ppm_of(uint32_t type, bool overlay)
{
    // Four slots: 0 and 1 for the 8-bit base and overlay, 2 and 3 for the 16-bit ones. Each file
    // is written at most once per run of the program, and references into the static array stay
    // valid across calls.
    static std::string paths[4];
    std::string &p = paths[(type == pixel_type_rgb48 ? 2 : 0) + (overlay ? 1 : 0)];
    if (p.empty())
    {
        const std::string path = bench_folder() + (overlay ? "/over" : "/base") +
                                 (type == pixel_type_rgb48 ? "16" : "8") + ".ppm";
        // The path is stored only when the writer returns zero. After a failure the slot stays
        // empty, which callers test for, and the next call tries again.
        if (!write_bench_pnm(path, overlay ? overlay_of(type) : get_photo_like(type)))
            p = path;
    }
    return p;
}

// "-compose <mode> -composite" over the two files, or only reading and writing them.
void BM_imagemagick(benchmark::State &state, uint32_t type, const char *mode)
{
    // Fetched before the child is timed, so writing the input files is not part of the
    // measurement.
    const std::string &base = ppm_of(type, false), &overlay = ppm_of(type, true);
    if (base.empty() || overlay.empty())
    {
        state.SkipWithError("the pictures could not be written");
        return;
    }
    // The order matters: -composite takes the first picture as the backdrop and the second as the
    // one laid over it. Hard light is not symmetric, so swapping them would give another result.
    std::vector<std::string> args = {"convert", base, overlay};
    // Without a mode the second picture is still read and then dropped by -delete 1, leaving one
    // picture to write. That run carries the same file work as the others, so subtracting it
    // leaves the cost of the operation.
    if (mode)
        args.insert(args.end(), {"-compose", mode, "-composite"});
    else
        args.insert(args.end(), {"-delete", "1"});
    args.push_back(bench_folder() + "/composite_magick.ppm");
    time_child(state, args);
}
// The time comes from time_child rather than from the loop's own clock, and the count is fixed at
// 3 because each round is a whole process run.
BENCHMARK_CAPTURE(BM_imagemagick, lighten_rgb24, pixel_type_rgb24, "Lighten")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_imagemagick, hard_light_rgb24, pixel_type_rgb24, "HardLight")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_imagemagick, copy_only_rgb24, pixel_type_rgb24, nullptr)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

void BM_composite_vips(benchmark::State &state, uint32_t type, const char *mode)
{
    // The names differ by role and depth, so the four pictures do not share a copy.
    const std::string base = get_vips_copy(get_photo_like(type), type == pixel_type_rgb48 ? "base16" : "base8");
    const std::string overlay = get_vips_copy(overlay_of(type), type == pixel_type_rgb48 ? "over16" : "over8");
    if (base.empty() || overlay.empty())
    {
        state.SkipWithError("vips is not installed");
        return;
    }
    // composite2 takes its mode after the output name. The copy run has no use for the overlay and
    // reads the base alone.
    if (mode)
        time_child(state, {"vips", "composite2", base, overlay, bench_folder() + "/composite_vips.v", mode});
    else
        time_child(state, {"vips", "copy", base, bench_folder() + "/composite_vips.v"});
}
BENCHMARK_CAPTURE(BM_composite_vips, lighten_rgb24, pixel_type_rgb24, "lighten")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_composite_vips, hard_light_rgb24, pixel_type_rgb24, "hard-light")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_composite_vips, copy_only_rgb24, pixel_type_rgb24, nullptr)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

} // namespace
