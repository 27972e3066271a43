// Three Zone, Two Zone, Masks, Split Trimap, Stack Images and Expand Dynamic Range opened from
// the Transformation menu of the running program on a photo, each kept as a screenshot and
// closed by Escape; Three Zone's zone bar is found on screen and its shadow-midtone handle
// dragged onto the midtone-highlight one, where it stops one level short.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pictures.h"
#include "tests/support/test_output.h"

namespace
{

// A photo with a ramp across and a little colour, so that every zone has pixels.
void write_zone_photo(const std::string &path)
{
    write_test_bmp(path, 320, 240,
                   [&](int x, int y, uint8_t *px)
                   {
                       px[0] = uint8_t(x * 255 / 319);
                       px[1] = uint8_t(x * 230 / 319 + y / 16);
                       px[2] = uint8_t(x * 200 / 319 + y / 8);
                   });
}

bool is_rgb(const screen_rgb &c, int v)
{
    return c.r == v && c.g == v && c.b == v;
}

// The longest run of the gray v in a row of the area no longer than most (the separator line
// across the window is longer than the zone bar): its row, first column and length.
struct gray_run
{
    int row = -1, left = -1, length = 0;
};
gray_run longest_gray_run(const std::vector<screen_rgb> &area, int width, int v, int most)
{
    gray_run best;
    const int height = int(area.size()) / width;
    for (int y = 0; y < height; y++)
        for (int x = 0, n = 0; x <= width; x++)
        {
            if (x < width && is_rgb(area[size_t(y) * size_t(width) + size_t(x)], v))
            {
                n++;
                continue;
            }
            if (n > best.length && n <= most)
                best = {y, x - n, n};
            n = 0;
        }
    return best;
}

struct menu_window
{
    const char *title;
    const char *file;
    const char *keys; // after the Transformation title was clicked
};

} // namespace

TEST(zone_windows_desktop, each_window_opens_from_the_menu_and_the_zone_bar_follows_a_drag)
{
    temp_folder folder;
    const std::string picture = folder.file("photo.bmp");
    write_zone_photo(picture);
    desktop_program program;
    program_frame pf;
    ASSERT_EQ(start_program_frame(&program, folder.path, {picture}, "zone_windows_frame", &pf), "");
    // Batch .. Gray is the sixth submenu and Split the ninth; the ungrouped items end with
    // Masks, Raw Develop, Stack Images, Text, Transparent PNG, Watermark.
    const std::vector<menu_window> windows = {
        {"Three Zone Adjustment", "three_zone", "Down Down Down Down Down Down Right End Up Up"},
        {"Two Zone Adjustment", "two_zone", "Down Down Down Down Down Down Right End"},
        {"Expand Dynamic Range", "expand",
         "Down Down Down Down Down Down Right Home Down Down Down Down Down Down Down Down Down Down"},
        {"Split Trimap", "split_trimap", "Down Down Down Down Down Down Down Down Down Right End"},
        {"Masks", "masks", "End Up Up Up Up Up"},
        {"Stack Images", "stack_images", "End Up Up Up"},
    };
    for (const menu_window &m : windows)
    {
        const std::string window =
            open_from_menu(program, pf, 2, m.keys, m.title,
                           test_output_path(std::string("screenshots/zone_windows_menu_") + m.file + ".png"));
        ASSERT_FALSE(window.empty()) << m.title << " opened from the menu";
        EXPECT_TRUE(wait_until_idle(program));
        const screen_rect box = get_screen_rect(window);
        ASSERT_GE(box.x, 0) << m.title;
        const std::string png = test_output_path(std::string("screenshots/zone_windows_") + m.file + ".png");
        ASSERT_TRUE(take_screenshot(png));
        const std::vector<screen_rgb> area = screenshot_pixels(png, box.x, box.y, box.width, box.height);
        EXPECT_GT(std::count_if(area.begin(), area.end(), [](const screen_rgb &c) { return c.dark(); }), 200)
            << m.title << " draws its texts";

        if (std::string(m.file) == "three_zone")
        {
            // The shadow band (0x404040) and the highlight band (0xC0C0C0) of b 0, bm 51, mw 204, w 255.
            const gray_run shadow = longest_gray_run(area, box.width, 0x40, 120);
            ASSERT_GE(shadow.length, 40) << "the zone bar's shadow band";
            EXPECT_LE(shadow.length, 60);
            const int left = shadow.left - 1; // the outline at x(b)
            int bottom = shadow.row;
            while (bottom < box.height &&
                   is_rgb(area[size_t(bottom) * size_t(box.width) + size_t(shadow.left + 2)], 0x40))
                bottom++;
            // The handle strip lies under the bar; its handles sit at x(v) = left + v.
            const int strip_y = box.y + bottom + 6, bm_x = box.x + left + 51;
            run_tool_output("xdotool mousemove " + std::to_string(bm_x) + " " + std::to_string(strip_y) +
                            " mousedown 1");
            EXPECT_TRUE(wait_until_idle(program));
            for (int dx : {40, 100, 160, 200})
            {
                run_tool_output("xdotool mousemove " + std::to_string(bm_x + dx) + " " + std::to_string(strip_y));
                EXPECT_TRUE(wait_until_idle(program));
            }
            run_tool_output("xdotool mouseup 1");
            EXPECT_TRUE(wait_until_idle(program));
            const std::string dragged = test_output_path("screenshots/zone_windows_three_zone_dragged.png");
            ASSERT_TRUE(take_screenshot(dragged));
            const std::vector<screen_rgb> after = screenshot_pixels(dragged, box.x, box.y, box.width, box.height);
            const gray_run moved = longest_gray_run(after, box.width, 0x40, 250);
            EXPECT_EQ(moved.left, shadow.left);
            EXPECT_NEAR(moved.length, 202, 2) << "bm stops at mw - 1";
        }
        EXPECT_TRUE(close_with_escape(program, window, std::string("^") + m.title + "$"))
            << m.title << " closed by Escape";
    }
    stop_desktop_program(&program);
}
