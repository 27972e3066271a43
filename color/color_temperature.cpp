/*
 * Turns a colour temperature into RGB of a profile's space in three stages: temperature to
 * chromaticity, chromaticity to linear RGB through a matrix built from the profile, then gamma
 * encoding with the strongest channel at 255. Chromaticities are interpolated from a table below
 * 4000 K and computed by formula from there on. A true return from either of the first two stages
 * ends the conversion before any output is written.
 */
#include "color/color_temperature.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "color/color_math.h"
#include "color/profile_reader.h"
#include "foundation/pixel_math.h"

namespace
{

struct locus_point
{
    double kelvin, x, y;
};

// The Planckian locus (CIE 1931 observer) to three decimals; denser where it bends.
constexpr locus_point black_body_locus[] = {
    {1000, 0.653, 0.344}, {1200, 0.625, 0.367}, {1400, 0.599, 0.386}, {1500, 0.588, 0.393}, {1600, 0.573, 0.399},
    {1700, 0.561, 0.404}, {1800, 0.549, 0.408}, {1900, 0.538, 0.411}, {2000, 0.527, 0.413}, {2100, 0.516, 0.415},
    {2200, 0.506, 0.415}, {2300, 0.496, 0.415}, {2400, 0.486, 0.415}, {2500, 0.477, 0.414}, {2600, 0.468, 0.412},
    {2700, 0.460, 0.411}, {2800, 0.452, 0.409}, {2900, 0.444, 0.407}, {3000, 0.437, 0.404}, {3100, 0.430, 0.402},
    {3200, 0.423, 0.399}, {3250, 0.420, 0.398}, {3300, 0.417, 0.396}, {3400, 0.411, 0.394}, {3500, 0.405, 0.391},
    {3600, 0.400, 0.388}, {3700, 0.395, 0.385}, {3800, 0.390, 0.382}, {3900, 0.385, 0.380}, {4000, 0.381, 0.377},
};

constexpr double lowest_kelvin = 1000, highest_kelvin = 25000;

} // namespace

bool color_temperature_chromaticity(double kelvin, double *x, double *y)
{
    // Negated so that a NaN is refused as well.
    if (!(kelvin >= lowest_kelvin && kelvin <= highest_kelvin))
        return true;
    if (kelvin < 4000)
    {
        // The last row only closes the last interval.
        size_t k = 0;
        // Stops at the last interval, so b stays inside the table; the rows must remain in
        // ascending order. Their spacing varies, so u divides by the interval's own width: 1100 is
        // halfway from 1000 to 1200 and gives x 0.639, y 0.3555.
        while (k + 2 < std::size(black_body_locus) && black_body_locus[k + 1].kelvin <= kelvin)
            k++;
        const locus_point &a = black_body_locus[k], &b = black_body_locus[k + 1];
        double u = (kelvin - a.kelvin) / (b.kelvin - a.kelvin);
        *x = a.x + (b.x - a.x) * u;
        *y = a.y + (b.y - a.y) * u;
        return false;
    }
    // x is a cubic in 1 / kelvin with one set of coefficients up to 7000 and another above, and y
    // follows from x: 6500 gives x 0.3128, y 0.3292.
    double t2 = kelvin * kelvin, t3 = t2 * kelvin;
    double dx = kelvin <= 7000 ? 2967800 / t2 - 4.607e9 / t3 + 99.11 / kelvin + 0.244063
                               : 1901800 / t2 - 2.0064e9 / t3 + 247.48 / kelvin + 0.23704;
    *x = dx;
    *y = (2.87 - 3 * dx) * dx - 0.275;
    return false;
}

bool compute_xyz_to_rgb_matrix(const uint8_t *profile, int32_t size, double matrix[3][3])
{
    profile_primaries p;
    get_profile_primaries(profile, size, &p); // its defaults stand in for missing tags
    const double *colorants[3] = {p.red, p.green, p.blue};
    double chroma[3][3]; // rows x, y, z; columns red, green, blue
    for (int c = 0; c < 3; c++)
    {
        double sum = colorants[c][0] + colorants[c][1] + colorants[c][2];
        if (sum == 0 || !std::isfinite(sum))
            return true;
        for (int i = 0; i < 3; i++)
            chroma[i][c] = colorants[c][i] / sum;
    }
    double inverse[3][3];
    if (invert_matrix3(chroma, inverse))
        return true;
    for (int i = 0; i < 3; i++)
    {
        // The amount of this primary in the profile's white. Dividing the row by it makes white
        // come out as 1 in this channel. If a later row fails here, the earlier rows of matrix are
        // already written.
        double scale = inverse[i][0] * p.white[0] + inverse[i][1] * p.white[1] + inverse[i][2] * p.white[2];
        if (scale == 0 || !std::isfinite(scale))
            return true;
        for (int k = 0; k < 3; k++)
            matrix[i][k] = inverse[i][k] / scale;
    }
    return false;
}

bool color_temperature_to_rgb(double kelvin, int *r, int *g, int *b, const uint8_t *profile, int32_t size)
{
    double x, y;
    if (color_temperature_chromaticity(kelvin, &x, &y))
        return true;
    double matrix[3][3], gamma;
    if (compute_xyz_to_rgb_matrix(profile, size, matrix))
        return true;
    get_profile_gamma(profile, size, &gamma);
    if (!(gamma > 0) || !std::isfinite(gamma))
        return true;
    // The light at Y = 1. y stays above 0.25 over the accepted range, so the division cannot fail.
    double xyz[3] = {x / y, 1, (1 - x - y) / y};
    double linear[3];
    // Light outside the gamut of the primaries gives negative channels, which have no fractional
    // power; they become 0.
    for (int i = 0; i < 3; i++)
        linear[i] = std::clamp(matrix[i][0] * xyz[0] + matrix[i][1] * xyz[1] + matrix[i][2] * xyz[2], 0.0, 1.0);
    // Dividing by the strongest channel drops the brightness before encoding: linear 1, 0.5, 0.25
    // at gamma 2.2 become 255, 186, 136.
    double v = std::max({linear[0], linear[1], linear[2]});
    int encoded[3] = {0, 0, 0};
    if (v > 0)
        for (int i = 0; i < 3; i++)
            encoded[i] = round_to_int(255 * std::pow(linear[i] / v, 1 / gamma));
    int m = std::max({encoded[0], encoded[1], encoded[2]});
    // With all channels black, a divisor of 1 keeps the result at 0, 0, 0 and avoids dividing by
    // zero.
    if (m == 0)
        m = 1;
    *r = encoded[0] * 255 / m;
    *g = encoded[1] * 255 / m;
    *b = encoded[2] * 255 / m;
    return false;
}
