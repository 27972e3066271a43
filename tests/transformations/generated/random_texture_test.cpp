// Random texture tiles: the generator step, the phases, the band tests on the spectrum, the
// stretch to gray, and the inverse transform against numpy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <vector>

#include "foundation/utilities.h"
#include "image/fft_2d.h"
#include "image/pixel_buffer.h"
#include "tests/support/temp_folder.h"
#include "transformations/generated/random_texture.h"

namespace
{

// Checks the steps that build a texture tile, each on its own and then together. A seed is stepped
// into a table of random phases, the phases and a band of radii and directions fill a complex
// spectrum, and an inverse transform stretched to gray gives the tile. The same phase table goes
// into every call that is compared, so differences come from the band or the depth alone. The band
// tests use this small size, where frequencies can be worked out by hand; the tile and transform
// tests use 64.
constexpr int32_t texture_n = 16;

std::vector<float> texture_phases(int32_t n, int32_t seed = 1234567)
{
    std::vector<float> phases(size_t(n) * n);
    fill_random_phases(n, seed, phases.data());
    return phases;
}

// Magnitudes of the spectrum at power 0: 1 where a coefficient passes, 0 where it does not.
std::vector<float> texture_passes(double rmin, double rmax, double amin, double amax)
{
    // The phases turn each coefficient without changing its length, and power 0 makes every
    // passing amplitude 1, so the magnitude shows the band test alone.
    const std::vector<float> phases = texture_phases(texture_n);
    // Two floats per coefficient, real then imaginary.
    std::vector<float> spectrum(2 * phases.size());
    fill_texture_spectrum(spectrum.data(), texture_n, rmin, rmax, amin, amax, 0.0, phases.data());
    std::vector<float> magnitude(phases.size());
    for (size_t k = 0; k < magnitude.size(); k++)
        magnitude[k] = std::hypot(spectrum[2 * k], spectrum[2 * k + 1]);
    return magnitude;
}

// i is the column and gives fx, j is the row and gives fy. Indices 0 to 7 are the frequencies 0 to
// 7, and the upper ones count as index - 15, so 9 is -6 and 15 is 0 again.
float texture_pass_at(const std::vector<float> &m, int32_t i, int32_t j)
{
    return m[size_t(j) * texture_n + size_t(i)];
}

TEST(random_texture, generator_step_and_first_phase)
{
    // The three values fit seed x 41358 modulo 2147483647: 1234567 x 41358 = 51059221986, less 23
    // x 2147483647, leaves 1667098105. Seed 0 maps to itself, so it would never leave 0.
    EXPECT_EQ(next_random_seed(1234567), 1667098105);
    EXPECT_EQ(next_random_seed(0), 0);
    EXPECT_EQ(next_random_seed(1), 41358);
    const std::vector<float> phases = texture_phases(8);
    // The seed is stepped before its first use: 1667098105 / 2147483648 = 0.7763 of a turn, times
    // 2 pi, is 4.8777. The second phase takes the next step from there.
    EXPECT_NEAR(phases[0], 4.8777, 1e-4);
    EXPECT_NEAR(phases[1], 2 * std::numbers::pi * next_random_seed(1667098105) / 2147483648.0, 1e-5);
    for (float p : phases)
        EXPECT_TRUE(p >= 0 && p < 2 * std::numbers::pi);
}

TEST(random_texture, band_tests_are_strict)
{
    // Full band (equal angles pass every direction): every frequency but 0 passes (the first and last index both count as 0).
    std::vector<float> m = texture_passes(0, 1, 0, 0);
    for (int32_t j = 0; j < texture_n; j++)
        for (int32_t i = 0; i < texture_n; i++)
        {
            // Index 15 is 15 - 15 = 0, so all four corners are frequency 0, whose radius 0 is not
            // above rmin 0.
            const bool zero = (i == 0 || i == texture_n - 1) && (j == 0 || j == texture_n - 1);
            EXPECT_NEAR(texture_pass_at(m, i, j), zero ? 0.0 : 1.0, 1e-6) << i << "," << j;
        }
    // amin 0, amax 1: the direction 0 (fy 0, fx > 0) fails, every other passes.
    m = texture_passes(0, 1, 0, 1);
    // Angles are fractions of a full turn, and the direction must lie strictly above amin, so a
    // direction of exactly 0 fails.
    EXPECT_EQ(texture_pass_at(m, 1, 0), 0);
    EXPECT_EQ(texture_pass_at(m, 7, 0), 0);
    EXPECT_NEAR(texture_pass_at(m, 9, 0), 1, 1e-6) << "fx -6: direction pi";
    EXPECT_NEAR(texture_pass_at(m, 1, 1), 1, 1e-6);
    // amin 0.75, amax 0.25: at or below pi/2, or at or above 3 pi/2.
    m = texture_passes(0, 1, 0.75, 0.25);
    // With amin above amax the sector between them is removed and its edges pass: 0.25 is pi/2 and
    // 0.75 is 3 pi/2. Row 9 is fy -6, which points exactly at 3 pi/2.
    EXPECT_NEAR(texture_pass_at(m, 0, 1), 1, 1e-6) << "pi/2 itself";
    EXPECT_NEAR(texture_pass_at(m, 0, 9), 1, 1e-6) << "3 pi/2";
    EXPECT_EQ(texture_pass_at(m, 9, 0), 0) << "pi";
    // fx -6 with fy 1 points just short of pi, inside the removed sector.
    EXPECT_EQ(texture_pass_at(m, 9, 1), 0);
    // rmin above rmax removes the ring between them: r = 1 passes, r = 4 does not.
    m = texture_passes(0.5, 0.1, 0, 1);
    // Radii are fractions of 11.3, so the removed ring runs from 0.1 x 11.3 = 1.13 to 0.5 x 11.3 =
    // 5.66.
    EXPECT_NEAR(texture_pass_at(m, 0, 1), 1, 1e-6);
    EXPECT_EQ(texture_pass_at(m, 0, 4), 0);
    EXPECT_NEAR(texture_pass_at(m, 7, 7), 1, 1e-6) << "r 9.9 beyond 0.5 x 11.3";
}

TEST(random_texture, tiles_repeat_for_the_same_inputs_and_depths_differ_by_quantisation)
{
    const int32_t n = 64;
    const std::vector<float> phases = texture_phases(n);
    pixel_buffer a{}, b{}, wide{};
    ASSERT_FALSE(synthesize_random_texture(&a, n, 0.05, 0.6, 0.1, 0.9, -1.5, phases.data(), false));
    ASSERT_FALSE(synthesize_random_texture(&b, n, 0.05, 0.6, 0.1, 0.9, -1.5, phases.data(), false));
    ASSERT_FALSE(synthesize_random_texture(&wide, n, 0.05, 0.6, 0.1, 0.9, -1.5, phases.data(), true));
    ASSERT_EQ(a.type, pixel_type_gray8);
    ASSERT_EQ(wide.type, pixel_type_gray16);
    EXPECT_EQ(a.width, n);
    EXPECT_EQ(a.resolution, 100.0);
    int low = 255, high = 0, worst = 0;
    for (int32_t y = 0; y < n; y++)
        for (int32_t x = 0; x < n; x++)
        {
            ASSERT_EQ(a.rows[y][x], b.rows[y][x]);
            low = std::min<int>(low, a.rows[y][x]), high = std::max<int>(high, a.rows[y][x]);
            // 65535 / 255 = 257 brings a 16-bit level onto the 8-bit scale.
            const double v16 = reinterpret_cast<const uint16_t *>(wide.rows[y])[x] / 257.0;
            // Rounding up makes a gap of 0.4 count as 1 and one of 1.2 as 2, so the limit below
            // allows one full level. The 1e-9 keeps floating-point noise on an exact 1 from
            // counting as 2.
            worst = std::max(worst, int(std::ceil(std::fabs(v16 - a.rows[y][x]) - 1e-9)));
        }
    EXPECT_EQ(low, 0) << "stretched to the full range";
    EXPECT_EQ(high, 255);
    EXPECT_LE(worst, 1);
    // A band that passes nothing: a black tile.
    ASSERT_FALSE(synthesize_random_texture(&a, n, 1.0, 1.1, 0, 1, -1, phases.data(), false));
    // An empty spectrum gives a flat surface with no range to stretch, and that case must still
    // succeed and end at 0.
    for (int32_t y = 0; y < n; y++)
        for (int32_t x = 0; x < n; x++)
            ASSERT_EQ(a.rows[y][x], 0);
    free_pixel_buffer(&a);
    free_pixel_buffer(&b);
    free_pixel_buffer(&wide);
}

TEST(random_texture, inverse_transform_is_numpys_ifft2_times_n_squared)
{
    const int32_t n = 64;
    const std::vector<float> phases = texture_phases(n, 99);
    std::vector<float> spectrum(2 * phases.size());
    fill_texture_spectrum(spectrum.data(), n, 0, 1, 0.75, 0.25, -1, phases.data());
    temp_folder folder;
    // The spectrum is saved before compute_fft_2d overwrites it in place. The temporary stream
    // closes at the end of the statement, so the file is complete when the script runs.
    std::ofstream(folder.file("in.raw"), std::ios::binary)
        .write(reinterpret_cast<const char *>(spectrum.data()), std::streamsize(spectrum.size() * sizeof(float)));
    // Interleaved float pairs read directly as complex64. ifft2 divides by n x n, so the script
    // multiplies it back to match an unscaled inverse, and it works in double precision to serve
    // as the reference.
    std::ofstream(folder.file("ifft.py")) << "import sys, numpy as np\n"
                                             "n = int(sys.argv[3])\n"
                                             "s = np.fromfile(sys.argv[1], dtype=np.complex64).reshape(n, n)\n"
                                             "(np.fft.ifft2(s.astype(np.complex128)) * n * n).tofile(sys.argv[2])\n";
    const std::string command = "/usr/bin/python3 " + folder.file("ifft.py") + " " + folder.file("in.raw") + " " +
                                folder.file("out.raw") + " " + std::to_string(n);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::vector<double> expected(2 * phases.size());
    std::ifstream(folder.file("out.raw"), std::ios::binary)
        .read(reinterpret_cast<char *>(expected.data()), std::streamsize(expected.size() * sizeof(double)));
    ASSERT_EQ(compute_fft_2d(spectrum.data(), n, -1), 0);
    double largest = 0, worst = 0;
    for (size_t k = 0; k < expected.size(); k++)
        largest = std::max(largest, std::fabs(expected[k]));
    for (size_t k = 0; k < expected.size(); k++)
        worst = std::max(worst, std::fabs(expected[k] - spectrum[k]));
    // Guards the division below, and also catches an output file that was not read, which would
    // leave expected all zero.
    ASSERT_GT(largest, 0);
    // The error is measured against the largest value because single-precision rounding grows with
    // the size of the sums, not with each single result.
    EXPECT_LE(worst / largest, 1e-4);
}

} // namespace
