// The radial laws of Lens Distortion and their fit to markers.
#include "transformations/geometry/lens_model.h"

#include "image/pixel_loop_clones.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace
{

// v + a3 v^3 + a5 v^5 = u by Newton's method from v = u.
double solve_lens_polynomial(double u, double a3, double a5)
{
    double v = u;
    for (int step = 0; step < 20; step++)
    {
        const double v2 = v * v;
        const double next = v - (v + a3 * v * v2 + a5 * v2 * v2 * v - u) / (1 + 3 * a3 * v2 + 5 * a5 * v2 * v2);
        if (std::fabs(next - v) <= 1e-6)
            return v;
        v = next;
    }
    return v;
}

// The factor by which a correction moves a marker along its ray at normalised radius rho.
double curvature_shift(double f, double rho)
{
    const double t = f * rho;
    if (t == 0)
        return 1;
    if (f > 0)
        return std::atan(t) / t;
    const double q = std::min(std::fabs(t), lens_tangent_limit);
    return std::tan(q) / q;
}

struct marker_set
{
    double cx, cy, radius;
    const double *x, *y;
};

// Squared distances of corrected markers 2..4 from the line through corrected markers 1 and 5.
template<typename shift>
double marker_line_residual(const marker_set &m, shift s)
{
    double px[5], py[5];
    for (int k = 0; k < 5; k++)
    {
        const double dx = m.x[k] - m.cx, dy = m.y[k] - m.cy;
        const double rho = m.radius > 0 ? std::hypot(dx, dy) / m.radius : 0;
        const double f = s(rho);
        px[k] = m.cx + f * dx, py[k] = m.cy + f * dy;
    }
    const double lx = px[4] - px[0], ly = py[4] - py[0], length2 = lx * lx + ly * ly;
    if (length2 == 0)
        return 0;
    double sum = 0;
    for (int k = 1; k <= 3; k++)
    {
        const double cross = (px[k] - px[0]) * ly - (py[k] - py[0]) * lx;
        sum += cross * cross / length2;
    }
    return sum;
}

} // namespace

void prepare_lens_model(lens_model *model, int32_t method, double kappa, double a3, double a5, double scale,
                        double radius)
{
    model->method = method;
    model->k = 10 * kappa;
    model->scale = scale;
    model->radius = radius;
    // A centre on the bottom-left pixel leaves no radius to normalise by: nothing moves.
    model->neutral = radius <= 0 || (method == 0 && model->k == 0) || (method == 1 && a3 == 0 && a5 == 0) ||
                     (method != 0 && method != 1);
    if (method == 1 && !model->neutral)
        for (int i = 0; i <= 100; i++)
            model->table[i] = solve_lens_polynomial(i / 100.0, a3, a5);
}

lens_fit fit_lens_model(double cx, double cy, const double *mx, const double *my)
{
    const marker_set m{cx, cy, std::hypot(cx, cy), mx, my};
    lens_fit fit{};
    double best = 0, step = 0.625, best_error = 0;
    for (int pass = 0; pass < 40; pass++)
    {
        const double start = pass == 0 ? -2.5 : best - step, delta = pass == 0 ? step : step / 5;
        for (int i = 0; i <= 10; i++)
        {
            const double f = start + i * delta;
            const double e = marker_line_residual(m, [f](double rho) { return curvature_shift(f, rho); });
            if (i == 0 || e < best_error)
                best_error = e, fit.kappa = f;
        }
        best = fit.kappa;
        if (pass > 0)
            step /= 5;
    }
    fit.kappa = best == 0 ? 0 : -best / 10;
    fit.curvature_residual = best_error;
    double b3 = 0, b5 = 0, pstep = 0.1;
    for (int pass = 0; pass < 40; pass++)
    {
        const double s3 = pass == 0 ? -0.5 : b3 - pstep, s5 = pass == 0 ? -0.5 : b5 - pstep;
        const double delta = pass == 0 ? pstep : pstep / 5;
        double n3 = b3, n5 = b5;
        for (int j = 0; j <= 10; j++)
            for (int k = 0; k <= 10; k++)
            {
                const double a3 = s3 + k * delta, a5 = s5 + j * delta;
                const double e = marker_line_residual(
                    m, [a3, a5](double rho) { return 1 + a3 * rho * rho + a5 * rho * rho * rho * rho; });
                if ((j == 0 && k == 0) || e < best_error)
                    best_error = e, n3 = a3, n5 = a5;
            }
        b3 = n3, b5 = n5;
        if (pass > 0)
            pstep /= 5;
    }
    fit.a3 = b3;
    fit.a5 = b5;
    fit.polynomial_residual = best_error;
    fit.method = fit.curvature_residual >= fit.polynomial_residual ? 1 : 0;
    return fit;
}

