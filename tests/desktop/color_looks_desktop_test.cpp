// The colour-look windows (Posterize, Conditional Curve, Filter, Monochrome, Tint, Purple Fringe)
// and the selective-colour ones (Selective Color Correction, Match Reference, Multi Color
// Balance) opened from the Transformation menu of the running program on a photo, each kept as a
// screenshot, checked for what it draws, and closed again by Escape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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
        {"Remove Purple Fringe", "purple_fringe", "Down Down Down Right End Up Up Up Up Up", {}},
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
        const std::string window =
            open_from_menu(program, pf, "Transformation", m.keys, m.title,
                           test_output_path(std::string("screenshots/color_looks_menu_") + m.file + ".png"));
        ASSERT_FALSE(window.empty()) << m.title << " opened from the menu";
        EXPECT_TRUE(wait_until_idle(program));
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

// The windows' own drawings answer the mouse in the running program: Monochrome's tabs bring the
// brightness curve and the colour line, Purple Fringe's hue strip starts green, Multi Color
// Balance shows its curve display and Selective Color its palette strip.
TEST(color_looks_desktop, drawn_parts_show_and_answer_the_mouse)
{
    temp_folder folder;
    const std::string picture = folder.file("photo.bmp");
    write_looks_photo(picture);
    desktop_program program;
    program_frame pf;
    ASSERT_EQ(start_program_frame(&program, folder.path, {picture}, "color_looks_parts_frame", &pf), "");
    const auto shot = [&](const std::string &window, const std::string &name, screen_rect *box)
    {
        *box = get_screen_rect(window);
        const std::string png = test_output_path("screenshots/color_looks_" + name + ".png");
        EXPECT_TRUE(take_screenshot(png)) << name;
        return screenshot_pixels(png, box->x, box->y, box->width, box->height);
    };
    auto near = [](int r, int g, int b)
    {
        return [=](const screen_rgb &c)
        { return std::abs(c.r - r) <= 12 && std::abs(c.g - g) <= 12 && std::abs(c.b - b) <= 12; };
    };
    screen_rect box{};

    // Monochrome: Convert first; the Curve tab (second of four along the bottom) shows the curve
    // control's light plot, the Tint tab the colour line's gradient.
    std::string window = open_by_title(program, pf.window, "Monochrome");
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(wait_until_idle(program));
    const std::vector<screen_rgb> convert = shot(window, "monochrome_convert", &box);
    const int light_before = count_pixels(convert, near(255, 255, 255));
    const int tab_y = box.y + box.height - 16;
    run_tool_output("xdotool mousemove " + std::to_string(box.x + box.width * 3 / 8) + " " + std::to_string(tab_y) +
                    " click 1");
    EXPECT_TRUE(wait_until_idle(program));
    const std::vector<screen_rgb> curve = shot(window, "monochrome_curve_tab", &box);
    EXPECT_GT(count_pixels(curve, near(255, 255, 255)), light_before + 1000) << "the curve's plot shows";
    run_tool_output("xdotool mousemove " + std::to_string(box.x + box.width * 7 / 8) + " " + std::to_string(tab_y) +
                    " click 1");
    EXPECT_TRUE(wait_until_idle(program));
    const std::vector<screen_rgb> tint = shot(window, "monochrome_tint_tab", &box);
    EXPECT_GT(count_pixels(tint, near(64, 64, 64)), count_pixels(convert, near(64, 64, 64)) + 100)
        << "the colour line's dark quarter";
    EXPECT_TRUE(close_with_escape(program, window, "^Monochrome$"));

    // Quick Pick knows it as "Purple Fringe"; its window is titled "Remove Purple Fringe".
    window =
        open_from_menu(program, pf, "Transformation", "Down Down Down Right End Up Up Up Up Up", "Remove Purple Fringe",
                       test_output_path("screenshots/color_looks_drawn_purple_fringe_menu.png"));
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(wait_until_idle(program));
    const std::vector<screen_rgb> fringe = shot(window, "purple_fringe_strip", &box);
    EXPECT_GT(count_pixels(fringe, near(0, 255, 0)), 20) << "the hue strip's green ends";
    EXPECT_GT(count_pixels(fringe, near(255, 0, 255)), 20) << "purple in its middle";
    EXPECT_TRUE(close_with_escape(program, window, "^Remove Purple Fringe$"));

    window = open_by_title(program, pf.window, "Multi Color Balance");
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(wait_until_idle(program));
    const std::vector<screen_rgb> balance = shot(window, "multi_color_balance_curves", &box);
    EXPECT_GT(count_pixels(balance, near(255, 255, 255)), 4000) << "the curve display";
    EXPECT_TRUE(close_with_escape(program, window, "^Multi Color Balance$"));

    window = open_by_title(program, pf.window, "Selective Color Correction");
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(wait_until_idle(program));
    const std::vector<screen_rgb> selective = shot(window, "selective_color_palette", &box);
    EXPECT_GT(count_pixels(selective, near(64, 64, 64)), 200) << "the palette strip's dark edge and the surround";
    // The pointer over the wheel's white centre: the readout line above the wheel shows its hue
    // and saturation (dark text on the window's grey).
    // The wheel's square starts at the first row that is mostly its grey surround.
    int x0 = -1, y0 = -1, x1 = -1;
    for (int y = 0; y < box.height && y0 < 0; y++)
    {
        int n = 0, first = -1, last = -1;
        for (int x = 0; x < box.width; x++)
            if (near(64, 64, 64)(selective[size_t(y * box.width + x)]))
                n++, first = first < 0 ? x : first, last = x;
        if (n > 100)
            x0 = first, x1 = last, y0 = y;
    }
    ASSERT_GT(x1 - x0, 100) << "the wheel's grey surround";
    const int y1 = y0 + (x1 - x0);
    const screen_rect above_wheel{box.x + x0, box.y + y0 - 30, x1 - x0, 26};
    const auto dark = [](const screen_rgb &c) { return c.r < 60 && c.g < 60 && c.b < 60; };
    const int before = count_screen_pixels(test_output_path("screenshots/color_looks_selective_color_palette.png"),
                                           above_wheel, dark);
    run_tool_output("xdotool mousemove " + std::to_string(box.x + (x0 + x1) / 2) + " " +
                    std::to_string(box.y + (y0 + y1) / 2 - 3) + " sleep 0.2 mousemove " +
                    std::to_string(box.x + (x0 + x1) / 2) + " " + std::to_string(box.y + (y0 + y1) / 2));
    EXPECT_TRUE(wait_until_idle(program));
    shot(window, "selective_color_readout", &box);
    EXPECT_GT(count_screen_pixels(test_output_path("screenshots/color_looks_selective_color_readout.png"), above_wheel,
                                  dark),
              before + 30)
        << "the readout shows the hue and saturation under the pointer";
    EXPECT_TRUE(close_with_escape(program, window, "^Selective Color Correction$"));
    stop_desktop_program(&program);
}
