// Point curves: the record that many transformations keep in their settings, its lookup tables,
// its compact text form and its ".curve" files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/files.h"

struct curve_record
{
    int32_t count;  // points in use, 2..256
    int32_t style;  // 0 step, 1 linear, 2 spline, 3 gamma
    int32_t x[256]; // input levels, strictly increasing
    int32_t y[256]; // output levels
};

// Room for the longest compact text (256 points) and its terminator.
constexpr int curve_text_size = 2 * 12 + 512 * 12 + 1;

void set_identity_curve(curve_record *curve);
bool is_identity_curve(const curve_record *curve);

// True when the record is one the LUT builders can use: 2..256 points, x strictly increasing
// and every level within 0..max_level.
bool is_curve_valid(const curve_record *curve, int max_level);

// Fill a 256-entry or 65,536-entry table.  Without the raw flag the points are 8-bit levels
// widened to 16 bits.  A style outside 0..3 leaves the table untouched; a record that is not
// valid gives the identity table.  Both return true when the curve was not used.
bool compute_curve_lut8(const curve_record *curve, uint8_t *lut);
bool compute_curve_lut16(const curve_record *curve, uint16_t *lut, bool raw);

// The superellipse arc through (0, 0), (a, b) and (1, 1), and its value at t.
double fit_superellipse_arc(double a, double b);
double eval_superellipse_arc(double t, double p);

// Compact text: "count style x0 y0 x1 y1 ...".  The buffer must hold curve_text_size chars.
int format_curve(char16_t *text, size_t size, const curve_record *curve);
// Parse the compact text after key, or at *position (advanced past it on success).  The record
// changes only on success; counts outside 2..256, levels outside 0..65535 and x values that do
// not strictly increase fail.
bool parse_curve_arg(int count, const char16_t *const *tokens, const char16_t *key, curve_record *curve);
bool parse_curve_at(int count, const char16_t *const *tokens, int *position, curve_record *curve);

// The curve's Inverse: swaps x and y; refuses (with a message) y values that are not strictly
// monotonic.
bool invert_curve_axes(int count, int32_t *x, int32_t *y);

// Fits the fewest evenly spaced spline points to current[loaded[i]] within the tolerance; x and
// y must hold 256 entries.
void compose_curve_lut(const uint8_t *current, const uint8_t *loaded, int32_t *count, int32_t *x, int32_t *y,
                       int tolerance);

// ".curve" files ("Curve 1.0").  The reader closes the file; the record changes only when the
// whole file is good.  The writer fails only when the file cannot be created.
bool read_curve_file(os_file file, curve_record *curve);
bool load_curve_file(const char16_t *path, curve_record *curve);
bool save_curve_file(const char16_t *path, const curve_record *curve);
