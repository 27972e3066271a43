// Compare as a person opens it: "lumora halves.png" (red on the left, blue on the right), the
// title typed into the frame, and its window at most of the screen with the curtain in the
// middle of its view: red, a white column, a black column, blue.  A screenshot is kept.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

TEST(compare_desktop, the_curtain_splits_the_view_with_a_white_and_a_black_line)
{
    temp_folder folder;
    const std::string photo = folder.file("halves.png");
    ASSERT_EQ(run_tool_output("convert -size 300x200 xc:red -size 300x200 xc:blue +append " + photo + " && echo ok"),
              "ok\n");
    desktop_program program;
    const std::string frame_window = start_program_settled(&program, folder.path, {photo});
    ASSERT_FALSE(frame_window.empty());
    const std::string window = open_by_title(program, frame_window, "Compare");
    ASSERT_FALSE(window.empty());
    auto red = [](const screen_rgb &p) { return p.r > 200 && p.g < 60 && p.b < 60; };
    auto blue = [](const screen_rgb &p) { return p.b > 200 && p.r < 60 && p.g < 60; };
    const std::string shot = screenshot_path("compare_curtain.png");
    screen_rect r;
    int white = -1;
    // Once the program is idle the view is composed; a second look costs little.
    for (int attempt = 0; attempt < 2 && white < 0; attempt++)
    {
        EXPECT_TRUE(wait_until_idle(program));
        r = get_screen_rect(window);
        ASSERT_TRUE(take_screenshot(shot));
        // The picture is centred in the view, which fills the lower part of the window.
        const int row = r.y + r.height * 3 / 5;
        const std::vector<screen_rgb> line = screenshot_pixels(shot, r.x, row, r.width, 1);
        for (size_t i = 1; i + 2 < line.size(); i++)
            if (red(line[i - 1]) && line[i].r > 240 && line[i].g > 240 && line[i].b > 240 && line[i + 1].dark() &&
                blue(line[i + 2]))
                white = int(i);
    }
    EXPECT_GT(white, r.width / 3) << "red | white | black | blue near the middle";
    EXPECT_LT(white, r.width * 2 / 3);
    EXPECT_TRUE(close_with_escape(program, window, "^Compare$"));
}
