// Composite in the running program: a white picture with a red one as its overlay, opened from
// the Transformation menu; the overlay chosen in the selector and "2-point (shift/rotate)" in the
// alignment list; the base pane then carries the two markers and the overlay's outline in
// exclusive-or grey.  Screenshots of each step are kept.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pictures.h"
#include "tests/support/test_output.h"

namespace
{

void write_plain_picture(const std::string &path, int r, int g, int b)
{
    write_test_bmp(path, 320, 240,
                   [&](int, int, uint8_t *px) { px[0] = uint8_t(b), px[1] = uint8_t(g), px[2] = uint8_t(r); });
}

void click_at(int x, int y)
{
    run_tool_output("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

// Pixels of one colour in a rectangle of a screenshot, read as raw bytes.
int count_colour(const std::string &png, const screen_rect &area, int r, int g, int b)
{
    const std::string bytes =
        run_tool_output("convert " + png + " -crop " + std::to_string(area.width) + "x" + std::to_string(area.height) +
                        "+" + std::to_string(area.x) + "+" + std::to_string(area.y) + " -depth 8 rgb:-");
    int n = 0;
    for (size_t i = 0; i + 2 < bytes.size(); i += 3)
        n += uint8_t(bytes[i]) == r && uint8_t(bytes[i + 1]) == g && uint8_t(bytes[i + 2]) == b;
    return n;
}

} // namespace

TEST(composite_window_desktop, markers_and_outline_show_in_xor_grey_on_the_base)
{
    temp_folder folder;
    const std::string red = folder.file("red.bmp"), white = folder.file("white.bmp");
    write_plain_picture(red, 255, 0, 0);
    write_plain_picture(white, 255, 255, 255);
    desktop_program program;
    program_frame pf;
    ASSERT_EQ(start_program_frame(&program, folder.path, {red, white}, "composite_frame", &pf), "");
    const screen_rect frame = pf.frame;

    // Transformation: eleven submenus, then Blend, Bypass, Change Profile, Compare, Composite.
    std::string keys = "Down";
    for (int i = 1; i < 16; i++)
        keys += " Down";
    const std::string window = open_from_menu(program, pf, "Transformation", keys, "Composite",
                                              test_output_path("screenshots/composite_menu.png"));
    ASSERT_FALSE(window.empty()) << "Composite opened from the menu";
    EXPECT_TRUE(wait_until_idle(program));
    const screen_rect box = get_screen_rect(window);
    ASSERT_GE(box.x, 0);
    ASSERT_TRUE(take_screenshot(test_output_path("screenshots/composite_window.png")));

    // The overlay selector below the amount control: its list offers the colour, Load... and
    // the pictures, the white one first.
    click_at(box.x + 91, box.y + 90);
    EXPECT_TRUE(wait_until_idle(program));
    ASSERT_TRUE(take_screenshot(test_output_path("screenshots/composite_overlay_list.png")));
    run_tool_output("xdotool key --delay 150 Home Down Down Down Return");
    EXPECT_TRUE(wait_until_idle(program));
    // The alignment list: None, 1-point, 2-point (shift/rotate).
    click_at(box.x + 224, box.y + 191);
    EXPECT_TRUE(wait_until_idle(program));
    run_tool_output("xdotool key --delay 150 Home Down Down Return");
    EXPECT_TRUE(wait_until_idle(program));
    const std::string aligned = test_output_path("screenshots/composite_two_points.png");
    ASSERT_TRUE(take_screenshot(aligned));
    // The output pane is red; the base pane white with the markers and outline in 0x7F7F7F.
    EXPECT_GT(count_colour(aligned, frame, 255, 0, 0), 20000) << "the red overlay shows in the output";
    EXPECT_GT(count_colour(aligned, frame, 127, 127, 127), 200) << "markers and outline in exclusive-or grey";
    activate_and_run(window, "key Escape");
    EXPECT_TRUE(wait_until_idle(program));
    stop_desktop_program(&program);
}
