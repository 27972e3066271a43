#pragma once
// Small pixel buffers made in code for the display tests.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "image/pixel_buffer.h"
#include "tests/support/test_buffer.h"

// Sets pixel (x, y), y counted from the bottom row, from R, G, B (gray types take R).
inline void set_pixel(pixel_buffer *b, int x, int y, int r, int g, int bl)
{
    uint8_t *row = b->rows[y];
    switch (b->type)
    {
    case pixel_type_bilevel:
        if (r)
            row[x >> 3] |= uint8_t(0x80 >> (x & 7));
        else
            row[x >> 3] &= uint8_t(~(0x80 >> (x & 7)));
        break;
    case pixel_type_gray8: row[x] = uint8_t(r); break;
    case pixel_type_rgb24:
        row[3 * x] = uint8_t(bl);
        row[3 * x + 1] = uint8_t(g);
        row[3 * x + 2] = uint8_t(r);
        break;
    case pixel_type_gray16: reinterpret_cast<uint16_t *>(row)[x] = uint16_t(r); break;
    case pixel_type_rgb48:
    {
        uint16_t *p = reinterpret_cast<uint16_t *>(row) + 3 * x;
        p[0] = uint16_t(bl);
        p[1] = uint16_t(g);
        p[2] = uint16_t(r);
        break;
    }
    default: break;
    }
}

inline void fill_pixels(pixel_buffer *b, const std::function<void(int x, int y, int *r, int *g, int *bl)> &f)
{
    for (int y = 0; y < b->height; ++y)
        for (int x = 0; x < b->width; ++x)
        {
            int r = 0, g = 0, bl = 0;
            f(x, y, &r, &g, &bl);
            set_pixel(b, x, y, r, g, bl);
        }
}

// Reads R, G, B of an RGB 8-bit buffer at (x, y) from the bottom.
inline void get_rgb(const pixel_buffer *b, int x, int y, int *r, int *g, int *bl)
{
    const uint8_t *p = b->rows[y] + 3 * x;
    *bl = p[0];
    *g = p[1];
    *r = p[2];
}
