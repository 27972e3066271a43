/*
 * Checks the curve record without any window: building 8-bit and 16-bit lookup tables from points
 * in four styles, swapping the axes, composing two tables into points, and the one-line text form.
 * Styles 0 to 3 are step, linear, spline and gamma. Functions that can fail return true on
 * failure, and several cases start from recognisable values to see what a failed call leaves
 * behind.
 */
#include "controls/curve_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "control_test_support.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"

namespace
{

curve_record make_curve(int style, std::initializer_list<std::pair<int, int>> points)
{
    curve_record c{};
    c.style = style;
    c.count = 0;
    for (auto [x, y] : points)
    {
        c.x[c.count] = x;
        c.y[c.count] = y;
        c.count++;
    }
    return c;
}

// Ignores the builder's result, so it is meant for usable curves; refused records are passed to
// compute_curve_lut8() directly.
std::vector<uint8_t> lut8(const curve_record &c)
{
    std::vector<uint8_t> lut(256, 0);
    compute_curve_lut8(&c, lut.data());
    return lut;
}

} // namespace

TEST(curve_record, identity_gives_identity_tables)
{
    curve_record c{};
    set_identity_curve(&c);
    EXPECT_TRUE(is_identity_curve(&c));
    std::vector<uint8_t> l8 = lut8(c);
    // The false argument means points on the 0 to 255 scale, which are stretched to 16 bits: 255 *
    // 257 = 65535. With true they are used as 16-bit levels.
    std::vector<uint16_t> l16(65536);
    EXPECT_FALSE(compute_curve_lut16(&c, l16.data(), false));
    for (int k = 0; k < 256; k++)
        ASSERT_EQ(l8[k], k);
    for (int k = 0; k < 65536; k++)
        ASSERT_EQ(l16[k], k);
    // Raw 16-bit points are taken as they stand.
    curve_record raw = make_curve(1, {{0, 0}, {65535, 65535}});
    EXPECT_FALSE(compute_curve_lut16(&raw, l16.data(), true));
    EXPECT_EQ(l16[12345], 12345);
}

// A point takes effect at its own x, except the last, which starts one level later: with points at
// 100 and 200, level 100 gives 40, level 200 still gives 40 and 201 gives 90.
TEST(curve_record, step_holds_the_left_point_and_the_last_point_only_beyond)
{
    std::vector<uint8_t> a = lut8(make_curve(0, {{0, 0}, {255, 255}}));
    for (int k = 0; k < 256; k++)
        ASSERT_EQ(a[k], 0) << k;
    std::vector<uint8_t> b = lut8(make_curve(0, {{0, 0}, {128, 255}, {255, 255}}));
    for (int k = 0; k < 256; k++)
        ASSERT_EQ(b[k], k < 128 ? 0 : 255) << k;
    // Beyond the last point the step gives its level.
    std::vector<uint8_t> c = lut8(make_curve(0, {{0, 10}, {100, 40}, {200, 90}}));
    EXPECT_EQ(c[50], 10);
    EXPECT_EQ(c[100], 40);
    EXPECT_EQ(c[200], 40);
    EXPECT_EQ(c[201], 90);
}

// The first segment rises 235 over 10 levels, 23.5 each. So level 12 gives 20 + 47 = 67, and level
// 9 gives 20 - 23.5, clamped to 0. In the second curve the slope of 0.5 carries on past 100.
TEST(curve_record, linear_extends_its_end_segments_and_clamps)
{
    std::vector<uint8_t> a = lut8(make_curve(1, {{10, 20}, {20, 255}, {255, 255}}));
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[9], 0);
    EXPECT_EQ(a[10], 20);
    EXPECT_EQ(a[12], 67);
    EXPECT_EQ(a[20], 255);
    std::vector<uint8_t> b = lut8(make_curve(1, {{0, 0}, {100, 50}}));
    EXPECT_EQ(b[200], 100); // the last segment continues
}

// The exponent is fitted so that the arc passes through the middle point. A point on the diagonal
// gives 1, the one above it here more than 1, and a level of 0 gives 0 instead of an exponent.
TEST(curve_record, three_point_spline_uses_the_superellipse_arc)
{
    curve_record c = make_curve(2, {{0, 0}, {64, 128}, {255, 255}});
    const double p = fit_superellipse_arc(64.0 / 255.0, 128.0 / 255.0);
    EXPECT_GT(p, 1.0);
    EXPECT_NEAR(eval_superellipse_arc(64.0 / 255.0, p) * 255.0, 128.0, 0.01);
    std::vector<uint8_t> l = lut8(c);
    EXPECT_EQ(l[0], 0);
    EXPECT_EQ(l[64], 128);
    EXPECT_EQ(l[255], 255);
    for (int k = 1; k < 256; k++)
        ASSERT_GE(l[k], l[k - 1]);
    // The arc's inverse exponent mirrors it.
    EXPECT_NEAR(eval_superellipse_arc(eval_superellipse_arc(0.3, p), 1.0 / p), 0.3, 1e-9);
    EXPECT_EQ(fit_superellipse_arc(0.4, 0.4), 1.0);
    EXPECT_EQ(fit_superellipse_arc(0.4, 0.0), 0.0);
}

