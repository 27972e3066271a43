// Float curves: 0..1 to real values through up to 256 real points; they shape Hotspot and the
// gradients.  The record, its samples, compact text form and ".float curve" files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/files.h"

struct float_curve_record
{
    int32_t count; // 2..256
    int32_t style; // 0 step, 1 broken line, 2 spline (3 evaluates as 2)
    double x[256]; // strictly increasing
    double y[256];
};

// Room for the longest compact text and its terminator.
constexpr int float_curve_text_size = 2 * 12 + 512 * 26 + 1;

void init_default_float_curve(float_curve_record *curve);
// True when count is 2..256, every coordinate is a number and x strictly increases.
bool is_float_curve_valid(const float_curve_record *curve);

// n samples at t = k / (n - 1).  A record that is not valid samples as the identity.
void sample_float_curve(const float_curve_record *curve, double *values, int n);

int format_float_curve(char16_t *text, size_t size, const float_curve_record *curve);
// The record changes only on success; styles outside 0..3 and records that are not valid fail.
bool parse_float_curve_arg(int count, const char16_t *const *tokens, const char16_t *key, float_curve_record *curve);

// ".float curve" files ("FloatCurve 1.0").  The reader closes the file and changes the caller's
// count, arrays and style only when the whole file is good.
bool read_float_curve_file(os_file file, int32_t *count, double *x, double *y, int32_t *style);
bool write_float_curve_file(const char16_t *path, const float_curve_record *curve);
