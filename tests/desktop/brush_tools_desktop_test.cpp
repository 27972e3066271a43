// The brush tool windows in the running program: Paint, Smudge and the Blur Tool open from the
// Tool menu; a drag with the mouse paints along its path on the pane (Smudge and the Blur Tool
// wear a black stripe down), Ctrl+Z takes the stroke back, and each window closes by Escape.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "files/bmp.h"
#include "platform/unicode.h"
#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{


// A dark blue picture with a black stripe down its middle: white paint stands out, smudging
// and blurring wear the stripe down, and the picture is found on the screen by its colour.
void write_brush_picture(const std::string &path)
{
    pixel_buffer p{};
    ASSERT_FALSE(alloc_pixel_buffer(&p, pixel_type_rgb24, 400, 300, 72));
    for (int y = 0; y < 300; y++)
        for (int x = 0; x < 400; x++)
        {
            uint8_t *px = p.rows[y] + 3 * x;
            const bool stripe = x >= 195 && x < 205;
            px[0] = stripe ? 0 : 160, px[1] = stripe ? 0 : 40, px[2] = stripe ? 0 : 20; // B, G, R
        }
    ASSERT_FALSE(write_bmp_file(utf8_to_utf16(path).c_str(), &p, false, false));
    free_pixel_buffer(&p);
}

bool is_picture_blue(const screen_rgb &c)
{
    return c.b > 120 && c.r < 60 && c.g < 80;
}

bool is_white(const screen_rgb &c)
{
    return c.r > 230 && c.g > 230 && c.b > 230;
}

// The screen box of the picture's blue on a screenshot of the frame.
screen_rect find_picture(const std::string &png, const screen_rect &frame)
{
    const std::vector<screen_rgb> area = screenshot_pixels(png, frame.x, frame.y, frame.width, frame.height);
    screen_rect box;
    int x0 = frame.width, y0 = frame.height, x1 = -1, y1 = -1;
    for (int i = 0; i < int(area.size()); i++)
        if (is_picture_blue(area[size_t(i)]))
        {
            const int x = i % frame.width, y = i / frame.width;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    if (x1 < 0)
        return box;
    box.x = frame.x + x0, box.y = frame.y + y0, box.width = x1 - x0 + 1, box.height = y1 - y0 + 1;
    return box;
}

// White pixels along the middle row of the picture, between its quarter and three quarters.
int white_along_middle(const std::string &png, const screen_rect &picture)
{
    const std::vector<screen_rgb> row =
        screenshot_pixels(png, picture.x + picture.width / 4, picture.y + picture.height / 2, picture.width / 2, 1);
    int n = 0;
    for (const screen_rgb &c : row)
        n += is_white(c);
    return n;
}

// Black pixels along the middle row of the picture.
int black_along_middle(const std::string &png, const screen_rect &picture)
{
    const std::vector<screen_rgb> row =
        screenshot_pixels(png, picture.x, picture.y + picture.height / 2, picture.width, 1);
    int n = 0;
    for (const screen_rgb &c : row)
        n += c.r + c.g + c.b < 30;
    return n;
}

struct brush_desktop
{
    desktop_program program;
    program_frame pf;
    screen_rect frame;
};

// Opens the Tool menu's item (counted from 0) and waits for the window of that title.
std::string open_tool(brush_desktop &d, int item, const std::string &title)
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

void drag_across(const desktop_program &program, const screen_rect &picture)
{
    const int y = picture.y + picture.height / 2;
    const int x0 = picture.x + picture.width / 4, x1 = picture.x + 3 * picture.width / 4;
    std::string command = "xdotool mousemove " + std::to_string(x0) + " " + std::to_string(y) + " mousedown 1";
    for (int x = x0 + 10; x <= x1; x += 10)
        command += " mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.02";
    command += " mouseup 1";
    run_tool_output(command);
    EXPECT_TRUE(wait_until_idle(program));
}

} // namespace

TEST(brush_tools_desktop, paint_drags_paint_and_undo_takes_it_back)
{
    temp_folder folder;
    const std::string picture_path = folder.file("picture.bmp");
    write_brush_picture(picture_path);
    brush_desktop d;
    ASSERT_EQ(start_program_frame(&d.program, folder.path, {picture_path}, "brush_tools_frame", &d.pf), "");
    d.frame = d.pf.frame;
    const std::string frame_window = d.pf.window;

    const std::string paint = open_tool(d, 6, "Paint Tool");
    ASSERT_FALSE(paint.empty()) << "Paint opened from the Tool menu";
    const std::string opened_png = test_output_path("screenshots/brush_paint_window.png");
    ASSERT_TRUE(take_screenshot(opened_png));
    const screen_rect picture = find_picture(opened_png, d.frame);
    ASSERT_GT(picture.width, 100) << "the picture shows on the pane";
    EXPECT_EQ(white_along_middle(opened_png, picture), 0);
    const int stripe = black_along_middle(opened_png, picture);
    EXPECT_GE(stripe, 8) << "the stripe shows";

    drag_across(d.program, picture);
    const std::string painted_png = test_output_path("screenshots/brush_paint_stroke.png");
    ASSERT_TRUE(take_screenshot(painted_png));
    EXPECT_GT(white_along_middle(painted_png, picture), picture.width / 2 - 20) << "the drag painted its path white";

    // Ctrl+Z over the frame takes the stroke back.
    activate_and_run(frame_window, "key ctrl+z");
    EXPECT_TRUE(wait_until_idle(d.program));
    const std::string undone_png = test_output_path("screenshots/brush_paint_undone.png");
    ASSERT_TRUE(take_screenshot(undone_png));
    EXPECT_LT(white_along_middle(undone_png, picture), 10) << "Ctrl+Z took the stroke back";

    EXPECT_TRUE(close_with_escape(d.program, paint, "^Paint Tool$"));

    for (const auto &[item, title] : {std::pair<int, const char *>{9, "Smudge Tool"}, {0, "Blur Tool"}})
    {
        const std::string window = open_tool(d, item, title);
        ASSERT_FALSE(window.empty()) << title << " opened from the Tool menu";
        drag_across(d.program, picture);
        const std::string png = test_output_path(std::string("screenshots/brush_") + title + ".png");
        ASSERT_TRUE(take_screenshot(png));
        EXPECT_LT(black_along_middle(png, picture), stripe) << title << " wore the stripe down along the drag";
        EXPECT_TRUE(close_with_escape(d.program, window, std::string("^") + title + "$")) << title;
    }
    stop_desktop_program(&d.program);
}

