/*
 * Tests the curve arithmetic and its one-line text form without any window. Curves are built as
 * records, sampled at evenly spaced positions from 0 to 1 inclusive, and compared with values
 * worked out by hand. The text part formats a record, parses it back and then feeds in faulty
 * lines.
 */
#include "controls/float_curve.h"

#include <gtest/gtest.h>

#include <vector>

#include "control_test_support.h"

namespace
{

float_curve_record make(int style, std::initializer_list<std::pair<double, double>> points)
{
    float_curve_record c{};
    c.style = style;
    for (auto [x, y] : points)
    {
        c.x[c.count] = x;
        c.y[c.count] = y;
        c.count++;
    }
    return c;
}

} // namespace

TEST(float_curve, step_never_outputs_the_last_point)
{
    float_curve_record c = make(0, {{0, 0.2}, {0.5, 0.8}, {1, 1}});
    std::vector<double> v(256);
    sample_float_curve(&c, v.data(), 256);
    // Sample k stands for x = k / 255: 127 gives 0.498 and still the first value, 128 gives 0.502
    // and the second. Even at x = 1 the result is 0.8, not 1.
    for (int k = 0; k < 256; k++)
        ASSERT_EQ(v[k], k / 255.0 >= 0.5 ? 0.8 : 0.2) << k;
}

TEST(float_curve, broken_line_and_spline)
{
    float_curve_record line = make(1, {{0, 0}, {1, 1}});
    std::vector<double> v(256);
    sample_float_curve(&line, v.data(), 256);
    for (int k = 0; k < 256; k++)
        ASSERT_DOUBLE_EQ(v[k], k / 255.0);
    // The last segment extends beyond the last point.
    float_curve_record short_line = make(1, {{0, 0}, {0.5, 1}});
    sample_float_curve(&short_line, v.data(), 3);
    // The slope is 1 / 0.5 = 2, so x = 1 yields 2.0; the output is not clamped to 1.
    EXPECT_DOUBLE_EQ(v[2], 2.0);
    float_curve_record spline = make(3, {{0, 0}, {0.5, 0.5}, {1, 1}});
    sample_float_curve(&spline, v.data(), 5);
    EXPECT_NEAR(v[1], 0.25, 1e-12);
    // A record that breaks the invariants samples as the identity.
    float_curve_record bad = make(2, {{0, 0}, {0, 1}});
    sample_float_curve(&bad, v.data(), 3);
    // Both points have x = 0, so the middle one of three samples is simply its own x.
    EXPECT_EQ(v[1], 0.5);
}

TEST(float_curve, text_form)
{
    float_curve_record c{};
    init_default_float_curve(&c);
    char16_t text[float_curve_text_size];
    format_float_curve(text, float_curve_text_size, &c);
    EXPECT_EQ(std::u16string(text), u"2 2 0.000000 0.000000 1.000000 1.000000");
    float_curve_record d = make(1, {{0, 0.25}, {0.333333, 0.5}, {1, 0.75}});
    format_float_curve(text, float_curve_text_size, &d);
    // The formatter writes no keyword, so it is added here; the parser has to find it behind other
    // arguments.
    split_line line(u"hotspot 0 floatcurve " + std::u16string(text));
    ASSERT_FALSE(parse_float_curve_arg(line.count(), line.tokens(), u"floatcurve", &c));
    EXPECT_EQ(c.count, 3);
    EXPECT_EQ(c.style, 1);
    EXPECT_EQ(c.x[1], 0.333333);
    EXPECT_EQ(c.y[2], 0.75);
    // In order: too few points, too many, unknown style, repeated x, a missing number, a word for
    // a number, an overflowing number, and no arguments.
    const char16_t *bad[] = {u"f 1 2 0 0",   u"f 257 2 0 0",   u"f 2 5 0 0 1 1",     u"f 2 2 0 0 0 1",
                             u"f 2 2 0 0 1", u"f 2 2 0 0 1 x", u"f 2 2 0 0 1 1e999", u"f"};
    for (const char16_t *t : bad)
    {
        split_line l(t);
        float_curve_record e{};
        init_default_float_curve(&e);
        EXPECT_TRUE(parse_float_curve_arg(l.count(), l.tokens(), u"f", &e)) << utf16_to_utf8(t);
        // A refused line leaves the default curve in place.
        EXPECT_EQ(e.count, 2);
        EXPECT_EQ(e.x[1], 1.0);
    }
}
