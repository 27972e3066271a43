#include "foundation/spline_fit.h"

#include <cmath>
#include <vector>

// The spline is a sum of n basis functions, one per abscissa.  Function j is the divided
// difference of the truncated power (t - x)_+^(2m-1) over the knots x[j-m] .. x[j+m]; near
// the ends, where knots are missing, over the knots that exist, which makes it a polynomial
// of degree below m beyond the end: the natural boundary condition.  Functions short of
// knots on the right are the mirror image of those on the left.  Each is scaled by
// (x[hi] - x[lo])^(r - 2m) for r knots, so that the interior ones are the usual B-splines
// that sum to one and every value is free of the units of x.
//
// With B the values of the functions at the abscissae and Q the jumps of their (2m-1)-th
// derivative there (times (-1)^m, divided by the weights), the smoothing spline for p solves
// (B + p Q) c = y, and I - B (B + p Q)^-1 = p Q (B + p Q)^-1 gives the trace of the
// influence matrix from the central band of the inverse.

namespace
{

constexpr double gcv_eps = 1e-15;
constexpr double golden_ratio = 1.618033983;

// One basis function's knot range and form.
struct basis_function
{
    int32_t lo;
    int32_t hi;
    bool mirrored; // short of knots on the right
    double scale;
};

basis_function get_basis_function(int32_t j, int32_t m, int32_t n, const double *x)
{
    basis_function f;
    f.lo = j - m > 0 ? j - m : 0;
    f.hi = j + m < n - 1 ? j + m : n - 1;
    f.mirrored = j + m > n - 1;
    f.scale = std::pow(x[f.hi] - x[f.lo], (double)(f.hi - f.lo + 1 - 2 * m));
    return f;
}

// Divided difference over the knots s x[lo .. lo+r-1] of (t - s v)_+^e as a function of t,
// with s = -1 for the mirrored form (where the step at a knot belongs to the right).
// scratch holds r doubles.
double divided_truncated_power(const double *x, int32_t lo, int32_t r, int32_t e, double v, bool mirrored,
                               double *scratch)
{
    double s = mirrored ? -1.0 : 1.0;
    double at = s * v;
    int32_t plain = r - 1 - e > 0 ? r - 1 - e : 0;
    int32_t start = e - (r - 1) > 0 ? e - (r - 1) : 0;
    for (int32_t q = 0; q < r; q++)
    {
        double d = s * x[lo + q] - at;
        bool positive = mirrored ? d >= 0 : d > 0;
        scratch[q] = positive ? (start ? std::pow(d, start) : 1.0) : 0.0;
    }
    // Steps of the step function first (exact up to rounding), then the stable recurrence
    // that raises the power and the order together.
    for (int32_t span = 1; span <= plain; span++)
        for (int32_t a = 0; a + span < r; a++)
            scratch[a] = (scratch[a + 1] - scratch[a]) / (s * x[lo + a + span] - s * x[lo + a]);
    for (int32_t span = plain + 1; span < r; span++)
        for (int32_t a = 0; a + span < r; a++)
        {
            double ta = s * x[lo + a], tb = s * x[lo + a + span];
            scratch[a] = ((at - ta) * scratch[a] + (tb - at) * scratch[a + 1]) / (tb - ta);
        }
    return scratch[0];
}

double factorial_ratio(int32_t e, int32_t k)
{
    double value = 1;
    for (int32_t i = e - k + 1; i <= e; i++)
        value *= i;
    return value;
}

// The k-th derivative at v of basis function j.
double eval_basis(int32_t j, int32_t k, int32_t m, int32_t n, const double *x, double v, double *scratch)
{
    int32_t e = 2 * m - 1;
    if (k > e)
        return 0;
    basis_function f = get_basis_function(j, m, n, x);
    double value = divided_truncated_power(x, f.lo, f.hi - f.lo + 1, e - k, v, f.mirrored, scratch);
    double sign = (!f.mirrored && (k & 1)) ? -1.0 : 1.0;
    return sign * f.scale * factorial_ratio(e, k) * value;
}

struct scratch_space
{
    double local[66];
    std::vector<double> heap;
    double *get(int32_t count)
    {
        if (count <= 66)
            return local;
        heap.resize((size_t)count);
        return heap.data();
    }
};

// B: n rows of 2m - 1 values, entry (i, j) at i (2m - 1) + j - i + m - 1.  Returns its scale.
double compute_gcv_basis(int32_t m, int32_t n, const double *x, double *b)
{
    int32_t width = 2 * m - 1;
    if (m == 1)
    {
        for (int32_t i = 0; i < n; i++)
            b[i] = 1.0;
        return 1.0;
    }
    scratch_space scratch;
    double *space = scratch.get(2 * m + 1);
    double sum = 0;
    for (int32_t i = 0; i < n; i++)
        for (int32_t o = 0; o < width; o++)
        {
            int32_t j = i + o - (m - 1);
            double value = j >= 0 && j < n ? eval_basis(j, 0, m, n, x, x[i], space) : 0.0;
            b[(int64_t)i * width + o] = value;
            sum += std::fabs(value);
        }
    return sum / n;
}

// Q: n rows of 2m + 1 values, entry (i, j) at i (2m + 1) + j - i + m.  Returns its scale.
double compute_gcv_penalty(int32_t m, int32_t n, const double *x, const double *w, double *q)
{
    int32_t width = 2 * m + 1;
    for (int64_t i = 0; i < (int64_t)n * width; i++)
        q[i] = 0;
    double jump = factorial_ratio(2 * m - 1, 2 * m - 1) * (m & 1 ? -1.0 : 1.0);
    for (int32_t j = 0; j < n; j++)
    {
        basis_function f = get_basis_function(j, m, n, x);
        int32_t r = f.hi - f.lo + 1;
        double form = f.mirrored && !(r & 1) ? -1.0 : 1.0;
        for (int32_t a = f.lo; a <= f.hi; a++)
        {
            double product = 1;
            for (int32_t l = f.lo; l <= f.hi; l++)
                if (l != a)
                    product *= x[a] - x[l];
            q[(int64_t)a * width + j - a + m] = jump * form * f.scale / product / w[a];
        }
    }
    double sum = 0;
    for (int64_t i = 0; i < (int64_t)n * width; i++)
        sum += std::fabs(q[i]);
    return sum / n;
}

// Band LU without pivoting of an n x n matrix with m diagonals on each side, stored as
// rows of 2m + 1.
void decompose_band_matrix(double *a, int32_t n, int32_t m)
{
    int32_t width = 2 * m + 1;
    auto at = [&](int32_t i, int32_t j) -> double & { return a[(int64_t)i * width + j - i + m]; };
    for (int32_t k = 0; k < n; k++)
    {
        int32_t end = k + m < n - 1 ? k + m : n - 1;
        double d = at(k, k);
        for (int32_t i = k + 1; i <= end; i++)
        {
            double l = at(i, k) / d;
            at(i, k) = l;
            if (l != 0)
                for (int32_t j = k + 1; j <= end; j++)
                    at(i, j) -= l * at(k, j);
        }
    }
}

void solve_band_system(const double *a, int32_t n, int32_t m, double *b)
{
    int32_t width = 2 * m + 1;
    auto at = [&](int32_t i, int32_t j) { return a[(int64_t)i * width + j - i + m]; };
    for (int32_t i = 1; i < n; i++)
        for (int32_t k = i - m > 0 ? i - m : 0; k < i; k++)
            b[i] -= at(i, k) * b[k];
    for (int32_t i = n - 1; i >= 0; i--)
    {
        int32_t end = i + m < n - 1 ? i + m : n - 1;
        for (int32_t j = i + 1; j <= end; j++)
            b[i] -= at(i, j) * b[j];
        b[i] /= at(i, i);
    }
}

// Replaces the factors by the central band of the inverse (backward recurrence from the
// last row) and returns the trace of Q times that inverse.
double get_band_inverse_trace(double *a, const double *q, int32_t n, int32_t m)
{
    int32_t width = 2 * m + 1;
    auto at = [&](int32_t i, int32_t j) -> double & { return a[(int64_t)i * width + j - i + m]; };
    std::vector<double> upper((size_t)m), lower((size_t)m);
    for (int32_t i = n - 1; i >= 0; i--)
    {
        int32_t end = i + m < n - 1 ? i + m : n - 1;
        double d = at(i, i);
        for (int32_t k = i + 1; k <= end; k++)
        {
            upper[k - i - 1] = at(i, k) / d;
            lower[k - i - 1] = at(k, i);
        }
        for (int32_t j = i + 1; j <= end; j++)
        {
            double up = 0, low = 0;
            for (int32_t k = i + 1; k <= end; k++)
            {
                up += upper[k - i - 1] * at(k, j);
                low += at(j, k) * lower[k - i - 1];
            }
            at(i, j) = -up;
            at(j, i) = -low;
        }
        double diagonal = 1.0 / d;
        for (int32_t k = i + 1; k <= end; k++)
            diagonal -= upper[k - i - 1] * at(k, i);
        at(i, i) = diagonal;
    }
    double trace = 0;
    for (int32_t i = 0; i < n; i++)
        for (int32_t j = i - m > 0 ? i - m : 0; j <= i + m && j < n; j++)
            trace += q[(int64_t)i * width + j - i + m] * at(j, i);
    return trace;
}

struct gcv_problem
{
    const double *x;
    const double *y;
    const double *w;
    int32_t m;
    int32_t n;
    double *c;
    double mode;
    double ratio; // scale(Q) / scale(B)
    double *stats;
    double *a;
    const double *b;
    const double *q;
};

// One fit for the smoothing parameter p; returns its criterion.
double fit_gcv_spline_for_p(gcv_problem *problem, double p)
{
    double *stats = problem->stats;
    int32_t m = problem->m, n = problem->n;
    double e = problem->ratio;
    stats[gcv_stat_smoothing] = p / (p + 1);
    if (p * e * gcv_eps > 1)
    {
        stats[gcv_stat_smoothing] = 1;
        p = 1 / (gcv_eps * e);
    }
    else if (p * e < gcv_eps)
    {
        stats[gcv_stat_smoothing] = 0;
        p = gcv_eps / e;
    }

    int32_t width = 2 * m + 1, basis_width = 2 * m - 1;
    for (int32_t i = 0; i < n; i++)
    {
        double *row = problem->a + (int64_t)i * width;
        const double *q_row = problem->q + (int64_t)i * width;
        const double *b_row = problem->b + (int64_t)i * basis_width;
        for (int32_t o = 0; o < width; o++)
            row[o] = p * q_row[o];
        for (int32_t o = 0; o < basis_width; o++)
            row[o + 1] += b_row[o];
    }
    decompose_band_matrix(problem->a, n, m);
    double *c = problem->c;
    for (int32_t i = 0; i < n; i++)
        c[i] = problem->y[i];
    solve_band_system(problem->a, n, m, c);

    double t = p * get_band_inverse_trace(problem->a, problem->q, n, m) / n;
    stats[gcv_stat_trace] = n * t;

    double r = 0;
    for (int32_t i = 0; i < n; i++)
    {
        const double *b_row = problem->b + (int64_t)i * basis_width;
        double fitted = 0;
        for (int32_t o = 0; o < basis_width; o++)
        {
            int32_t j = i + o - (m - 1);
            if (j >= 0 && j < n)
                fitted += b_row[o] * c[j];
        }
        double residual = fitted - problem->y[i];
        r += problem->w[i] * residual * residual;
    }
    r /= n;
    stats[gcv_stat_residual] = r;
    stats[gcv_stat_variance] = r / t;
    stats[gcv_stat_criterion] = r / (t * t);
    if (problem->mode >= 0)
    {
        stats[gcv_stat_prediction] = r - (2 * t - 1) * problem->mode;
        return stats[gcv_stat_prediction];
    }
    stats[gcv_stat_prediction] = r / t - r;
    return stats[gcv_stat_criterion];
}

bool is_narrow(double a, double b)
{
    double ratio = (b - a) / (a + b);
    return ratio <= 1e-6 || 1 + ratio * ratio == 1;
}

void search_smoothing(gcv_problem *problem)
{
    double e = problem->ratio;
    double *stats = problem->stats;
    double r1 = 1 / e, r2 = 2 / e;
    double g2 = fit_gcv_spline_for_p(problem, r2);
    double g1 = fit_gcv_spline_for_p(problem, r1);
    while (g1 <= g2)
    {
        if (stats[gcv_stat_smoothing] == 0)
            return; // the interpolating limit
        r2 = r1;
        g2 = g1;
        r1 /= 2;
        g1 = fit_gcv_spline_for_p(problem, r1);
    }
    double r3 = 2 * r2;
    double g3 = fit_gcv_spline_for_p(problem, r3);
    while (g3 <= g2)
    {
        if (stats[gcv_stat_smoothing] == 1)
            return; // the least-squares polynomial limit
        r2 = r3;
        g2 = g3;
        r3 *= 2;
        g3 = fit_gcv_spline_for_p(problem, r3);
    }

    // Golden section over the bracket r1 .. r3.
    double a = r1, b = r3;
    double alpha = (b - a) / golden_ratio;
    double u = b - alpha, w = a + alpha;
    double gu = fit_gcv_spline_for_p(problem, u);
    double gw = fit_gcv_spline_for_p(problem, w);
    for (;;)
    {
        if (gw < gu)
        {
            a = u;
            if (is_narrow(a, b))
                break;
            u = w;
            gu = gw;
            w = a + alpha / golden_ratio;
            gw = fit_gcv_spline_for_p(problem, w);
        }
        else
        {
            b = w;
            if (is_narrow(a, b))
                break;
            w = u;
            gw = gu;
            u = b - alpha / golden_ratio;
            gu = fit_gcv_spline_for_p(problem, u);
        }
        alpha /= golden_ratio;
    }
    fit_gcv_spline_for_p(problem, (a + b) / 2);
}

// The interval l of v: 0 before x[0], n from x[n-1] on, else x[l-1] <= v < x[l].
int32_t find_interval(int32_t n, const double *x, double v, int32_t *hint)
{
    int32_t l;
    if (v < x[0])
        l = 0;
    else if (v >= x[n - 1])
        l = n;
    else
    {
        int32_t guess = *hint < 1 ? 1 : *hint > n - 1 ? n - 1 : *hint;
        l = 0;
        for (int32_t candidate : {guess, guess - 1, guess + 1, guess + 2})
            if (candidate >= 1 && candidate <= n - 1 && x[candidate - 1] <= v && v < x[candidate])
            {
                l = candidate;
                break;
            }
        if (l == 0)
        {
            int32_t low = 1, high = n - 1;
            while (low < high)
            {
                int32_t middle = (low + high) / 2;
                if (v < x[middle])
                    high = middle;
                else
                    low = middle + 1;
            }
            l = low;
        }
    }
    *hint = l;
    return l;
}

} // namespace

