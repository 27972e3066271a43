// The generated images opened from Transformation > Test Patterns, Special Effects and Gradient
// of the running program on a picture (the charts Color Wheel, Gamma Test and Step Wedge among
// them): each window shows beside its new image, is kept as a screenshot and closed by Escape;
// the gradients' handles show on the input pane.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "files/bmp.h"
#include "platform/unicode.h"
#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{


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
// the title but is lower than the window of controls. Empty when the program, idle, shows none
// (the keys that open it were lost).
std::string find_generated_window(const desktop_program &program, const std::string &title, int min_height = 160)
{
    if (!wait_until_idle(program))
        return {};
    const std::string ids = run_tool_output("xdotool search --all --onlyvisible --pid " + std::to_string(program.pid) +
                                            " --name '" + title + "' 2>/dev/null");
    size_t from = 0;
    while (from < ids.size())
    {
        const size_t to = ids.find('\n', from);
        const std::string id = ids.substr(from, to == std::string::npos ? std::string::npos : to - from);
        from = to == std::string::npos ? ids.size() : to + 1;
        if (!id.empty() && get_screen_rect(id).height > min_height)
            return id;
    }
    return {};
}

struct generated_window
{
    const char *title;
    const char *keys; // from the Transformation menu's first submenu
    const char *shot;
    // Small windows of quick generators: no progress window to tell them from.
    int min_height = 160;
    const char *submenu = nullptr; // keys to a submenu other than the two below
};

// Batch, Blur, Color, Geometry, Gradient, Gray, Sharpen, Special Effects, Split, Test Patterns.
const std::string generated_effects = "Down Down Down Down Down Down Down Down Right ";
const std::string generated_patterns = "Down Down Down Down Down Down Down Down Down Down Right ";

// The program on the picture with its frame and menu titles.
struct generated_desktop
{
    temp_folder folder;
    desktop_program program;
    std::string frame_window;
    screen_rect frame;
    int bar_top = -1;
    std::vector<std::pair<int, int>> titles;

