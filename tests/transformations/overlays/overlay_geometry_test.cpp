// The overlay geometry helpers: log slider positions, direction angles, point rotation, Hermite
// sampling and the extended-image hit test.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tests/support/test_buffer.h"
#include "transformations/overlays/overlay_geometry.h"

namespace
{

TEST(OverlayGeometry, LogSliderPositions)
{
    struct
    {
        double v, max, c;
        int32_t position;
    } cases[] = {{5, 1000, 4, 594}, {0.5, 1000, 4, 66}, {0, 1000, 4, 0}, {1000, 1000, 4, 10008}, {250, 1000, 0, 2502}};
    for (const auto &c : cases)
        EXPECT_EQ(map_value_to_log_slider(c.v, c.max, c.c), c.position) << c.v << " " << c.c;
    // The inverse the sliders use brings a position back to within a step.
    const double c = 4, max = 1000;
    for (int p : {1, 594, 5000, 9999})
    {
        const double v = max * std::expm1(p * c / 10008) / std::expm1(c);
        EXPECT_EQ(map_value_to_log_slider(v, max, c), p);
    }
}

TEST(OverlayGeometry, DirectionAnglesReadOnlyTheirPoints)
{
    EXPECT_DOUBLE_EQ(get_direction_angle(0, 0, 0, 1), std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(get_direction_angle(1, 1, 0, 1), std::numbers::pi);
    // The skipped coordinates may be anything, NaN included.
    const double nan = std::nan("");
    EXPECT_DOUBLE_EQ(get_direction_angle_skip_middle(0, 0, nan, nan, 1, 1), std::numbers::pi / 4);
    EXPECT_DOUBLE_EQ(get_direction_angle_skip_first(nan, nan, 2, 0, 2, -3), -std::numbers::pi / 2);
}

TEST(OverlayGeometry, RotatePointDegrees)
{
    struct
    {
        int32_t x, y, cx, cy;
        double degrees;
        int32_t ox, oy;
    } cases[] = {{10, 0, 0, 0, 90, 0, -10}, {7, -3, 2, 5, 0, 7, -3}, {12, 5, 2, 5, 180, -8, 5}, {3, 4, 0, 0, 45, 5, 1}};
    for (const auto &c : cases)
    {
        int32_t x = c.x, y = c.y;
        EXPECT_EQ(rotate_point_deg(&x, &y, c.cx, c.cy, c.degrees), c.oy);
        EXPECT_EQ(x, c.ox) << c.degrees;
        EXPECT_EQ(y, c.oy) << c.degrees;
    }
}

TEST(OverlayGeometry, HermiteCurveEndsTangentsAndStraightSegment)
{
    // Tangents equal to the chord: evenly spaced points on the segment.
    const double x0 = 1, y0 = 2, x1 = 31, y1 = -38;
    const double a = std::atan2(y1 - y0, x1 - x0), g = std::hypot(x1 - x0, y1 - y0);
    double xs[11], ys[11];
    sample_hermite_curve(x0, y0, x1, y1, a, a, g, g, 11, xs, ys);
    for (int i = 0; i < 11; i++)
    {
        EXPECT_NEAR(xs[i], x0 + (x1 - x0) * i / 10.0, 1e-9);
        EXPECT_NEAR(ys[i], y0 + (y1 - y0) * i / 10.0, 1e-9);
    }
    // A bent curve still starts and ends at its points.
    sample_hermite_curve(0, 0, 10, 0, 1.0, -1.0, 20, 20, 5, xs, ys);
    EXPECT_DOUBLE_EQ(xs[0], 0);
    EXPECT_NEAR(xs[4], 10, 1e-12);
    EXPECT_NEAR(ys[4], 0, 1e-12);
    EXPECT_GT(ys[2], 0);
    // No samples: nothing written.
    xs[0] = ys[0] = -7;
    sample_hermite_curve(0, 0, 10, 0, 0, 0, 1, 1, 0, xs, ys);
    sample_hermite_curve(0, 0, 10, 0, 0, 0, 1, 1, -3, xs, ys);
    EXPECT_EQ(xs[0], -7);
    EXPECT_EQ(ys[0], -7);
}

TEST(OverlayGeometry, ExtendedImageReachesHalfBeyondEachEdge)
{
    test_buffer b(pixel_type_gray8, 101, 41);
    struct
    {
        double x, y;
        bool outside;
    } cases[] = {{-50, 0, false}, {150, 0, false}, {-50.01, 0, true}, {150.01, 0, true},
                 {0, -20, false}, {0, 60, false}, {0, -20.5, true},   {0, 60.5, true}};
    for (const auto &c : cases)
        EXPECT_EQ(is_outside_extended_image(b.get(), c.x, c.y), c.outside) << c.x << ", " << c.y;
}

} // namespace