// The middle level 0 equals the first one, so it is not strictly between the ends. The result must
// stay flat up to 128 and then rise without dipping.
TEST(curve_record, spline_without_a_middle_between_uses_the_shape_preserving_spline)
{
    std::vector<uint8_t> l = lut8(make_curve(2, {{0, 0}, {128, 0}, {255, 255}}));
    EXPECT_EQ(l[64], 0);
    EXPECT_EQ(l[128], 0);
    EXPECT_EQ(l[255], 255);
    for (int k = 1; k < 256; k++)
        ASSERT_GE(l[k], l[k - 1]);
}

TEST(curve_record, gamma_of_three_points_is_a_power)
{
    // The exponent ln(64/255) / ln(128/255) = 2.0057 through (0, 0), (128, 64), (255, 255).
    std::vector<uint8_t> l = lut8(make_curve(3, {{0, 0}, {128, 64}, {255, 255}}));
    const int power[][2] = {{0, 0}, {1, 0}, {50, 10}, {128, 64}, {200, 157}, {255, 255}};
    for (const auto &[k, v] : power)
        EXPECT_EQ(l[k], v) << k;
    // Below the first point the first level; beyond the last the power (exponent 2.0129 here)
    // goes on and clamps.
    std::vector<uint8_t> m = lut8(make_curve(3, {{10, 20}, {100, 60}, {200, 200}}));
    const int shifted[][2] = {{0, 20},    {9, 20},    {10, 20},   {55, 30},  {100, 60},
                              {150, 117}, {200, 200}, {230, 255}, {255, 255}};
    for (const auto &[k, v] : shifted)
        EXPECT_EQ(m[k], v) << k;
    // Four or more points are the spline.
    curve_record four = make_curve(3, {{0, 0}, {60, 90}, {160, 170}, {255, 255}});
    curve_record spline = four;
    spline.style = 2;
    EXPECT_EQ(lut8(four), lut8(spline));
}

// There are two kinds of refusal: an unknown style leaves the table untouched, while unusable
// points fill it with the identity. Both return true.
TEST(curve_record, records_the_builder_cannot_use)
{
    std::vector<uint8_t> l(256, 7);
    curve_record bad_style = make_curve(9, {{0, 0}, {255, 255}});
    EXPECT_TRUE(compute_curve_lut8(&bad_style, l.data()));
    EXPECT_EQ(l[100], 7); // untouched
    const curve_record cases[] = {
        make_curve(2, {{0, 0}}),                       // one point
        make_curve(1, {{0, 0}, {100, 10}, {100, 20}}), // duplicate x
        make_curve(2, {{0, 0}, {200, 10}, {100, 20}}), // decreasing x
        make_curve(0, {{0, 0}, {300, 255}}),           // x beyond the levels
    };
    for (const curve_record &c : cases)
    {
        EXPECT_TRUE(compute_curve_lut8(&c, l.data()));
        for (int k = 0; k < 256; k++)
            ASSERT_EQ(l[k], k);
    }
    curve_record zero_count{};
    std::vector<uint16_t> l16(65536);
    EXPECT_TRUE(compute_curve_lut16(&zero_count, l16.data(), true));
    EXPECT_EQ(l16[40000], 40000);
}

// Works in place: x and y trade places, and a falling curve is also reversed to keep x increasing.
// A flat part would repeat an x and is refused with the arrays unchanged; a single point is
// refused too.
TEST(curve_record, invert_swaps_axes_and_refuses_non_monotonic_curves)
{
    int32_t x[3] = {0, 255}, y[3] = {255, 0};
    EXPECT_FALSE(invert_curve_axes(2, x, y));
    EXPECT_EQ(x[0], 0);
    EXPECT_EQ(y[0], 255);
    EXPECT_EQ(x[1], 255);
    EXPECT_EQ(y[1], 0);
    int32_t ix[3] = {0, 100, 255}, iy[3] = {10, 50, 200};
    EXPECT_FALSE(invert_curve_axes(3, ix, iy));
    EXPECT_EQ(ix[1], 50);
    EXPECT_EQ(iy[1], 100);
    int32_t fx[3] = {0, 100, 255}, fy[3] = {10, 50, 50};
    EXPECT_TRUE(invert_curve_axes(3, fx, fy));
    EXPECT_EQ(fx[2], 255);
    EXPECT_TRUE(invert_curve_axes(1, fx, fy));
}

