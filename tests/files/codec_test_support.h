// Helpers of the codec tests: running the reference tools, writing TIFF files of exact
// layouts with the library, and reading raw pixels out of buffers.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <tiffio.h>

#include "image/pixel_buffer.h"
#include "platform/unicode.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_buffer.h"

// Runs a program found on PATH with an argument vector (no shell); its standard output is
// collected.  True when it ran and exited with 0.
inline bool run_tool(const std::vector<std::string> &args, std::string *output = nullptr)
{
    // fds[0] is the end to read from and fds[1] the end to write to. The child gets the write end
    // as its standard output, while the parent reads until end of file and only then asks for the
    // exit status.
    int fds[2];
    if (pipe(fds))
        return false;
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
    {
        // Only standard output goes into the pipe; the child's error output still goes wherever
        // the test's own goes.
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent, and the non-zero 127 makes run_tool return false.
        _exit(127);
    }
    // The parent must give up its own write end, or the read loop below would never see end of
    // file.
    close(fds[1]);
    char chunk[65536];
    ssize_t n;
    std::string sink;
    // The pipe is emptied even when no output is wanted: a child that fills it would block, and
    // waitpid would then never return.
    while ((n = read(fds[0], chunk, sizeof chunk)) > 0)
        (output ? output : &sink)->append(chunk, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A TIFF layout written with the library.
struct tiff_layout
{
    uint32_t width = 5;
    uint32_t height = 3;
    uint16_t bits = 8;
    uint16_t samples = 3;
    uint16_t photometric = PHOTOMETRIC_RGB;
    uint16_t compression = COMPRESSION_NONE;
    bool big_endian = false;
    bool tiled = false;
    bool planar = false;
    uint16_t extra = 0;             // EXTRASAMPLE_* of a fourth sample, or 0 for none
    // The three tables have equal length, since the writer splits the vector at a third of its
    // size; libtiff reads 1 << bits entries from each, so 8 bits need 768 values.
    std::vector<uint16_t> colormap; // red, green and blue tables one after another
    // Zero leaves the tag out of the file, as does a resolution of zero below.
    uint16_t orientation = 0;
    float resolution = 0;
    uint16_t resolution_unit = RESUNIT_INCH;
    std::vector<uint8_t> profile;
};

// Sample s of pixel (x, y) of the test pattern, within the bit depth.
inline uint32_t pattern_sample(const tiff_layout &layout, uint32_t x, uint32_t y, uint32_t s)
{
    const uint32_t max = layout.bits == 32 ? 0xFFFFFFFFu : (1u << layout.bits) - 1;
    // Unsigned arithmetic wraps, so a reader can compute the same value again for its comparison.
    // With 8 bits, pixel (1, 0), sample 0 gives 7919 % 256 = 239; with 4 bits it gives 15.
    const uint32_t v = x * 7919u + y * 104729u + s * 1299709u + 17u * x * y;
    // For 16 bits the shift binds before the mask, so the sample is the upper half of the 32-bit
    // product.
    return layout.bits == 16 ? (v * 2654435761u) >> 16 & max : v % (max + 1);
}

// Fills the file with pattern_sample values in the given layout and returns false when it can't be
// opened or a write fails. Tags are set before the first pixel write because libtiff fixes the
// layout there.
inline bool write_test_tiff(const std::string &path, const tiff_layout &layout)
{
    // To libtiff, "b" after "w" means big-endian byte order, not binary mode as in fopen, and "l"
    // means little-endian.
    TIFF *tiff = TIFFOpen(path.c_str(), layout.big_endian ? "wb" : "wl");
    if (!tiff)
        return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.photometric);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (layout.extra)
    {
        uint16_t extra = layout.extra;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (!layout.colormap.empty())
    {
        const size_t n = layout.colormap.size() / 3;
        TIFFSetField(tiff, TIFFTAG_COLORMAP, layout.colormap.data(), layout.colormap.data() + n,
                     layout.colormap.data() + 2 * n);
    }
    if (layout.orientation)
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, layout.orientation);
    if (layout.resolution > 0)
    {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, layout.resolution);
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, layout.resolution);
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, layout.resolution_unit);
    }
    // The count travels through a variable argument list, where libtiff fetches a 32-bit value, so
    // the cast from size_t is needed.
    if (!layout.profile.empty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, (uint32_t)layout.profile.size(), layout.profile.data());
    // Separate planes hold one sample per pixel each: three samples make three planes with
    // per_pixel 1, against one plane with per_pixel 3 otherwise.
    const uint32_t planes = layout.planar ? layout.samples : 1;
    const uint32_t per_pixel = layout.planar ? 1 : layout.samples;
    auto pack_line = [&](uint32_t y, uint32_t plane, uint32_t x0, uint32_t count, std::vector<uint8_t> *line)
    {
        // The size is rounded up to whole bytes, so five 1-bit pixels take one byte. The zero fill
        // matters because depths below 8 are ORed in.
        line->assign(((size_t)count * per_pixel * layout.bits + 7) / 8, 0);
        size_t bit = 0;
        for (uint32_t x = x0; x < x0 + count; x++)
            for (uint32_t s = 0; s < per_pixel; s++)
            {
                // Tiles reach past the right and bottom edges, and those pixels become 0. Either
                // plane or s is 0 here, so their sum is the sample number in both arrangements.
                const uint32_t v = x < layout.width && y < layout.height ? pattern_sample(layout, x, y, plane + s) : 0;
                // 16-bit samples are stored in the machine's own order, which libtiff swaps if the
                // file's differs. Small depths fill each byte from its high end: the second 4-bit
                // sample has bit = 4 and is shifted by 8 - 4 - 4 = 0.
                if (layout.bits == 16)
                {
                    uint16_t w = (uint16_t)v;
                    memcpy(line->data() + bit / 8, &w, 2);
                }
                else if (layout.bits == 8)
                    (*line)[bit / 8] = (uint8_t)v;
                else
                    (*line)[bit / 8] |= (uint8_t)(v << (8 - layout.bits - bit % 8));
                bit += layout.bits;
            }
    };
    bool ok = true;
    std::vector<uint8_t> line;
    if (layout.tiled)
    {
        // TIFF tile sides must be multiples of 16. The default 5 x 3 picture therefore fits into
        // one tile that is mostly padding.
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, 16);
        std::vector<uint8_t> tile;
        for (uint32_t plane = 0; plane < planes; plane++)
            for (uint32_t ty = 0; ty < layout.height; ty += 16)
                for (uint32_t tx = 0; tx < layout.width; tx += 16)
                {
                    tile.clear();
                    for (uint32_t r = 0; r < 16; r++)
                    {
                        pack_line(ty + r, plane, tx, 16, &line);
                        tile.insert(tile.end(), line.begin(), line.end());
                    }
                    // After a failed write, ok stays false and the remaining writes are skipped,
                    // but the file is still closed below.
                    ok = ok && TIFFWriteTile(tiff, tile.data(), tx, ty, 0, (uint16_t)plane) >= 0;
                }
    }
    else
    {
        // Two rows per strip give the default height of 3 a full strip and a shorter last one.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 2);
        for (uint32_t plane = 0; plane < planes; plane++)
            for (uint32_t y = 0; y < layout.height; y++)
            {
                pack_line(y, plane, 0, layout.width, &line);
                ok = ok && TIFFWriteScanline(tiff, line.data(), y, (uint16_t)plane) >= 0;
            }
    }
    TIFFClose(tiff);
    return ok;
}

