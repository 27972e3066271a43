// Color Lookup and Color Curves on a generated 24-megapixel photo on all cores, through their run
// entries as a replay runs them, beside the multi-threaded copy (the floor), OpenCV's LUT and
// its HSV_FULL pair around a LUT in the same process, libvips' maplut run as a child (its copy
// shows the share of starting and file work), and ffmpeg's trilinear lut3d run as a child on the
// same 33³ table (its copy-only run, the null filter, shows its share of decoding and writing).
// The lookup line of 33³ and 65³ tables is also read and written, as every replay and autosave
// does.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "foundation/args.h"
#include "foundation/text_file.h"
#include "image/image_tree.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"
#include "platform/unicode.h"
#include "tests/support/transformation_entries.h"
#include "transformations/color_channels/lookup_table.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

struct lookup_images
{
    image *photo = nullptr;
    image *step = nullptr; // below the photo, with a mask slot and one extra input
};

lookup_images &images(int64_t bits)
{
    static lookup_images eight, sixteen;
    lookup_images &im = bits == 16 ? sixteen : eight;
    if (im.photo)
        return im;
    if (!image_root)
        create_image_root();
    create_top_level_image(&im.photo, 0, 0, 0, 0, bypass_top_level, u"Photo");
    copy_pixel_buffer(&get_photo_like(bits == 16 ? pixel_type_rgb48 : pixel_type_rgb24), &im.photo->output);
    insert_image_after(&im.step, im.photo, 1, 0, 1, 1, bypass_active, u"Step");
    return im;
}

void report_bytes(benchmark::State &state, int64_t bits)
{
    state.SetBytesProcessed(state.iterations() * int64_t(bits / 8) * 6 * bench_width * bench_height);
}

// A look on a grid of n: curved on every axis.
lookup_table make_look(int32_t n)
{
    lookup_table t;
    alloc_lookup_table(&t, 1, n);
    for (int64_t i = 0; i < int64_t(n) * n * n; i++)
    {
        const double r = double(i % n) / (n - 1), g = double(i / n % n) / (n - 1), b = double(i / n / n) / (n - 1);
        t.entries[3 * i] = float(std::pow(r, 0.7) * 0.8 + 0.2 * b * g);
        t.entries[3 * i + 1] = float(0.5 * g + 0.5 * g * g * (1 - r * 0.3));
        t.entries[3 * i + 2] = float(std::sqrt(b) * 0.9 + 0.1 * r);
    }
    return t;
}

std::u16string lookup_line(const lookup_table &t)
{
    std::u16string line = u"color_lookup 0 d " + std::u16string(1, char16_t(u'0' + t.d)) + u" n " +
                          utf8_to_utf16(std::to_string(t.n)) + u" lut";
    for (int64_t i = 0; i < 3 * get_lookup_entry_count(t.d, t.n); i++)
        line += u' ', append_lut_value(&line, t.entries[i]);
    return line;
}

const std::u16string &look_line(int32_t n)
{
    static std::u16string lines[2];
    std::u16string &line = lines[n == 65 ? 1 : 0];
    if (line.empty())
    {
        lookup_table t = make_look(n);
        line = lookup_line(t);
        free_lookup_table(&t);
    }
    return line;
}

// A 1-D table of 256: a gentle S on each channel.
const std::u16string &curve_table_line()
{
    static std::u16string line;
    if (line.empty())
    {
        lookup_table t;
        alloc_lookup_table(&t, 0, 256);
        for (int i = 0; i < 256; i++)
            for (int c = 0; c < 3; c++)
                t.entries[3 * i + c] = float(0.5 - 0.5 * std::cos(M_PI * i / 255.0) * (1.0 - 0.05 * c));
        line = lookup_line(t);
        free_lookup_table(&t);
    }
    return line;
}

void run_line_bench(benchmark::State &state, const char16_t *command, image *input, image *output,
                    const std::u16string &line)
{
    arg_list args;
    split_args(&args, line.c_str());
    transformation_run_entry run = run_entry_of(command);
    for (auto _ : state)
    {
        if (!run || run(input, output, args.count, args.tokens))
            state.SkipWithError("the run failed");
        benchmark::ClobberMemory();
    }
    free_args(&args);
}

