// The brush record of the brush tools and its "Brush 1.0" files, and the packed shape number
// that older brush files and command lines carry.
#pragma once

#include <cstdint>

#include "foundation/files.h"

struct brush_settings
{
    double radius = 10;
    double transparency = 0;
    double softness = 50;
    double spacing = 0.25;
    double fade = 0;
    int32_t shape1 = 0;
    double angle = 0;
    double width = 1;
    int32_t mirror = 0;
    int32_t flip = 0;
    int32_t mode = 0;
    int32_t link = 0;
    int32_t single = 0;
    int32_t tiled = 0;
    int32_t overlapped = 0;
    int32_t color[3] = {255, 255, 255}; // red, green, blue
    int32_t pressure_controls = 0;
};

// Paint keeps sixteen modes in its files; the other tools seven.
constexpr int32_t brush_mode_max = 15;

// Readers: true on failure (no file, a wrong first line, text that ends before "end"); the
// fields read before a failure are kept, absent keys leave their fields alone.
bool load_brush_settings(const char16_t *path, brush_settings *brush);
bool read_brush_settings(os_file file, brush_settings *brush);
// Writers: true only when the file cannot be written.
// own_file: a file the program keeps for itself (the tool's default brush), which replaces a
// link at its name rather than writing through it.
bool save_brush_settings(const char16_t *path, const brush_settings *brush, bool own_file = false);
// The file's text, CR LF line ends.
void write_brush_settings(const brush_settings *brush, std::u16string *text);

// The packed shape: low byte the shape, second byte w (width 1 - w / 256), third byte a
// (angle a x 1.40625 degrees).
int32_t unpack_brush_shape(int32_t packed);
double unpack_brush_width(int32_t packed);
double unpack_brush_angle(int32_t packed);
