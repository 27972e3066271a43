// The Denoise, Glow, Orton Effect and Watercolor windows opened from the Transformation menu of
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
void write_smoothing_picture(const std::string &path)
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

TEST(smoothing_windows_desktop, each_window_opens_from_its_menu)
{
    temp_folder folder;
    const std::string picture = folder.file("picture.bmp");
    write_smoothing_picture(picture);
    desktop_program program;
    program_frame pf;
    ASSERT_EQ(start_program_frame(&program, folder.path, {picture}, "smoothing_windows_frame", &pf), "");

    struct menu_window
    {
        const char *title;
        int submenu; // Batch, Blur, Color, Geometry, Gradient, Gray, Sharpen, Special Effects, from 1
        int item;    // in the submenu, from 0
    };
    for (const menu_window &m :
         {menu_window{"Denoise", 6, 7}, {"Glow", 8, 8}, {"Orton Effect", 8, 14}, {"Watercolor", 8, 21}})
    {
        std::string keys;
        for (int i = 0; i < m.submenu; i++)
            keys += "Down ";
        keys += "Right Home";
        for (int i = 0; i < m.item; i++)
            keys += " Down";
        const std::string window =
            open_from_menu(program, pf, 2, keys, m.title,
                           test_output_path(std::string("screenshots/smoothing_menu_") + m.title + ".png"));
        ASSERT_FALSE(window.empty()) << m.title << " opened from the menu";
        EXPECT_TRUE(wait_until_idle(program));
        const screen_rect box = get_screen_rect(window);
        ASSERT_GE(box.x, 0) << m.title;
        const std::string png = test_output_path(std::string("screenshots/smoothing_window_") + m.title + ".png");
        ASSERT_TRUE(take_screenshot(png));
        // The window's labels are dark text on its grey.
        EXPECT_GT(count_screen_pixels(png, box, [](const screen_rgb &c) { return c.dark(); }), 200)
            << m.title << " shows its controls";
        EXPECT_TRUE(close_with_escape(program, window, std::string("^") + m.title + "$"))
            << m.title << " closed by Escape";
    }
    stop_desktop_program(&program);
}
