// Small numeric helpers shared by the overlay transformations and the hand tools: the
// logarithmic slider mapping, direction angles of point pairs, integer point rotation in
// degrees, sampling of cubic Hermite curves and the loose hit test around an image.  Angles are
// in radians unless the name says degrees.
#pragma once

#include <cstdint>

struct pixel_buffer;

// Slider position 0..10008 of v on a logarithmic scale up to max; c sets how much of the slider
// the small values take (larger c: more).  0 maps to 0 and max to 10008.
int32_t map_value_to_log_slider(double v, double max, double c);

// Direction from (x0, y0) to (x1, y1).
double get_direction_angle(double x0, double y0, double x1, double y1);
// From the first point to the third; the middle point is not read.
double get_direction_angle_skip_middle(double x0, double y0, double x1, double y1, double x2, double y2);
// From the second point to the third; the first point is not read.
double get_direction_angle_skip_first(double x0, double y0, double x1, double y1, double x2, double y2);

// Turns (*x, *y) about (cx, cy) by degrees, counter-clockwise on a screen whose y grows
// downward; both results rounded.  Returns the new y.
int32_t rotate_point_deg(int32_t *x, int32_t *y, int32_t cx, int32_t cy, double degrees);

// n points of the cubic Hermite curve from (x0, y0) to (x1, y1) with start tangent
// g0 (cos a0, sin a0) and end tangent g1 (cos a1, sin a1), at even steps of the parameter.
// Nothing is written when n <= 0; n = 1 gives the start point.
void sample_hermite_curve(double x0, double y0, double x1, double y1, double a0, double a1, double g0, double g1,
                          int32_t n, double *xs, double *ys);

// True when (x, y) lies more than half the image's size beyond any of its edges.
bool is_outside_extended_image(const pixel_buffer *buffer, double x, double y);
