#pragma once
// Small pixel building blocks: interpolation of samples, the 256 x 256 product table, line
// samplers along a segment of a buffer, polygon spans and coverage, antialiased polygon
// filling and thick lines.  All reentrant; the table is built at compile time.

#include "image/pixel_buffer.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace product_table_detail
{
constexpr std::array<std::array<uint8_t, 256>, 256> make()
{
    std::array<std::array<uint8_t, 256>, 256> t{};
    for (int i = 0; i < 256; i++)
        for (int j = 0; j < 256; j++)
            t[size_t(i)][size_t(j)] = uint8_t((i * j + 127) / 255);
    return t;
}
} // namespace product_table_detail

// P[i][j] = (i * j + 127) / 255: the rounded product of two 0..255 fractions.
alignas(64) inline constexpr std::array<std::array<uint8_t, 256>, 256> product_table = product_table_detail::make();

// Kept for the start-up sequence: the table needs no building.
inline bool build_product_table()
{
    return false;
}
inline void free_product_table() {}

// a + (b - a) * w / 255, truncating toward zero.
inline int mix8(int a, int b, int w)
{
    return a + ((b - a) * w) / 255;
}
// The product table's value computed in place: x / 255 = (x + 1 + (x >> 8)) >> 8 for the
// x = d * w + 127 < 65535 that occur, so no table read and no branch.
inline int mix8_table(int a, int b, int w)
{
    int d = b - a;
    int m = d < 0 ? -d : d;
    int x = m * w + 127;
    int p = (x + 1 + (x >> 8)) >> 8;
    return d < 0 ? a - p : a + p;
}
inline int mix16(int a, int b, int w)
{
    double v = (b - a) * double(w) / 65535.0 + a;
    return v >= 0 ? int(v + 0.5) : int(v - 0.5);
}

// Bilinear blends of four samples, the samplers' own.  8-bit samples take weights 0..255 (the
// position's 16-bit fraction truncated) through the product table's arithmetic, in 32-bit steps
// that vectorise; 16-bit ones weights 0..65535 of 65536 (the fraction rounded), the sum rounded
// once.
inline int blend_bilinear8(int p00, int p10, int p01, int p11, uint32_t fx16, uint32_t fy16)
{
    const int fx = int(fx16 >> 8), fy = int(fy16 >> 8);
    return mix8_table(mix8_table(p00, p10, fx), mix8_table(p01, p11, fx), fy);
}
inline int blend_bilinear16(int p00, int p10, int p01, int p11, uint32_t fx16, uint32_t fy16)
{
    const int64_t gx = 65536 - int64_t(fx16), gy = 65536 - int64_t(fy16);
    const int64_t top = p00 * gx + p10 * int64_t(fx16), bottom = p01 * gx + p11 * int64_t(fx16);
    return int((top * gy + bottom * int64_t(fy16) + (int64_t(1) << 31)) >> 32);
}

// Sample positions in 32.32 fixed point: the integer part is the pixel, the top 16 fraction
// bits the weight.  Exact for the doubles the stepping makes (scaling by 2^32 is exact),
// rounded down; the caller keeps v within the int32 range.
constexpr double sample_fixed_one = 4294967296.0;

inline int64_t to_sample_fixed(double v)
{
    const double scaled = v * sample_fixed_one;
    int64_t p = int64_t(scaled);
    return p - (double(p) > scaled);
}

// The pixel and the 16-bit weight of a fixed-point position: 8-bit samplers truncate the
// fraction, 16-bit ones round it (which may carry into the pixel).
inline int64_t split_sample_position(int64_t p, uint32_t *weight, bool eight_bit)
{
    if (eight_bit)
    {
        *weight = uint32_t(p >> 16) & 0xffff;
        return p >> 32;
    }
    const int64_t q = (p + 32768) >> 16;
    *weight = uint32_t(q) & 0xffff;
    return q >> 16;
}

struct rgb_color
{
    int r, g, b;
};

// Line samplers: n evenly spaced samples from (x0, y0) to (x1, y1) in buffer coordinates,
// written in the buffer's own sample layout (RGB as B, G, R; bilevel one bit a sample, most
// significant first).  first_in and last_in receive the first and last sample that touched
// the image (-1 when none).  The coverage forms also write 0..255 per sample: how much of
// the sample's neighbourhood lay inside the image.  Fallbacks are in the buffer's depth.
void sample_line_bilevel(const pixel_buffer *buffer, double x0, double y0, double x1, double y1, uint8_t *bits, int n,
                         int fallback, int *first_in, int *last_in);
void sample_line_bilevel_coverage(const pixel_buffer *buffer, double x0, double y0, double x1, double y1, uint8_t *bits,
                                  int n, int fallback, int *first_in, int *last_in, uint8_t *coverage);
void sample_line_gray8(const pixel_buffer *buffer, double x0, double y0, double x1, double y1, uint8_t *out, int n,
                       int fallback, int *first_in, int *last_in);
void sample_line_gray8_coverage(const pixel_buffer *buffer, double x0, double y0, double x1, double y1, uint8_t *out,
                                int n, int fallback, int *first_in, int *last_in, uint8_t *coverage);
