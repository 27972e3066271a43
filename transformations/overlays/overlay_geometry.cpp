// Small numeric helpers shared by the overlay transformations and the hand tools.
#include "transformations/overlays/overlay_geometry.h"

#include <cmath>
#include <numbers>

#include "display/rotated_shapes.h"
#include "foundation/pixel_math.h"
#include "image/pixel_buffer.h"
#include "masks/mask_brush.h"

int32_t map_value_to_log_slider(double v, double max, double c)
{
    return map_brush_value_to_slider(v, max, c);
}

// The result lies between -pi and pi. Two equal points give 0, since atan2 of two zeros is
// defined, so callers need no separate test for that case.
double get_direction_angle(double x0, double y0, double x1, double y1)
{
    return std::atan2(y1 - y0, x1 - x0);
}

double get_direction_angle_skip_middle(double x0, double y0, double, double, double x2, double y2)
{
    return std::atan2(y2 - y0, x2 - x0);
}

double get_direction_angle_skip_first(double, double, double x1, double y1, double x2, double y2)
{
    return std::atan2(y2 - y1, x2 - x1);
}

int32_t rotate_point_deg(int32_t *x, int32_t *y, int32_t cx, int32_t cy, double degrees)
{
    // The old coordinates are passed by value, so x and y can also take the results.
    return rotate_point_rad(*x, *y, cx, cy, degrees * std::numbers::pi / 180.0, x, y);
}

void sample_hermite_curve(double x0, double y0, double x1, double y1, double a0, double a1, double g0, double g1,
                          int32_t n, double *xs, double *ys)
{
    if (n <= 0)
        return;
    const double tx0 = g0 * std::cos(a0), ty0 = g0 * std::sin(a0);
    const double tx1 = g1 * std::cos(a1), ty1 = g1 * std::sin(a1);
    const double dx = x1 - x0, dy = y1 - y0;
    // The coefficients of t² and t³ follow from the end conditions. At t = 1 the sum tx0 + bx + cx
    // is exactly dx, and the derivative there is tx1.
    const double bx = 3 * dx - 2 * tx0 - tx1, by = 3 * dy - 2 * ty0 - ty1;
    const double cx = tx0 + tx1 - 2 * dx, cy = ty0 + ty1 - 2 * dy;
    for (int32_t i = 0; i < n; i++)
    {
        // One sample is the start: t = 0/0 would be NaN.
        const double t = n > 1 ? double(i) / double(n - 1) : 0.0;
        xs[i] = x0 + t * (tx0 + t * (bx + t * cx));
        ys[i] = y0 + t * (ty0 + t * (by + t * cy));
    }
}

bool is_outside_extended_image(const pixel_buffer *buffer, double x, double y)
{
    // Sizes count from the first to the last pixel centre. A width of 101 gives w = 100, so x from
    // -50 to 150 still counts as near.
    const double w = double(buffer->width) - 1, h = double(buffer->height) - 1;
    return x < -w / 2 || x > 1.5 * w || y < -h / 2 || y > 1.5 * h;
}
