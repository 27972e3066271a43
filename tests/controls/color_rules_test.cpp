#include "controls/color_rules.h"

#include <gtest/gtest.h>

TEST(color_rules, wheel_points)
{
    struct wheel_case
    {
        int x, y, r, g, b, overflow;
    } cases[] = {
        {0, 0, 255, 255, 255, 0},  {0, 255, 255, 0, 0, 0},   {0, -255, 0, 255, 255, 0},
        {0, 300, 255, 0, 0, 45},   {0, -300, 0, 255, 255, 45}, {221, 128, 255, 254, 0, 0},
        {221, 127, 254, 255, 0, 0}, {0, 100, 255, 155, 155, 0},
    };
    for (const wheel_case& c : cases)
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
    EXPECT_EQ(color_temperature_from_slider(5003), 5450.0);
    EXPECT_EQ(color_temperature_from_slider(5004), 5500.0);
    EXPECT_EQ(color_temperature_from_slider(10008), 25000.0);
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
    EXPECT_EQ(c.full[1], 127);
    c.brightness = 200;
    apply_picker_brightness(&c, 1);
    EXPECT_EQ(c.current[0], 200);
    EXPECT_EQ(c.current[1], 99);
    set_picker_color(&c, 2, 255, 0, 0);
    EXPECT_EQ(c.current[0], 76);
    EXPECT_EQ(c.current[1], 76);
    set_picker_color(&c, 3, 100, 50, 50);
    EXPECT_EQ(c.current[0], 255);
    EXPECT_EQ(c.current[1], 0);
    EXPECT_EQ(c.current[2], 0);
}
