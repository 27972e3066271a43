// Small numeric kernels: dense LU solving, radix-2 FFT, 2-D hit tests and a chunked int
// stack for flood fills.
#pragma once

#include <cstdint>

// Factorises the n x n row-major matrix in place with partial pivoting.  pivot[0..n-2] get
// the rows exchanged at each step, pivot[n-1] the sign of the permutation (+1 or -1).
// True when a pivot is exactly 0 (singular).
bool decompose_lu(double *matrix, int32_t n, int32_t *pivot);
// Overwrites b with the solution of the factorised system.
void solve_lu(const double *factors, int32_t n, double *b, const int32_t *pivot);
// Factorises matrix (destroyed) and solves for b in place; true when out of memory or
// singular.
bool solve_linear_system(double *matrix, int32_t n, double *b);

// In-place complex FFT of n values (single precision).  Direction 1 is the forward
// transform, kernel exp(-2 pi i jk / n), scaled by 1/n; any other direction is the inverse,
// unscaled.  True when n is not a power of two of at least 2 (the arrays are untouched).
bool compute_fft(int32_t direction, int32_t n, float *real, float *imaginary);

// True when (x, y) lies closer than r to (px, py).
bool is_point_near(int32_t x, int32_t y, int32_t px, int32_t py, int32_t r);
// True when the squared distance from (x, y) to the segment is below r squared.
bool is_point_near_segment(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t r);
double get_segment_distance_sq(double x, double y, double x1, double y1, double x2, double y2);
double get_length_sq(double x, double y);
// Even-odd rule.
bool is_point_in_polygon(double x, double y, int32_t n, const double *xs, const double *ys);
bool is_point_in_quad(double x, double y, double x1, double y1, double x2, double y2, double x3, double y3, double x4,
                      double y4);
// Whether the ray from (x, y) toward larger y meets the edge a-b.
bool crosses_edge(double x, double y, double xa, double ya, double xb, double yb);

// The program-wide int stack of the flood fills (user-interface thread only).  Every call
// that can fail returns true on failure; a pop from an empty stack reports
// "Stack Underflow" and frees the stack.
bool init_int_stack();
bool push_int(int32_t value);
bool pop_int(int32_t *value);
bool is_int_stack_empty();
void free_int_stack();
