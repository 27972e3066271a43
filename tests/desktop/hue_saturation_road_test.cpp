// Hue Saturation as a person opens it: "lumora photo.tif", Transformation > Color > Hue
// Saturation.  The wheel shows the photo's colours: its pale blue lights the ring-1 cell on the
// blue side of cyan, empty cells are gray outlines.  A probe drag across the photo then selects
// cells, and OK stores them.  Screenshots of the window are kept.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files/wic_writers.h"
#include "platform/unicode.h"
#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{

// Pale blue on the left, a band of saturated greens on the right.
void write_photo(const std::string &path)
{
    pixel_buffer p{};
    ASSERT_FALSE(alloc_pixel_buffer(&p, pixel_type_rgb24, 400, 300, 72));
    for (int y = 0; y < 300; y++)
        for (int x = 0; x < 400; x++)
        {
            uint8_t *px = p.rows[y] + 3 * x;
            if (x < 260)
                px[0] = 255, px[1] = 239, px[2] = 239;
            else
                px[0] = uint8_t(y / 4), px[1] = 200, px[2] = uint8_t(x - 260);
        }
    ASSERT_FALSE(write_tiff_file(utf8_to_utf16(path).c_str(), &p, true, 1));
    free_pixel_buffer(&p);
}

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

} // namespace

TEST(hue_saturation_road, the_wheel_shows_the_photos_colours_and_a_probe_drag_selects_them)
{
    temp_folder folder;
    const std::string photo = folder.file("photo.tif");
    write_photo(photo);
    desktop_program program;
    ASSERT_TRUE(start_desktop_program(&program, folder.path, {photo}));
    const std::string frame_window = find_program_window(program, "Lumora 8.0.582");
    ASSERT_FALSE(frame_window.empty());
    EXPECT_TRUE(wait_until_idle(program));
    const screen_rect frame = get_screen_rect(frame_window);
    ASSERT_GE(frame.x, 0);
    const std::string frame_png = test_output_path("screenshots/hue_saturation_frame.png");
    ASSERT_TRUE(take_screenshot(frame_png));
    const int bar_top = menu_bar_top(frame_png, frame);
    ASSERT_GE(bar_top, 0);
    const auto titles = title_columns(frame_png, frame, bar_top);
    ASSERT_EQ(titles.size(), 5u);
    const program_frame pf{frame_window, frame, bar_top, titles};
    // Batch, Blur, Color; in Color, Hue Saturation is the ninth.
    const std::string window =
        open_from_menu(program, pf, "Transformation",
                       "Down Down Down Right Home Down Down Down Down Down Down Down Down", "Hue Saturation");
    ASSERT_FALSE(window.empty()) << "the Hue Saturation window opened";
    EXPECT_TRUE(wait_until_idle(program));
    const screen_rect box = get_screen_rect(window);
    ASSERT_GE(box.x, 0);
    const std::string png = test_output_path("screenshots/hue_saturation_window.png");
    ASSERT_TRUE(take_screenshot(png));
    const std::vector<screen_rgb> area = screenshot_pixels(png, box.x, box.y, box.width, box.height);
    ASSERT_FALSE(area.empty());
    const int rows = int(area.size()) / box.width;

    // Empty cells are gray outlines: darker than the window's gray, around the wheel.
    int outlines = 0;
    for (const screen_rgb &c : area)
        outlines += c.r == c.g && c.g == c.b && c.r >= 90 && c.r <= 120;
    ASSERT_GT(outlines, 200) << "gray outlines of the empty cells";
    // The histogram's light area lies under the wheel, whose square is the column's width and
    // centred in it: the wheel's centre lies half the client width above the histogram.
    int histogram_top = -1;
    for (int y = 0; y < rows && histogram_top < 0; y++)
    {
        int light = 0;
        for (int x = box.width / 4; x < box.width * 3 / 4; x++)
        {
            const screen_rgb &c = area[size_t(y * box.width + x)];
            light += c.r == c.g && c.g == c.b && c.r >= 170;
        }
        if (light >= box.width / 2 * 9 / 10 && y > box.width / 2)
            histogram_top = y;
    }
    ASSERT_GT(histogram_top, 0) << "the histogram under the wheel";
    // The wheel is centred in the column; along its middle the outlines of the red cells mark
    // its top and those of the cyan cells its bottom.
    const double cx = box.width / 2.0;
    auto outline_row = [&](int y)
    {
        for (int x = int(cx) - 2; x <= int(cx) + 2; x++)
        {
            const screen_rgb &c = area[size_t(y * box.width + x)];
            if (c.r == c.g && c.g == c.b && c.r >= 60 && c.r <= 122)
                return true;
        }
        return false;
    };
    // Upward from the histogram: the cells stand close together, the wheel ends at a gap.
    int wheel_bottom = histogram_top - 1, wheel_top = -1;
    while (wheel_bottom > 0 && !outline_row(wheel_bottom))
        wheel_bottom--;
    for (int y = wheel_bottom, gap = 0; y > 0 && gap < 8; y--)
        if (outline_row(y))
            wheel_top = y, gap = 0;
        else
            gap++;
    ASSERT_GT(wheel_bottom, wheel_top);
    const double cy = (wheel_top + wheel_bottom) / 2.0;
    // The pale blue cell drawn at its full brightness, near the centre.
    double blue_x = 0, blue_y = 0;
    int blue = 0;
    const int near = box.width / 8;
    for (int y = std::max(0, int(cy) - near); y < std::min(rows, int(cy) + near); y++)
        for (int x = int(cx) - near; x < int(cx) + near; x++)
        {
            const screen_rgb &c = area[size_t(y * box.width + x)];
            if (c.r >= 236 && c.r <= 242 && c.g >= 242 && c.g <= 249 && c.b >= 253)
                blue_x += x, blue_y += y, blue++;
        }
    ASSERT_GT(blue, 3) << "the pale blue cell is lit near the centre " << cx << "," << cy << " in " << box.x << ","
                       << box.y << " " << box.width << "x" << box.height;
    const double dx = blue_x / blue - cx, dy = blue_y / blue - cy;
    // Screen directions from the centre: blue down-left, cyan straight down.
    const double to_blue = std::acos((dx * -0.8660254 + dy * 0.5) / std::hypot(dx, dy));
    const double to_cyan = std::acos(dy / std::hypot(dx, dy));
    EXPECT_LT(to_blue, to_cyan) << "the ring-1 cell lies nearer blue than cyan (" << dx << ", " << dy << ")";

    // A probe drag across the photo's greens, then OK.
    const int image_x = frame.x + frame.width / 2, image_y = frame.y + frame.height / 2;
    run_tool_output("xdotool mousemove " + std::to_string(image_x) + " " + std::to_string(image_y) +
                    " mousedown 1 mousemove_relative --sync 30 5 mousemove_relative --sync 30 5 mouseup 1");
    EXPECT_TRUE(wait_until_idle(program));
    ASSERT_TRUE(take_screenshot(test_output_path("screenshots/hue_saturation_after_probe.png")));
    activate_and_run(window, "key Return");
    // OK runs the whole photo before it writes the line: wait for the line itself.
    std::string line;
    EXPECT_TRUE(wait_until(
        [&]
        {
            line = find_settings_line(folder.path, "Previous.hue saturation");
            return !line.empty();
        }));
    ASSERT_FALSE(line.empty()) << "OK wrote the Previous settings";
    EXPECT_NE(line.find("n_selection1 103 selection1"), std::string::npos) << line;
}
