/*
 * Checks the smoothing spline fit and its evaluation against exact polynomials, a separately
 * solved natural cubic and noisy samples of a sine. Each test fills a fit object, calls run()
 * once, checks error and only then evaluates, because eval() reads the coefficients run()
 * produced. The mode value picks the kind of fit: 0 interpolates, a positive value is a known
 * noise variance, and -1 lets cross-validation choose the smoothing. After the call the same
 * variable holds the variance, and the work array holds statistics such as the smoothing share.
 */
#include "foundation/spline_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

// Owns the arrays of one fit, so that the raw pointers passed to the library stay valid from run()
// to eval(). The weights start at 1, and a test may change them before run().
struct fit
{
    // Members are initialised in declaration order. x has to stay ahead of w and c, which take
    // their length from it once the argument has been moved in.
    std::vector<double> x, y, w, c, work;
    int32_t m;
    double mode;
    // Starts at a value that can't pass for success, which is 0.
    int32_t error = -1;

    fit(std::vector<double> xs, std::vector<double> ys, int32_t half_order, double mode_value)
        : x(std::move(xs)), y(std::move(ys)), w(x.size(), 1.0), c(x.size()), m(half_order), mode(mode_value)
    {
    }

    void run()
    {
        int32_t n = (int32_t)x.size();
        // The lower bound of 6 matters for refused input such as m = 0, where the computed size
        // may be too small. It is applied before the cast, since a negative size would turn into a
        // huge unsigned one.
        work.assign((size_t)std::max<int64_t>(gcv_spline_work_size(m, n), 6), 0.0);
        fit_gcv_spline(x.data(), y.data(), w.data(), m, n, c.data(), &mode, work.data(), &error);
    }

    double eval(int32_t k, double t) const
    {
        // A fresh hint makes each call independent of the one before; the scratch space needs 2 *
        // m values.
        int32_t hint = 0;
        std::vector<double> space(2 * m);
        return eval_gcv_spline(k, m, (int32_t)x.size(), t, x.data(), c.data(), &hint, space.data());
    }
};

// Error 1 stands for an order or point count that can't be used, such as three points with m = 2.
// Error 2 stands for bad data: x values that don't strictly increase, or a weight of 0.
TEST(gcv_spline, refuses_bad_input)
{
    fit too_few({0, 1, 2}, {0, 1, 0}, 2, -1);
    too_few.run();
    EXPECT_EQ(too_few.error, 1);
    fit no_order({0, 1, 2}, {0, 1, 0}, 0, -1);
    no_order.run();
    EXPECT_EQ(no_order.error, 1);
    fit repeated({0, 1, 1, 2, 3}, {0, 1, 0, 1, 0}, 2, -1);
    repeated.run();
    EXPECT_EQ(repeated.error, 2);
    fit weightless({0, 1, 2, 3, 4}, {0, 1, 0, 1, 0}, 2, -1);
    weightless.w[3] = 0;
    weightless.run();
    EXPECT_EQ(weightless.error, 2);
}

TEST(gcv_spline, interpolates_and_reproduces_low_degree_polynomials)
{
    // A natural spline of degree 2m - 1 holds every polynomial of degree below m exactly.
    std::vector<double> x = {0, 0.3, 1, 1.2, 2.5, 3, 4.1, 5, 5.5, 7};
    // The data are a constant for m = 1, a line for m = 2 and a parabola for m = 3, in each case
    // the highest degree that is reproduced exactly.
    for (int32_t m = 1; m <= 3; m++)
    {
        std::vector<double> y;
        for (double v : x)
            y.push_back(m == 1 ? 2.0 : m == 2 ? 1 - 0.5 * v : 0.25 * v * v - v + 3);
        fit f(x, y, m, 0);
        f.run();
        ASSERT_EQ(f.error, 0);
        EXPECT_EQ(f.work[gcv_stat_smoothing], 0.0);
        // The range runs past the data, which end at 0 and 7, so extrapolation is checked as well.
        for (double t = -1; t <= 8; t += 0.37)
        {
            double expected = m == 1 ? 2.0 : m == 2 ? 1 - 0.5 * t : 0.25 * t * t - t + 3;
            EXPECT_NEAR(f.eval(0, t), expected, 1e-8) << "m " << m << " t " << t;
            if (m == 3)
            {
                EXPECT_NEAR(f.eval(1, t), 0.5 * t - 1, 1e-7) << t;
                EXPECT_NEAR(f.eval(2, t), 0.5, 1e-6) << t;
            }
        }
        // The pieces have degree 2m - 1, so derivative 2m is exactly 0.
        EXPECT_EQ(f.eval(2 * m, 1.5), 0.0);
    }
}

