// The Contour, Edge, Emboss and Halftone windows opened from Transformation > Special Effects of
// the running program on an RGB picture, each kept as a screenshot and closed again by Escape.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pictures.h"
#include "tests/support/test_output.h"

namespace
{

// Ramps with a sharp step, so that every filter has something to show.
void write_step_picture(const std::string &path)
{
    write_test_bmp(path, 320, 240,
                   [&](int x, int y, uint8_t *px)
                   {
                       px[0] = uint8_t(y);
                       px[1] = uint8_t(x < 160 ? 40 : 200);
                       px[2] = uint8_t(x * 255 / 319);
                   });
}

} // namespace

TEST(sharpen_windows_desktop, each_window_opens_from_the_special_effects_menu)
{
    temp_folder folder;
    const std::string picture = folder.file("picture.bmp");
    write_step_picture(picture);
    desktop_program program;
    program_frame pf;
    ASSERT_EQ(start_program_frame(&program, folder.path, {picture}, "sharpen_windows_frame", &pf), "");

    struct menu_window
    {
        const char *title;
        int item; // in Special Effects, from 0
    };
    for (const menu_window &m : {menu_window{"Contour", 2}, {"Edge", 4}, {"Emboss", 5}, {"Halftone", 10}})
    {
        // Batch, Blur, Color, Geometry, Gradient, Gray, Sharpen, Special Effects.
        std::string keys = "Down Down Down Down Down Down Down Down Right Home";
        for (int i = 0; i < m.item; i++)
            keys += " Down";
        const std::string window =
            open_from_menu(program, pf, 2, keys, m.title,
                           test_output_path(std::string("screenshots/sharpen_menu_") + m.title + ".png"));
        ASSERT_FALSE(window.empty()) << m.title << " opened from the menu";
        EXPECT_TRUE(wait_until_idle(program));
        const screen_rect box = get_screen_rect(window);
        ASSERT_GE(box.x, 0) << m.title;
        const std::string png = test_output_path(std::string("screenshots/sharpen_window_") + m.title + ".png");
        ASSERT_TRUE(take_screenshot(png));
        // The window's labels are dark text on its grey.
        EXPECT_GT(count_screen_pixels(png, box, [](const screen_rgb &c) { return c.dark(); }), 200)
            << m.title << " shows its controls";
        EXPECT_TRUE(close_with_escape(program, window, std::string("^") + m.title + "$"))
            << m.title << " closed by Escape";
    }
    stop_desktop_program(&program);
}
