// Lines, Arrows, Text, Ruler and Calendar opened from the Transformation menu of the running
// program over a photo: a line started with Shift and a click and extended by clicks on the
// input pane, made curved with heads and a label, its context menu, the ruler and the calendar
// boxes over it, Add Border (plain and with a soft rounded outline) and Drop Shadow, each window
// and its panes in a screenshot, and each confirmed with Enter.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "files/bmp.h"
#include "foundation/folders.h"
#include "framework/settings_files.h"
#include "platform/unicode.h"
#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{


void write_field_picture(const std::string &path)
{
    pixel_buffer p{};
    ASSERT_FALSE(alloc_pixel_buffer(&p, pixel_type_rgb24, 480, 320, 100));
    for (int y = 0; y < 320; y++)
        for (int x = 0; x < 480; x++)
        {
            uint8_t *px = p.rows[y] + 3 * x;
            px[0] = uint8_t(60 + y / 3);
            px[1] = uint8_t(120 + x / 8);
            px[2] = uint8_t(90 + (x + y) / 10);
        }
    ASSERT_FALSE(write_bmp_file(utf8_to_utf16(path).c_str(), &p, false, false));
    free_pixel_buffer(&p);
}

std::string click_at(int x, int y, const std::string &keys = "")
{
    std::string command = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y);
    if (!keys.empty())
        command += " keydown " + keys;
    command += " click 1";
    if (!keys.empty())
        command += " keyup " + keys;
    return run_tool_output(command);
}

struct annotation_desktop
{
    temp_folder folder;
    desktop_program program;
    program_frame pf;
    screen_rect frame;
    int bar_top = -1;

    std::string start()
    {
        const std::string picture = folder.file("field.bmp");
        write_field_picture(picture);
        const std::string failure = start_program_frame(&program, folder.path, {picture}, "annotation_frame", &pf);
        frame = pf.frame;
        bar_top = pf.bar_top;
        return failure;
    }

    // Opens the item of a submenu of the Transformation menu by its places, and gives its window
    // (the menu walked again when a busy desktop lost its keys).
    std::string open(int submenu, int item, const std::string &title)
    {
        std::string keys;
        for (int i = 0; i <= submenu; i++)
            keys += " Down";
        keys += " Right";
        for (int i = 0; i < item; i++)
            keys += " Down";
        return open_from_menu(program, pf, "Transformation", keys.substr(1), title);
    }

    // A point of the input pane's picture as fractions: the picture fills the left pane below
    // the thumbnails at the frame's first size; the tool window covers its lower left part.
    int pane_x(double f) const { return frame.x + 330 + int(370 * f); }
    int pane_y(double f) const { return bar_top + 270 + int(230 * f); }
};

TEST(annotation_windows_desktop, lines_ruler_and_calendar_open_from_the_menu_and_edit_on_the_pane)
{
    annotation_desktop d;
    ASSERT_EQ(d.start(), "");

    // Tool > Lines, Arrows, Text: Shift+click starts a line, clicks add its points.
    std::string window = d.open(10, 5, "Lines, Arrows, Text");
    ASSERT_FALSE(window.empty()) << "Lines, Arrows, Text opened from the menu";
    EXPECT_TRUE(wait_until_idle(d.program));
    click_at(d.pane_x(0.5), d.pane_y(0.05)); // a plain click without a line changes nothing
    EXPECT_TRUE(wait_until_idle(d.program));
    click_at(d.pane_x(0.15), d.pane_y(0.45), "shift");
    EXPECT_TRUE(wait_until_idle(d.program));
    click_at(d.pane_x(0.45), d.pane_y(0.1));
    EXPECT_TRUE(wait_until_idle(d.program));
    click_at(d.pane_x(0.8), d.pane_y(0.35));
    EXPECT_TRUE(wait_until_idle(d.program));
    // Curved, heads at both ends and a label, from the bar row under the sliders.
    const screen_rect lines = get_screen_rect(window);
    ASSERT_GE(lines.x, 0);
    for (int bar_x : {49, 173, 342})
    {
        click_at(lines.x + bar_x, lines.y + 206);
        EXPECT_TRUE(wait_until_idle(d.program));
    }
    run_tool_output("xdotool type --delay 120 Path");
    EXPECT_TRUE(wait_until_idle(d.program));
    ASSERT_TRUE(take_screenshot(test_output_path("screenshots/lines_window.png")));
    // A right click on a point: the context menu.
    run_tool_output("xdotool mousemove " + std::to_string(d.pane_x(0.45)) + " " + std::to_string(d.pane_y(0.1)) +
                    " click 3");
    EXPECT_TRUE(wait_until_idle(d.program));
    ASSERT_TRUE(take_screenshot(test_output_path("screenshots/lines_menu.png")));
    run_tool_output("xdotool key Escape");
    EXPECT_TRUE(wait_until_idle(d.program));
    activate_and_run(window, "key Return");
    EXPECT_TRUE(wait_until_idle(d.program));
    EXPECT_TRUE(find_program_window(d.program, "Lines, Arrows, Text", 0).empty()) << "Enter confirmed it";
    // The label typed but never run in its editor is on the output all the same.
    ASSERT_TRUE(take_screenshot(test_output_path("screenshots/lines_confirmed.png")));

    // Special Effects > Ruler, then Special Effects > Calendar.
    window = d.open(7, 17, "Ruler");
    ASSERT_FALSE(window.empty()) << "Ruler opened from the menu";
    EXPECT_TRUE(wait_until_idle(d.program));
    ASSERT_TRUE(take_screenshot(test_output_path("screenshots/ruler_window.png")));
    activate_and_run(window, "key Return");
    EXPECT_TRUE(wait_until_idle(d.program));
    EXPECT_TRUE(find_program_window(d.program, "^Ruler$", 0).empty());

    window = d.open(7, 0, "Calendar");
    ASSERT_FALSE(window.empty()) << "Calendar opened from the menu";
    EXPECT_TRUE(wait_until_idle(d.program));
    ASSERT_TRUE(take_screenshot(test_output_path("screenshots/calendar_window.png")));
    activate_and_run(window, "key Return");
    EXPECT_TRUE(wait_until_idle(d.program));
    EXPECT_TRUE(find_program_window(d.program, "^Calendar$", 0).empty());
    stop_desktop_program(&d.program);
}

// Geometry > Add Border over the photo with 40-pixel borders typed, then Special Effects > Drop
// Shadow: each window and the panes in a screenshot, each confirmed.
TEST(annotation_windows_desktop, add_border_and_drop_shadow_open_from_the_menu)
{
    annotation_desktop d;
    ASSERT_EQ(d.start(), "");
    std::string window = d.open(3, 0, "Add Border");
    ASSERT_FALSE(window.empty()) << "Add Border opened from the menu";
    EXPECT_TRUE(wait_until_idle(d.program));
    // Left typed under Equal: all four widths after the typing delay.
    const screen_rect border = get_screen_rect(window);
    ASSERT_GE(border.x, 0);
    click_at(border.x + 110, border.y + 77);
    run_tool_output("xdotool key --delay 100 ctrl+a type --delay 120 40");
    EXPECT_TRUE(wait_until_idle(d.program));
    ASSERT_TRUE(take_screenshot(test_output_path("screenshots/add_border_window.png")));
    click_at(border.x + 89, border.y + 18); // OK: Enter stays in the width field
    EXPECT_TRUE(wait_until_idle(d.program));
    EXPECT_TRUE(find_program_window(d.program, "^Add Border$", 0).empty()) << "OK confirmed it";

    window = d.open(7, 3, "Drop Shadow");
    ASSERT_FALSE(window.empty()) << "Drop Shadow opened from the menu";
    EXPECT_TRUE(wait_until_idle(d.program));
    ASSERT_TRUE(take_screenshot(test_output_path("screenshots/drop_shadow_window.png")));
    activate_and_run(window, "key Return");
    EXPECT_TRUE(wait_until_idle(d.program));
    EXPECT_TRUE(find_program_window(d.program, "^Drop Shadow$", 0).empty());
    stop_desktop_program(&d.program);
}

// Add Border with a Default of its own: a rounded, softened and roughened blue outline of 60
// pixels, on the output pane in the screenshot.
TEST(annotation_windows_desktop, add_border_shows_a_soft_rough_rounded_border)
{
    annotation_desktop d;
    ASSERT_FALSE(set_settings_folder(utf8_to_utf16(d.folder.file("Lumora")).c_str()));
    ASSERT_FALSE(save_settings_file(u"add_border 0 units 1 constrain 1 left 60 top 60 right 60 bottom 60 "
                                    u"color a06030 shape 1 softness 4 radius 30 roundness 1 roughness_type 0 "
                                    u"roughness_amount 0.03 roughness_scale 0.5",
                                    u"Default", u"Add Border", u".add border", nullptr));
    ASSERT_EQ(d.start(), "");
    const std::string window = d.open(3, 0, "Add Border");
    ASSERT_FALSE(window.empty()) << "Add Border opened from the menu";
    EXPECT_TRUE(wait_until_idle(d.program));
    const std::string png = test_output_path("screenshots/add_border_rounded.png");
    ASSERT_TRUE(take_screenshot(png));
    int blue = 0;
    for (const screen_rgb &c : screenshot_pixels(png, d.frame.x, d.frame.y, d.frame.width, d.frame.height))
        blue += std::abs(c.r - 48) <= 2 && std::abs(c.g - 96) <= 2 && std::abs(c.b - 160) <= 2;
    EXPECT_GT(blue, 10000) << "the border's colour on the output pane";
    EXPECT_TRUE(close_with_escape(d.program, window, "^Add Border$"));
    stop_desktop_program(&d.program);
}

} // namespace
