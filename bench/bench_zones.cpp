// Three Zone's final pass with every zone changed at 8 and 16 bits (on all cores and on one),
// the black/white point expansion alone (Two Zone with both amounts 0), Split Mask, Split
// Trimap's dilation by 10 and Split over a 40-pixel unknown band, on 6000 x 4000 pictures on all
// cores, beside the copy floor.  References of the same run: Three Zone's own formulas on 16 bits
// in numpy, its output compared with ours, beside three OpenCV cvtColor + LUT + cvtColor passes
// with an addWeighted chain (other work), `vips linear`, OpenCV's 21 x 21 dilate, and python3-opencv's inpaint
// (TELEA, radius 3) over the same band (a child timing the inpaint only).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

#include "bench/support/bench_support.h"
#include "controls/curve_record.h"
#include "foundation/args.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"
#include "transformations/color_channels/zone_luts.h"
#include "transformations/tone/tone_tables.h"
#include "transformations/tone/zone_engine.h"
#include "tests/support/transformation_entries.h"

namespace
{

constexpr int band_width = 40;

struct zone_bench_images
{
    image *source8 = nullptr, *source16 = nullptr, *output = nullptr;
    image *matte = nullptr, *trimap = nullptr, *white = nullptr, *black = nullptr;
    image *split_mask = nullptr, *split = nullptr, *split_trimap = nullptr;
};

// A trimap white left of a vertical band of 128, black right of it.
void fill_band_trimap(pixel_buffer *t, int32_t width, int32_t height)
{
    alloc_pixel_buffer(t, pixel_type_gray8, width, height, 300.0);
    const int32_t left = (width - band_width) / 2;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
            t->rows[y][x] = x < left ? 255 : x < left + band_width ? 128 : 0;
}

void fill_solid(pixel_buffer *b, const pixel_buffer &like, uint8_t v)
{
    alloc_pixel_buffer(b, like.type, like.width, like.height, like.resolution);
    for (int32_t y = 0; y < b->height; y++)
        std::memset(b->rows[y], v, size_t(b->row_bytes));
}

zone_bench_images &images()
{
    static zone_bench_images im;
    if (im.source8)
        return im;
    create_image_root();
    const pixel_buffer &photo = get_photo_like(pixel_type_rgb24);
    create_top_level_image(&im.source8, 0, 0, 0, 0, bypass_top_level, u"Source 8");
    copy_pixel_buffer(&photo, &im.source8->output);
    create_top_level_image(&im.source16, 0, 0, 0, 0, bypass_top_level, u"Source 16");
    copy_pixel_buffer(&get_photo_like(pixel_type_rgb48), &im.source16->output);
    create_top_level_image(&im.output, 0, 0, 0, 0, bypass_top_level, u"Output");
    create_top_level_image(&im.trimap, 0, 0, 0, 0, bypass_top_level, u"Trimap");
    fill_band_trimap(&im.trimap->output, photo.width, photo.height);
    create_top_level_image(&im.white, 0, 0, 0, 0, bypass_top_level, u"White");
    fill_solid(&im.white->output, photo, 230);
    create_top_level_image(&im.black, 0, 0, 0, 0, bypass_top_level, u"Black");
    fill_solid(&im.black->output, photo, 20);
    insert_image_after(&im.split_mask, im.source8, 1, 0, 0, 3, bypass_active, u"Split Mask");
    im.split_mask->inputs[0] = im.trimap, im.split_mask->inputs[1] = im.white, im.split_mask->inputs[2] = im.black;
    insert_image_after(&im.split, im.source8, 1, 0, 0, 1, bypass_active, u"Split");
    im.split->inputs[0] = im.trimap;
    insert_image_after(&im.split_trimap, im.source8, 1, 0, 3, 0, bypass_active, u"Split Trimap");
    copy_pixel_buffer(&im.trimap->output, &im.split_trimap->mask_slots[0]->mask_pixels);
    return im;
}

void run_zone_line(benchmark::State &state, image *input, image *output, const char16_t *line)
{
    arg_list args;
    split_args(&args, line);
    transformation_run_entry run = run_entry_of(args.tokens[0]);
    for (auto _ : state)
        if (run(input, output, args.count, args.tokens))
        {
            state.SkipWithError("the run failed");
            break;
        }
    free_args(&args);
}

constexpr const char16_t *every_zone_changed =
    u"three_zone 0 b 5 w 250 highlight_brightness 20 highlight_contrast 30 highlight_saturation 20 "
    u"highlight_add c0e0ff shadow_brightness 30 shadow_contrast -20 shadow_saturation 10 shadow_remove ffe0c0 "
    u"midtone_brightness -10 midtone_contrast 20 midtone_saturation 15";

void BM_copy_floor(benchmark::State &state)
{
    bench_copy_floor(state, get_photo_like(state.range(0) ? pixel_type_rgb48 : pixel_type_rgb24));
}
BENCHMARK(BM_copy_floor)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: 0 RGB 8 or 1 RGB 16, threads (0 all cores).
void BM_three_zone(benchmark::State &state)
{
    zone_bench_images &im = images();
    set_processor_count(int32_t(state.range(1)));
    run_zone_line(state, state.range(0) ? im.source16 : im.source8, im.output, every_zone_changed);
    set_processor_count(0);
}
// The depth is a named argument, so that its 1 is not read as one thread.
BENCHMARK(BM_three_zone)
    ->ArgNames({"rgb16", "threads"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Three Zone's own formulas on 16-bit colour in numpy (one thread; HSV value tone mapping, as
// the line has no hsl key): the input stretched between the black and white points by its
// largest channel, the two thresholds of the 8-bit brightness, each blurred by the two-pass
// blur (two rounded boxes down the columns, rows mirrored, then two along the rows, edges
// repeated), the transition bands and the midtone mask; per zone the tone curve by the largest
// channel, the saturation through 16-bit HSV and the colour balance, then the zones weighed
// together.  The zones' curve, saturation and balance tables come from ours (they are made once
// per run from the settings, not per pixel).  The child prints the seconds of that work,
// without its start, reading and writing, and their CPU seconds, then writes its samples,
// which are compared with ours (the counter "differs_by", 0: the same samples).
const char *numpy_three_zone_script = R"(
T = np.fromfile(sys.argv[4], dtype=np.uint16).astype(np.int64)
curves, sats, bal = T[:3 * 65536].reshape(3, 65536), T[3 * 65536:6 * 65536].reshape(3, 65536), \
    T[6 * 65536:].reshape(3, 3, 65536)
b8, w8, c, d, low_blur, high_blur, ah, ash, am, tl, th, s0, s1, s2 = map(int, sys.argv[5].split(','))
saturated = [s0 != 0, s1 != 0, s2 != 0]
to8 = (np.arange(65536) * 255 + 32767) // 65535
out = np.empty_like(img)
start, cpu = time.perf_counter(), time.process_time()

def rescale(chs, old, new):
    keep, flat = old == new, (old == 0) | (new == 0)
    safe = np.where(old == 0, 1, old)
    return [np.where(keep, ch, np.where(flat, new, new * ch // safe)) for ch in chs]

def box(a, r, axis):
    s = np.cumsum(a, axis=axis, dtype=np.int32)
    s = np.concatenate([np.zeros_like(s.take([0], axis=axis)), s], axis=axis)
    n = s.shape[axis]
    b = 2 * r + 1
    return ((s.take(range(b, n), axis=axis) - s.take(range(0, n - b), axis=axis)) + r) // b

def blur(m, r):
    if r == 0:
        return m.copy()
    v = np.pad(m.astype(np.int32), ((2 * r, 2 * r), (0, 0)), mode='reflect')
    v = box(box(v, r, 0), r, 0)
    v = np.pad(v, ((0, 0), (2 * r, 2 * r)), mode='edge')
    return box(box(v, r, 1), r, 1).astype(np.uint8)

def band(m):
    m = m.astype(np.int32)
    return (4 * m - 4 * m * m // 255).astype(np.uint8)

# The expansion and the 8-bit brightness, in bands of rows.
copy = b8 == w8 or (b8 == 0 and w8 == 255)
lo, hi = 257 * b8, 257 * w8
expanded = np.empty_like(img)
bright = np.empty((h, w), np.uint8)
for y0 in range(0, h, 64):
    px = img[y0:y0 + 64].astype(np.int64)
    chs = [px[..., 0], px[..., 1], px[..., 2]]
    top = np.maximum(np.maximum(chs[0], chs[1]), chs[2])
    if not copy:
        chs = rescale(chs, top, (np.clip(top, lo, hi) - lo) * U // (hi - lo))
    for k in range(3):
        expanded[y0:y0 + 64, :, k] = chs[k]
    bright[y0:y0 + 64] = to8[np.maximum(np.maximum(chs[0], chs[1]), chs[2])]
H = blur(np.where(bright >= d, 255, 0).astype(np.uint8), high_blur)
S = blur(np.where(bright <= c, 255, 0).astype(np.uint8), low_blur)
Bh, Bs = band(H), band(S)
M = (255 - np.maximum(H, S)).astype(np.uint8)
for y0 in range(0, h, 64):
    o = expanded[y0:y0 + 64].astype(np.int64)
    hm, sm, mm = H[y0:y0 + 64].astype(np.int64), S[y0:y0 + 64].astype(np.int64), M[y0:y0 + 64].astype(np.int64)
    weights = [hm * ah // 255, sm * ash // 255, mm * am // 255]
    wo = (255 - th) * Bh[y0:y0 + 64].astype(np.int64) // 255 + (255 - tl) * Bs[y0:y0 + 64].astype(np.int64) // 255
    W = weights[0] + weights[1] + weights[2] + wo
    sums = [wo * o[..., k] for k in range(3)]
    for z in range(3):
        chs = [o[..., 0], o[..., 1], o[..., 2]]
        top = np.maximum(np.maximum(chs[0], chs[1]), chs[2])
        chs = rescale(chs, top, curves[z][top])
        if saturated[z]:
            hue, sat, val = to_hsv(*chs)
            chs = list(from_hsv(hue, sats[z][sat], val))
        for k in range(3):
            sums[k] += weights[z] * bal[z][k][chs[k]]
    safe = np.where(W == 0, 1, W)
    for k in range(3):
        avg = sums[k] // safe
        change = (avg - o[..., k]) * W
        mixed = o[..., k] + np.where(change >= 0, change // 255, -((-change) // 255))
        out[y0:y0 + 64, :, k] = np.where(W == 0, o[..., k], np.where(W >= 255, avg, mixed))
print(time.perf_counter() - start, time.process_time() - cpu)
out.tofile(sys.argv[6])
)";

// The settings of a three_zone line that the formulas read (the defaults where a key is
// missing; no hsl key means HSV highlights).
zone_setup read_three_zone_setup(const char16_t *line)
{
    arg_list args;
    split_args(&args, line);
    zone_setup setup = {.zone_count = 3,
                        .b = 0,
                        .w = 255,
                        .low = 51,
                        .high = 204,
                        .low_blur = 25,
                        .high_blur = 25,
                        .amounts = {255, 255, 255},
                        .low_transition = 255,
                        .high_transition = 255};
    const auto read = [&](const char16_t *key, int32_t *value) { get_int_arg(args.count, args.tokens, key, value); };
    read(u"hsl", &setup.hsl);
    read(u"b", &setup.b), read(u"w", &setup.w), read(u"bm", &setup.low), read(u"mw", &setup.high);
    read(u"bmblur", &setup.low_blur), read(u"mwblur", &setup.high_blur);
    read(u"highlight_amount", &setup.amounts[zone_highlight]), read(u"shadow_amount", &setup.amounts[zone_shadow]);
    read(u"midtone_amount", &setup.amounts[zone_midtone]);
    read(u"bm_amount1", &setup.low_transition), read(u"mw_amount1", &setup.high_transition);
    // A line without a transition amount reads its older key, which counts the other way.
    int index = 0;
    if (find_arg(args.count, args.tokens, u"bm_amount1", &index))
    {
        int old = 255;
        get_int_arg(args.count, args.tokens, u"bm_amount", &old);
        setup.low_transition = 255 - old;
    }
    if (find_arg(args.count, args.tokens, u"mw_amount1", &index))
    {
        int old = 255;
        get_int_arg(args.count, args.tokens, u"mw_amount", &old);
        setup.high_transition = 255 - old;
    }
    const std::u16string names[3] = {u"highlight_", u"shadow_", u"midtone_"};
    for (int z = 0; z < 3; z++)
    {
        zone_settings &zone = setup.zones[z];
        set_zone_neutral(&zone);
        read((names[z] + u"brightness").c_str(), &zone.brightness);
        read((names[z] + u"contrast").c_str(), &zone.contrast);
        read((names[z] + u"saturation").c_str(), &zone.saturation);
        get_color_arg(args.count, args.tokens, (names[z] + u"add").c_str(), &zone.add[0], &zone.add[1], &zone.add[2]);
        get_color_arg(args.count, args.tokens, (names[z] + u"remove").c_str(), &zone.remove[0], &zone.remove[1],
                      &zone.remove[2]);
    }
    free_args(&args);
    return setup;
}

// Argument: 1 (RGB 16), as the row beside it.
void BM_three_zone_numpy(benchmark::State &state)
{
    zone_bench_images &im = images();
    const pixel_buffer &in = im.source16->output;
    const std::string script = bench_folder() + "/three_zone.py", raw = bench_folder() + "/zone_photo16.raw",
                      tables = bench_folder() + "/three_zone.tables", result = bench_folder() + "/zone_out16.raw";
    const std::string text = numpy_rgb48_script(numpy_three_zone_script);
    write_bench_file(script, text.data(), text.size());
    std::string bytes;
    for (int32_t y = 0; y < in.height; y++)
        bytes.append(reinterpret_cast<const char *>(in.rows[y]), size_t(in.width) * 6);
    write_bench_file(raw, bytes.data(), bytes.size());
    // The line's settings, and the tables of each zone made from them.
    const zone_setup setup = read_three_zone_setup(every_zone_changed);
    if (setup.hsl)
    {
        state.SkipWithError("the formula here tone-maps by the HSV value only");
        return;
    }
    std::vector<uint16_t> t16(size_t(15) * 65536);
    std::vector<uint16_t> saturation12(zone_lut12_size);
    for (int z = 0; z < 3; z++)
    {
        curve_record curve;
        build_zone_curve(setup, z, &curve);
        compute_curve_lut16(&curve, t16.data() + size_t(z) * 65536, false);
        build_zone_luts(setup.zones[z].saturation, saturation12.data(), t16.data() + size_t(3 + z) * 65536);
        // Samples lie B, G, R; the colours are R, G, B.
        for (int k = 0; k < 3; k++)
            fill_balance_table16(t16.data() + size_t(6 + 3 * z + k) * 65536, setup.zones[z].add[2 - k],
                                 setup.zones[z].remove[2 - k]);
    }
    write_bench_file(tables, t16.data(), t16.size() * 2);
    std::string params;
    for (int v : {setup.b, setup.w, get_effective_boundary(setup.low, setup.b, setup.w),
                  get_effective_boundary(setup.high, setup.b, setup.w), setup.low_blur, setup.high_blur,
                  setup.amounts[0], setup.amounts[1], setup.amounts[2], setup.low_transition, setup.high_transition,
                  setup.zones[0].saturation, setup.zones[1].saturation, setup.zones[2].saturation})
        params += (params.empty() ? "" : ",") + std::to_string(v);
    time_reported_child(state, {"/usr/bin/python3", script, raw, std::to_string(in.height), std::to_string(in.width),
                                tables, params, result});
    // Our samples beside the child's.
    arg_list args;
    split_args(&args, every_zone_changed);
    const bool failed = run_entry_of(args.tokens[0])(im.source16, im.output, args.count, args.tokens) != 0;
    free_args(&args);
    std::string theirs;
    if (failed || read_whole_file(result, &theirs) || theirs.size() != bytes.size())
        state.SkipWithError("the outputs could not be compared");
    else
        state.counters["differs_by"] = get_largest_rgb48_difference(im.output->output, theirs, false);
}
BENCHMARK(BM_three_zone_numpy)->ArgName("rgb16")->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_expansion(benchmark::State &state)
{
    zone_bench_images &im = images();
    run_zone_line(state, im.source8, im.output, u"two_zone 0 b 10 w 240 highlight_amount 0 shadow_amount 0");
}
BENCHMARK(BM_expansion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_split_mask(benchmark::State &state)
{
    zone_bench_images &im = images();
    run_zone_line(state, im.source8, im.split_mask, u"split_mask 0");
}
BENCHMARK(BM_split_mask)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_split_trimap_dilate(benchmark::State &state)
{
    zone_bench_images &im = images();
    run_zone_line(state, im.source8, im.split_trimap, u"split_trimap 0 refine 0 dilate 10");
}
BENCHMARK(BM_split_trimap_dilate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_split(benchmark::State &state)
{
    zone_bench_images &im = images();
    run_zone_line(state, im.source8, im.split, u"split 0 what 0");
}
BENCHMARK(BM_split)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- references ------------------------------------------------------------------------------

void BM_expansion_vips(benchmark::State &state)
{
    const std::string v = get_vips_copy(get_photo_like(pixel_type_rgb24), "zones");
    if (v.empty())
    {
        state.SkipWithError("vips is not installed");
        return;
    }
    // (v - 10) * 255 / 230, as the expansion of b 10, w 240.
    // "--" keeps the negative offset from reading as an option.
    time_child(state, {"vips", "linear", "--uchar", "--", v, bench_folder() + "/linear.v", "1.1087", "-11.087"});
}
BENCHMARK(BM_expansion_vips)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The band trimap's mask (255 in the band) and the photo as raw files, and python3-opencv's
// inpaint over it, printing the seconds of the inpaint alone.
const char *inpaint_script = R"(
import sys, time, numpy as np, cv2
h, w = int(sys.argv[3]), int(sys.argv[4])
img = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h, w, 3)
mask = np.fromfile(sys.argv[2], dtype=np.uint8).reshape(h, w)
start, cpu = time.perf_counter(), time.process_time()
out = cv2.inpaint(img, mask, 3, cv2.INPAINT_TELEA)
print(time.perf_counter() - start, time.process_time() - cpu)
)";

void BM_split_python(benchmark::State &state)
{
    zone_bench_images &im = images();
    const pixel_buffer &photo = im.source8->output, &trimap = im.trimap->output;
    const std::string script = bench_folder() + "/inpaint.py", picture = bench_folder() + "/inpaint_photo.raw",
                      mask = bench_folder() + "/inpaint_mask.raw";
    std::string photo_bytes, mask_bytes;
    for (int32_t y = 0; y < photo.height; y++)
    {
        photo_bytes.append(reinterpret_cast<const char *>(photo.rows[y]), size_t(photo.width) * 3);
        for (int32_t x = 0; x < trimap.width; x++)
            mask_bytes.push_back(char(trimap.rows[y][x] == 128 ? 255 : 0));
    }
    write_bench_file(script, inpaint_script, std::strlen(inpaint_script));
    write_bench_file(picture, photo_bytes.data(), photo_bytes.size());
    write_bench_file(mask, mask_bytes.data(), mask_bytes.size());
    for (auto _ : state)
    {
        std::string output;
        if (run_child({"/usr/bin/python3", script, picture, mask, std::to_string(photo.height),
                       std::to_string(photo.width)},
                      {.output = &output}))
        {
            state.SkipWithError("python3 with cv2 did not run");
            break;
        }
        state.SetIterationTime(std::atof(output.c_str()));
    }
}
BENCHMARK(BM_split_python)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

#ifdef LUMORA_BENCH_OPENCV

cv::Mat opencv_of(const pixel_buffer &b)
{
    const bool wide = b.type == pixel_type_rgb48;
    cv::Mat m(b.height, b.width, wide ? CV_16UC3 : CV_8UC3);
    for (int32_t y = 0; y < b.height; y++)
        std::memcpy(m.ptr<uint8_t>(y), b.rows[y], size_t(b.width) * (wide ? 6 : 3));
    return m;
}

// Per zone an HSV round trip through a LUT on the value, then the zones weighed together by
// an addWeighted chain (8 bits; the 16-bit reference converts to 8 and back, as LUT wants).
void BM_opencv_zones(benchmark::State &state)
{
    const bool wide = state.range(0) != 0;
    const cv::Mat source = opencv_of(get_photo_like(wide ? pixel_type_rgb48 : pixel_type_rgb24));
    cv::Mat luts[3];
    for (int z = 0; z < 3; z++)
    {
        luts[z] = cv::Mat(1, 256, CV_8UC3);
        for (int v = 0; v < 256; v++)
            luts[z].at<cv::Vec3b>(v) = {uchar(v), uchar(std::min(255, v + 10 * z)), uchar(255 - (255 - v) * 9 / 10)};
    }
    for (auto _ : state)
    {
        cv::Mat in8 = source, out;
        if (wide)
            source.convertTo(in8, CV_8UC3, 1.0 / 257);
        cv::Mat blended;
        for (int z = 0; z < 3; z++)
        {
            cv::Mat hsv, mapped, back;
            cv::cvtColor(in8, hsv, cv::COLOR_BGR2HSV);
            cv::LUT(hsv, luts[z], mapped);
            cv::cvtColor(mapped, back, cv::COLOR_HSV2BGR);
            if (z == 0)
                blended = back;
            else
                cv::addWeighted(blended, double(z) / (z + 1), back, 1.0 / (z + 1), 0, blended);
        }
        if (wide)
            blended.convertTo(out, CV_16UC3, 257);
        benchmark::DoNotOptimize(blended.data);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER(BM_three_zone_opencv_unlike, BM_opencv_zones)
    ->ArgName("rgb16")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_opencv_dilate(benchmark::State &state)
{
    const pixel_buffer &trimap = images().trimap->output;
    cv::Mat in(trimap.height, trimap.width, CV_8UC1);
    for (int32_t y = 0; y < trimap.height; y++)
        for (int32_t x = 0; x < trimap.width; x++)
            in.at<uchar>(y, x) = trimap.rows[y][x] == 128 ? 255 : 0;
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, {21, 21});
    for (auto _ : state)
    {
        cv::Mat out;
        cv::dilate(in, out, kernel);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_split_trimap_dilate_opencv, BM_opencv_dilate)->Unit(benchmark::kMillisecond)->UseRealTime();

#endif

} // namespace
