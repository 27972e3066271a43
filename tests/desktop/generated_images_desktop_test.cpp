// The generated images opened from Transformation > Test Patterns and Special Effects of the
// running program on a picture: each window shows beside its new image, is kept as a screenshot
// and closed by Escape.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "files/bmp.h"
#include "platform/unicode.h"
#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{

void generated_pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void write_generated_picture(const std::string &path)
{
    pixel_buffer p{};
    ASSERT_FALSE(alloc_pixel_buffer(&p, pixel_type_rgb24, 400, 300, 72));
    for (int y = 0; y < 300; y++)
        for (int x = 0; x < 400; x++)
        {
            uint8_t *px = p.rows[y] + 3 * x;
            px[0] = uint8_t(y * 255 / 299), px[1] = 120, px[2] = uint8_t(x * 255 / 399);
        }
    ASSERT_FALSE(write_bmp_file(utf8_to_utf16(path).c_str(), &p, false, false));
    free_pixel_buffer(&p);
}

// The transformation window of that title once processing is over: the progress window shares
// the title but is lower than the window of controls.
std::string find_generated_window(const desktop_program &program, const std::string &title, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    do
    {
        const std::string ids = run_tool_output("xdotool search --all --onlyvisible --pid " +
                                                std::to_string(program.pid) + " --name '" + title + "' 2>/dev/null");
        size_t from = 0;
        while (from < ids.size())
        {
            const size_t to = ids.find('\n', from);
            const std::string id = ids.substr(from, to == std::string::npos ? std::string::npos : to - from);
            from = to == std::string::npos ? ids.size() : to + 1;
            if (!id.empty() && get_screen_rect(id).height > 160)
                return id;
        }
        generated_pause(500);
    } while (std::chrono::steady_clock::now() < end);
    return {};
}

struct generated_window
{
    const char *title;
    const char *keys; // from the Transformation menu's first submenu
    const char *shot;
};

} // namespace

TEST(generated_images_desktop, each_window_opens_from_the_menu)
{
    temp_folder folder;
    const std::string picture = folder.file("picture.bmp");
    write_generated_picture(picture);
    desktop_program program;
    ASSERT_TRUE(start_desktop_program(&program, folder.path, {picture}));
    const std::string frame_window = find_program_window(program, "Lumora 8.0.582");
    ASSERT_FALSE(frame_window.empty());
    generated_pause(1500);
    const screen_rect frame = get_screen_rect(frame_window);
    const std::string frame_png = test_output_path("screenshots/generated_frame.png");
    ASSERT_TRUE(take_screenshot(frame_png));
    const int bar_top = menu_bar_top(frame_png, frame);
    ASSERT_GE(bar_top, 0);
    const auto titles = title_columns(frame_png, frame, bar_top);
    ASSERT_EQ(titles.size(), 5u) << "File, Edit, Transformation, Script, Help";
    // Batch, Blur, Color, Geometry, Gradient, Gray, Sharpen, Special Effects, Split, Test Patterns.
    const std::string effects = "Down Down Down Down Down Down Down Down Right ";
    const std::string patterns = "Down Down Down Down Down Down Down Down Down Down Right ";
    const generated_window windows[] = {
        {"Checkerboard", "Home", "checkerboard"},
        {"Star", "Home Down Down Down Down Down Down Down Down Down Down Down Down", "star"},
        {"Fractal", "Home Down Down Down Down Down Down Down", "fractal"},
        {"Grid", "Home Down Down Down Down Down Down Down Down Down", "grid"},
        {"Starfield", "End Up Up Up", "starfield"},
        {"Texture", "End Up Up", "texture"},
        {"Wave", "End", "wave"},
    };
    for (const generated_window &g : windows)
    {
        SCOPED_TRACE(g.title);
        const bool pattern = std::string(g.title) == "Checkerboard" || std::string(g.title) == "Star";
        run_tool_output("xdotool windowactivate --sync " + frame_window);
        run_tool_output("xdotool mousemove " + std::to_string(frame.x + (titles[2].first + titles[2].second) / 2) +
                        " " + std::to_string(bar_top + 8) + " click 1");
        generated_pause(1200);
        run_tool_output("xdotool key --delay 120 " + (pattern ? patterns : effects) + g.keys + " Return");
        const std::string window = find_generated_window(program, std::string("^") + g.title + "$", 180);
        ASSERT_FALSE(window.empty()) << g.title << " opened from the menu";
        generated_pause(2500);
        const screen_rect box = get_screen_rect(window);
        EXPECT_GT(box.width, 50);
        EXPECT_GT(box.height, 50);
        ASSERT_TRUE(take_screenshot(test_output_path(std::string("screenshots/generated_") + g.shot + ".png")));
        run_tool_output("xdotool windowactivate --sync " + window + " key Escape");
        generated_pause(1500);
        EXPECT_TRUE(find_program_window(program, std::string("^") + g.title + "$", 2).empty());
    }
}
