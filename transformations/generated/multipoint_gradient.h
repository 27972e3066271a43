// The multipoint surface for other subsystems: the input divided by a Thin Plate surface through
// the input's own colours at the given points, which evens out its lighting.
#pragma once

#include <cstdint>

struct pixel_buffer;

// Points as fractions of width - 1 and height - 1 (rows from the bottom), colours averaged over
// a (2 probe_radius + 1)-pixel square; the output has the input's type and size.  True on
// failure (fewer than 3 points, points on one spot, no memory).
bool render_multipoint_gradient(const pixel_buffer *input, pixel_buffer *output, const double *x, const double *y,
                                int32_t probe_radius, int32_t count);
