// Rotated outlines: point counts, the turn's direction on screen and the 15-degree snap.
#include "display/rotated_shapes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{

constexpr double test_pi = 3.14159265358979323846;

TEST(rotated_shapes, ellipse_point_counts_and_orientation)
{
    POINT *p = nullptr;
    EXPECT_EQ(get_rotated_ellipse_points(0, 0, 10, 5, 0, &p), 31);
    // The first point is the top of the v axis's positive end: (0, ry) below the centre.
    EXPECT_EQ(p[0].x, 0);
    EXPECT_EQ(p[0].y, 5);
    std::free(p);
    EXPECT_EQ(get_rotated_ellipse_points(0, 0, 1, 0, 0, &p), 4) << "a flat line";
    std::free(p);
    EXPECT_EQ(get_rotated_ellipse_points(0, 0, 0, 0, 0, &p), 0);
    EXPECT_EQ(p, nullptr);
    // Turned by a quarter, the u axis points up the screen.
    EXPECT_EQ(get_rotated_ellipse_points(100, 100, 20, 10, test_pi / 2, &p), 63);
    int top = 1000;
    for (int i = 0; i < 63; i++)
        top = std::min<int>(top, p[i].y);
    EXPECT_EQ(top, 80);
    std::free(p);
}

TEST(rotated_shapes, squircle_closes_and_stays_inside_its_box)
{
    POINT *p = nullptr;
    const int n = get_rotated_squircle_points(50, 50, 20, 10, 0, 0.5, &p);
    ASSERT_EQ(n, 80);
    EXPECT_EQ(p[0].x, p[n - 1].x);
    EXPECT_EQ(p[0].y, p[n - 1].y);
    for (int i = 0; i < n; i++)
    {
        EXPECT_LE(std::abs(p[i].x - 50), 20);
        EXPECT_LE(std::abs(p[i].y - 50), 10);
    }
    std::free(p);
}

TEST(rotated_shapes, point_rotation_and_snapping)
{
    int x = 0, y = 0;
    EXPECT_EQ(rotate_point_rad(10, 0, 0, 0, test_pi / 2, &x, &y), -10);
    EXPECT_EQ(x, 0) << "upwards on screen";
    const struct
    {
        double in, out;
    } cases[] = {{0.27, test_pi / 12}, {0.1, 0}, {6.2, 0}, {3.2, test_pi}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(snap_angle_to_15_degrees(c.in), c.out) << c.in;
}

} // namespace
