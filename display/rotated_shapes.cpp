// Rotated outlines: each shape is a list of points in its own axes turned onto the window.
#include "display/rotated_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/pixel_math.h"
#include "platform/win/win_gdi.h"

namespace
{

constexpr double rotated_shapes_pi = 3.14159265358979323846;

// Turns the offset (u, v) from the centre, v pointing down like the window's y. At 90 degrees c =
// 0 and s = 1, so (10, 0) lands at (cx, cy - 10), straight above the centre.
POINT turn_local_point(double u, double v, int cx, int cy, double c, double s)
{
    return POINT{round_to_int(u * c + cx + v * s), round_to_int(cy - u * s + v * c)};
}

// Frees the point array on every way out of a drawing function; a null pointer is fine for free.
struct rotated_points_holder
{
    POINT *p = nullptr;
    ~rotated_points_holder() { std::free(p); }
};

} // namespace

int rotate_point_rad(int x, int y, int cx, int cy, double angle, int *out_x, int *out_y)
{
    const POINT p = turn_local_point(x - cx, y - cy, cx, cy, std::cos(angle), std::sin(angle));
    *out_x = p.x;
    *out_y = p.y;
    return p.y;
}

// Tries the multiples 15 to 345 degrees: 50 gives 45, while 355 is 10 away from 345 and falls
// through to 0. The angle must lie within 0 to a full turn, since negative angles also end at 0.
double snap_angle_to_15_degrees(double angle)
{
    for (int i = 1; i <= 23; i++)
        if (std::fabs(angle - i * rotated_shapes_pi / 12) <= rotated_shapes_pi / 24)
            return i * rotated_shapes_pi / 12;
    return 0;
}

int32_t get_rotated_ellipse_points(int cx, int cy, double rx, double ry, double angle, POINT **points)
{
    *points = nullptr;
    if (rx == 0 && ry == 0)
        return 0;
    // About pi points per pixel of the larger radius puts neighbours roughly two pixels apart on a
    // circle: radius 10 gives 31 points.
    int32_t n = std::max(4, round_to_int(std::max(rx, ry) * rotated_shapes_pi));
    // With one radius zero, four points hit both ends and the centre twice, which draws a plain
    // line.
    if (rx == 0 || ry == 0)
        n = 4;
    POINT *p = static_cast<POINT *>(std::malloc(sizeof(POINT) * size_t(n)));
    if (!p)
        return 0;
    const double c = std::cos(angle), s = std::sin(angle);
    for (int32_t k = 0; k < n; k++)
    {
        const double t = 2 * rotated_shapes_pi * k / n;
        p[k] = turn_local_point(rx * std::sin(t), ry * std::cos(t), cx, cy, c, s);
    }
    *points = p;
    return n;
}

int32_t get_rotated_squircle_points(int cx, int cy, double rx, double ry, double angle, double roundness,
                                    POINT **points)
{
    *points = nullptr;
    if (rx <= 0 && ry <= 0)
        return 0;
    // Larger l pushes tanh toward its limits and the outline toward a rectangle; small l leaves it
    // nearly linear, close to an ellipse. Roundness 0.5 gives l = 1 and sl = 0.76. Dividing by sl
    // makes the extremes reach exactly rx and ry.
    const double l = std::tan((1 - roundness) * rotated_shapes_pi / 2), sl = std::tanh(l);
    int32_t n = 4 * round_to_int(std::max(rx, ry));
    if (n <= 0 || rx == 0 || ry == 0)
        n = 4;
    // Roundness 1 gives l = 0, and the division by sl below would fail.
    if (sl == 0)
        return 0;
    POINT *p = static_cast<POINT *>(std::malloc(sizeof(POINT) * size_t(n)));
    if (!p)
        return 0;
    const double c = std::cos(angle), s = std::sin(angle);
    for (int32_t k = 0; k < n; k++)
    {
        // Dividing by n - 1 makes the last point repeat the first, so the outline is closed even
        // without Polygon.
        const double t = 2 * rotated_shapes_pi * k / (n - 1);
        p[k] = turn_local_point(rx / sl * std::tanh(l * std::cos(t)), ry / sl * std::tanh(l * std::sin(t)), cx, cy, c,
                                s);
    }
    *points = p;
    return n;
}

void draw_rotated_ellipse(HDC dc, int cx, int cy, double rx, double ry, double angle)
{
    rotated_points_holder h;
    const int32_t n = get_rotated_ellipse_points(cx, cy, rx, ry, angle, &h.p);
    if (n > 0)
        Polygon(dc, h.p, n);
}

void draw_rotated_rect(HDC dc, int cx, int cy, double hw, double hh, double angle)
{
    if (hw == 0 && hh == 0)
        return;
    const double c = std::cos(angle), s = std::sin(angle);
    // The corners run around the outline in order; swapping two would make the polygon cross
    // itself.
    const POINT p[4] = {turn_local_point(-hw, -hh, cx, cy, c, s), turn_local_point(hw, -hh, cx, cy, c, s),
                        turn_local_point(hw, hh, cx, cy, c, s), turn_local_point(-hw, hh, cx, cy, c, s)};
    Polygon(dc, p, 4);
}

void draw_rotated_rounded_rect(HDC dc, int cx, int cy, double hw, double hh, double angle, double roundness)
{
    if (hw <= 0 && hh <= 0)
        return;
    const double r = std::min(hw, hh) * roundness;
    // At least 2, because the arc steps below divide by m - 1.
    int32_t m = std::max(2, round_to_int(r));
    if (hw == 0 || hh == 0)
        m = 2;
    rotated_points_holder h;
    h.p = static_cast<POINT *>(std::malloc(sizeof(POINT) * size_t(m + 1)));
    if (!h.p)
        return;
    const double c = std::cos(angle), s = std::sin(angle);
    // Each side: its start, then the arc of the corner after it.
    const double starts[4][2] = {{std::round(r - hw), std::round(-hh)},
                                 {std::round(hw), std::round(r - hh)},
                                 {std::round(hw - r), std::round(hh)},
                                 {std::round(-hw), std::round(hh - r)}};
    const double centres[4][2] = {{hw - r, r - hh}, {hw - r, hh - r}, {r - hw, hh - r}, {r - hw, r - hh}};
    for (int side = 0; side < 4; side++)
    {
        h.p[0] = turn_local_point(starts[side][0], starts[side][1], cx, cy, c, s);
        for (int32_t j = 0; j < m; j++)
        {
            // Each arc starts where its straight edge ends. With hw = 40, hh = 20 and r = 10, side
            // 0 starts at (-30, -20), its arc runs from (30, -20) to (40, -10), and side 1 starts
            // there, so the four polylines join up.
            const double phi = (side + 3) % 4 * rotated_shapes_pi / 2 + j * (rotated_shapes_pi / 2) / (m - 1);
            h.p[j + 1] = turn_local_point(centres[side][0] + r * std::cos(phi), centres[side][1] + r * std::sin(phi),
                                          cx, cy, c, s);
        }
        Polyline(dc, h.p, m + 1);
    }
}

void draw_rotated_squircle(HDC dc, int cx, int cy, double rx, double ry, double angle, double roundness)
{
    rotated_points_holder h;
    const int32_t n = get_rotated_squircle_points(cx, cy, rx, ry, angle, roundness, &h.p);
    if (n > 0)
        Polygon(dc, h.p, n);
}
