// A cairo peer's picture: the benchmark's RGB picture on a cairo surface.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <cstring>

#include "image/pixel_buffer.h"

// A new RGB24 surface holding photo (an RGB picture, bottom row first), top row first as cairo
// keeps it.  The caller destroys it.
inline cairo_surface_t *bench_cairo_surface_of(const pixel_buffer &photo)
{
    const int w = photo.width, h = photo.height;
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char *data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
        {
            const uint8_t *p = photo.rows[h - 1 - y] + 3 * x;
            const uint32_t v = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            std::memcpy(data + size_t(y) * size_t(stride) + 4 * size_t(x), &v, 4);
        }
    cairo_surface_mark_dirty(surface);
    return surface;
}
