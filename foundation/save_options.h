// Save options of each writable format, in the field order of their stored line.
#pragma once

#include <cstdint>

// ask: 0 shows the format's options dialog at every save.  metadata: 0 all, 1 all but GPS,
// 2 profile only, 3 none.  script: 0 none .. 4 workspace with image copies.
struct tiff_save_options
{
    int32_t ask, metadata, script, compression;
};

struct jpeg_save_options
{
    int32_t ask;
    double quality;
    int32_t chroma, metadata, script, show_summary;
};

struct png_save_options
{
    int32_t ask, metadata, script;
};

struct bmp_save_options
{
    int32_t ask, bmp_version, script;
};

struct gif_save_options
{
    int32_t ask, script;
};

constexpr tiff_save_options default_tiff_save_options{0, 0, 1, 0};
constexpr jpeg_save_options default_jpeg_save_options{0, 95.0, 0, 0, 1, 0};
constexpr png_save_options default_png_save_options{0, 0, 0};
constexpr bmp_save_options default_bmp_save_options{0, 0, 0};
constexpr gif_save_options default_gif_save_options{0, 0};
