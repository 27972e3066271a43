// What a new user meets on a first day with the program: a mask painted and graded for Invert
// changes the output where it is white and nowhere else, with no message on the way; a
// workspace whose Paste images find an empty clipboard says so once; and every item list's
// text keeps its labels whole.  The screenshots are kept with the test output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{

// The octal escapes of the u"..." literals on a line that eat what follows a NUL: an escape
// that starts with 0 is a NUL (\000, or shorter before a character that is no digit) or a
// list's end mark (value 1); any other value took the label's first digits into the escape.
std::vector<std::string> eaten_labels(const std::string &line)
{
    std::vector<std::string> found;
    for (size_t at = line.find("u\""); at != std::string::npos; at = line.find("u\"", at))
    {
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(line[at - 1])) || line[at - 1] == '_'))
        {
            at += 2;
            continue;
        }
        size_t i = at + 2;
        while (i < line.size() && line[i] != '"')
        {
            if (line[i] != '\\' || i + 1 >= line.size())
            {
                i++;
                continue;
            }
            size_t end = i + 1;
            int value = 0;
            while (end < line.size() && end < i + 4 && line[end] >= '0' && line[end] <= '7')
                value = value * 8 + (line[end++] - '0');
            if (end == i + 1)
            {
                i += 2; // \\, \", \n, \u...: nothing of a NUL
                continue;
            }
            const bool short_before_digit =
                end - i - 1 < 3 && end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]));
            if (line[i + 1] == '0' && ((value != 0 && value != 1) || short_before_digit))
                found.push_back(line.substr(i, std::min<size_t>(12, line.size() - i)));
            i = end;
        }
        at = i + 1;
    }
    return found;
}


// A press, moves a tenth of the way at a time and a release, as a hand drags.
void first_use_drag(int x0, int y0, int x1, int y1)
{
    std::string command = "xdotool mousemove " + std::to_string(x0) + " " + std::to_string(y0) + " sleep 0.3 mousedown 1";
    for (int i = 1; i <= 10; i++)
        command += " sleep 0.1 mousemove " + std::to_string(x0 + (x1 - x0) * i / 10) + " " +
                   std::to_string(y0 + (y1 - y0) * i / 10);
    command += " sleep 0.2 mouseup 1";
    run_tool_output(command);
}

void first_use_click(int x, int y)
{
    run_tool_output("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                    " sleep 0.3 mousedown 1 sleep 0.15 mouseup 1");
}

// Looks until the state shows on the screen (the program moves and lays out its windows
// through the window manager, which it does not wait for).
template<typename F>
bool first_use_wait(F seen)
{
    return wait_until(seen, desktop_wait_seconds, std::chrono::milliseconds(250));
}

// The picture shown at 1:1 in the frame's pane, read from a screenshot: its left, top and
// bottom found from the bright column the mask's white edge gives it.
struct shown_picture
{
    std::vector<screen_rgb> pixels;
    int width = 0, left = -1, top = -1, bottom = -1;
    int at(int x, int y) const { return pixels[size_t(top + y) * size_t(width) + size_t(left + x)].g; }
};

shown_picture read_shown_picture(const std::string &png, const screen_rect &frame)
{
    shown_picture p;
    if (!take_screenshot(png))
        return p;
    p.pixels = screenshot_pixels(png, frame.x, frame.y, frame.width, frame.height);
    p.width = frame.width;
    if (p.pixels.size() != size_t(frame.width) * size_t(frame.height))
        return p;
    // Right of the browser, the first column with a long bright run.
    for (int x = 300; x < frame.width && p.left < 0; x++)
    {
        int first = -1, last = -1;
        for (int y = 100; y < frame.height; y++)
            if (p.pixels[size_t(y) * size_t(frame.width) + size_t(x)].g > 190)
                last = y, first = first < 0 ? y : first;
        if (last - first > 300)
            p.left = x, p.top = first, p.bottom = last;
    }
    if (p.left + 600 > frame.width || p.top + 400 > frame.height)
        p.left = -1;
    return p;
}

} // namespace

