// Natural smoothing splines of odd degree 2m - 1 through weighted data, with the smoothing
// chosen by generalized cross-validation or from a known error variance.
#pragma once

#include <cstdint>

// Work array length for fit_gcv_spline.
inline int64_t gcv_spline_work_size(int32_t m, int32_t n)
{
    return 6 + (int64_t)n * (6 * (int64_t)m + 1);
}

// Indices of the statistics of the last fit at the head of the work array.
enum
{
    gcv_stat_criterion = 0,  // R / t^2, the GCV function
    gcv_stat_residual = 1,   // R, the weighted mean squared residual
    gcv_stat_trace = 2,      // n t, the trace of I minus the influence matrix
    gcv_stat_smoothing = 3,  // p / (1 + p): 0 interpolating, 1 least-squares polynomial
    gcv_stat_prediction = 4, // the estimated prediction error
    gcv_stat_variance = 5,   // R / t, the estimated error variance
};

// Fits the spline of half order m (m = 2: cubic) to n >= 2m points with strictly
// increasing x and positive weights, giving n coefficients.  mode: 0 interpolates; > 0 is
// a known error variance (minimise the predicted mean squared error); < 0 chooses the
// smoothing by generalized cross-validation and returns the estimated error variance in
// mode.  work holds gcv_spline_work_size(m, n) doubles.  error: 0 success, 1 when m < 1 or
// n < 2m, 2 when a weight is <= 0 or x does not increase strictly.
void fit_gcv_spline(const double *x, const double *y, const double *w, int32_t m, int32_t n, double *coefficients,
                    double *mode, double *work, int32_t *error);

// The k-th derivative (k = 0: the value) at t of a spline fitted by fit_gcv_spline; 0 when
// 2m - k < 1.  hint is the caller's interval index, kept between calls (start with 0);
// work holds 2m doubles.
double eval_gcv_spline(int32_t k, int32_t m, int32_t n, double t, const double *x, const double *coefficients,
                       int32_t *hint, double *work);
