// The Frame window opened from the Transformation menu of the running program over a photo: its
// preview of the framed output on the grey preview area, a click on the tab strip and the
// window closed by Cancel.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/bmp.h"
#include "platform/unicode.h"
#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"
#include "tests/support/wait_until.h"

namespace
{

void write_meadow_picture(const std::string &path)
{
    pixel_buffer p{};
    ASSERT_FALSE(alloc_pixel_buffer(&p, pixel_type_rgb24, 600, 400, 72));
    for (int y = 0; y < 400; y++)
        for (int x = 0; x < 600; x++)
        {
            uint8_t *px = p.rows[y] + 3 * x;
            px[0] = uint8_t(y < 200 ? 40 : 200);
            px[1] = uint8_t(y < 200 ? 150 : 170 + x / 20);
            px[2] = uint8_t(y < 200 ? 60 : 120);
        }
    ASSERT_FALSE(write_bmp_file(utf8_to_utf16(path).c_str(), &p, false, false));
    free_pixel_buffer(&p);
}

int count_color(const std::vector<screen_rgb> &pixels, int r, int g, int b)
{
    int n = 0;
    for (const screen_rgb &c : pixels)
        n += c.r == r && c.g == g && c.b == b;
    return n;
}

long long pixel_sum(const std::vector<screen_rgb> &pixels)
{
    long long sum = 0, i = 0;
    for (const screen_rgb &c : pixels)
        sum += ++i * (c.r + 3 * c.g + 7 * c.b);
    return sum;
}

} // namespace