// Slide Show's sizes read "Full Screen", "640x480", ...: no list anywhere lets an escape take a
// label's digits.  The checker itself is tried on the forms that go wrong and those that do not.
TEST(first_use_desktop, no_item_list_escape_takes_a_labels_digits)
{
    const struct
    {
        const char *line;
        size_t eaten;
    } cases[] = {
        {R"(u"Size:\0Full Screen\0640x480\0001024x768\0\u0001")", 1},
        {R"(u"Tile:\0008x8\00016x16\0\u0001")", 0},
        {R"(u"Grid\0001x1\000\001", u"Type:\012-D\0")", 1},
        {R"(u"a\\0640" "\0640")", 0},
        {R"(u"none\08x8\0")", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(eaten_labels(c.line).size(), c.eaten) << c.line;

    int files = 0;
    std::vector<std::string> faults;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(LUMORA_SOURCE_DIR))
    {
        const std::string path = entry.path().string();
        const std::string relative = path.substr(std::string(LUMORA_SOURCE_DIR).size());
        if (relative.rfind("/build", 0) == 0 || relative.rfind("/.", 0) == 0 || !entry.is_regular_file() ||
            (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") ||
            relative == "/tests/desktop/first_use_desktop_test.cpp")
            continue;
        files++;
        std::ifstream in(path);
        std::string line;
        for (int number = 1; std::getline(in, line); number++)
            for (const std::string &escape : eaten_labels(line))
                faults.push_back(relative + ":" + std::to_string(number) + ": " + escape);
    }
    EXPECT_GT(files, 500) << "the sources were found";
    for (const std::string &fault : faults)
        ADD_FAILURE() << fault;
}

// A workspace saved with two Paste images, opened again when the clipboard holds nothing: one
// message names both, after the load has put the workspace up, and the load stops at no
// other.
TEST(first_use_desktop, a_workspace_of_pasted_images_on_an_empty_clipboard_says_so_once)
{
    temp_folder folder;
    const std::string workspace = folder.file("pasted.workspace");
    {
        std::ofstream out(workspace, std::ios::binary);
        out << "\xEF\xBB\xBFworkspace_script 1.0\r\n\r\ntop_level_index 1\r\nautorecalc 1\r\n\r\n";
        for (int index : {1, 2})
            out << "image index " << index << " caption \u2033Paste " << index
                << "\u2033 comment \u2033\u2033 saved_as_pathname \u2033\u2033 saved_on_date \u2033\u2033 "
                   "default_save_as_pathname \u2033\u2033 parent -1 bypass 0 same_size 0 hide_thumbnail 0 "
                   "size_specific 0 breakpoint 0 n_inputs 0 n_masks 0 command \u2034paste\u2034\r\nend_image\r\n\r\n";
        out << "current_image 2\r\nend\r\n";
    }
    desktop_program program;
    ASSERT_TRUE(start_desktop_program(&program, folder.path, {workspace}));
    const std::string error = find_program_window(program, "^Error$");
    ASSERT_FALSE(error.empty()) << "the empty clipboard is told";
    // The message waits for a person: the program is idle with everything it shows drawn.
    ASSERT_TRUE(wait_until_idle(program));
    EXPECT_FALSE(find_program_window(program, "pasted\\.workspace$", 0).empty())
        << "once the workspace is up, not in the middle of its load";
    EXPECT_TRUE(take_screenshot(screenshot_path("pasted_workspace_message.png")));
    activate_and_run(error, "key Return");
    EXPECT_TRUE(program_window_gone(program, "^Error$"));
    ASSERT_TRUE(wait_until_idle(program));
    EXPECT_TRUE(find_program_window(program, "^Error$", 0).empty()) << "one message for the whole load";
    EXPECT_TRUE(take_screenshot(screenshot_path("pasted_workspace_loaded.png")));
}

// A dark photo, Invert, a new mask from the amount control's swatch; the Paint tool strokes
// across the input pane's upper part and the Linear Gradient tool runs white to black across
// it; OK.  The output is inverted along the whole stroke and by the ramp elsewhere, and no
// message came on the way (the brush once asked for an input the image does not have, at
// every dab and every move after it).
TEST(first_use_desktop, a_painted_and_graded_mask_limits_invert)
{
    temp_folder folder;
    const std::string photo = folder.file("dark.png");
    ASSERT_EQ(run_tool_output("convert -size 600x400 xc:'gray(40)' " + photo + " && echo ok"), "ok\n");
    desktop_program program;
    const std::string frame_window = start_program_settled(&program, folder.path, {photo});
    ASSERT_FALSE(frame_window.empty());
    const std::string invert = open_by_title(program, frame_window, "Invert");
    ASSERT_FALSE(invert.empty()) << "the Invert window opened";
    const screen_rect frame = get_screen_rect(frame_window);
    const screen_rect window = get_screen_rect(invert);
    // The mask swatch ends the amount row; "New mask..." is its menu's second item.
    const int swatch_x = window.x + window.width - 22, swatch_y = window.y + 51;
    const screen_rect item{swatch_x + 80, swatch_y + 62, 64, 10};
    const auto item_pixels = [&]
    {
        const std::string png = test_scratch_path("first_use_menu.png");
        std::vector<screen_rgb> pixels;
        if (take_screenshot(png))
            pixels = screenshot_pixels(png, item.x, item.y, item.width, item.height);
        std::remove(png.c_str());
        return pixels;
    };
    const std::vector<screen_rgb> without_menu = item_pixels();
    first_use_click(swatch_x, swatch_y);
    EXPECT_TRUE(first_use_wait(
        [&]
        {
            const std::vector<screen_rgb> now = item_pixels();
            return now.size() == without_menu.size() &&
                   !std::equal(now.begin(), now.end(), without_menu.begin(), [](const screen_rgb &a, const screen_rgb &b)
                               { return a.r == b.r && a.g == b.g && a.b == b.b; });
        }))
        << "the swatch's menu showed";
    EXPECT_TRUE(wait_until_idle(program));
    first_use_click(swatch_x + 112, swatch_y + 67);
    const std::string mask = find_program_window(program, "^Mask$");
    ASSERT_FALSE(mask.empty()) << "the mask window opened";
    const screen_rect bars = get_screen_rect(mask);
    // A message would wait for a person, and the program is idle with it shown.
    const auto no_message = [&] { return wait_until_idle(program) && find_program_window(program, "^Error$", 0).empty(); };

    // A tool is chosen from the third bar row; its panel makes the window taller.  The window
    // then goes right, over the output pane, clear of the input pane the tools draw on.
    const auto choose_tool = [&](int button)
    {
        const screen_rect before = get_screen_rect(mask);
        first_use_click(before.x + 19 + 29 * button, before.y + 95);
        const bool shown = first_use_wait([&] { return get_screen_rect(mask).height > bars.height + 40; });
        run_tool_output("xdotool windowmove " + mask + " " + std::to_string(frame.x + frame.width - 250) + " " +
                        std::to_string(frame.y + 250));
        first_use_wait([&] { return get_screen_rect(mask).x > frame.x + frame.width / 2; });
        return shown;
    };
    // The input pane shows the picture at 1:1.53 from about (312, 265) of the frame's client area.
    ASSERT_TRUE(choose_tool(11)) << "the Paint panel";
    first_use_drag(frame.x + 391, frame.y + 329, frame.x + 641, frame.y + 329);
    EXPECT_TRUE(no_message()) << "painting the stroke";
    EXPECT_TRUE(take_screenshot(screenshot_path("first_use_stroke.png")));
    // The linear gradient replaces the paint panel by a shorter one.
    const int paint_height = get_screen_rect(mask).height;
    first_use_click(get_screen_rect(mask).x + 19 + 29 * 16, get_screen_rect(mask).y + 95);
    ASSERT_TRUE(first_use_wait([&] { return get_screen_rect(mask).height < paint_height; })) << "the gradient panel";
    first_use_drag(frame.x + 331, frame.y + 449, frame.x + 691, frame.y + 449);
    EXPECT_TRUE(no_message()) << "hovering and dragging the gradient after the stroke";
    EXPECT_TRUE(take_screenshot(screenshot_path("first_use_gradient.png")));

    // OK: the pending gradient is kept, both windows go and the frame shows the output at 1:1.
    first_use_click(window.x + 87, window.y + 17);
    EXPECT_TRUE(program_window_gone(program, "^Invert$"));
    EXPECT_TRUE(program_window_gone(program, "^Mask$"));
    shown_picture out;
    first_use_wait([&] { return (out = read_shown_picture(screenshot_path("first_use_output.png"), frame)).left >= 0; });
    ASSERT_GE(out.left, 0) << "the output shows";
    EXPECT_TRUE(no_message());

    // The ramp, on a row below the stroke: inverted (215) at the white end, as it was (40) past
    // the black end, and falling without a step between.
    const int row = 300;
    EXPECT_NEAR(out.at(8, row), 215, 8);
    EXPECT_NEAR(out.at(594, row), 40, 8);
    EXPECT_NEAR(out.at(305, row), 128, 25);
    int rises = 0;
    for (int x = 40; x < 570; x += 10)
        rises += out.at(x + 10, row) > out.at(x, row) + 2;
    EXPECT_EQ(rises, 0);
    // The stroke, dab after dab along its whole length: every column it crosses holds fully
    // inverted pixels near its row, where the ramp alone is darker.
    int gaps = 0;
    for (int x = 140; x <= 490; x += 5)
    {
        int brightest = 0;
        for (int y = 70; y < 130; y++)
            brightest = std::max(brightest, out.at(x, y));
        gaps += brightest < 205;
    }
    EXPECT_EQ(gaps, 0) << "the stroke is kept whole";
    EXPECT_LT(out.at(450, 30), 150) << "above the stroke only the ramp";
}
