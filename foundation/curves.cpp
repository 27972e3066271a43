/*
 * Turns point lists into smooth curves in two separate ways. For y(x), get_spline_tangents picks
 * one slope per point, and the table builders and sample_spline then walk the intervals forward
 * and evaluate a cubic in each. For 2-D outlines, get_curve_tangents derives a unit direction from
 * four neighbouring chords, and eval_segment runs a cubic between two points with it. Tangents
 * must exist before evaluation, so each sampling function computes them first. Only
 * sample_open_curve allocates memory; the spline functions work in arrays their caller supplies.
 */
#include "foundation/curves.h"

#include "foundation/pixel_math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{

// The interval of x that holds u, walking forward from interval i (never past the last).
int32_t walk_interval(int32_t i, int32_t n, const double *x, double u)
{
    // Callers hand back the previous interval and ask for ascending u, so a whole table costs one
    // pass over the points. A u equal to x[i + 1] stays in the left interval, and the n - 2 bound
    // keeps i + 1 a valid point.
    while (i < n - 2 && x[i + 1] < u)
        i++;
    return i;
}

template<typename T>
void build_spline_lut(int32_t n, const double *x, const double *y, double *t, double *work, int32_t lo, int32_t hi,
                      int32_t a, int32_t b, T *table, int32_t top)
{
    get_spline_tangents(n, x, y, t, work);
    // When a equals b the division below would be by zero, so the span counts as 1.
    double span = b != a ? (double)b - a : 1.0;
    int32_t interval = 0;
    for (int32_t j = 0; j <= top; j++)
    {
        if (j < lo || j > hi)
        {
            table[j] = (T)j;
            continue;
        }
        // With a = 0 and b = 255, entry 51 samples u = 0.2. Entries below a get a negative u and
        // those above b a u beyond 1, which the straight continuations multiply by the end slopes.
        double u = (j - a) / span;
        double value;
        if (j < a)
            value = std::clamp(y[0] + u * t[0], 0.0, 1.0);
        else if (j > b)
            value = std::clamp(y[n - 1] + (u - 1.0) * t[n - 1], 0.0, 1.0);
        else
        {
            interval = walk_interval(interval, n, x, u);
            int32_t i = interval;
            value = eval_hermite(u, x[i], x[i + 1], y[i], y[i + 1], t[i], t[i + 1]);
        }
        // The tangents keep the curve within the points' range; the clamp only guards the
        // store against points given outside 0..1.
        table[j] = (T)std::clamp(round_to_int(value * top), 0, top);
    }
}

double cross(double ax, double ay, double bx, double by)
{
    return ax * by - ay * bx;
}

// Tangent at a point from its four surrounding chords D(i-2), D(i-1), D(i), D(i+1).
void chord_tangent(const double *dx, const double *dy, double *tx, double *ty)
{
    // Each chord is weighted by the bend on the opposite side. Chords (1,0), (1,0), (0,1), (-1,0)
    // give w_next = 0 and w_prev = 1, so the tangent is (1,0) and the straight run stays straight.
    double w_next = std::fabs(cross(dx[0], dy[0], dx[1], dy[1]));
    double w_prev = std::fabs(cross(dx[2], dy[2], dx[3], dy[3]));
    // Without a bend on either side both weights vanish, so the chord lengths take over.
    if (w_next == 0.0 && w_prev == 0.0)
    {
        w_next = std::hypot(dx[1], dy[1]);
        w_prev = std::hypot(dx[2], dy[2]);
    }
    double vx = w_next * dx[2] + w_prev * dx[1];
    double vy = w_next * dy[2] + w_prev * dy[1];
    double length = std::hypot(vx, vy);
    // Coincident points can leave a zero vector, which is returned as it is rather than divided by
    // zero.
    if (length > 0)
    {
        vx /= length;
        vy /= length;
    }
    *tx = vx;
    *ty = vy;
}

