// Gamma Adjust through its run entry: the factor's worked values on gray, the channel modes on
// colour, the copies of a factor of 1, the slider scale, the amount blend, and refused factors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/pixel_math.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/tone/tone_fixture.h"
#include "transformations/tone/tone_sliders.h"

namespace
{

// Runs gamma command lines and compares the output with the power formula computed here in
// floating point. The gray key selects what is powered: all channels by the red factor, the value,
// the lightness, or each channel by its own factor. Input and output are held by the shared
// fixture, so the checks read the untouched source beside the latest result. The slider
// conversions are tested apart, without images.
class gamma_adjust_test : public tone_test
{
protected:
    // Returns 0 when the line is accepted; further keys, such as an amount, may be appended to the
    // factors.
    uint8_t run(const std::u16string &rest)
    {
        return run_line(run_entry_of(u"gamma_adjust"), source, result, u"gamma_adjust 0" + rest);
    }

    // The factors stay text so that a test controls exactly what the parser sees, including forms
    // such as "-0". The characters are widened one by one, which is enough for plain ASCII.
    static std::u16string factors(int mode, const char *r, const char *g, const char *b)
    {
        char text[120];
        std::snprintf(text, sizeof text, " gray %d rgamma %s ggamma %s bgamma %s", mode, r, g, b);
        std::u16string out;
        for (const char *p = text; *p; p++)
            out += char16_t(*p);
        return out;
    }

    // Scales the sample to 0..1, raises it to the factor and rounds. For 128 with factor 2.718
    // this is 255 * 0.502^2.718 = 39.16, so 39.
    static int power(int v, int max, double g) { return round_to_int(max * std::pow(double(v) / max, g)); }
};

} // namespace

TEST_F(gamma_adjust_test, the_factor_powers_every_gray_sample_and_keeps_black_and_white)
{
    input(pixel_type_gray8);
    put(source->output, 0, 0, {128});
    put(source->output, 1, 0, {64});
    put(source->output, 2, 0, {0});
    put(source->output, 3, 0, {255});
    ASSERT_EQ(run(factors(1, "2.718281828", "1", "1")), 0);
    EXPECT_EQ(at(result->output, 0, 0)[0], 39);
    EXPECT_EQ(at(result->output, 2, 0)[0], 0);
    EXPECT_EQ(at(result->output, 3, 0)[0], 255);
    // The inverse factor, 1/e, brightens: 64 becomes 255 * 0.251^0.368 = 153. Black and white stay
    // put because 0 and 1 are unchanged by a positive power.
    ASSERT_EQ(run(factors(1, "0.367879441", "1", "1")), 0);
    EXPECT_EQ(at(result->output, 1, 0)[0], 153);
    EXPECT_EQ(at(result->output, 2, 0)[0], 0);
    EXPECT_EQ(at(result->output, 3, 0)[0], 255);

    for (uint32_t type : {pixel_type_gray16, pixel_type_rgb48, pixel_type_rgb24})
    {
        input(type, 150); // wide enough for the rows that go many pixels a step, with a remainder
        // In mode 0 the red factor applies to all channels; the green and blue factors of 1 are
        // ignored.
        ASSERT_EQ(run(factors(0, "1.7", "1", "1")), 0);
        const int max = wide(source->output) ? 65535 : 255;
        EXPECT_EQ(samples_differing([max](int v, int) { return power(v, max, 1.7); }), 0) << type;
    }
}

