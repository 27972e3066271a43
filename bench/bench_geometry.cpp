// The geometry corrections on the photograph-like 6000 x 4000 picture on all cores: Level's
// turn against OpenCV's warpAffine and libvips' rotate, Lens Distortion against undistort's map
// and remap,
// Chromatic Aberration against two warpAffine and a merge, Magnify and Projection against a
// computed map and remap, and Distort with four points against ImageMagick's Shepards
// distortion (its whole run, beside a plain convert of the same file).  The speed table's rows
// (threads:0 all cores, threads:1 one thread): Lens Distortion against remap with its maps made before
// the timing and made inside each round, Crop turned by 7 degrees against warpAffine; every
// peer both with a fresh output per round and with one made once and reused (_warm).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "foundation/args.h"
#include "framework/transformation_entry.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "image/pixel_primitives.h"
#include "image/row_jobs.h"
#include "image/strip_runner.h"
#include "tests/support/transformation_entries.h"
#include "transformations/geometry/fit_and_level.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

const pixel_buffer &source_of(int64_t bits)
{
    return get_photo_like(bits == 16 ? pixel_type_rgb48 : pixel_type_rgb24);
}

// The 8-bit source as a top-level image for the run entries, made once.
struct geometry_images
{
    image *source = nullptr, *output = nullptr;
};

geometry_images &images()
{
    static geometry_images im;
    if (im.source)
        return im;
    create_image_root();
    create_top_level_image(&im.source, 0, 0, 0, 0, bypass_top_level, u"Source");
    copy_pixel_buffer(&source_of(8), &im.source->output);
    insert_image_after(&im.output, im.source, 1, 0, 0, 0, bypass_active, u"Geometry");
    return im;
}

void run_entry_loop(benchmark::State &state, const char16_t *command, const char16_t *line)
{
    geometry_images &im = images();
    transformation_run_entry entry = run_entry_of(command);
    arg_list args;
    split_args(&args, line);
    for (auto _ : state)
    {
        if (!entry || entry(im.source, im.output, args.count, args.tokens))
            state.SkipWithError("run failed");
        benchmark::ClobberMemory();
    }
    free_args(&args);
}

// ---- ours ------------------------------------------------------------------------------------

