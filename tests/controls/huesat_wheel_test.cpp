/*
 * Checks that the drawn wheel, the marker positions and the lookup of a colour from a pixel all
 * use the same geometry, so that a marker stands on its own colour. It then draws the wheel again
 * with a weight table applied, and finally checks the scales that turn weights and brightnesses
 * into slider positions and back.
 */
#include "controls/huesat_wheel.h"

#include <gtest/gtest.h>

#include "controls/huesat.h"
#include "image/pixel_buffer.h"

TEST(huesat_wheel, wheel_pixels_and_markers_agree)
{
    pixel_buffer wheel{}, mask{};
    ASSERT_FALSE(make_huesat_wheel(&wheel, &mask, 101, 1, 0, 0));
    // The centre is white (halved), the corners lie outside, red is at the top.
    EXPECT_EQ(mask.rows[50][50], 255);
    // Pixels are three bytes with blue first, so column 50 starts at byte 150. The wheel is drawn
    // at half brightness, 255 / 2 = 127, which leaves room to show lifting.
    EXPECT_EQ(wheel.rows[50][50 * 3], 127);
    EXPECT_EQ(mask.rows[0][0], 0);
    EXPECT_EQ(wheel.rows[0][0], 64);
    // Bitmap rows run from the bottom up, so row 100 is the top edge, where red stands.
    EXPECT_EQ(mask.rows[100][50], 255);
    EXPECT_EQ(wheel.rows[100][50 * 3 + 2], 127); // red
    EXPECT_EQ(wheel.rows[100][50 * 3 + 1], 0);
    // Markers land where the wheel shows their colour.
    int px, py;
    // A 510 pixel square gives one pixel per plane unit. Screen y grows downward, so red at plane
    // y 255 lands at 255 - 255 = 0 and cyan, opposite, at 510.
    get_huesat_marker_position(255, 0, 0, 0, 0, 510, 1, 0, 0, &px, &py);
    EXPECT_EQ(px, 255);
    EXPECT_EQ(py, 0);
    get_huesat_marker_position(0, 255, 255, 0, 0, 510, 1, 0, 0, &px, &py);
    EXPECT_EQ(py, 510);
    int r, g, b;
    EXPECT_EQ(get_huesat_color_at(255, 0, 0, 0, 510, 1, 0, 0, &r, &g, &b), 0);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(get_huesat_color_at(255, 255, 0, 0, 510, 1, 0, 0, &r, &g, &b), 0);
    EXPECT_EQ(g, 255);
    // A positive result marks a pixel outside the hexagon, as the corner is.
    EXPECT_GT(get_huesat_color_at(0, 0, 0, 0, 510, 1, 0, 0, &r, &g, &b), 0);
    // At zoom 2 around red the wheel's centre shows red.
    int x, y;
    get_huesat_wheel_point(50, 50, 101, 2, 0, 200, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 200);

    // With a weight table of +1 everywhere the modified wheel is brighter inside only.
    huesat_points p{};
    init_default_huesat_points(&p, 1);
    p.count = 1;
    p.brightness[0] = 1.0;
    int16_t *const *table = nullptr;
    huesat_evaluator *e = create_huesat_evaluator(&table, &p);
    ASSERT_TRUE(e);
    pixel_buffer modified{};
    ASSERT_FALSE(make_modified_huesat_wheel(&wheel, &mask, table, &modified));
    // Weight +1 lifts the halved 127 to 255. The grey 64 outside stays as it was, because the mask
    // is 0 there.
    EXPECT_EQ(modified.rows[50][50 * 3], 255);
    EXPECT_EQ(modified.rows[100][50 * 3 + 2], 255);
    EXPECT_EQ(modified.rows[0][0], 64);
    free_huesat_evaluator(e);
    free_pixel_buffer(&modified);
    free_pixel_buffer(&wheel);
    free_pixel_buffer(&mask);
}

TEST(huesat_wheel, slider_scales)
{
    // The weight scale is logarithmic: position = 5004 + 5004 * log10(weight). So 0.1, 1 and 10
    // fall at 0, 5004 and 10008.
    EXPECT_EQ(huesat_weight_to_slider(1.0), 5004);
    EXPECT_EQ(huesat_weight_to_slider(0.1), 0);
    EXPECT_EQ(huesat_weight_to_slider(10.0), 10008);
    EXPECT_DOUBLE_EQ(huesat_slider_to_weight(5004), 1.0);
    EXPECT_DOUBLE_EQ(huesat_slider_to_weight(10008), 10.0);
    // In mode 1 the slider spans -1 to 1, in mode 0 it spans 0 to 1, so the middle position 5004
    // means 0 in one and 0.5 in the other.
    EXPECT_EQ(huesat_brightness_to_slider(0.0, 1), 5004);
    EXPECT_EQ(huesat_brightness_to_slider(-1.0, 1), 0);
    EXPECT_EQ(huesat_brightness_to_slider(0.5, 0), 5004);
    EXPECT_DOUBLE_EQ(huesat_slider_to_brightness(10008, 1), 1.0);
    EXPECT_DOUBLE_EQ(huesat_slider_to_brightness(5004, 0), 0.5);
}
