/*
 * Checks the arithmetic behind a colour picker without opening a window: wheel points to RGB,
 * slider positions to temperatures, the colour modes, pixel and mouse positions to wheel points,
 * and the text fields. The expected numbers pin down rounding, clamping and range limits. The
 * tests share no state and can run in any order.
 */
#include "controls/color_rules.h"

#include <gtest/gtest.h>

TEST(color_rules, wheel_points)
{
    struct wheel_case
    {
        // White is at the centre, red at (0, 255) and cyan at (0, -255): (0, 100) leaves green and
        // blue at 255 - 100 = 155, and (0, 300) overflows by 300 - 255 = 45. The yellow corner
        // lies near (220.8, 127.5), so y = 128 and y = 127 fall on either side of it.
        int x, y, r, g, b, overflow;
    } cases[] = {
        {0, 0, 255, 255, 255, 0},   {0, 255, 255, 0, 0, 0},     {0, -255, 0, 255, 255, 0},  {0, 300, 255, 0, 0, 45},
        {0, -300, 0, 255, 255, 45}, {221, 128, 255, 254, 0, 0}, {221, 127, 254, 255, 0, 0}, {0, 100, 255, 155, 155, 0},
    };
    for (const wheel_case &c : cases)
    {
        int r, g, b;
        EXPECT_EQ(color_wheel_point_to_rgb(c.x, c.y, &r, &g, &b), c.overflow) << c.x << "," << c.y;
        EXPECT_EQ(r, c.r) << c.x << "," << c.y;
        EXPECT_EQ(g, c.g) << c.x << "," << c.y;
        EXPECT_EQ(b, c.b) << c.x << "," << c.y;
    }
    // Outside the hexagon the nearest edge colour, with a positive overflow; corners of the square
    // lie far outside.
    int r, g, b;
    EXPECT_GT(color_wheel_point_to_rgb(250, 0, &r, &g, &b), 0);
    EXPECT_GT(color_wheel_point_to_rgb(-255, -255, &r, &g, &b), 40);
    EXPECT_EQ(b, 255);
    EXPECT_EQ(color_wheel_point_to_rgb(-100, -20, &r, &g, &b), 0);
    EXPECT_EQ(b, 255);
}

TEST(color_rules, temperature_slider)
{
    EXPECT_EQ(color_temperature_from_slider(0), 1000.0);
    // The two halves of the slider meet at 5004. One step below is about 5499, which comes out as
    // 5450, a multiple of 50 and not the nearest one.
    EXPECT_EQ(color_temperature_from_slider(5003), 5450.0);
    EXPECT_EQ(color_temperature_from_slider(5004), 5500.0);
    EXPECT_EQ(color_temperature_from_slider(10008), 25000.0);
    // 1000 of the upper half's 19500 degrees: 5004 + 5004 * 1000 / 19500 = 5260.6, rounded to
    // 5261.
    EXPECT_EQ(color_temperature_to_slider(6500.0), 5261);
    EXPECT_EQ(color_temperature_to_slider(500.0), 0);
    EXPECT_EQ(color_temperature_to_slider(30000.0), 10008);
    EXPECT_EQ(color_temperature_to_slider(1000.0), 0);
    EXPECT_EQ(color_temperature_to_slider(5500.0), 5004);
    EXPECT_EQ(color_temperature_to_slider(25000.0), 10008);
}