// Argument: bits.  2 degrees, the whole turned image.
void BM_level_rotate_image(benchmark::State &state)
{
    const pixel_buffer &in = source_of(state.range(0));
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (rotate_image(&in, &out, 2.0, level_include_all))
            state.SkipWithError("turn failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
}
BENCHMARK(BM_level_rotate_image)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_lens_distortion(benchmark::State &state)
{
    run_entry_loop(state, u"lens_distortion", u"lens_distortion 0 method 1 a3 0.1 a5 -0.05");
}
BENCHMARK(BM_lens_distortion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_chromatic_aberration(benchmark::State &state)
{
    run_entry_loop(state, u"chromatic_aberration", u"chromatic_aberration 0 amountr 0.004 amountb -0.003");
}
BENCHMARK(BM_chromatic_aberration)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_distort_four_points(benchmark::State &state)
{
    run_entry_loop(state, u"distort",
                   u"distort 0 method 0 ncp 4 control_point0 0.2 0.2 0.25 0.2 1 control_point1 0.8 0.2 0.8 0.25 1 "
                   u"control_point2 0.8 0.8 0.75 0.8 1 control_point3 0.2 0.8 0.2 0.75 1");
}
BENCHMARK(BM_distort_four_points)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_magnify(benchmark::State &state)
{
    run_entry_loop(state, u"magnify", u"magnify 0 shape 0 edge 0 radius 1500 factor 0.5");
}
BENCHMARK(BM_magnify)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_projection(benchmark::State &state)
{
    run_entry_loop(state, u"projection", u"projection 0 method 2 normalized_radius 0.5");
}
BENCHMARK(BM_projection)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- speed table -----------------------------------------------------------------------------

// threads:0 all cores, threads:1 one thread.
void BM_table_lens_distortion(benchmark::State &state)
{
    set_processor_count(int32_t(state.range(0)));
    run_entry_loop(state, u"lens_distortion", u"lens_distortion 0 method 1 a3 0.1 a5 -0.05");
    set_processor_count(0);
}
BENCHMARK(BM_table_lens_distortion)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole picture turned by 7 degrees about its centre, corners outside filled.
void BM_table_crop_turned_7(benchmark::State &state)
{
    set_processor_count(int32_t(state.range(0)));
    run_entry_loop(state, u"crop", u"crop 0 nx 6000 ny 4000 cx 0.5 cy 0.5 w 1 h 1 angle 7 proportions 0");
    set_processor_count(0);
}
BENCHMARK(BM_table_crop_turned_7)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same turned rows with their points stepped into arrays and taken by the warps' point-row
// sampler instead of Crop's line sampler: which of the two serves a turn better.
struct turned_points_job
{
    const pixel_buffer *in;
    pixel_buffer *out;
    double c, s;
};
uint8_t turned_point_rows(int32_t first, int32_t last, void *data)
{
    auto *j = static_cast<turned_points_job *>(data);
    const double cx = (j->in->width - 1) / 2.0, cy = (j->in->height - 1) / 2.0;
    const int32_t w = j->out->width;
    std::vector<double> xs(static_cast<size_t>(w)), ys(static_cast<size_t>(w));
    const int black[3] = {0, 0, 0};
    for (int32_t y = first; y <= last; y++)
    {
        const double dy = y - cy, x0 = cx + (-cx) * j->c - dy * j->s, y0 = cy + (-cx) * j->s + dy * j->c;
        for (int32_t i = 0; i < w; i++)
            xs[size_t(i)] = x0 + i * j->c, ys[size_t(i)] = y0 + i * j->s;
        sample_points_rgb24(j->in, xs.data(), ys.data(), w, black, j->out->rows[y]);
    }
    return 0;
}
void BM_turned_rows_by_points(benchmark::State &state)
{
    set_processor_count(int32_t(state.range(0)));
    const pixel_buffer &source = source_of(8);
    pixel_buffer out{};
    alloc_pixel_buffer(&out, pixel_type_rgb24, bench_width, bench_height, 300);
    const double angle = 7 * 3.14159265358979323846 / 180;
    turned_points_job job{&source, &out, std::cos(angle), std::sin(angle)};
    for (auto _ : state)
    {
        run_image_rows(bench_height, turned_point_rows, &job);
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
    set_processor_count(0);
}
BENCHMARK(BM_turned_rows_by_points)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- references ------------------------------------------------------------------------------

#ifdef LUMORA_BENCH_OPENCV
cv::Mat opencv_source(int64_t bits)
{
    const pixel_buffer &in = source_of(bits);
    cv::Mat m(bench_height, bench_width, bits == 16 ? CV_16UC3 : CV_8UC3);
    const size_t bytes = size_t(bench_width) * (bits == 16 ? 6 : 3);
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(m.ptr(bench_height - 1 - y), in.rows[y], bytes);
    return m;
}

// Argument: bits.  The same turn into the same size as Level's, a new output each time.
void BM_opencv_warp_affine(benchmark::State &state)
{
    const cv::Mat source = opencv_source(state.range(0));
    int32_t w, h;
    compute_level_size(bench_width, bench_height, 2.0, level_include_all, &w, &h);
    cv::Mat m = cv::getRotationMatrix2D(cv::Point2f((bench_width - 1) / 2.0f, (bench_height - 1) / 2.0f), -2.0, 1.0);
    m.at<double>(0, 2) += (w - bench_width) / 2.0;
    m.at<double>(1, 2) += (h - bench_height) / 2.0;
    for (auto _ : state)
    {
        cv::Mat out;
        cv::warpAffine(source, out, m, cv::Size(w, h), cv::INTER_LINEAR);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
}
BENCHMARK_OPENCV_PEER(BM_level_rotate_image_opencv, BM_opencv_warp_affine)
    ->Arg(8)
    ->Arg(16)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What undistort does (its development files are not installed here): the distortion map of
// k1, k2 computed on all cores, then remap.
void BM_opencv_undistort(benchmark::State &state)
{
    const cv::Mat source = opencv_source(8);
    const double cx = (bench_width - 1) / 2.0, cy = (bench_height - 1) / 2.0, r = std::hypot(cx, cy);
    for (auto _ : state)
    {
        cv::Mat map_x(bench_height, bench_width, CV_32FC1), map_y(bench_height, bench_width, CV_32FC1);
        cv::parallel_for_(cv::Range(0, bench_height),
                          [&](const cv::Range &rows)
                          {
                              for (int y = rows.start; y < rows.end; y++)
                              {
                                  float *mx = map_x.ptr<float>(y), *my = map_y.ptr<float>(y);
                                  for (int x = 0; x < bench_width; x++)
                                  {
                                      const double u = (x - cx) / r, v = (y - cy) / r, q = u * u + v * v;
                                      const double f = 1 + 0.1 * q - 0.05 * q * q;
                                      mx[x] = float(cx + u * f * r), my[x] = float(cy + v * f * r);
                                  }
                              }
                          });
        cv::Mat out;
        cv::remap(source, out, map_x, map_y, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_lens_distortion_opencv, BM_opencv_undistort)->Unit(benchmark::kMillisecond)->UseRealTime();

// The speed table's peers.  Lens Distortion's law as undistort's map, in OpenCV's rows.
void fill_lens_maps(cv::Mat *map_x, cv::Mat *map_y)
{
    const double cx = (bench_width - 1) / 2.0, cy = (bench_height - 1) / 2.0, r = std::hypot(cx, cy);
    cv::parallel_for_(cv::Range(0, bench_height),
                      [&](const cv::Range &rows)
                      {
                          for (int y = rows.start; y < rows.end; y++)
                          {
                              float *mx = map_x->ptr<float>(y), *my = map_y->ptr<float>(y);
                              for (int x = 0; x < bench_width; x++)
                              {
                                  const double u = (x - cx) / r, v = (y - cy) / r, q = u * u + v * v;
                                  const double f = 1 + 0.1 * q - 0.05 * q * q;
                                  mx[x] = float(cx + u * f * r), my[x] = float(cy + v * f * r);
                              }
                          }
                      });
}

// threads:0 all cores, threads:1 one thread; warm: the maps and the output made once, before the timing.
void run_opencv_lens(benchmark::State &state, bool maps_in_round, bool warm)
{
    cv::setNumThreads(state.range(0) == 1 ? 1 : -1);
    const cv::Mat source = opencv_source(8);
    cv::Mat map_x(bench_height, bench_width, CV_32FC1), map_y(bench_height, bench_width, CV_32FC1), kept;
    fill_lens_maps(&map_x, &map_y);
    if (warm)
        cv::remap(source, kept, map_x, map_y, cv::INTER_LINEAR);
    for (auto _ : state)
    {
        cv::Mat fresh, fresh_x, fresh_y;
        cv::Mat &mx = warm ? map_x : fresh_x, &my = warm ? map_y : fresh_y, &out = warm ? kept : fresh;
        if (maps_in_round)
        {
            if (!warm)
                mx.create(bench_height, bench_width, CV_32FC1), my.create(bench_height, bench_width, CV_32FC1);
            fill_lens_maps(&mx, &my);
        }
        cv::remap(source, out, maps_in_round ? mx : map_x, maps_in_round ? my : map_y, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
    cv::setNumThreads(-1);
}
// The maps made once before the timing (remap alone): beside the peer that makes them per round.
void BM_opencv_remap_lens_alt(benchmark::State &state)
{
    run_opencv_lens(state, false, false);
}
void BM_opencv_remap_lens_alt_warm(benchmark::State &state)
{
    run_opencv_lens(state, false, true);
}
void BM_table_lens_distortion_opencv_fresh(benchmark::State &state)
{
    run_opencv_lens(state, true, false);
}
void BM_table_lens_distortion_opencv_warm(benchmark::State &state)
{
    run_opencv_lens(state, true, true);
}
BENCHMARK(BM_opencv_remap_lens_alt)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_opencv_remap_lens_alt_warm)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_table_lens_distortion_opencv_fresh)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_table_lens_distortion_opencv_warm)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Crop's 7-degree turn: the picture's own size about its centre, corners black.
void run_opencv_turned_7(benchmark::State &state, bool warm)
{
    cv::setNumThreads(state.range(0) == 1 ? 1 : -1);
    const cv::Mat source = opencv_source(8);
    const cv::Mat turn =
        cv::getRotationMatrix2D(cv::Point2f((bench_width - 1) / 2.0f, (bench_height - 1) / 2.0f), 7.0, 1.0);
    cv::Mat kept;
    if (warm)
        cv::warpAffine(source, kept, turn, source.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    for (auto _ : state)
    {
        cv::Mat fresh;
        cv::Mat &out = warm ? kept : fresh;
        cv::warpAffine(source, out, turn, source.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
    cv::setNumThreads(-1);
}
void BM_table_crop_turned_7_opencv_fresh(benchmark::State &state)
{
    run_opencv_turned_7(state, false);
}
void BM_table_crop_turned_7_opencv_warm(benchmark::State &state)
{
    run_opencv_turned_7(state, true);
}
BENCHMARK(BM_table_crop_turned_7_opencv_fresh)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_table_crop_turned_7_opencv_warm)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Red and blue each scaled about the centre, green kept: split, two warps, merge.
void BM_opencv_two_warps_and_merge(benchmark::State &state)
{
    const cv::Mat source = opencv_source(8);
    const double cx = (bench_width - 1) / 2.0, cy = (bench_height - 1) / 2.0;
    auto scale_about = [cx, cy](double e)
    {
        cv::Mat m = cv::Mat::zeros(2, 3, CV_64F);
        m.at<double>(0, 0) = m.at<double>(1, 1) = e;
        m.at<double>(0, 2) = cx * (1 - e);
        m.at<double>(1, 2) = cy * (1 - e);
        return m;
    };
    const cv::Mat red = scale_about(0.996), blue = scale_about(1.003);
    for (auto _ : state)
    {
        std::vector<cv::Mat> planes;
        cv::split(source, planes);
        cv::Mat b, r, out;
        cv::warpAffine(planes[0], b, blue, source.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
        cv::warpAffine(planes[2], r, red, source.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
        cv::merge(std::vector<cv::Mat>{b, planes[1], r}, out);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_chromatic_aberration_opencv, BM_opencv_two_warps_and_merge)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A map computed as a vectorised array program would (one pass per coordinate), then remap.
void BM_opencv_map_and_remap_sphere(benchmark::State &state)
{
    const cv::Mat source = opencv_source(8);
    const double e = std::hypot(double(bench_width), double(bench_height)) * 0.5;
    const double cx = (bench_width - 1) / 2.0, cy = (bench_height - 1) / 2.0;
    for (auto _ : state)
    {
        cv::Mat map_x(bench_height, bench_width, CV_32FC1), map_y(bench_height, bench_width, CV_32FC1);
        cv::parallel_for_(cv::Range(0, bench_height),
                          [&](const cv::Range &rows)
                          {
                              for (int y = rows.start; y < rows.end; y++)
                              {
                                  float *mx = map_x.ptr<float>(y), *my = map_y.ptr<float>(y);
                                  for (int x = 0; x < bench_width; x++)
                                  {
                                      const double gx = x - cx, gy = y - cy, rho = std::hypot(gx, gy);
                                      const double f = rho == 0 ? 0 : e * std::tan(rho / e) / rho;
                                      mx[x] = float(cx + gx * f), my[x] = float(cy + gy * f);
                                  }
                              }
                          });
        cv::Mat out;
        cv::remap(source, out, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255, 255, 255));
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_projection_opencv, BM_opencv_map_and_remap_sphere)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

// Argument: bits.
void BM_level_rotate_image_vips(benchmark::State &state)
{
    const std::string in = get_vips_copy(source_of(state.range(0)), state.range(0) == 16 ? "in16" : "in8");
    if (in.empty())
    {
        state.SkipWithError("libvips's vips program is not installed");
        return;
    }
    time_child(state, {"vips", "rotate", in, bench_folder() + "/out.v", "2"});
}
BENCHMARK(BM_level_rotate_image_vips)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The whole vips run without a filter: its start, reading and writing.
void BM_vips_copy_floor(benchmark::State &state)
{
    const std::string in = get_vips_copy(source_of(state.range(0)), state.range(0) == 16 ? "in16" : "in8");
    if (in.empty())
    {
        state.SkipWithError("libvips's vips program is not installed");
        return;
    }
    time_child(state, {"vips", "copy", in, bench_folder() + "/out.v"});
}
BENCHMARK(BM_vips_copy_floor)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

const std::string &magick_input()
{
    static std::string path;
    if (path.empty())
    {
        path = bench_folder() + "/in8.ppm";
        if (write_bench_pnm(path, source_of(8)))
            path.clear();
    }
    return path;
}

// Four points moved as in BM_distort_four_points, in top-down pixels.
void BM_distort_four_points_magick(benchmark::State &state)
{
    time_child(state, {"convert", magick_input(), "-distort", "Shepards",
                       "1200,3200 1500,3200  4800,3200 4800,3000  4800,800 4500,800  1200,800 1200,1000",
                       bench_folder() + "/out.ppm"});
}
BENCHMARK(BM_distort_four_points_magick)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// The whole convert run without a distortion: reading and writing the same file.
void BM_magick_copy_only(benchmark::State &state)
{
    time_child(state, {"convert", magick_input(), bench_folder() + "/out.ppm"});
}
BENCHMARK(BM_magick_copy_only)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

} // namespace
