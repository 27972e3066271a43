/*
 * Checks the numeric kernels against results worked out by hand or by slower direct methods:
 * linear systems by LU factors, the Fourier transform, geometric hit tests and a stack of ints.
 * The solvers, the transform and the stack return true on failure, while the hit tests return true
 * for a hit. The solvers and the transform overwrite their inputs, so the tests keep copies of
 * what they need for comparison. The int stack is one shared object that must be initialised
 * before use.
 */
#include "foundation/numeric_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{

TEST(lu, small_systems_from_their_definition)
{
    double one[1] = {2};
    double b1[1] = {4};
    EXPECT_FALSE(solve_linear_system(one, 1, b1));
    EXPECT_EQ(b1[0], 2.0);

    double zero[1] = {0};
    double bz[1] = {1};
    EXPECT_TRUE(solve_linear_system(zero, 1, bz));

    // The zero in the first diagonal place forces a row exchange. pivot[0] names the row brought
    // up in step 0, and the last entry holds the sign of the permutation, -1 after one exchange.
    // The equations read x1 = 2 and x0 = 3, so the solution stored over b2 is {3, 2}.
    double swap[4] = {0, 1, 1, 0};
    int32_t pivot[2];
    ASSERT_FALSE(decompose_lu(swap, 2, pivot));
    EXPECT_EQ(pivot[0], 1);
    EXPECT_EQ(pivot[1], -1);
    double b2[2] = {2, 3};
    solve_lu(swap, 2, b2, pivot);
    EXPECT_EQ(b2[0], 3.0);
    EXPECT_EQ(b2[1], 2.0);

    // Second row twice the first.
    double singular[9] = {1, 2, 3, 2, 4, 6, 1, 1, 1};
    double b3[3] = {1, 1, 1};
    EXPECT_TRUE(solve_linear_system(singular, 3, b3));
}

TEST(lu, solves_random_systems_and_reports_the_permutation_sign)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<double> value(-10, 10);
    for (int32_t n : {2, 3, 7, 20})
    {
        std::vector<double> a(n * n), factors, b(n), x(n);
        for (double &v : a)
            v = value(random);
        for (double &v : x)
            v = value(random);
        // The right side is built from a known x, so the solver has to give that x back.
        for (int32_t r = 0; r < n; r++)
        {
            b[r] = 0;
            for (int32_t c = 0; c < n; c++)
                b[r] += a[r * n + c] * x[c];
        }
        // decompose_lu works in place, so it gets a copy and the matrix itself stays as generated.
        factors = a;
        std::vector<int32_t> pivot(n);
        ASSERT_FALSE(decompose_lu(factors.data(), n, pivot.data()));
        // Each step may only pick a row at or below its own, as the rows above are finished. Every
        // real exchange flips the sign, and the product must match the last pivot entry.
        int32_t sign = 1;
        for (int32_t i = 0; i < n - 1; i++)
        {
            ASSERT_GE(pivot[i], i);
            if (pivot[i] != i)
                sign = -sign;
        }
        EXPECT_EQ(pivot[n - 1], sign);
        solve_lu(factors.data(), n, b.data(), pivot.data());
        for (int32_t i = 0; i < n; i++)
            EXPECT_NEAR(b[i], x[i], 1e-9) << n;
    }
}

// Sums the transform straight from its definition in double precision, as a slow reference.
// Direction 1 uses the negative exponent and divides by n; other values use the positive exponent
// with no scaling. Reducing j * k modulo n keeps the angle below one turn: with n = 4 and j = k =
// 3, 9 becomes 1, a quarter turn.
std::vector<std::complex<double>> naive_dft(const std::vector<std::complex<double>> &in, int direction)
{
    size_t n = in.size();
    std::vector<std::complex<double>> out(n);
    double sign = direction == 1 ? -1 : 1;
    for (size_t k = 0; k < n; k++)
    {
        for (size_t j = 0; j < n; j++)
            out[k] += in[j] * std::polar(1.0, sign * 2 * M_PI * (double)(j * k % n) / (double)n);
        if (direction == 1)
            out[k] /= (double)n;
    }
    return out;
}

