// The mask window's tools as a person uses them: "lumora gray.png", "Saturation" typed into the
// frame, a new mask from the amount control's swatch, then the Rectangle button, a box dragged
// on the input pane with the mouse and the Run button (the red overlay then covers the box),
// and a walk through the panels that draw pictures, with their thresholds dragged.  The
// screenshots are kept with the test output.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"
#include "tests/support/wait_until.h"

namespace
{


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
    const std::string raw = test_scratch_path("mask_tools_screen.rgb");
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

// The program on a photo, its Saturation window and a new mask window below the frame; the
// mask window's id, or empty when a step failed.
std::string open_mask_window_on(desktop_program *program, const std::string &folder, const std::string &photo,
                                screen_rect *frame_out)
{
    if (!start_desktop_program(program, folder, {photo}))
        return {};
    const std::string frame_window = find_program_window(*program, "Lumora 8.0.582");
    if (frame_window.empty())
        return {};
    EXPECT_TRUE(wait_until_idle(*program));
    const screen_rect frame = get_screen_rect(frame_window);
    const std::string saturation = open_by_title(*program, frame_window, "Saturation");
    if (frame.x < 0 || saturation.empty())
        return {};
    EXPECT_TRUE(wait_until_idle(*program));
    const screen_rect window = get_screen_rect(saturation);
    const int swatch_x = window.x + window.width - 22, swatch_y = window.y + 51;
    tools_click_at(swatch_x, swatch_y);
    EXPECT_TRUE(wait_until_idle(*program));
    tools_click_at(swatch_x + 112, swatch_y + 67);
    const std::string mask = find_program_window(*program, "^Mask$");
    if (mask.empty())
        return {};
    EXPECT_TRUE(move_window(*program, mask, frame.x, frame.y + frame.height + 40));
    *frame_out = frame;
    return mask;
}

// A picture of the window's client area: pixel (x, y) at [y * width + x].
struct client_shot
{
    std::vector<screen_rgb> pixels;
    int width = 0;
    const screen_rgb &at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

client_shot shoot_client(const std::string &name, const screen_rect &r)
{
    client_shot shot;
    const std::string png = screenshot_path(name);
    if (take_screenshot(png))
        shot.pixels = screenshot_pixels(png, r.x, r.y, r.width, r.height);
    shot.width = r.width;
    return shot;
}

bool is_gray(const screen_rgb &c, int tolerance)
{
    return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) <= tolerance;
}

} // namespace

TEST(mask_tools_desktop, a_box_dragged_on_the_input_pane_masks_it)
{
    temp_folder folder;
    const std::string photo = folder.file("gray.png");
    ASSERT_EQ(run_tool_output("convert -size 600x400 xc:'gray(128)' " + photo + " && echo ok"), "ok\n");

    desktop_program program;
    screen_rect frame;
    const std::string mask = open_mask_window_on(&program, folder.path, photo, &frame);
    ASSERT_FALSE(mask.empty());
    const int before = count_red(screenshot_path("mask_tools_opened.png"), frame);
    ASSERT_GE(before, 0);
    EXPECT_LT(before, 100) << "a new mask is black";

    // The third row's second button: "Rectangle".
    const screen_rect bars = get_screen_rect(mask);
    tools_click_at(bars.x + 48, bars.y + 95);
    EXPECT_TRUE(wait_until_idle(program));
    // The input pane shows the picture at about 1:1.5 from (311, 265) of the frame's client area.
    const int x0 = frame.x + 360, y0 = frame.y + 300, x1 = frame.x + 560, y1 = frame.y + 450;
    tools_drag(x0, y0, x1, y1);
    EXPECT_TRUE(wait_until_idle(program));
    const int pending = count_red(screenshot_path("mask_tools_box_drawn.png"), frame);
    // Run commits the box.
    tools_click_at(bars.x + 466, bars.y + 21);
    EXPECT_TRUE(wait_until_idle(program));
    const int committed = count_red(screenshot_path("mask_tools_box_committed.png"), frame);
    // The box covers about 200 x 150 screen pixels on each pane.
    EXPECT_GT(pending, 40000) << "the drawn box is shown at once";
    EXPECT_NEAR(committed, pending, pending / 20) << "and kept by the commit";
    EXPECT_LT(committed, 2 * 200 * 150 + 5000);
}

