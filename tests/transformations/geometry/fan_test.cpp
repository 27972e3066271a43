// Fan through its command line: the infinite radius, the sector's size, the radius raised when
// the width would overlap itself, the full circle's background and sizes outside 2..50000; and
// its window's swatch, method list, size field, compass and radius slider.
#include <gtest/gtest.h>

#include <numbers>
#include <string>

#include "tests/transformations/run_entry_fixture.h"
#include "tests/transformations/schema_window_fixture.h"

namespace
{

class fan_test : public run_entry_test
{
protected:
    fan_test() : run_entry_test(u"fan", u"Fan", 600, 200) {}
};

TEST_F(fan_test, sizes_follow_the_sector_and_the_disc)
{
    pixel_buffer &in = input(pixel_type_rgb24);
    ASSERT_EQ(run(u""), 0);
    EXPECT_TRUE(same_rows(result->output, in));
    struct case_row
    {
        const char16_t *keys;
        int32_t w, h, width, height;
    };
    const case_row cases[] = {
        // theta 3, R 300: 598.497 and 292.926 rounded, each plus 4.
        {u" r0 100", 600, 200, 602, 297},
        // Wider than pi H: the radius rises to (W / pi - H) / 2 = 109.15 and the sector closes.
        {u" r0 0", 1000, 100, 422, 422},
        {u" method 1 n 64", 600, 200, 64, 64},
    };
    for (const case_row &c : cases)
    {
        input(pixel_type_gray8, c.w, c.h);
        ASSERT_EQ(run(c.keys), 0);
        EXPECT_EQ(result->output.width, c.width) << c.w;
        EXPECT_EQ(result->output.height, c.height) << c.w;
    }
}

TEST_F(fan_test, a_coloured_background_turns_gray_into_colour_with_exact_corners)
{
    struct case_row
    {
        uint32_t in_type, out_type;
        const char16_t *color;
        int corner[3]; // stored order
    };
    const case_row cases[] = {
        {pixel_type_gray8, pixel_type_rgb24, u"ff", {0, 0, 255}},
        {pixel_type_gray16, pixel_type_rgb48, u"ff", {0, 0, 65535}},
        {pixel_type_gray8, pixel_type_gray8, u"808080", {128, 128, 128}},
        {pixel_type_rgb24, pixel_type_rgb24, u"ff00", {0, 255, 0}},
    };
    for (const case_row &c : cases)
    {
        input(c.in_type, 60, 40);
        ASSERT_EQ(run(std::u16string(u" method 1 n 50 bg_color ") + c.color), 0);
        const pixel_buffer &out = result->output;
        ASSERT_EQ(out.type, c.out_type);
        const int channels = c.out_type == pixel_type_rgb24 || c.out_type == pixel_type_rgb48 ? 3 : 1;
        const bool wide = c.out_type == pixel_type_gray16 || c.out_type == pixel_type_rgb48;
        for (int32_t at : {0, 49})
            for (int ch = 0; ch < channels; ch++)
            {
                const int v = wide ? reinterpret_cast<const uint16_t *>(out.rows[at])[at * channels + ch]
                                   : out.rows[at][at * channels + ch];
                EXPECT_EQ(v, c.corner[ch]) << int(c.in_type) << " " << at;
            }
    }
}

TEST_F(fan_test, full_circle_sizes_outside_their_range_fail)
{
    input(pixel_type_gray8, 30, 20);
    for (const char16_t *keys : {u" method 1 n 1", u" method 1 n 0", u" method 1 n 50001"})
    {
        result->error_text[0] = 0;
        EXPECT_EQ(run(keys), 1);
        EXPECT_EQ(std::u16string(result->error_text), u"Output image size must lie between 2 and 50000");
    }
}

using fan_window_test = schema_window_test;

TEST_F(fan_window_test, swatch_field_and_compass_show_for_their_method_and_reach_the_settings)
{
    open(u"fan");
    expect_swatch_sets(102, u"Background color:", u"Background Color", 0x0000FF, u"bg_color ff");
    ASSERT_NE(get_popup_list(control(103)), nullptr);
    expect_integer_field(104, u"Output image size:", 2, 50000);
    ASSERT_NE(get_compass_state(control(105)), nullptr);
    ASSERT_NE(get_slider_state(control(101)), nullptr);
    // The Fan method shows the radius; Full Circle the size and the rotation in its place.
    EXPECT_FALSE(shown(104));
    EXPECT_FALSE(shown(105));
    EXPECT_TRUE(shown(101));
    EXPECT_EQ(text_of(100), u"Inner Radius: \u221e");
    const int group_top = top_of(100);
    choose(103, 1);
    EXPECT_TRUE(shown(104));
    EXPECT_TRUE(shown(105));
    EXPECT_FALSE(shown(101));
    EXPECT_LT(top_of(102), top_of(103));
    EXPECT_LT(top_of(103), top_of(104));
    EXPECT_LT(top_of(104), top_of(105));
    EXPECT_EQ(top_of(104), group_top) << "the two groups share one place";
    expect_typed_value_written(104, u"640", u"n 640");
    EXPECT_EQ(made->output.width, 640);
    // The compass points down at the default 270 degrees; up is 90, right 180, left 360.
    EXPECT_NEAR(get_compass_state(control(105))->angle, std::numbers::pi / 2, 1e-3);
    struct turn
    {
        int dx, dy;
        const char16_t *angle;
    };
    for (const turn &t : {turn{0, -1, u"angle 90"}, turn{1, 0, u"angle 180"}, turn{-1, 0, u"angle 360"},
                          turn{0, 1, u"angle 270"}})
    {
        press_compass(105, t.dx, t.dy);
        EXPECT_TRUE(line_has(t.angle)) << line();
        headless_advance_clock(1000);
    }
}

} // namespace