TEST(frame_window_desktop, opens_from_the_menu_with_its_preview_and_tabs)
{
    temp_folder folder;
    const std::string picture = folder.file("meadow.bmp");
    write_meadow_picture(picture);
    desktop_program program;
    program_frame start;
    const std::string failed = start_program_frame(&program, folder.path, {picture}, "frame_main", &start);
    ASSERT_TRUE(failed.empty()) << failed;

    // Frame... is the sixth item up from the end of the Transformation menu.
    ASSERT_FALSE(open_from_menu(program, start, "Transformation", "End Up Up Up Up Up Up", "Frame").empty())
        << "Frame opened from the menu";
    EXPECT_TRUE(wait_until_idle(program));
    // Found again once settled: the first id seen may be of a window the toolkit replaced.
    const std::string window = find_program_window(program, "^Frame$");
    ASSERT_FALSE(window.empty());
    const screen_rect box = get_screen_rect(window);
    ASSERT_GE(box.x, 0);
    const std::string png = test_output_path("screenshots/frame_window.png");
    ASSERT_TRUE(take_screenshot(png));
    const std::vector<screen_rgb> inside = screenshot_pixels(png, box.x, box.y, box.width, box.height);
    // The preview area's grey around the framed output, the wall and the dark moulding in it.
    EXPECT_GT(count_color(inside, 128, 128, 128), 2000);
    EXPECT_GT(count_color(inside, 240, 240, 240), 500) << "the wall";
    EXPECT_GT(count_color(inside, 30, 30, 30), 100) << "the frame";

    // A click on the tab strip at 3/5 of its width opens the Frame tab: its Profile list shows.
    int strip_y = -1, strip_left = -1, strip_right = -1;
    for (int y = box.height - 1; y > box.height / 2 && strip_y < 0; y--)
    {
        const std::vector<screen_rgb> row = screenshot_pixels(png, box.x, box.y + y, box.width / 2, 1);
        if (count_color(row, 0, 0, 0) < box.width / 5)
            continue;
        strip_y = y;
        for (int x = 0; x < int(row.size()); x++)
            if (row[size_t(x)].r == 0 && row[size_t(x)].g == 0 && row[size_t(x)].b == 0)
                strip_right = x, strip_left = strip_left < 0 ? x : strip_left;
    }
    ASSERT_GT(strip_y, 0) << "the tab strip's bottom line";
    const long long image_page = pixel_sum(screenshot_pixels(png, box.x, box.y, strip_right, strip_y - 20));
    run_tool_output("xdotool mousemove " + std::to_string(box.x + strip_left + (strip_right - strip_left) * 7 / 10) +
                    " " + std::to_string(box.y + strip_y - 6) + " click 1");
    EXPECT_TRUE(wait_until_idle(program));
    const std::string tab_png = test_output_path("screenshots/frame_window_tab.png");
    ASSERT_TRUE(take_screenshot(tab_png));
    EXPECT_NE(image_page, pixel_sum(screenshot_pixels(tab_png, box.x, box.y, strip_right, strip_y - 20)))
        << "another page";

    // The divider: the one column of the window's left two thirds that is dark nearly all the way
    // down.
    auto find_divider = [&](const std::string &shot, int from, int to)
    {
        for (int x = from; x < to; x++)
        {
            int dark = 0;
            for (const screen_rgb &c : screenshot_pixels(shot, box.x + x, box.y, 1, box.height))
                dark += c.dark();
            if (dark > box.height * 9 / 10)
                return x;
        }
        return -1;
    };
    const int divider = find_divider(tab_png, box.width / 8, box.width * 2 / 3);
    ASSERT_GT(divider, 0) << "the divider";

    // Before and After, the last button left of the divider on the button row, shows the input
    // with the crop rectangle on the left pane.
    int row_y = -1, last_button = -1;
    for (int y = 4; y < 60 && row_y < 0; y++)
    {
        const std::vector<screen_rgb> row = screenshot_pixels(tab_png, box.x, box.y + y, divider - 2, 1);
        for (int x = int(row.size()) - 1; x > 0; x--)
            if (row[size_t(x)].r != 128 || row[size_t(x)].g != 128 || row[size_t(x)].b != 128)
            {
                if (x > divider / 2)
                    row_y = y, last_button = x;
                break;
            }
    }
    ASSERT_GT(last_button, 0) << "the display bar";
    run_tool_output("xdotool mousemove " + std::to_string(box.x + last_button - 8) + " " +
                    std::to_string(box.y + row_y + 8) + " click 1");
    EXPECT_TRUE(wait_until_idle(program));
    // The window moved off the input pane, which shows the crop rectangle in XOR (the high bit
    // of each channel): the grass (60, 150, 40) crossed by its lines turns (188, 22, 168).
    EXPECT_TRUE(move_window(program, window, start.frame.x + start.frame.width - 120, start.frame.y + 200));
    const std::string crop_png = test_output_path("screenshots/frame_crop.png");
    ASSERT_TRUE(take_screenshot(crop_png));
    const std::vector<screen_rgb> panes =
        screenshot_pixels(crop_png, start.frame.x, start.frame.y, start.frame.width - 120, start.frame.height);
    int crossed_grass = 0;
    for (const screen_rgb &c : panes)
        crossed_grass += std::abs(c.r - 188) <= 2 && std::abs(c.g - 22) <= 2 && std::abs(c.b - 168) <= 2;
    EXPECT_GT(crossed_grass, 200) << "the crop rectangle's lines over the grass";
    // Back where it was (the window manager may place by the frame or by the client area).
    EXPECT_TRUE(move_window(program, window, box.x, box.y));
    const screen_rect back = get_screen_rect(window);
    if (back.x != box.x || back.y != box.y)
        EXPECT_TRUE(move_window(program, window, 2 * box.x - back.x, 2 * box.y - back.y));

    // The divider dragged to the right: the preview follows, the panel stays.
    const int marker_y = box.y + box.height / 2;
    run_tool_output("xdotool mousemove " + std::to_string(box.x + divider) + " " + std::to_string(marker_y) +
                    " mousedown 1 mousemove " + std::to_string(box.x + divider + 60) + " " + std::to_string(marker_y) +
                    " mousemove " + std::to_string(box.x + divider + 120) + " " + std::to_string(marker_y) +
                    " mouseup 1");
    EXPECT_TRUE(wait_until_idle(program));
    // Looked for until it shows: after the window's moves the screen can take a moment longer
    // than the idle answer to show its new layout.
    const std::string moved_png = test_output_path("screenshots/frame_divider.png");
    EXPECT_TRUE(wait_until(
        [&] { return take_screenshot(moved_png) && find_divider(moved_png, divider + 60, box.width) > divider + 60; },
        desktop_wait_seconds, std::chrono::milliseconds(200)))
        << "the divider followed the drag";

    // Cancel, the first light button of the top row, closes it.
    int cancel_x = -1, cancel_y = -1;
    for (int y = box.y + 4; y < box.y + 60 && cancel_x < 0; y++)
    {
        const std::vector<screen_rgb> row = screenshot_pixels(tab_png, box.x, y, box.width / 2, 1);
        int run = 0;
        for (int x = 0; x < int(row.size()) && cancel_x < 0; x++)
        {
            run = row[size_t(x)].r == 192 && row[size_t(x)].g == 192 ? run + 1 : 0;
            if (run == 12)
                cancel_x = box.x + x - 6, cancel_y = y;
        }
    }
    ASSERT_GE(cancel_x, 0) << "the button row";
    run_tool_output("xdotool mousemove " + std::to_string(cancel_x) + " " + std::to_string(cancel_y) + " click 1");
    EXPECT_TRUE(wait_until_idle(program));
    EXPECT_TRUE(find_program_window(program, "^Frame$", 0).empty()) << "closed by Cancel";
    stop_desktop_program(&program);
}
