// Camera raw and Raw Develop on 24-megapixel pictures on all cores, beside their references in the
// same run: the LibRaw tool developing the same DNG with the same options, a multi-threaded copy,
// OpenCV's cvtColor (float32 HSV) and remap (bilinear), ImageMagick's -modulate and -distort
// Barrel and libvips' icc_transform run as child programs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "color/color_settings.h"
#include "foundation/args.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "platform/unicode.h"
#include "raw/camera_profiles.h"
#include "raw/lens_corrections.h"
#include "raw/raw_reader.h"
#include "tests/support/dng_files.h"
#include "transformations/transformation_table.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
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

void BM_raw_develop_hsv_curves(benchmark::State &state)
{
    time_raw_develop(state, u" curve2 3 2 0 0 128 150 255 255 curve3 3 2 0 0 128 150 255 255");
}
BENCHMARK(BM_raw_develop_hsv_curves)->Unit(benchmark::kMillisecond)->UseRealTime();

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

void BM_camera_profile(benchmark::State &state)
{
    const std::u16string profile = utf8_to_utf16(raw_bench_profile);
    // With colour management off the stage is a copy.
    const int32_t was = color_settings.enabled;
    color_settings.enabled = 1;
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (convert_from_camera_profile(&raw_bench_source(), &out, profile.c_str()))
            state.SkipWithError("the conversion failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
    color_settings.enabled = was;
}
BENCHMARK(BM_camera_profile)->Unit(benchmark::kMillisecond)->UseRealTime();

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

// To HSV and back in float32, as a curve over HSV needs both ways.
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
BENCHMARK_OPENCV_PEER(BM_raw_develop_hsv_curves_opencv, BM_opencv_hsv_float)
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

// The camera profile's conversion as one 3x3 matrix over the 16-bit samples.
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
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER(BM_camera_profile_opencv, BM_opencv_matrix_3x3)->Unit(benchmark::kMillisecond)->UseRealTime();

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
