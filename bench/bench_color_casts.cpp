// Colour casts on photograph-like 6000 x 4000 pictures on all cores, through the run entries as
// a replay runs them, beside the copy floor: Color Balance at 8 and 16 bits with libvips's
// maplut of the same tables and OpenCV's LUT; Color Negative with a saturation change beside
// OpenCV's LUT and HSV_FULL round trip; Color Remap with eight pairs beside the same weights in
// numpy; Primaries by matrix beside OpenCV's LUT, transform, LUT, and by profile beside
// libvips's icc_transform.  The vips children are timed whole, each with a run that only copies;
// numpy times its remap inside the child.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

#include "bench/support/bench_support.h"
#include "color/builtin_profiles.h"
#include "foundation/args.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"
#include "tests/support/transformation_entries.h"
#include "transformations/color_channels/primaries.h"

namespace
{

// The pointers stay owned by the image tree that images() fills. A non-null source8 doubles as the
// mark that the tree has been built.
struct cast_images
{
    image *source8 = nullptr, *source16 = nullptr, *output = nullptr;
};

cast_images &images()
{
    static cast_images im;
    // Google Benchmark may call a benchmark function several times while it settles the iteration
    // count, so later calls must reuse the tree instead of building it again.
    if (im.source8)
        return im;
    create_image_root();
    create_top_level_image(&im.source8, 0, 0, 0, 0, bypass_top_level, u"Source 8");
    copy_pixel_buffer(&get_photo_like(pixel_type_rgb24), &im.source8->output);
    create_top_level_image(&im.source16, 0, 0, 0, 0, bypass_top_level, u"Source 16");
    copy_pixel_buffer(&get_photo_like(pixel_type_rgb48), &im.source16->output);
    // One output serves both depths: it is inserted after source8, yet time_line passes it
    // together with source16 as well.
    insert_image_after(&im.output, im.source8, 1, 0, 1, 0, bypass_active, u"Output");
    return im;
}

// The pictures are built and the line is split before the loop, so neither is timed. What the
// entry does with its tokens is timed, as is the lookup by command name. A wide run reads
// source16, a narrow one source8.
void time_line(benchmark::State &state, bool wide, const char16_t *command, const std::u16string &line)
{
    cast_images &im = images();
    arg_list args;
    split_args(&args, line.c_str());
    for (auto _ : state)
    {
        // A nonzero return means failure. There is no early return here, so free_args below is
        // still reached after a failed run.
        if (run_entry_of(command)(wide ? im.source16 : im.source8, im.output, args.count, args.tokens))
            state.SkipWithError("the run failed");
        // Makes the compiler treat the written pixels as observed, so the stores of one iteration
        // cannot be dropped because the next one overwrites them.
        benchmark::ClobberMemory();
    }
    free_args(&args);
}

// Reads the same get_photo_like pictures that images() copies into the sources, so the floor and
// the runs of one depth cover equal amounts of data.
void BM_copy_floor(benchmark::State &state, uint32_t type)
{
    bench_copy_floor(state, get_photo_like(type));
}
// Wall time is needed for work spread over threads: the library's default is the CPU time of the
// main thread, which leaves out what other threads do.
BENCHMARK_CAPTURE(BM_copy_floor, rgb24, pixel_type_rgb24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_copy_floor, rgb48, pixel_type_rgb48)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Color Balance ---------------------------------------------------------------------------

// Red 200 -> 180, green kept, blue 150 -> 190.
const char16_t *const balance_line = u"color_balance 0 white 3 wsrc 96c8c8 wdst bec8b4";

// The colours in balance_line are hexadecimal with blue first: wsrc 96c8c8 is blue 150, green 200,
// red 200, and wdst bec8b4 is blue 190, green 200, red 180. The scales in balance_table and in
// BM_opencv_lut repeat these ratios and must change along with the line.
void BM_color_balance(benchmark::State &state, bool wide)
{
    time_line(state, wide, u"color_balance", balance_line);
}
BENCHMARK_CAPTURE(BM_color_balance, rgb24, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_color_balance, rgb48, true)->Unit(benchmark::kMillisecond)->UseRealTime();

// The white estimate too, as a replay of Auto makes it.
void BM_color_balance_auto(benchmark::State &state)
{
    time_line(state, false, u"color_balance", u"color_balance 0 white 1");
}
BENCHMARK(BM_color_balance_auto)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same three channel scalings as one-row tables in libvips's format (band order R, G, B).
std::string balance_table(bool wide)
{
    // Cleared before the allocation because free_pixel_buffer below runs on both paths. If the
    // allocation fails, the returned path stays empty, which the caller takes as a reason to skip.
    pixel_buffer row;
    clear_pixel_buffer(&row);
    // One entry for each possible sample value, so a sample is itself the index into the table.
    const int n = wide ? 65536 : 256;
    const double scale[3] = {180.0 / 200, 1.0, 190.0 / 150}; // stored B, G, R below
    std::string path;
    if (!alloc_pixel_buffer(&row, wide ? pixel_type_rgb48 : pixel_type_rgb24, n, 1, 72.0))
    {
        for (int i = 0; i < n; i++)
            for (int c = 0; c < 3; c++)
            {
                // c is the position in the stored pixel, blue first, while scale starts with red;
                // 2 - c turns one into the other. At c = 0 and i = 200 this gives 200 * 190 / 150
                // = 253.3, stored as 253.
                const double v = i * scale[2 - c];
                const int top = wide ? 65535 : 255;
                // The limit must come before the narrowing casts below. Blue level 203 scales to
                // 257.1, which would wrap to 1 in eight bits; here it becomes 255. Fractions are
                // cut off, not rounded.
                const int level = v >= top ? top : int(v);
                if (wide)
                    reinterpret_cast<uint16_t *>(row.rows[0])[3 * i + c] = uint16_t(level);
                else
                    row.rows[0][3 * i + c] = uint8_t(level);
            }
        path = get_vips_copy(row, wide ? "balance_table16" : "balance_table8");
    }
    free_pixel_buffer(&row);
    return path;
}

// The picture and the table are written before time_child starts, so the child's time covers just
// the vips command. With map false the same picture is copied, and subtracting that time from the
// maplut run leaves roughly the cost of the mapping.
void BM_color_balance_vips(benchmark::State &state, bool wide, bool map)
{
    cast_images &im = images();
    const std::string picture =
        get_vips_copy(wide ? im.source16->output : im.source8->output, wide ? "casts_rgb48" : "casts_rgb24");
    const std::string table = balance_table(wide);
    // Both paths are required even for the copy run, which does not use the table.
    if (picture.empty() || table.empty())
    {
        state.SkipWithError("libvips's vips program is not installed");
        return;
    }
    if (map)
        time_child(state, {"vips", "maplut", picture, bench_folder() + "/casts_mapped.v", table});
    else
        time_child(state, {"vips", "copy", picture, bench_folder() + "/casts_copied.v"});
}
// Manual time takes the duration reported for the child instead of the loop's own clock. The fixed
// count keeps the library from choosing its own number of process starts.
BENCHMARK_CAPTURE(BM_color_balance_vips, rgb24, false, true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_color_balance_vips, rgb24_copy_only, false, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_color_balance_vips, rgb48, true, true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_color_balance_vips, rgb48_copy_only, true, false)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// ---- Color Negative --------------------------------------------------------------------------

void BM_color_negative_saturation(benchmark::State &state)
{
    time_line(state, false, u"color_negative",
              u"color_negative 0 black c0d0e0 white 102030 rgamma 1.2 ggamma 1 bgamma 0.8 saturation 0.3");
}
BENCHMARK(BM_color_negative_saturation)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Color Remap -----------------------------------------------------------------------------

const char16_t *const remap_line = u"color_remap 0 ncolors 8 tightness 0.5 "
                                   u"color1 3050c0 remappedcolor1 3080a0 chroma_radius1 0.3 brightness_radius1 0.1 "
                                   u"color2 c08040 remappedcolor2 a08060 chroma_radius2 0.1 brightness_radius2 1 "
                                   u"color3 20c020 remappedcolor3 40a040 chroma_radius3 0.2 brightness_radius3 0.2 "
                                   u"color4 808080 remappedcolor4 8080a0 chroma_radius4 0.5 brightness_radius4 0.5 "
                                   u"color5 f0f0f0 remappedcolor5 e0f0ff chroma_radius5 0.1 brightness_radius5 0.3 "
                                   u"color6 101010 remappedcolor6 201008 chroma_radius6 0.4 brightness_radius6 0.1 "
                                   u"color7 4080c0 remappedcolor7 4090b0 chroma_radius7 0.6 brightness_radius7 0.7 "
                                   u"color8 c04080 remappedcolor8 b05080 chroma_radius8 0.9 brightness_radius8 0.9";

// The eight pairs are repeated in numpy_remap with red first: color1 3050c0 here is
// (0xc0,0x50,0x30) there. A change to a colour or radius must be made in both places for the two
// timings to stay comparable.
void BM_color_remap_eight_pairs(benchmark::State &state)
{
    time_line(state, false, u"color_remap", remap_line);
}
BENCHMARK(BM_color_remap_eight_pairs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same weights in numpy over the whole picture, read from a raw file; the child prints the
// seconds of the remap alone (numpy runs it on one thread), without starting, reading and writing.
const char *const numpy_remap = R"(
import sys, time, numpy as np
w, h = 6000, 4000
px = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h * w, 3)
start, cpu = time.perf_counter(), time.process_time()
px = px.astype(np.int32)
pairs = [((0xc0,0x50,0x30),(0xa0,0x80,0x30),.3,.1),((0x40,0x80,0xc0),(0x60,0x80,0xa0),.1,1),
         ((0x20,0xc0,0x20),(0x40,0xa0,0x40),.2,.2),((0x80,0x80,0x80),(0xa0,0x80,0x80),.5,.5),
         ((0xf0,0xf0,0xf0),(0xff,0xf0,0xe0),.1,.3),((0x10,0x10,0x10),(0x08,0x10,0x20),.4,.1),
         ((0xc0,0x80,0x40),(0xb0,0x90,0x40),.6,.7),((0x80,0x40,0xc0),(0x80,0x50,0xb0),.9,.9)]
b, g, r = px[:, 0], px[:, 1], px[:, 2]
x = (3547 * (g - b) + 2048) >> 12; y = r - (g + b) // 2; v = np.maximum(np.maximum(r, g), b)
W = np.full(h * w, 0.25); dr = np.zeros(h * w); dg = np.zeros(h * w); db = np.zeros(h * w)
for (sr, sg, sb), (er, eg, eb), c, bb in pairs:
    xk = (3547 * (sg - sb) + 2048) >> 12; yk = sr - (sg + sb) // 2; vk = max(sr, sg, sb)
    d = ((yk - y) ** 2 + (xk - x) ** 2) / (c * 2000) + (vk - v) ** 2 / (bb * 1000)
    wt = 1 / np.maximum(d, 1e-12); W += wt
    dr += (er - sr) * wt; dg += (eg - sg) * wt; db += (eb - sb) * wt
out = np.stack([b + np.round(db / W), g + np.round(dg / W), r + np.round(dr / W)], axis=1)
out = np.clip(out, 0, 255).astype(np.uint8)
print(time.perf_counter() - start, time.process_time() - cpu)
out.tofile(sys.argv[2])
)";

