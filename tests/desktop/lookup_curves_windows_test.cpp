// Color Curves and Color Lookup on a real display, opened from the Transformation menu over a
// photo: Color Curves' curve control across the window with no masked/unmasked bar (no mask),
// a drag on the V curve that OK keeps; Color Lookup's etched line between the title and the
// reference.  Screenshots of both windows are kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{

std::string find_settings_line(const std::string &folder, const std::string &file_name)
{
    std::error_code ignored;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder, ignored))
        if (entry.path().filename() == file_name)
        {
            std::string text = read_bytes(entry.path().string());
            if (text.rfind("\xEF\xBB\xBF", 0) == 0)
                text.erase(0, 3);
            return text.substr(0, text.find_first_of("\r\n"));
        }
    return {};
}

struct lookup_curves_desktop : testing::Test
{
    temp_folder folder;
    desktop_program program;
    program_frame pf;

    void SetUp() override
    {
        const std::string photo = folder.file("photo.png");
        ASSERT_EQ(run_tool_output("convert -size 600x400 -seed 3 plasma:red-blue " + photo + " && echo ok"), "ok\n");
        // One file per test: the tests of this suite run side by side in separate shards.
        const std::string started =
            start_program_frame(&program, folder.path, {photo},
                                std::string("lookup_curves_frame_") +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name(),
                                &pf);
        ASSERT_TRUE(started.empty()) << started;
    }

    // Transformation > Color > the item that many places above the last one.
    std::string open_color_item(int up_from_end, const std::string &title)
    {
        std::string keys = "Down Down Down Right End";
        for (int i = 0; i < up_from_end; i++)
            keys += " Up";
        return open_from_menu(program, pf, "Transformation", keys, title);
    }
};

// Rows of the window whose pixels are this colour over most of its width.
std::vector<int> rows_of_colour(const std::vector<screen_rgb> &area, const screen_rect &box, int r, int g, int b)
{
    std::vector<int> rows;
    for (int y = 0; y < box.height; y++)
    {
        int n = 0;
        for (int x = 0; x < box.width; x++)
        {
            const screen_rgb &p = area[size_t(y * box.width + x)];
            n += p.r == r && p.g == g && p.b == b ? 1 : 0;
        }
        if (n > box.width * 9 / 10)
            rows.push_back(y);
    }
    return rows;
}

} // namespace

TEST_F(lookup_curves_desktop, color_curves_from_the_menu_keeps_a_dragged_v_curve)
{
    // Curves is the eighteenth item from the end of the Color menu.
    const std::string window = open_color_item(17, "Color Curves");
    ASSERT_FALSE(window.empty()) << "the Color Curves window opened";
    EXPECT_TRUE(wait_until_idle(program));
    const screen_rect box = get_screen_rect(window);
    ASSERT_GE(box.x, 0);
    const std::string png = test_output_path("screenshots/color_curves_window_desktop.png");
    ASSERT_TRUE(take_screenshot(png));
    const std::vector<screen_rgb> area = screenshot_pixels(png, box.x, box.y, box.width, box.height);
    ASSERT_EQ(area.size(), size_t(box.width * box.height));
    // The curve control fills the lower part of the window from side to side: its plot's rows
    // differ from the window's gray across the width.
    int plot_rows = 0;
    for (int y = box.height / 2; y < box.height; y++)
    {
        int other = 0;
        for (int x = 0; x < box.width; x++)
        {
            const screen_rgb &p = area[size_t(y * box.width + x)];
            other += (p.r == 0x80 && p.g == 0x80 && p.b == 0x80) ? 0 : 1;
        }
        plot_rows += other > box.width * 8 / 10 ? 1 : 0;
    }
    EXPECT_GT(plot_rows, box.height / 4) << "the curve control across the window";

    // The V curve is the black diagonal of the plot, met here right of the middle.  A shift
    // click puts a point there; dragging it up raises the curve, and OK keeps it.
    int cx = -1, cy = -1;
    for (int y = box.height / 3; y < box.height && cx < 0; y++)
        for (int x = box.width / 2; x < box.width * 9 / 10 && cx < 0; x++)
        {
            const screen_rgb &p = area[size_t(y * box.width + x)];
            if (p.r < 40 && p.g < 40 && p.b < 40)
                cx = box.x + x, cy = box.y + y + 1;
        }
    ASSERT_GE(cx, 0) << "the curve's end point";
    activate_and_run(window, "mousemove " + std::to_string(cx) + " " + std::to_string(cy));
    EXPECT_TRUE(wait_until_idle(program));
    run_tool_output("xdotool keydown shift click 1 keyup shift");
    EXPECT_TRUE(wait_until_idle(program));
    run_tool_output("xdotool mousedown 1");
    for (int step = 1; step <= 6; step++)
    {
        EXPECT_TRUE(wait_until_idle(program));
        run_tool_output("xdotool mousemove " + std::to_string(cx) + " " + std::to_string(cy - step * box.height / 60));
    }
    EXPECT_TRUE(wait_until_idle(program));
    run_tool_output("xdotool mouseup 1");
    EXPECT_TRUE(wait_until_idle(program));
    ASSERT_TRUE(take_screenshot(test_output_path("screenshots/color_curves_window_dragged.png")));
    activate_and_run(window, "key Return");
    EXPECT_TRUE(wait_until_idle(program));
    const std::string line = find_settings_line(folder.path, "Previous.color curves");
    ASSERT_FALSE(line.empty()) << "OK wrote the Previous settings";
    EXPECT_EQ(line.find(" curve3 2 2 0 0 255 255 "), std::string::npos) << "the V curve moved: " << line;
    EXPECT_NE(line.find(" curve3 3 2 0 0 "), std::string::npos) << "a third point: " << line;
    EXPECT_NE(line.find("which_curve 0"), std::string::npos) << line;
}

TEST_F(lookup_curves_desktop, color_lookup_from_the_menu_shows_its_etched_line_and_cancels)
{
    // Lookup is the fourteenth item from the end of the Color menu.
    const std::string window = open_color_item(13, "Color Lookup");
    ASSERT_FALSE(window.empty()) << "the Color Lookup window opened";
    EXPECT_TRUE(wait_until_idle(program));
    const screen_rect box = get_screen_rect(window);
    ASSERT_GE(box.x, 0);
    const std::string png = test_output_path("screenshots/color_lookup_window_desktop.png");
    ASSERT_TRUE(take_screenshot(png));
    const std::vector<screen_rgb> area = screenshot_pixels(png, box.x, box.y, box.width, box.height);
    ASSERT_EQ(area.size(), size_t(box.width * box.height));
    const std::vector<int> light = rows_of_colour(area, box, 0xC0, 0xC0, 0xC0);
    const std::vector<int> dark = rows_of_colour(area, box, 0x40, 0x40, 0x40);
    bool etched = false;
    for (int y : light)
        for (int d : dark)
            etched = etched || d == y + 1;
    EXPECT_TRUE(etched) << "a light gray line over a dark gray one across the window";
    // Above it the title field (light gray), below it the reference and its Run bar.
    ASSERT_FALSE(light.empty());
    EXPECT_TRUE(close_with_escape(program, window, "^Color Lookup$")) << "Esc cancelled the window";
}