void get_curve_tangents(const double *x, const double *y, double *tx, double *ty, int32_t n, bool closed)
{
    if (n < 2)
    {
        for (int32_t i = 0; i < n; i++)
            tx[i] = ty[i] = 0;
        return;
    }
    for (int32_t i = 0; i < n; i++)
    {
        double dx[4], dy[4];
        for (int32_t c = 0; c < 4; c++)
        {
            int32_t k = i - 2 + c;
            // A C++ remainder keeps the sign of k, so n is added back: with n = 4, -2 becomes 2.
            // An open curve repeats its end chord instead, which makes the outer bend zero and the
            // end tangent follow that chord.
            if (closed)
                k = ((k % n) + n) % n;
            else
                k = std::clamp(k, 0, n - 2);
            int32_t next = closed ? (k + 1) % n : k + 1;
            dx[c] = x[next] - x[k];
            dy[c] = y[next] - y[k];
        }
        chord_tangent(dx, dy, &tx[i], &ty[i]);
    }
}

// The segment P..Q with unit tangents tp, tq, both scaled by the chord length, at s.
void eval_segment(double px, double py, double qx, double qy, double tpx, double tpy, double tqx, double tqy, double s,
                  double *out_x, double *out_y)
{
    double length = std::hypot(qx - px, qy - py);
    double s2 = s * s, s3 = s2 * s;
    *out_x = px + length * tpx * s + (3 * (qx - px) - (2 * tpx + tqx) * length) * s2 +
             (-2 * (qx - px) + (tpx + tqx) * length) * s3;
    *out_y = py + length * tpy * s + (3 * (qy - py) - (2 * tpy + tqy) * length) * s2 +
             (-2 * (qy - py) + (tpy + tqy) * length) * s3;
}

} // namespace

double eval_hermite(double t, double x0, double x1, double y0, double y1, double m0, double m1)
{
    // x0 and x1 must differ. Halfway between them the result is the mean of y0 and y1 plus h * (m0
    // - m1) / 8.
    double h = x1 - x0;
    double s = (t - x0) / h;
    double u = 1.0 - s;
    return y0 * u * u * (3 - 2 * u) + y1 * s * s * (3 - 2 * s) + m0 * h * s * u * u - m1 * h * s * s * u;
}

void get_spline_tangents(int32_t n, const double *x, const double *y, double *t, double *work)
{
    // Secants and limiting factors share work: the last pass reads each secant just before its
    // factor replaces it.
    double *s = work;
    for (int32_t i = 0; i < n - 1; i++)
        s[i] = (y[i + 1] - y[i]) / (x[i + 1] - x[i]);
    if (n == 2)
    {
        t[0] = t[1] = s[0];
        return;
    }
    t[0] = s[0];
    t[n - 1] = s[n - 2];
    for (int32_t i = 1; i < n - 1; i++)
        t[i] = (s[i - 1] + s[i]) / 2;

    // Flat runs stay flat and turning points get a level tangent.
    for (int32_t i = 0; i < n - 2; i++)
    {
        if (std::fabs(s[i]) <= 1e-10)
            t[i] = t[i + 1] = 0;
        else if (s[i] * s[i + 1] < 0)
            t[i + 1] = 0;
    }
    // The last interval has no following secant to compare signs with, so only its flatness is
    // tested.
    if (std::fabs(s[n - 2]) <= 1e-10)
        t[n - 2] = t[n - 1] = 0;

    // A slope that runs against its interval's secant is dropped. This also keeps c * r from being
    // negative under the square root below.
    for (int32_t i = 0; i < n - 1; i++)
    {
        if (t[i] * s[i] < 0)
            t[i] = 0;
        if (t[i + 1] * s[i] < 0)
            t[i + 1] = 0;
    }

    // Limit the slopes of each interval so that its cubic stays monotone there.
    for (int32_t i = 0; i < n - 1; i++)
    {
        // For x = 0, 0.5, 1 and y = 0, 0.1, 1 the secants are 0.2 and 1.8, and the middle slope
        // starts at 1. The first interval has f = 2.33 and g = 3.67, so its factor is 2.33; the
        // second interval's factor is 1.
        double c = t[i], r = t[i + 1], secant = s[i];
        double d = 0, e = 0;
        if (std::fabs(c) + std::fabs(r) > 1e-10)
        {
            double f = (2 * c + r) / (3 * secant);
            double g = (2 * r + c) / (3 * secant);
            if ((1 - f) * (g - 1) < 0)
                d = std::min(f, g);
        }
        if (std::fabs(secant) >= 1e-10)
            e = (c + r) / (3 * secant) - std::sqrt(c * r) / std::fabs(3 * secant);
        work[i] = std::max({1.0, d, e});
    }
    t[0] /= work[0];
    t[n - 1] /= work[n - 2];
    // An inner slope serves two intervals, so the larger factor wins: the middle slope of that
    // example drops from 1 to 0.43.
    for (int32_t i = 1; i < n - 1; i++)
        t[i] /= std::max(work[i - 1], work[i]);
}

