// Camera raw and Raw Develop on 24-megapixel pictures on all cores, beside their references in the
// same run: the LibRaw tool developing the same DNG with the same options, a multi-threaded copy,
// OpenCV's remap (bilinear), ImageMagick's -modulate and -distort Barrel and libvips'
// icc_transform run as child programs.  The camera profile's conversion and the HSV curves stand
// beside their own formulas (in OpenCV and in numpy), on all cores and on one, each peer's output
// compared with ours; OpenCV's float HSV round trip and one 3x3 matrix stay beside them for scale.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "color/color_settings.h"
#include "controls/curve_record.h"
#include "foundation/args.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"
#include "platform/unicode.h"
#include "raw/camera_profiles.h"
#include "raw/lens_corrections.h"
#include "raw/raw_reader.h"
#include "tests/support/dng_files.h"
#include "transformations/tone/tone_stages.h"
#include "transformations/tone/tone_tables.h"
#include "transformations/transformation_table.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <lcms2.h>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

const char *const raw_bench_profile = "/usr/share/color/icc/ghostscript/a98.icc";

const std::string &raw_bench_dng()
{
    static std::string path;
    if (path.empty())
    {
        path = bench_folder() + "/bench.dng";
        dng_file_options options;
        options.width = bench_width;
        options.height = bench_height;
        if (write_test_dng(path, options))
        {
            path.clear(); // "-": no file (written this way, the optimiser warns falsely on "=")
            path.push_back('-');
        }
    }
    return path;
}

const pixel_buffer &raw_bench_source()
{
    return get_photo_like(pixel_type_rgb48);
}

const std::string &raw_bench_ppm()
{
    static std::string path;
    if (path.empty())
    {
        path = bench_folder() + "/raw_bench.ppm";
        write_bench_pnm(path, raw_bench_source());
    }
    return path;
}

struct raw_bench_images
{
    image *source = nullptr, *output = nullptr;
};

raw_bench_images &raw_images()
{
    static raw_bench_images im;
    if (im.source)
        return im;
    create_image_root();
    create_top_level_image(&im.source, 0, 0, 0, 0, bypass_top_level, u"Source");
    copy_pixel_buffer(&raw_bench_source(), &im.source->output);
    insert_image_after(&im.output, im.source, 1, 0, 1, 0, bypass_active, u"Raw Develop");
    return im;
}

void time_raw_develop(benchmark::State &state, const std::u16string &keys)
{
    raw_bench_images &im = raw_images();
    const std::u16string line = u"raw_develop 0" + keys;
    arg_list args;
    split_args(&args, line.c_str());
    const transformation_entry *row = find_transformation(u"raw_develop");
    for (auto _ : state)
    {
        if (!row || !row->run || row->run(im.source, im.output, args.count, args.tokens))
            state.SkipWithError("the run failed");
        benchmark::ClobberMemory();
    }
    free_args(&args);
}

// ---- ours ------------------------------------------------------------------------------------

