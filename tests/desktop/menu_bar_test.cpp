// The menu bar of the running program: a click on "File" opens the File menu under it, with its
// items and their shortcuts.  The screenshot of the frame with the open menu is kept.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "files/bmp.h"
#include "platform/unicode.h"
#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{

void write_picture(const std::string &path)
{
    pixel_buffer p{};
    ASSERT_FALSE(alloc_pixel_buffer(&p, pixel_type_rgb24, 320, 240, 72));
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
        {
            p.rows[y][3 * x] = 40;
            p.rows[y][3 * x + 1] = static_cast<uint8_t>(x * 255 / 320);
            p.rows[y][3 * x + 2] = 200;
        }
    ASSERT_FALSE(write_bmp_file(utf8_to_utf16(path).c_str(), &p, false, false));
    free_pixel_buffer(&p);
}

} // namespace

TEST(menu_bar, a_click_on_file_opens_the_file_menu_with_its_shortcuts)
{
    temp_folder folder;
    const std::string picture = folder.file("picture.bmp");
    write_picture(picture);
    desktop_program program;
    const std::string window = start_program_settled(&program, folder.path, {picture});
    ASSERT_FALSE(window.empty());
    const screen_rect frame = get_screen_rect(window);
    const int x = frame.x, y = frame.y;
    ASSERT_GE(x, 0);

    // "File" is the first title at the left of the bar, at the top of the client area.
    run_tool_output("xdotool mousemove --window " + window + " 14 8");
    ASSERT_TRUE(wait_until_idle(program));
    run_tool_output("xdotool click 1");
    ASSERT_TRUE(wait_until_idle(program));
    const std::string png = test_output_path("screenshots/frame_with_file_menu.png");
    ASSERT_TRUE(take_screenshot(png));

    // Below the title the menu's light background; its first item's row holds dark text at
    // the left (the name "New...") and, past a gap, at the right (its shortcut "Ctrl-N").
    const std::vector<screen_rgb> below = screenshot_pixels(png, x + 6, y + 45, 1, 1);
    ASSERT_EQ(below.size(), 1u);
    EXPECT_TRUE(below[0].r == 249 && below[0].g == 249 && below[0].b == 249) << "the File menu is open under its title";
    const int w = 300, h = 50;
    const std::vector<screen_rgb> band = screenshot_pixels(png, x, y + 40, w, h);
    ASSERT_EQ(band.size(), static_cast<size_t>(w * h));
    bool name_and_shortcut = false;
    for (int row = 0; row < h && !name_and_shortcut; row++)
    {
        bool name = false, shortcut = false;
        for (int column = 20; column < 120; column++)
            name = name || band[row * w + column].dark();
        for (int column = 200; column < w; column++)
            shortcut = shortcut || band[row * w + column].dark();
        name_and_shortcut = name && shortcut;
    }
    EXPECT_TRUE(name_and_shortcut) << "an item and its shortcut on one row";

    run_tool_output("xdotool key Escape");
    stop_desktop_program(&program);
}

TEST(menu_bar, a_window_opened_from_a_menu_whose_screenshot_was_not_taken_is_not_opened)
{
    temp_folder folder;
    const std::string picture = folder.file("picture.bmp");
    write_picture(picture);
    desktop_program program;
    program_frame pf;
    const std::string failure = start_program_frame(&program, folder.path, {picture}, "menu_bar_unshot", &pf);
    ASSERT_TRUE(failure.empty()) << failure;
    // No folder can be made under a file: the look at the open menu cannot be kept.
    write_bytes(folder.file("a file"), "in the way");
    const std::string nowhere = folder.file("a file/menu.png");
    std::string window = "unset";
    EXPECT_NONFATAL_FAILURE(window = open_from_menu(program, pf, "Edit", "Down", "Image Info", nowhere),
                            "no screenshot of the open menu");
    EXPECT_TRUE(window.empty());
    ASSERT_TRUE(wait_until_idle(program));
    EXPECT_TRUE(find_program_window(program, "^Image Info$", 0).empty()) << "the item was chosen all the same";
    // With a place for it the same walk opens the window.
    EXPECT_FALSE(open_from_menu(program, pf, "Edit", "Down", "Image Info",
                                test_output_path("screenshots/menu_bar_edit_menu.png"))
                     .empty());
}
