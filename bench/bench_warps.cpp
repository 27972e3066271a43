// The warps on the photograph-like 6000 x 4000 picture on all cores, beside their references in
// the same run: OpenCV's warpPerspective and ImageMagick's perspective distortion for Warp,
// the copy floor of the output and libvips' replicate for Tile, OpenCV's bilinear resize for
// Stretch, a numpy map with OpenCV's remap for Spiral, Conformal Mapping, Displace and
// Kaleidoscope, and OpenCV's inverse warpPolar for Fan.  Warp's perspective is a row of the
// speed table (threads:0 all cores, threads:1 one thread) against warpPerspective and against remap
// with its maps made before the timing, each with a fresh output per round and with one made
// once and reused (_warm).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/support/bench_support.h"
#include "foundation/args.h"
#include "framework/transformation_entry.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"
#include "transformations/geometry/tile.h"
#include "transformations/transformation_table.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

// The two image nodes that every command-driven benchmark here shares. A non-null source doubles
// as the mark that the tree has been built, so source must stay null until images() fills it.
struct warp_images
{
    image *source = nullptr, *output = nullptr;
};

// Builds the image tree on the first call and hands back the same pair afterwards. Callers fetch
// it before their timed loop, which keeps the setup and the copying of the picture out of the
// measurement.
warp_images &images()
{
    static warp_images im;
    if (im.source)
        return im;
    // The order matters: the root first, then the source at top level, then the output, which is
    // placed after the source and so needs im.source to be set already.
    create_image_root();
    create_top_level_image(&im.source, 0, 0, 0, 0, bypass_top_level, u"Source");
    copy_pixel_buffer(&get_photo_like(pixel_type_rgb24), &im.source->output);
    insert_image_after(&im.output, im.source, 1, 0, 3, 0, bypass_active, u"Warp");
    return im;
}

// Times one command through the same table of transformations that the command names come from.
// The line is parsed once before the loop, so only the row's run function is measured, each round
// writing to the same output node.
void run_line_loop(benchmark::State &state, const std::u16string &line)
{
    warp_images &im = images();
    // The name is everything up to the first space: "spiral 0 type 0 ..." looks up "spiral". A
    // line without a space is looked up whole, as find then returns npos.
    const transformation_entry *row = find_transformation(line.substr(0, line.find(u' ')).c_str());
    arg_list args;
    // The whole line is split, name included, so args.tokens also holds the command word. The
    // tokens serve every round and are freed after the loop.
    split_args(&args, line.c_str());
    for (auto _ : state)
    {
        // The tests short-circuit from left to right, so an unknown name or a row without a run
        // function is reported as an error and never called. A nonzero result from run counts as
        // failure.
        if (!row || !row->run || row->run(im.source, im.output, args.count, args.tokens))
            state.SkipWithError("run failed");
        benchmark::ClobberMemory();
    }
    free_args(&args);
}

// ---- Lumora ----------------------------------------------------------------------------------