TEST_F(gamma_adjust_test, colour_modes_power_the_value_the_lightness_or_each_channel)
{
    input(pixel_type_rgb24, 150);
    put(source->output, 0, 0, {50, 100, 200}); // R 200, G 100, B 50
    // The largest channel goes from 200 to 255 * (200 / 255)^2 = 157 and the others follow, cut to
    // whole levels: 100 * 157 / 200 = 78 and 50 * 157 / 200 = 39.
    ASSERT_EQ(run(factors(1, "2", "1", "1")), 0);
    EXPECT_EQ(at(result->output, 0, 0), (std::vector<int>{39, 78, 157}));

    ASSERT_EQ(run(factors(3, "1", "1.6", "1")), 0);
    EXPECT_EQ(samples_differing([](int v, int c) { return c == 1 ? power(v, 255, 1.6) : v; }), 0)
        << "only green changes";
    ASSERT_EQ(run(factors(3, "0.5", "1.5", "2.5")), 0);
    // The keys name red, green and blue, but samples are stored in the opposite order, so the
    // factors are reversed here.
    const double per_channel[3] = {2.5, 1.5, 0.5}; // B, G, R
    EXPECT_EQ(samples_differing([&](int v, int c) { return power(v, 255, per_channel[c]); }), 0);

    ASSERT_EQ(run(factors(2, "1.8", "1", "1")), 0);
    const std::vector<int> hsl = at(result->output, 0, 0);
    EXPECT_LT(hsl[2], 200);
    // The middle channel's place between the smallest and the largest fixes the hue: (100 - 50) /
    // (200 - 50) is a third before and after, give or take rounding.
    EXPECT_NEAR(double(hsl[1] - hsl[0]) / (hsl[2] - hsl[0]), 50.0 / 150, 0.03) << "the hue stays";

    input(pixel_type_rgb48, 40, 24, 5);
    expect_same_at_every_thread_count(run_entry_of(u"gamma_adjust"), u"gamma_adjust 0" + factors(2, "1.8", "1", "1"));
}

TEST_F(gamma_adjust_test, a_factor_of_one_copies_whatever_the_others_hold)
{
    // Modes 0 and 1 read only the red factor, so the others may hold anything; mode 3 copies only
    // when all three are 1.
    for (auto [mode, r, g, b] :
         {std::tuple{1, "1", "2", "3"}, std::tuple{0, "1", "0.5", "1"}, std::tuple{3, "1", "1", "1"}})
    {
        input(pixel_type_rgb48);
        ASSERT_EQ(run(factors(mode, r, g, b)), 0);
        EXPECT_TRUE(same_rows(source->output, result->output)) << mode;
    }
    input(pixel_type_gray8);
    ASSERT_EQ(run(factors(3, "1", "2", "2")), 0) << "gray takes the red factor alone";
    EXPECT_TRUE(same_rows(source->output, result->output));
}

TEST_F(gamma_adjust_test, the_amount_blends_the_powered_image_with_the_input)
{
    input(pixel_type_gray8);
    ASSERT_EQ(run(factors(1, "2", "1", "1") + amount_key(u"0", u"-1", 0)), 0);
    EXPECT_TRUE(same_rows(source->output, result->output));
    ASSERT_EQ(run(factors(1, "2", "1", "1") + amount_key(u"0.5", u"-1", 0)), 0);
    // With an identity prediction this counts the changed samples, so it proves that half the
    // amount is not a plain copy.
    EXPECT_EQ(samples_differing([](int v, int) { return v; }) > 0, true);
    for (int32_t x = 0; x < 20; x++)
    {
        const int in = at(source->output, x, 2)[0], out = at(result->output, x, 2)[0];
        // Half the amount is the mean of input and powered sample: 128 is powered to 64 and blends
        // to 96. The tolerance of one level covers rounding.
        EXPECT_NEAR(out, (in + power(in, 255, 2)) / 2.0, 1.0) << x;
    }
}

TEST_F(gamma_adjust_test, factors_of_zero_or_less_are_refused)
{
    input(pixel_type_gray8);
    for (const char *bad : {"0", "-1.5", "-0"})
        EXPECT_NE(run(factors(1, bad, "1", "1")), 0) << bad;
    // In mode 3 the blue factor is used, so a zero there refuses the line although the red factor
    // is valid.
    EXPECT_NE(run(factors(3, "1", "1", "0")), 0);
    EXPECT_EQ(run(factors(7, "2", "1", "1")), 0) << "an unknown channel mode falls back";
}

// The factor is exp((position - 5004) / 5004), running from 1/e to e. Back again, 2.0 lands on
// 5004 + 5004 * ln 2 = 8472.5, rounded up to 8473, and factors beyond e stop at 10008.
TEST(gamma_adjust_scale, slider_positions_and_factors)
{
    EXPECT_NEAR(gamma_slider_to_factor(10008), std::exp(1.0), 1e-12);
    EXPECT_NEAR(gamma_slider_to_factor(0), std::exp(-1.0), 1e-12);
    EXPECT_DOUBLE_EQ(gamma_slider_to_factor(5004), 1.0);
    EXPECT_EQ(gamma_factor_to_slider(2.0), 8473);
    EXPECT_EQ(gamma_factor_to_slider(1.0), 5004);
    EXPECT_EQ(gamma_factor_to_slider(100.0), 10008) << "beyond the scale: its end";
}
