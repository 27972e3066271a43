// The alignment transform that places one image on another: eight coefficients c0..c7 fitted
// from pairs of points, mapping (x, y) to ((c0 x + c1 y + c2) / d, (c3 x + c4 y + c5) / d) with
// d = c6 x + c7 y + 1.  Positions are in pixels of the stored buffers (row 0 at the bottom).
#pragma once

#include <cstdint>

// Alignment kinds and the number of points each fits from.
constexpr int32_t alignment_none = 0;
constexpr int32_t alignment_shift = 1;
constexpr int32_t alignment_shift_rotate = 2;
constexpr int32_t alignment_shift_rotate_scale = 3;
constexpr int32_t alignment_affine = 4;
constexpr int32_t alignment_perspective = 5;
constexpr int32_t alignment_multipoint = 6;
constexpr int32_t alignment_kind_count = 7;

// The points a kind starts with: 0, 1, 2, 2, 3, 4 and 3 (Multi-point may grow to 61).
int32_t alignment_point_count(int32_t kind);

// Fits the map of the "from" points onto the "to" points; true when it can't (two points of one
// side coincide, fewer points than the kind needs, a singular or non-finite system).  Kind 6
// fits the affine map of its first three points.  An unknown kind fails.
bool fit_alignment_transform(int32_t kind, int32_t count, const double *from_x, const double *from_y,
                             const double *to_x, const double *to_y, double *c);

// Both outputs 0 on the perspective's horizon (|d| <= 0.0001).
void map_alignment_point(double x, double y, const double *c, double *out_x, double *out_y);
