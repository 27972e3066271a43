// The retouching windows in the running program: the Levels and Color Tool, Speck Removal,
// Fill and Scratch Removal open from the Tool menu, take a stroke or clicks on the panes, and
// close by Escape; the screenshots show each window and its result.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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


// Dark blue with a light gray square in the middle and a white speck right of it, clear of
// the tool windows that open over the frame's lower left.
void write_retouch_picture(const std::string &path)
{
    pixel_buffer p{};
    ASSERT_FALSE(alloc_pixel_buffer(&p, pixel_type_rgb24, 400, 300, 72));
    for (int y = 0; y < 300; y++)
        for (int x = 0; x < 400; x++)
        {
            uint8_t *px = p.rows[y] + 3 * x;
            const bool square = x >= 150 && x < 250 && y >= 100 && y < 200;
            // The speck is the pixels less than 4 away from (330, 150): 45 of them, in columns 327
            // to 333, well clear of the square, which ends at column 249.
            const bool speck = (x - 330) * (x - 330) + (y - 150) * (y - 150) < 16;
            px[0] = speck ? 255 : square ? 200 : 160, px[1] = speck ? 255 : square ? 180 : 40;
            px[2] = speck ? 255 : square ? 170 : 20; // B, G, R
        }
    ASSERT_FALSE(write_bmp_file(utf8_to_utf16(path).c_str(), &p, false, false));
    free_pixel_buffer(&p);
}

bool is_retouch_blue(const screen_rgb &c)
{
    // The picture's blue is R 20, G 40, B 160 and passes with room for small shifts on the way to
    // the screen. The gray square and the white speck both fail on red.
    return c.b > 120 && c.r < 60 && c.g < 80;
}

// The panes' pictures: blue runs wider than the browser's thumbnails, which are blue too.
screen_rect find_retouch_picture(const std::string &png, const screen_rect &frame)
{
    const std::vector<screen_rgb> area = screenshot_pixels(png, frame.x, frame.y, frame.width, frame.height);
    int x0 = frame.width, y0 = frame.height, x1 = -1, y1 = -1;
    const int rows = int(area.size()) / frame.width;
    for (int y = 0; y < rows; y++)
        for (int x = 0; x < frame.width;)
        {
            // Measures the unbroken blue run that starts at x. Only runs of 160 pixels or more
            // widen the box. At full size the rows through the gray square have just 150 blue
            // pixels on either side and add nothing, but the rows above and below it span the
            // whole picture, so the box still covers the square.
            int end = x;
            while (end < frame.width && is_retouch_blue(area[size_t(y * frame.width + end)]))
                end++;
            if (end - x >= 160)
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, end - 1), y1 = std::max(y1, y);
            // A run is skipped whole; a pixel that is not blue has end equal to x, and without the
            // single step the loop would stand still.
            x = end > x ? end : x + 1;
        }
    // The box goes back to screen coordinates by adding the frame's corner. When no run was long
    // enough, x1 is still -1 and the box keeps its defaults, so callers check the width before
    // using it.
    screen_rect box;
    if (x1 >= 0)
        box.x = frame.x + x0, box.y = frame.y + y0, box.width = x1 - x0 + 1, box.height = y1 - y0 + 1;
    return box;
}

struct retouch_desktop
{
    desktop_program program;
    program_frame pf;
    screen_rect frame;
};

// Walks down the open menu by keyboard to the submenu, then opens the tool in it. The item is the
// number of Down presses after Home, so 0 is the entry Home lands on and 3, for Fill, is three
// presses below it. The result is empty when the window did not open, which the caller has to
// check.
std::string open_retouch_tool(retouch_desktop &d, int item, const std::string &title)
{
    std::string keys;
    for (int i = 0; i < 11; i++)
        keys += "Down ";
    keys += "Right Home";
    for (int i = 0; i < item; i++)
        keys += " Down";
    const std::string window = open_from_menu(d.program, d.pf, 2, keys, title);
    EXPECT_TRUE(wait_until_idle(d.program));
    return window;
}

// Clicks at a screen position, with the named key held if there is one: 100, 200 and "shift" give
// "mousemove 100 200 keydown shift click 1 keyup shift". It all goes in one command, and the
// closing keyup keeps the modifier from staying down for later input.
void click_at(const desktop_program &program, int x, int y, const std::string &keys)
{
    std::string command = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y);
    if (!keys.empty())
        command += " keydown " + keys;
    command += " click 1";
    if (!keys.empty())
        command += " keyup " + keys;
    run_tool_output(command);
    EXPECT_TRUE(wait_until_idle(program));
}

void close_retouch_tool(retouch_desktop &d, const std::string &window, const std::string &title)
{
    // The title becomes a pattern matched from end to end, so it must hold no characters that are
    // special in a regular expression.
    EXPECT_TRUE(close_with_escape(d.program, window, "^" + title + "$")) << title << " closed";
}

} // namespace

