#pragma once
// The seven orientation operations (each undoes one EXIF orientation value, 2 to 8) and
// thumbnails.  Every operation makes a new destination with the source's type, resolution,
// profile and tags; true on failure.

#include "image/pixel_buffer.h"

bool mirror_pixel_buffer(const pixel_buffer *source, pixel_buffer *destination);        // 2
bool rotate_pixel_buffer_180(const pixel_buffer *source, pixel_buffer *destination);    // 3
bool flip_pixel_buffer(const pixel_buffer *source, pixel_buffer *destination);          // 4
bool transpose_pixel_buffer(const pixel_buffer *source, pixel_buffer *destination);     // 5
bool rotate_pixel_buffer_90_cw(const pixel_buffer *source, pixel_buffer *destination);  // 6
bool transverse_pixel_buffer(const pixel_buffer *source, pixel_buffer *destination);    // 7
bool rotate_pixel_buffer_90_ccw(const pixel_buffer *source, pixel_buffer *destination); // 8

// The operation that undoes an EXIF orientation value; null for values without one.
using orientation_operation = bool (*)(const pixel_buffer *, pixel_buffer *);
orientation_operation get_orientation_operation(int exif_orientation);

// A nearest-sampled 8-bit copy of the whole source that fits the box, in monitor colours;
// an empty source gives an empty destination with resolution 100.
bool make_thumbnail(const pixel_buffer *source, pixel_buffer *destination, int box_width, int box_height);
// The same for the source rectangle x0..x1, y0..y1 (spans x1 - x0 and y1 - y0), optionally
// turned a quarter turn clockwise.
bool scale_pixel_buffer_to_fit(const pixel_buffer *source, int x0, int y0, int x1, int y1, pixel_buffer *destination,
                               int box_width, int box_height, bool turn);
