// JPEG decoding and writing of a generated 24-megapixel picture, beside the reference tools on
// the same files, each on one thread: libvips' jpegload (into memory, then a copy) and
// ImageMagick's decode, and cjpeg at quality 90.  The tools' times include starting the
// program, measured on its own as *_start.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "files/wic_reader.h"
#include "files/wic_writers.h"
#include "platform/unicode.h"

namespace
{

// The reference tools run on one thread, as the decoder and writer measured here do.
const child_run one_thread = {.one_thread = true};

// A photograph-like picture: smooth shading, edges and fine texture.
const pixel_buffer *get_picture()
{
    static pixel_buffer picture = {};
    if (picture.rows)
        return &picture;
    if (alloc_pixel_buffer(&picture, pixel_type_rgb24, bench_width, bench_height, 300))
        return nullptr;
    for (int32_t y = 0; y < bench_height; y++)
    {
        uint8_t *row = picture.rows[y];
        uint32_t noise = uint32_t(y) * 2654435761u + 1;
        for (int32_t x = 0; x < bench_width; x++)
        {
            noise = noise * 1664525u + 1013904223u;
            const double shade = 0.5 + 0.25 * std::sin(x * 0.0021) + 0.2 * std::cos(y * 0.0017 + x * 0.0005);
            const int edge = ((x / 370 + y / 290) & 1) * 30;
            const int grain = int(noise >> 28) - 8;
            for (int c = 0; c < 3; c++)
            {
                const int v = int(shade * (150 + 40 * c)) + edge + grain + c * 10;
                row[3 * x + c] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    return &picture;
}

const std::string &get_jpeg_path()
{
    static std::string path;
    if (path.empty())
    {
        path = bench_folder() + "/picture.jpg";
        write_jpeg_file(utf8_to_utf16(path).c_str(), get_picture(), true, 90, jpeg_chroma_420);
    }
    return path;
}

const std::string &get_ppm_path()
{
    static std::string path;
    if (path.empty())
    {
        path = bench_folder() + "/picture.ppm";
        write_bench_pnm(path, *get_picture());
    }
    return path;
}

void decode_jpeg(benchmark::State &state)
{
    const std::u16string path = utf8_to_utf16(get_jpeg_path());
    for (auto _ : state)
    {
        pixel_buffer buffer = {};
        if (read_wic_image(path.c_str(), &buffer, nullptr))
            state.SkipWithError("the read failed");
        benchmark::DoNotOptimize(buffer.rows);
        free_pixel_buffer(&buffer);
    }
}
BENCHMARK(decode_jpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

void vips_jpegload_copy(benchmark::State &state)
{
    // Decoded whole into memory, then copied to a memory image.
    time_child(state, {"vips", "copy", get_jpeg_path() + "[access=sequential]", bench_folder() + "/copy.v"},
               one_thread);
}
BENCHMARK(vips_jpegload_copy)->Unit(benchmark::kMillisecond)->UseManualTime();

void vips_jpegload_avg(benchmark::State &state)
{
    // Decoded in sequence and reduced to one number: the decoder alone.
    time_child(state, {"vips", "avg", get_jpeg_path() + "[access=sequential]"}, one_thread);
}
BENCHMARK(vips_jpegload_avg)->Unit(benchmark::kMillisecond)->UseManualTime();

void vips_start(benchmark::State &state)
{
    time_child(state, {"vips", "--version"}, one_thread);
}
BENCHMARK(vips_start)->Unit(benchmark::kMillisecond)->UseManualTime();

void imagemagick_decode(benchmark::State &state)
{
    time_child(state, {"convert", "-limit", "thread", "1", get_jpeg_path(), "null:"}, one_thread);
}
BENCHMARK(imagemagick_decode)->Unit(benchmark::kMillisecond)->UseManualTime();

void imagemagick_start(benchmark::State &state)
{
    time_child(state, {"convert", "-limit", "thread", "1", "-size", "1x1", "xc:gray", "null:"}, one_thread);
}
BENCHMARK(imagemagick_start)->Unit(benchmark::kMillisecond)->UseManualTime();

void write_jpeg_q90(benchmark::State &state)
{
    const std::u16string path = utf8_to_utf16(bench_folder() + "/written.jpg");
    const pixel_buffer *picture = get_picture();
    for (auto _ : state)
        if (write_jpeg_file(path.c_str(), picture, true, 90, jpeg_chroma_420) != outcome::ok)
            state.SkipWithError("the write failed");
}
BENCHMARK(write_jpeg_q90)->Unit(benchmark::kMillisecond)->UseRealTime();

void cjpeg_q90(benchmark::State &state)
{
    const std::string output = bench_folder() + "/cjpeg.jpg";
    time_child(state, {"cjpeg", "-quality", "90", get_ppm_path()}, {.stdout_file = output.c_str(), .one_thread = true});
}
BENCHMARK(cjpeg_q90)->Unit(benchmark::kMillisecond)->UseManualTime();

void cjpeg_start(benchmark::State &state)
{
    time_child(state, {"cjpeg", "-version"}, one_thread);
}
BENCHMARK(cjpeg_start)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