void fit_gcv_spline(const double *x, const double *y, const double *w, int32_t m, int32_t n, double *coefficients,
                    double *mode, double *work, int32_t *error)
{
    if (m < 1 || n < 2 * m)
    {
        *error = 1;
        return;
    }
    for (int32_t i = 0; i < n; i++)
        if (!(w[i] > 0) || (i > 0 && !(x[i] > x[i - 1])))
        {
            *error = 2;
            return;
        }
    *error = 0;

    gcv_problem problem;
    problem.x = x;
    problem.y = y;
    problem.w = w;
    problem.m = m;
    problem.n = n;
    problem.c = coefficients;
    problem.mode = *mode;
    problem.stats = work;
    problem.a = work + 6;
    double *b = problem.a + (int64_t)n * (2 * m + 1);
    double *q = b + (int64_t)n * (2 * m - 1);
    problem.b = b;
    problem.q = q;
    double basis_scale = compute_gcv_basis(m, n, x, b);
    double penalty_scale = compute_gcv_penalty(m, n, x, w, q);
    problem.ratio = penalty_scale / basis_scale;

    if (*mode == 0)
        fit_gcv_spline_for_p(&problem, 0);
    else
        search_smoothing(&problem);
    if (*mode < 0)
        *mode = work[gcv_stat_variance];
}

double eval_gcv_spline(int32_t k, int32_t m, int32_t n, double t, const double *x, const double *coefficients,
                       int32_t *hint, double *work)
{
    if (2 * m - k < 1 || k < 0)
        return 0;
    int32_t l = find_interval(n, x, t, hint);
    // The 2m functions that can be non-zero on interval l.
    int32_t first = l - m;
    for (int32_t i = 0; i < 2 * m; i++)
    {
        int32_t j = first + i;
        work[i] = j >= 0 && j < n ? coefficients[j] : 0.0;
    }
    scratch_space scratch;
    double *space = scratch.get(2 * m + 1);
    double sum = 0;
    for (int32_t i = 0; i < 2 * m; i++)
        if (work[i] != 0)
            sum += work[i] * eval_basis(first + i, k, m, n, x, t, space);
    return sum;
}