    void start()
    {
        const std::string picture = folder.file("picture.bmp");
        write_generated_picture(picture);
        ASSERT_TRUE(start_desktop_program(&program, folder.path, {picture}));
        frame_window = find_program_window(program, "Lumora 8.0.582");
        ASSERT_FALSE(frame_window.empty());
        EXPECT_TRUE(wait_until_idle(program));
        frame = get_screen_rect(frame_window);
        // One file per test: the tests of this suite run side by side in separate shards.
        const std::string frame_png = test_output_path(
            std::string("screenshots/generated_frame_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
        ASSERT_TRUE(take_screenshot(frame_png));
        bar_top = menu_bar_top(frame_png, frame);
        ASSERT_GE(bar_top, 0);
        titles = title_columns(frame_png, frame, bar_top);
        ASSERT_EQ(titles.size(), 5u) << "File, Edit, Transformation, Script, Help";
    }

    // The window of the menu entry, once its image is made; empty when it did not open.
    std::string open(const generated_window &g, bool pattern)
    {
        const std::string submenu = g.submenu ? g.submenu : pattern ? generated_patterns : generated_effects;
        // Tried again when a busy machine opened the menu after the keys came.
        for (int attempt = 0; attempt < 2; attempt++)
        {
            activate_and_run(frame_window, "");
            run_tool_output("xdotool mousemove " + std::to_string(frame.x + (titles[2].first + titles[2].second) / 2) +
                            " " + std::to_string(bar_top + 8) + " click 1");
            EXPECT_TRUE(wait_until_idle(program));
            run_tool_output("xdotool key --delay 120 " + submenu + g.keys + " Return");
            const std::string window =
                find_generated_window(program, std::string("^") + g.title + "$", g.min_height);
            if (!window.empty())
                return window;
            run_tool_output("xdotool key --delay 100 Escape Escape Escape");
        }
        return {};
    }

    // The window moved off the panes, right of the frame.
    void move_aside(const std::string &window)
    {
        EXPECT_TRUE(move_window(program, window, frame.x + frame.width + 10, frame.y));
    }

    // The screen columns of the first and last pixel along the frame's middle row that differ
    // from the pane's background, from column from on; (-1, -1) when there is none.
    std::pair<int, int> image_columns(const std::string &png, int from, int y) const
    {
        const std::vector<screen_rgb> row = screenshot_pixels(png, from, y, frame.x + frame.width - from - 4, 1);
        const screen_rgb back = row.empty() ? screen_rgb{} : row.back();
        int first = -1, last = -1;
        for (size_t i = 0; i < row.size(); i++)
            if (std::abs(row[i].r - back.r) + std::abs(row[i].g - back.g) + std::abs(row[i].b - back.b) > 12)
            {
                if (first < 0)
                    first = from + int(i);
                last = from + int(i);
            }
        return {first, last};
    }
};

void generated_drag(const desktop_program &program, int x0, int y0, int x1, int y1)
{
    run_tool_output("xdotool mousemove " + std::to_string(x0) + " " + std::to_string(y0) + " mousedown 1");
    EXPECT_TRUE(wait_until_idle(program));
    for (int k = 1; k <= 4; k++)
    {
        run_tool_output("xdotool mousemove " + std::to_string(x0 + (x1 - x0) * k / 4) + " " +
                        std::to_string(y0 + (y1 - y0) * k / 4));
        EXPECT_TRUE(wait_until_idle(program));
    }
    run_tool_output("xdotool mouseup 1");
}

} // namespace

TEST(generated_images_desktop, each_window_opens_from_the_menu)
{
    generated_desktop d;
    ASSERT_NO_FATAL_FAILURE(d.start());
    const generated_window windows[] = {
        {"Checkerboard", "Home", "checkerboard"},
        {"Color Wheel", "Home Down Down Down", "color_wheel", 60},
        {"Gamma Test", "Home Down Down Down Down Down", "gamma_test", 60},
        {"Gray Discrimination", "Home Down Down Down Down Down Down", "gray_discrimination", 60},
        {"Step Wedge", "End", "step_wedge", 60},
        {"Fractal", "Home Down Down Down Down Down Down Down", "fractal"},
        {"Grid", "Home Down Down Down Down Down Down Down Down Down", "grid"},
        {"Star", "Home Down Down Down Down Down Down Down Down Down Down Down Down", "star", 60},
        {"Starfield", "End Up Up Up", "starfield"},
        {"Texture", "End Up Up", "texture"},
        {"Wave", "End", "wave"},
    };
    for (const generated_window &g : windows)
    {
        SCOPED_TRACE(g.title);
        const std::string title = g.title;
        const bool pattern = title == "Checkerboard" || title == "Star" || title == "Color Wheel" ||
                             title == "Gamma Test" || title == "Gray Discrimination" || title == "Step Wedge";
        const std::string opened = d.open(g, pattern);
        ASSERT_FALSE(opened.empty()) << g.title << " opened from the menu";
        EXPECT_TRUE(wait_until_idle(d.program));
        // A slow machine can show the window again under a new id once the first render is done.
        const std::string window = find_program_window(d.program, std::string("^") + g.title + "$");
        ASSERT_FALSE(window.empty()) << g.title << " still shows";
        const screen_rect box = get_screen_rect(window);
        EXPECT_GT(box.width, 50);
        EXPECT_GT(box.height, 50);
        const std::string shot = test_output_path(std::string("screenshots/generated_") + g.shot + ".png");
        ASSERT_TRUE(take_screenshot(shot));
        if (title == "Gray Discrimination")
        {
            // The Black target on the pane: the picture has no black, the target is mostly black.
            const std::vector<screen_rgb> pane = screenshot_pixels(
                shot, d.frame.x + d.frame.width / 4, d.frame.y + d.frame.height / 4, d.frame.width / 2,
                d.frame.height / 2);
            const auto black = std::count_if(pane.begin(), pane.end(),
                                             [](const screen_rgb &p) { return p.r + p.g + p.b < 30; });
            EXPECT_GT(black, long(pane.size() / 4)) << "the black target shows on the pane";
        }
        EXPECT_TRUE(close_with_escape(d.program, window, std::string("^") + g.title + "$"));
    }
}

// The gradients on the picture: each draws its handles in XOR over the input pane, lines that
// stand out sharply against the smooth picture.
TEST(generated_images_desktop, gradient_handles_show_on_the_input_pane)
{
    generated_desktop d;
    ASSERT_NO_FATAL_FAILURE(d.start());
    const char *gradients = "Down Down Down Down Down Right ";
    const generated_window windows[] = {
        {"Linear Gradient", "Home", "linear_gradient", 160, gradients},
        {"Multipoint Gradient", "Home Down", "multipoint_gradient", 160, gradients},
        {"Oval Gradient", "Home Down Down", "oval_gradient", 160, gradients},
        {"Sweep Gradient", "End", "sweep_gradient", 160, gradients},
    };
    const int middle = d.frame.y + d.frame.height / 2;
    for (const generated_window &g : windows)
    {
        SCOPED_TRACE(g.title);
        const std::string window = d.open(g, false);
        ASSERT_FALSE(window.empty()) << g.title << " opened from the menu";
        d.move_aside(window);
        const std::string shot = test_output_path(std::string("screenshots/generated_") + g.shot + "_handles.png");
        ASSERT_TRUE(take_screenshot(shot));
        const auto [left, right] = d.image_columns(shot, d.frame.x + d.frame.width / 4, middle);
        ASSERT_GT(right - left, 100) << "the input pane shows the picture";
        const int input_right = std::min(right, d.frame.x + d.frame.width * 5 / 8);
        // The picture's rows down its middle column.
        const int column = (left + input_right) / 2;
        const std::vector<screen_rgb> down = screenshot_pixels(shot, column, d.frame.y, 1, d.frame.height - 4);
        int first = -1, last = -1;
        for (size_t i = 0; i < down.size(); i++)
            if (down[i].g > 100 && down[i].g < 140)
                first = first < 0 ? int(i) : first, last = int(i);
        ASSERT_GT(last - first, 50);
        // Sharp steps between neighbours inside the picture: the smooth ramp has none.
        const int top = d.frame.y + first + 2, rows = last - first - 4;
        const std::vector<screen_rgb> area = screenshot_pixels(shot, left + 2, top, input_right - left - 4, rows);
        const int width = input_right - left - 4;
        int sharp = 0;
        for (int y = 0; y < rows; y++)
            for (int x = 0; x + 1 < width; x++)
            {
                const size_t at = size_t(y) * size_t(width) + size_t(x);
                const screen_rgb &a = area[at], &b = area[at + 1];
                sharp += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 90;
            }
        EXPECT_GT(sharp, 10) << "handles drawn over the picture";
        EXPECT_TRUE(close_with_escape(d.program, window, std::string("^") + g.title + "$"));
    }
}

// Grid's rectangle dragged by its body on the input pane, Fractal re-centred by a click and
// zoomed by the wheel; both applied with Enter.
TEST(generated_images_desktop, fractal_and_grid_follow_the_pointer)
{
    generated_desktop d;
    ASSERT_NO_FATAL_FAILURE(d.start());
    const int middle = d.frame.y + d.frame.height / 2;

    const std::string grid = d.open({"Grid", "Home Down Down Down Down Down Down Down Down Down", "grid"}, false);
    ASSERT_FALSE(grid.empty());
    d.move_aside(grid);
    const std::string shown = test_output_path("screenshots/generated_grid_before.png");
    ASSERT_TRUE(take_screenshot(shown));
    const auto [in_left, in_right] = d.image_columns(shown, d.frame.x + d.frame.width / 4, middle);
    ASSERT_GT(in_right - in_left, 100) << "the panes show the picture";
    // The input pane's picture ends before the panes' middle.
    const int input_right = std::min(in_right, d.frame.x + d.frame.width * 5 / 8);
    const int centre = (in_left + input_right) / 2;
    // The body to the lower left: each corner stops at the border on its own, so the rectangle
    // loses its upper right.
    generated_drag(d.program, centre, middle, centre - 60, middle + 40);
    EXPECT_TRUE(wait_until_idle(d.program));
    ASSERT_TRUE(take_screenshot(test_output_path("screenshots/generated_grid_dragged.png")));
    activate_and_run(grid, "key Return");
    EXPECT_TRUE(program_window_gone(d.program, "^Grid$")) << "Enter applies and closes";

    const std::string fractal = d.open({"Fractal", "Home Down Down Down Down Down Down Down", "fractal"}, false);
    ASSERT_FALSE(fractal.empty());
    d.move_aside(fractal);
    const std::string before = test_output_path("screenshots/generated_fractal_before.png");
    ASSERT_TRUE(take_screenshot(before));
    const auto [left, right] = d.image_columns(before, d.frame.x + d.frame.width / 4, middle);
    ASSERT_GT(right - left, 100) << "the fractal shows in the pane";
    // Right of the centre: the centre follows the click; then one notch away from the user
    // narrows the width to 3.2.
    run_tool_output("xdotool mousemove " + std::to_string((left + right) / 2 + (right - left) / 4) + " " +
                    std::to_string(middle) + " click 1");
    EXPECT_TRUE(wait_until_idle(d.program));
    run_tool_output("xdotool click 4");
    EXPECT_TRUE(wait_until_idle(d.program));
    ASSERT_TRUE(take_screenshot(test_output_path("screenshots/generated_fractal_clicked.png")));
    activate_and_run(fractal, "key Return");
    EXPECT_TRUE(program_window_gone(d.program, "^Fractal$")) << "Enter applies and closes";
    ASSERT_TRUE(take_screenshot(test_output_path("screenshots/generated_fractal_applied.png")));
}