void BM_warp_perspective(benchmark::State &state)
{
    // The corner pairs are fractions of the picture's width and height. opencv_perspective and the
    // ImageMagick benchmark spell out the same four corners, so a change here has to be made there
    // too, or the timings no longer compare the same quadrilateral.
    run_line_loop(state, u"warp 0 warptype 1 ow 1 oh 1 cx0 0.05 cy0 0.1 cx1 0.95 cy1 0 cx2 0.8 cy2 1 cx3 0.2 cy3 0.9");
}
BENCHMARK(BM_warp_perspective)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The processor count outlives this function, so it is put back to 0 (all cores) at the end.
// Otherwise the threads:1 row would leave later benchmarks on one thread.
void BM_table_warp_perspective(benchmark::State &state)
{
    set_processor_count(int32_t(state.range(0)));
    BM_warp_perspective(state);
    set_processor_count(0);
}
BENCHMARK(BM_table_warp_perspective)->ArgName("threads")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A quarter of the picture tiled 2 x 2 with mirrored copies: a 24-megapixel output.
void BM_tile_image(benchmark::State &state)
{
    // 3000 x 2000 pixels, so the 2 x 2 tiling gives 6000 x 4000, as many bytes as the copy floor
    // moves.
    pixel_buffer quarter{};
    alloc_pixel_buffer(&quarter, pixel_type_rgb24, bench_width / 2, bench_height / 2, 72);
    fill_photo_like(&quarter);
    // One run before the timing, so that the output comes from freed blocks as the copy
    // floor's does, not from fresh pages.
    pixel_buffer warm{};
    tile_image(&quarter, &warm, 1, 1, 1, 1);
    free_pixel_buffer(&warm);
    for (auto _ : state)
    {
        // The output starts empty in each round, so its allocation and its release are both part
        // of the measured time, unlike in BM_tile_rows.
        pixel_buffer out{};
        if (tile_image(&quarter, &out, 1, 1, 1, 1))
            state.SkipWithError("tile failed");
        free_pixel_buffer(&out);
    }
    free_pixel_buffer(&quarter);
}
BENCHMARK(BM_tile_image)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same tiling into an output allocated once, as the copy floor writes: the pixel loop alone,
// without the fresh pages a 72 MB allocation maps on every run.
void BM_tile_rows(benchmark::State &state)
{
    pixel_buffer quarter{}, out{};
    alloc_pixel_buffer(&quarter, pixel_type_rgb24, bench_width / 2, bench_height / 2, 72);
    fill_photo_like(&quarter);
    // Halving before doubling gives exactly twice the quarter's size even for an odd picture: a
    // width of 6001 would give 3000 and then 6000.
    alloc_pixel_buffer(&out, pixel_type_rgb24, bench_width / 2 * 2, bench_height / 2 * 2, 72);
    // An untimed run first, so that the output's memory has been written once before the first
    // measured round.
    fill_with_cell(&quarter, 0, 0, quarter.width, quarter.height, 1, 1, &out, u"Tile");
    for (auto _ : state)
    {
        if (fill_with_cell(&quarter, 0, 0, quarter.width, quarter.height, 1, 1, &out, u"Tile"))
            state.SkipWithError("tile failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
    free_pixel_buffer(&quarter);
}
BENCHMARK(BM_tile_rows)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Copies the full 6000 x 4000 picture, 72,000,000 bytes, the size of the tiled output: a lower
// bound to read the two tile timings against.
void BM_tile_copy_floor(benchmark::State &state)
{
    bench_copy_floor(state, get_photo_like(pixel_type_rgb24));
}
BENCHMARK(BM_tile_copy_floor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_stretch_one_and_a_half(benchmark::State &state)
{
    run_line_loop(state, u"stretch 0 direction 0 scale1 1.5 scale2 1.5 scale3 1.5");
}
BENCHMARK(BM_stretch_one_and_a_half)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_spiral(benchmark::State &state)
{
    // The script's spiral branch uses the same 2 and takes half the shorter side as radius r. It
    // turns a point by 2 * (d / r - 1) radians: -2 at the centre, -1 halfway out, 0 at the rim and
    // beyond.
    run_line_loop(state, u"spiral 0 type 0 antialias 1 spin 2 radius 1");
}
BENCHMARK(BM_spiral)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_conformal_mapping(benchmark::State &state)
{
    // The script's counterpart sends a point at distance d from the centre to distance m * m / d,
    // with m = 5999, and wraps the result into the picture. A point 3000 pixels out lands about
    // 11996 away before wrapping.
    run_line_loop(state, u"conformal_mapping 0 code 1 tile 1 antialias 0");
}
BENCHMARK(BM_conformal_mapping)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_displace_circular(benchmark::State &state)
{
    // The two literals join into one line. The script's counterpart applies one fixed change to
    // every pixel: distance times 1 + 0.6 * (0.16 + 0.2 - 0.5) = 0.916, and angle plus 0.24 pi, or
    // 43.2 degrees.
    run_line_loop(state, u"displace 0 method 1 amt1 v1 0.6 -1 1 1 \u2033S\u2033 \u2033S\u2033 \u2033\u2033 amt2 v1 0.6 -1 1 "
                         u"1 \u2033R\u2033 \u2033R\u2033 \u2033\u2033");
}
BENCHMARK(BM_displace_circular)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A square output of about 4000 x 4000: the second point 1999 pixels right of the centre.
void BM_kaleidoscope(benchmark::State &state)
{
    // With n 6 the script folds angles into sectors of 60 degrees and mirrors the second half of
    // each: 50 degrees becomes 10, and -20 becomes 340, then 40, then 20.
    run_line_loop(state, u"kaleidoscope 0 xc 0.5 yc 0.5 xc1 0.8333 yc1 0.5 n 6 style 2");
}
BENCHMARK(BM_kaleidoscope)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_fan_full_circle(benchmark::State &state)
{
    // The OpenCV peer uses the same 4899 as the side of its square. 4899 x 4899 is 24,000,201
    // pixels, close to the 24,000,000 of the source, so the work per pixel can be compared with
    // the other warps.
    run_line_loop(state, u"fan 0 method 1 n 4899");
}
BENCHMARK(BM_fan_full_circle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- references ------------------------------------------------------------------------------

#ifdef LUMORA_BENCH_OPENCV
cv::Mat opencv_source()
{
    const pixel_buffer &in = get_photo_like(pixel_type_rgb24);
    cv::Mat m(bench_height, bench_width, CV_8UC3);
    // The picture's rows run from the bottom up and OpenCV's from the top down, so row 0 goes to
    // row 3999. Without the flip the corners in opencv_perspective would pick another
    // quadrilateral.
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(m.ptr(bench_height - 1 - y), in.rows[y], size_t(bench_width) * 3);
    return m;
}

// The same quadrilateral, in OpenCV's top-down rows, onto the full picture.
cv::Mat opencv_perspective()
{
    // Distances between the first and last pixel, 5999 and 3999, not the sizes. Each y fraction is
    // taken from h because of the flipped rows: the first corner becomes (299.95, 3599.1).
    const double w = bench_width - 1, h = bench_height - 1;
    const cv::Point2f from[4] = {{float(0.05 * w), float(h - 0.1 * h)},
                                 {float(0.95 * w), float(h)},
                                 {float(0.8 * w), 0.0f},
                                 {float(0.2 * w), float(h - 0.9 * h)}};
    const cv::Point2f to[4] = {{0, float(h)}, {float(w), float(h)}, {float(w), 0}, {0, 0}};
    // The output corners come first, so the matrix leads from an output pixel to its source point.
    // Both users depend on this direction: warpPerspective through WARP_INVERSE_MAP, and the remap
    // loop by applying the matrix directly.
    return cv::getPerspectiveTransform(to, from);
}

// threads:0 all cores, threads:1 one thread; warm: the output made once, before the timing.
void run_opencv_warp_perspective(benchmark::State &state, bool warm)
{
    // A negative count gives OpenCV its default number of threads back; the same call at the end
    // undoes the setting for later benchmarks.
    cv::setNumThreads(state.range(0) == 1 ? 1 : -1);
    const cv::Mat source = opencv_source(), m = opencv_perspective();
    // Without WARP_INVERSE_MAP OpenCV would invert the matrix first and warp the wrong way.
    const int flags = int(cv::INTER_LINEAR) | int(cv::WARP_INVERSE_MAP);
    cv::Mat kept;
    if (warm)
        cv::warpPerspective(source, kept, m, source.size(), flags, cv::BORDER_CONSTANT);
    for (auto _ : state)
    {
        cv::Mat fresh;
        // The warm output already has the right size and type, so OpenCV writes into its existing
        // memory. The fresh one is allocated and released within each timed round.
        cv::Mat &out = warm ? kept : fresh;
        cv::warpPerspective(source, out, m, source.size(), flags, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(out.data);
    }
    // Read before the reset below, so that the counter shows the thread count the loop really ran
    // with.
    state.counters["cv_threads"] = cv::getNumThreads();
    cv::setNumThreads(-1);
}
void BM_table_warp_perspective_opencv_fresh(benchmark::State &state)
{
    run_opencv_warp_perspective(state, false);
}
void BM_table_warp_perspective_opencv_warm(benchmark::State &state)
{
    run_opencv_warp_perspective(state, true);
}
BENCHMARK(BM_table_warp_perspective_opencv_fresh)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_table_warp_perspective_opencv_warm)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The perspective's source point of every pixel made once into float maps, then remap.
void run_opencv_remap_perspective(benchmark::State &state, bool warm)
{
    cv::setNumThreads(state.range(0) == 1 ? 1 : -1);
    const cv::Mat source = opencv_source(), m = opencv_perspective();
    // Each map holds 24 million floats, 96 MB, which remap has to read in addition to the picture.
    cv::Mat map_x(bench_height, bench_width, CV_32FC1), map_y(bench_height, bench_width, CV_32FC1), kept;
    for (int y = 0; y < bench_height; y++)
    {
        float *mx = map_x.ptr<float>(y), *my = map_y.ptr<float>(y);
        for (int x = 0; x < bench_width; x++)
        {
            // The perspective divisor, shared by both coordinates. The arithmetic stays in double
            // until the result is stored; output pixel (0, 3999) comes out at about (299.95,
            // 3599.1), the first source corner.
            const double d = m.at<double>(2, 0) * x + m.at<double>(2, 1) * y + m.at<double>(2, 2);
            mx[x] = float((m.at<double>(0, 0) * x + m.at<double>(0, 1) * y + m.at<double>(0, 2)) / d);
            my[x] = float((m.at<double>(1, 0) * x + m.at<double>(1, 1) * y + m.at<double>(1, 2)) / d);
        }
    }
    if (warm)
        cv::remap(source, kept, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    for (auto _ : state)
    {
        cv::Mat fresh;
        cv::Mat &out = warm ? kept : fresh;
        cv::remap(source, out, map_x, map_y, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
    cv::setNumThreads(-1);
}
// Remap with its maps made before the timing: less than the warp does, beside it for scale.
void BM_opencv_remap_perspective_alt(benchmark::State &state)
{
    run_opencv_remap_perspective(state, false);
}
void BM_opencv_remap_perspective_alt_warm(benchmark::State &state)
{
    run_opencv_remap_perspective(state, true);
}
BENCHMARK(BM_opencv_remap_perspective_alt)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_opencv_remap_perspective_alt_warm)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_opencv_resize_one_and_a_half(benchmark::State &state)
{
    const cv::Mat source = opencv_source();
    for (auto _ : state)
    {
        cv::Mat out;
        // Only the width grows, from 6000 to 9000; the height stays at 4000.
        cv::resize(source, out, cv::Size(bench_width * 3 / 2, bench_height), 0, 0, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_stretch_one_and_a_half_opencv, BM_opencv_resize_one_and_a_half)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The disc of Full Circle: the picture as polar strips mapped back onto a square.
void BM_opencv_inverse_warp_polar(benchmark::State &state)
{
    const cv::Mat source = opencv_source();
    for (auto _ : state)
    {
        cv::Mat out;
        // Centre and radius are both 2449, so the disc spans columns 0 to 4898 and touches the
        // edges of the square. The inverse flag makes OpenCV read the source as polar, with the
        // radius along its columns and the angle along its rows. The flags come from different
        // enums, hence the casts.
        cv::warpPolar(source, out, cv::Size(4899, 4899), cv::Point2f(2449, 2449), 2449,
                      int(cv::INTER_LINEAR) | int(cv::WARP_POLAR_LINEAR) | int(cv::WARP_INVERSE_MAP));
        benchmark::DoNotOptimize(out.data);
    }
}
BENCHMARK_OPENCV_PEER(BM_fan_full_circle_opencv, BM_opencv_inverse_warp_polar)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
#endif

// Writes the picture to disk on the first call and returns the same path later. If writing fails
// the path is cleared, so the caller gets an empty string and the next call tries again.
std::string photo_file()
{
    static std::string path;
    if (path.empty())
    {
        path = bench_folder() + "/photo8.ppm";
        if (write_bench_pnm(path, get_photo_like(pixel_type_rgb24)))
            path.clear();
    }
    return path;
}

void BM_imagemagick_distort_perspective(benchmark::State &state)
{
    const double w = bench_width - 1, h = bench_height - 1;
    // ImageMagick takes the pairs as source point, then destination point, the reverse of the
    // order given to getPerspectiveTransform. The first pair reads "299.950000,3599.100000
    // 0,3999.000000".
    const std::string points = std::to_string(0.05 * w) + "," + std::to_string(h - 0.1 * h) + " 0," + std::to_string(h) +
                               " " + std::to_string(0.95 * w) + "," + std::to_string(h) + " " + std::to_string(w) +
                               "," + std::to_string(h) + " " + std::to_string(0.8 * w) + ",0 " + std::to_string(w) +
                               ",0 " + std::to_string(0.2 * w) + "," + std::to_string(h - 0.9 * h) + " 0,0";
    // Black virtual pixels fill what lies outside the picture, as the constant border does in
    // OpenCV. photo_file() is evaluated before the call, so writing the input is not part of the
    // child's run.
    time_child(state, {"convert", photo_file(), "-virtual-pixel", "black", "-distort", "Perspective", points,
                       bench_folder() + "/warped.ppm"});
}
BENCHMARK(BM_imagemagick_distort_perspective)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

// The same program and input with no distortion: what it shows is the cost of starting, reading
// and writing, to be taken off the distortion's time.
void BM_imagemagick_copy(benchmark::State &state)
{
    time_child(state, {"convert", photo_file(), bench_folder() + "/copied.ppm"});
}
BENCHMARK(BM_imagemagick_copy)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_tile_image_vips(benchmark::State &state)
{
    pixel_buffer quarter{};
    alloc_pixel_buffer(&quarter, pixel_type_rgb24, bench_width / 2, bench_height / 2, 72);
    fill_photo_like(&quarter);
    const std::string v = get_vips_copy(quarter, "quarter");
    // The pixels are needed only until get_vips_copy has made its file, so they are released
    // before the early return as well as before the timing.
    free_pixel_buffer(&quarter);
    if (v.empty())
    {
        state.SkipWithError("vips is not installed");
        return;
    }
    // Replicate lays down plain copies, two across and two down, giving the same 6000 x 4000 size
    // but without the mirroring of the tile benchmarks.
    time_child(state, {"vips", "replicate", v, bench_folder() + "/tiled.v", "2", "2"});
}
BENCHMARK(BM_tile_image_vips)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// numpy builds the source map of each warp, OpenCV's remap samples it; the child prints the
// seconds of both, without reading and starting, and their CPU seconds (every thread).
const char *numpy_remap_script = R"(
import sys, time, numpy as np, cv2
h, w, kind = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
img = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(h, w, 3)
start, cpu = time.perf_counter(), time.process_time()
if kind == 'kaleidoscope':
    s = 4000
    y, x = np.mgrid[0:s, 0:s].astype(np.float32)
    x -= s / 2; y -= s / 2
else:
    y, x = np.mgrid[0:h, 0:w].astype(np.float32)
    x -= (w - 1) / 2; y -= (h - 1) / 2
d = np.hypot(x, y)
a = np.arctan2(y, x)
if kind == 'spiral':
    r = (min(w, h) - 1) / 2
    t = np.where(d < r, a + 2 * (d / r - 1), a)
    mx, my = d * np.cos(t) + (w - 1) / 2, d * np.sin(t) + (h - 1) / 2
elif kind == 'conformal':
    m = max(w, h) - 1
    q = np.maximum(x * x + y * y, 1)
    mx = np.mod(x * m * m / q + (w - 1) / 2, w - 1)
    my = np.mod(-y * m * m / q + (h - 1) / 2, h - 1)
elif kind == 'displace':
    f = 1 + 0.6 * (0.4 * 0.4 + 0.2 - 0.5)
    t = a + 0.2 * 2 * np.pi * 0.6
    mx, my = d * f * np.cos(t) + (w - 1) / 2, d * f * np.sin(t) + (h - 1) / 2
else:
    b = 2 * np.pi / 6
    c = np.mod(np.where(a < 0, a + 2 * np.pi, a), b)
    e = np.where(c > b / 2, b - c, c)
    d = d * 0.7071067811865475
    mx, my = (w - 1) / 2 + d * np.cos(e), (h - 1) / 2 + d * np.sin(e)
out = cv2.remap(img, mx.astype(np.float32), my.astype(np.float32), cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT)
print(time.perf_counter() - start, time.process_time() - cpu)
)";

// Runs one branch of the script, chosen by kind. Only the exact word kaleidoscope gets the 4000 x
// 4000 grid, yet any unknown word falls through to the kaleidoscope formula, so a new kind needs
// its own branch in the script.
void BM_numpy_remap(benchmark::State &state, const char *kind)
{
    const pixel_buffer &in = get_photo_like(pixel_type_rgb24);
    const std::string script = bench_folder() + "/remap.py", raw = bench_folder() + "/photo8.raw";
    write_bench_file(script, numpy_remap_script, std::strlen(numpy_remap_script));
    std::string bytes;
    // The last row goes first to give a top-down picture, and only width * 3 bytes of each row are
    // taken. The script reshapes the file to height x width x 3, so any padding would break it.
    for (int32_t y = in.height - 1; y >= 0; y--)
        bytes.append(reinterpret_cast<const char *>(in.rows[y]), size_t(in.width) * 3);
    write_bench_file(raw, bytes.data(), bytes.size());
    // The order must match the script's sys.argv: file, height, width, kind. The script starts its
    // clocks after loading the file and prints elapsed seconds, then CPU seconds.
    time_reported_child(state,
                        {"/usr/bin/python3", script, raw, std::to_string(in.height), std::to_string(in.width), kind});
}
// The captured string becomes the kind argument. The explicit name replaces the default
// BM_numpy_remap/spiral, so that the row carries the name of the benchmark it stands beside plus
// _numpy.
BENCHMARK_CAPTURE(BM_numpy_remap, spiral, "spiral")
    ->Name("BM_spiral_numpy")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_numpy_remap, conformal, "conformal")
    ->Name("BM_conformal_mapping_numpy")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_numpy_remap, displace, "displace")
    ->Name("BM_displace_circular_numpy")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_numpy_remap, kaleidoscope, "kaleidoscope")
    ->Name("BM_kaleidoscope_numpy")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

} // namespace
