// Advanced Sharpen opened from Transformation > Sharpen of the running program on an RGB
// picture: a screenshot per tab, each showing the page's detail histogram (gray with its grid
// and black bars) above the white threshold ramp, the tabs clicked on the strip under them, and
// the window closed by Escape.
#include <gtest/gtest.h>

#include <algorithm>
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

// Noise over ramps with a sharp step: every detail level has counts.
void write_detail_picture(const std::string &path)
{
    pixel_buffer p{};
    ASSERT_FALSE(alloc_pixel_buffer(&p, pixel_type_rgb24, 320, 240, 72));
    uint32_t seed = 7;
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
        {
            seed = seed * 1103515245u + 12345u;
            const int noise = int((seed >> 16) % 9) - 4;
            uint8_t *px = p.rows[y] + 3 * x;
            px[0] = uint8_t(std::clamp(y + noise, 0, 255));
            px[1] = uint8_t(std::clamp((x < 160 ? 40 : 200) + noise, 0, 255));
            px[2] = uint8_t(std::clamp(x * 255 / 319 + noise, 0, 255));
        }
    ASSERT_FALSE(write_bmp_file(utf8_to_utf16(path).c_str(), &p, false, false));
    free_pixel_buffer(&p);
}

bool is_gray(const screen_rgb &c, int level)
{
    return c.r == level && c.g == level && c.b == level;
}

// The first screen row below top, in column x, that starts 8 rows of white: the ramp.
int find_ramp_top(const std::string &png, int x, int top, int bottom)
{
    const std::vector<screen_rgb> column = screenshot_pixels(png, x, top, 1, bottom - top);
    for (size_t y = 0; y + 8 <= column.size(); y++)
    {
        bool white = true;
        for (size_t k = 0; k < 8 && white; k++)
            white = is_gray(column[y + k], 255);
        if (white)
            return top + int(y);
    }
    return -1;
}

} // namespace

TEST(advanced_sharpen_desktop, each_tab_shows_its_histogram_and_ramp)
{
    temp_folder folder;
    const std::string picture = folder.file("picture.bmp");
    write_detail_picture(picture);
    desktop_program program;
    program_frame pf;
    ASSERT_EQ(start_program_frame(&program, folder.path, {picture}, "advanced_sharpen_frame", &pf), "");
    // Batch, Blur, Color, Geometry, Gradient, Gray, Sharpen; its first item.
    const std::string window = open_from_menu(program, pf, "Transformation",
                                              "Down Down Down Down Down Down Down Right Home", "Advanced Sharpen");
    ASSERT_FALSE(window.empty()) << "Advanced Sharpen opened from the menu";
    EXPECT_TRUE(wait_until_idle(program));
    const screen_rect box = get_screen_rect(window);
    ASSERT_GE(box.x, 0);

    const std::string first_png = test_output_path("screenshots/advanced_sharpen_tab_0.png");
    ASSERT_TRUE(take_screenshot(first_png));
    const int column_x = box.x + box.width / 20;
    const int ramp_top = find_ramp_top(first_png, column_x, box.y, box.y + box.height);
    ASSERT_GE(ramp_top, 0) << "the white ramp of the Noise Reduction page";
    // The ramp's white runs as wide as the histogram above it.
    const std::vector<screen_rgb> ramp_row = screenshot_pixels(first_png, box.x, ramp_top + 2, box.width, 1);
    int ramp_right = column_x - box.x;
    while (ramp_right + 1 < int(ramp_row.size()) && is_gray(ramp_row[size_t(ramp_right + 1)], 255))
        ramp_right++;
    const int column_width = ramp_right;
    ASSERT_GT(column_width, 100);
    // The tab strip lies below the ramp: its labels are the first dark text there.
    const std::vector<screen_rgb> below = screenshot_pixels(first_png, box.x + column_width / 6 - 20, ramp_top + 12, 40,
                                                            box.y + box.height - ramp_top - 12);
    int tab_y = -1;
    for (size_t i = 0; i < below.size() && tab_y < 0; i++)
        if (below[i].dark() && i / 40 > 20)
            tab_y = ramp_top + 12 + int(i / 40);
    ASSERT_GE(tab_y, 0) << "the tab strip's labels";

    for (int tab = 0; tab < 3; tab++)
    {
        if (tab > 0)
        {
            run_tool_output("xdotool mousemove " + std::to_string(box.x + column_width * (2 * tab + 1) / 6) + " " +
                            std::to_string(tab_y + 2) + " click 1");
            EXPECT_TRUE(wait_until_idle(program));
        }
        const std::string png = test_output_path("screenshots/advanced_sharpen_tab_" + std::to_string(tab) + ".png");
        ASSERT_TRUE(take_screenshot(png));
        const int ramp = find_ramp_top(png, column_x, box.y, box.y + box.height);
        ASSERT_GE(ramp, 0) << "tab " << tab;
        // The histogram: 81 rows from 84 above the ramp, gray 128 with grid lines of 150 and
        // black bars.
        const std::vector<screen_rgb> h = screenshot_pixels(png, box.x + 8, ramp - 84, column_width - 4, 81);
        int gray = 0, grid = 0, black = 0;
        for (const screen_rgb &c : h)
            gray += is_gray(c, 128), grid += is_gray(c, 150), black += is_gray(c, 0);
        EXPECT_GT(gray, 1000) << "tab " << tab;
        EXPECT_GT(grid, 100) << "tab " << tab;
        EXPECT_GT(black, 0) << "tab " << tab << " has counts";
    }
    EXPECT_TRUE(close_with_escape(program, window, "^Advanced Sharpen$")) << "closed by Escape";
    stop_desktop_program(&program);
}
