// Outlines of rotated shapes in window pixels (y down), drawn with whatever pen, brush and
// raster operation the caller selected, and the point rotation and angle snap that go with them.
// Angles are radians; on screen a positive angle turns a shape counter-clockwise.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

// (x, y) turned about (cx, cy); both results rounded.  Returns the new y.
int rotate_point_rad(int x, int y, int cx, int cy, double angle, int *out_x, int *out_y);
// The nearest multiple of 15 degrees within 7.5 degrees, 0 near 0 and near a full turn.
double snap_angle_to_15_degrees(double angle);

// The outline points into a new array the caller frees (std::free); the count, 0 for no shape
// or when memory runs out.
int32_t get_rotated_ellipse_points(int cx, int cy, double rx, double ry, double angle, POINT **points);
int32_t get_rotated_squircle_points(int cx, int cy, double rx, double ry, double angle, double roundness,
                                    POINT **points);

void draw_rotated_ellipse(HDC dc, int cx, int cy, double rx, double ry, double angle);
void draw_rotated_rect(HDC dc, int cx, int cy, double hw, double hh, double angle);
void draw_rotated_rounded_rect(HDC dc, int cx, int cy, double hw, double hh, double angle, double roundness);
// Between a rectangle (roundness 0) and an ellipse (1); for roundness strictly inside 0..1.
void draw_rotated_squircle(HDC dc, int cx, int cy, double rx, double ry, double angle, double roundness);
