#include "foundation/curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

TEST(spline, tangents_of_lines_flat_runs_and_peaks)
{
    struct
    {
        std::vector<double> x, y, tangents;
    } cases[] = {
        {{0, 1}, {0.2, 0.8}, {0.6, 0.6}},                            // two points: the secant
        {{0, 0.5, 1}, {0, 0.5, 1}, {1, 1, 1}},                       // identity line
        {{0, 0.3, 0.6, 1}, {0, 0.5, 0.5, 1}, {5.0 / 3, 0, 0, 1.25}}, // flat at both ends of the run
        {{0, 0.5, 1}, {0, 1, 0}, {2, 0, -2}},                        // a peak is level
    };
    for (auto &c : cases)
    {
        int32_t n = (int32_t)c.x.size();
        std::vector<double> t(n), work(n - 1);
        get_spline_tangents(n, c.x.data(), c.y.data(), t.data(), work.data());
        for (int32_t i = 0; i < n; i++)
            EXPECT_NEAR(t[i], c.tangents[i], 1e-12) << n << " point " << i;
    }
}

TEST(spline, never_overshoots_between_points)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> step(0.01, 1.0);
    for (int trial = 0; trial < 50; trial++)
    {
        const int32_t n = 7;
        std::vector<double> x(n), y(n), t(n), work(n - 1);
        // Increasing x normalised to 0..1; y monotone on odd trials, zig-zag on even ones.
        double sx = 0;
        for (int32_t i = 0; i < n; i++)
            x[i] = (sx += step(random));
        for (int32_t i = 0; i < n; i++)
            x[i] = (x[i] - x[0]) / (x[n - 1] - x[0]);
        double sy = 0;
        for (int32_t i = 0; i < n; i++)
            y[i] = trial % 2 ? (sy += step(random) * (random() % 3 ? 1 : 0)) : step(random);
        std::vector<double> out(1001);
        sample_spline(n, x.data(), y.data(), t.data(), work.data(), out.data(), 1001);
        EXPECT_DOUBLE_EQ(out[0], y[0]);
        EXPECT_NEAR(out[1000], y[n - 1], 1e-12);
        int32_t i = 0;
        for (int32_t j = 0; j <= 1000; j++)
        {
            double u = j / 1000.0;
            while (i < n - 2 && x[i + 1] < u)
                i++;
            double low = std::min(y[i], y[i + 1]), high = std::max(y[i], y[i + 1]);
            ASSERT_GE(out[j], low - 1e-12) << trial << " " << j;
            ASSERT_LE(out[j], high + 1e-12) << trial << " " << j;
        }
    }
}

TEST(spline, lookup_tables)
{
    double x[3] = {0, 0.5, 1}, y[3] = {0, 0.5, 1}, t[3], work[2];
    std::vector<uint16_t> table16(65536);
    build_spline_lut16(3, x, y, t, work, 0, 65535, 0, 65535, table16.data());
    for (int32_t j = 0; j < 65536; j++)
        ASSERT_EQ(table16[j], j);
    uint8_t table8[256];
    build_spline_lut8(3, x, y, t, work, 0, 255, 0, 255, table8);
    for (int32_t j = 0; j < 256; j++)
        ASSERT_EQ(table8[j], j);

    // A line from 0.2 to 0.8 over indices 50..200, identity outside 10..240, straight
    // continuation (limited to 0..1) between.
    double lx[2] = {0, 1}, ly[2] = {0.2, 0.8};
    build_spline_lut8(2, lx, ly, t, work, 10, 240, 50, 200, table8);
    EXPECT_EQ(table8[0], 0);
    EXPECT_EQ(table8[9], 9);
    EXPECT_EQ(table8[241], 241);
    EXPECT_EQ(table8[255], 255);
    for (int32_t j = 10; j <= 240; j++)
    {
        double u = (j - 50) / 150.0;
        double value = std::clamp(0.2 + 0.6 * u, 0.0, 1.0) * 255;
        EXPECT_NEAR(table8[j], value, 0.5 + 1e-9) << j;
    }
    EXPECT_EQ(table8[50], 51);   // 0.2 x 255 = 51
    EXPECT_EQ(table8[200], 204); // 0.8 x 255 = 204

    // A steep curve that would leave 0..1 beyond its ends is limited there.
    double sx[2] = {0, 1}, sy[2] = {0, 1};
    build_spline_lut16(2, sx, sy, t, work, 0, 65535, 20000, 40000, table16.data());
    EXPECT_EQ(table16[0], 0);
    EXPECT_EQ(table16[19999], 0);
    EXPECT_EQ(table16[30000], 32768); // 0.5 x 65535 = 32767.5 rounds up
    EXPECT_EQ(table16[40001], 65535);
    EXPECT_EQ(table16[65535], 65535);
}

