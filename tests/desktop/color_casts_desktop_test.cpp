// The Color Balance, Negative, Primaries, Remap and Zones windows opened from Transformation > Color of
// the running program on a photo, each kept as a screenshot, checked for what it draws, and
// closed again by Escape.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_pictures.h"
#include "tests/support/test_output.h"

namespace
{

// A photo with a warm cast over smooth colours.
void write_cast_photo(const std::string &path)
{
    // Pixels are written as B, G, R. Blue runs 0 to 200 down the picture, green 40 to 220 across
    // it and red climbs from 60 along the diagonal, so no channel is flat.
    write_test_bmp(path, 320, 240,
                   [&](int x, int y, uint8_t *px)
                   {
                       px[0] = uint8_t(y * 200 / 239);
                       px[1] = uint8_t(40 + x * 180 / 319);
                       // The clamp matters from x + y = 428 on: the far corner gives 60 + 558 *
                       // 255 / 559 = 314, which would wrap to 58 in a byte and turn the brightest
                       // red dark.
                       px[2] = uint8_t(std::min(255, 60 + (x + y) * 255 / 559));
                   });
}

int count_pixels(const std::vector<screen_rgb> &area, const std::function<bool(const screen_rgb &)> &match)
{
    int n = 0;
    for (const screen_rgb &c : area)
        n += match(c);
    return n;
}

} // namespace

TEST(color_casts_desktop, each_window_opens_from_the_color_menu_and_draws_its_parts)
{
    temp_folder folder;
    const std::string picture = folder.file("photo.bmp");
    write_cast_photo(picture);
    desktop_program program;
    program_frame pf;
    ASSERT_EQ(start_program_frame(&program, folder.path, {picture}, "color_casts_frame", &pf), "");

    auto red = [](const screen_rgb &c) { return c.r > 200 && c.g < 60 && c.b < 60; };
    auto green = [](const screen_rgb &c) { return c.g > 200 && c.r < 60 && c.b < 60; };
    auto blue = [](const screen_rgb &c) { return c.b > 200 && c.r < 60 && c.g < 60; };
    // The grid is matched by its exact grey, while the line colours above leave room for blended
    // edges.
    auto grid = [](const screen_rgb &c) { return c.r == 160 && c.g == 160 && c.b == 160; };
    // The spread between the strongest and weakest channel is 0 for any grey, so plain window
    // surfaces add nothing to this count.
    auto colourful = [](const screen_rgb &c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) > 120; };
    struct menu_window
    {
        const char *title;
        const char *file; // the screenshots' name
        // A negative value means Home, the first item, instead of End.
        int ups;          // from the end of Color: Zones is the last
        std::vector<std::pair<const char *, std::function<bool(const screen_rgb &)>>> parts;
    };
    const std::vector<menu_window> windows = {
        {"Color Balance",
         "balance",
         -1,
         {{"red line", red}, {"green line", green}, {"blue line", blue}, {"grid", grid}}},
        {"Color Negative", "negative", 8, {}},
        {"Primaries", "primaries", 7, {{"chromaticity diagram", colourful}}},
        {"Color Remap", "remap", 6, {}},
        {"Color Zones", "zones", 0, {}},
    };
    for (const menu_window &m : windows)
    {
        // Batch, Blur, Color; Balance is Color's first item.
        std::string keys = "Down Down Down Right";
        // Color Remap, with 6 ups, gets "Down Down Down Right End" and six "Up"; Color Balance,
        // with -1, gets "Home" and the loop below adds nothing.
        keys += m.ups < 0 ? " Home" : " End";
        for (int i = 0; i < m.ups; i++)
            keys += " Up";
        const std::string window =
            open_from_menu(program, pf, 2, keys, m.title,
                           test_output_path(std::string("screenshots/color_casts_menu_") + m.file + ".png"));
        ASSERT_FALSE(window.empty()) << m.title << " opened from the menu";
        // Drawing has to settle before the screenshot, or the pixel counts below could see a
        // half-painted window.
        EXPECT_TRUE(wait_until_idle(program));
        const screen_rect box = get_screen_rect(window);
        ASSERT_GE(box.x, 0) << m.title;
        const std::string png = test_output_path(std::string("screenshots/color_casts_window_") + m.file + ".png");
        ASSERT_TRUE(take_screenshot(png));
        // Only the window's own rectangle is counted, which keeps the colours of the frame around
        // it out of the totals.
        const std::vector<screen_rgb> area = screenshot_pixels(png, box.x, box.y, box.width, box.height);
        // For the windows with an empty parts list this is the only check on what they draw.
        EXPECT_GT(count_pixels(area, [](const screen_rgb &c) { return c.dark(); }), 200) << m.title;
        for (const auto &[name, match] : m.parts)
            EXPECT_GT(count_pixels(area, match), 40) << m.title << " draws its " << name;
        // The title is anchored at both ends so that a longer title containing it does not match.
        // The window has to be gone before the next round sends its menu keys.
        EXPECT_TRUE(close_with_escape(program, window, std::string("^") + m.title + "$"))
            << m.title << " closed by Escape";
    }
    stop_desktop_program(&program);
}
