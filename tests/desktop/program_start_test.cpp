// The program as a person starts it: "lumora picture.bmp" on the desktop shows the frame with
// the picture in its pane.  The screenshot is kept with the test output.
#include <gtest/gtest.h>

#include <algorithm>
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
// A 400 x 300 picture: a blue top half over an orange bottom half.
void write_picture(const std::string &path)
{
    pixel_buffer p{};
    ASSERT_FALSE(alloc_pixel_buffer(&p, pixel_type_rgb24, 400, 300, 72));
    for (int y = 0; y < 300; y++)
        for (int x = 0; x < 400; x++)
        {
            const bool top = y >= 150; // rows count from the bottom
            p.rows[y][3 * x] = top ? 200 : 40;
            p.rows[y][3 * x + 1] = top ? 90 : 140;
            p.rows[y][3 * x + 2] = top ? 30 : 240;
        }
    ASSERT_FALSE(write_bmp_file(utf8_to_utf16(path).c_str(), &p, false, false));
    free_pixel_buffer(&p);
}

// The RGB of a screen pixel in a saved screenshot.
std::string pixel_at(const std::string &png, int x, int y)
{
    return run_tool_output("convert " + png + " -format '%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) +
                           "}]' info:");
}

} // namespace

TEST(program_start, the_frame_shows_the_picture_named_on_the_command_line)
{
    temp_folder folder;
    const std::string picture = folder.file("picture.bmp");
    write_picture(picture);
    desktop_program program;
    ASSERT_TRUE(start_desktop_program(&program, folder.path, {picture}));
    const std::string window = find_program_window(program, "Lumora 8.0.582");
    ASSERT_FALSE(window.empty());
    const screen_rect frame = get_screen_rect(window);
    ASSERT_GE(frame.x, 0);
    const int x = frame.x, y = frame.y, w = frame.width, h = frame.height;
    const int cx = x + w / 4 + (w - w / 4) / 2;
    const int cy = y + h / 2 + 20;
    const std::string png = screenshot_path("frame_with_picture.png");

    // The frame is up before the file is read: its workspace is painted at once, and the
    // picture follows.
    ASSERT_TRUE(take_screenshot(png));
    EXPECT_EQ(pixel_at(png, x + 2, y + h / 2), "srgb(64,64,64)") << "the frame painted as soon as it showed";
    ASSERT_TRUE(wait_until_idle(program));
    ASSERT_TRUE(take_screenshot(png));

    // The menu bar light grey at the top, the workspace grey along the left edge; the
    // picture's two halves in the pane, whose centre lies right of the browser's quarter and
    // below the bars.
    const std::string column = run_tool_output("convert " + png + " -crop 1x80+" + std::to_string(x + w - 10) + "+" +
                                               std::to_string(std::max(0, y - 40)) + " -unique-colors txt:");
    EXPECT_NE(column.find("#C0C0C0"), std::string::npos) << column;
    EXPECT_EQ(pixel_at(png, x + 2, y + h / 2), "srgb(64,64,64)");
    EXPECT_EQ(pixel_at(png, cx, cy - 40), "srgb(30,90,200)");
    EXPECT_EQ(pixel_at(png, cx, cy + 40), "srgb(240,140,40)");
}
