/*
 * Computes how strongly a position belongs to a feathered range, purely from the position and the
 * four limits.
 */
#include "controls/range_weight.h"

#include <algorithm>

uint8_t get_range_weight(int v, int outer_start, int outer_end, int inner_start, int inner_end)
{
    // Products in 64 bits: set calls store unchecked values.
    const int64_t a = inner_start, b = inner_end;
    const int64_t x = v;
    if (a <= b)
    {
        const int64_t p = std::min<int64_t>(outer_start, a);
        const int64_t q = std::max<int64_t>(outer_end, b);
        if (x >= a && x <= b)
            return 255;
        // Division truncates, so the middle of this ramp (1000 * 255 / 2000) gives 127 while the
        // middle of the falling one gives 128. Since x >= p and x < a, the divisor is at least 1.
        if (x >= p && x < a)
            return uint8_t((x - p) * 255 / (a - p));
        if (x > b && x <= q)
            return uint8_t(255 - (x - b) * 255 / (q - b));
        return 0;
    }
    const int64_t q = std::min<int64_t>(outer_end, b);
    const int64_t p = std::max<int64_t>(outer_start, a);
    if (x >= b && x <= a)
        return 0;
    if (x >= q && x < b)
        return uint8_t(255 - (x - q) * 255 / (b - q));
    if (x > a && x <= p)
        return uint8_t((x - a) * 255 / (p - a));
    return 255;
}