namespace
{

// Blue with a black-and-white checker patch on its left: the source tools copy the checker to
// the right along a drag.
void write_source_picture(const std::string &path)
{
    pixel_buffer p{};
    ASSERT_FALSE(alloc_pixel_buffer(&p, pixel_type_rgb24, 400, 300, 72));
    for (int y = 0; y < 300; y++)
        for (int x = 0; x < 400; x++)
        {
            uint8_t *px = p.rows[y] + 3 * x;
            const bool patch = x >= 40 && x < 160 && y >= 90 && y < 210;
            const uint8_t v = ((x / 4) + (y / 4)) % 2 ? 255 : 0;
            px[0] = patch ? v : 160, px[1] = patch ? v : 40, px[2] = patch ? v : 20; // B, G, R
        }
    ASSERT_FALSE(write_bmp_file(utf8_to_utf16(path).c_str(), &p, false, false));
    free_pixel_buffer(&p);
}

// Pixels far from the picture's blue along the middle row of its right half.
int changed_on_right(const std::string &png, const screen_rect &picture)
{
    const std::vector<screen_rgb> row = screenshot_pixels(png, picture.x + picture.width / 2,
                                                          picture.y + picture.height / 2, picture.width / 2 - 4, 1);
    int n = 0;
    for (const screen_rgb &c : row)
        n += std::abs(c.b - 160) + std::abs(c.g - 40) + std::abs(c.r - 20) > 90;
    return n;
}

} // namespace

TEST(brush_tools_desktop, clone_and_detail_set_a_source_and_carry_the_checker)
{
    temp_folder folder;
    const std::string picture_path = folder.file("source.bmp");
    write_source_picture(picture_path);
    brush_desktop d;
    ASSERT_EQ(start_program_frame(&d.program, folder.path, {picture_path}, "source_tools_frame", &d.pf), "");
    d.frame = d.pf.frame;
    const std::string frame_window = d.pf.window;

    for (const auto &[item, title, name] : {std::tuple<int, const char *, const char *>{1, "Clone Tool", "clone"},
                                             {2, "Detail Tool", "detail"}})
    {
        const std::string window = open_tool(d, item, title);
        ASSERT_FALSE(window.empty()) << title << " opened from the Tool menu";
        const std::string opened_png = test_output_path(std::string("screenshots/source_tools_") + name + ".png");
        ASSERT_TRUE(take_screenshot(opened_png));
        const screen_rect picture = find_picture(opened_png, d.frame);
        ASSERT_GT(picture.width, 100) << title << ": the picture shows on the pane";
        EXPECT_EQ(changed_on_right(opened_png, picture), 0);
        // The first press sets the source point on the checker and paints nothing.
        const int y = picture.y + picture.height / 2;
        run_tool_output("xdotool mousemove " + std::to_string(picture.x + picture.width / 4) + " " +
                        std::to_string(y) + " click 1");
        EXPECT_TRUE(wait_until_idle(d.program));
        const std::string source_png = test_output_path(std::string("screenshots/source_tools_") + name + "_source.png");
        ASSERT_TRUE(take_screenshot(source_png));
        EXPECT_LT(changed_on_right(source_png, picture), 6) << title << ": the source press painted nothing";
        // A drag on the right copies from the checker, offset by the source point.
        const int x0 = picture.x + picture.width * 55 / 100, x1 = picture.x + picture.width * 80 / 100;
        std::string command = "xdotool mousemove " + std::to_string(x0) + " " + std::to_string(y) + " mousedown 1";
        for (int x = x0 + 6; x <= x1; x += 6)
            command += " mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.02";
        command += " mouseup 1";
        run_tool_output(command);
        EXPECT_TRUE(wait_until_idle(d.program));
        const std::string stroke_png = test_output_path(std::string("screenshots/source_tools_") + name + "_stroke.png");
        ASSERT_TRUE(take_screenshot(stroke_png));
        EXPECT_GT(changed_on_right(stroke_png, picture), picture.width / 10) << title << " carried the checker";
        EXPECT_TRUE(close_with_escape(d.program, window, std::string("^") + title + "$")) << title;
    }
    stop_desktop_program(&d.program);
}
