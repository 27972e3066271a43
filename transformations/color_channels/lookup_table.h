// Colour lookup tables: one table per channel (1-D) or one table over the colour cube (3-D),
// their ".cube" files, tables built from a reference image, and the trilinear interpolation
// that applies a 3-D table to 8- and 16-bit pixels.
#pragma once

#include <cstdint>
#include <string>

#include "controls/curve_record.h"
#include "foundation/files.h"
#include "foundation/pixel_math.h"
#include "image/pixel_buffer.h"

// Entries are R, G, B floats on 0..1; a 3-D table's entry (r, g, b) is at r + n·g + n²·b.
struct lookup_table
{
    int32_t d = 1;             // 1 three-dimensional, 0 one-dimensional
    int32_t n = 0;             // entries of a 1-D table, grid points per axis of a 3-D one; 0 none
    float *entries = nullptr; // malloc'd, 3 floats per entry
};

constexpr int32_t max_lut_1d_size = 65535;
constexpr int32_t max_lut_3d_size = 256;
constexpr int lookup_title_size = 256; // 255 characters and the terminator
// A 256³ table with five decimals runs to about 400 MB of text; files above this are refused
// before anything is read.
constexpr int64_t max_cube_file_bytes = int64_t(512) << 20;

// Entry count of a table (n for 1-D, n³ for 3-D).
int64_t get_lookup_entry_count(int32_t d, int32_t n);
// Frees the entries; n becomes 0, d is kept.
void free_lookup_table(lookup_table *table);
// A table of d and n whose entries are allocated (uninitialised); true when memory ran out or
// the size is outside the limits (nothing reported).
bool alloc_lookup_table(lookup_table *table, int32_t d, int32_t n);

// The two readers of ".cube" text: Color Lookup takes both kinds of table and holds every value
// to its domain; curve files take only 1-D tables and clamp what lies outside.  Each reports
// its own messages.
enum class cube_use : uint8_t
{
    lookup,
    curves,
};

// Reads the whole file (and closes it) into the table and the title (lookup_title_size
// characters; the curve reader passes null).  True on failure: the table is then empty and
// format errors have been reported, an unreadable file or a failed allocation has not.
bool read_cube_text(os_file file, cube_use use, lookup_table *table, char16_t *title);
inline bool read_cube_file(os_file file, lookup_table *table, char16_t *title)
{
    return read_cube_text(file, cube_use::lookup, table, title);
}

// Appends a table value with five decimals, trailing zeros and a bare point dropped ("0.00392",
// "1"), in the settings number form.
void append_lut_value(std::u16string *text, float value);

// The file's text: TITLE (CR LF), DOMAIN_MIN, DOMAIN_MAX, the size line and one line per entry
// (LF).  A null title leaves out the TITLE line.
std::u16string format_cube_text(const lookup_table *table, const char16_t *title);
// Writes it through a temporary file; true when it could not be written (nothing reported, the
// old file is kept).
bool write_cube_file(const char16_t *path, const lookup_table *table, const char16_t *title);

// A 3 pixel high reference gives a 1-D table of its width (red from the bottom row, green from
// the middle one, blue from the top one); a reference n high and n² wide a 3-D table of n.
// True after reporting a failure; the table is replaced only on success (emptied when memory
// ran out).
bool build_lut_from_reference(const pixel_buffer *reference, lookup_table *table);

// The 1-D table as three linear point curves of at most 256 points: entry i stands at
// x = round(i·255/(n−1)), the first entry that rounds to an x wins, y = clamp(round(v·255)).
template<typename T>
void convert_table_to_curves(const T *entries, int32_t n, curve_record *red, curve_record *green, curve_record *blue)
{
    curve_record *curves[3] = {red, green, blue};
    int32_t count = 0, last_x = -1;
    for (int32_t i = 0; i < n; i++)
    {
        const int32_t x = round_to_int(double(i) * 255.0 / double(n - 1));
        if (x == last_x)
            continue;
        last_x = x;
        for (int c = 0; c < 3; c++)
        {
            curves[c]->x[count] = x;
            curves[c]->y[count] = clamp_u8(round_to_int(double(entries[3 * int64_t(i) + c]) * 255.0));
        }
        count++;
    }
    for (curve_record *curve : curves)
        curve->count = count, curve->style = 1;
}

// Where an input level falls on a 3-D table's axis: the cell (times 3, the floats of an entry)
// and the fraction inside it.  The last level takes the last cell at fraction 1.
struct lookup_axis
{
    int32_t cell3;
    float fraction;
};

inline lookup_axis locate_on_axis(int v, int32_t n, int top)
{
    const float t = float(v * (n - 1)) / float(top);
    const int k = int(t);
    if (k < n - 1)
        return {3 * k, t - float(k)};
    return {3 * (n - 2), 1.0f};
}

inline float lerp_entry(float a, float b, float f)
{
    return (b - a) * f + a;
}

// One colour through a 3-D table (n ≥ 2) given its three axis positions; the results are on
// 0..top, clamped (a hand-edited table may reach outside 0..1).
inline void interpolate_lookup(const float *entries, int32_t n, lookup_axis r, lookup_axis g, lookup_axis b, int top,
                               int *out)
{
    const int64_t row = 3 * int64_t(n), plane = row * n;
    const float *e000 = entries + r.cell3 + row * (g.cell3 / 3) + plane * (b.cell3 / 3);
    const float *e010 = e000 + row, *e001 = e000 + plane, *e011 = e001 + row;
    for (int c = 0; c < 3; c++)
    {
        const float x00 = lerp_entry(e000[c], e000[c + 3], r.fraction);
        const float x10 = lerp_entry(e010[c], e010[c + 3], r.fraction);
        const float x01 = lerp_entry(e001[c], e001[c + 3], r.fraction);
        const float x11 = lerp_entry(e011[c], e011[c + 3], r.fraction);
        const float y0 = lerp_entry(x00, x10, g.fraction);
        const float y1 = lerp_entry(x01, x11, g.fraction);
        const float v = lerp_entry(y0, y1, b.fraction) * float(top);
        // NaN (only from a hand-edited line) falls to 0 like the rest below the range.
        out[c] = !(v > 0.0f) ? 0 : v >= float(top) ? top : int(double(v) + 0.5); // halves up, as round_to_int
    }
}

// 8-bit and 16-bit levels through a 3-D table; out gets red, green, blue.
inline void trilinear_lookup8(int red, int green, int blue, const float *entries, int32_t n, int *out)
{
    interpolate_lookup(entries, n, locate_on_axis(red, n, 255), locate_on_axis(green, n, 255),
                       locate_on_axis(blue, n, 255), 255, out);
}
inline void trilinear_lookup16(int red, int green, int blue, const float *entries, int32_t n, int *out)
{
    interpolate_lookup(entries, n, locate_on_axis(red, n, 65535), locate_on_axis(green, n, 65535),
                       locate_on_axis(blue, n, 65535), 65535, out);
}
