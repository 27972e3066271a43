// The radial laws of Lens Distortion: the factor by which an output point's offset from the
// centre is scaled to find its source, and the fit of both laws to five markers that should lie
// on a straight line.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

struct lens_model
{
    int32_t method; // 0 Curvature, 1 Polynomial
    bool neutral;   // every factor is 1
    double k;       // ten times kappa
    double scale;
    double radius;      // R: the centre's distance from the bottom-left corner
    double table[101];  // Polynomial: the radius whose image is i / 100
};

// π/2 less a ten-thousandth: a tangent that sends the point far outside the image.
constexpr double lens_tangent_limit = 1.5706963267948966;

void prepare_lens_model(lens_model *model, int32_t method, double kappa, double a3, double a5, double scale,
                        double radius);

// The factor for an offset (already divided by the scale) from the centre.
inline double get_lens_factor(const lens_model *m, double x, double y)
{
    if (m->neutral)
        return 1;
    const double r = std::sqrt(x * x + y * y);
    if (r == 0)
        return 0;
    if (m->method == 0)
    {
        const double t = r * m->k / m->radius;
        if (m->k > 0)
            return std::atan(t) / t;
        const double a = std::fabs(t);
        return a >= lens_tangent_limit + 0.0001 ? std::tan(lens_tangent_limit) / lens_tangent_limit
                                                : std::tan(a) / a;
    }
    // Past the table's end (a centre off the middle, a scale below 1) its last segment goes on.
    const double rho = r / m->radius, t = 100 * rho;
    const int i = t < 99 ? int(t) : 99;
    const double f = t - i;
    return ((1 - f) * m->table[i] + f * m->table[i + 1]) / rho;
}

// The source points of one output row for the polynomial law: dy is the row's offset from
// the centre divided by the scale, column i's offset (i - cx) / scale.  The same numbers as
// get_lens_factor, in a loop that vectorises.
void map_lens_polynomial_row(const lens_model *m, double cx, double cy, double dy, int32_t n, double *sx, double *sy);

struct lens_fit
{
    int32_t method;
    double kappa, a3, a5;
    double curvature_residual, polynomial_residual;
};

// Both laws fitted to markers (x, y in pixels) about the centre; the better one wins, Polynomial
// on a tie.
lens_fit fit_lens_model(double cx, double cy, const double *mx, const double *my);
