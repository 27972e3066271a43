/*
 * Compares compute_fft_2d with a direct evaluation of the Fourier sum, for several worker counts,
 * then inverts the result and expects the input back. Invalid sizes must be refused.
 */
#include "image/fft_2d.h"
#include "image/strip_runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{

TEST(fft, two_dimensional_transform_on_workers_matches_the_definition)
{
    // Three workers do not divide 16 rows evenly, so strips of unequal size are covered too.
    for (int32_t threads : {1, 3, 8})
    {
        set_processor_count(threads);
        const int32_t n = 16;
        // The fixed seed gives the same data for each worker count.
        std::mt19937 random(9);
        std::uniform_real_distribution<float> value(-1, 1);
        // Complex values are stored as real and imaginary floats side by side, hence 2 * n * n.
        std::vector<float> data(2 * n * n);
        for (float &v : data)
            v = value(random);
        std::vector<float> original = data;
        ASSERT_EQ(compute_fft_2d(data.data(), n, 1), 0);
        for (int32_t u = 0; u < n; u += 5)
            for (int32_t v = 0; v < n; v += 3)
            {
                std::complex<double> sum;
                for (int32_t r = 0; r < n; r++)
                    for (int32_t c = 0; c < n; c++)
                        sum += std::complex<double>(original[2 * (r * n + c)], original[2 * (r * n + c) + 1]) *
                               std::polar(1.0, -2 * M_PI * (double)((u * r + v * c) % n) / n);
                // The forward direction carries the whole 1 / (n * n) scale; the inverse must add
                // none.
                sum /= (double)(n * n);
                EXPECT_NEAR(data[2 * (u * n + v)], sum.real(), 1e-5);
                EXPECT_NEAR(data[2 * (u * n + v) + 1], sum.imag(), 1e-5);
            }
        ASSERT_EQ(compute_fft_2d(data.data(), n, -1), 0);
        for (size_t i = 0; i < data.size(); i++)
            ASSERT_NEAR(data[i], original[i], 1e-4);
    }
    set_processor_count(0);
    std::vector<float> bad(2 * 6 * 6, 1.0f);
    // 6 is not a power of two, and a side of 1 is too small.
    EXPECT_NE(compute_fft_2d(bad.data(), 6, 1), 0);
    EXPECT_NE(compute_fft_2d(bad.data(), 1, 1), 0);
}

} // namespace
