// Byte arithmetic recast as small tables that 64-lane byte lookups can use, each giving exactly
// the plain integer rule: the 8-bit mix of two samples by a weight, and a channel rescaled to a
// new level, floor(c n / V).
#pragma once

#include <cstdint>

// The mix a + (b - a) w / 255 rounded to nearest, computed as (a (255 - w) + b w + 127) / 255
// rounded down, is a + t[b - a] for b >= a and a - t[a - b] below, with t[m] = (m w + 127) / 255:
// the rounded part is odd in the difference, so one table of the difference's size serves both
// signs.  w is 0..255.
inline void build_byte_mix_table(int w, uint8_t table[256])
{
    for (int m = 0; m < 256; m++)
        table[m] = uint8_t((m * w + 127) / 255);
}

inline int mix_bytes_by_table(int a, int b, const uint8_t table[256])
{
    return b >= a ? a + table[b - a] : a - table[a - b];
}

// floor(x / V) for x = c n, c <= V, n <= 255 and V = 1..255, as ((x + bias) m) >> (16 + shift)
// with m below 2^16: a 16-bit multiply-high and a shift, in 16-bit lanes.  Per level, m rounds
// 2^(16 + shift) / V up (bias 0) or down (bias 1), whichever keeps the error below one step for
// every x up to 255 V.
struct level_divisors
{
    uint8_t m_low[256], m_high[256];
    uint8_t bias_shift[256]; // shift in bits 0..3, bias in bit 4
};

constexpr level_divisors make_level_divisors()
{
    level_divisors d{};
    for (int64_t v = 1; v < 256; v++)
    {
        const int64_t top = 255 * v; // the largest x
        for (int64_t shift = 7; shift >= 0; shift--)
        {
            const int64_t one = int64_t(1) << (16 + shift);
            // Rounded up, m = one / V + e / V: exact while top e < one.
            const int64_t up = (one + v - 1) / v, down = (one - 1) / v;
            int64_t m = -1, bias = 0;
            if (up < 65536 && top * (up * v - one) < one)
                m = up;
            // Rounded down, m = one / V - e / V with e >= 1: (x + 1) m / one stays above floor(x / V)
            // while (top + 1) e <= one, and below the next step since e > 0.
            else if (down < 65536 && (top + 1) * (one - down * v) <= one)
                m = down, bias = 1;
            if (m < 0)
                continue;
            d.m_low[v] = uint8_t(m);
            d.m_high[v] = uint8_t(m >> 8);
            d.bias_shift[v] = uint8_t(shift | bias << 4);
            break;
        }
    }
    return d;
}

inline constexpr level_divisors level_divisor_table = make_level_divisors();

constexpr bool every_level_has_a_divisor()
{
    for (int v = 1; v < 256; v++)
        if (level_divisor_table.m_low[v] == 0 && level_divisor_table.m_high[v] == 0)
            return false;
    return true;
}
static_assert(every_level_has_a_divisor());

// floor(c n / level) for c <= level, level 1..255, n 0..255.
inline int divide_by_level(int x, int level)
{
    const level_divisors &d = level_divisor_table;
    const uint32_t m = uint32_t(d.m_low[level] | d.m_high[level] << 8);
    const int bs = d.bias_shift[level];
    return int(((uint32_t(x + (bs >> 4)) * m) >> 16) >> (bs & 15));
}