// The natural cubic interpolating spline by its second-derivative system.
double natural_cubic(const std::vector<double> &x, const std::vector<double> &y, double t)
{
    size_t n = x.size();
    // The first and last rows keep diagonal 1 and right side 0, which makes the second derivative
    // 0 at both ends, the natural end condition.
    std::vector<double> h(n - 1), diag(n, 1.0), upper(n, 0.0), lower(n, 0.0), rhs(n, 0.0), second(n);
    for (size_t i = 0; i + 1 < n; i++)
        h[i] = x[i + 1] - x[i];
    for (size_t i = 1; i + 1 < n; i++)
    {
        lower[i] = h[i - 1];
        diag[i] = 2 * (h[i - 1] + h[i]);
        upper[i] = h[i];
        rhs[i] = 6 * ((y[i + 1] - y[i]) / h[i] - (y[i] - y[i - 1]) / h[i - 1]);
    }
    // Forward elimination of the lower diagonal; the loop after it substitutes back from the last
    // row. Its i-- > 0 test lets the unsigned index reach 0 without wrapping below it.
    for (size_t i = 1; i < n; i++)
    {
        double factor = lower[i] / diag[i - 1];
        diag[i] -= factor * upper[i - 1];
        rhs[i] -= factor * rhs[i - 1];
    }
    for (size_t i = n; i-- > 0;)
        second[i] = (rhs[i] - (i + 1 < n ? upper[i] * second[i + 1] : 0)) / diag[i];
    size_t i = 0;
    // Stops at the last interval at the latest, so x[i + 1] always exists.
    while (i + 2 < n && t > x[i + 1])
        i++;
    // a and b are the linear weights of the two knots and add up to 1. At a knot one is 1 and the
    // other 0, the cubic terms vanish and the result is the data value.
    double a = (x[i + 1] - t) / h[i], b = (t - x[i]) / h[i];
    return a * y[i] + b * y[i + 1] + ((a * a * a - a) * second[i] + (b * b * b - b) * second[i + 1]) * h[i] * h[i] / 6;
}

TEST(gcv_spline, interpolating_cubic_is_the_natural_spline)
{
    std::vector<double> x = {0, 0.5, 0.7, 2, 2.2, 3.5, 5, 6}, y = {1, -1, 0.5, 2, 2.5, -0.5, 0, 1};
    fit f(x, y, 2, 0);
    f.run();
    ASSERT_EQ(f.error, 0);
    for (size_t i = 0; i < x.size(); i++)
        EXPECT_NEAR(f.eval(0, x[i]), y[i], 1e-9);
    for (double t = 0; t <= 6; t += 0.05)
        EXPECT_NEAR(f.eval(0, t), natural_cubic(x, y, t), 1e-8) << t;
}

