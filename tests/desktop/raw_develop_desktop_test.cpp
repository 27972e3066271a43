// "lumora test.dng": the camera raw opens through File Open's road, then Transformation > Raw
// Develop... opens its window; each of its four pages is kept as a screenshot, chosen by a click
// on its tab along the bottom of the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/desktop_program.h"
#include "tests/support/dng_files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{

int count_dark(const std::string &png, const screen_rect &box)
{
    int dark = 0;
    for (const screen_rgb &c : screenshot_pixels(png, box.x, box.y, box.width, box.height))
        dark += c.dark();
    return dark;
}

} // namespace

TEST(raw_develop_desktop, a_dng_opens_and_raw_develop_shows_each_page)
{
    temp_folder folder;
    const std::string dng = folder.file("test.dng");
    dng_file_options options;
    options.width = 480;
    options.height = 320;
    ASSERT_FALSE(write_test_dng(dng, options));
    desktop_program program;
    program_frame start;
    const std::string failed = start_program_frame(&program, folder.path, {dng}, "raw_develop_frame_with_dng", &start);
    ASSERT_TRUE(failed.empty()) << failed;
    // Eleven submenus, then Blend .. Masks, Raw Develop the eleventh item below them.
    std::string keys = "Down";
    for (int i = 1; i < 22; i++)
        keys += " Down";
    const std::string window = open_from_menu(program, start, "Transformation", keys, "Raw Develop",
                                              test_output_path("screenshots/raw_develop_menu.png"));
    ASSERT_FALSE(window.empty()) << "Raw Develop opened from the menu";
    EXPECT_TRUE(wait_until_idle(program));
    const screen_rect box = get_screen_rect(window);
    ASSERT_GE(box.x, 0);
    const char *const pages[4] = {"profiles", "curve", "color", "sharpen"};
    // The tab strip is the window's last line of text: its middle one text line above the bottom.
    const int tab_y = box.y + box.height - 14;
    for (int page : {0, 1, 2, 3})
    {
        if (page > 0)
        {
            const int tab_x = box.x + 8 + (box.width - 16) * (2 * page + 1) / 8;
            run_tool_output("xdotool mousemove " + std::to_string(tab_x) + " " + std::to_string(tab_y) + " click 1");
            EXPECT_TRUE(wait_until_idle(program));
        }
        const std::string png = test_output_path(std::string("screenshots/raw_develop_page_") + pages[page] + ".png");
        ASSERT_TRUE(take_screenshot(png));
        EXPECT_GT(count_dark(png, box), 200) << pages[page] << " shows its controls";
    }
    activate_and_run(window, "key Escape");
    EXPECT_TRUE(wait_until_idle(program));
    stop_desktop_program(&program);
}
