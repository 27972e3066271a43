// Three Zone's final pass with every zone changed at 8 and 16 bits, the black/white point
// expansion alone (Two Zone with both amounts 0), Split Mask, Split Trimap's dilation by 10 and
// Split over a 40-pixel unknown band, on 6000 x 4000 pictures on all cores, beside the copy
// floor.  References of the same run: three OpenCV cvtColor + LUT + cvtColor passes with an
// addWeighted chain, `vips linear`, OpenCV's 21 x 21 dilate, and python3-opencv's inpaint
// (TELEA, radius 3) over the same band (a child timing the inpaint only).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

#include "bench/support/bench_support.h"
#include "foundation/args.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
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

void BM_three_zone(benchmark::State &state)
{
    zone_bench_images &im = images();
    run_zone_line(state, state.range(0) ? im.source16 : im.source8, im.output, every_zone_changed);
}
// 0 RGB 8, 1 RGB 16.
// The depth is a named argument, so that its 1 is not read as one thread.
BENCHMARK(BM_three_zone)->ArgName("rgb16")->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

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
BENCHMARK_OPENCV_PEER(BM_three_zone_opencv, BM_opencv_zones)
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