// Every directory of a TIFF file as libtiff reads it, one line each: "W x H", " reduced" for a
// reduced-resolution image and " decoded" when its pixels read; then libtiff's complaints.
inline std::string describe_tiff_directories(const std::string &path)
{
    std::string complaints;
    // A lambda without captures converts to the C function pointer libtiff wants, so the string
    // arrives through the user pointer. It has to outlive the open file.
    auto note = [](TIFF *, void *user, const char *module, const char *format, va_list args) -> int
    {
        char text[512];
        vsnprintf(text, sizeof text, format, args);
        *static_cast<std::string *>(user) += std::string(module ? module : "") + ": " + text + "\n";
        // Non-zero tells libtiff that the message is dealt with, so its global handler doesn't
        // print it as well.
        return 1;
    };
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, note, &complaints);
    TIFFOpenOptionsSetWarningHandlerExtR(options, note, &complaints);
    TIFF *tiff = TIFFOpenExt(path.c_str(), "r", options);
    TIFFOpenOptionsFree(options);
    if (!tiff)
        return "not opened\n" + complaints;
    std::string out;
    do
    {
        // TIFFGetField leaves its target alone when a tag is absent, so a directory without a
        // subfile type counts as a full image.
        uint32_t width = 0, height = 0, kind = 0;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetField(tiff, TIFFTAG_SUBFILETYPE, &kind);
        out += std::to_string(width) + " x " + std::to_string(height);
        if (kind & FILETYPE_REDUCEDIMAGE)
            out += " reduced";
        std::vector<uint32_t> pixels(size_t(width) * height);
        if (width && height && TIFFReadRGBAImage(tiff, width, height, pixels.data(), 0))
            out += " decoded";
        out += "\n";
    } while (TIFFReadDirectory(tiff));
    TIFFClose(tiff);
    return out + complaints;
}

// Sample c (0 blue, 1 green, 2 red for colour buffers) at (x, y) from the top.
inline uint32_t get_sample(const pixel_buffer &buffer, int32_t x, int32_t y, int c)
{
    // Rows are stored bottom first: with height 3, the top row y = 0 is rows[2].
    const uint8_t *row = buffer.rows[buffer.height - 1 - y];
    switch (buffer.type)
    {
    // The leftmost pixel sits in the highest bit: x = 10 reads byte 1 shifted right by 5.
    // One-sample types ignore c.
    case pixel_type_bilevel: return row[x / 8] >> (7 - x % 8) & 1;
    case pixel_type_gray8: return row[x];
    case pixel_type_rgb24: return row[3 * x + c];
    case pixel_type_gray16: return ((const uint16_t *)row)[x];
    case pixel_type_rgb48: return ((const uint16_t *)row)[3 * x + c];
    default: return 0;
    }
}

// The picture as R, G, B bytes from the top row, as ImageMagick's "rgb:" output.
inline std::string get_rgb_bytes(const pixel_buffer &buffer)
{
    std::string out;
    out.reserve((size_t)buffer.width * buffer.height * 3);
    // Colour samples lie as blue, green, red, so c counts down to give R, G, B. A gray pixel
    // yields the same byte three times.
    for (int32_t y = 0; y < buffer.height; y++)
        for (int32_t x = 0; x < buffer.width; x++)
            for (int c = 2; c >= 0; c--)
                out.push_back((char)get_sample(buffer, x, y, buffer.type == pixel_type_gray8 ? 0 : c));
    return out;
}

