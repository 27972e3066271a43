// The warps and the watermark as a person opens them: "lumora photo.png", each title typed into
// the frame, and its window over the photo with its figure drawn on the input pane by the XOR
// pen (Warp's quadrilateral and grid, Tile's cell, Stretch's markers, Spiral's circle, the
// centres). On a photo of one dark grey the pen leaves light grey lines, which the test counts in
// the frame; a screenshot of each is kept with the test output, and Esc closes each window.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{

// Pixels of the frame's client area that the grey XOR pen turned from 0x404040 to 0xC0C0C0.
int count_pen_pixels(const std::string &png, const screen_rect &frame, bool right_half = false)
{
    int count = 0;
    const int left = right_half ? frame.width / 2 + 40 : 0;
    for (const screen_rgb &p :
         screenshot_pixels(png, frame.x + left, frame.y + 60, frame.width - left, frame.height - 100))
        count += p.r == 0xC0 && p.g == 0xC0 && p.b == 0xC0;
    return count;
}

} // namespace

TEST(warp_windows_desktop, each_window_draws_its_figure_on_the_input_pane)
{
    temp_folder folder;
    const std::string photo = folder.file("photo.png");
    ASSERT_EQ(run_tool_output("convert -size 900x600 xc:'#404040' " + photo + " && echo ok"), "ok\n");
    desktop_program program;
    const std::string frame_window = start_program_settled(&program, folder.path, {photo});
    ASSERT_FALSE(frame_window.empty());
    const screen_rect frame = get_screen_rect(frame_window);
    struct road
    {
        const char *title, *shot;
        int least;        // pen pixels the figure leaves at the least
        int least_output = 0; // of them on the output pane (the right half)
    } roads[] = {
        {"Warp", "warp_grid.png", 2000},
        {"Tile", "tile_cell.png", 1000},
        {"Stretch", "stretch_markers.png", 400, 150},
        {"Spiral", "spiral_circle.png", 600},
        {"Conformal Mapping", "conformal_centre.png", 20},
        {"Kaleidoscope", "kaleidoscope_wedge.png", 200},
        {"Watermark", "watermark_marker.png", 20},
    };
    for (const road &r : roads)
    {
        const std::string window = open_by_title(program, frame_window, r.title);
        ASSERT_FALSE(window.empty()) << r.title << " opened";
        EXPECT_TRUE(move_window(program, window, frame.x + frame.width + 20, frame.y)) << r.title;
        const std::string shot = screenshot_path(r.shot);
        ASSERT_TRUE(take_screenshot(shot)) << r.title;
        EXPECT_GE(count_pen_pixels(shot, frame), r.least) << r.title;
        EXPECT_GE(count_pen_pixels(shot, frame, true), r.least_output) << r.title << " on the output";
        ASSERT_TRUE(close_with_escape(program, window, std::string("^") + r.title + "$")) << "Esc closed " << r.title;
        EXPECT_TRUE(wait_until_idle(program));
    }
}
