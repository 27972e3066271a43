// The rounded mean (sum + n / 2) / n of n samples, 1 <= n <= 65535, for every sum that with n / 2
// added fits 32 bits: a multiply and two shifts in place of the division, so the pixel loops
// that take it vectorise.  The multiplier is floor(2^32 (2^l - n) / n) + 1 for l = ceil(log2 n),
// which makes the quotient exact for every 32-bit dividend.
#pragma once

#include <cmath>
#include <cstdint>

struct rounded_mean_divider
{
    uint32_t multiplier = 1, half = 0;
    int first_shift = 0, second_shift = 0;

    explicit rounded_mean_divider(uint32_t n)
    {
        int l = 0;
        while ((uint64_t(1) << l) < n)
            l++;
        multiplier = uint32_t((uint64_t(1) << 32) * ((uint64_t(1) << l) - n) / n + 1);
        first_shift = l > 0 ? 1 : 0;
        second_shift = l > 0 ? l - 1 : 0;
        half = n / 2;
    }

    // floor(x / n) for any 32-bit x.
    uint32_t quotient(uint32_t x) const
    {
        const uint32_t t = uint32_t((uint64_t(x) * multiplier) >> 32);
        return (t + ((x - t) >> first_shift)) >> second_shift;
    }

    uint32_t mean(uint32_t sum) const { return quotient(sum + half); }
};

// The same mean for 8-bit samples, n <= 257 (sums up to 255 n fit 16 bits): the sum with n / 2
// added times the smallest float not below 1 / n, truncated.  The product is at least the
// quotient, so exact quotients stay whole, and falls short of the next whole number by more
// than its rounding, so no other quotient rounds up.
struct byte_mean_divider
{
    float reciprocal = 1;
    uint32_t half = 0;

    explicit byte_mean_divider(uint32_t n) : reciprocal(1.0f / float(n)), half(n / 2)
    {
        if (double(reciprocal) * n < 1.0)
            reciprocal = std::nextafter(reciprocal, 2.0f);
    }

    uint32_t mean(uint32_t sum) const { return uint32_t(float(sum + half) * reciprocal); }
};
