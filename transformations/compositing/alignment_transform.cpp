/*
 * Fits a map between paired points and applies it to single positions. The fit first rejects
 * points it can't use, then works out the coefficients in closed form or from a linear system,
 * depending on the kind. Kinds other than the perspective leave c[6] and c[7] at 0, so the divisor
 * in map_alignment_point is 1 for them. Failure is returned as true, and c is then either
 * untouched or all zero, so a caller must test the result before mapping with it.
 */
#include "transformations/compositing/alignment_transform.h"

#include <cmath>

#include "foundation/numeric_kernels.h"

namespace
{

constexpr int32_t alignment_kind_points[alignment_kind_count] = {0, 1, 2, 2, 3, 4, 3};

bool alignment_all_finite(const double *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

} // namespace

// An unknown kind gives 0, the same as alignment_none, so the count alone can't tell the two
// apart.
int32_t alignment_point_count(int32_t kind)
{
    return kind >= 0 && kind < alignment_kind_count ? alignment_kind_points[kind] : 0;
}

bool fit_alignment_transform(int32_t kind, int32_t count, const double *X, const double *Y, const double *U,
                             const double *V, double *c)
{
    if (kind < 0 || kind >= alignment_kind_count)
        return true;
    const int32_t k = alignment_kind_points[kind];
    // A kind given fewer points than it fits from would read points that are not in use.
    if (count < k)
        return true;
    // Only the first k points are compared, so coinciding points beyond those the kind fits from
    // do no harm.
    for (int i = 1; i < k; i++)
        for (int j = 0; j < i; j++)
            if ((X[i] == X[j] && Y[i] == Y[j]) || (U[i] == U[j] && V[i] == V[j]))
                return true;
    if (!alignment_all_finite(X, k) || !alignment_all_finite(Y, k) || !alignment_all_finite(U, k) ||
        !alignment_all_finite(V, k))
        return true;
    for (int i = 0; i < 8; i++)
        c[i] = 0;
    switch (kind)
    {
    case alignment_none: c[0] = c[4] = 1; break;
    case alignment_shift:
        c[0] = c[4] = 1;
        c[2] = U[0] - X[0];
        c[5] = V[0] - Y[0];
        break;
    case alignment_shift_rotate:
    {
        // The turn is the direction between the two target points less that between the two source
        // points. From (0,0), (1,0) to (0,0), (0,1) it is 90 degrees, so cs = 0, sn = 1 and (1,0)
        // maps to (0,1).
        const double t = std::atan2(V[1] - V[0], U[1] - U[0]) - std::atan2(Y[1] - Y[0], X[1] - X[0]);
        const double cs = std::cos(t), sn = std::sin(t);
        c[0] = c[4] = cs;
        c[1] = -sn;
        c[3] = sn;
        // The offsets make the first point land exactly; the second matches in direction only, as
        // the distances may differ.
        c[2] = U[0] - X[0] * cs + Y[0] * sn;
        c[5] = V[0] - X[0] * sn - Y[0] * cs;
        break;
    }
    case alignment_shift_rotate_scale:
    {
        // The unknowns are a, b and the two offsets in u = a x + b y + c2 and v = a y - b x + c5,
        // which is why c[3] is -b[1].
        double m[16] = {X[0], Y[0], 1, 0, X[1], Y[1], 1, 0, Y[0], -X[0], 0, 1, Y[1], -X[1], 0, 1};
        double b[4] = {U[0], U[1], V[0], V[1]};
        if (solve_linear_system(m, 4, b) || !alignment_all_finite(b, 4))
            return true;
        c[0] = c[4] = b[0];
        c[1] = b[1];
        c[3] = -b[1];
        c[2] = b[2];
        c[5] = b[3];
        break;
    }
    case alignment_affine:
    case alignment_multipoint:
    {
        double m[9], pivot_m[9];
        int32_t pivot[3];
        for (int i = 0; i < 3; i++)
            m[3 * i] = X[i], m[3 * i + 1] = Y[i], m[3 * i + 2] = 1;
        for (int i = 0; i < 9; i++)
            pivot_m[i] = m[i];
        // Three points on one line make the matrix singular. One factorization serves both the u
        // and the v side.
        if (decompose_lu(pivot_m, 3, pivot))
            return true;
        double bu[3] = {U[0], U[1], U[2]}, bv[3] = {V[0], V[1], V[2]};
        solve_lu(pivot_m, 3, bu, pivot);
        solve_lu(pivot_m, 3, bv, pivot);
        if (!alignment_all_finite(bu, 3) || !alignment_all_finite(bv, 3))
            return true;
        c[0] = bu[0], c[1] = bu[1], c[2] = bu[2];
        c[3] = bv[0], c[4] = bv[1], c[5] = bv[2];
        break;
    }
    case alignment_perspective:
    {
        double m[64] = {};
        double b[8];
        for (int i = 0; i < 4; i++)
        {
            // Multiplying u = (c0 x + c1 y + c2) / d by d makes it linear in the coefficients: c0
            // x + c1 y + c2 - c6 x u - c7 y u = u.
            double *u = m + 8 * i, *v = m + 8 * (i + 4);
            u[0] = X[i], u[1] = Y[i], u[2] = 1, u[6] = -X[i] * U[i], u[7] = -Y[i] * U[i];
            v[3] = X[i], v[4] = Y[i], v[5] = 1, v[6] = -X[i] * V[i], v[7] = -Y[i] * V[i];
            b[i] = U[i], b[i + 4] = V[i];
        }
        if (solve_linear_system(m, 8, b) || !alignment_all_finite(b, 8))
            return true;
        for (int i = 0; i < 8; i++)
            c[i] = b[i];
        break;
    }
    default: return true;
    }
    return false;
}

void map_alignment_point(double x, double y, const double *c, double *out_x, double *out_y)
{
    const double d = c[6] * x + c[7] * y + 1;
    if (std::fabs(d) <= 0.0001)
    {
        *out_x = *out_y = 0;
        return;
    }
    *out_x = (c[0] * x + c[1] * y + c[2]) / d;
    *out_y = (c[3] * x + c[4] * y + c[5]) / d;
}
