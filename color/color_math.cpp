/*
 * Converts colours between XYZ and L*a*b*, turns 16-bit RGB into either, and builds gamma lookup
 * tables, taking gamma, primaries and white from a colour profile. Both RGB entry points fetch the
 * primaries and hand them with a chosen white to one shared routine, which weights the channels so
 * that full RGB lands on that white. The L*a*b* path passes D50 and continues into xyz_to_lab. No
 * state is kept between calls. Degenerate primaries yield zero XYZ, while the table and matrix
 * functions report failure by returning true.
 */
#include "color/color_math.h"

#include <cmath>
#include <cstdlib>

#include "color/profile_reader.h"
#include "foundation/pixel_math.h"
#include "image/pixel_buffer.h"

namespace
{

constexpr double white_x = 96.42, white_y = 100, white_z = 82.49;
constexpr double lab_offset = 0.13793103448275862; // 16 / 116

// The cube root is infinitely steep at 0, so ratios up to 0.008856 take a straight line that meets
// it there, both giving about 0.2069. At t = 0 the result is 16 / 116, which makes L* come out as
// 0.
double lab_f(double t)
{
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + lab_offset;
}

// Undoes lab_f. The branch is chosen on the cube, so it switches at the same ratio as lab_f: t =
// 0.5 gives 0.125, while t = 0.1379 has a cube of 0.0026 and takes the line back to about 0.
double lab_g(double t)
{
    double cube = t * t * t;
    return cube > 0.008856 ? cube : (t - lab_offset) / 7.787;
}

// X and Z share Y's limit of 100 although their whites are 96.42 and 82.49, so they may end up
// above white. A NaN fails both tests and comes back unchanged.
double clamp100(double v)
{
    return v < 0 ? 0 : v > 100 ? 100 : v;
}

} // namespace

void xyz_to_lab(double x, double y, double z, double *l, double *a, double *b)
{
    // Dividing by the white first makes the result relative to D50: the white itself gives three
    // ratios of 1, hence L* 100 and a* = b* = 0.
    double fx = lab_f(x / white_x), fy = lab_f(y / white_y), fz = lab_f(z / white_z);
    *l = 116 * fy - 16;
    *a = 500 * (fx - fy);
    *b = 200 * (fy - fz);
}