TEST(gcv_spline, cross_validation_smooths_noise_and_estimates_its_variance)
{
    std::mt19937 random(21);
    const double sigma = 0.1;
    std::normal_distribution<double> noise(0, sigma);
    std::vector<double> x, y, truth;
    for (int i = 0; i < 100; i++)
    {
        // The steps are uneven but still increasing, as the offsets of at most 0.01 can't reorder
        // points 0.07 apart.
        x.push_back(i * 0.07 + 0.01 * std::sin(i));
        truth.push_back(std::sin(x.back()));
        y.push_back(truth.back() + noise(random));
    }
    fit f(x, y, 2, -1);
    f.run();
    ASSERT_EQ(f.error, 0);
    // The estimate should be near the true variance of 0.01; anything between 0.0025 and 0.04 is
    // accepted.
    EXPECT_GT(f.mode, 0.25 * sigma * sigma);
    EXPECT_LT(f.mode, 4 * sigma * sigma);
    EXPECT_GT(f.work[gcv_stat_smoothing], 0.0);
    EXPECT_LT(f.work[gcv_stat_smoothing], 1.0);
    double data_error = 0, fit_error = 0;
    for (size_t i = 0; i < x.size(); i++)
    {
        data_error += (y[i] - truth[i]) * (y[i] - truth[i]);
        fit_error += (f.eval(0, x[i]) - truth[i]) * (f.eval(0, x[i]) - truth[i]);
    }
    // Smoothing has to bring the values clearly closer to the sine than the raw data are: at most
    // half the squared error.
    EXPECT_LT(fit_error, 0.5 * data_error);

    // With the variance known the fit is much the same.
    fit known(x, y, 2, sigma * sigma);
    known.run();
    ASSERT_EQ(known.error, 0);
    EXPECT_EQ(known.mode, sigma * sigma);
    for (size_t i = 0; i < x.size(); i += 7)
        EXPECT_NEAR(known.eval(0, x[i]), f.eval(0, x[i]), 0.05);
}

TEST(gcv_spline, evaluation_walks_the_intervals_with_one_hint)
{
    std::vector<double> x = {0, 1, 2, 3, 4, 5}, y = {0, 1, 4, 9, 16, 25};
    fit f(x, y, 2, 0);
    f.run();
    ASSERT_EQ(f.error, 0);
    int32_t hint = 0;
    double space[4];
    for (int32_t i = 0; i < 6; i++)
    {
        // The hint is carried from call to call and ends as the number of knots at or below t: 1
        // at the first knot, 6 at the last and 0 to the left of them all.
        EXPECT_NEAR(eval_gcv_spline(0, 2, 6, x[i], x.data(), f.c.data(), &hint, space), y[i], 1e-9);
        EXPECT_EQ(hint, i + 1);
    }
    // Outside the data the cubic continues as a straight line. Its value at 0 is 0, so one unit to
    // the left it is minus the slope there.
    EXPECT_NEAR(eval_gcv_spline(0, 2, 6, -1, x.data(), f.c.data(), &hint, space), 0 - 1 * (f.eval(1, 0)), 1e-9);
    EXPECT_EQ(hint, 0);
    // The third derivative is constant on each interval; the fourth is 0.
    EXPECT_NEAR(f.eval(3, 2.2), f.eval(3, 2.8), 1e-9);
    EXPECT_EQ(f.eval(4, 2.5), 0.0);
}

} // namespace

namespace
{

TEST(gcv_spline, large_variance_gives_the_least_squares_line_and_exact_data_the_line)
{
    std::vector<double> x = {0, 1, 2, 3, 4, 5, 6, 7}, y = {1, 3, 2, 5, 4, 6, 8, 7};
    // A huge known variance: nothing is worth fitting but the least-squares line.
    fit loose(x, y, 2, 1e6);
    loose.run();
    ASSERT_EQ(loose.error, 0);
    EXPECT_GT(loose.work[gcv_stat_smoothing], 0.999999);
    // The means of x and y; the line through them with slope sxy / sxx = 39 / 42 is the
    // least-squares solution.
    double mx = 3.5, my = 4.5, sxy = 0, sxx = 0;
    for (size_t i = 0; i < x.size(); i++)
    {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    for (double t : {0.0, 2.5, 7.0})
        EXPECT_NEAR(loose.eval(0, t), my + sxy / sxx * (t - mx), 1e-4) << t;

    // Data on a line leave no residual at any smoothing: the search ends wherever rounding
    // takes it, with the line and a variance estimate of 0.
    std::vector<double> line;
    for (double v : x)
        line.push_back(2 * v - 1);
    fit exact(x, line, 2, -1);
    exact.run();
    ASSERT_EQ(exact.error, 0);
    EXPECT_NEAR(exact.mode, 0.0, 1e-12);
    EXPECT_NEAR(exact.eval(0, 3.3), 5.6, 1e-9);
}

} // namespace