void BM_read_cfa_dng(benchmark::State &state)
{
    const std::u16string path = utf8_to_utf16(raw_bench_dng());
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (read_raw_image(path.c_str(), &out))
            state.SkipWithError("the DNG did not read");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
}
BENCHMARK(BM_read_cfa_dng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_raw_develop_rgb_curves(benchmark::State &state)
{
    time_raw_develop(state, u" color_space 2 channel 3 curve1 3 2 0 0 128 150 255 255 curve2 3 2 0 0 128 150 255 255 "
                            u"curve3 3 2 0 0 128 150 255 255");
}
BENCHMARK(BM_raw_develop_rgb_curves)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr const char16_t *raw_hsv_curves_keys = u" curve2 3 2 0 0 128 150 255 255 curve3 3 2 0 0 128 150 255 255";

// Argument: threads (0 all cores, 1 one).
void BM_raw_develop_hsv_curves(benchmark::State &state)
{
    set_processor_count(int32_t(state.range(0)));
    time_raw_develop(state, raw_hsv_curves_keys);
    set_processor_count(0);
}
BENCHMARK(BM_raw_develop_hsv_curves)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_raw_develop_color(benchmark::State &state)
{
    time_raw_develop(state, u" color_balance c8ffff complement 1 saturation 20");
}
BENCHMARK(BM_raw_develop_color)->Unit(benchmark::kMillisecond)->UseRealTime();

void time_lens(benchmark::State &state, const lens_entry *vignette, const lens_entry *distortion)
{
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (apply_lens_corrections(&raw_bench_source(), &out, 1, 1, 0, 0, 1, 1, vignette, distortion, nullptr))
            state.SkipWithError("the correction failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
}

void BM_vignetting(benchmark::State &state)
{
    const lens_entry vignette = {0, 50, 8, 1000, 1, {-0.4, 0.1, -0.05}};
    time_lens(state, &vignette, nullptr);
}
BENCHMARK(BM_vignetting)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_distortion(benchmark::State &state)
{
    const lens_entry distortion = {0, 50, -1, -1, 1, {-0.03, 1, 1}};
    time_lens(state, nullptr, &distortion);
}
BENCHMARK(BM_distortion)->Unit(benchmark::kMillisecond)->UseRealTime();

// The camera profile's conversion into the working space; with colour management off the stage
// is a copy.
bool convert_bench_camera_profile(pixel_buffer *out)
{
    const std::u16string profile = utf8_to_utf16(raw_bench_profile);
    const int32_t was = color_settings.enabled;
    color_settings.enabled = 1;
    const bool failed = convert_from_camera_profile(&raw_bench_source(), out, profile.c_str());
    color_settings.enabled = was;
    return failed;
}

// Argument: threads (0 all cores, 1 one).
void BM_camera_profile(benchmark::State &state)
{
    set_processor_count(int32_t(state.range(0)));
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (convert_bench_camera_profile(&out))
            state.SkipWithError("the conversion failed");
        benchmark::ClobberMemory();
    }
    set_processor_count(0);
    free_pixel_buffer(&out);
}
BENCHMARK(BM_camera_profile)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_copy_floor_rgb16(benchmark::State &state)
{
    bench_copy_floor(state, raw_bench_source());
}
BENCHMARK(BM_copy_floor_rgb16)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- references ------------------------------------------------------------------------------

void BM_dcraw_emu_same_options(benchmark::State &state)
{
    child_run how;
    how.stdout_file = "/dev/null";
    time_child(state, {"dcraw_emu", "-6", "-w", "-W", "-H", "0", "-Z", "-", raw_bench_dng()}, how);
}
BENCHMARK(BM_dcraw_emu_same_options)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Raw Develop's HSV curves in their own integer formulas in numpy (one thread): each pixel to
// 16-bit HSV, the hue shifted by its curve and the saturation and value through theirs, and back;
// bands of rows keep the temporaries small.  The child prints the seconds of that work, without
// its start and reading, and their CPU seconds, then writes its samples, which are compared with
// ours (the counter "differs_by", 0: the same samples).
const char *numpy_hsv_curves_script = R"(
hue_t, sat_t, val_t = (np.fromfile(sys.argv[4], dtype=np.uint16).reshape(3, 65536).astype(np.int64))
out = np.empty_like(img)
start, cpu = time.perf_counter(), time.process_time()
for y0 in range(0, h, 64):
    band = img[y0:y0 + 64].astype(np.int64)
    hue, sat, mx = to_hsv(band[..., 0], band[..., 1], band[..., 2])
    hue = (hue + hue_t[hue] - 32896) % 65536
    for k, plane in enumerate(from_hsv(hue, sat_t[sat], val_t[mx])):
        out[y0:y0 + 64, :, k] = plane
print(time.perf_counter() - start, time.process_time() - cpu)
out.tofile(sys.argv[5])
)";


