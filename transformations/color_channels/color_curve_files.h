// Curve files: a colour space and three point curves, read from ".cc" ("ColorCurves 1.0"),
// ".acv", ".amp" or one-dimensional ".cube" files and written as ".cc" or ".cube".
#pragma once

#include <cstdint>
#include <string>

#include "controls/curve_record.h"

struct color_curve_set
{
    int32_t colorspace; // 0 HSV, 1 HSL, 2 RGB
    curve_record curve1; // H, or R
    curve_record curve2; // S, or G
    curve_record curve3; // V or L, or B
};

// Both return 0 on success and 1 on failure.  The set changes only when the whole file was
// good; an unknown extension and the ".cube" errors are reported.
uint8_t load_color_curves_file(const char16_t *path, color_curve_set *set);
// ".cc" or ".cube" (the curves as red, green and blue, whatever the colour space); another
// extension is refused before anything is created.  The file is replaced only when it was
// written whole; a failure is reported and the old file kept.
uint8_t save_color_curves_file(const char16_t *path, const color_curve_set *set);

// The texts of the two formats.
std::u16string format_color_curves_text(const color_curve_set *set);
std::u16string format_color_curves_cube(const color_curve_set *set);