// The script sums the colour shifts of the pairs, weighted by the inverse of a distance, and
// divides by the total weight. The floor of 1e-12 avoids division by zero on an exact match: a
// pixel of red c0, green 50, blue 30 gets weight 1e12 from the first pair, which swamps the rest,
// so it moves by -32, +48 and 0 to a0, 80, 30. Widening to int32 first keeps the differences from
// wrapping in eight bits.
void BM_color_remap_eight_pairs_numpy(benchmark::State &state)
{
    cast_images &im = images();
    // An empty raw means the files are not ready. It is cleared again when a write fails, so a
    // later call retries instead of running the child on incomplete files.
    static std::string raw, script;
    if (raw.empty())
    {
        raw = bench_folder() + "/remap.raw";
        script = bench_folder() + "/remap.py";
        // The script reshapes the file to h * w pixels, so the rows are packed without padding,
        // and bench_width and bench_height must match the 6000 and 4000 written in it: 72,000,000
        // bytes. Starting the product with size_t keeps it out of 32-bit arithmetic.
        std::vector<uint8_t> bytes(size_t(3) * bench_width * bench_height);
        for (int32_t yy = 0; yy < bench_height; yy++)
            std::memcpy(&bytes[size_t(3) * bench_width * size_t(yy)], im.source8->output.rows[yy],
                        size_t(3) * bench_width);
        if (write_bench_file(raw, bytes.data(), bytes.size()) ||
            write_bench_file(script, numpy_remap, std::strlen(numpy_remap)))
            raw.clear();
    }
    if (raw.empty())
    {
        state.SkipWithError("the numpy files could not be written");
        return;
    }
    // The two paths become sys.argv[1], the input, and sys.argv[2], the output. The script prints
    // wall seconds first, then CPU seconds.
    time_reported_child(state, {"/usr/bin/python3", script, raw, bench_folder() + "/remap_out.raw"});
}
BENCHMARK(BM_color_remap_eight_pairs_numpy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// ---- Primaries -------------------------------------------------------------------------------

const char16_t *const moved_line = u" redx 0.68 redy 0.31 greenx 0.25 greeny 0.65 bluex 0.16 bluey 0.05";

// The method is appended as a single character, so it must lie between 0 and 9. The leading space
// in moved_line separates it from the next word: method 1 gives "method 1 redx 0.68".
void BM_primaries(benchmark::State &state, bool wide, int method)
{
    time_line(state, wide, u"primaries",
              std::u16string(u"primaries 0 direction 0 method ") + char16_t(u'0' + method) + moved_line);
}
BENCHMARK_CAPTURE(BM_primaries, matrix_rgb24, false, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_primaries, profile_rgb24, false, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_primaries, profile_rgb48, true, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// libvips's icc_transform from sRGB to the patched copy, 8 bits, and its copy-only run.
void BM_primaries_vips(benchmark::State &state, bool transform)
{
    cast_images &im = images();
    const std::string picture = get_vips_copy(im.source8->output, "casts_rgb24");
    // input_profile serves as the ready mark for both files, so a failure clears it alone and the
    // next call tries again.
    static std::string input_profile, patched_profile;
    if (input_profile.empty())
    {
        const profile_bytes srgb = get_builtin_srgb_profile();
        // Patching works on a copy because the unchanged sRGB bytes are still needed for the input
        // profile.
        std::vector<uint8_t> patched(srgb.bytes, srgb.bytes + srgb.size);
        // The white point comes first, then red, green and blue with the same coordinates as
        // moved_line; keep the two in step.
        const chromaticities moved = {{0.3127, 0.329}, {0.68, 0.31}, {0.25, 0.65}, {0.16, 0.05}};
        input_profile = bench_folder() + "/casts_srgb.icc";
        patched_profile = bench_folder() + "/casts_patched.icc";
        // The order matters: the colorants are patched before the vector is written out, and the
        // first failure stops the remaining steps.
        if (patch_profile_colorants(&patched, moved) ||
            write_bench_file(input_profile, srgb.bytes, size_t(srgb.size)) ||
            write_bench_file(patched_profile, patched.data(), patched.size()))
            input_profile.clear();
    }
    if (picture.empty() || input_profile.empty())
    {
        state.SkipWithError("libvips's vips program is not installed");
        return;
    }
    // The positional profile is the output side and --input-profile the source side, so the
    // conversion runs from sRGB to the moved primaries.
    if (transform)
        time_child(state, {"vips", "icc_transform", picture, bench_folder() + "/casts_icc.v", patched_profile,
                           "--input-profile", input_profile, "--intent", "perceptual"});
    else
        time_child(state, {"vips", "copy", picture, bench_folder() + "/casts_copied.v"});
}
BENCHMARK_CAPTURE(BM_primaries_vips, profile_rgb24, true)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_primaries_vips, copy_only, false)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

#ifdef LUMORA_BENCH_OPENCV
// Rows are copied in reverse order: with 4000 rows, rows[0] lands in Mat row 3999. Pixels are
// copied unchanged, since blue first is also OpenCV's usual channel order.
cv::Mat opencv_picture()
{
    cast_images &im = images();
    cv::Mat source(bench_height, bench_width, CV_8UC3);
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(source.ptr(bench_height - 1 - y), im.source8->output.rows[y], size_t(3) * bench_width);
    return source;
}

void BM_opencv_lut(benchmark::State &state)
{
    const cv::Mat source = opencv_picture();
    cv::Mat table(1, 256, CV_8UC3);
    // Integer arithmetic with the ratios of balance_line: blue 150 becomes 190 and red 200 becomes
    // 180. Blue needs the saturating cast because 203 already gives 257; red peaks at 229 and does
    // not.
    for (int i = 0; i < 256; i++)
        table.at<cv::Vec3b>(0, i) =
            cv::Vec3b(cv::saturate_cast<uint8_t>(i * 190 / 150), uint8_t(i), uint8_t(i * 180 / 200));
    for (auto _ : state)
    {
        // Declared inside the loop, so the allocation of the result is part of the measured time.
        cv::Mat out;
        cv::LUT(source, table, out);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER_CAPTURE(BM_color_balance_opencv, rgb24, BM_opencv_lut)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The negative's reference: a LUT, then saturation by the HSV_FULL pair with a LUT on S.
void BM_opencv_lut_hsv_full(benchmark::State &state)
{
    const cv::Mat source = opencv_picture();
    cv::Mat table(1, 256, CV_8UC3), saturation(1, 256, CV_8UC3);
    for (int i = 0; i < 256; i++)
    {
        table.at<cv::Vec3b>(0, i) = cv::Vec3b(uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i));
        // After the conversion the channels are hue, saturation and value, so the middle entry
        // alone changes: 100 becomes 160, and 160 reaches 256 and is held at 255. Hue can pass
        // through an 8-bit identity because the FULL variant spreads it over the whole byte range.
        saturation.at<cv::Vec3b>(0, i) = cv::Vec3b(uint8_t(i), cv::saturate_cast<uint8_t>(i * 1.6), uint8_t(i));
    }
    for (auto _ : state)
    {
        cv::Mat mapped, hsv, scaled, out;
        cv::LUT(source, table, mapped);
        cv::cvtColor(mapped, hsv, cv::COLOR_BGR2HSV_FULL);
        cv::LUT(hsv, saturation, scaled);
        cv::cvtColor(scaled, out, cv::COLOR_HSV2BGR_FULL);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER(BM_color_negative_saturation_opencv, BM_opencv_lut_hsv_full)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The matrix method's reference at 8 bits, as OpenCV's LUT takes them: a LUT to floats, a
// 3 x 3 transform, a LUT back.
void BM_opencv_lut_transform_lut(benchmark::State &state)
{
    const cv::Mat source = opencv_picture();
    // Single-channel tables are applied by cv::LUT to all three channels, and the table's depth
    // decides the output: floats from encode, bytes from decode.
    cv::Mat encode(1, 256, CV_32F), decode(1, 256, CV_8U);
    for (int i = 0; i < 256; i++)
    {
        encode.at<float>(0, i) = float(std::pow(i / 255.0, 1 / 2.2));
        decode.at<uint8_t>(0, i) = cv::saturate_cast<uint8_t>(255 * std::pow(i / 255.0, 2.2));
    }
    // Each row sums to 1, so greys stay grey. Level 128 becomes 0.731 through encode, is unchanged
    // by the matrix, rounds to 186 in levels and leaves decode as 127.
    const cv::Matx33f m(0.9f, 0.08f, 0.02f, 0.05f, 0.9f, 0.05f, 0.01f, 0.04f, 0.95f);
    for (auto _ : state)
    {
        cv::Mat encoded, mixed, levels, out;
        cv::LUT(source, encode, encoded);
        cv::transform(encoded, mixed, m);
        // cv::LUT needs 8-bit indices, so the floats are scaled by 255, rounded and saturated
        // before the last table.
        mixed.convertTo(levels, CV_8U, 255);
        cv::LUT(levels, decode, out);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER_CAPTURE(BM_primaries_opencv, matrix_rgb24, BM_opencv_lut_transform_lut)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

} // namespace