void build_spline_lut16(int32_t n, const double *x, const double *y, double *tangents, double *work, int32_t lo,
                        int32_t hi, int32_t a, int32_t b, uint16_t *table)
{
    build_spline_lut(n, x, y, tangents, work, lo, hi, a, b, table, 65535);
}

void build_spline_lut8(int32_t n, const double *x, const double *y, double *tangents, double *work, int32_t lo,
                       int32_t hi, int32_t a, int32_t b, uint8_t *table)
{
    build_spline_lut(n, x, y, tangents, work, lo, hi, a, b, table, 255);
}

void sample_spline(int32_t n, const double *x, const double *y, double *t, double *work, double *out, int32_t k)
{
    get_spline_tangents(n, x, y, t, work);
    int32_t interval = 0;
    for (int32_t j = 0; j < k; j++)
    {
        // A single sample sits at 0, which avoids dividing by zero.
        double u = k > 1 ? (double)j / (k - 1) : 0.0;
        interval = walk_interval(interval, n, x, u);
        int32_t i = interval;
        out[j] = eval_hermite(u, x[i], x[i + 1], y[i], y[i + 1], t[i], t[i + 1]);
    }
}

void get_closed_curve_tangents(const double *x, const double *y, double *tx, double *ty, int32_t n)
{
    get_curve_tangents(x, y, tx, ty, n, true);
}

void get_open_curve_tangents(const double *x, const double *y, double *tx, double *ty, int32_t n)
{
    get_curve_tangents(x, y, tx, ty, n, false);
}

bool sample_curve_segment(const double *x, const double *y, double *out_x, double *out_y, int32_t k)
{
    if (k <= 1)
        return true;
    double tx[4], ty[4];
    // The four points count as a closed polygon here, so the chord from the last back to the first
    // can influence both tangents.
    get_closed_curve_tangents(x, y, tx, ty, 4);
    double step = 1.0 / (k - 1);
    double s = 0;
    for (int32_t j = 0; j < k; j++, s += step)
        eval_segment(x[1], y[1], x[2], y[2], tx[1], ty[1], tx[2], ty[2], s, &out_x[j], &out_y[j]);
    return false;
}

bool sample_open_curve(const double *x, const double *y, int32_t n, double *out_x, double *out_y, int32_t k)
{
    if (n <= 3 || k <= 1)
        return true;
    // One block holds both tangent arrays and is freed through tx.
    double *tx = (double *)malloc(2 * (size_t)n * sizeof(double));
    if (!tx)
        return true;
    double *ty = tx + n;
    get_open_curve_tangents(x, y, tx, ty, n);

    double step = (double)(n - 1) / (k - 1);
    double g = 0;
    int32_t segment = 0;
    for (int32_t j = 0; j < k; j++)
    {
        int32_t i = segment;
        eval_segment(x[i], y[i], x[i + 1], y[i + 1], tx[i], ty[i], tx[i + 1], ty[i + 1], g, &out_x[j], &out_y[j]);
        g += step;
        // g is the place within the segment, and its whole part moves to later segments. With n =
        // 4 and k = 7 the step is 0.5, so the third sample opens segment 1 at g = 0.
        if (g >= 1)
        {
            double whole = std::floor(g);
            g -= whole;
            segment += (int32_t)whole;
            // The advance before the last sample can reach the end of the curve. Pinning it to the
            // last segment at 1 gives the last point and keeps i + 1 inside the arrays.
            if (segment > n - 2)
            {
                segment = n - 2;
                g = 1;
            }
        }
    }
    free(tx);
    return false;
}
