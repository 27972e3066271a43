#pragma once
// Point samplers at fractional buffer positions (x the column, y the row index with row 0 at
// the bottom), the sum of a gray buffer in units of white, and soft-edged spot painting.
// The samplers are inline so that pixel loops can call them per pixel; they only read.

#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/pixel_buffer.h"
#include "image/pixel_primitives.h"

#include <cmath>
#include <cstdint>

namespace point_sampler_detail
{

inline int weight_of(double f)
{
    int w = int(f * 256);
    return w > 255 ? 255 : w;
}

// 8-bit values and bilevel bits blend through the product table, 16-bit ones with mix8.
template<bool wide>
inline int blend(int a, int b, int w)
{
    if constexpr (wide)
        return mix8(a, b, w);
    else
        return mix8_table(a, b, w);
}

// Pixel (x, y) of a row, channel c, for a position known to lie inside.
template<uint32_t type>
inline int read_row(const uint8_t *row, int x, int c)
{
    if constexpr (type == pixel_type_bilevel)
        return (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
    else if constexpr (type == pixel_type_gray8)
        return row[x];
    else if constexpr (type == pixel_type_rgb24)
        return row[3 * x + c];
    else if constexpr (type == pixel_type_gray16)
        return reinterpret_cast<const uint16_t *>(row)[x];
    else
        return reinterpret_cast<const uint16_t *>(row)[3 * x + c];
}

// Bilinear sample of `channels` channels (stored order) with per-channel fallbacks.
template<uint32_t type, int channels>
inline void sample(const pixel_buffer *b, double x, double y, const int *fallback, int *out)
{
    constexpr bool wide = type == pixel_type_gray16 || type == pixel_type_rgb48;
    // Locals: the caller's stores through out could otherwise make every field a reload.
    const int w = b->width, h = b->height;
    uint8_t *const *rows = b->rows;
    if (rows && x >= 0 && x <= w - 1 && y >= 0 && y <= h - 1)
    {
        int ix = int(x), iy = int(y);
        int wx = weight_of(x - ix), wy = weight_of(y - iy);
        if (wx == 0 && wy == 0)
        {
            const uint8_t *row = rows[iy];
            for (int c = 0; c < channels; c++)
                out[c] = read_row<type>(row, ix, c);
            return;
        }
        int xa = ix, xb = ix + 1, ya = iy, yb = iy + 1;
        if (w == 1)
        {
            xa = xb = 0;
        }
        else if (ix == w - 1)
        {
            xa = w - 2, xb = w - 1, wx = 255;
        }
        if (h == 1)
        {
            ya = yb = 0;
        }
        else if (iy == h - 1)
        {
            ya = h - 2, yb = h - 1, wy = 255;
        }
        const uint8_t *ra = rows[ya];
        const uint8_t *rb = rows[yb];
        for (int c = 0; c < channels; c++)
            out[c] = blend<wide>(blend<wide>(read_row<type>(ra, xa, c), read_row<type>(ra, xb, c), wx),
                                 blend<wide>(read_row<type>(rb, xa, c), read_row<type>(rb, xb, c), wx), wy);
        return;
    }
    if (rows && x >= -1 && x <= w && y >= -1 && y <= h)
    {
        // Near the border: neighbours outside take the fallback, so the image fades into it.
        double fx = std::floor(x), fy = std::floor(y);
        int xa = int(fx), ya = int(fy), xb = xa + 1, yb = ya + 1;
        int wx = weight_of(x - fx), wy = weight_of(y - fy);
        bool ina = xa >= 0 && xa < w, inb = xb >= 0 && xb < w, inya = ya >= 0 && ya < h, inyb = yb >= 0 && yb < h;
        for (int c = 0; c < channels; c++)
        {
            int p00 = ina && inya ? read_row<type>(rows[ya], xa, c) : fallback[c];
            int p10 = inb && inya ? read_row<type>(rows[ya], xb, c) : fallback[c];
            int p01 = ina && inyb ? read_row<type>(rows[yb], xa, c) : fallback[c];
            int p11 = inb && inyb ? read_row<type>(rows[yb], xb, c) : fallback[c];
            out[c] = blend<wide>(blend<wide>(p00, p10, wx), blend<wide>(p01, p11, wx), wy);
        }
        return;
    }
    for (int c = 0; c < channels; c++)
        out[c] = fallback[c];
}

// One channel of pixel (x, y) inside the buffer.
template<uint32_t type>
inline int read(const pixel_buffer *b, int x, int y, int channel)
{
    return read_row<type>(b->rows[y], x, channel);
}

} // namespace point_sampler_detail

inline int sample_gray8(const pixel_buffer *b, double x, double y, int fallback)
{
    int v;
    point_sampler_detail::sample<pixel_type_gray8, 1>(b, x, y, &fallback, &v);
    return v;
}

inline int sample_gray16(const pixel_buffer *b, double x, double y, int fallback)
{
    int v;
    point_sampler_detail::sample<pixel_type_gray16, 1>(b, x, y, &fallback, &v);
    return v;
}

inline int sample_bilevel(const pixel_buffer *b, double x, double y, int fallback)
{
    int v;
    point_sampler_detail::sample<pixel_type_bilevel, 1>(b, x, y, &fallback, &v);
    return v;
}

inline void sample_rgb24(const pixel_buffer *b, double x, double y, int *r, int *g, int *bl, int fallback_r,
                         int fallback_g, int fallback_b)
{
    int f[3] = {fallback_b, fallback_g, fallback_r}, v[3];
    point_sampler_detail::sample<pixel_type_rgb24, 3>(b, x, y, f, v);
    *bl = v[0], *g = v[1], *r = v[2];
}

inline void sample_rgb48(const pixel_buffer *b, double x, double y, int *r, int *g, int *bl, int fallback_r,
                         int fallback_g, int fallback_b)
{
    int f[3] = {fallback_b, fallback_g, fallback_r}, v[3];
    point_sampler_detail::sample<pixel_type_rgb48, 3>(b, x, y, f, v);
    *bl = v[0], *g = v[1], *r = v[2];
}

inline int sample_bilevel_nearest(const pixel_buffer *b, double x, double y, int fallback)
{
    if (!b->rows || !(x >= 0 && x <= b->width - 1 && y >= 0 && y <= b->height - 1))
        return fallback;
    int ix = int(x + 0.5), iy = int(y + 0.5);
    return point_sampler_detail::read<pixel_type_bilevel>(b, ix, iy, 0);
}

// Any integer pixel type read as 8-bit R, G, B; float buffers leave the results alone.
inline void sample_rgb8_any_type(const pixel_buffer *b, double x, double y, int *r, int *g, int *bl, int fallback_r,
                                 int fallback_g, int fallback_b)
{
    int gray = get_luma8(fallback_r, fallback_g, fallback_b);
    switch (b->type)
    {
    case pixel_type_bilevel: *r = *g = *bl = sample_bilevel_nearest(b, x, y, gray); break;
    case pixel_type_gray8: *r = *g = *bl = sample_gray8(b, x, y, gray); break;
    case pixel_type_rgb24: sample_rgb24(b, x, y, r, g, bl, fallback_r, fallback_g, fallback_b); break;
    case pixel_type_gray16:
        *r = *g = *bl = bit_depth_16_to_8[size_t(sample_gray16(b, x, y, bit_depth_8_to_16[size_t(gray & 255)]))];
        break;
    case pixel_type_rgb48:
    {
        int r16, g16, b16;
        sample_rgb48(b, x, y, &r16, &g16, &b16, bit_depth_8_to_16[size_t(fallback_r & 255)],
                     bit_depth_8_to_16[size_t(fallback_g & 255)], bit_depth_8_to_16[size_t(fallback_b & 255)]);
        *r = bit_depth_16_to_8[size_t(r16)], *g = bit_depth_16_to_8[size_t(g16)], *bl = bit_depth_16_to_8[size_t(b16)];
        break;
    }
    default: break;
    }
}

// The sum of all pixel values in units of full white; 0 for types other than 1, 2 and 4.
double sum_gray_area(const pixel_buffer *buffer);

// Spot shapes.
constexpr int spot_circle = 0;
constexpr int spot_diamond = 1;
constexpr int spot_square = 2;
constexpr int spot_octagon = 3;

// Paints a filled spot with an antialiased edge into a buffer of type 2 to 5.
void paint_spot(pixel_buffer *buffer, double cx, double cy, double radius, int r, int g, int b, int shape);
