// JPEG decoding and writing of a generated 24-megapixel picture, beside the reference tools on
// the same files, each on one thread: libvips' jpegload (into memory, then a copy) and
// ImageMagick's decode, and cjpeg at quality 90.  The tools' times include starting the
// program, measured on its own as *_start.  In process: the JPEG encoder into memory and the
// JPEG reader beside TurboJPEG, and the PNG reader beside libpng, each peer with a fresh and a
// reused output.

#include <benchmark/benchmark.h>

#include <png.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"
#include "files/png.h"
#include "files/wic_reader.h"
#include "files/wic_writers.h"
#include "image/row_jobs.h"
#include "image/strip_runner.h"
#include "platform/codecs/image_codec.h"
#include "platform/unicode.h"

#ifdef LUMORA_BENCH_TURBOJPEG
#include <turbojpeg.h>
#endif

namespace
{

// A peer's two rows from one function taking whether its output is reused: `_fresh` and `_warm`.
#define PEER_FRESH_AND_WARM(function)                                                                                  \
    void function##_fresh(benchmark::State &state)                                                                     \
    {                                                                                                                  \
        function(state, false);                                                                                        \
    }                                                                                                                  \
    void function##_warm(benchmark::State &state)                                                                      \
    {                                                                                                                  \
        function(state, true);                                                                                         \
    }                                                                                                                  \
    BENCHMARK(function##_fresh)->Unit(benchmark::kMillisecond)->UseRealTime();                                         \
    BENCHMARK(function##_warm)->Unit(benchmark::kMillisecond)->UseRealTime()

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

// Decoded in sequence and reduced to one number: the decoder without an output, less the
// program's bare start (its floor).
void decode_jpeg_vips(benchmark::State &state)
{
    const std::vector<std::string> start = {"vips", "--version"};
    child_run how = one_thread;
    how.floor = &start;
    time_child(state, {"vips", "avg", get_jpeg_path() + "[access=sequential]"}, how);
}
BENCHMARK(decode_jpeg_vips)->Unit(benchmark::kMillisecond)->UseManualTime();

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

// The encoder alone, as the writer drives it, into an in-memory file rewound each round (its
// pages stay); threads:0 runs on all cores, threads:1 on one thread.
const uint8_t *picture_row(void *context, int32_t y)
{
    const pixel_buffer *buffer = (const pixel_buffer *)context;
    return buffer->rows[buffer->height - 1 - y];
}

void BM_jpeg_encode_q90(benchmark::State &state)
{
    set_processor_count(int32_t(state.range(0)));
    const pixel_buffer *picture = get_picture();
    const int fd = memfd_create("jpeg", MFD_CLOEXEC);
    jpeg_encode_options options = {};
    options.quality = 90;
    options.h_sampling = options.v_sampling = 2;
    options.resolution = 300;
    options.run_bands = run_image_rows;
    off_t size = 0;
    for (auto _ : state)
    {
        const char16_t *why = nullptr;
        if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0 ||
            encode_jpeg(fd, picture->width, picture->height, codec_format::bgr24, &options, picture_row,
                        (void *)picture, &why))
            state.SkipWithError("the encoding failed");
        size = lseek(fd, 0, SEEK_CUR);
    }
    state.counters["bytes"] = double(size);
    if (fd >= 0)
        close(fd);
    set_processor_count(0);
}
BENCHMARK(BM_jpeg_encode_q90)->Unit(benchmark::kMillisecond)->UseRealTime()->ArgName("threads")->Arg(0)->Arg(1);

#ifdef LUMORA_BENCH_TURBOJPEG
// TurboJPEG on the same pixels (top row first, B, G, R), quality 90, 4:2:0, on one thread, its
// bytes then written to an in-memory file as the encoder above writes them: fresh lets the
// library allocate the output each round, warm reuses one block of the largest size and one
// handle for the whole program (the table's short runs would otherwise pay a handle's first
// encoding each time).  The accurate DCT is the one the encoder above uses (TurboJPEG's default
// is the fast one).
void BM_turbojpeg_jpeg_encode_q90(benchmark::State &state, bool warm)
{
    const pixel_buffer *picture = get_picture();
    std::vector<uint8_t> pixels(size_t(3) * bench_width * bench_height);
    for (int32_t y = 0; y < bench_height; y++)
        std::memcpy(&pixels[size_t(3) * bench_width * y], picture_row((void *)picture, y), size_t(3) * bench_width);
    static tjhandle kept_handle = tjInitCompress();
    static unsigned char *kept_block = tjAlloc(int(tjBufSize(bench_width, bench_height, TJSAMP_420)));
    tjhandle handle = warm ? kept_handle : tjInitCompress();
    unsigned char *kept = warm ? kept_block : nullptr;
    const int fd = memfd_create("turbojpeg", MFD_CLOEXEC);
    unsigned long size = 0;
    for (auto _ : state)
    {
        unsigned char *out = kept;
        size = warm ? tjBufSize(bench_width, bench_height, TJSAMP_420) : 0;
        if (tjCompress2(handle, pixels.data(), bench_width, 3 * bench_width, bench_height, TJPF_BGR, &out, &size,
                        TJSAMP_420, 90, TJFLAG_ACCURATEDCT | (warm ? TJFLAG_NOREALLOC : 0)) != 0 ||
            fd < 0 || pwrite(fd, out, size, 0) != ssize_t(size))
            state.SkipWithError("the encoding failed");
        benchmark::DoNotOptimize(out);
        if (!warm)
            tjFree(out);
    }
    state.counters["bytes"] = double(size);
    if (fd >= 0)
        close(fd);
    if (!warm)
        tjDestroy(handle);
}
PEER_FRESH_AND_WARM(BM_turbojpeg_jpeg_encode_q90);
#endif

// The JPEG open's reader on the picture written above: the file's pixels, metadata and profile
// segments into a buffer freed each round, as closing an image frees it (the next open may take
// its blocks).  threads:0 runs on all cores, threads:1 on one thread.
void BM_jpeg_decode(benchmark::State &state)
{
    set_processor_count(int32_t(state.range(0)));
    const std::u16string path = utf8_to_utf16(get_jpeg_path());
    for (auto _ : state)
    {
        pixel_buffer buffer = {};
        if (read_wic_image(path.c_str(), &buffer, nullptr))
            state.SkipWithError("the read failed");
        benchmark::DoNotOptimize(buffer.rows);
        free_pixel_buffer(&buffer);
    }
    set_processor_count(0);
}
BENCHMARK(BM_jpeg_decode)->Unit(benchmark::kMillisecond)->UseRealTime()->ArgName("threads")->Arg(0)->Arg(1);

#ifdef LUMORA_BENCH_TURBOJPEG
// TurboJPEG decoding the same file, read from the file each round, into B, G, R rows bottom row
// first as the reader's buffer holds them, on one thread: fresh allocates its output each round,
// warm reuses one block, one handle and one file buffer for the whole program (the table runs a
// row's repetitions as separate short runs, and a handle's first decoding pays for its set-up).
void BM_turbojpeg_jpeg_decode(benchmark::State &state, bool warm)
{
    const std::string &path = get_jpeg_path();
    const size_t bytes = size_t(3) * bench_width * bench_height;
    static tjhandle kept_handle = tjInitDecompress();
    static uint8_t *kept = [&]
    {
        auto *block = (uint8_t *)std::malloc(bytes);
        if (block)
            std::memset(block, 0, bytes);
        return block;
    }();
    static std::vector<unsigned char> kept_file;
    tjhandle handle = warm ? kept_handle : tjInitDecompress();
    std::vector<unsigned char> fresh_file;
    std::vector<unsigned char> &file = warm ? kept_file : fresh_file;
    for (auto _ : state)
    {
        std::FILE *f = std::fopen(path.c_str(), "rb");
        long size = -1;
        if (f && std::fseek(f, 0, SEEK_END) == 0 && (size = std::ftell(f)) > 0 && std::fseek(f, 0, SEEK_SET) == 0)
        {
            file.resize(size_t(size));
            if (std::fread(file.data(), 1, file.size(), f) != file.size())
                size = -1;
        }
        if (f)
            std::fclose(f);
        uint8_t *out = warm ? kept : (uint8_t *)std::malloc(bytes);
        int width = 0, height = 0, subsampling = 0, colorspace = 0;
        if (size <= 0 || !out ||
            tjDecompressHeader3(handle, file.data(), (unsigned long)size, &width, &height, &subsampling,
                                &colorspace) != 0 ||
            width != bench_width || height != bench_height ||
            tjDecompress2(handle, file.data(), (unsigned long)size, out, width, 3 * width, height, TJPF_BGR,
                          TJFLAG_BOTTOMUP) != 0)
            state.SkipWithError("the decoding failed");
        benchmark::DoNotOptimize(out);
        if (!warm)
            std::free(out);
    }
    if (!warm)
        tjDestroy(handle);
}
PEER_FRESH_AND_WARM(BM_turbojpeg_jpeg_decode);
#endif

// The PNG reader on the picture written by the PNG writer, beside libpng reading the same file
// with the same transformations (B, G, R, bottom row first) into a fresh or a reused block.
const std::string &get_png_path()
{
    static std::string path;
    if (path.empty())
    {
        path = bench_folder() + "/picture.png";
        write_png_file(utf8_to_utf16(path).c_str(), get_picture(), true, nullptr);
    }
    return path;
}

void BM_png_decode(benchmark::State &state)
{
    const std::u16string path = utf8_to_utf16(get_png_path());
    for (auto _ : state)
    {
        pixel_buffer buffer = {};
        if (read_png_file(path.c_str(), &buffer, nullptr))
            state.SkipWithError("the read failed");
        benchmark::DoNotOptimize(buffer.rows);
        free_pixel_buffer(&buffer);
    }
}
BENCHMARK(BM_png_decode)->Unit(benchmark::kMillisecond)->UseRealTime();

bool libpng_read(const std::string &path, uint8_t *pixels)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return true;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool failed = true;
    if (!setjmp(png_jmpbuf(png)))
    {
        png_init_io(png, file);
        png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
        png_read_info(png, info);
        png_set_bgr(png);
        const png_uint_32 height = png_get_image_height(png, info);
        const size_t row_bytes = png_get_rowbytes(png, info);
        for (png_uint_32 k = 0; k < height; k++)
            png_read_row(png, pixels + row_bytes * (height - 1 - k), nullptr);
        png_read_end(png, info);
        failed = false;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return failed;
}

void BM_libpng_png_decode(benchmark::State &state, bool warm)
{
    const std::string &path = get_png_path();
    const size_t bytes = size_t(3) * bench_width * bench_height;
    uint8_t *kept = warm ? (uint8_t *)std::malloc(bytes) : nullptr;
    if (kept)
        std::memset(kept, 0, bytes);
    for (auto _ : state)
    {
        uint8_t *pixels = warm ? kept : (uint8_t *)std::malloc(bytes);
        if (!pixels || libpng_read(path, pixels))
            state.SkipWithError("the read failed");
        benchmark::DoNotOptimize(pixels);
        if (!warm)
            std::free(pixels);
    }
    std::free(kept);
}
PEER_FRESH_AND_WARM(BM_libpng_png_decode);

} // namespace
