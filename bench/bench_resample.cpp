// Resampling and quarter turns of a photograph-like 6000 x 4000 RGB 8-bit image on all cores,
// beside the multi-threaded copy of the same bytes (the floor), OpenCV's resize and rotate and
// vips resize on the same pixels.  Each OpenCV peer is named for the row it stands beside.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "image/orientation.h"
#include "image/pixel_buffer.h"
#include "image/pixel_primitives.h"
#include "image/resample.h"
#include "image/row_jobs.h"
#include "image/strip_runner.h"

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace
{

// The count covers the bytes read and the bytes written, at three bytes a pixel, so halving a 6000
// x 4000 picture to 3000 x 2000 gives 3 * (24,000,000 + 6,000,000) = 90 MB a round. Call it after
// the timing loop, because state.iterations() has the number of rounds only then. The cast comes
// before the multiplication to keep the product in 64 bits.
void report_resample_bytes(benchmark::State &state, int64_t out_pixels)
{
    state.SetBytesProcessed(state.iterations() * 3 * (int64_t(bench_width) * bench_height + out_pixels));
}

void BM_resample_copy_floor(benchmark::State &state)
{
    bench_copy_floor(state, get_photo_like(pixel_type_rgb24));
}
BENCHMARK(BM_resample_copy_floor)->Unit(benchmark::kMillisecond)->UseRealTime();

// Times whole-picture resizing by one method. The same output buffer goes to each round and is
// freed once after the loop. BM_table_resample also calls this as a plain function, so it must not
// read state.range(), which the rows registered directly below do not set.
void BM_resample(benchmark::State &state, int method, double parameter, double scale)
{
    const pixel_buffer &source = get_photo_like(pixel_type_rgb24);
    // The casts cut off any fraction: 0.5 gives 3000 x 2000, 2.0 gives 12000 x 8000 and 0.1 gives
    // 600 x 400.
    const int w = int(bench_width * scale), h = int(bench_height * scale);
    pixel_buffer out{};
    for (auto _ : state)
    {
        // A true result means failure here, as it does for the turning functions in
        // BM_orientation.
        if (resample_image(&source, &out, w, h, 300, method, parameter, false))
            state.SkipWithError("resample failed");
        // Makes the compiler treat the written pixels as seen, so that it cannot drop stores whose
        // result is not read here.
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
    report_resample_bytes(state, int64_t(w) * h);
}
BENCHMARK_CAPTURE(BM_resample, half_lanczos3, int(resample_lanczos3), 0.0, 0.5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_resample, double_bicubic, int(resample_bicubic), -0.75, 2.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_resample, half_bilinear, int(resample_bilinear), 0.0, 0.5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The output is only 600 x 400, so nearly the whole byte count is the source: 24,000,000 pixels
// read against 240,000 written.
BENCHMARK_CAPTURE(BM_resample, tenth_bicubic, int(resample_bicubic), -1.0, 0.1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Gray 8-bit to half size, beside OpenCV below.
void BM_resample_gray8(benchmark::State &state, int method)
{
    const pixel_buffer &source = get_photo_like(pixel_type_gray8);
    pixel_buffer out{};
    for (auto _ : state)
    {
        // The parameter is -0.5 for both methods; only the method changes between the two rows.
        if (resample_image(&source, &out, bench_width / 2, bench_height / 2, 300, method, -0.5, false))
            state.SkipWithError("resample failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
}
BENCHMARK_CAPTURE(BM_resample_gray8, half_bilinear, int(resample_bilinear))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_resample_gray8, half_bicubic, int(resample_bicubic))->Unit(benchmark::kMillisecond)->UseRealTime();

// The shrinks of slides and panes: a 24 MP picture into 1800 x 1200 and into a tenth, in RGB 8
// and RGB 16 (OpenCV's area mean of the same sizes below).
void BM_shrink(benchmark::State &state, uint32_t type, int width)
{
    const pixel_buffer &source = get_photo_like(type);
    // The height follows from the width in the picture's own proportions: 1800 * 4000 / 6000 =
    // 1200, and 600 gives 400. BM_opencv_shrink uses the same formula, so a change here must be
    // made there too or the sizes stop matching.
    const int h = int(int64_t(width) * bench_height / bench_width);
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (resample_image(&source, &out, width, h, 300, resample_bilinear, 0, false))
            state.SkipWithError("resample failed");
        benchmark::ClobberMemory();
    }
    // No byte rate is given: report_resample_bytes counts three bytes a pixel, while the rgb48 row
    // has six.
    free_pixel_buffer(&out);
}
BENCHMARK_CAPTURE(BM_shrink, rgb8_slide, pixel_type_rgb24, 1800)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_shrink, rgb16_slide, pixel_type_rgb48, 1800)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_shrink, rgb8_tenth, pixel_type_rgb24, 600)->Unit(benchmark::kMillisecond)->UseRealTime();

// The rows of the speed table: threads 0 runs on all cores, 1 on one thread; each has its OpenCV
// peer below with the same argument.
void BM_table_resample(benchmark::State &state, int method, double parameter, double scale)
{
    // The setting outlives this function, so it is made before BM_resample runs its whole timing
    // loop and put back to 0 afterwards; otherwise the threads:1 run would leave later benchmarks
    // on one thread.
    set_processor_count(int32_t(state.range(0)));
    BM_resample(state, method, parameter, scale);
    set_processor_count(0);
}
// The first variable argument is the row's name and the rest go to the benchmark function. Each
// use registers two runs, threads:0 and threads:1, which the function reads through
// state.range(0). The macro ends without a semicolon so that a use can chain further calls, as the
// _alt rows do with Name.
#define LUMORA_TABLE(name, ...)                                                                                        \
    BENCHMARK_CAPTURE(name, __VA_ARGS__)                                                                               \
        ->Unit(benchmark::kMillisecond)                                                                                \
        ->UseRealTime()                                                                                                \
        ->ArgName("threads")                                                                                           \
        ->Arg(0)                                                                                                       \
        ->Arg(1)
LUMORA_TABLE(BM_table_resample, up2_bilinear, int(resample_bilinear), 0.0, 2.0);
LUMORA_TABLE(BM_table_resample, up2_bicubic, int(resample_bicubic), -0.5, 2.0);
LUMORA_TABLE(BM_table_resample, down2_nearest, int(resample_nearest), 0.0, 0.5);
LUMORA_TABLE(BM_table_resample, down2_bilinear, int(resample_bilinear), 0.0, 0.5);
LUMORA_TABLE(BM_table_resample, down2_bicubic, int(resample_bicubic), -0.5, 0.5);
LUMORA_TABLE(BM_table_resample, down2_lanczos3, int(resample_lanczos3), 0.0, 0.5);

// A rectangle turned by 7 degrees read row by row, as Crop reads it: the image's own size,
// centred, corners outside the image filled.
struct turned_job
{
    const pixel_buffer *in;
    pixel_buffer *out;
    // Cosine and sine of the turning angle, computed once and only read by the row workers.
    double c, s;
};
// Handles the rows first to last, both included. It writes only its own output rows and only reads
// the job, so separate ranges can run at the same time.
uint8_t turned_rows(int32_t first, int32_t last, void *data)
{
    auto *j = static_cast<turned_job *>(data);
    // Pixel centres lie on whole coordinates, so the middle of 6000 x 4000 is (2999.5, 1999.5),
    // not (3000, 2000).
    const double cx = (j->in->width - 1) / 2.0, cy = (j->in->height - 1) / 2.0;
    const int32_t w = j->out->width;
    for (int32_t y = first; y <= last; y++)
    {
        // An output row is a straight line in the source, so only its two ends are rotated about
        // the centre; their offsets are (-cx, dy) and (cx, dy). For row 0, dy is -1999.5 and the 7
        // degree turn puts the left end near (266, -351), outside the image, and the right end
        // near (6220, 380). Using cx for both ends relies on the output being as wide as the
        // input.
        const double dy = y - cy, x0 = cx + (-cx) * j->c - dy * j->s, y0 = cy + (-cx) * j->s + dy * j->c;
        const double x1 = cx + cx * j->c - dy * j->s, y1 = cy + cx * j->s + dy * j->c;
        int a, b;
        // The call takes the addresses of a and b, but nothing here reads them afterwards.
        sample_line_rgb24(j->in, x0, y0, x1, y1, j->out->rows[y], w, 0, 0, 0, &a, &b);
    }
    return 0;
}
void BM_turned_crop(benchmark::State &state)
{
    set_processor_count(int32_t(state.range(0)));
    const pixel_buffer &source = get_photo_like(pixel_type_rgb24);
    pixel_buffer out{};
    // Allocated before the loop, so the rounds time the sampling and not the allocation. The size
    // must equal the source's, because turned_rows derives the ends of its lines from the source
    // width.
    alloc_pixel_buffer(&out, pixel_type_rgb24, bench_width, bench_height, 300);
    const double angle = 7 * 3.14159265358979323846 / 180;
    // The job only points at the source and the output; both must stay alive until the last
    // run_image_rows call has returned.
    turned_job job{&source, &out, std::cos(angle), std::sin(angle)};
    for (auto _ : state)
    {
        run_image_rows(bench_height, turned_rows, &job);
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
    set_processor_count(0);
    report_resample_bytes(state, int64_t(bench_width) * bench_height);
}
BENCHMARK(BM_turned_crop)->Unit(benchmark::kMillisecond)->UseRealTime()->ArgName("threads")->Arg(0)->Arg(1);

// The turning function is passed in, so one loop serves the quarter turns, the half turn and the
// transpose, which share a signature and return true on failure.
void BM_orientation(benchmark::State &state, bool (*turn)(const pixel_buffer *, pixel_buffer *))
{
    const pixel_buffer &source = get_photo_like(pixel_type_rgb24);
    pixel_buffer out{};
    for (auto _ : state)
    {
        if (turn(&source, &out))
            state.SkipWithError("turn failed");
        benchmark::ClobberMemory();
    }
    free_pixel_buffer(&out);
    // A turn keeps the number of pixels even where width and height change places, so the source's
    // size also stands for the output's.
    report_resample_bytes(state, int64_t(bench_width) * bench_height);
}
BENCHMARK_CAPTURE(BM_orientation, rotate_90_cw, rotate_pixel_buffer_90_cw)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_orientation, rotate_90_ccw, rotate_pixel_buffer_90_ccw)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_orientation, rotate_180, rotate_pixel_buffer_180)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_orientation, transpose, transpose_pixel_buffer)->Unit(benchmark::kMillisecond)->UseRealTime();

