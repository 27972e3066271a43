// What the benchmarks share: the picture size, a photograph-like picture, the copy floor, and
// reference programs run as children (argument vector, never a shell) and timed from here.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image/pixel_buffer.h"

// Every row times the CPU of the whole process (all its threads) beside its real time: a row's CPU
// time over its real time is the threads it kept busy, which its table label says.
#undef BENCHMARK
#define BENCHMARK(...)                                                                                                 \
    BENCHMARK_PRIVATE_DECLARE(_benchmark_) =                                                                           \
        (::benchmark::internal::RegisterBenchmarkInternal(                                                             \
             new ::benchmark::internal::FunctionBenchmark(#__VA_ARGS__, &__VA_ARGS__))                                 \
             ->MeasureProcessCPUTime())
#undef BENCHMARK_CAPTURE
#define BENCHMARK_CAPTURE(func, test_case_name, ...)                                                                   \
    BENCHMARK_PRIVATE_DECLARE(func) =                                                                                  \
        (::benchmark::internal::RegisterBenchmarkInternal(                                                             \
             new ::benchmark::internal::FunctionBenchmark(#func "/" #test_case_name,                                   \
                                                          [](::benchmark::State &st) { func(st, __VA_ARGS__); }))      \
             ->MeasureProcessCPUTime())

// 24 megapixels, the size the speed goals are set for.
constexpr int32_t bench_width = 6000;
constexpr int32_t bench_height = 4000;

// How a child program runs: its standard output into `output`, else into `stdout_file`, else
// discarded; with `one_thread`, the reference tools are asked to use one thread.  A timed program
// may name its `floor`: the same program's fixed costs alone (its start, reading the same input and
// writing an output of that kind, e.g. a plain copy), run in every round before it and kept as the
// counter "floor_ms" (the mean of the rounds, as the program's own time is), which the table takes
// away from the whole run.
struct child_run
{
    std::string *output = nullptr;
    const char *stdout_file = nullptr;
    bool one_thread = false;
    const std::vector<std::string> *floor = nullptr;
};

// Runs a program and waits for it (a name without '/' is looked up in PATH); true when it could
// not run or exited with a failure.
bool run_child(const std::vector<std::string> &args, const child_run &how = {});

// Times the program's whole run as the benchmark's manual time, and its CPU time (all its threads)
// as the counter "cpu_ms", both the mean of the rounds; skips the benchmark when it fails.
void time_child(benchmark::State &state, const std::vector<std::string> &args, const child_run &how = {});

// The programs run one after the other, timed together as one round.
void time_children(benchmark::State &state, const std::vector<std::vector<std::string>> &programs,
                   const child_run &how = {});

// A child that times its own work: the seconds it prints first on its standard output are the
// round's time, and a second number, when printed, the CPU seconds of that work (all its threads,
// the mean of the rounds as the counter "cpu_ms").
void time_reported_child(benchmark::State &state, const std::vector<std::string> &args);

// A private folder for the run's files, removed with everything in it when the program ends.
const std::string &bench_folder();

// True when the file could not be written whole.
bool write_bench_file(const std::string &path, const void *bytes, size_t size);
// True when the file could not be read.
bool read_whole_file(const std::string &path, std::string *bytes);
// The largest difference of a child's 16-bit RGB samples (rows top-down or, with bottom_up, as
// OpenCV and the scripts that read our files that way keep them) from ours; -1 when their size
// is not ours.
int get_largest_rgb48_difference(const pixel_buffer &ours, const std::string &theirs, bool bottom_up);

// numpy functions for scripts, on int64 planes: to_hsv(b, g, r) gives the 16-bit hue,
// saturation and value, from_hsv(h, s, v) the B, G, R planes back, by our integer formulas.
extern const char *const numpy_hsv16_functions;
// A script's text: its start (sys, time and numpy imported, the picture of h x w 16-bit RGB
// pixels of sys.argv[1] to [3] as img, top row first as the file holds them, and the HSV
// functions), then the body.
std::string numpy_rgb48_script(const char *body);

// Gray or RGB, 8 or 16 bits, as binary PGM/PPM: top row first, R, G, B, big-endian samples.
bool write_bench_pnm(const std::string &path, const pixel_buffer &picture);

// The picture in libvips' own format in the bench folder, made once per name; empty when the
// vips program is not installed or the copy failed.
std::string get_vips_copy(const pixel_buffer &picture, const std::string &name);

// Smooth colour ramps with fine noise, so that every hue, level and edge occurs as in a photo;
// RGB 8 or 16 bits, filled on all cores.
void fill_photo_like(pixel_buffer *picture);

// A photograph-like picture of the benchmark size, made once per pixel type (rgb24, rgb48, or
// gray8 converted from the rgb24 one).
const pixel_buffer &get_photo_like(uint32_t type);

// The floor every pixel loop is measured against: the same bytes copied on all cores into a buffer
// made once, so the figure is the copy and not the page faults of a fresh mapping.
void bench_copy_floor(benchmark::State &state, const pixel_buffer &source);