TEST(color_rules, colour_modes)
{
    picker_color c{};
    set_picker_color(&c, 0, 0, 0, 0);
    EXPECT_EQ(c.current[0], 255); // black shows white
    EXPECT_EQ(c.current[2], 255);
    set_picker_color(&c, 1, 0, 0, 0);
    EXPECT_EQ(c.current[0], 0);
    EXPECT_EQ(c.brightness, 0);
    EXPECT_EQ(c.full[1], 255);
    set_picker_color(&c, 1, 100, 50, 0);
    EXPECT_EQ(c.full[0], 255);
    // The largest component is stretched to 255 and the others with it: 50 * 255 / 100 = 127.5,
    // cut to 127.
    EXPECT_EQ(c.full[1], 127);
    c.brightness = 200;
    apply_picker_brightness(&c, 1);
    EXPECT_EQ(c.current[0], 200);
    // Scaled from the already cut value: 127 * 200 / 255 = 99.6, giving 99 and not 100.
    EXPECT_EQ(c.current[1], 99);
    set_picker_color(&c, 2, 255, 0, 0);
    // Mode 2 gives the luminance grey: 0.299 * 255 = 76.2.
    EXPECT_EQ(c.current[0], 76);
    EXPECT_EQ(c.current[1], 76);
    set_picker_color(&c, 3, 100, 50, 50);
    EXPECT_EQ(c.current[0], 255);
    EXPECT_EQ(c.current[1], 0);
    EXPECT_EQ(c.current[2], 0);
}

TEST(color_rules, wheel_coordinates)
{
    int x, y;
    picker_pixel_to_wheel(0, 0, 256, 1, 0, 0, &x, &y);
    EXPECT_EQ(x, -255);
    EXPECT_EQ(y, -255);
    picker_pixel_to_wheel(255, 255, 256, 2, 10, -20, &x, &y);
    // At zoom 2 the edge is 255 / 2 = 127 from the centre (10, -20), hence 137 and 107.
    EXPECT_EQ(x, 137);
    EXPECT_EQ(y, 107);
    picker_mouse_to_wheel(100, 0, 0, 0, 200, 200, 1, 0, 0, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 255);
    // Red's marker is at the top centre; the mouse there maps back to red's wheel point.
    int px, py;
    picker_marker_position(255, 0, 0, 0, 0, 510, 1, 0, 0, &px, &py);
    EXPECT_EQ(px, 255);
    EXPECT_EQ(py, 0);
    picker_marker_position(0, 255, 255, 0, 0, 510, 2, 0, -255, &px, &py);
    EXPECT_EQ(py, 255); // centred on cyan at zoom 2
}

TEST(color_rules, readout_fields)
{
    char16_t f[3][16];
    format_picker_fields(255, 128, 0, 0, 0, f);
    EXPECT_EQ(std::u16string(f[0]), u"100.0");
    EXPECT_EQ(std::u16string(f[1]), u"50.2");
    format_picker_fields(255, 128, 0, 0, 2, f);
    EXPECT_EQ(std::u16string(f[1]), u"80");
    format_picker_fields(255, 0, 0, 1, 0, f);
    EXPECT_EQ(std::u16string(f[1]), u"100.0");

    // Format 0 takes percentages up to 100, format 1 takes 0 to 255, and format 2 takes
    // hexadecimal, where "100" is 256 and fails. Expressions are evaluated: 50*2 is 100 percent,
    // so 255.
    struct field_case
    {
        const char16_t *a;
        int mode, format;
        bool fails;
        int r;
    } cases[] = {
        {u"50*2", 0, 0, false, 255}, {u"100.1", 0, 0, true, 0}, {u"256", 0, 1, true, 0},  {u"-1", 0, 1, true, 0},
        {u"ff", 0, 2, false, 255},   {u"100", 0, 2, true, 0},   {u"12", 0, 1, false, 12}, {u"x", 1, 0, true, 0},
    };
    for (const field_case &c : cases)
    {
        const char16_t *fields[3] = {c.a, u"0", u"0"};
        int r = -1, g, b;
        EXPECT_EQ(parse_picker_fields(fields, c.mode, c.format, &r, &g, &b), c.fails) << c.mode << c.format;
        if (!c.fails)
        {
            EXPECT_EQ(r, c.r);
        }
    }
    // HSV 0, 100, 100 is red.
    const char16_t *hsv[3] = {u"0", u"100", u"100"};
    int r, g, b;
    ASSERT_FALSE(parse_picker_fields(hsv, 1, 0, &r, &g, &b));
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
}