TEST(curve_record, exact_compose_finds_the_fewest_points)
{
    uint8_t identity[256], noisy[256];
    for (int i = 0; i < 256; i++)
    {
        identity[i] = uint8_t(i);
        noisy[i] = uint8_t((i * 37 + (i % 7) * 29) & 0xFF);
    }
    int32_t count, x[256], y[256];
    compose_curve_lut(identity, identity, &count, x, y, 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(x[1], 255);
    EXPECT_EQ(y[1], 255);
    compose_curve_lut(noisy, identity, &count, x, y, 0);
    EXPECT_EQ(count, 256);
    EXPECT_EQ(x[100], 100);
    EXPECT_EQ(y[100], noisy[100]);
    // The composition applies the loaded curve first.
    uint8_t half[256];
    for (int i = 0; i < 256; i++)
        half[i] = uint8_t(i / 2);
    // With 2 as the last argument the points need not hit the table exactly; drawn as a spline
    // they must come within 2 levels of it.
    compose_curve_lut(identity, half, &count, x, y, 2);
    curve_record c{};
    c.count = count;
    c.style = 2;
    for (int i = 0; i < count; i++)
    {
        c.x[i] = x[i];
        c.y[i] = y[i];
    }
    std::vector<uint8_t> l = lut8(c);
    for (int i = 0; i < 256; i++)
        ASSERT_NEAR(l[i], half[i], 2);
}

TEST(curve_record, compact_text_round_trips)
{
    curve_record c{};
    set_identity_curve(&c);
    char16_t text[curve_text_size];
    format_curve(text, curve_text_size, &c);
    EXPECT_EQ(std::u16string(text), u"2 2 0 0 255 255");
    curve_record big = make_curve(1, {});
    big.count = 256;
    for (int i = 0; i < 256; i++)
    {
        big.x[i] = i;
        big.y[i] = 255 - i;
    }
    std::vector<char16_t> long_text(curve_text_size);
    format_curve(long_text.data(), long_text.size(), &big);
    split_line line(u"brightness 0 curve " + std::u16string(long_text.data()) + u" amount 1");
    curve_record back{};
    set_identity_curve(&back);
    ASSERT_FALSE(parse_curve_arg(line.count(), line.tokens(), u"curve", &back));
    EXPECT_EQ(back.count, 256);
    EXPECT_EQ(back.style, 1);
    EXPECT_EQ(back.y[255], 0);
    int position = 3;
    ASSERT_FALSE(parse_curve_at(line.count(), line.tokens(), &position, &back));
    // The curve starts at token 3, after "brightness 0 curve". Its count, style and 256 pairs take
    // 2 + 512 tokens, so the position moves on to "amount".
    EXPECT_EQ(position, 3 + 2 + 512);
}

TEST(curve_record, bad_compact_text_leaves_the_curve_alone)
{
    const char16_t *lines[] = {
        u"c 1 2 0 0",              // fewer than two points
        u"c 300 2 0 0 255 255",    // too many
        u"c 3 2 0 0 100 10 50 5",  // unordered x
        u"c 3 2 0 0 100 10 100 5", // duplicate x
        u"c 2 7 0 0 255 255",      // unknown style
        u"c 2 2 0 0 255",          // runs out of tokens
        u"c 2 2 0 0 25x 255",      // not a number
        u"c 2 2 0 0 70000 255",    // beyond any level
        u"c",                      // key without value
        u"x 2 2 0 0 255 255",      // key missing
    };
    for (const char16_t *text : lines)
    {
        split_line line(text);
        // Style 0 with the points (0, 5) and (9, 6) matches none of the lines, so a partly parsed
        // one would show in the checks.
        curve_record c = make_curve(0, {{0, 5}, {9, 6}});
        EXPECT_TRUE(parse_curve_arg(line.count(), line.tokens(), u"c", &c)) << utf16_to_utf8(text);
        EXPECT_EQ(c.count, 2);
        EXPECT_EQ(c.style, 0);
        EXPECT_EQ(c.x[1], 9);
        EXPECT_EQ(c.y[0], 5);
    }
    // From position 1 a single token is left, too few for a curve. A failed parse must not move
    // the position, so the caller still knows where the curve was expected.
    split_line line(u"1 2");
    int position = 1;
    curve_record c{};
    EXPECT_TRUE(parse_curve_at(line.count(), line.tokens(), &position, &c));
    EXPECT_EQ(position, 1);
}