// vips's whole run on its mapped file: the resize and the write of the result, beside a copy
// that only reads and writes (the floor taken away from it), so that the resize's own share shows
// as the difference.
void BM_vips(benchmark::State &state, const char *kernel)
{
    const std::string in = get_vips_copy(get_photo_like(pixel_type_rgb24), "resample");
    // Checked before anything is started, so a machine without vips gets a skipped row with a
    // reason.
    if (in.empty())
    {
        state.SkipWithError("vips is not installed");
        return;
    }
    const std::string out = bench_folder() + "/resampled.v";
    const std::vector<std::string> floor = {"vips", "copy", in, out};
    // A null kernel picks the plain copy. This must return before state.range(0) is read below,
    // because BM_vips_copy_floor is registered without an argument.
    if (!kernel)
    {
        time_child(state, floor);
        return;
    }
    child_run how;
    // Only threads:1 asks for a single thread; threads:0 leaves the child's default.
    how.one_thread = state.range(0) == 1;
    // This keeps the address of the local vector, which therefore has to live until time_child
    // returns.
    how.floor = &floor;
    time_child(state, {"vips", "resize", in, out, "0.5", "--kernel", kernel}, how);
}
// Beside the table's halvings.
#define LUMORA_VIPS_HALF(capture, kernel)                                                                              \
    BENCHMARK_CAPTURE(BM_vips, capture, kernel)                                                                        \
        ->Name("BM_table_resample_vips/" #capture)                                                                     \
        ->ArgName("threads")                                                                                           \
        ->Arg(0)                                                                                                       \
        ->Arg(1)                                                                                                       \
        ->Unit(benchmark::kMillisecond)                                                                                \
        ->UseManualTime()                                                                                              \
        ->Iterations(5)
// Name replaces the generated name, so this row is listed as BM_table_resample_vips/down2_lanczos3
// and carries the same row name as its table counterpart. The count is fixed at five rounds, and
// the time is the one reported by hand for the child process, not the time spent in this one.
LUMORA_VIPS_HALF(down2_lanczos3, "lanczos3");
LUMORA_VIPS_HALF(down2_bilinear, "linear");
LUMORA_VIPS_HALF(down2_bicubic, "cubic");
LUMORA_VIPS_HALF(down2_nearest, "nearest");
// The null kernel selects the copy-only run, whose time is shown by itself here.
BENCHMARK_CAPTURE(BM_vips, copy, nullptr)
    ->Name("BM_vips_copy_floor")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

#ifdef LUMORA_BENCH_OPENCV
// Each OpenCV peer is named for the row it stands beside (BM_opencv_<row>), fresh with a new
// output each round, warm with one output made before the rounds and reused.
cv::Mat get_opencv_picture(uint32_t type = pixel_type_rgb24)
{
    const pixel_buffer &picture = get_photo_like(type);
    // Any type but gray 8 is taken as three 8-bit channels, so only pixel_type_gray8 and
    // pixel_type_rgb24 fit; a 16-bit picture would have half of each row copied.
    const int channels = type == pixel_type_gray8 ? 1 : 3;
    cv::Mat source(bench_height, bench_width, channels == 1 ? CV_8UC1 : CV_8UC3);
    // The row order is reversed on the way: row 0 of the buffer becomes row 3999 of the Mat. Only
    // the pixel bytes of a row are copied, 18,000 for RGB.
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(source.ptr(bench_height - 1 - y), picture.rows[y], size_t(channels) * bench_width);
    return source;
}

// Threads as the row beside it: threads:1 one thread, else OpenCV's own count.
void opencv_resize_rounds(benchmark::State &state, const cv::Mat &source, cv::Size size, int interpolation, bool warm)
{
    cv::Mat kept;
    // This untimed resize allocates the kept output and touches its memory. Later calls find the
    // size and type already right and write into it again.
    if (warm)
        cv::resize(source, kept, size, 0, 0, interpolation);
    for (auto _ : state)
    {
        // Empty at the start of each round, so a fresh run also pays for allocating the output and
        // releasing it at the end of the round. In a warm run it stays empty and costs next to
        // nothing.
        cv::Mat fresh;
        cv::Mat &out = warm ? kept : fresh;
        // With a size given, the two zero factors tell OpenCV to work out the scales from the
        // sizes.
        cv::resize(source, out, size, 0, 0, interpolation);
        benchmark::DoNotOptimize(out.data);
    }
    // Read here, while the caller's thread setting still holds; BM_table_opencv_resample resets it
    // after this function returns.
    state.counters["cv_threads"] = cv::getNumThreads();
    report_resample_bytes(state, int64_t(size.width) * size.height);
}

void BM_opencv_resample(benchmark::State &state, int interpolation, double scale, bool warm)
{
    // The picture is converted before the timing loop, so the copy into the Mat is not part of the
    // result.
    const cv::Mat source = get_opencv_picture();
    opencv_resize_rounds(state, source, cv::Size(int(bench_width * scale), int(bench_height * scale)), interpolation,
                         warm);
}
// Registers a fresh and a warm run, passing false or true as the last argument. The pasted _warm
// name needs a real function with the same parameters, which is why each peer has a small
// forwarding function: the benchmark's name is taken from the function's.
#define LUMORA_OPENCV_PEER(name, capture, ...)                                                                         \
    BENCHMARK_CAPTURE(name, capture, __VA_ARGS__, false)->Unit(benchmark::kMillisecond)->UseRealTime();                \
    BENCHMARK_CAPTURE(name##_warm, capture, __VA_ARGS__, true)->Unit(benchmark::kMillisecond)->UseRealTime()
void BM_opencv_resample_warm(benchmark::State &state, int interpolation, double scale, bool warm)
{
    BM_opencv_resample(state, interpolation, scale, warm);
}
LUMORA_OPENCV_PEER(BM_opencv_resample, double_bicubic, int(cv::INTER_CUBIC), 2.0);
LUMORA_OPENCV_PEER(BM_opencv_resample, half_bilinear, int(cv::INTER_LINEAR), 0.5);
// Eight taps against the row's six: beside it, not the same work.
BENCHMARK_CAPTURE(BM_opencv_resample, half_lanczos4, int(cv::INTER_LANCZOS4), 0.5, false)
    ->Name("BM_opencv_resample_alt/half_lanczos4")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Registered directly and renamed into the _alt group, with a fresh run only, so that it is not
// read as an exact peer of a row above.
BENCHMARK_CAPTURE(BM_opencv_resample, half_area, int(cv::INTER_AREA), 0.5, false)
    ->Name("BM_opencv_resample_alt/half_area")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The shrinks against OpenCV's area mean of the same sizes.
void BM_opencv_shrink(benchmark::State &state, int width, bool warm)
{
    const cv::Mat source = get_opencv_picture();
    opencv_resize_rounds(state, source, cv::Size(width, int(int64_t(width) * bench_height / bench_width)),
                         cv::INTER_AREA, warm);
}
void BM_opencv_shrink_warm(benchmark::State &state, int width, bool warm)
{
    BM_opencv_shrink(state, width, warm);
}
LUMORA_OPENCV_PEER(BM_opencv_shrink, rgb8_slide, 1800);
LUMORA_OPENCV_PEER(BM_opencv_shrink, rgb8_tenth, 600);

void BM_table_opencv_resample(benchmark::State &state, int interpolation, double scale, bool warm)
{
    // The argument cannot be passed straight through: OpenCV takes 0 as running without threads,
    // while a negative number restores its default count. So threads:0 becomes -1.
    cv::setNumThreads(state.range(0) == 1 ? 1 : -1);
    const cv::Mat source = get_opencv_picture();
    opencv_resize_rounds(state, source, cv::Size(int(bench_width * scale), int(bench_height * scale)), interpolation,
                         warm);
    // The thread count is global to OpenCV, so the default is restored for the peers that do not
    // set it.
    cv::setNumThreads(-1);
}
void BM_table_opencv_resample_warm(benchmark::State &state, int interpolation, double scale, bool warm)
{
    BM_table_opencv_resample(state, interpolation, scale, warm);
}
// Each use gives four runs: fresh and warm, each with threads:0 and threads:1.
#define LUMORA_TABLE_PEER(capture, ...)                                                                                \
    LUMORA_TABLE(BM_table_opencv_resample, capture, __VA_ARGS__, false);                                               \
    LUMORA_TABLE(BM_table_opencv_resample_warm, capture, __VA_ARGS__, true)
LUMORA_TABLE_PEER(up2_bilinear, int(cv::INTER_LINEAR), 2.0);
LUMORA_TABLE_PEER(up2_bicubic, int(cv::INTER_CUBIC), 2.0);
LUMORA_TABLE_PEER(down2_nearest, int(cv::INTER_NEAREST), 0.5);
LUMORA_TABLE_PEER(down2_bilinear, int(cv::INTER_LINEAR), 0.5);
LUMORA_TABLE_PEER(down2_bicubic, int(cv::INTER_CUBIC), 0.5);
// Not the same work as the rows beside them: eight taps against six, and the area mean.
LUMORA_TABLE(BM_table_opencv_resample, down2_lanczos4, int(cv::INTER_LANCZOS4), 0.5, false)
    ->Name("BM_table_opencv_resample_alt/down2_lanczos4");
// Chaining Name here works because LUMORA_TABLE leaves off its final semicolon.
LUMORA_TABLE(BM_table_opencv_resample, down2_area, int(cv::INTER_AREA), 0.5, false)
    ->Name("BM_table_opencv_resample_alt/down2_area");

void BM_opencv_resample_gray8(benchmark::State &state, int interpolation, bool warm)
{
    const cv::Mat source = get_opencv_picture(pixel_type_gray8);
    opencv_resize_rounds(state, source, cv::Size(bench_width / 2, bench_height / 2), interpolation, warm);
}
void BM_opencv_resample_gray8_warm(benchmark::State &state, int interpolation, bool warm)
{
    BM_opencv_resample_gray8(state, interpolation, warm);
}
LUMORA_OPENCV_PEER(BM_opencv_resample_gray8, half_bilinear, int(cv::INTER_LINEAR));
LUMORA_OPENCV_PEER(BM_opencv_resample_gray8, half_bicubic, int(cv::INTER_CUBIC));

void opencv_turned_rounds(benchmark::State &state, bool warm)
{
    // Reads the threads argument, so both turned-crop peers must be registered with one.
    cv::setNumThreads(state.range(0) == 1 ? 1 : -1);
    const cv::Mat source = get_opencv_picture();
    // The same centre and 7 degrees as in turned_rows, at scale 1. warpAffine inverts this matrix
    // itself to find the source position of each output pixel.
    const cv::Mat turn =
        cv::getRotationMatrix2D(cv::Point2f((bench_width - 1) / 2.0f, (bench_height - 1) / 2.0f), 7.0, 1.0);
    // Allocated with the result's size and type, so warpAffine writes into it without allocating;
    // unlike in the resize rounds, no call is made before the loop.
    cv::Mat kept(source.size(), source.type());
    for (auto _ : state)
    {
        cv::Mat fresh;
        cv::Mat &out = warm ? kept : fresh;
        // No border colour is given, so the corners outside the picture take OpenCV's default of
        // zero.
        cv::warpAffine(source, out, turn, source.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(out.data);
    }
    cv::setNumThreads(-1);
    report_resample_bytes(state, int64_t(bench_width) * bench_height);
}
void BM_opencv_turned_crop(benchmark::State &state)
{
    opencv_turned_rounds(state, false);
}
void BM_opencv_turned_crop_warm(benchmark::State &state)
{
    opencv_turned_rounds(state, true);
}
BENCHMARK(BM_opencv_turned_crop)->Unit(benchmark::kMillisecond)->UseRealTime()->ArgName("threads")->Arg(0)->Arg(1);
BENCHMARK(BM_opencv_turned_crop_warm)->Unit(benchmark::kMillisecond)->UseRealTime()->ArgName("threads")->Arg(0)->Arg(1);

void BM_opencv_orientation(benchmark::State &state, bool warm)
{
    const cv::Mat source = get_opencv_picture();
    // Rows and columns are swapped, 6000 rows of 4000 pixels, to match the turned result. With the
    // source's own shape, the first cv::rotate would have to allocate again.
    cv::Mat kept(source.cols, source.rows, source.type());
    for (auto _ : state)
    {
        cv::Mat fresh;
        cv::Mat &out = warm ? kept : fresh;
        cv::rotate(source, out, cv::ROTATE_90_CLOCKWISE);
        benchmark::DoNotOptimize(out.data);
    }
    report_resample_bytes(state, int64_t(bench_width) * bench_height);
}
// Exists only to give the warm run its own name; the work is done by the function it calls.
void BM_opencv_orientation_warm(benchmark::State &state, bool warm)
{
    BM_opencv_orientation(state, warm);
}
BENCHMARK_CAPTURE(BM_opencv_orientation, rotate_90_cw, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_opencv_orientation_warm, rotate_90_cw, true)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace
