// The Text window opened from the Transformation menu of the running program over a photo: its
// labels on the two greys, a caption typed and confirmed with OK, and a second window closed
// by Escape typed in its text box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pictures.h"
#include "tests/support/test_output.h"

namespace
{

void write_sky_picture(const std::string &path)
{
    write_test_bmp(path, 480, 320,
                   [&](int x, int y, uint8_t *px)
                   {
                       px[0] = uint8_t(150 + y / 4);
                       px[1] = uint8_t(100 + y / 4);
                       px[2] = uint8_t(40 + x / 8);
                   });
}

int count_gray(const std::vector<screen_rgb> &pixels, int level)
{
    int n = 0;
    for (const screen_rgb &c : pixels)
        n += c.r == level && c.g == level && c.b == level;
    return n;
}

// Opens Text... (third from the end of the Transformation menu, after Transparent PNG and
// Watermark) and gives its window.
std::string open_text_window(const desktop_program &program, const program_frame &pf)
{
    return open_from_menu(program, pf, "Transformation", "End Up Up", "Text");
}

} // namespace

TEST(text_window_desktop, opens_from_the_menu_with_its_greys_ok_and_escape)
{
    temp_folder folder;
    const std::string picture = folder.file("sky.bmp");
    write_sky_picture(picture);
    desktop_program program;
    program_frame start;
    const std::string failed = start_program_frame(&program, folder.path, {picture}, "text_frame", &start);
    ASSERT_TRUE(failed.empty()) << failed;

    std::string window = open_text_window(program, start);
    ASSERT_FALSE(window.empty()) << "Text opened from the menu";
    EXPECT_TRUE(wait_until_idle(program));
    const screen_rect box = get_screen_rect(window);
    ASSERT_GE(box.x, 0);
    const std::string png = test_output_path("screenshots/text_window.png");
    ASSERT_TRUE(take_screenshot(png));
    // The panel is grey 0x808080 with its labels on it; the edit box and the buttons on 0xC0C0C0.
    const std::vector<screen_rgb> inside = screenshot_pixels(png, box.x, box.y, box.width, box.height);
    EXPECT_GT(count_gray(inside, 128), box.width * box.height / 4);
    EXPECT_GT(count_gray(inside, 192), box.width * 20) << "the edit box and buttons";

    // Typed text goes to the box, which has the focus; OK (the second light button along the top
    // row) confirms it.
    activate_and_run(window, "type --delay 60 'Evening'");
    EXPECT_TRUE(wait_until_idle(program));
    int ok_x = -1, ok_y = -1;
    for (int y = box.y + 4; y < box.y + 60 && ok_x < 0; y++)
    {
        const std::vector<screen_rgb> row = screenshot_pixels(png, box.x, y, box.width / 2, 1);
        std::vector<std::pair<int, int>> runs;
        for (int x = 0; x < int(row.size());)
        {
            int end = x;
            while (end < int(row.size()) && row[size_t(end)].r == 192 && row[size_t(end)].g == 192)
                end++;
            if (end - x >= 12)
                runs.push_back({x, end});
            x = end + 1;
        }
        if (runs.size() >= 3)
            ok_x = box.x + (runs[1].first + runs[1].second) / 2, ok_y = y;
    }
    ASSERT_GE(ok_x, 0) << "the button row";
    run_tool_output("xdotool mousemove " + std::to_string(ok_x) + " " + std::to_string(ok_y) + " click 1");
    EXPECT_TRUE(wait_until_idle(program));
    EXPECT_TRUE(program_window_gone(program, "^Text$")) << "OK closed the window";
    ASSERT_TRUE(take_screenshot(test_output_path("screenshots/text_applied.png")));

    window = open_text_window(program, start);
    ASSERT_FALSE(window.empty()) << "a second Text window";
    EXPECT_TRUE(wait_until_idle(program));
    // Escape in the text box, which has the focus.
    activate_and_run(window, "type --delay 60 'Night'");
    EXPECT_TRUE(close_with_escape(program, window, "^Text$")) << "closed by Escape";
    stop_desktop_program(&program);
}
