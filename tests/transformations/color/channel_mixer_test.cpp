// Channel Mixer through its run entry: the identity, sums clamped at both ends, the exposure
// factor at both depths, gray inputs mixed as colour, weights beyond the sliders' range, and the
// slider scales.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/transformations/run_entry_fixture.h"
#include "tests/image/pixel_test_support.h"
#include "tests/support/long_checks.h"
#include "tests/support/row_vectors_scope.h"
#include "tests/support/transformation_entries.h"
#include "tests/transformations/color/run_line.h"

namespace
{

// The keys of nine weights (rr rg rb gr gg gb br bg bb) and the exposure, every digit kept.
std::u16string matrix_keys(const double *c)
{
    std::u16string keys;
    const char16_t *names[] = {u"rr", u"rg", u"rb", u"gr", u"gg", u"gb", u"br", u"bg", u"bb", u"exposure"};
    for (int k = 0; k < 10; k++)
    {
        char number[32];
        std::snprintf(number, sizeof number, " %.17g", c[k]);
        keys += u" " + std::u16string(names[k]) + utf8_to_utf16(number);
    }
    return keys;
}

class channel_mixer_test : public run_entry_test
{
protected:
    channel_mixer_test() : run_entry_test(u"channel_mixer", u"Channel Mixer", 1, 1) {}

    // The output's samples (T: uint8_t or uint16_t) that differ from the sums in doubles of `m`
    // (rr rg rb gr gg gb br bg bb) times `exposure`, in the order the weights are written, clamped
    // (a sum that is not a number to 0) and rounded halves up.
    template<typename T>
    int64_t count_levels_off_the_double_sums(const double *m, double exposure)
    {
        constexpr double top = sizeof(T) == 1 ? 255.0 : 65535.0;
        const pixel_buffer &in = source->output;
        int64_t differing = 0;
        for (int32_t y = 0; y < in.height; y++)
            for (int32_t x = 0; x < in.width; x++)
            {
                const T *p = reinterpret_cast<const T *>(in.rows[y]) + 3 * x,
                        *q = reinterpret_cast<const T *>(result->output.rows[y]) + 3 * x;
                const double b = p[0], g = p[1], r = p[2];
                const double sums[3] = {((m[7] * g + m[6] * r) + m[8] * b) * exposure,
                                        ((m[4] * g + m[3] * r) + m[5] * b) * exposure,
                                        ((m[1] * g + m[0] * r) + m[2] * b) * exposure};
                for (int k = 0; k < 3; k++)
                {
                    const double v = sums[k] > 0 ? sums[k] < top ? sums[k] : top : 0.0;
                    differing += q[k] != int(v + 0.5);
                }
            }
        return differing;
    }

    // The output's first pixel, R, G, B.
    std::vector<int> first_pixel()
    {
        if (result->output.type == pixel_type_rgb48)
        {
            const uint16_t *p = px16(result->output, 0, 0);
            return {p[2], p[1], p[0]};
        }
        const uint8_t *p = px8(result->output, 0, 0);
        return {p[2], p[1], p[0]};
    }
};

} // namespace

TEST_F(channel_mixer_test, the_defaults_give_the_input_and_gray_is_mixed_as_colour)
{
    for (uint32_t type : {pixel_type_rgb24, pixel_type_rgb48})
    {
        input(type, 13, 5);
        ASSERT_EQ(run(u""), 0);
        EXPECT_TRUE(same_rows(source->output, result->output)) << type;
    }
    pixel_buffer &gray = input(pixel_type_gray16);
    reinterpret_cast<uint16_t *>(gray.rows[0])[0] = 1000;
    ASSERT_EQ(run(u" rr 0.5 gg 1 bb 0"), 0);
    EXPECT_EQ(result->output.type, pixel_type_rgb48);
    EXPECT_EQ(first_pixel(), (std::vector<int>{500, 1000, 0}));
}

TEST_F(channel_mixer_test, sums_are_rounded_and_clamped_at_each_depth)
{
    const struct
    {
        uint32_t type;
        int r, g, b;
        const char16_t *keys;
        std::vector<int> expected;
    } cases[] = {
        // 765 before the clamp.
        {pixel_type_rgb24, 255, 255, 255, u" rr 1 rg 1 rb 1", {255, 255, 255}},
        {pixel_type_rgb24, 10, 200, 30, u" rr 0 rg -1", {0, 200, 30}},
        // Exposure 4: two stops, 64 becomes 256 and is clamped.
        {pixel_type_rgb24, 64, 32, 1, u" exposure 4", {255, 128, 4}},
        {pixel_type_rgb48, 16384, 100, 0, u" exposure 4", {65535, 400, 0}},
        // Halves away from zero: 0.5 x 3 = 1.5.
        {pixel_type_rgb24, 3, 5, 0, u" rr 0.5 gg 0.5", {2, 3, 0}},
        // Weights outside the sliders' range are used as they are.
        {pixel_type_rgb24, 20, 0, 0, u" rr 3.5", {70, 0, 0}},
        {pixel_type_rgb48, 0, 1000, 0, u" gg 2.5 br 7", {0, 2500, 0}},
    };
    for (const auto &c : cases)
    {
        pixel_buffer &in = input(c.type);
        if (c.type == pixel_type_rgb24)
            in.rows[0][0] = uint8_t(c.b), in.rows[0][1] = uint8_t(c.g), in.rows[0][2] = uint8_t(c.r);
        else
        {
            uint16_t *p = reinterpret_cast<uint16_t *>(in.rows[0]);
            p[0] = uint16_t(c.b), p[1] = uint16_t(c.g), p[2] = uint16_t(c.r);
        }
        ASSERT_EQ(run(c.keys), 0);
        EXPECT_EQ(first_pixel(), c.expected) << utf16_to_utf8(c.keys);
    }
}