TEST(outline, straight_runs_stay_straight)
{
    // Three collinear points in a closed ring: the middle tangent runs along the line.
    double cx[3] = {0, 1, 2}, cy[3] = {0, 0, 0}, tx[4], ty[4];
    get_closed_curve_tangents(cx, cy, tx, ty, 3);
    EXPECT_DOUBLE_EQ(tx[1], 1.0);
    EXPECT_DOUBLE_EQ(ty[1], 0.0);

    // An open polygon along y = 0 that bends up at the end: the points of the straight run
    // have tangents along it, and the curve between them stays on the line.
    double x[5] = {0, 1, 2, 3, 3}, y[5] = {0, 0, 0, 0, 1}, ox[5], oy[5];
    get_open_curve_tangents(x, y, ox, oy, 5);
    for (int i = 0; i < 3; i++)
    {
        EXPECT_NEAR(ox[i], 1.0, 1e-12) << i;
        EXPECT_NEAR(oy[i], 0.0, 1e-12) << i;
    }
    EXPECT_NEAR(ox[4], 0.0, 1e-12);
    EXPECT_NEAR(oy[4], 1.0, 1e-12); // the last tangent follows the last chord

    std::vector<double> sx(9), sy(9);
    ASSERT_FALSE(sample_open_curve(x, y, 5, sx.data(), sy.data(), 9));
    // Step (5 - 1) / 8 = 0.5: every second output is a polygon point.
    for (int j = 0; j < 9; j += 2)
    {
        EXPECT_NEAR(sx[j], x[j / 2], 1e-12) << j;
        EXPECT_NEAR(sy[j], y[j / 2], 1e-12) << j;
    }
    EXPECT_NEAR(sy[1], 0.0, 1e-12);
    EXPECT_NEAR(sy[3], 0.0, 1e-12);
}

TEST(outline, sampling_ends_and_refusals)
{
    double x[4] = {0, 1, 3, 4}, y[4] = {0, 2, 1, 3}, ox[5], oy[5];
    ASSERT_FALSE(sample_open_curve(x, y, 4, ox, oy, 2));
    EXPECT_DOUBLE_EQ(ox[0], 0.0);
    EXPECT_DOUBLE_EQ(oy[0], 0.0);
    EXPECT_DOUBLE_EQ(ox[1], 4.0);
    EXPECT_DOUBLE_EQ(oy[1], 3.0);
    EXPECT_TRUE(sample_open_curve(x, y, 3, ox, oy, 5));
    EXPECT_TRUE(sample_open_curve(x, y, 4, ox, oy, 1));

    ASSERT_FALSE(sample_curve_segment(x, y, ox, oy, 5));
    EXPECT_DOUBLE_EQ(ox[0], 1.0);
    EXPECT_DOUBLE_EQ(oy[0], 2.0);
    EXPECT_NEAR(ox[4], 3.0, 1e-12);
    EXPECT_NEAR(oy[4], 1.0, 1e-12);
    EXPECT_TRUE(sample_curve_segment(x, y, ox, oy, 1));
}

TEST(outline, segment_uses_chord_length_tangents)
{
    // Hermite with unit tangents scaled by the chord: the derivative at s = 0 is L x T_P.
    EXPECT_DOUBLE_EQ(eval_hermite(0.25, 0, 1, 0, 1, 1, 1), 0.25);
    EXPECT_DOUBLE_EQ(eval_hermite(2, 2, 4, 5, 7, 0, 0), 5.0);
    EXPECT_DOUBLE_EQ(eval_hermite(3, 2, 4, 5, 7, 0, 0), 6.0);
}

} // namespace
