#include "transformations/tone/tone_tables.h"

#include <cmath>

#include "foundation/pixel_math.h"

void fill_balance_table8(uint8_t *table, int numerator, int divisor)
{
    for (int i = 0; i < 256; i++)
        table[i] = uint8_t(divisor == 0 ? i : clamp_u8(i * numerator / divisor));
}

void fill_balance_table16(uint16_t *table, int numerator, int divisor)
{
    if (divisor == 0)
    {
        for (int i = 0; i < 65536; i++)
            table[i] = uint16_t(i);
        return;
    }
    const double scale = double(numerator * 257) / double(divisor * 257);
    for (int i = 0; i < 65536; i++)
    {
        const double x = scale * i;
        table[i] = uint16_t(x <= 0 ? 0 : x >= 65535 ? 65535 : round_to_int(x));
    }
}

namespace
{

template<typename T>
void fill_saturation_slope(T *table, int top, double percent)
{
    const double s = percent / 100, q = s * std::fabs(s);
    const double slope = std::tan((q + 1) * 3.14159265358979323846 / 4);
    for (int i = 0; i <= top; i++)
        if (q <= -1)
            table[i] = 0;
        else if (q >= 1)
            table[i] = T(top);
        else if (q == 0 || !std::isfinite(q))
            table[i] = T(i);
        else
            table[i] = T(round_to_int(std::fmin(i * slope, double(top))));
}

} // namespace

void fill_saturation_table8(uint8_t *table, double percent)
{
    fill_saturation_slope(table, 255, percent);
}

void fill_saturation_table16(uint16_t *table, double percent)
{
    fill_saturation_slope(table, 65535, percent);
}

double apply_contrast_curve(double t, double c)
{
    if (!(t > 0))
        return 0;
    if (t >= 1)
        return 1;
    const double p = (c + 100) / 200;
    if (p == 0.5)
        return t;
    // The ends of the range are steps: no power can be taken there.
    if (!(p > 0))
        return 0;
    if (!(p < 1))
        return 1;
    if (p < 0.5)
    {
        const double k = std::sqrt(0.5 / p);
        return 1 - std::pow(1 - std::pow(t, k), 1 / k);
    }
    const double k = std::sqrt(0.5 / (1 - p));
    return std::pow(1 - std::pow(1 - t, k), 1 / k);
}