TEST_F(channel_mixer_test, the_amount_blends_and_other_types_are_refused)
{
    pixel_buffer &in = input(pixel_type_rgb24);
    in.rows[0][0] = 0, in.rows[0][1] = 0, in.rows[0][2] = 100;
    ASSERT_EQ(run(amount_key(u"0.5", u"-1", 0) + u" rr 2"), 0);
    EXPECT_NEAR(first_pixel()[0], 150, 1);
    ASSERT_EQ(run(amount_key(u"0", u"-1", 0) + u" rr 2"), 0);
    EXPECT_TRUE(same_rows(source->output, result->output));

    input(pixel_type_float_rgb, 2, 2);
    EXPECT_NE(run(u""), 0);
    EXPECT_EQ(std::u16string(result->error_text), u"Illegal input image type");
}

// Every 8-bit colour against the sums in doubles, for weights whose sums fall near rounding
// boundaries often (halves and tenths) or seldom, and for sums too large to take in floats.
TEST_F(channel_mixer_test, every_8_bit_colour_gets_the_level_of_the_double_sums)
{
    struct weights_case
    {
        const char16_t *keys;
        double m[9], exposure;
    };
    const weights_case cases[] = {
        {u" exposure 1.2 rr 0.8 rg 0.3 rb -0.1 gr 0.1 gg 0.9 gb 0 br 0 bg 0.2 bb 0.8",
         {0.8, 0.3, -0.1, 0.1, 0.9, 0, 0, 0.2, 0.8},
         1.2},
        {u" exposure 1 rr 0.5 rg 0.3 rb 0.2 gr 0.5 gg 0.5 gb 0 br 0.1 bg 0.1 bb 0.1",
         {0.5, 0.3, 0.2, 0.5, 0.5, 0, 0.1, 0.1, 0.1},
         1},
        {u" exposure 0.7071 rr 0.37 rg -0.61 rb 1.3 gr 0.01 gg 0.99 gb 0.003 br -1 bg 1 bb 0.5",
         {0.37, -0.61, 1.3, 0.01, 0.99, 0.003, -1, 1, 0.5},
         0.7071},
        {u" exposure 3 rr 400 rg -300 rb 0.5 gr 0 gg 1 gb 0 br 0 bg 0 bb 1", {400, -300, 0.5, 0, 1, 0, 0, 0, 1}, 3},
        // Binary fractions: the fixed-point sums are exact and land on halves all the time.
        {u" exposure 2 rr 0.25 rg 0.125 rb 0.375 gr 0.5 gg 0.25 gb 0.25 br 1 bg 0 bb 0",
         {0.25, 0.125, 0.375, 0.5, 0.25, 0.25, 1, 0, 0},
         2},
        // A negative factor, and sums wide enough to leave the fixed point only a few spare bits.
        {u" exposure -1.5 rr -0.5 rg 0.25 rb -0.75 gr -0.3 gg -0.41 gb 0.07 br 0.125 bg -1 bb -0.5",
         {-0.5, 0.25, -0.75, -0.3, -0.41, 0.07, 0.125, -1, -0.5},
         -1.5},
        {u" exposure 4 rr 3 rg -2.5 rb 1.7 gr 0.3 gg 0.3 gb 0.3 br -0.01 bg 0 bb 2.9",
         {3, -2.5, 1.7, 0.3, 0.3, 0.3, -0.01, 0, 2.9},
         4},
    };
    // Sixteen rows of 4096 pixels to a red level: every green and blue beside each red of the sweep.
    const int32_t height = 16 * ((255 + red_sweep_step) / red_sweep_step);
    pixel_buffer &in = input(pixel_type_rgb24, 4096, height);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < 4096; x++)
        {
            const uint32_t colour = uint32_t(y / 16 * red_sweep_step) << 16 | uint32_t(y % 16) << 12 | uint32_t(x);
            uint8_t *p = px8(in, x, y);
            p[0] = uint8_t(colour), p[1] = uint8_t(colour >> 8), p[2] = uint8_t(colour >> 16);
        }
    for (const weights_case &c : cases)
    {
        ASSERT_EQ(run(c.keys), 0);
        EXPECT_EQ(count_levels_off_the_double_sums<uint8_t>(c.m, c.exposure), 0) << std::string(c.keys, c.keys + 20);
    }
}

