// Colour lines: multi-stop colour gradients kept in the settings of many transformations, their
// evaluation, compact text form and ".color line" files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/files.h"

struct colorline_record
{
    int32_t count;           // stops in use, 2..256
    double position[256];    // 0..1, never decreasing
    int32_t color[256][3];   // R, G, B 0..255
    int32_t transition[255]; // segment i: 0 lstep, 1 cstep, 2 rstep, 3 line, 4 sine
    int32_t path[255];       // segment i: 5 rgb, 6 hsvcw, 7 hsvccw, 8 hslcw, 9 hslccw
};

// Room for the longest compact text and its terminator.
constexpr int colorline_text_size = 12 + 256 * 48 + 1;

void init_default_colorline(colorline_record *line);
// 2 (8-bit grey) when every stop in use is grey, else 3 (RGB).
int get_colorline_image_type(const colorline_record *line);

// Colour of segment a at x, positions scaled by width.  8-bit outputs are 0..255, 16-bit ones
// 0..65535.  Points outside the segment take its nearer end's colour.
void interpolate_colorline8(const colorline_record *line, double width, double x, int a, int *r, int *g, int *b);
void interpolate_colorline16(const colorline_record *line, double width, double x, int a, int *r, int *g, int *b);

// n evenly spaced samples from position 0 to 1.
void sample_colorline_rgb8(const colorline_record *line, int (*rgb)[3], int n);
void sample_colorline_rgb32(const colorline_record *line, int (*rgb)[3], int n);
// Samples first .. last - 1 of the same n, into rgb[first .. last - 1]: parts of one table can be
// filled on several threads with the values of the whole.
void sample_colorline_rgb8_part(const colorline_record *line, int (*rgb)[3], int n, int first, int last);
void sample_colorline_rgb32_part(const colorline_record *line, int (*rgb)[3], int n, int first, int last);
void sample_colorline_rgb16(const colorline_record *line, uint16_t *r, uint16_t *g, uint16_t *b, int n);
void sample_colorline_rgb8_planes(const colorline_record *line, uint8_t *r, uint8_t *g, uint8_t *b, int n);

// Compact text; the buffer must hold colorline_text_size characters.
int format_colorline(char16_t *text, size_t size, const colorline_record *line);
// The record changes only on success.  Counts outside 2..256, paths outside 5..9 and transitions
// outside 0..4 of the segments in use, and positions that are not numbers fail.
bool parse_colorline_arg(int count, const char16_t *const *tokens, const char16_t *key, colorline_record *line);
bool parse_colorline_at(int count, const char16_t *const *tokens, int *position, colorline_record *line);

// ".color line" files ("Colorline 1.0").  The reader closes the file; the line changes only
// when the whole file is good.  The writer fails only when the file cannot be created.
bool read_colorline_file(os_file file, colorline_record *line);
bool write_colorline_file(const char16_t *path, const colorline_record *line);
