// Size limits that the window manager keeps: transformation windows dragged by their frame's
// corner in the running program.  Distort never gets smaller than it opens nor taller; Kaleidoscope
// and Swap Channels, without a sizing border, keep their size.  A window without a maximize box
// stays as it is when the window manager is asked to maximize it; Compare, with one, maximizes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"
#include "tests/support/test_pictures.h"

namespace
{

struct limits_hints
{
    int min_width = -1, min_height = -1, max_width = -1, max_height = -1;
};

// The size hints the window gives the window manager, as xprop reads them.
limits_hints read_limits_hints(const std::string &window)
{
    const std::string text = run_tool_output("xprop -id " + window + " WM_NORMAL_HINTS");
    limits_hints h;
    auto pair = [&text](const char *key, int *a, int *b)
    {
        const size_t at = text.find(key);
        if (at != std::string::npos)
            std::sscanf(text.c_str() + at + std::string(key).size(), " %d by %d", a, b);
    };
    pair("minimum size:", &h.min_width, &h.min_height);
    pair("maximum size:", &h.max_width, &h.max_height);
    return h;
}

// The frame the window manager draws around the window: left, right, top, bottom.
void read_limits_frame(const std::string &window, int extents[4])
{
    const std::string text = run_tool_output("xprop -id " + window + " _NET_FRAME_EXTENTS");
    const size_t at = text.find('=');
    extents[0] = extents[1] = extents[2] = extents[3] = 0;
    if (at != std::string::npos)
        std::sscanf(text.c_str() + at + 1, " %d , %d , %d , %d", &extents[0], &extents[1], &extents[2], &extents[3]);
}

// Drags the frame's lower right corner by (dx, dy) as a person does, then moves the window to
// (x, y): the window manager takes the move after the drag, so once the window stands there the
// drag has been dealt with.  The window manager starts a drag on the first motion it sees with the
// button down and sizes the window on the motions after it, taking a burst of motions as one: the
// pointer goes on moving by a pixel about the end point, the program idle between moves, until
// done says the window took the size asked for (at most eight moves).  False when the window did
// not get to (x, y).
bool drag_limits_corner(const desktop_program &program, const std::string &window, int dx, int dy, int x, int y,
                        const std::function<bool()> &done)
{
    const screen_rect r = get_screen_rect(window);
    int e[4];
    read_limits_frame(window, e);
    const int cx = r.x + r.width + e[1] - 2, cy = r.y + r.height + e[3] - 2;
    auto to = [](int px, int py)
    { return "xdotool mousemove --sync " + std::to_string(px) + " " + std::to_string(py); };
    run_tool_output(to(cx, cy) + " mousedown 1 mousemove --sync " + std::to_string(cx + dx / 2) + " " +
                    std::to_string(cy + dy / 2));
    for (int move = 0; move < 8; move++)
    {
        const int off = move % 2 ? 0 : 1;
        run_tool_output(to(cx + dx + off, cy + dy + off));
        if (!wait_until_idle(program) || (!off && done()))
            break;
    }
    run_tool_output(to(cx + dx, cy + dy) + " mouseup 1");
    return move_window(program, window, x, y);
}

// The program started on a small picture in the folder; empty, or what went wrong.
std::string start_on_picture(const temp_folder &folder, desktop_program *program, program_frame *pf,
                             const std::string &frame_name)
{
    const std::string picture = folder.file("photo.bmp");
    write_test_bmp(picture, 320, 240,
                   [](int x, int y, uint8_t *px)
                   {
                       px[0] = uint8_t(x * 255 / 319);
                       px[1] = uint8_t(y * 255 / 239);
                       px[2] = uint8_t((x + y) / 3);
                   });
    return start_program_frame(program, folder.path, {picture}, frame_name, pf);
}

// A double click on the window's title bar, which asks the window manager to toggle its maximized state.
void double_click_title(const std::string &window)
{
    const screen_rect r = get_screen_rect(window);
    int e[4];
    read_limits_frame(window, e);
    run_tool_output("xdotool mousemove --sync " + std::to_string(r.x + r.width / 2) + " " +
                    std::to_string(r.y - e[2] / 2) + " click --repeat 2 --delay 80 1");
}

bool is_maximized(const std::string &window)
{
    return run_tool_output("xprop -id " + window + " _NET_WM_STATE").find("MAXIMIZED") != std::string::npos;
}

// The program idle until done holds, at most eight times over.
bool idle_until(const desktop_program &program, const std::function<bool()> &done)
{
    for (int round = 0; round < 8; round++)
        if (!wait_until_idle(program) || done())
            return done();
    return done();
}

} // namespace

TEST(window_limits_desktop, the_window_manager_keeps_minimum_fixed_height_and_fixed_size)
{
    temp_folder folder;
    desktop_program program;
    program_frame pf;
    ASSERT_EQ(start_on_picture(folder, &program, &pf, "window_limits_frame"), "");

    // Distort: its first size is its minimum and its height also its maximum.
    {
        const std::string window = open_by_title(program, pf.window, "Distort");
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(move_window(program, window, 200, 150));
        const screen_rect first = get_screen_rect(window);
        ASSERT_GT(first.width, 100);
        const limits_hints h = read_limits_hints(window);
        EXPECT_EQ(h.min_width, first.width);
        EXPECT_EQ(h.min_height, first.height);
        EXPECT_EQ(h.max_height, first.height);

        auto width_is = [&window](int width) { return [&window, width] { return get_screen_rect(window).width == width; }; };
        ASSERT_TRUE(drag_limits_corner(program, window, 160, 80, 220, 150, width_is(first.width + 160)));
        ASSERT_TRUE(take_screenshot(test_output_path("screenshots/window_limits_distort_widened.png")));
        screen_rect now = get_screen_rect(window);
        EXPECT_EQ(now.width, first.width + 160) << "it widens";
        EXPECT_EQ(now.height, first.height) << "its height is fixed";

        ASSERT_TRUE(drag_limits_corner(program, window, -360, -200, 200, 150, width_is(first.width)));
        ASSERT_TRUE(take_screenshot(test_output_path("screenshots/window_limits_distort_shrunk.png")));
        now = get_screen_rect(window);
        EXPECT_EQ(now.width, first.width) << "never narrower than it opened";
        EXPECT_EQ(now.height, first.height) << "never lower than it opened";
        EXPECT_TRUE(close_with_escape(program, window, "^Distort$"));
    }

    // Without a sizing border the window keeps the size the program gave it.
    for (const char *title : {"Kaleidoscope", "Swap Channels"})
    {
        const std::string window = open_by_title(program, pf.window, title);
        ASSERT_FALSE(window.empty()) << title;
        ASSERT_TRUE(move_window(program, window, 200, 150)) << title;
        const screen_rect first = get_screen_rect(window);
        const limits_hints h = read_limits_hints(window);
        EXPECT_EQ(h.min_width, first.width) << title;
        EXPECT_EQ(h.max_width, first.width) << title;
        EXPECT_EQ(h.min_height, first.height) << title;
        EXPECT_EQ(h.max_height, first.height) << title;
        ASSERT_TRUE(drag_limits_corner(program, window, 120, 60, 220, 150, [] { return false; })) << title;
        const std::string name = std::string(title) == "Kaleidoscope" ? "kaleidoscope" : "swap_channels";
        ASSERT_TRUE(take_screenshot(test_output_path("screenshots/window_limits_" + name + "_dragged.png")));
        const screen_rect now = get_screen_rect(window);
        EXPECT_EQ(now.width, first.width) << title;
        EXPECT_EQ(now.height, first.height) << title;
        EXPECT_TRUE(close_with_escape(program, window, std::string("^") + title + "$")) << title;
    }
    stop_desktop_program(&program);
}

TEST(window_limits_desktop, a_window_without_a_maximize_box_is_not_maximized)
{
    temp_folder folder;
    desktop_program program;
    program_frame pf;
    ASSERT_EQ(start_on_picture(folder, &program, &pf, "window_maximize_frame"), "");
    {
        const std::string compare = open_by_title(program, pf.window, "Compare");
        ASSERT_FALSE(compare.empty());
        ASSERT_TRUE(move_window(program, compare, 200, 150));
        double_click_title(compare);
        EXPECT_TRUE(idle_until(program, [&] { return is_maximized(compare); })) << "Compare has a maximize box";
        ASSERT_TRUE(take_screenshot(test_output_path("screenshots/window_maximize_compare.png")));
        EXPECT_TRUE(close_with_escape(program, compare, "^Compare$"));
    }
    const std::string distort = open_by_title(program, pf.window, "Distort");
    ASSERT_FALSE(distort.empty());
    ASSERT_TRUE(move_window(program, distort, 200, 150));
    const screen_rect first = get_screen_rect(distort);
    // Distort asked first, the main window after it: once the main window is maximized the
    // window manager has dealt with Distort's request too.
    double_click_title(distort);
    double_click_title(pf.window);
    EXPECT_TRUE(idle_until(program, [&] { return is_maximized(pf.window); })) << "the main window has a maximize box";
    EXPECT_TRUE(idle_until(program,
                           [&]
                           {
                               const screen_rect now = get_screen_rect(distort);
                               return !is_maximized(distort) && now.width == first.width &&
                                      now.height == first.height;
                           }))
        << "Distort has none: " << (is_maximized(distort) ? "maximized, " : "") << get_screen_rect(distort).width
        << " x " << get_screen_rect(distort).height << " where it opened " << first.width << " x " << first.height;
    ASSERT_TRUE(take_screenshot(test_output_path("screenshots/window_maximize_refused.png")));
    EXPECT_TRUE(close_with_escape(program, distort, "^Distort$"));
    stop_desktop_program(&program);
}
