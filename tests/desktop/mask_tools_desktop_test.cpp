// The rectangle tool of the mask window as a person uses it: "lumora gray.png", "Saturation"
// typed into the frame, a new mask from the amount control's swatch, the Rectangle button, a
// box dragged on the input pane with the mouse and the Run button.  The red overlay then
// covers the box, and the screenshots are kept with the test output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{

void tools_pause_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void tools_click_at(int x, int y)
{
    run_tool_output("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                    " sleep 0.3 mousedown 1 sleep 0.15 mouseup 1");
}

// A press, a few moves and a release, as a hand drags.
void tools_drag(int x0, int y0, int x1, int y1)
{
    std::string command = "xdotool mousemove " + std::to_string(x0) + " " + std::to_string(y0) + " sleep 0.3 mousedown 1";
    for (int i = 1; i <= 5; i++)
        command += " sleep 0.1 mousemove " + std::to_string(x0 + (x1 - x0) * i / 5) + " " +
                   std::to_string(y0 + (y1 - y0) * i / 5);
    command += " sleep 0.2 mouseup 1";
    run_tool_output(command);
}

// Pixels of the screen rectangle near the overlay's red (gray 128 under red at 50 %), read from
// a fresh screenshot as raw bytes.
int count_red(const std::string &png, const screen_rect &r)
{
    const std::string raw = scratch_path("mask_tools_screen.rgb");
    if (!take_screenshot(png) ||
        run_tool_output("convert " + png + " -crop " + std::to_string(r.width) + "x" + std::to_string(r.height) + "+" +
                        std::to_string(r.x) + "+" + std::to_string(r.y) + " +repage -depth 8 rgb:" + raw +
                        " && echo ok") != "ok\n")
        return -1;
    const std::string bytes = read_bytes(raw);
    std::remove(raw.c_str());
    int n = 0;
    for (size_t i = 0; i + 2 < bytes.size(); i += 3)
    {
        const int red = uint8_t(bytes[i]), green = uint8_t(bytes[i + 1]), blue = uint8_t(bytes[i + 2]);
        n += red >= 189 && red <= 193 && green >= 62 && green <= 66 && blue >= 62 && blue <= 66;
    }
    return n;
}

} // namespace

TEST(mask_tools_desktop, a_box_dragged_on_the_input_pane_masks_it)
{
    temp_folder folder;
    const std::string photo = folder.file("gray.png");
    ASSERT_EQ(run_tool_output("convert -size 600x400 xc:'gray(128)' " + photo + " && echo ok"), "ok\n");

    desktop_program program;
    ASSERT_TRUE(start_desktop_program(&program, folder.path, {photo}));
    const std::string frame_window = find_program_window(program, "Lumora 8.0.582");
    ASSERT_FALSE(frame_window.empty());
    tools_pause_ms(2500);
    const screen_rect frame = get_screen_rect(frame_window);
    ASSERT_GE(frame.x, 0);

    const std::string saturation = open_by_title(program, frame_window, "Saturation");
    ASSERT_FALSE(saturation.empty());
    tools_pause_ms(1500);
    const screen_rect window = get_screen_rect(saturation);
    const int swatch_x = window.x + window.width - 22, swatch_y = window.y + 51;
    tools_click_at(swatch_x, swatch_y);
    tools_pause_ms(1500);
    tools_click_at(swatch_x + 112, swatch_y + 67);
    const std::string mask = find_program_window(program, "^Mask$", 30);
    ASSERT_FALSE(mask.empty());
    run_tool_output("xdotool windowmove " + mask + " " + std::to_string(frame.x) + " " +
                    std::to_string(frame.y + frame.height + 40));
    tools_pause_ms(2000);
    const int before = count_red(screenshot_path("mask_tools_opened.png"), frame);
    ASSERT_GE(before, 0);
    EXPECT_LT(before, 100) << "a new mask is black";

    // The third row's second button: "Rectangle".
    const screen_rect bars = get_screen_rect(mask);
    tools_click_at(bars.x + 48, bars.y + 95);
    tools_pause_ms(1500);
    // The input pane shows the picture at about 1:1.5 from (311, 265) of the frame's client area.
    const int x0 = frame.x + 360, y0 = frame.y + 300, x1 = frame.x + 560, y1 = frame.y + 450;
    tools_drag(x0, y0, x1, y1);
    tools_pause_ms(2500);
    const int pending = count_red(screenshot_path("mask_tools_box_drawn.png"), frame);
    // Run commits the box.
    tools_click_at(bars.x + 466, bars.y + 21);
    tools_pause_ms(2500);
    const int committed = count_red(screenshot_path("mask_tools_box_committed.png"), frame);
    // The box covers about 200 x 150 screen pixels on each pane.
    EXPECT_GT(pending, 40000) << "the drawn box is shown at once";
    EXPECT_NEAR(committed, pending, pending / 20) << "and kept by the commit";
    EXPECT_LT(committed, 2 * 200 * 150 + 5000);
}
