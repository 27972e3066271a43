/*
 * Checks five blend operators at 8 and 16 bits, first against tables of known results, then
 * through the row functions that apply them to whole buffers. The tables cover the middle of the
 * scale, where rounding shows, and its ends; a second test covers the inputs for which the result
 * is an end value or b itself. The last test builds rows of sample pairs, runs each row function
 * by operator number and compares every output with the single-sample function for the same pair.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "transformations/compositing/blend_operators.h"

namespace
{

struct operator_case
{
    int a, b;
    int hard, soft, linear, vivid, pin;
};

TEST(blend_operators_test, KnownPairs8)
{
    // 127 and 128 lie on either side of the middle, 127.5. Swapped pairs show that the argument
    // order counts: linear light is a + 2b - 255, so 100, 200 gives 245 but 200, 100 gives 145.
    const operator_case cases[] = {
        {0, 0, 0, 0, 0, 0, 0},
        {255, 255, 255, 255, 255, 255, 255},
        {100, 200, 189, 134, 245, 185, 200},
        {200, 100, 156, 190, 145, 232, 145},
        {128, 128, 129, 128, 129, 129, 128},
        {127, 128, 128, 127, 128, 128, 128},
        {128, 127, 127, 127, 127, 128, 127},
        {64, 192, 161, 88, 193, 129, 128},
        {255, 0, 0, 255, 0, 255, 255},
        {0, 255, 255, 0, 255, 0, 0},
    };
    for (const operator_case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        EXPECT_EQ(blend_hard_light8(c.a, c.b), c.hard);
        EXPECT_EQ(blend_soft_light8(c.a, c.b), c.soft);
        EXPECT_EQ(blend_linear_light8(c.a, c.b), c.linear);
        EXPECT_EQ(blend_vivid_light8(c.a, c.b), c.vivid);
        EXPECT_EQ(blend_pin_light8(c.a, c.b), c.pin);
    }
}

TEST(blend_operators_test, KnownPairs16)
{
    const operator_case cases[] = {
        {32767, 32768, 32767, 32767, 32768, 32768, 32768},
        {32768, 32767, 32767, 32767, 32767, 32768, 32767},
        {25700, 51400, 48351, 34582, 62965, 47513, 51400},
        {51400, 25700, 40313, 49008, 37265, 59577, 37265},
        {65535, 0, 0, 65535, 0, 65535, 65535},
        {0, 65535, 65535, 0, 65535, 0, 0},
    };
    for (const operator_case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        EXPECT_EQ(blend_hard_light16(c.a, c.b), c.hard);
        EXPECT_EQ(blend_soft_light16(c.a, c.b), c.soft);
        EXPECT_EQ(blend_linear_light16(c.a, c.b), c.linear);
        EXPECT_EQ(blend_vivid_light16(c.a, c.b), c.vivid);
        EXPECT_EQ(blend_pin_light16(c.a, c.b), c.pin);
    }
    // The double steps in their order decide these; an exact integer formula gives one more.
    EXPECT_EQ(blend_hard_light16(65535, 32767), 65534);
    EXPECT_EQ(blend_hard_light16(65535, 32766), 65532);
}

TEST(blend_operators_test, VividEndsAndPinWindow)
{
    for (int b = 0; b <= 255; b++)
    {
        EXPECT_EQ(blend_vivid_light8(0, b), 0);
        EXPECT_EQ(blend_vivid_light8(255, b), 255);
        // For a = 102 the window runs from -51 to 204, and any b inside it must come back
        // unchanged.
        for (int a = 0; a <= 255; a += 17)
            if (b >= 2 * a - 255 && b <= 2 * a)
                EXPECT_EQ(blend_pin_light8(a, b), b) << a << ", " << b;
    }
    // Steps of 257 land exactly on the last value, as 255 * 257 = 65535.
    for (int b = 0; b <= 65535; b += 257)
    {
        EXPECT_EQ(blend_vivid_light16(0, b), 0);
        EXPECT_EQ(blend_vivid_light16(65535, b), 65535);
    }
}

// Every pair stays within the scale, and the row forms give the per-sample results.
TEST(blend_operators_test, RowsMatchTheOperatorsOverAllPairs)
{
    std::vector<uint8_t> a(65536), b(65536), out(65536);
    // The high byte of i is a and the low byte is b: i = 25800 holds the pair 100, 200.
    for (int i = 0; i < 65536; i++)
        a[size_t(i)] = uint8_t(i >> 8), b[size_t(i)] = uint8_t(i);
    // The position in this table must equal the operator number the row function takes.
    int (*const ops8[])(int, int) = {blend_hard_light8, blend_soft_light8, blend_linear_light8, blend_vivid_light8,
                                     blend_pin_light8};
    for (int op = 0; op < 5; op++)
    {
        ASSERT_FALSE(blend_operator_row8(op, a.data(), b.data(), out.data(), 65536));
        for (int i = 0; i < 65536; i++)
            ASSERT_EQ(out[size_t(i)], ops8[op](i >> 8, i & 255)) << op << " " << i;
    }
    std::vector<uint16_t> a16(4096), b16(4096), out16(4096);
    // 64 levels for each input; the highest is 63 * 1040 + 15 = 65535 and the lowest 15.
    for (int i = 0; i < 4096; i++)
        a16[size_t(i)] = uint16_t((i >> 6) * 1040 + 15), b16[size_t(i)] = uint16_t((i & 63) * 1040 + 15);
    a16[0] = 65535, b16[1] = 65535;
    int (*const ops16[])(int, int) = {blend_hard_light16, blend_soft_light16, blend_linear_light16,
                                      blend_vivid_light16, blend_pin_light16};
    for (int op = 0; op < 5; op++)
    {
        ASSERT_FALSE(blend_operator_row16(op, a16.data(), b16.data(), out16.data(), 4096));
        for (int i = 0; i < 4096; i++)
        {
            const int v = ops16[op](a16[size_t(i)], b16[size_t(i)]);
            // The 8-bit loop needs no such check: an int equal to a uint8_t sample is already
            // within 0 to 255.
            ASSERT_TRUE(v >= 0 && v <= 65535) << op << " " << i;
            ASSERT_EQ(out16[size_t(i)], v) << op << " " << i;
        }
    }
    // 5 is the first number past the five operators and must be refused.
    EXPECT_TRUE(blend_operator_row8(5, a.data(), b.data(), out.data(), 1));
}

} // namespace
