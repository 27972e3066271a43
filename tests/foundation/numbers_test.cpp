/*
 * Checks the conversion of UTF-16 text to doubles, ints and hex words through tables of input,
 * expected result and expected value. The parsers return true on failure, so the fails column is
 * compared with the return value directly. Decimal and grouping separators are shared state:
 * begin_c_number_format selects point and comma, end_c_number_format goes back to the pair given
 * to set_locale_separators. A test that changes that pair has to restore it for the tests that run
 * later.
 */
#include <gtest/gtest.h>

#include <climits>

#include "foundation/numbers.h"

TEST(scan_number, settings_form)
{
    begin_c_number_format();
    struct
    {
        const char16_t *text;
        bool fails;
        double value;
    } cases[] = {
        {u"1,234.5", false, 1234.5},
        {u"1.2,5", false, 1.25},
        {u"50%", false, 0.5},
        {u"5%0", false, 0.5},
        {u"1.5e3", false, 1500},
        {u"2E-2", false, 0.02},
        {u"-2.5", false, -2.5},
        {u"+.5", false, 0.5},
        {u".", false, 0},
        {u"-.", false, 0},
        {u"-", true, 0},
        {u"%", true, 0},
        {u"e5", true, 0},
        {u"1.2.3", true, 12},
        {u"5%%", true, 5},
        {u"1.5E", true, 15},
        {u"1.5 ", true, 1.5},
        {u"1e1234", true, 1e123},
        {u"1e999", true, 1},
        {u"0e999", false, 0},
        {u"", true, 0},
    };
    // Starting v at -1 shows that a failed parse still stores something: "-" stores 0 and "1.5 "
    // stores 1.5. Grouping commas are skipped even after the point, so "1.2,5" is 1.25, and a
    // percent sign divides the whole number by 100 wherever it stands, so "5%0" is 50 / 100.
    for (auto &c : cases)
    {
        double v = -1;
        EXPECT_EQ(parse_double(c.text, &v), c.fails);
        EXPECT_DOUBLE_EQ(v, c.value);
    }
    // Unlike parse_double, scan_number accepts trailing text and leaves the pointer on the first
    // unit it did not use, here the "a" after four units.
    const char16_t *text = u"12.5abc";
    const char16_t *p = text;
    double v;
    EXPECT_FALSE(scan_number(&p, &v));
    EXPECT_EQ(p - text, 4);
    end_c_number_format();
}

TEST(scan_number, locale_form)
{
    set_locale_separators(u',', u'.');
    end_c_number_format();
    double v = 0;
    EXPECT_FALSE(parse_double(u"1.234,5", &v));
    EXPECT_EQ(v, 1234.5);
    EXPECT_EQ(get_decimal_separator(), u',');
    begin_c_number_format();
    EXPECT_EQ(get_decimal_separator(), u'.');
    EXPECT_EQ(get_thousands_separator(), u',');
    // A locale without grouping.
    set_locale_separators(u',', 0);
    end_c_number_format();
    EXPECT_FALSE(parse_double(u"2,5", &v));
    EXPECT_EQ(v, 2.5);
    set_locale_separators(u'.', u',');
}

TEST(parse_int, digits_signs_and_overflow)
{
    struct
    {
        const char16_t *text;
        bool fails;
        int value;
    } cases[] = {
        {u"-12", false, -12},
        {u"+7", false, 7},
        {u"", true, 0},
        {u"-", true, 0},
        {u"12 ", true, 12},
        {u" 12", true, 0},
        {u"1.5", true, 1},
        {u"2147483647", false, INT_MAX},
        {u"-2147483648", false, INT_MIN},
        {u"2147483648", false, INT_MIN},
        {u"2147483649", true, INT_MAX},
        {u"-99999999999", true, INT_MIN},
        {u"4294967296", true, INT_MAX},
    };
    // Out of range values clamp instead of wrapping: "4294967296" gives INT_MAX, where 32-bit
    // wrapping would give 0. Leading blanks are refused with 0, while a bad tail keeps the digits
    // already read.
    for (auto &c : cases)
    {
        int v = -1;
        EXPECT_EQ(parse_int(c.text, &v), c.fails) << c.value;
        EXPECT_EQ(v, c.value);
    }
}

TEST(parse_hex, digits_and_blanks)
{
    struct
    {
        const char16_t *text;
        bool fails;
        uint32_t value;
    } cases[] = {
        {u"ff ff", false, 65535},
        {u"", false, 0},
        {u"   ", false, 0},
        {u"0x10", true, 77},
        {u"123456789", false, 0x23456789},
        {u"FFffFFff", false, 0xffffffff},
        {u"1\t2", true, 77},
    };
    for (auto &c : cases)
    {
        // The 77 must survive a failure, since parse_hex writes its output only on success. Spaces
        // are skipped but tabs are not, and a ninth digit pushes the first one out at the top.
        uint32_t v = 77;
        EXPECT_EQ(parse_hex(c.text, &v), c.fails);
        EXPECT_EQ(v, c.value);
    }
}
