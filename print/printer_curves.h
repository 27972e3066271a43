// Printer curves: tone curves kept in the "Printer Curves" folder of the settings folder that
// correct a printer's response before the pixels go to it.  ".curve" files hold one curve for
// all three channels, ".cc" Color Curves files one curve per channel (in RGB).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/pixel_buffer.h"

// The ".cc" reader lives with the colour transformations above this layer; the shell installs
// it.  Left null, a ".cc" file cannot be read.  The reader returns true on failure, with the
// colour-space code (2 for RGB) and the three 256-entry tables of its curves.
struct printer_curve_hooks
{
    bool (*load_color_curves)(const char16_t *path, int32_t *colorspace, uint8_t tables[3][256]);
};
extern printer_curve_hooks printer_curve_readers;

// The folder "Printer Curves" in the settings folder (created when missing); false when it
// cannot be made.
bool get_printer_curves_folder(std::u16string *folder);

// The names (with extension) of the folder's ".curve" and ".cc" files, sorted ignoring the
// case of a-z with a dot before every other character, after "None".  True on failure (the
// list then holds only "None").
bool list_printer_curves(std::vector<std::u16string> *names);
// As an item list (an empty label, "None", the names, U+0001 at the end).
std::u16string format_printer_curve_items(const std::vector<std::u16string> &names);

// Tables of the curve file (red, green, blue); the identity when the file cannot be used,
// whose reason is reported.  True when the file could not be used.
bool load_printer_curve_tables(const char16_t *path, uint8_t tables[3][256]);
// Maps every pixel of an RGB 8-bit input through the tables into a new RGB 8-bit output (no ICC
// profile).  True only when the output cannot be allocated.
bool apply_printer_curve_tables(const uint8_t tables[3][256], const pixel_buffer *input, pixel_buffer *output);
// Both: a file that cannot be used leaves the pixels as they are.
bool apply_printer_curves(const char16_t *path, const pixel_buffer *input, pixel_buffer *output);