// One program runs through all four tools, and each window is closed before the next opens. The
// input and output rectangles are measured once, in the Speck Removal window, and used again for
// Fill and Scratch Removal, so the panes must keep their places between these tools.
TEST(retouch_tools_desktop, levels_and_color_speck_fill_and_scratch_windows_work_on_the_panes)
{
    temp_folder folder;
    const std::string picture_path = folder.file("picture.bmp");
    write_retouch_picture(picture_path);
    retouch_desktop d;
    ASSERT_EQ(start_program_frame(&d.program, folder.path, {picture_path}, "retouch_frame", &d.pf), "");
    d.frame = d.pf.frame;
    const std::string frame_window = d.pf.window;

    // Levels and Color Tool: a click on the input's gray square takes its cast; a drag paints.
    const std::string lc = open_retouch_tool(d, 4, "Levels and Color Tool");
    ASSERT_FALSE(lc.empty()) << "the Levels and Color Tool opened from the Tool menu";
    const std::string lc_png = test_output_path("screenshots/retouch_lctool_window.png");
    ASSERT_TRUE(take_screenshot(lc_png));
    // The picture is located before the stroke, since paint over it would break the blue runs the
    // search relies on.
    const screen_rect picture = find_retouch_picture(lc_png, d.frame);
    ASSERT_GT(picture.width, 100);
    const int y = picture.y + picture.height / 2;
    std::string drag = "xdotool mousemove " + std::to_string(picture.x + picture.width / 4) + " " +
                       std::to_string(y) + " mousedown 1";
    // Moves in steps of 10 pixels with short pauses, so that the program gets a path and not one
    // jump. A picture 400 wide is crossed from 100 to 300 in 21 moves, the first of them on the
    // spot where the button went down.
    for (int x = picture.x + picture.width / 4; x <= picture.x + 3 * picture.width / 4; x += 10)
        drag += " mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.02";
    run_tool_output(drag + " mouseup 1");
    EXPECT_TRUE(wait_until_idle(d.program));
    const std::string stroke_png = test_output_path("screenshots/retouch_lctool_stroke.png");
    ASSERT_TRUE(take_screenshot(stroke_png));
    // The 50 % red overlay shows where the stroke went.
    const std::vector<screen_rgb> stroked = screenshot_pixels(stroke_png, picture.x + picture.width / 2, y, 1, 1);
    ASSERT_EQ(stroked.size(), 1u);
    EXPECT_GT(int(stroked[0].r), 60) << "the mask overlay is red over the blue";

    // The curve button stands in the band beside the button row: the topmost red in the window
    // is its red curve.
    const screen_rect lc_box = get_screen_rect(lc);
    const std::vector<screen_rgb> window = screenshot_pixels(stroke_png, lc_box.x, lc_box.y, lc_box.width, lc_box.height);
    // Starts at the window's height, which means no red found. The pixels come row by row, so the
    // index divided by the width is the row and the remainder is the column.
    int top_red = lc_box.height;
    for (int i = 0; i < int(window.size()); i++)
        if (window[size_t(i)].r > 180 && window[size_t(i)].g < 60 && window[size_t(i)].b < 60)
            top_red = std::min(top_red, i / lc_box.width);
    // Averages the red pixels in the 14 rows from the topmost one, which gives a point in the
    // middle of the button's curve and leaves out red things lower in the window. Without any red
    // the count stays 0, and the assertion below stops the test before the division.
    long red_x = 0, red_y = 0, reds = 0;
    for (int i = 0; i < int(window.size()); i++)
    {
        const screen_rgb &c = window[size_t(i)];
        const int row = i / lc_box.width;
        if (row >= top_red && row < top_red + 14 && c.r > 180 && c.g < 60 && c.b < 60)
            red_x += i % lc_box.width, red_y += row, reds++;
    }
    ASSERT_GT(reds, 5) << "the curve button's red curve";
    click_at(d.program, lc_box.x + int(red_x / reds), lc_box.y + int(red_y / reds), "");
    EXPECT_TRUE(wait_until_idle(d.program));
    const std::string curve_png = test_output_path("screenshots/retouch_lctool_curve.png");
    ASSERT_TRUE(take_screenshot(curve_png));
    // The curve stands where the Midtones and Contrast sliders were.
    const std::vector<screen_rgb> after = screenshot_pixels(curve_png, lc_box.x, lc_box.y, lc_box.width, lc_box.height);
    ASSERT_EQ(after.size(), window.size());
    int changed = 0;
    // A pixel counts as changed when its red and green differences add up to more than 60. The
    // threshold after the loop equals 20 full rows of the window.
    for (size_t i = 0; i < after.size(); i++)
        changed += std::abs(int(after[i].r) - int(window[i].r)) + std::abs(int(after[i].g) - int(window[i].g)) > 60;
    EXPECT_GT(changed, lc_box.width * 20) << "the brightness curve replaced the sliders";
    close_retouch_tool(d, lc, "Levels and Color Tool");

    const std::string speck = open_retouch_tool(d, 10, "Speck Removal");
    ASSERT_FALSE(speck.empty()) << "Speck Removal opened from the Tool menu";
    const std::string speck_before = test_output_path("screenshots/retouch_speck_window.png");
    ASSERT_TRUE(take_screenshot(speck_before));
    // The click tools show the input on the left and the output on the right: Shift+clicks on
    // the input, and the output shows the result.
    const screen_rect both = find_retouch_picture(speck_before, d.frame);
    ASSERT_GT(both.width, 400) << "both panes' pictures";
    // The first search spans both panes, from the left picture's left edge to the right one's
    // right edge. Searching again in the left half alone gives the input's own box.
    screen_rect left_half = both;
    left_half.width = both.width / 2;
    const screen_rect input = find_retouch_picture(speck_before, left_half);
    ASSERT_GT(input.width, 200);
    // Turns fractions of the picture into a screen position, whatever the scale it is shown at.
    // The speck at column 330 of 400 is 0.825: in an input 330 pixels wide at x 100 that is 100 +
    // 272 = 372, with the fraction dropped.
    const auto on_input = [&](double fx, double fy) {
        return std::pair<int, int>{input.x + int(input.width * fx), input.y + int(input.height * fy)};
    };
    // Starts 10 pixels right of the middle and still ends at the right edge: for a span of 700
    // from x 50 it runs from 410 to 750.
    const screen_rect output_side{both.x + both.width / 2 + 10, both.y, both.width / 2 - 10, both.height};
    const auto white = [](const screen_rgb &c) { return c.r > 230 && c.g > 230 && c.b > 230; };
    // Fits the square's R 170 and B 200. The background fails on both channels and white fails on
    // red.
    const auto light_gray = [](const screen_rgb &c) { return c.r > 150 && c.r < 200 && c.b > 180 && c.b < 225; };
    // Without this check the count of 0 after the click would also pass if the speck had never
    // been visible.
    EXPECT_GT(count_screen_pixels(speck_before, output_side, white), 10) << "the speck shows before the click";
    const auto [sx, sy] = on_input(330.0 / 400, 0.5);
    click_at(d.program, sx, sy, "shift");
    const std::string speck_after = test_output_path("screenshots/retouch_speck_removed.png");
    ASSERT_TRUE(take_screenshot(speck_after));
    EXPECT_EQ(count_screen_pixels(speck_after, output_side, white), 0) << "Shift+click removed the speck";
    close_retouch_tool(d, speck, "Speck Removal");

    const std::string fill = open_retouch_tool(d, 3, "Fill");
    ASSERT_FALSE(fill.empty()) << "Fill opened from the Tool menu";
    const std::string fill_before = test_output_path("screenshots/retouch_fill_window.png");
    ASSERT_TRUE(take_screenshot(fill_before));
    // The square's size on the screen depends on the scale, so the checks after the click are
    // relative to this count: from 8000 gray pixels, fewer than 400 may be left and more than 4000
    // must be white.
    const int square = count_screen_pixels(fill_before, output_side, light_gray);
    EXPECT_GT(square, 2000) << "the gray square shows before the click";
    const auto [fx, fy] = on_input(0.5, 0.5);
    click_at(d.program, fx, fy, "shift");
    const std::string fill_after = test_output_path("screenshots/retouch_fill_point.png");
    ASSERT_TRUE(take_screenshot(fill_after));
    EXPECT_LT(count_screen_pixels(fill_after, output_side, light_gray), square / 20) << "Shift+click filled the square";
    EXPECT_GT(count_screen_pixels(fill_after, output_side, white), square / 2) << "with the white fill colour";
    close_retouch_tool(d, fill, "Fill");

    const std::string scratch = open_retouch_tool(d, 8, "Scratch Removal");
    ASSERT_FALSE(scratch.empty()) << "Scratch Removal opened from the Tool menu";
    // On the 400 x 300 picture the line runs from (120, 90) to (280, 210), so it begins and ends
    // on the blue and crosses the gray square.
    const auto [ax, ay] = on_input(0.3, 0.3);
    const auto [bx, by] = on_input(0.7, 0.7);
    // Shift goes down before the button and comes up after it, so it is held for the whole drag.
    // The stop halfway and the pauses let the program follow the movement. The result is kept as a
    // screenshot and not measured.
    run_tool_output("xdotool mousemove " + std::to_string(ax) + " " + std::to_string(ay) +
                    " keydown shift mousedown 1 mousemove " + std::to_string((ax + bx) / 2) + " " +
                    std::to_string((ay + by) / 2) + " sleep 0.1 mousemove " + std::to_string(bx) + " " +
                    std::to_string(by) + " sleep 0.1 mouseup 1 keyup shift");
    EXPECT_TRUE(wait_until_idle(d.program));
    ASSERT_TRUE(take_screenshot(test_output_path("screenshots/retouch_scratch_drawn.png")));
    close_retouch_tool(d, scratch, "Scratch Removal");
    stop_desktop_program(&d.program);
}