void BM_raw_develop_hsv_curves_numpy(benchmark::State &state)
{
    const pixel_buffer &in = raw_bench_source();
    const std::string script = bench_folder() + "/hsv_curves.py", raw = bench_folder() + "/hsv_photo16.raw",
                      tables = bench_folder() + "/hsv_curves.tables", result = bench_folder() + "/hsv_out16.raw";
    const std::string text = numpy_rgb48_script(numpy_hsv_curves_script);
    write_bench_file(script, text.data(), text.size());
    std::string bytes;
    for (int32_t y = in.height - 1; y >= 0; y--)
        bytes.append(reinterpret_cast<const char *>(in.rows[y]), size_t(in.width) * 6);
    write_bench_file(raw, bytes.data(), bytes.size());
    // The flat hue curve and the rows' saturation and value curve.
    curve_record curves[3] = {};
    set_flat_hue_curve(&curves[0]);
    curves[1] = {3, 2, {0, 128, 255}, {0, 150, 255}};
    curves[2] = curves[1];
    std::vector<uint16_t> t16(3 * 65536);
    uint8_t t8[256];
    for (int c = 0; c < 3; c++)
        fill_curve_tables(&curves[c], t8, t16.data() + 65536 * c);
    write_bench_file(tables, t16.data(), t16.size() * 2);
    time_reported_child(
        state, {"/usr/bin/python3", script, raw, std::to_string(in.height), std::to_string(in.width), tables, result});
    // Our development's samples beside the child's.
    raw_bench_images &im = raw_images();
    std::u16string line = std::u16string(u"raw_develop 0") + raw_hsv_curves_keys;
    arg_list args;
    split_args(&args, line.c_str());
    const transformation_entry *row = find_transformation(u"raw_develop");
    std::string theirs;
    if (!row || !row->run || row->run(im.source, im.output, args.count, args.tokens) ||
        read_whole_file(result, &theirs) || theirs.size() != bytes.size())
        state.SkipWithError("the outputs could not be compared");
    else
        state.counters["differs_by"] = get_largest_rgb48_difference(im.output->output, theirs, true);
    free_args(&args);
}
BENCHMARK(BM_raw_develop_hsv_curves_numpy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_imagemagick_read_only(benchmark::State &state)
{
    time_child(state, {"convert", raw_bench_ppm(), "null:"});
}
BENCHMARK(BM_imagemagick_read_only)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_imagemagick_modulate(benchmark::State &state)
{
    time_child(state, {"convert", raw_bench_ppm(), "-modulate", "110,120,100", "null:"});
}
BENCHMARK(BM_imagemagick_modulate)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_imagemagick_distort_barrel(benchmark::State &state)
{
    time_child(state, {"convert", raw_bench_ppm(), "-distort", "Barrel", "0.0 0.0 -0.03 1.03", "null:"});
}
BENCHMARK(BM_imagemagick_distort_barrel)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

void BM_vips_copy_floor(benchmark::State &state)
{
    const std::string in = get_vips_copy(raw_bench_source(), "raw_bench");
    if (in.empty())
    {
        state.SkipWithError("no vips");
        return;
    }
    time_child(state, {"vips", "copy", in, bench_folder() + "/copy_out.v"});
}
BENCHMARK(BM_vips_copy_floor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_camera_profile_vips(benchmark::State &state)
{
    const std::string in = get_vips_copy(raw_bench_source(), "raw_bench");
    if (in.empty())
    {
        state.SkipWithError("no vips");
        return;
    }
    time_child(state, {"vips", "icc_transform", in, bench_folder() + "/icc_out.v", "srgb", "--input-profile",
                       raw_bench_profile, "--depth", "16"});
}
BENCHMARK(BM_camera_profile_vips)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

#ifdef LUMORA_BENCH_OPENCV
cv::Mat raw_opencv_source()
{
    const pixel_buffer &in = raw_bench_source();
    cv::Mat m(bench_height, bench_width, CV_16UC3);
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(m.ptr(bench_height - 1 - y), in.rows[y], size_t(bench_width) * 6);
    return m;
}

// For scale: to HSV and back in float32, as a curve over HSV needs both ways, without the curves.
void BM_opencv_hsv_float(benchmark::State &state)
{
    cv::Mat f;
    raw_opencv_source().convertTo(f, CV_32FC3, 1.0 / 65535);
    for (auto _ : state)
    {
        cv::Mat hsv, back;
        cv::cvtColor(f, hsv, cv::COLOR_BGR2HSV);
        cv::cvtColor(hsv, back, cv::COLOR_HSV2BGR);
        benchmark::DoNotOptimize(back.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_raw_develop_hsv_curves_opencv_alt_float, BM_opencv_hsv_float)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_opencv_remap_linear(benchmark::State &state)
{
    const cv::Mat source = raw_opencv_source();
    cv::Mat map_x(bench_height, bench_width, CV_32FC1), map_y(bench_height, bench_width, CV_32FC1);
    const double cx = (bench_width - 1) / 2.0, cy = (bench_height - 1) / 2.0;
    for (int y = 0; y < bench_height; y++)
        for (int x = 0; x < bench_width; x++)
        {
            const double u = x - cx, v = y - cy, r2 = (u * u + v * v) / (cy * cy);
            const double f = 1 + 0.03 - 0.03 * r2;
            map_x.at<float>(y, x) = float(cx + f * u);
            map_y.at<float>(y, x) = float(cy + f * v);
        }
    for (auto _ : state)
    {
        cv::Mat out;
        cv::remap(source, out, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_distortion_opencv, BM_opencv_remap_linear)->Unit(benchmark::kMillisecond)->UseRealTime();

// The conversion's own formula from the camera profile (Adobe RGB (1998): a gamma of 563/256 and
// its colorants) into the working space (sRGB: its colorants and curve), in float: the curve
// undone, the two colorant matrices, the sRGB curve, on bands of rows on OpenCV's threads.  Our
// conversion goes through the colour engine's 16-bit table, so the samples differ a little.
void opencv_camera_profile_formula(const cv::Mat &source, const cv::Matx33f &bgr_matrix, cv::Mat *out)
{
    out->create(source.size(), CV_16UC3);
    for_opencv_bands(source.rows, 16,
                     [&](const cv::Range &r, opencv_band_mats &m)
                     {
                         source.rowRange(r).convertTo(m.f, CV_32FC3, 1.0 / 65535);
                         cv::pow(m.f, 563.0 / 256, m.lin);
                         cv::transform(m.lin, m.mixed, bgr_matrix);
                         cv::max(m.mixed, cv::Scalar::all(0), m.clipped);
                         encode_opencv_srgb(m.clipped, m.curved, m.low, m.near);
                         cv::Mat band_out = out->rowRange(r);
                         m.curved.convertTo(band_out, CV_16UC3, 65535);
                     });
}

// Argument: threads (0 all cores, 1 one).
void BM_opencv_camera_profile_formula(benchmark::State &state)
{
    const cv::Mat source = raw_opencv_source();
    cmsHPROFILE a98 = cmsOpenProfileFromFile(raw_bench_profile, "r"), srgb = cmsCreate_sRGBProfile();
    if (!a98 || !srgb)
    {
        state.SkipWithError("no profiles");
        return;
    }
    const cv::Matx33f bgr = get_opencv_bgr_conversion(a98, srgb);
    cmsCloseProfile(a98);
    cmsCloseProfile(srgb);
    const opencv_threads_scope threads(state.range(0) == 1);
    cv::Mat out;
    for (auto _ : state)
    {
        opencv_camera_profile_formula(source, bgr, &out);
        benchmark::DoNotOptimize(out.data);
    }
    // Our conversion's samples beside the peer's, once.
    count_opencv_difference(state, out, convert_bench_camera_profile);
}
BENCHMARK_OPENCV_PEER(BM_camera_profile_opencv, BM_opencv_camera_profile_formula)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// For scale: one 3x3 matrix over the 16-bit samples, without the curves.
void BM_opencv_matrix_3x3(benchmark::State &state)
{
    const cv::Mat source = raw_opencv_source();
    // Adobe RGB (1998) to sRGB, linear light.
    const cv::Matx33f m(1.3983f, -0.3983f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, -0.0429f, 1.0429f);
    for (auto _ : state)
    {
        cv::Mat out;
        cv::transform(source, out, m);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_camera_profile_opencv_alt_matrix, BM_opencv_matrix_3x3)
    ->ArgName("threads")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Vignetting as a multiply by a radial gain image made beforehand (gains in 1/4096).
void BM_opencv_radial_gain(benchmark::State &state)
{
    const cv::Mat source = raw_opencv_source();
    cv::Mat gain(bench_height, bench_width, CV_16UC3);
    const double cx = (bench_width - 1) / 2.0, cy = (bench_height - 1) / 2.0, d2 = cx * cx + cy * cy;
    for (int y = 0; y < bench_height; y++)
        for (int x = 0; x < bench_width; x++)
        {
            const double t = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / d2;
            const auto g = cv::saturate_cast<uint16_t>(4096 / (1 - 0.4 * t + 0.1 * t * t - 0.05 * t * t * t));
            gain.at<cv::Vec3w>(y, x) = cv::Vec3w(g, g, g);
        }
    for (auto _ : state)
    {
        cv::Mat out;
        cv::multiply(source, gain, out, 1.0 / 4096);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER(BM_vignetting_opencv, BM_opencv_radial_gain)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace
