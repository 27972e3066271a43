// Whole-buffer pixel kernels on generated 6000 x 4000 buffers, beside a multi-threaded copy of
// the same bytes (alloc + copy, as copy_pixel_buffer does it) as the floor.

#include "bench/support/bench_support.h"
#include "image/orientation.h"
#include "image/pixel_buffer.h"
#include "image/pixel_convert.h"
#include "image/point_samplers.h"
#include "image/rect_copy.h"
#include "image/resample.h"
#include "image/row_jobs.h"
#include "image/strip_runner.h"

#include <benchmark/benchmark.h>

#include <cstring>

#ifdef LUMORA_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include "bench/support/bench_opencv.h"
#endif

namespace
{

// Owns one pixel_buffer for a scope. Clearing it first gives the destructor a defined empty buffer
// to free when no kernel ever allocated into it, and gives source_of the null rows it tests for.
struct bench_buffer
{
    pixel_buffer b;
    bench_buffer() { clear_pixel_buffer(&b); }
    ~bench_buffer() { free_pixel_buffer(&b); }
};

// Row callback for run_image_rows: first and last are both included, and 0 reports success.
uint8_t fill_rows(int32_t first, int32_t last, void *data)
{
    auto *b = static_cast<pixel_buffer *>(data);
    for (int32_t y = first; y <= last; y++)
    {
        // The seed depends on the row number alone, so the picture has the same bytes however the
        // rows are divided among threads. Row 0 starts from s = 1, and its first byte comes out as
        // 60.
        uint32_t s = uint32_t(y) * 2654435761u + 1;
        for (int32_t i = 0; i < b->row_bytes; i++)
        {
            s = s * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of such a generator repeat quickly: the
            // lowest byte alone has a cycle of at most 256 steps.
            b->rows[y][i] = uint8_t(s >> 24);
        }
    }
    return 0;
}

// Generated once per type and kept for the whole run.
const pixel_buffer *source_of(uint32_t type)
{
    // Indexed directly by pixel type, so a type must be below 8. Callers share these buffers and
    // get them const: a kernel that wrote to its input would change what later rows measure.
    static bench_buffer buffers[8];
    pixel_buffer *b = &buffers[type].b;
    // Null rows mean this type has not been asked for yet. Callers fetch the source before their
    // timed loop, so generating it is not measured.
    if (!b->rows)
    {
        if (alloc_pixel_buffer(b, type, bench_width, bench_height, 300))
            return nullptr;
        run_image_rows(bench_height, fill_rows, b);
    }
    return b;
}

// Counts bytes read plus bytes written. For 6000 x 4000 RGB 8-bit to gray, with unpadded rows,
// that is 72,000,000 + 24,000,000 per pass. Call it after the loop, when the kernel has given the
// output its size. The whole input is counted even for a kernel that reads only part of it, such
// as view_op.
void report_bytes(benchmark::State &state, const pixel_buffer *in, const pixel_buffer *out)
{
    int64_t bytes = int64_t(in->row_bytes) * in->height + int64_t(out->row_bytes) * out->height;
    state.SetBytesProcessed(state.iterations() * bytes);
}

// Floor: allocate and copy the same bytes on all cores.
void bench_copy(benchmark::State &state, uint32_t type)
{
    bench_copy_floor(state, *source_of(type));
}

// The copy without allocation: the machine's bandwidth.
struct memcpy_job
{
    const pixel_buffer *in;
    pixel_buffer *out;
};
// Copies the input's row_bytes into each output row, so both buffers must have the same type and
// width. Going row by row, it does not need the rows to be adjacent in memory.
uint8_t memcpy_rows(int32_t first, int32_t last, void *data)
{
    auto *job = static_cast<memcpy_job *>(data);
    for (int32_t y = first; y <= last; y++)
        std::memcpy(job->out->rows[y], job->in->rows[y], size_t(job->in->row_bytes));
    return 0;
}
void bench_copy_preallocated(benchmark::State &state, uint32_t type)
{
    const pixel_buffer *in = source_of(type);
    bench_buffer out;
    // Allocated before the loop, which is the difference from bench_copy.
    alloc_pixel_buffer(&out.b, type, bench_width, bench_height, 300);
    memcpy_job job{in, &out.b};
    for (auto _ : state)
    {
        run_image_rows(bench_height, memcpy_rows, &job);
        // Makes the compiler treat the written pixels as observed, so the work cannot be dropped.
        benchmark::ClobberMemory();
    }
    report_bytes(state, in, &out.b);
}

using convert_op = bool (*)(const pixel_buffer *, pixel_buffer *);

// Times any kernel of the convert_op shape. The output starts empty because the kernel decides its
// type and size: a transpose turns 6000 x 4000 into 4000 x 6000. The same output is handed to
// every pass without being freed in between.
void bench_op(benchmark::State &state, uint32_t type, convert_op op)
{
    const pixel_buffer *in = source_of(type);
    bench_buffer out;
    for (auto _ : state)
    {
        // These kernels return true on failure, not on success.
        if (op(in, &out.b))
            state.SkipWithError("kernel failed");
        benchmark::ClobberMemory();
    }
    report_bytes(state, in, &out.b);
}

// Fixes the extra arguments of add_fringe so that it fits convert_op.
bool fringe_op(const pixel_buffer *in, pixel_buffer *out)
{
    return add_fringe(in, out, 8, 8, false);
}

// A 1:1 view of a 2560 x 1440 screen over the image's top right corner, partly past its edges.
bool view_op(const pixel_buffer *in, pixel_buffer *out)
{
    // The start is (4000, 2800) and the far corner, which is included, is (6559, 4239). So 560
    // columns and 240 rows of the view lie outside the picture.
    const int32_t x0 = in->width - 2000, y0 = in->height - 1200;
    return extract_rect8(in, nullptr, x0, y0, x0 + 2559, y0 + 1439, out, nullptr);
}

// A layout panel's cache: nearest neighbour to a quarter of each side, on the calling thread.
bool nearest_quarter_op(const pixel_buffer *in, pixel_buffer *out)
{
    return resample_image_nearest(in, out, in->width / 4, in->height / 4);
}

// Shared by all strips without a lock: the input is only read, and each strip writes only its own
// output rows.
struct sampler_job
{
    const pixel_buffer *in;
    pixel_buffer *out;
};
uint8_t sample_rows(int32_t first, int32_t last, void *data)
{
    auto *job = static_cast<sampler_job *>(data);
    for (int32_t y = first; y <= last; y++)
    {
        uint8_t *o = job->out->rows[y];
        // The step just under 1 shifts the fraction from pixel to pixel (0.37, 1.3693, ...), so
        // the blend weights keep changing. The last position, 5999 * 0.9993 + 0.37 = 5995.17,
        // still has both neighbours inside the picture.
        double sy = y * 0.9993 + 0.37;
        for (int32_t x = 0; x < job->out->width; x++)
        {
            int r, g, b;
            sample_rgb24(job->in, x * 0.9993 + 0.37, sy, &r, &g, &b, 0, 0, 0);
            // The sampler hands back red, green, blue, while the buffer stores blue first.
            o[3 * x] = uint8_t(b), o[3 * x + 1] = uint8_t(g), o[3 * x + 2] = uint8_t(r);
        }
    }
    return 0;
}
// A bilinear resample of the whole image at fractional positions.
bool bilinear_op(const pixel_buffer *in, pixel_buffer *out)
{
    // Runs on every pass, so the allocation call is part of the measured time.
    if (alloc_pixel_buffer(out, pixel_type_rgb24, in->width, in->height, in->resolution))
        return true;
    sampler_job job{in, out};
    return run_image_rows(out->height, sample_rows, &job) != 0;
}

// Real time is used because the work is spread over worker threads, which the calling thread's CPU
// time would miss. The first argument after the name is the row's label, the rest go to the
// function.
#define LUMORA_BENCH(name, ...)                                                                                        \
    BENCHMARK_CAPTURE(name, __VA_ARGS__)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0)

LUMORA_BENCH(bench_copy_preallocated, floor_memcpy_gray8, pixel_type_gray8);
LUMORA_BENCH(bench_copy_preallocated, floor_memcpy_rgb24, pixel_type_rgb24);
LUMORA_BENCH(bench_copy_preallocated, floor_memcpy_rgb48, pixel_type_rgb48);
LUMORA_BENCH(bench_copy, floor_gray8, pixel_type_gray8);
LUMORA_BENCH(bench_copy, floor_rgb24, pixel_type_rgb24);
LUMORA_BENCH(bench_copy, floor_rgb48, pixel_type_rgb48);

LUMORA_BENCH(bench_op, rgb48_to_rgb24, pixel_type_rgb48, convert_rgb48_to_rgb24);
LUMORA_BENCH(bench_op, rgb24_to_rgb48, pixel_type_rgb24, convert_rgb24_to_rgb48);
LUMORA_BENCH(bench_op, rgb24_to_gray8, pixel_type_rgb24, convert_rgb24_to_gray8);
LUMORA_BENCH(bench_op, gray8_to_rgb24, pixel_type_gray8, convert_gray8_to_rgb24);
#ifdef LUMORA_BENCH_OPENCV
// OpenCV's conversions of the same bytes.
void bench_opencv_color(benchmark::State &state, uint32_t type, int code)
{
    // Type must be gray 8-bit or RGB 8-bit: anything else would get a one-channel Mat, too narrow
    // for the rows copied into it.
    const pixel_buffer *in = source_of(type);
    // The generated buffer's rows are contiguous within a chunk; copy into one Mat.
    cv::Mat source(in->height, in->width, type == pixel_type_rgb24 ? CV_8UC3 : CV_8UC1);
    for (int32_t y = 0; y < in->height; y++)
        std::memcpy(source.ptr(y), in->rows[y], size_t(in->row_bytes));
    // OpenCV's thread count is process-wide, so it is put back to the default here whatever an
    // earlier row chose.
    cv::setNumThreads(-1);
    for (auto _ : state)
    {
        // Declared inside the loop so that every pass allocates a new output.
        cv::Mat out;
        cv::cvtColor(source, out, code);
        benchmark::DoNotOptimize(out.data);
    }
}
// Ends without a semicolon so that a row can chain further settings, as the gray rows do with
// their thread counts.
#define LUMORA_BENCH_OPENCV_PEER(name, capture, ...)                                                                   \
    BENCHMARK_OPENCV_PEER_CAPTURE(name, capture, __VA_ARGS__)                                                          \
        ->Unit(benchmark::kMillisecond)                                                                                \
        ->UseRealTime()                                                                                                \
        ->MinTime(1.0)
// The BGR codes match the blue-first byte order of the buffers.
LUMORA_BENCH_OPENCV_PEER(bench_op_opencv, rgb24_to_gray8, bench_opencv_color, pixel_type_rgb24, cv::COLOR_BGR2GRAY);
LUMORA_BENCH_OPENCV_PEER(bench_op_opencv, gray8_to_rgb24, bench_opencv_color, pixel_type_gray8, cv::COLOR_GRAY2BGR);
#endif
// Gray 8-bit one-pass kernels into a new output on all cores (threads:0) and on one thread,
// beside the reused-buffer copy and OpenCV making a new output of the same bytes.
void bench_gray_op(benchmark::State &state, convert_op op)
{
    // The count is also process-wide: it must be set before the kernel runs and returned to 0, all
    // cores, afterwards, or the rows that follow would run on one thread.
    set_processor_count(int32_t(state.range(0)));
    bench_op(state, pixel_type_gray8, op);
    set_processor_count(0);
}
void bench_gray_memcpy(benchmark::State &state)
{
    set_processor_count(int32_t(state.range(0)));
    bench_copy_preallocated(state, pixel_type_gray8);
    set_processor_count(0);
}
// A function registered here must read state.range(0), which receives the 0 or 1.
#define LUMORA_BENCH_THREADS(name, ...)                                                                                \
    BENCHMARK_CAPTURE(name, __VA_ARGS__)                                                                               \
        ->Unit(benchmark::kMillisecond)                                                                                \
        ->UseRealTime()                                                                                                \
        ->MinTime(1.0)                                                                                                 \
        ->ArgName("threads")                                                                                           \
        ->Arg(0)                                                                                                       \
        ->Arg(1)
BENCHMARK(bench_gray_memcpy)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1);
LUMORA_BENCH_THREADS(bench_gray_op, copy_gray8, copy_pixel_buffer);
LUMORA_BENCH_THREADS(bench_gray_op, invert_gray8, invert_pixel_buffer);
LUMORA_BENCH_THREADS(bench_gray_op, mirror_gray8, mirror_pixel_buffer);
#ifdef LUMORA_BENCH_OPENCV
enum class cv_op
{
    copy,
    invert,
    mirror
};
void bench_opencv_gray(benchmark::State &state, cv_op op)
{
    const pixel_buffer *in = source_of(pixel_type_gray8);
    cv::Mat source(in->height, in->width, CV_8UC1);
    for (int32_t y = 0; y < in->height; y++)
        std::memcpy(source.ptr(y), in->rows[y], size_t(in->row_bytes));
    // 0 is mapped to -1 and not passed on, because OpenCV takes 0 as a request to run without
    // threads, the opposite of what threads:0 means here.
    cv::setNumThreads(state.range(0) == 1 ? 1 : -1);
    for (auto _ : state)
    {
        cv::Mat out;
        switch (op)
        {
        // clone copies the pixels; a plain assignment would only share them and time nothing.
        case cv_op::copy: out = source.clone(); break;
        case cv_op::invert: cv::bitwise_not(source, out); break;
        // Flip code 1 reverses each row left to right, the counterpart of mirror_pixel_buffer.
        case cv_op::mirror: cv::flip(source, out, 1); break;
        }
        benchmark::DoNotOptimize(out.data);
    }
    cv::setNumThreads(-1);
}
// The thread arguments are added here because the peer macro sets none and bench_opencv_gray reads
// state.range(0).
LUMORA_BENCH_OPENCV_PEER(bench_gray_op_opencv, copy_gray8, bench_opencv_gray, cv_op::copy)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1);
LUMORA_BENCH_OPENCV_PEER(bench_gray_op_opencv, invert_gray8, bench_opencv_gray, cv_op::invert)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1);
LUMORA_BENCH_OPENCV_PEER(bench_gray_op_opencv, mirror_gray8, bench_opencv_gray, cv_op::mirror)
    ->ArgName("threads")
    ->Arg(0)
    ->Arg(1);
#endif
LUMORA_BENCH(bench_op, invert_rgb24, pixel_type_rgb24, invert_pixel_buffer);
LUMORA_BENCH(bench_op, mirror_rgb24, pixel_type_rgb24, mirror_pixel_buffer);
LUMORA_BENCH(bench_op, rotate_180_rgb24, pixel_type_rgb24, rotate_pixel_buffer_180);
LUMORA_BENCH(bench_op, flip_rgb24, pixel_type_rgb24, flip_pixel_buffer);
LUMORA_BENCH(bench_op, transpose_rgb24, pixel_type_rgb24, transpose_pixel_buffer);
LUMORA_BENCH(bench_op, rotate_90_cw_rgb24, pixel_type_rgb24, rotate_pixel_buffer_90_cw);
LUMORA_BENCH(bench_op, transverse_rgb24, pixel_type_rgb24, transverse_pixel_buffer);
LUMORA_BENCH(bench_op, rotate_90_ccw_rgb24, pixel_type_rgb24, rotate_pixel_buffer_90_ccw);
LUMORA_BENCH(bench_op, add_fringe_rgb24, pixel_type_rgb24, fringe_op);
LUMORA_BENCH(bench_op, view_rgb48, pixel_type_rgb48, view_op);
// The output is 1500 x 1000, yet the reported rate still counts the full 72,000,000 input bytes,
// so compare this row by time and not by throughput.
LUMORA_BENCH(bench_op, nearest_quarter_rgb24, pixel_type_rgb24, nearest_quarter_op);
LUMORA_BENCH(bench_op, bilinear_rgb24, pixel_type_rgb24, bilinear_op);

} // namespace