void lab_to_xyz(double l, double a, double b, double *x, double *y, double *z)
{
    // L* alone fixes fy, and a* and b* are offsets from it, so fy comes first. L* 50 gives fy = 66
    // / 116 = 0.569 and Y = 18.4.
    double fy = (l + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
    *x = clamp100(white_x * lab_g(fx));
    *y = clamp100(white_y * lab_g(fy));
    *z = clamp100(white_z * lab_g(fz));
}

namespace
{

// Linear RGB through the matrix built from the colorants' chromaticities, scaled so that
// white lands on the given white.
void rgb16_to_xyz_with_white(int r, int g, int b, const uint8_t *profile, int32_t size, const double *white,
                             const profile_primaries &p, double *x, double *y, double *z)
{
    double gamma;
    get_profile_gamma(profile, size, &gamma);
    // The matrix step below holds for linear light, so the channels are decoded first: 32768 at
    // gamma 2.2 becomes about 0.218.
    double lin[3] = {std::pow(r / 65535.0, gamma), std::pow(g / 65535.0, gamma), std::pow(b / 65535.0, gamma)};
    // Only each colorant's chromaticity counts; the scales come from the white point.
    double xr[3], zr[3];
    const double *colorants[3] = {p.red, p.green, p.blue};
    for (int c = 0; c < 3; c++)
    {
        double sum = colorants[c][0] + colorants[c][1] + colorants[c][2];
        double cx = sum != 0 ? colorants[c][0] / sum : 0, cy = sum != 0 ? colorants[c][1] / sum : 0;
        double cz = sum != 0 ? colorants[c][2] / sum : 0;
        // The X and Z that go with one unit of Y: x 0.64, y 0.33 gives 1.939 and 0.091. A colorant
        // with a zero sum or zero y gets zeros instead of a division by zero.
        xr[c] = cy != 0 ? cx / cy : 0;
        zr[c] = cy != 0 ? cz / cy : 0;
    }
    // M has rows (x/y), 1, (z/y); s = M^-1 white.
    double m[3][3] = {{xr[0], xr[1], xr[2]}, {1, 1, 1}, {zr[0], zr[1], zr[2]}};
    double d = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // Primaries that coincide or lie on one line have no inverse; the colour then becomes black
    // rather than infinite.
    if (d == 0 || !std::isfinite(d))
    {
        *x = *y = *z = 0;
        return;
    }
    double inv[3][3] = {
        {(m[1][1] * m[2][2] - m[1][2] * m[2][1]) / d, (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / d,
         (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / d},
        {(m[1][2] * m[2][0] - m[1][0] * m[2][2]) / d, (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / d,
         (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / d},
        {(m[1][0] * m[2][1] - m[1][1] * m[2][0]) / d, (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / d,
         (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / d},
    };
    // s is the Y that each primary supplies to white. M's middle row is all ones, so the three add
    // up to white[1], and equal full channels reproduce the given white.
    double s[3];
    for (int i = 0; i < 3; i++)
        s[i] = inv[i][0] * white[0] + inv[i][1] * white[1] + inv[i][2] * white[2];
    *x = *y = *z = 0;
    for (int c = 0; c < 3; c++)
    {
        *x += s[c] * xr[c] * lin[c];
        *y += s[c] * lin[c];
        *z += s[c] * zr[c] * lin[c];
    }
}

} // namespace

void rgb16_to_xyz(int r, int g, int b, const uint8_t *profile, int32_t size, double *x, double *y, double *z)
{
    profile_primaries p;
    get_profile_primaries(profile, size, &p);
    rgb16_to_xyz_with_white(r, g, b, profile, size, p.white, p, x, y, z);
}

void rgb16_to_lab(int r, int g, int b, const uint8_t *profile, int32_t size, double *l, double *a_out, double *b_out)
{
    // L*a*b* is relative to D50, so the colour is taken in the connection space: the
    // colorants are already adapted to D50 there, and white lands on D50 itself rather than
    // on the profile's own (often D65) media white.
    static constexpr double d50[3] = {white_x / 100, white_y / 100, white_z / 100};
    profile_primaries p;
    get_profile_primaries(profile, size, &p);
    double x, y, z;
    rgb16_to_xyz_with_white(r, g, b, profile, size, d50, p, &x, &y, &z);
    // d50 has Y = 1 while xyz_to_lab expects Y = 100, hence the factor.
    xyz_to_lab(x * 100, y * 100, z * 100, l, a_out, b_out);
}

// The outputs are cleared first and assigned after all tables are filled, so the caller may free
// all four whatever the result.
bool make_gamma_tables(const pixel_buffer *buffer, uint16_t **encode8, uint8_t **linear12, uint16_t **encode16,
                       uint16_t **linear16)
{
    *encode8 = nullptr;
    *linear12 = nullptr;
    *encode16 = nullptr;
    *linear16 = nullptr;
    double gamma = default_profile_gamma;
    if (buffer && get_profile_gamma(buffer->profile, buffer->profile_size, &gamma))
        return true;
    // Written as a negation so that a NaN gamma is refused too; zero would break 1 / gamma below.
    if (!(gamma > 0) || !std::isfinite(gamma))
        return true;
    auto *e8 = (uint16_t *)std::malloc(256 * sizeof(uint16_t));
    // The 12-bit scale runs 0..4096 inclusive and e8 can hold 4096 itself, so 4097 entries are
    // needed. At gamma 2.2, e8[128] is 2994 and l12[2994] leads back to 128.
    auto *l12 = (uint8_t *)std::malloc(4097);
    auto *e16 = (uint16_t *)std::malloc(65536 * sizeof(uint16_t));
    auto *l16 = (uint16_t *)std::malloc(65536 * sizeof(uint16_t));
    if (!e8 || !l12 || !e16 || !l16)
    {
        std::free(e8);
        std::free(l12);
        std::free(e16);
        std::free(l16);
        return true;
    }
    double inverse = 1 / gamma;
    for (int i = 0; i < 256; i++)
        e8[i] = uint16_t(round_to_int(4096 * std::pow(i / 255.0, inverse)));
    for (int i = 0; i <= 4096; i++)
        l12[i] = uint8_t(round_to_int(255 * std::pow(i / 4096.0, gamma)));
    for (int i = 0; i < 65536; i++)
    {
        e16[i] = uint16_t(round_to_int(65535 * std::pow(i / 65535.0, inverse)));
        l16[i] = uint16_t(round_to_int(65535 * std::pow(i / 65535.0, gamma)));
    }
    *encode8 = e8;
    *linear12 = l12;
    *encode16 = e16;
    *linear16 = l16;
    return false;
}

// Divides the cofactors of m by its determinant. out must not be the same array as m, because
// elements of m are still read after the first results are stored.
bool invert_matrix3(const double m[3][3], double out[3][3])
{
    double d = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    // The limit is absolute, so a matrix of very small entries counts as singular too: 1e-5 along
    // the diagonal gives a determinant of 1e-15.
    if (!std::isfinite(d) || std::fabs(d) < 1e-12)
        return true;
    out[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / d;
    out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / d;
    out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / d;
    out[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / d;
    out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / d;
    out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / d;
    out[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / d;
    out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / d;
    out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / d;
    return false;
}