// Arguments: bits.
void BM_copy(benchmark::State &state)
{
    bench_copy_floor(state, images(state.range(0)).photo->output);
}
BENCHMARK(BM_copy)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_color_lookup_3d_33(benchmark::State &state)
{
    lookup_images &im = images(state.range(0));
    run_line_bench(state, u"color_lookup", im.photo, im.step, look_line(33));
    report_bytes(state, state.range(0));
}
BENCHMARK(BM_color_lookup_3d_33)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_color_lookup_1d(benchmark::State &state)
{
    lookup_images &im = images(state.range(0));
    run_line_bench(state, u"color_lookup", im.photo, im.step, curve_table_line());
    report_bytes(state, state.range(0));
}
BENCHMARK(BM_color_lookup_1d)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

const char16_t *const rgb_curves_line =
    u"color_curves 0 curve1 3 2 0 0 128 150 255 255 curve2 3 2 0 0 128 120 255 255 curve3 3 2 0 10 128 128 255 250 "
    u"colorspace 2";
const char16_t *const hsv_curves_line =
    u"color_curves 0 curve1 3 2 0 120 128 140 255 128 curve2 3 2 0 0 128 150 255 255 curve3 3 2 0 0 128 150 255 255 "
    u"colorspace 0";

// Arguments: bits, colour space (0 HSV, 2 RGB), threads (0 all cores).
void BM_color_curves(benchmark::State &state)
{
    lookup_images &im = images(state.range(0));
    set_processor_count(int32_t(state.range(2)));
    run_line_bench(state, u"color_curves", im.photo, im.step, state.range(1) == 2 ? rgb_curves_line : hsv_curves_line);
    set_processor_count(0);
    report_bytes(state, state.range(0));
}
BENCHMARK(BM_color_curves)
    ->ArgNames({"", "", "threads"})
    ->Args({8, 2, 0})
    ->Args({16, 2, 0})
    ->Args({8, 0, 0})
    ->Args({8, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The lookup line as a replay reads it (split and parsed, on a 2 x 2 picture) and as an autosave
// writes it (one file through a temporary); the line's bytes in UTF-8 as a counter.
void BM_lookup_line(benchmark::State &state)
{
    static image *small = nullptr, *small_step = nullptr;
    if (!small)
    {
        images(8);
        create_top_level_image(&small, 0, 0, 0, 0, bypass_top_level, u"Small");
        alloc_pixel_buffer(&small->output, pixel_type_rgb24, 2, 2, 72);
        insert_image_after(&small_step, small, 1, 0, 1, 1, bypass_active, u"Small step");
    }
    const std::u16string &line = look_line(int32_t(state.range(0)));
    const std::string path = bench_folder() + "/autosave.workspace";
    const std::u16string wide_path = utf8_to_utf16(path);
    transformation_run_entry run = run_entry_of(u"color_lookup");
    for (auto _ : state)
    {
        arg_list args;
        split_args(&args, line.c_str());
        if (run(small, small_step, args.count, args.tokens) || write_text_file(wide_path.c_str(), line))
            state.SkipWithError("the line did not read or write");
    }
    state.counters["line_bytes"] = double(utf16_to_utf8(line).size());
}
BENCHMARK(BM_lookup_line)->Arg(33)->Arg(65)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef LUMORA_BENCH_OPENCV
const cv::Mat &opencv_photo(int64_t bits)
{
    static cv::Mat eight, sixteen;
    cv::Mat &m = bits == 16 ? sixteen : eight;
    if (!m.empty())
        return m;
    const pixel_buffer &in = images(bits).photo->output;
    m.create(in.height, in.width, bits == 16 ? CV_16UC3 : CV_8UC3);
    const size_t row = size_t(in.width) * 3 * size_t(bits / 8);
    for (int32_t y = 0; y < in.height; y++)
        std::memcpy(m.ptr(in.height - 1 - y), in.rows[y], row);
    return m;
}

cv::Mat opencv_table()
{
    cv::Mat table(1, 256, CV_8UC3);
    for (int i = 0; i < 256; i++)
        table.at<cv::Vec3b>(0, i) = cv::Vec3b(uint8_t(255 - i), uint8_t(i / 2 + 64), uint8_t(i));
    return table;
}

// The 8-bit photo through one table per channel: the 1D lookup.
void BM_opencv_lut(benchmark::State &state)
{
    const cv::Mat &source = opencv_photo(8);
    const cv::Mat table = opencv_table();
    for (auto _ : state)
    {
        cv::Mat out;
        cv::LUT(source, table, out);
        benchmark::DoNotOptimize(out.data);
    }
    state.counters["cv_threads"] = cv::getNumThreads();
    report_bytes(state, 8);
}
BENCHMARK_OPENCV_PEER(BM_color_lookup_1d_opencv, BM_opencv_lut)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// HSV_FULL, one table over the three planes, and back: the HSV curves at 8 bits; arguments as
// the curves' row: bits, colour space, threads.
void BM_opencv_hsv_lut(benchmark::State &state)
{
    const cv::Mat &source = opencv_photo(8);
    const cv::Mat table = opencv_table();
    opencv_threads_scope threads(state.range(2) == 1);
    for (auto _ : state)
    {
        cv::Mat hsv, mapped, out;
        cv::cvtColor(source, hsv, cv::COLOR_BGR2HSV_FULL);
        cv::LUT(hsv, table, mapped);
        cv::cvtColor(mapped, out, cv::COLOR_HSV2BGR_FULL);
        benchmark::DoNotOptimize(out.data);
    }
    report_bytes(state, 8);
}
BENCHMARK_OPENCV_PEER(BM_color_curves_opencv, BM_opencv_hsv_lut)
    ->ArgNames({"", "", "threads"})
    ->Args({8, 0, 0})
    ->Args({8, 0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

void time_child_with(benchmark::State &state, const std::vector<std::string> &args)
{
    for (const std::string &a : args)
        if (a.empty())
        {
            state.SkipWithError("the reference program is not installed");
            return;
        }
    time_child(state, args);
}

std::string vips_photo(int64_t bits)
{
    return get_vips_copy(images(bits).photo->output, bits == 16 ? "photo16" : "photo8");
}

// A 256 x 1 table image for maplut.
std::string vips_table()
{
    const std::string path = bench_folder() + "/table.ppm";
    pixel_buffer table{};
    alloc_pixel_buffer(&table, pixel_type_rgb24, 256, 1, 72);
    for (int i = 0; i < 256; i++)
        table.rows[0][3 * i] = uint8_t(255 - i), table.rows[0][3 * i + 1] = uint8_t(i / 2 + 64),
                      table.rows[0][3 * i + 2] = uint8_t(i);
    write_bench_pnm(path, table);
    free_pixel_buffer(&table);
    return path;
}

void BM_color_lookup_1d_vips(benchmark::State &state)
{
    time_child_with(state, {"vips", "maplut", vips_photo(8), bench_folder() + "/out.v", vips_table()});
}
BENCHMARK(BM_color_lookup_1d_vips)->Arg(8)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_vips_copy_floor(benchmark::State &state)
{
    time_child_with(state, {"vips", "copy", vips_photo(8), bench_folder() + "/out.v"});
}
BENCHMARK(BM_vips_copy_floor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The photo as PPM and the 33³ look as a cube file, for ffmpeg.
std::string ffmpeg_photo(int64_t bits)
{
    const std::string path = bench_folder() + (bits == 16 ? "/photo16.ppm" : "/photo8.ppm");
    static bool written[2] = {};
    if (!written[bits == 16])
        written[bits == 16] = !write_bench_pnm(path, images(bits).photo->output);
    return path;
}

std::string ffmpeg_cube()
{
    const std::string path = bench_folder() + "/look.cube";
    lookup_table t = make_look(33);
    write_cube_file(utf8_to_utf16(path).c_str(), &t, u"Look");
    free_lookup_table(&t);
    return path;
}

// Arguments: bits, 1 for the lut3d filter or 0 for the null filter.
void BM_ffmpeg_lut3d(benchmark::State &state)
{
    const int64_t bits = state.range(0);
    const std::string filter = state.range(1) ? "lut3d=file=" + ffmpeg_cube() + ":interp=trilinear" : "null";
    time_child_with(state, {"ffmpeg", "-v", "error", "-y", "-i", ffmpeg_photo(bits), "-vf", filter, "-pix_fmt",
                            bits == 16 ? "rgb48le" : "rgb24", "-f", "rawvideo", "/dev/null"});
}
BENCHMARK(BM_ffmpeg_lut3d)
    ->Args({8, 1})
    ->Args({8, 0})
    ->Args({16, 1})
    ->Args({16, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

} // namespace
