// The file chores opened from the menus of the running program on a picture: Export from
// File, Geotag Folder and Card to Folder from the bottom of File, Edit Search List from Script.
// Each window is photographed and closed again.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "files/bmp.h"
#include "platform/unicode.h"
#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{


// Opens menu title t (0 File .. 3 Script) and types the keys; the window of the title must
// open; its screenshot is taken, then it is closed with the key given.
void open_from_menu(const desktop_program &program, const std::string &frame_window, int t, const std::string &keys,
                    const std::string &title, const std::string &shot, const std::string &close_key)
{
    const screen_rect frame = get_screen_rect(frame_window);
    const std::string frame_png = test_output_path("screenshots/file_chores_frame.png");
    ASSERT_TRUE(take_screenshot(frame_png));
    const int bar_top = menu_bar_top(frame_png, frame);
    ASSERT_GE(bar_top, 0);
    const auto titles = title_columns(frame_png, frame, bar_top);
    ASSERT_EQ(titles.size(), 5u);
    run_tool_output("xdotool mousemove " + std::to_string(frame.x + (titles[size_t(t)].first + titles[size_t(t)].second) / 2) +
                    " " + std::to_string(bar_top + 8) + " click 1");
    EXPECT_TRUE(wait_until_idle(program));
    run_tool_output("xdotool key --delay 120 " + keys);
    const std::string window = find_program_window(program, title);
    ASSERT_FALSE(window.empty()) << title << " opened from the menu";
    EXPECT_TRUE(wait_until_idle(program));
    EXPECT_TRUE(take_screenshot(test_output_path("screenshots/" + shot + ".png")));
    activate_and_run(window, "key " + close_key);
    EXPECT_TRUE(wait_until_idle(program));
    EXPECT_TRUE(program_window_gone(program, title)) << title << " closed";
}

} // namespace

TEST(file_chores_desktop, windows_open_from_the_menus)
{
    temp_folder folder;
    const std::string picture = folder.file("picture.bmp");
    pixel_buffer p{};
    ASSERT_FALSE(alloc_pixel_buffer(&p, pixel_type_rgb24, 320, 240, 72));
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 960; x++)
            p.rows[y][x] = uint8_t(x / 4 + y / 2);
    ASSERT_FALSE(write_bmp_file(utf8_to_utf16(picture).c_str(), &p, false, false));
    free_pixel_buffer(&p);
    desktop_program program;
    ASSERT_TRUE(start_desktop_program(&program, folder.path, {picture}));
    const std::string frame_window = find_program_window(program, "Lumora 8.0.582");
    ASSERT_FALSE(frame_window.empty());
    EXPECT_TRUE(wait_until_idle(program));
    open_from_menu(program, frame_window, 3, "End Return", "^Edit Search List$", "edit_search_list", "Escape");
    open_from_menu(program, frame_window, 0, "End Up Up Return", "^Copy Card to Folder$", "card_to_folder", "Escape");
    open_from_menu(program, frame_window, 0, "End Up Up Up Up Up Up Up Up Up Return", "^Geotag Folder$",
                   "geotag_folder", "Escape");
    stop_desktop_program(&program);
}
