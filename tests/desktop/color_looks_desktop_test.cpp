// The colour-look windows (Posterize, Conditional Curve, Filter, Monochrome, Tint, Purple Fringe)
// and the selective-colour ones (Selective Color Correction, Match Reference, Multi Color
// Balance) opened from the Transformation menu of the running program on a photo, each kept as a
// screenshot, checked for what it draws, and closed again by Escape.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "files/bmp.h"
#include "platform/unicode.h"
#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{

// Saturated hues across, darker downwards, with a purple edge on a bright patch for the fringe.
void write_looks_photo(const std::string &path)
{
    pixel_buffer p{};
    ASSERT_FALSE(alloc_pixel_buffer(&p, pixel_type_rgb24, 320, 240, 72));
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
        {
            uint8_t *px = p.rows[y] + 3 * x;
            const int sector = x * 6 / 320, f = (x * 6 % 320) * 255 / 320, shade = 255 - y / 2;
            int rgb[3] = {0, 0, 0};
            const int up = f, down = 255 - f;
            const int table[6][3] = {{255, up, 0},   {down, 255, 0}, {0, 255, up},
                                     {0, down, 255}, {up, 0, 255},   {255, 0, down}};
            for (int k = 0; k < 3; k++)
                rgb[k] = table[sector][k] * shade / 255;
            if (y > 180 && x > 120 && x < 200)
                rgb[0] = rgb[1] = rgb[2] = 250;
            if (y > 180 && (x == 120 || x == 200))
                rgb[0] = 128, rgb[1] = 0, rgb[2] = 255;
            px[0] = uint8_t(rgb[2]), px[1] = uint8_t(rgb[1]), px[2] = uint8_t(rgb[0]);
        }
    ASSERT_FALSE(write_bmp_file(utf8_to_utf16(path).c_str(), &p, false, false));
    free_pixel_buffer(&p);
}

int count_pixels(const std::vector<screen_rgb> &area, const std::function<bool(const screen_rgb &)> &match)
{
    int n = 0;
    for (const screen_rgb &c : area)
        n += match(c);
    return n;
}

} // namespace

TEST(color_looks_desktop, each_window_opens_from_its_menu_and_draws_its_parts)
{
    temp_folder folder;
    const std::string picture = folder.file("photo.bmp");
    write_looks_photo(picture);
    desktop_program program;
    program_frame pf;
    ASSERT_EQ(start_program_frame(&program, folder.path, {picture}, "color_looks_frame", &pf), "");
    const int bar_top = pf.bar_top;
    const int title_x = pf.title_x(2);

    auto colourful = [](const screen_rgb &c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > 150; };
    auto wheel_outside = [](const screen_rgb &c) { return c.r == 64 && c.g == 64 && c.b == 64; };
    auto white = [](const screen_rgb &c) { return c.r > 250 && c.g > 250 && c.b > 250; };
    struct menu_window
    {
        const char *title;
        const char *file; // the screenshots' name
        // After the Transformation title is clicked: Batch, Blur, Color, Geometry, Gradient, Gray,
        // Sharpen, Special Effects, ...; the ungrouped items follow the submenus.
        const char *keys;
        std::vector<std::pair<const char *, std::function<bool(const screen_rgb &)>>> parts;
    };
    const std::vector<menu_window> windows = {
        {"Posterize", "posterize", "Down Down Down Down Down Down Down Down Right End Up Up Up Up Up Up Up", {}},
        {"Conditional Curve", "conditional_curve", "Down Down Down Right Home Down Down Down", {}},
        {"Filter", "filter", "End Up Up Up Up Up Up Up", {}},
        {"Monochrome", "monochrome", "Down Down Down Right Home Down Down Down Down Down Down Down Down Down Down Down Down",
         {}},
        {"Tint", "tint", "Down Down Down Down Down Down Right End Up", {}},
        {"Purple Fringe", "purple_fringe", "Down Down Down Right End Up Up Up Up Up", {}},
        {"Selective Color Correction",
         "selective_color",
         "Down Down Down Right End Up Up",
         {{"colour wheel", colourful}, {"wheel's surround", wheel_outside}, {"wheel's white centre", white}}},
        {"Match Reference", "match_reference", "Down Down Down Right Home Down Down Down Down Down Down Down Down Down Down",
         {}},
        {"Multi Color Balance", "multi_color_balance", "Down Down Down Right End Up Up Up Up Up Up Up Up Up", {}},
    };
    for (const menu_window &m : windows)
    {
        run_tool_output("xdotool mousemove " + std::to_string(title_x) + " " + std::to_string(bar_top + 8) +
                        " click 1");
        pause_ms(1200);
        run_tool_output(std::string("xdotool key --delay 120 ") + m.keys);
        pause_ms(400);
        ASSERT_TRUE(take_screenshot(test_output_path(std::string("screenshots/color_looks_menu_") + m.file + ".png")));
        run_tool_output("xdotool key Return");
        const std::string window = find_program_window(program, std::string("^") + m.title + "$", 20);
        ASSERT_FALSE(window.empty()) << m.title << " opened from the menu";
        pause_ms(1500);
        const screen_rect box = get_screen_rect(window);
        ASSERT_GE(box.x, 0) << m.title;
        const std::string png = test_output_path(std::string("screenshots/color_looks_window_") + m.file + ".png");
        ASSERT_TRUE(take_screenshot(png));
        const std::vector<screen_rgb> area = screenshot_pixels(png, box.x, box.y, box.width, box.height);
        EXPECT_GT(count_pixels(area, [](const screen_rgb &c) { return c.dark(); }), 200) << m.title;
        for (const auto &[name, match] : m.parts)
            EXPECT_GT(count_pixels(area, match), 40) << m.title << " draws its " << name;
        EXPECT_TRUE(close_with_escape(program, window, std::string("^") + m.title + "$")) << m.title << " closed by Escape";
    }
    stop_desktop_program(&program);
}