TEST(fft, matches_the_discrete_fourier_transform_in_both_directions)
{
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-1, 1);
    for (int32_t n : {2, 4, 8, 64, 256})
        for (int direction : {1, -1})
        {
            std::vector<float> re(n), im(n);
            std::vector<std::complex<double>> in(n);
            for (int32_t i = 0; i < n; i++)
            {
                re[i] = value(random);
                im[i] = value(random);
                in[i] = {re[i], im[i]};
            }
            // The transform replaces re and im with its output, which is why the input was also
            // stored in the complex vector.
            ASSERT_FALSE(compute_fft(direction, n, re.data(), im.data()));
            auto expected = naive_dft(in, direction);
            // The forward result is divided by n and stays near the size of the input. The inverse
            // is a plain sum whose float rounding grows with n, so 256 points are allowed 0.0256.
            double tolerance = direction == 1 ? 1e-6 : 1e-4 * n;
            for (int32_t k = 0; k < n; k++)
            {
                EXPECT_NEAR(re[k], expected[k].real(), tolerance) << n << " " << direction << " " << k;
                EXPECT_NEAR(im[k], expected[k].imag(), tolerance) << n << " " << direction << " " << k;
            }
        }
}

TEST(fft, round_trip_constant_input_and_bad_lengths)
{
    float re[8] = {1, -2, 3, 0.5f, 7, 0, -1, 2}, im[8] = {0, 1, 0, 0, -3, 0, 0, 4};
    float re0[8], im0[8];
    std::copy(re, re + 8, re0);
    std::copy(im, im + 8, im0);
    ASSERT_FALSE(compute_fft(1, 8, re, im));
    // Direction 0 runs the inverse just as -1 does. The forward pass has already divided by n, so
    // the round trip needs no further scaling.
    ASSERT_FALSE(compute_fft(0, 8, re, im));
    for (int i = 0; i < 8; i++)
    {
        EXPECT_NEAR(re[i], re0[i], 1e-5);
        EXPECT_NEAR(im[i], im0[i], 1e-5);
    }

    // With the division by n, element 0 is the mean of the input, here 3 and not 48. A constant
    // has no other frequency, so the rest must vanish.
    float cr[16], ci[16];
    std::fill(cr, cr + 16, 3.0f);
    std::fill(ci, ci + 16, 0.0f);
    ASSERT_FALSE(compute_fft(1, 16, cr, ci));
    EXPECT_NEAR(cr[0], 3.0f, 1e-6);
    for (int i = 1; i < 16; i++)
    {
        EXPECT_NEAR(cr[i], 0.0f, 1e-6);
        EXPECT_NEAR(ci[i], 0.0f, 1e-6);
    }

    // Lengths below 2 or not a power of two are refused before the data is touched, which the
    // unchanged r values show.
    for (int32_t n : {0, 1, 6, 12})
    {
        float r[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, i[12] = {};
        EXPECT_TRUE(compute_fft(1, n, r, i)) << n;
        EXPECT_EQ(r[0], 1.0f);
        EXPECT_EQ(r[5], 6.0f);
    }
}

TEST(hit_tests, distances_to_points_and_segments)
{
    EXPECT_TRUE(is_point_near(3, 4, 0, 0, 6));
    EXPECT_FALSE(is_point_near(3, 4, 0, 0, 5)); // exactly r away is not near
    EXPECT_EQ(get_length_sq(3, 4), 25.0);

    struct
    {
        double x, y, x1, y1, x2, y2, expected;
    } cases[] = {
        {3, 4, 0, 0, 0, 0, 25},   // zero-length segment: its first end
        {5, 3, 0, 0, 10, 0, 9},   // perpendicular foot inside
        {-3, 4, 0, 0, 10, 0, 25}, // beyond the first end
        {13, 4, 0, 0, 10, 0, 25}, // beyond the second end
        {0, 0, 0, 0, 10, 0, 0},   // on an end
        {2, 2, 0, 4, 4, 0, 0},    // on a diagonal
    };
    // The expected values are squared distances. A foot beyond an end is clamped to that end: (-3,
    // 4) is measured from (0, 0), giving 9 + 16 = 25.
    for (auto &c : cases)
        EXPECT_DOUBLE_EQ(get_segment_distance_sq(c.x, c.y, c.x1, c.y1, c.x2, c.y2), c.expected);
    EXPECT_TRUE(is_point_near_segment(3, 4, 0, 0, 0, 0, 6));
    EXPECT_FALSE(is_point_near_segment(3, 4, 0, 0, 0, 0, 5));
    EXPECT_TRUE(is_point_near_segment(5, 2, 0, 0, 10, 0, 3));
    // The nearest point is the end (10, 0), exactly 5 away, and the comparison with the radius is
    // strict here too.
    EXPECT_FALSE(is_point_near_segment(13, 4, 0, 0, 10, 0, 5));
    // Far apart points: no int overflow in the squares.
    EXPECT_FALSE(is_point_near_segment(2000000000, 0, -2000000000, 0, -2000000000, 0, 5));
    EXPECT_FALSE(is_point_near(2000000000, 0, -2000000000, 0, 5));
}

TEST(hit_tests, polygons_and_quads)
{
    const double xs[4] = {0, 10, 10, 0}, ys[4] = {0, 0, 10, 10};
    EXPECT_TRUE(is_point_in_polygon(5, 5, 4, xs, ys));
    EXPECT_FALSE(is_point_in_polygon(15, 5, 4, xs, ys));
    EXPECT_FALSE(is_point_in_polygon(5, -1, 4, xs, ys));
    // A concave (U-shaped) polygon: the notch is outside.
    const double ux[8] = {0, 9, 9, 6, 6, 3, 3, 0}, uy[8] = {0, 0, 9, 9, 3, 3, 9, 9};
    // The arms cover x from 0 to 3 and from 6 to 9, above a base 3 high. (4.5, 5) is therefore in
    // the notch although the bounding box holds it, and (4.5, 1) is in the base.
    EXPECT_TRUE(is_point_in_polygon(1, 5, 8, ux, uy));
    EXPECT_FALSE(is_point_in_polygon(4.5, 5, 8, ux, uy));
    EXPECT_TRUE(is_point_in_polygon(4.5, 1, 8, ux, uy));

    EXPECT_TRUE(is_point_in_quad(5, 5, 0, 0, 10, 0, 10, 10, 0, 10));
    EXPECT_FALSE(is_point_in_quad(15, 5, 0, 0, 10, 0, 10, 10, 0, 10));
    EXPECT_FALSE(is_point_in_quad(5, 15, 0, 0, 10, 0, 10, 10, 0, 10));
    // A quad with no side parallel to an axis: at x = 2 its lower edge is at y = 0.4, so y = 1 is
    // just inside.
    EXPECT_TRUE(is_point_in_quad(2, 1, 0, 0, 10, 2, 8, 9, 1, 7));

    // The ray toward larger y.
    EXPECT_TRUE(crosses_edge(5, 0, 0, 10, 10, 10));
    // The ray starts beyond the edge and runs away from it; a start exactly on the edge, as in the
    // next check, still counts as a crossing.
    EXPECT_FALSE(crosses_edge(5, 11, 0, 10, 10, 10));
    EXPECT_TRUE(crosses_edge(5, 10, 0, 10, 10, 10));
    EXPECT_FALSE(crosses_edge(11, 0, 0, 10, 10, 10));
    EXPECT_TRUE(crosses_edge(5, 3, 5, 0, 5, 4)); // vertical edge, ends included
    EXPECT_TRUE(crosses_edge(5, 4, 5, 0, 5, 4));
    EXPECT_FALSE(crosses_edge(5, 5, 5, 0, 5, 4));
}

TEST(int_stack, pops_in_reverse_across_chunks_and_fails_when_empty)
{
    ASSERT_FALSE(init_int_stack());
    EXPECT_TRUE(is_int_stack_empty());
    for (int32_t round = 0; round < 2; round++) // the second round reuses the upper chunks
    {
        for (int32_t i = 0; i < 25001; i++)
            ASSERT_FALSE(push_int(i * 7));
        EXPECT_FALSE(is_int_stack_empty());
        for (int32_t i = 25000; i >= 0; i--)
        {
            // Only multiples of 7 from 0 up are pushed, so -1 can't be mistaken for a popped
            // value.
            int32_t value = -1;
            ASSERT_FALSE(pop_int(&value));
            ASSERT_EQ(value, i * 7);
        }
        EXPECT_TRUE(is_int_stack_empty());
    }
    // Popping from the empty stack fails and leaves the caller's variable alone.
    int32_t value = 42;
    EXPECT_TRUE(pop_int(&value));
    EXPECT_EQ(value, 42);
    // The stack is gone until the next init.
    EXPECT_TRUE(is_int_stack_empty());
    EXPECT_TRUE(push_int(1));
    ASSERT_FALSE(init_int_stack());
    EXPECT_FALSE(push_int(1));
    // The second call checks that freeing an already freed stack is accepted.
    free_int_stack();
    free_int_stack();
}

} // namespace
