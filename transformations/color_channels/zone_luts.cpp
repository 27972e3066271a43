// Curve tables of a signed adjustment.
#include "transformations/color_channels/zone_luts.h"

#include <cmath>

#include "foundation/pixel_math.h"

// Both ends are stored directly, so the loop computes the inner entries alone and rounding cannot
// move black or white. For p = 2 the arc is a quarter circle: halfway along, the upper one gives
// sqrt(0.75) = 0.866 and the lower one 0.134.
void fill_power_arc(double p, bool below, uint16_t *table, int32_t top)
{
    table[0] = 0;
    table[top] = uint16_t(top);
    for (int32_t i = 1; i < top; i++)
    {
        // The power of a value just inside an end may underflow to 0: the arc then meets the end.
        const double v = below ? 1 - std::pow(1 - std::pow(i / double(top), p), 1 / p)
                               : std::pow(1 - std::pow((top - i) / double(top), p), 1 / p);
        table[i] = uint16_t(clamp_int(round_to_int(v * top), 0, top));
    }
}

namespace
{

void fill_zone_table(int32_t amount, uint16_t *table, int32_t top)
{
    if (amount <= -255 || amount >= 255)
    {
        const uint16_t v = amount >= 255 ? uint16_t(top) : 0;
        for (int32_t i = 0; i <= top; i++)
            table[i] = v;
        return;
    }
    if (amount == 0)
    {
        for (int32_t i = 0; i <= top; i++)
            table[i] = uint16_t(i);
        return;
    }
    // b runs over the open range 0 to 1, as the end amounts have returned already and 1 - b cannot
    // be 0. Amount 85 gives b = 2/3 and p = sqrt(1.5) = 1.22.
    const double b = (amount + 255) / 510.0;
    if (b > 0.5)
        return fill_power_arc(std::sqrt(0.5 / (1 - b)), false, table, top);
    // The slope 2b equals (amount + 255) / 255: amount -51 gives 0.8, so entry 4096 of the 12-bit
    // table becomes 3277.
    for (int32_t i = 0; i <= top; i++)
        table[i] = uint16_t(round_to_int(i / double(top) * 2 * b * top));
}

} // namespace

void build_zone_luts(int32_t amount, uint16_t *table12, uint16_t *table16)
{
    fill_zone_table(amount, table12, 4096);
    fill_zone_table(amount, table16, 65535);
}
