/*
 * Checks the 16-bit dither offsets and the widening of 8-bit rows. Offsets reach at most 127
 * either way and reflect at the ends of the range instead of wrapping.
 */
#include "image/dither.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

TEST(dither, offsets_reflect_at_both_ends)
{
    // r: bit 8 the sign, low 7 bits the size.
    EXPECT_EQ(apply_dither16(0, 0x100 | 5), 5);
    // 65535 + 7 would overflow, so the offset is turned round: 65535 - 7 = 65528.
    EXPECT_EQ(apply_dither16(65535, 7), 65528);
    EXPECT_EQ(apply_dither16(32896, 0x100 | 127), 32769);
    for (int i = 0; i < 2000; i++)
    {
        uint16_t lo = add_dither16(0), hi = add_dither16(65535), mid = add_dither16(32896);
        ASSERT_LE(lo, 127);
        ASSERT_GE(hi, 65408);
        ASSERT_GE(mid, 32896 - 127);
        ASSERT_LE(mid, 32896 + 127);
    }
}

TEST(dither, widened_rows_depend_only_on_seed_and_row)
{
    std::vector<uint8_t> in(1001);
    // The product wraps at 256, and as 7 is odd the row runs through all byte values, both ends
    // included.
    for (size_t i = 0; i < in.size(); i++)
        in[i] = uint8_t(i * 7);
    std::vector<uint16_t> a(in.size()), b(in.size()), c(in.size());
    widen_row_dithered(in.data(), a.data(), in.size(), 42, 17);
    widen_row_dithered(in.data(), b.data(), in.size(), 42, 17);
    widen_row_dithered(in.data(), c.data(), in.size(), 42, 18);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    int exact = 0;
    for (size_t i = 0; i < in.size(); i++)
    {
        int d = int(a[i]) - int(in[i]) * 257;
        // With 127 as the limit, less than half of 257, the nearest multiple of 257 is still the
        // original byte.
        ASSERT_LE(std::abs(d), 127) << i;
        exact += d == 0;
    }
    EXPECT_LT(exact, 50); // widened data rarely lands on a multiple of 257
}