// Random rows of every width up to two 64-pixel steps and a tail, so that each length of the
// vector steps' remainders is met, against the sums in doubles.  The weights reach the ends of
// the fixed point: the widest and the narrowest shift, a row's sum just inside and just past
// what the integers hold, and binary fractions that sit on rounding halves.
TEST_F(channel_mixer_test, rows_of_every_width_get_the_levels_of_the_double_sums)
{
    const double cases[][10] = {
        // rr rg rb gr gg gb br bg bb, exposure
        {0.8, 0.3, -0.1, 0.1, 0.9, 0, 0, 0.2, 0.8, 1.2},
        {-0.5, 0.25, -0.75, -0.3, -0.41, 0.07, 0.125, -1, -0.5, -1.5},
        {3, -2.5, 1.7, 0.3, 0.3, 0.3, -0.01, 0, 2.9, 4},
        {0.25, 0.125, 0.375, 0.5, 0.25, 0.25, 1, 0, 0, 2},
        // Row sums just below 1: the widest shift.
        {0.5, 0.3, 0.1999, 0.3333, -0.3333, 0.3333, 0.8, 0.0001, -0.199, 1},
        // A row's sum 128.4 keeps the integers at their narrowest shift; 128.5 leaves them.
        {80, 48, 0.4, 0.5, 0.3, -0.2, -1, 2, -3, 1},
        {80, 48, 0.5, 0.5, 0.3, -0.2, -1, 2, -3, 1},
        {1e-3, 2e-3, 3e-3, 1, 1, 1, 0.999, -0.001, 0.002, 0.9},
        // One weight as large as the sums allow at their shift, beyond the widest fixed weight there.
        {1.995, 0, 0, 0, -1.995, 0, 0, 0, 1.5, 1},
    };
    std::mt19937 random(7);
    // Each vector form the processor has, and the plain loops.
    for (int bits : {512, 256, 0})
        for (int32_t width = 1; width <= 140; width++)
        {
            const row_vectors_scope scope(bits);
            pixel_buffer &in = input(pixel_type_rgb24, width, 3);
            for (int32_t y = 0; y < 3; y++)
                for (int32_t x = 0; x < 3 * width; x++)
                    in.rows[y][x] = uint8_t(random() % 4 == 0 ? 255 * (random() % 2) : random() % 256);
            for (const auto &c : cases)
            {
                const std::u16string keys = matrix_keys(c);
                ASSERT_EQ(run(keys), 0);
                ASSERT_EQ(count_levels_off_the_double_sums<uint8_t>(c, c[9]), 0)
                    << bits << " bits, width " << width << utf16_to_utf8(keys);
            }
        }
}

// Random 16-bit rows of every width up to two vector steps and a tail, against the sums in
// doubles: halves, negative and huge weights, and sums that overflow to infinities whose
// difference is not a number (level 0).
TEST_F(channel_mixer_test, rows_of_every_width_get_the_16_bit_levels_of_the_double_sums)
{
    const double cases[][10] = {
        // rr rg rb gr gg gb br bg bb, exposure
        {0.8, 0.3, -0.1, 0.1, 0.9, 0, 0, 0.2, 0.8, 1.2},
        {0.5, 0.5, 0, 0.25, 0.125, 0.625, -0.5, 1.5, 0.5, 1},
        {3, -2.5, 1.7, 0.3, 0.3, 0.3, -0.01, 0, 2.9, 4},
        {1e308, -1e308, 0, 1e300, 1e300, 1e300, -1e-300, 0, 1, 10},
    };
    std::mt19937 random(11);
    for (int bits : {512, 0})
        for (int32_t width = 1; width <= 40; width++)
        {
            const row_vectors_scope scope(bits);
            pixel_buffer &in = input(pixel_type_rgb48, width, 3);
            for (int32_t y = 0; y < 3; y++)
            {
                uint16_t *row = reinterpret_cast<uint16_t *>(in.rows[y]);
                for (int32_t x = 0; x < 3 * width; x++)
                    row[x] = uint16_t(random() % 4 == 0 ? 65535 * (random() % 2) : random() % 65536);
            }
            for (const auto &c : cases)
            {
                const std::u16string keys = matrix_keys(c);
                ASSERT_EQ(run(keys), 0);
                ASSERT_EQ(count_levels_off_the_double_sums<uint16_t>(c, c[9]), 0)
                    << bits << " bits, width " << width << utf16_to_utf8(keys);
            }
        }
}