// The panels' pictures on a gray photo at the program's own metrics: the tool row is the third
// bar row, each button 29 pixels on; the panel starts under it.
TEST(mask_tools_desktop, the_panel_pictures_show_and_their_thresholds_drag)
{
    temp_folder folder;
    const std::string photo = folder.file("ramp.png");
    ASSERT_EQ(run_tool_output("convert -size 400x600 gradient:white-black -rotate 90 " + photo + " && echo ok"), "ok\n");
    desktop_program program;
    screen_rect frame;
    const std::string mask = open_mask_window_on(&program, folder.path, photo, &frame);
    ASSERT_FALSE(mask.empty());
    auto tool = [&](int button) {
        const screen_rect w = get_screen_rect(mask);
        tools_click_at(w.x + 19 + 29 * button, w.y + 95);
        EXPECT_TRUE(wait_until_idle(program));
        return get_screen_rect(mask);
    };

    // Color Range on a gray base: one "V" block whose bar runs black to white.
    screen_rect w = tool(7);
    client_shot shot = shoot_client("mask_panel_color_range.png", w);
    ASSERT_GE(int(shot.pixels.size()), w.width * 200);
    const int bar_y = 159;
    EXPECT_LT(shot.at(24, bar_y).r, 25);
    EXPECT_GT(shot.at(w.width - 7, bar_y).r, 230);
    EXPECT_NEAR(shot.at((23 + w.width - 6) / 2, bar_y).r, 128, 24);
    int letter = 0;
    for (int y = 147; y < 163; y++)
        for (int x = 6; x < 20; x++)
            letter += shot.at(x, y).dark();
    EXPECT_GT(letter, 5) << "the V left of the bar";
    EXPECT_LT(w.height, 240) << "a single block";

    // Separate: black sample 1 framed white as the current one, white sample 9 below it, the
    // unused ones gray with their crosses.
    w = tool(14);
    shot = shoot_client("mask_panel_separate.png", w);
    ASSERT_GE(int(shot.pixels.size()), w.width * 280);
    EXPECT_TRUE(shot.at(86, 165).dark());
    EXPECT_GT(shot.at(86, 237).r, 240);
    EXPECT_GT(shot.at(65, 165).r, 240) << "the frame round the current sample";
    EXPECT_NEAR(shot.at(134, 150).r, 128, 8);
    EXPECT_TRUE(is_gray(shot.at(134, 150), 4));

    // The hue-saturation disc of a gray photo: no cell has a colour; the centre is lit.
    w = tool(9);
    shot = shoot_client("mask_panel_hs_disc.png", w);
    ASSERT_GE(int(shot.pixels.size()), w.width * 400);
    int coloured = 0, outline = 0;
    for (int y = 120; y < 400; y++)
        for (int x = 10; x < w.width - 10; x++)
        {
            coloured += !is_gray(shot.at(x, y), 12);
            outline += shot.at(x, y).r < 115;
        }
    EXPECT_EQ(coloured, 0);
    EXPECT_GT(outline, 2000) << "every cell's gray outline";
    EXPECT_GT(shot.at(w.width / 2, 261).r, 200) << "the gray pixels light the centre";

    // Hue and Saturation: the wheel grows when the window does.
    w = tool(8);
    const auto wheel_pixels = [](const client_shot &s)
    {
        int n = 0;
        for (const screen_rgb &c : s.pixels)
            n += !is_gray(c, 40);
        return n;
    };
    const int wheel_before = wheel_pixels(shoot_client("mask_panel_huesat.png", w));
    EXPECT_TRUE(size_window(program, mask, w.width + 160, w.height + 160));
    const screen_rect grown = get_screen_rect(mask);
    const int wheel_after = wheel_pixels(shoot_client("mask_panel_huesat_grown.png", grown));
    EXPECT_GT(wheel_after, wheel_before * 3 / 2) << wheel_before << " -> " << wheel_after;
    // Back to its size and place below the frame, clear of the panes.
    EXPECT_TRUE(size_window(program, mask, w.width, w.height));
    EXPECT_TRUE(move_window(program, mask, frame.x, frame.y + frame.height + 40));

    // The brush circle follows the cursor over the input pane: where the cursor has gone on
    // from, the pane is as it was.
    const auto brush_window = tool(11);
    const int pane_x = frame.x + 480, pane_y = frame.y + 160;
    const screen_rect around{pane_x - 60, pane_y - 40, 120, 80};
    run_tool_output("xdotool mousemove " + std::to_string(frame.x + 5) + " " + std::to_string(frame.y + 5));
    EXPECT_TRUE(wait_until_idle(program));
    const client_shot before = shoot_client("mask_panel_brush_before.png", around);
    run_tool_output("xdotool mousemove " + std::to_string(pane_x - 20) + " " + std::to_string(pane_y) + " sleep 0.3 mousemove " +
                    std::to_string(pane_x) + " " + std::to_string(pane_y));
    EXPECT_TRUE(wait_until_idle(program));
    const client_shot over = shoot_client("mask_panel_brush_circle.png", around);
    run_tool_output("xdotool mousemove " + std::to_string(pane_x + 150) + " " + std::to_string(pane_y));
    EXPECT_TRUE(wait_until_idle(program));
    const client_shot after = shoot_client("mask_panel_brush_after.png", around);
    ASSERT_EQ(before.pixels.size(), size_t(120 * 80));
    ASSERT_EQ(after.pixels.size(), before.pixels.size());
    ASSERT_EQ(over.pixels.size(), before.pixels.size());
    int changed_over = 0, changed_after = 0;
    for (size_t i = 0; i < before.pixels.size(); i++)
    {
        const screen_rgb &a = before.pixels[i], &b = over.pixels[i], &c = after.pixels[i];
        changed_over += a.r != b.r || a.g != b.g || a.b != b.b;
        changed_after += a.r != c.r || a.g != c.g || a.b != c.b;
    }
    EXPECT_GT(changed_over, 20) << "the circle shows under the cursor";
    EXPECT_EQ(changed_after, 0) << "and is gone when it moves on";

    // Straight from the pane onto the mask window: the circle goes too.
    run_tool_output("xdotool mousemove " + std::to_string(pane_x) + " " + std::to_string(pane_y));
    EXPECT_TRUE(wait_until_idle(program));
    run_tool_output("xdotool mousemove " + std::to_string(brush_window.x + brush_window.width / 2) + " " +
                    std::to_string(brush_window.y + 20));
    EXPECT_TRUE(wait_until_idle(program));
    const client_shot left = shoot_client("mask_panel_brush_left.png", around);
    ASSERT_EQ(left.pixels.size(), before.pixels.size());
    int changed_left = 0;
    for (size_t i = 0; i < before.pixels.size(); i++)
        changed_left += before.pixels[i].r != left.pixels[i].r || before.pixels[i].g != left.pixels[i].g ||
                        before.pixels[i].b != left.pixels[i].b;
    EXPECT_EQ(changed_left, 0) << "no circle left behind on the pane";

    // Texture: the upper threshold dragged to the middle, then the lower one pushed past it:
    // the strip steps hard from black to white.
    w = tool(15);
    const int strip_left = 6, strip_right = w.width - 6;
    tools_drag(w.x + strip_right - 1, w.y + 293, w.x + (strip_left + strip_right) / 2, w.y + 293);
    EXPECT_TRUE(wait_until_idle(program));
    tools_drag(w.x + strip_left, w.y + 286, w.x + strip_left + 3 * (strip_right - strip_left) / 4, w.y + 286);
    EXPECT_TRUE(wait_until_idle(program));
    shot = shoot_client("mask_panel_texture_step.png", w);
    ASSERT_GE(int(shot.pixels.size()), w.width * 300);
    int black = 0, white = 0, between = 0;
    for (int x = strip_left + 2; x < strip_right - 2; x++)
    {
        const int v = shot.at(x, 279).r;
        black += v < 12, white += v > 243, between += v >= 12 && v <= 243;
    }
    EXPECT_GT(black, (strip_right - strip_left) / 2);
    EXPECT_GT(white, 20);
    EXPECT_LE(between, 2) << "equal thresholds leave no ramp";
}