void sample_line_rgb24(const pixel_buffer *buffer, double x0, double y0, double x1, double y1, uint8_t *out, int n,
                       int fallback_r, int fallback_g, int fallback_b, int *first_in, int *last_in);
void sample_line_rgb24_coverage(const pixel_buffer *buffer, double x0, double y0, double x1, double y1, uint8_t *out,
                                int n, int fallback_r, int fallback_g, int fallback_b, int *first_in, int *last_in,
                                uint8_t *coverage);
void sample_line_gray16(const pixel_buffer *buffer, double x0, double y0, double x1, double y1, uint16_t *out, int n,
                        int fallback, int *first_in, int *last_in);
void sample_line_gray16_coverage(const pixel_buffer *buffer, double x0, double y0, double x1, double y1, uint16_t *out,
                                 int n, int fallback, int *first_in, int *last_in, uint8_t *coverage);
void sample_line_rgb48(const pixel_buffer *buffer, double x0, double y0, double x1, double y1, uint16_t *out, int n,
                       int fallback_r, int fallback_g, int fallback_b, int *first_in, int *last_in);
void sample_line_rgb48_coverage(const pixel_buffer *buffer, double x0, double y0, double x1, double y1, uint16_t *out,
                                int n, int fallback_r, int fallback_g, int fallback_b, int *first_in, int *last_in,
                                uint8_t *coverage);
// The ends of one line of samples for sample_lines.
struct sample_line_ends
{
    double x0, y0, x1, y1;
};
// count lines of n samples each into outs, the samples sample_line_gray8 .. sample_line_rgb48
// give line by line, walked together so that the input they cross stays in the cache.  Types
// 2..5; fallback in stored order (B, G, R; gray takes the first) at the buffer's depth.
void sample_lines(const pixel_buffer *buffer, const sample_line_ends *lines, uint8_t *const *outs, int count, int n,
                  const int fallback[3]);

// Point rows: n samples at separate points (xs[i], ys[i]) in buffer coordinates, each the
// value the point sampler of the type gives there (sample_gray8, sample_rgb24, sample_gray16,
// sample_rgb48 in image/point_samplers.h), in the buffer's own sample layout.  Runs of points
// whose neighbours all lie inside are taken without per-point range tests, 8-bit ones eight at
// a time where the processor allows.  Colour fallbacks are B, G, R at the buffer's depth.
void sample_points_gray8(const pixel_buffer *buffer, const double *xs, const double *ys, int n, int fallback,
                         uint8_t *out);
void sample_points_rgb24(const pixel_buffer *buffer, const double *xs, const double *ys, int n, const int fallback[3],
                         uint8_t *out);
void sample_points_gray16(const pixel_buffer *buffer, const double *xs, const double *ys, int n, int fallback,
                          uint16_t *out);
void sample_points_rgb48(const pixel_buffer *buffer, const double *xs, const double *ys, int n, const int fallback[3],
                         uint16_t *out);

// The point rows of an input of type 2..5 by its type: n points sampled into a row of its own
// layout (fallback in stored order, B, G, R, at its depth).
template<uint32_t type, typename T>
inline void sample_point_row(const pixel_buffer *in, const double *xs, const double *ys, int32_t n,
                             const int fallback[3], T *out)
{
    if constexpr (type == pixel_type_gray8)
        sample_points_gray8(in, xs, ys, n, fallback[0], out);
    else if constexpr (type == pixel_type_rgb24)
        sample_points_rgb24(in, xs, ys, n, fallback, out);
    else if constexpr (type == pixel_type_gray16)
        sample_points_gray16(in, xs, ys, n, fallback[0], out);
    else
        sample_points_rgb48(in, xs, ys, n, fallback, out);
}

// Inside spans of a polygon on one scanline (even-odd rule, touching spans joined), clipped
// to columns first_column..last_column; spans receives pairs of first and last column and
// must hold point_count entries.  Returns the number of spans.
int get_polygon_spans(int scanline, int point_count, const int *xs, const int *ys, int first_column, int last_column,
                      int *spans);
// Coverage 0..255 of each pixel of one row, with (2k + 1) sub-scanlines and sub-columns per
// pixel; points in sub-sample units.  True when memory is short.
bool get_polygon_coverage_row(int row, int point_count, const int *xs, const int *ys, int first_subcolumn,
                              int last_subcolumn, int k, uint8_t *out, int out_count, int *first_covered,
                              int *last_covered);
// Fills the polygon antialiased with s x s supersampling (1..16) at transparency t (0..255),
// optionally held back by an 8-bit gray mask; gray buffers receive the colour's luma.  Types
// 2 to 5.  True when memory is short.
bool fill_polygon(pixel_buffer *buffer, const double *xs, const double *ys, int point_count, int r, int g, int b,
                  int supersampling, int transparency, const pixel_buffer *mask);
// A line of the width with round ends.  True when memory is short.
bool draw_thick_line(pixel_buffer *buffer, double x0, double y0, double x1, double y1, double width,
                     const rgb_color *color);
