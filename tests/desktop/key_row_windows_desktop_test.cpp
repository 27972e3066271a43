// The windows of Precise Gaussian Blur, High Contrast, Hotspot, Adjust and Brightness Curve,
// whose rows come from their keys, opened from the Transformation menu of the running program on
// an RGB picture: a slider clicked, Apply pressed, then Enter, which must reach the window once
// Apply has been pressed (OK closes it).  Screenshots of each step are kept.  A one-line field
// passes Enter to its window too: Resize closes on Enter typed into its field, and Contour on
// Enter typed into the field of its number of lines, a control built around a field.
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

// A point inside the first field from the screen row from_y down: a window's own field is white
// (40 pixels of it will do); the field of a control built around one is light grey in a dark frame.
std::pair<int, int> find_field(const std::string &png, const screen_rect &box, int from_y, bool in_a_control)
{
    const int level = in_a_control ? 192 : 255;
    for (int y = from_y; y < box.y + box.height; y++)
    {
        const std::vector<screen_rgb> row = screenshot_pixels(png, box.x, y, box.width, 1);
        for (int x = 1, start = -1; x + 1 < int(row.size()); x++)
        {
            const screen_rgb &c = row[size_t(x)];
            if (c.r != level || c.g != level || c.b != level)
            {
                start = -1;
                continue;
            }
            if (start == -1)
                start = !in_a_control || row[size_t(x - 1)].dark() ? x : -2; // -2: not framed
            const int length = x - start + 1;
            if (start >= 0 && !in_a_control && length == 40)
                return {box.x + x, y + 4};
            if (start >= 0 && in_a_control && row[size_t(x + 1)].dark() && length >= 16 && length <= 120)
                return {box.x + (start + x) / 2, y + 3};
        }
    }
    return {-1, -1};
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
        EXPECT_TRUE(wait_until_idle(program));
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
            EXPECT_TRUE(wait_until_idle(program));
            ASSERT_TRUE(take_screenshot(test_output_path("screenshots/key_rows_Adjust_sharpen.png")));
        }
        // A click left of the thumb of the widest slider moves it.
        const int track = find_slider_track(opened, box);
        ASSERT_GE(track, 0) << name << ": a slider";
        click(box.x + box.width / 5, track);
        EXPECT_TRUE(wait_until_idle(program));
        ASSERT_TRUE(take_screenshot(test_output_path("screenshots/key_rows_" + name + "_slider.png")));

        // Apply keeps the window open; Enter then reaches it and presses OK.
        click((buttons[2].first + buttons[2].second) / 2, row_y);
        EXPECT_TRUE(wait_until_idle(program));
        ASSERT_TRUE(take_screenshot(test_output_path("screenshots/key_rows_" + name + "_applied.png")));
        EXPECT_FALSE(find_program_window(program, "^" + name + "$", 0).empty()) << name << " open after Apply";
        run_tool_output("xdotool key Return");
        EXPECT_TRUE(program_window_gone(program, "^" + name + "$")) << name << ": Enter after Apply pressed OK";
        if (!program_window_gone(program, "^" + name + "$", 0))
            close_with_escape(program, window, "^" + name + "$");
        EXPECT_TRUE(wait_until_idle(program));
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
    struct field_window
    {
        const char *title;
        const char *keys;
        // Resize's width is a white field of the window; Contour's number of lines the light
        // grey field, in its dark frame, of a control built around it.
        bool in_a_control;
        const char *typed;
    };
    const field_window windows[] = {
        // Geometry, the twelfth item; Special Effects, the third.
        {"Resize", "Down Down Down Down Right Home Down Down Down Down Down Down Down Down Down Down Down", false,
         "50"},
        {"Contour", "Down Down Down Down Down Down Down Down Right Home Down Down", true, "7"},
    };
    for (const field_window &f : windows)
    {
        const std::string name = f.title;
        const std::string window = open_from_menu(program, pf, 2, f.keys, name);
        ASSERT_FALSE(window.empty()) << name << " opened from the menu";
        EXPECT_TRUE(wait_until_idle(program));
        const screen_rect box = get_screen_rect(window);
        ASSERT_GE(box.x, 0) << name;
        const std::string opened = test_output_path("screenshots/key_rows_" + name + "_field_opened.png");
        ASSERT_TRUE(take_screenshot(opened));
        int row_y = box.y;
        if (f.in_a_control)
            ASSERT_GE(find_button_row(opened, box, &row_y).size(), 3u) << name << ": the button row";
        const auto [field_x, field_y] =
            find_field(opened, box, f.in_a_control ? row_y + 40 : box.y + 40, f.in_a_control);
        ASSERT_GE(field_x, 0) << name << ": the field";
        click(field_x, field_y);
        EXPECT_TRUE(wait_until_idle(program));
        run_tool_output(std::string("xdotool key --delay 100 ctrl+a type --delay 100 ") + f.typed);
        EXPECT_TRUE(wait_until_idle(program));
        ASSERT_TRUE(take_screenshot(test_output_path("screenshots/key_rows_" + name + "_field_typed.png")));
        run_tool_output("xdotool key Return");
        EXPECT_TRUE(program_window_gone(program, "^" + name + "$")) << name << ": Enter in the field pressed OK";
        EXPECT_TRUE(wait_until_idle(program));
        ASSERT_TRUE(take_screenshot(test_output_path("screenshots/key_rows_" + name + "_field_done.png")));
        if (!program_window_gone(program, "^" + name + "$", 0))
            close_with_escape(program, window, "^" + name + "$");
    }
    stop_desktop_program(&program);
}
