// Kaleidoscope through its command line: the default size and wedges, coincident points, the
// replayed points snapping to whole pixels, the circular shape and repeat factors outside
// 2..1000; and its window's repeat factor field.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "image/point_samplers.h"
#include "tests/transformations/run_entry_fixture.h"
#include "tests/transformations/schema_window_fixture.h"

namespace
{

class kaleidoscope_test : public run_entry_test
{
protected:
    kaleidoscope_test() : run_entry_test(u"kaleidoscope", u"Kaleidoscope", 1001, 601) {}
};

TEST_F(kaleidoscope_test, the_defaults_make_six_mirrored_wedges_of_the_sector_toward_the_second_point)
{
    pixel_buffer &in = input(pixel_type_gray8);
    ASSERT_EQ(run(u""), 0);
    ASSERT_EQ(result->output.width, 1000);
    ASSERT_EQ(result->output.height, 1000);
    // Square shape: distance 100 from the output centre reads 70.71 from the input's centre
    // (500, 300), at the same angle within the 30 degree sector, mirrored in every other one.
    for (int k = 0; k < 6; k++)
        for (double within : {10.0, 50.0})
        {
            const double a = (60 * k + within) * std::numbers::pi / 180;
            const int32_t x = int32_t(std::lround(500 + 100 * std::cos(a)));
            const int32_t y = int32_t(std::lround(500 + 100 * std::sin(a)));
            double seen = std::atan2(y - 500.0, x - 500.0);
            if (seen < 0)
                seen += 2 * std::numbers::pi;
            seen -= 60 * k * std::numbers::pi / 180;
            const double e = seen > std::numbers::pi / 6 ? std::numbers::pi / 3 - seen : seen;
            const double r = std::hypot(x - 500.0, y - 500.0) * 0.7071067811865475;
            EXPECT_NEAR(result->output.rows[y][x], sample_gray8(&in, 500 + r * std::cos(e), 300 + r * std::sin(e), 0), 1)
                << k << " " << within;
        }
}

TEST_F(kaleidoscope_test, sizes_follow_the_points_on_whole_pixels)
{
    input(pixel_type_rgb48, 1001, 601);
    struct case_row
    {
        const char16_t *keys;
        int32_t size;
    };
    const case_row cases[] = {
        {u" xc 0.3 yc 0.3 xc1 0.3 yc1 0.3", 8},
        {u" xc 0.5 yc 0.5 xc1 0.5 yc1 0.505", 8}, // 3 pixels apart: 6 is below 7
        // 250.4 and 500.6 replay as 250 and 501: 251 apart, not round(250.2).
        {u" xc 0.2504 yc 0.5 xc1 0.5006 yc1 0.5", 502},
    };
    for (const case_row &c : cases)
    {
        ASSERT_EQ(run(c.keys), 0);
        EXPECT_EQ(result->output.width, c.size) << std::u16string(c.keys).size();
        EXPECT_EQ(result->output.height, c.size);
    }
}

TEST_F(kaleidoscope_test, the_circular_shape_blackens_the_corners)
{
    input(pixel_type_gray8, 101, 101);
    fill_pattern(&source->output, 3);
    for (int32_t y = 0; y < 101; y++)
        for (int32_t x = 0; x < 101; x++)
            source->output.rows[y][x] = uint8_t(100 + (x + y) % 50);
    ASSERT_EQ(run(u" circular 1"), 0);
    const pixel_buffer &out = result->output;
    ASSERT_EQ(out.width, 100);
    EXPECT_EQ(out.rows[0][0], 0);
    EXPECT_EQ(out.rows[99][99], 0);
    EXPECT_NE(out.rows[50][60], 0);
    ASSERT_EQ(run(u" circular 0"), 0);
    EXPECT_NE(result->output.rows[0][0], 0);
}

TEST_F(kaleidoscope_test, repeat_factors_outside_2_to_1000_fail)
{
    input(pixel_type_gray8, 50, 40);
    for (const char16_t *keys : {u" n 1", u" n 0", u" n -3", u" n 1001"})
    {
        result->error_text[0] = 0;
        EXPECT_EQ(run(keys), 1);
        EXPECT_EQ(std::u16string(result->error_text), u"Repeat factor must lie between 2 and 1000");
    }
}

using kaleidoscope_window_test = schema_window_test;

TEST_F(kaleidoscope_window_test, the_repeat_factor_is_a_field_of_2_to_1000_and_ok_takes_text_still_waiting)
{
    open(u"kaleidoscope");
    expect_integer_field(100, u"Repeat Factor:", 2, 1000);
    EXPECT_EQ(get_integer_control_state(control(100))->value, 6);
    EXPECT_LT(top_of(100), top_of(101));
    expect_typed_value_written(100, u"12", u"n 12");
    expect_typed_value_written(100, u"5000", u"n 1000");
    // Text typed just before OK is not lost to the delay.
    type_over(100, u"9");
    SendMessageW(made->window, WM_COMMAND, 1, 1);
    pump();
    EXPECT_TRUE(line_has(u"n 9")) << line();
}

} // namespace
