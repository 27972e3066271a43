/*
 * Checks that an expression given as text evaluates to the right number, and that a bad one
 * returns true and sets the result to zero. Most tests hold a settings_form, which keeps the C
 * number format on while they run; the locale test works without it and sets its own separators.
 * The integer variant is tested for rounding and range.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/expression.h"
#include "foundation/numbers.h"
#include "platform/unicode.h"

namespace
{

// Ties the C number format to a scope, so the destructor ends it however the test is left.
struct settings_form
{
    settings_form() { begin_c_number_format(); }
    ~settings_form() { end_c_number_format(); }
};

} // namespace

TEST(eval_expression, values_and_precedence)
{
    settings_form form;
    // Powers group from the left, so 2^3^2 is 8^2 = 64, and a leading minus applies after the
    // power, so -2^2 is -4. Bit operations work on 32 unsigned bits: not 5 is 4294967295 - 5, and
    // a shift by 32 gives 0.
    struct
    {
        const char16_t *text;
        double value;
    } cases[] = {
        {u"1+2*3", 7},
        {u"(1+2)*3", 9},
        {u"2^3^2", 64},
        {u"-2^2", -4},
        {u"2^-2", 0.25},
        {u"--5", 5},
        {u"8-3-2", 3},
        {u"2*-3", -6},
        {u"50%", 0.5},
        {u"1.5e2", 150},
        {u".5", 0.5},
        {u" 7 ", 7},
        {u"atan2(1,1)", 45},
        {u"mod(7,3)", 1},
        {u"mod(-7,3)", -1},
        {u"hypot(3,4)", 5},
        {u"int(-2.7)", -2},
        {u"abs(-3)+sqrt(16)", 7},
        {u"log(1000)", 3},
        {u"ln(e)", 1},
        {u"exp(0)", 1},
        {u"not 5", 4294967290.0},
        {u"3 and 5", 1},
        {u"3 or 5", 7},
        {u"3 xor 5", 6},
        {u"1 << 4", 16},
        {u"256 >> 4", 16},
        {u"1 << 32", 0},
        {u"4294967295 >> 32", 0},
        {u"pi", 3.141592653589793},
        {u"2^0.5", 1.4142135623730951},
        {u"(((((1)))))", 1},
        {u"-999999.99999", -999999.99999},
    };
    for (auto &c : cases)
    {
        // No case expects this start value, so a result that was never written shows up.
        double v = -12345;
        EXPECT_FALSE(eval_expression(c.text, &v)) << utf16_to_utf8(c.text);
        EXPECT_NEAR(v, c.value, 1e-12) << utf16_to_utf8(c.text);
    }
    double v;
    // Angles are in degrees.
    EXPECT_FALSE(eval_expression(u"sin(30)", &v));
    EXPECT_NEAR(v, 0.5, 1e-15);
}

TEST(eval_expression, failures_give_zero)
{
    settings_form form;
    // Several cases bury the error inside a larger expression, as in 1/0+1, so a failed part must
    // fail the whole. Others show limits of the syntax: 2pi has no implied multiplication, and 2E3
    // fails although 1.5e2 is accepted in lower case.
    const char16_t *cases[] = {
        u"",           u"2E3",      u"1,000",      u"abs 5",      u"atan2(1)",    u"abs(1,2)",   u"1/0+1",
        u"sqrt(-1)+1", u"2 3",      u"(1",         u"1)",         u"not 2.5 + 1", u"not -1 + 1", u"(1 << 33) + 1",
        u"2pi",        u"sqrt(-1)", u"(sqrt(-1))", u"1/0",        u"*5",          u"1 not 2",    u"2e",
        u"1.2.3",      u"1e100",    u"x",          u"int(3e9)",   u"2(3)",        u"(1,2)",      u"10^400",
        u"(-8)^(1/3)", u"0^0",      u"asin(2)",    u"atan2(0,0)", u"mod(1,0)",    u"exp(231)",   u"log(0)",
    };
    for (const char16_t *text : cases)
    {
        double v = 99;
        EXPECT_TRUE(eval_expression(text, &v)) << utf16_to_utf8(text);
        EXPECT_EQ(v, 0);
    }
}

TEST(eval_expression, deep_nesting_fails_instead_of_overflowing)
{
    settings_form form;
    // The nesting limit lies between the 40 brackets accepted below and the 150 refused here.
    std::u16string deep(150, u'(');
    deep += u"1";
    deep += std::u16string(150, u')');
    double v = 5;
    EXPECT_TRUE(eval_expression(deep.c_str(), &v));
    EXPECT_EQ(v, 0);
    std::u16string chain;
    // Repeated signs count as nesting too, even without brackets.
    for (int i = 0; i < 200; i++)
        chain += u"-";
    chain += u"1";
    EXPECT_TRUE(eval_expression(chain.c_str(), &v));
    std::u16string fine(40, u'(');
    fine += u"2";
    fine += std::u16string(40, u')');
    EXPECT_FALSE(eval_expression(fine.c_str(), &v));
    EXPECT_EQ(v, 2);
}

TEST(eval_expression, locale_form_uses_the_locale_separators)
{
    // With the comma as decimal mark, arguments need another separator, hence hypot(3;4).
    set_locale_separators(u',', u';');
    end_c_number_format();
    double v;
    EXPECT_FALSE(eval_expression(u"1,5*2", &v));
    EXPECT_EQ(v, 3);
    EXPECT_FALSE(eval_expression(u"hypot(3;4)", &v));
    EXPECT_EQ(v, 5);
    // The separators outlive this test, so the dot and comma are set for whatever runs next.
    set_locale_separators(u'.', u',');
}

TEST(eval_expression_int, rounds_halves_away_from_zero)
{
    settings_form form;
    int n = 0;
    EXPECT_FALSE(eval_expression_int(u"2.5", &n));
    EXPECT_EQ(n, 3);
    EXPECT_FALSE(eval_expression_int(u"-2.5", &n));
    EXPECT_EQ(n, -3);
    // The value is above the largest 32-bit int, 2147483647, so the call fails and n goes from -3
    // to 0.
    EXPECT_TRUE(eval_expression_int(u"3000000000", &n));
    EXPECT_EQ(n, 0);
}