namespace
{

// The cloned body is a function of its own: clang clones only a function whose first
// declaration carries the clones.
// Columns first..n-1: each offset from the centre scaled by its factor into ox (the source is
// cx + ox), and the source row into sy.
PIXEL_LOOP_CLONES void map_lens_polynomial_row_clones(const lens_model *m, double cx, double cy, double dy,
                                                      int32_t first, int32_t n, double *__restrict ox,
                                                      double *__restrict sy)
{
    const double scale = m->scale, radius = m->radius;
    const double *table = m->table;
    auto column = [=](int32_t i, double dx)
    {
        const double r = std::sqrt(dx * dx + dy * dy);
        const double rho = r / radius, t = 100 * rho;
        const int k = t < 99 ? int(t) : 99;
        const double g = t - k;
        const double f = r == 0 ? 0 : ((1 - g) * table[k] + g * table[k + 1]) / rho;
        ox[i] = dx * f;
        sy[i] = cy + dy * f;
    };
    // Division by a scale of 1 changes nothing; the usual scale skips it.
    if (scale == 1)
        for (int32_t i = first; i < n; i++)
            column(i, i - cx);
    else
        for (int32_t i = first; i < n; i++)
            column(i, (i - cx) / scale);
}

#if defined(__x86_64__)
// The same columns four at a time, lane by lane the same operations in the same order (the
// compiler leaves the loop above scalar for its table reads).  Returns the first column left.
__attribute__((target("avx2"))) int32_t map_lens_polynomial_avx2(const lens_model *m, double cx, double cy, double dy,
                                                                 int32_t first, int32_t n, double *ox, double *sy)
{
    const __m256d centre = _mm256_set1_pd(cx), scale = _mm256_set1_pd(m->scale), radius = _mm256_set1_pd(m->radius);
    const __m256d row = _mm256_set1_pd(dy), row2 = _mm256_set1_pd(dy * dy), level = _mm256_set1_pd(cy);
    const __m256d one = _mm256_set1_pd(1), hundred = _mm256_set1_pd(100), last = _mm256_set1_pd(99);
    const __m256d zero = _mm256_setzero_pd(), steps = _mm256_setr_pd(0, 1, 2, 3);
    const __m256d every = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    const bool scaled = m->scale != 1;
    int32_t i = first;
    for (; i + 4 <= n; i += 4)
    {
        __m256d dx = _mm256_sub_pd(_mm256_add_pd(_mm256_set1_pd(i), steps), centre);
        if (scaled)
            dx = _mm256_div_pd(dx, scale);
        const __m256d r = _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), row2));
        const __m256d rho = _mm256_div_pd(r, radius), t = _mm256_mul_pd(hundred, rho);
        // t < 99 fails for a not-a-number too, which takes the last segment as the loop does.
        const __m256d k = _mm256_blendv_pd(last, _mm256_round_pd(t, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC),
                                           _mm256_cmp_pd(t, last, _CMP_LT_OQ));
        const __m128i index = _mm256_cvttpd_epi32(k);
        const __m256d g = _mm256_sub_pd(t, k);
        const __m256d low = _mm256_mask_i32gather_pd(zero, m->table, index, every, 8);
        const __m256d high = _mm256_mask_i32gather_pd(zero, m->table + 1, index, every, 8);
        const __m256d f = _mm256_andnot_pd(
            _mm256_cmp_pd(r, zero, _CMP_EQ_OQ),
            _mm256_div_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(one, g), low), _mm256_mul_pd(g, high)), rho));
        _mm256_storeu_pd(ox + i, _mm256_mul_pd(dx, f));
        _mm256_storeu_pd(sy + i, _mm256_add_pd(level, _mm256_mul_pd(row, f)));
    }
    return i;
}
#endif

void map_lens_columns(const lens_model *m, double cx, double cy, double dy, int32_t first, int32_t n, double *ox,
                      double *sy)
{
#if defined(__x86_64__)
    static const bool has_avx2 = __builtin_cpu_supports("avx2");
    if (has_avx2)
        first = map_lens_polynomial_avx2(m, cx, cy, dy, first, n, ox, sy);
#endif
    if (first < n)
        map_lens_polynomial_row_clones(m, cx, cy, dy, first, n, ox, sy);
}

} // namespace

void map_lens_polynomial_row(const lens_model *m, double cx, double cy, double dy, int32_t n, double *sx, double *sy)
{
    // A column and its mirror about a centre on a pixel or between two have offsets of exactly
    // opposite sign, so the same radius and factor: the side with the mirrors takes them from
    // the other side's, which halves the roots and divisions for a centred lens.
    int32_t first = 0, low = 0;
    const double twice = 2 * cx;
    if (twice == std::floor(twice) && cx > 0 && cx < n - 1 && n < (1 << 24))
    {
        first = int32_t(std::ceil(cx));
        low = std::max(int32_t(twice) - (n - 1), 0);
        if (low > 0)
            map_lens_columns(m, cx, cy, dy, 0, low, sx, sy);
    }
    map_lens_columns(m, cx, cy, dy, first, n, sx, sy);
    const int32_t mirror = first > 0 ? int32_t(twice) : 0;
    for (int32_t i = low; i < first; i++)
    {
        sx[i] = -sx[mirror - i];
        sy[i] = sy[mirror - i];
    }
    for (int32_t i = 0; i < n; i++)
        sx[i] += cx;
}
