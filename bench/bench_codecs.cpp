// JPEG decoding and writing of a generated 24-megapixel picture, beside the reference tools on
// the same files, each on one thread: libvips' jpegload (into memory, then a copy) and
// ImageMagick's decode, and cjpeg at quality 90.  The tools' times include starting the
// program, measured on its own as *_start.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "files/wic_reader.h"
#include "files/wic_writers.h"
#include "platform/unicode.h"

namespace
{

constexpr int32_t bench_width = 6000;
constexpr int32_t bench_height = 4000;

const std::string folder = "/tmp/lumora_bench_codecs_" + std::to_string(getpid());

// The files of the run go when the program ends.
struct folder_remover
{
    ~folder_remover()
    {
        for (const char *name : {"picture.jpg", "picture.ppm", "copy.v", "written.jpg", "cjpeg.jpg"})
            unlink((folder + "/" + name).c_str());
        rmdir(folder.c_str());
    }
} remover;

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
        mkdir(folder.c_str(), 0700);
        path = folder + "/picture.jpg";
        write_jpeg_file(utf8_to_utf16(path).c_str(), get_picture(), true, 90, jpeg_chroma_420);
    }
    return path;
}

const std::string &get_ppm_path()
{
    static std::string path;
    if (path.empty())
    {
        mkdir(folder.c_str(), 0700);
        path = folder + "/picture.ppm";
        FILE *f = fopen(path.c_str(), "wb");
        const pixel_buffer *p = get_picture();
        fprintf(f, "P6\n%d %d\n255\n", p->width, p->height);
        std::vector<uint8_t> line((size_t)p->width * 3);
        for (int32_t y = p->height - 1; y >= 0; y--)
        {
            for (int32_t x = 0; x < p->width; x++)
                for (int c = 0; c < 3; c++)
                    line[3 * x + c] = p->rows[y][3 * x + 2 - c];
            fwrite(line.data(), 1, line.size(), f);
        }
        fclose(f);
    }
    return path;
}

// Runs a program with one thread's worth of settings and its output discarded; the wall time.
double run_timed(const std::vector<std::string> &args, const char *output_file = nullptr)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0)
    {
        setenv("VIPS_CONCURRENCY", "1", 1);
        setenv("MAGICK_THREAD_LIMIT", "1", 1);
        setenv("OMP_NUM_THREADS", "1", 1);
        int out = open(output_file ? output_file : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void time_tool(benchmark::State &state, const std::vector<std::string> &args, const char *output_file = nullptr)
{
    for (auto _ : state)
    {
        const double seconds = run_timed(args, output_file);
        if (seconds < 0)
        {
            state.SkipWithError("the tool failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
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
    time_tool(state, {"vips", "copy", get_jpeg_path() + "[access=sequential]", folder + "/copy.v"});
}
BENCHMARK(vips_jpegload_copy)->Unit(benchmark::kMillisecond)->UseManualTime();

void vips_jpegload_avg(benchmark::State &state)
{
    // Decoded in sequence and reduced to one number: the decoder alone.
    time_tool(state, {"vips", "avg", get_jpeg_path() + "[access=sequential]"});
}
BENCHMARK(vips_jpegload_avg)->Unit(benchmark::kMillisecond)->UseManualTime();

void vips_start(benchmark::State &state)
{
    time_tool(state, {"vips", "--version"});
}
BENCHMARK(vips_start)->Unit(benchmark::kMillisecond)->UseManualTime();

void imagemagick_decode(benchmark::State &state)
{
    time_tool(state, {"convert", "-limit", "thread", "1", get_jpeg_path(), "null:"});
}
BENCHMARK(imagemagick_decode)->Unit(benchmark::kMillisecond)->UseManualTime();

void imagemagick_start(benchmark::State &state)
{
    time_tool(state, {"convert", "-limit", "thread", "1", "-size", "1x1", "xc:gray", "null:"});
}
BENCHMARK(imagemagick_start)->Unit(benchmark::kMillisecond)->UseManualTime();

void write_jpeg_q90(benchmark::State &state)
{
    const std::u16string path = utf8_to_utf16(folder + "/written.jpg");
    const pixel_buffer *picture = get_picture();
    for (auto _ : state)
        if (write_jpeg_file(path.c_str(), picture, true, 90, jpeg_chroma_420) != outcome::ok)
            state.SkipWithError("the write failed");
}
BENCHMARK(write_jpeg_q90)->Unit(benchmark::kMillisecond)->UseRealTime();

void cjpeg_q90(benchmark::State &state)
{
    const std::string output = folder + "/cjpeg.jpg";
    time_tool(state, {"cjpeg", "-quality", "90", get_ppm_path()}, output.c_str());
}
BENCHMARK(cjpeg_q90)->Unit(benchmark::kMillisecond)->UseManualTime();

void cjpeg_start(benchmark::State &state)
{
    time_tool(state, {"cjpeg", "-version"});
}
BENCHMARK(cjpeg_start)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
