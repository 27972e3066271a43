// Per-pixel helpers: rounding, clamping, the two window shapes and packed bit rows. Inline so
// that pixel loops pay no call for them.
#pragma once

#include <climits>
#include <cmath>
#include <cstdint>

// Halves away from zero; out-of-range values saturate and NaN gives 0 rather than overflow the
// conversion.
inline int round_to_int(double x)
{
    if (!(x > -2147483648.5))
        return std::isnan(x) ? 0 : INT_MIN;
    if (!(x < 2147483647.5))
        return INT_MAX;
    return x >= 0 ? int(x + 0.5) : int(x - 0.5);
}

inline int abs_int(int n)
{
    return n < 0 ? int(0u - unsigned(n)) : n;
}

inline int clamp_int(int n, int low, int high)
{
    return n < low ? low : n > high ? high : n;
}

inline int clamp_u8(int n)
{
    return n < 0 ? 0 : n > 255 ? 255 : n;
}

inline int clamp_u16(int n)
{
    return n < 0 ? 0 : n > 65535 ? 65535 : n;
}

// sin(x) / x, 1 at 0.
inline double sinc(double x)
{
    return x == 0 ? 1.0 : std::sin(x) / x;
}

// (1 - cos(pi x)) / 2.
inline double raised_cosine(double x)
{
    return (1 - std::cos(M_PI * x)) / 2;
}

// Packed bits, most significant first: bit i is in byte i / 8 under 0x80 >> (i % 8).
inline int test_bit(const uint8_t *row, int i) // 255 when set, else 0
{
    return row[i >> 3] & (0x80 >> (i & 7)) ? 255 : 0;
}

inline void set_bit(uint8_t *row, int i)
{
    row[i >> 3] |= uint8_t(0x80 >> (i & 7));
}

inline void clear_bit(uint8_t *row, int i)
{
    row[i >> 3] &= uint8_t(~(0x80 >> (i & 7)));
}

inline void toggle_bit(uint8_t *row, int i)
{
    row[i >> 3] ^= uint8_t(0x80 >> (i & 7));
}
