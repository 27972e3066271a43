// Smooth curves: a shape-preserving cubic Hermite spline y(x) for point curves and their
// lookup tables, and smooth 2-D outlines through open or closed polygons.
#pragma once

#include <cstdint>

// The cubic Hermite at t on x0..x1 with end values y0, y1 and slopes m0, m1.
double eval_hermite(double t, double x0, double x1, double y0, double y1, double m0, double m1);

// Shape-preserving slopes for n >= 2 points with strictly increasing x; work holds n - 1
// doubles (secants, then limiting factors).  The spline never overshoots between points.
void get_spline_tangents(int32_t n, const double *x, const double *y, double *tangents, double *work);

// Lookup tables through the spline (x normalised to 0..1, y on 0..1).  Entries outside
// lo..hi are the identity; a..b is the index range that maps onto 0..1, continued straight
// along the end tangents beyond it.  The tangents are computed into tangents first.
void build_spline_lut16(int32_t n, const double *x, const double *y, double *tangents, double *work, int32_t lo,
                        int32_t hi, int32_t a, int32_t b, uint16_t *table);
void build_spline_lut8(int32_t n, const double *x, const double *y, double *tangents, double *work, int32_t lo,
                       int32_t hi, int32_t a, int32_t b, uint8_t *table);
// k values of the spline at j / (k - 1), j = 0 .. k-1.
void sample_spline(int32_t n, const double *x, const double *y, double *tangents, double *work, double *out, int32_t k);

// Unit tangents of a closed polygon of n points, chosen so that straight runs stay straight.
void get_closed_curve_tangents(const double *x, const double *y, double *tx, double *ty, int32_t n);
// The same for an open polygon (n >= 4); the end tangents follow the end chords.
void get_open_curve_tangents(const double *x, const double *y, double *tx, double *ty, int32_t n);
// k points of the curve from the second to the third of four points; true when k <= 1.
bool sample_curve_segment(const double *x, const double *y, double *out_x, double *out_y, int32_t k);
// k points evenly spaced in the curve parameter along a whole open curve; true when n <= 3,
// k <= 1 or out of memory.
bool sample_open_curve(const double *x, const double *y, int32_t n, double *out_x, double *out_y, int32_t k);
