// Displace through its command line: the settings that move nothing, the rectangular shift
// with its background and wrap, the circular turn, and a gray input over a coloured background;
// and its window's direction compass and background swatch.
#include <gtest/gtest.h>

#include <string>

#include "tests/transformations/run_entry_fixture.h"
#include "tests/transformations/schema_window_fixture.h"

namespace
{

class displace_test : public run_entry_test
{
protected:
    displace_test() : run_entry_test(u"displace", u"Displace", 400, 300) {}
};

// An amount record of the line: its value as a fraction of 10008 and its mode.
std::u16string amount_of(const char16_t *key, const char16_t *value, int mode)
{
    return std::u16string(u" ") + key + u" v1 " + value + u" -1 " + char16_t(u'0' + mode) +
           u" 1 \u2033Amount: \u2033 \u2033Mask\u2033 \u2033\u2033";
}

TEST_F(displace_test, no_strength_or_centred_shifts_copy_the_input)
{
    for (const std::u16string &keys :
         {std::u16string(), amount_of(u"amt", u"0", 0) + amount_of(u"amt1", u"1", 1),
          amount_of(u"amt1", u"0.5", 1) + amount_of(u"amt2", u"0.5", 1) + u" method 1"})
    {
        pixel_buffer &in = input(pixel_type_rgb48);
        ASSERT_EQ(run(keys), 0);
        EXPECT_TRUE(same_rows(result->output, in));
    }
}

TEST_F(displace_test, a_full_shift_reads_half_the_shorter_side_to_the_right)
{
    pixel_buffer &in = input(pixel_type_gray8);
    // v = 300: the shift is 5004 x 300 / 10008 = 150.
    ASSERT_EQ(run(amount_of(u"amt1", u"1", 1) + u" bgcolor ff"), 0);
    for (int32_t x : {0, 100, 249})
        EXPECT_EQ(result->output.rows[7][x], in.rows[7][x + 150]) << x;
    // A gray image's background is the colour's luminance: (306 x 255) >> 10.
    for (int32_t x : {250, 320, 399})
        EXPECT_EQ(result->output.rows[7][x], 76) << x;
    // Wrapped by W - 1: 300 + 150 = 450 reads column 51.
    ASSERT_EQ(run(amount_of(u"amt1", u"1", 1) + u" tile 1"), 0);
    EXPECT_EQ(result->output.rows[7][300], in.rows[7][51]);
    EXPECT_EQ(result->output.rows[7][249], in.rows[7][399]);
}

TEST_F(displace_test, a_full_rotation_turns_the_content_half_a_turn)
{
    pixel_buffer &in = input(pixel_type_rgb24, 41, 41);
    ASSERT_EQ(run(amount_of(u"amt2", u"1", 1) + u" method 1"), 0);
    for (const auto &p : {std::pair{25, 20}, std::pair{20, 31}, std::pair{13, 9}})
        EXPECT_EQ(0, std::memcmp(px8(result->output, p.first, p.second), px8(in, 40 - p.first, 40 - p.second), 3))
            << p.first << "," << p.second;
}

TEST_F(displace_test, a_zero_wrap_period_gives_the_background)
{
    input(pixel_type_gray16, 1, 5);
    ASSERT_EQ(run(amount_of(u"amt1", u"1", 1) + u" tile 1 bgcolor 808080"), 0);
    EXPECT_EQ(*px16(result->output, 0, 2), 0x8080);
}

using displace_window_test = schema_window_test;

TEST_F(displace_window_test, the_compass_turns_the_direction_and_hides_for_circular_and_the_swatch_picks_the_background)
{
    open(u"displace");
    expect_swatch_sets(101, u"Background Color:", u"Background Color", 0x00FF00, u"bgcolor ff00");
    ASSERT_NE(get_compass_state(control(106)), nullptr);
    EXPECT_TRUE(shown(106));
    // Down is -90 degrees; a full turn counts 10007 units.
    press_compass(106, 0, 1);
    EXPECT_TRUE(line_has(u"angle -90")) << line();
    headless_advance_clock(1000);
    press_compass(106, 0, -1);
    EXPECT_TRUE(line_has(u"angle 90.018")) << line();
    choose(110, 1);
    EXPECT_FALSE(shown(106));
    choose(110, 0);
    EXPECT_TRUE(shown(106));
}

} // namespace
