// What the geometry tests share: a described transformation's line read and written again, the
// samples of a buffer, and pictures handed to python3's OpenCV for a reference.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/args.h"
#include "image/pixel_buffer.h"
#include "transformations/transformation_descriptor.h"
#include "transformations/transformation_window.h"

// The line the window of the descriptor writes after reading line against input.
inline std::u16string rewrite_described_line(const transformation_descriptor &d, image *input,
                                             const std::u16string &line)
{
    arg_list args;
    split_args(&args, line.c_str());
    char16_t out[8192];
    rewrite_transformation_line(d.window, input, args.count, args.tokens, out, 8192);
    free_args(&args);
    return out;
}

// Sample c of pixel (x, y), stored order, any integer type but bilevel.
inline int sample_at(const pixel_buffer &b, int x, int y, int c = 0)
{
    const int ch = b.type == pixel_type_rgb24 || b.type == pixel_type_rgb48 ? 3 : 1;
    if (b.type == pixel_type_gray16 || b.type == pixel_type_rgb48)
        return reinterpret_cast<const uint16_t *>(b.rows[y])[x * ch + c];
    return b.rows[y][x * ch + c];
}

inline bool has_python_opencv()
{
    return std::system("/usr/bin/python3 -c 'import cv2, numpy' > /dev/null 2>&1") == 0;
}

// An 8-bit buffer (gray or RGB) as a raw file of rows top first, channels B, G, R.
inline void write_raw8(const pixel_buffer &b, const std::string &path)
{
    std::ofstream f(path, std::ios::binary);
    const int ch = b.type == pixel_type_rgb24 ? 3 : 1;
    for (int y = b.height - 1; y >= 0; y--)
        f.write(reinterpret_cast<const char *>(b.rows[y]), std::streamsize(b.width) * ch);
}

inline std::vector<uint8_t> read_raw(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Runs a python3 script with in.raw and out.raw in folder; the script reads W, H, C and writes
// out.raw top row first.  True when it ran.
inline bool run_opencv_script(const std::string &folder, const std::string &script)
{
    const std::string path = folder + "/reference.py";
    std::ofstream(path) << "import cv2, numpy as np, sys\nfolder = sys.argv[1]\n" << script;
    return std::system(("/usr/bin/python3 " + path + " " + folder + " > /dev/null 2>&1").c_str()) == 0;
}
