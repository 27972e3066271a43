// The windows of Precise Gaussian Blur, High Contrast, Hotspot, Adjust and Brightness Curve,
// whose rows come from their keys, opened from the Transformation menu of the running program on
// an RGB picture: a slider clicked, Apply pressed, then Enter, which must reach the window once
// Apply has been pressed (OK closes it).  Screenshots of each step are kept.  A one-line field
// passes Enter to its window too: Resize closes on Enter typed into its field.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"
#include "tests/support/test_pictures.h"

namespace
{

// Ramps with a sharp step and a bright spot, so that every window has something to change.
void write_key_row_picture(const std::string &path)
{
    write_test_bmp(path, 320, 240,
                   [&](int x, int y, uint8_t *px)
                   {
                       const bool spot = (x - 160) * (x - 160) + (y - 120) * (y - 120) < 40 * 40;
                       px[0] = uint8_t(spot ? 250 : y);
                       px[1] = uint8_t(spot ? 240 : x < 160 ? 40 : 200);
                       px[2] = uint8_t(spot ? 230 : x * 255 / 319);
                   });
}

// The light runs along the window's top rows: Cancel, OK and Apply, left to right.
std::vector<std::pair<int, int>> find_button_row(const std::string &png, const screen_rect &box, int *row_y)
{
    for (int y = box.y + 4; y < box.y + 60; y++)
    {
        const std::vector<screen_rgb> row = screenshot_pixels(png, box.x, y, box.width / 2, 1);
        std::vector<std::pair<int, int>> runs;
        for (int x = 0; x < int(row.size());)
        {
            int end = x;
            while (end < int(row.size()) && row[size_t(end)].r == 192 && row[size_t(end)].g == 192)
                end++;
            if (end - x >= 12)
                runs.push_back({box.x + x, box.x + end});
            x = end + 1;
        }
        if (runs.size() >= 3)
        {
            *row_y = y;
            return runs;
        }
    }
    return {};
}

// The screen row of the slider track below the button row with the longest dark line.
int find_slider_track(const std::string &png, const screen_rect &box)
{
    const std::vector<screen_rgb> area = screenshot_pixels(png, box.x, box.y, box.width, box.height);
    if (area.size() != size_t(box.width * box.height))
        return -1;
    int track = -1, longest = 0;
    for (int y = 40; y < box.height; y++)
    {
        int dark = 0;
        for (int x = box.width / 10; x < box.width * 8 / 10; x++)
            dark += area[size_t(y * box.width + x)].dark() ? 1 : 0;
        if (dark > longest)
            longest = dark, track = y;
    }
    return longest > box.width / 3 ? box.y + track : -1;
}

void click(int x, int y)
{
    run_tool_output("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

} // namespace

TEST(key_row_windows_desktop, each_window_takes_a_slider_apply_and_then_enter)
{
    temp_folder folder;
    const std::string picture = folder.file("picture.bmp");
    write_key_row_picture(picture);
    desktop_program program;
    program_frame pf;
    ASSERT_EQ(start_program_frame(&program, folder.path, {picture}, "key_row_windows_frame", &pf), "");

    struct menu_window
    {
        const char *title;
        int submenu; // Batch, Blur, Color, Geometry, Gradient, Gray, Sharpen, Special Effects, from 1
        int item;    // in the submenu, from 0
    };
    for (const menu_window &m : {menu_window{"Precise Gaussian Blur", 2, 5}, {"High Contrast", 8, 11},
                                 {"Hotspot", 6, 12}, {"Adjust", 6, 1}, {"Brightness Curve", 6, 4}})
    {
        std::string keys;
        for (int i = 0; i < m.submenu; i++)
            keys += "Down ";
        keys += "Right Home";
        for (int i = 0; i < m.item; i++)
            keys += " Down";
        const std::string name = m.title;
        const std::string window = open_from_menu(program, pf, 2, keys, name);
        ASSERT_FALSE(window.empty()) << name << " opened from the menu";
        pause_ms(1500);
        const screen_rect box = get_screen_rect(window);
        ASSERT_GE(box.x, 0) << name;
        const std::string opened = test_output_path("screenshots/key_rows_" + name + "_opened.png");
        ASSERT_TRUE(take_screenshot(opened));
        EXPECT_GT(count_screen_pixels(opened, box, [](const screen_rgb &c) { return c.dark(); }), 200)
            << name << " shows its controls";
        int row_y = -1;
        const std::vector<std::pair<int, int>> buttons = find_button_row(opened, box, &row_y);
        ASSERT_GE(buttons.size(), 3u) << name << ": the button row";

        // Adjust's Sharpen tab (the last along the bottom) shows its own rows.
        if (name == "Adjust")
        {
            click(box.x + box.width * 3 / 4, box.y + box.height - 12);
            pause_ms(1200);
            ASSERT_TRUE(take_screenshot(test_output_path("screenshots/key_rows_Adjust_sharpen.png")));
        }
        // A click left of the thumb of the widest slider moves it.
        const int track = find_slider_track(opened, box);
        ASSERT_GE(track, 0) << name << ": a slider";
        click(box.x + box.width / 5, track);
        pause_ms(1500);
        ASSERT_TRUE(take_screenshot(test_output_path("screenshots/key_rows_" + name + "_slider.png")));

        // Apply keeps the window open; Enter then reaches it and presses OK.
        click((buttons[2].first + buttons[2].second) / 2, row_y);
        pause_ms(2000);
        ASSERT_TRUE(take_screenshot(test_output_path("screenshots/key_rows_" + name + "_applied.png")));
        EXPECT_FALSE(find_program_window(program, "^" + name + "$", 5).empty()) << name << " open after Apply";
        run_tool_output("xdotool key Return");
        EXPECT_TRUE(program_window_gone(program, "^" + name + "$")) << name << ": Enter after Apply pressed OK";
        if (!program_window_gone(program, "^" + name + "$", 1))
            close_with_escape(program, window, "^" + name + "$");
        pause_ms(800);
    }
    stop_desktop_program(&program);
}

TEST(key_row_windows_desktop, enter_in_a_one_line_field_presses_ok)
{
    temp_folder folder;
    const std::string picture = folder.file("picture.bmp");
    write_key_row_picture(picture);
    desktop_program program;
    program_frame pf;
    ASSERT_EQ(start_program_frame(&program, folder.path, {picture}, "key_row_field_frame", &pf), "");
    // Geometry, the twelfth item: Resize.
    std::string keys = "Down Down Down Down Right Home";
    for (int i = 0; i < 11; i++)
        keys += " Down";
    const std::string window = open_from_menu(program, pf, 2, keys, "Resize");
    ASSERT_FALSE(window.empty()) << "Resize opened from the menu";
    pause_ms(1500);
    const screen_rect box = get_screen_rect(window);
    ASSERT_GE(box.x, 0);
    const std::string opened = test_output_path("screenshots/key_rows_resize_opened.png");
    ASSERT_TRUE(take_screenshot(opened));
    // The first white field below the button row: the new width.
    int field_x = -1, field_y = -1;
    for (int y = box.y + 40; y < box.y + box.height && field_x < 0; y++)
    {
        const std::vector<screen_rgb> row = screenshot_pixels(opened, box.x, y, box.width, 1);
        for (int x = 0, run = 0; x < int(row.size()); x++)
        {
            const screen_rgb &c = row[size_t(x)];
            run = c.r == 255 && c.g == 255 && c.b == 255 ? run + 1 : 0;
            if (run == 40)
            {
                field_x = box.x + x, field_y = y + 4;
                break;
            }
        }
    }
    ASSERT_GE(field_x, 0) << "the width field";
    click(field_x, field_y);
    pause_ms(500);
    run_tool_output("xdotool key --delay 100 ctrl+a type --delay 100 50");
    pause_ms(800);
    ASSERT_TRUE(take_screenshot(test_output_path("screenshots/key_rows_resize_typed.png")));
    run_tool_output("xdotool key Return");
    EXPECT_TRUE(program_window_gone(program, "^Resize$")) << "Enter in the field pressed OK";
    pause_ms(1000);
    ASSERT_TRUE(take_screenshot(test_output_path("screenshots/key_rows_resize_done.png")));
    if (!program_window_gone(program, "^Resize$", 1))
        close_with_escape(program, window, "^Resize$");
    stop_desktop_program(&program);
}
