// Keys around dialogs as a person types them: letters reach the frame again once the Save
// chooser is left with Escape, and a question box answers the letter its button underlines.
// Escape closes an open drop-down list, then its window, and Image Info; a save cancelled in
// a format's options says nothing; the workspace saved on leaving is proposed as Untitled, and a
// script opened is proposed again, its workspace under its name.
// A transformation window's Before and After captions are kept as a screenshot and must start
// right of their panes' zoom bars.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/desktop_program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{

void write_photo(const std::string &path, const std::string &size)
{
    ASSERT_EQ(run_tool({"convert", "-size", size, "gradient:orange-navy", path}), 0);
}

// Waits until the program has ended by itself.
bool program_ended(desktop_program *program)
{
    if (!wait_until([&] { return waitpid(program->pid, nullptr, WNOHANG) == program->pid; }))
        return false;
    program->pid = -1;
    return true;
}

// Writes a photo of the given size into folder, starts the program on it and waits for its
// frame; empty when either failed.
std::string start_on_photo(desktop_program *program, const temp_folder &folder, const std::string &name = "photo.jpg",
                           const char *size = "320x240")
{
    const std::string photo = folder.file(name);
    write_photo(photo, size);
    if (testing::Test::HasFatalFailure())
        return {};
    // The frame takes keys once it has read the photo and settled.
    return start_program_settled(program, folder.path, {photo});
}

// The text of an open file chooser's name field, selected whole and read through the primary
// selection.
std::string chooser_name(const desktop_program &program, const std::string &chooser)
{
    activate_and_run(chooser, "key ctrl+a");
    if (!wait_until_idle(program))
        return {};
    return run_tool_output("xclip -o -selection primary 2>/dev/null");
}

// The middle of the lowest light grey field of a window (a drop-down box at its foot), in screen
// columns and rows; x < 0 when there is none.
screen_rect lowest_light_field(const std::string &window)
{
    const screen_rect box = get_screen_rect(window);
    const std::string png = test_output_path("screenshots/lowest_light_field.png");
    screen_rect found;
    if (box.x < 0 || !take_screenshot(png))
        return found;
    const std::vector<screen_rgb> area = screenshot_pixels(png, box.x, box.y, box.width, box.height);
    if (area.size() != size_t(box.width) * size_t(box.height))
        return found;
    auto light = [&](int x, int y)
    {
        const screen_rgb &c = area[size_t(y) * size_t(box.width) + size_t(x)];
        return c.r == 192 && c.g == 192 && c.b == 192;
    };
    for (int y = box.height - 1; y >= 0; y--)
        for (int x = 0, start = 0; x <= box.width; x++)
        {
            if (x < box.width && light(x, y))
                continue;
            if (x - start >= 20)
                return {box.x + (start + x) / 2, box.y + y - 3, 1, 1};
            start = x + 1;
        }
    return found;
}

} // namespace

TEST(dialog_keys_desktop, cancelling_a_formats_options_ends_the_save_without_a_word)
{
    temp_folder folder;
    desktop_program program;
    const std::string frame = start_on_photo(&program, folder);
    ASSERT_FALSE(frame.empty());
    activate_and_run(frame, "key ctrl+s");
    const std::string chooser = find_program_window(program, "^Save Image File$");
    ASSERT_FALSE(chooser.empty()) << "the Save dialog";
    ASSERT_TRUE(type_chooser_name(program, chooser, folder.file("x.png")));
    ASSERT_TRUE(accept_chooser(program, chooser));
    const std::string options = find_program_window(program, "^PNG Options$");
    ASSERT_FALSE(options.empty()) << "PNG Options";
    ASSERT_TRUE(close_with_escape(program, options, "^PNG Options$"));
    ASSERT_TRUE(wait_until_idle(program));
    take_screenshot(test_output_path("screenshots/save_cancelled_in_png_options.png"));
    EXPECT_TRUE(find_program_window(program, "^Error$", 0).empty()) << "a cancel reported as an error";
    EXPECT_FALSE(std::filesystem::exists(folder.file("x.png")));
}

TEST(dialog_keys_desktop, escape_and_alt_up_close_an_open_drop_down_list_and_leave_its_window)
{
    temp_folder folder;
    desktop_program program;
    const std::string frame = start_on_photo(&program, folder);
    ASSERT_FALSE(frame.empty());
    const std::string window = open_by_title(program, frame, "Invert");
    ASSERT_FALSE(window.empty()) << "the Invert window";
    ASSERT_TRUE(wait_until_idle(program));
    // Color Space is the drop-down list at the window's foot; its open list is a window of the
    // program's own name.
    const screen_rect box = lowest_light_field(window);
    ASSERT_GE(box.x, 0) << "the Color Space box";
    for (const char *keys : {"Escape", "alt+Up"})
    {
        SCOPED_TRACE(keys);
        activate_and_run(window, "mousemove " + std::to_string(box.x) + " " + std::to_string(box.y) + " click 1");
        ASSERT_FALSE(find_program_window(program, "^lumora$").empty()) << "the open list";
        ASSERT_TRUE(wait_until_idle(program));
        run_tool_output(std::string("xdotool key ") + keys);
        EXPECT_TRUE(program_window_gone(program, "^lumora$")) << "the list stayed open";
        ASSERT_TRUE(wait_until_idle(program));
        take_screenshot(test_output_path(std::string("screenshots/drop_down_closed_with_") + keys + ".png"));
        EXPECT_FALSE(find_program_window(program, "^Invert$", 0).empty()) << "the key closed the window too";
    }
    // With the list closed, Escape cancels the window.
    EXPECT_TRUE(close_with_escape(program, window, "^Invert$"));
}

TEST(dialog_keys_desktop, escape_closes_image_information)
{
    temp_folder folder;
    const std::string photo = folder.file("photo.jpg");
    ASSERT_NO_FATAL_FAILURE(write_photo(photo, "320x240"));
    desktop_program program;
    program_frame pf;
    ASSERT_EQ(start_program_frame(&program, folder.path, {photo}, "image_information_frame", &pf), "");
    const std::string info = open_from_menu(program, pf, "Edit", "Down", "Image Info");
    ASSERT_FALSE(info.empty()) << "Image Info from the Edit menu";
    EXPECT_TRUE(close_with_escape(program, info, "^Image Info$"));
}

TEST(dialog_keys_desktop, saving_the_workspace_on_leaving_proposes_untitled)
{
    temp_folder folder;
    desktop_program program;
    const std::string frame = start_on_photo(&program, folder);
    ASSERT_FALSE(frame.empty());
    activate_and_run(frame, "key alt+F4");
    const std::string box = find_program_window(program, "^Confirm$");
    ASSERT_FALSE(box.empty()) << "the question on leaving";
    ASSERT_TRUE(wait_until_idle(program));
    activate_and_run(box, "key y");
    const std::string chooser = find_program_window(program, "^Save Workspace Script File$");
    ASSERT_FALSE(chooser.empty()) << "the Save dialog of the workspace";
    EXPECT_EQ(chooser_name(program, chooser), "Untitled.workspace");
    take_screenshot(test_output_path("screenshots/workspace_save_proposal.png"));
    // Cancelled, the program stays.
    ASSERT_TRUE(close_with_escape(program, chooser, "^Save Workspace Script File$"));
    EXPECT_FALSE(find_program_window(program, "^Lumora", 0).empty());
}

TEST(dialog_keys_desktop, saving_proposes_the_opened_script_and_its_workspace_beside_it)
{
    temp_folder folder;
    const std::string photo = folder.file("photo.jpg");
    ASSERT_NO_FATAL_FAILURE(write_photo(photo, "320x240"));
    desktop_program program;
    program_frame pf;
    ASSERT_EQ(start_program_frame(&program, folder.path, {photo}, "script_proposals_frame", &pf), "");
    // Script menu: Open Script, Insert Snippet, Save Script with Image Names, without them.
    std::string chooser = open_from_menu(program, pf, "Script", "Down Down Down", "Save Script File");
    ASSERT_FALSE(chooser.empty()) << "the Save dialog of a script";
    EXPECT_EQ(chooser_name(program, chooser), "Untitled.script");
    const std::string script = folder.file("edit.script");
    ASSERT_TRUE(type_chooser_name(program, chooser, script));
    ASSERT_TRUE(accept_chooser(program, chooser));
    ASSERT_TRUE(wait_for_file(script));

    chooser = open_from_menu(program, pf, "Script", "Down", "Load Script File");
    ASSERT_FALSE(chooser.empty()) << "the Open dialog of a script";
    ASSERT_TRUE(type_chooser_name(program, chooser, script));
    ASSERT_TRUE(accept_chooser(program, chooser));
    ASSERT_FALSE(find_program_window(program, "edit\\.script").empty()) << "the title names the script";

    chooser = open_from_menu(program, pf, "Script", "Down Down Down Down", "Save Script File");
    ASSERT_FALSE(chooser.empty()) << "the Save dialog of a script without image names";
    EXPECT_EQ(chooser_name(program, chooser), "edit.script");
    ASSERT_TRUE(close_with_escape(program, chooser, "^Save Script File$"));

    activate_and_run(pf.window, "key alt+F4");
    const std::string box = find_program_window(program, "^Confirm$");
    ASSERT_FALSE(box.empty()) << "the question on leaving";
    ASSERT_TRUE(wait_until_idle(program));
    activate_and_run(box, "key y");
    chooser = find_program_window(program, "^Save Workspace Script File$");
    ASSERT_FALSE(chooser.empty()) << "the Save dialog of the workspace";
    EXPECT_EQ(chooser_name(program, chooser), "edit.workspace");
    take_screenshot(test_output_path("screenshots/workspace_of_a_script_proposal.png"));
    ASSERT_TRUE(close_with_escape(program, chooser, "^Save Workspace Script File$"));
}

TEST(dialog_keys_desktop, letters_reach_the_frame_after_the_save_chooser_is_left_with_escape)
{
    temp_folder folder;
    desktop_program program;
    const std::string frame = start_on_photo(&program, folder);
    ASSERT_FALSE(frame.empty());
    activate_and_run(frame, "key ctrl+s");
    const std::string chooser = find_program_window(program, "^Save Image File$");
    ASSERT_FALSE(chooser.empty()) << "the Save dialog";
    ASSERT_TRUE(close_with_escape(program, chooser, "^Save Image File$"));
    // Typed as a person goes on, to whatever window has the keyboard now.
    run_tool_output("xdotool key n");
    const std::string opened = find_program_window(program, "^(Quick Pick|File New)$");
    take_screenshot(test_output_path("screenshots/letter_after_save_chooser.png"));
    EXPECT_FALSE(opened.empty()) << "the letter opened nothing in the frame";
}

TEST(dialog_keys_desktop, the_exit_question_answers_the_letter_its_button_underlines)
{
    // "&No" of "Save current workspace before exiting?": the letter alone and with Alt.
    for (const char *keys : {"n", "alt+n"})
    {
        SCOPED_TRACE(keys);
        temp_folder folder;
        desktop_program program;
        const std::string frame = start_on_photo(&program, folder);
        ASSERT_FALSE(frame.empty());
        activate_and_run(frame, "key alt+F4");
        const std::string box = find_program_window(program, "^Confirm$");
        ASSERT_FALSE(box.empty()) << "the question on leaving";
        EXPECT_TRUE(wait_until_idle(program));
        take_screenshot(test_output_path(std::string("screenshots/exit_question_") + keys + ".png"));
        activate_and_run(box, std::string("key ") + keys);
        EXPECT_TRUE(program_ended(&program)) << "No leaves without saving the workspace";
    }
}

TEST(pane_captions_desktop, before_and_after_captions_start_right_of_their_zoom_bars)
{
    temp_folder folder;
    desktop_program program;
    const std::string frame =
        start_on_photo(&program, folder, "a photo with a long name from the camera card 0024.jpg", "1200x800");
    ASSERT_FALSE(frame.empty());
    const std::string window = open_by_title(program, frame, "Selective Color Correction");
    ASSERT_FALSE(window.empty()) << "the Selective Color Correction window";
    ASSERT_TRUE(wait_until_idle(program));
    const std::string png = test_output_path("screenshots/before_and_after_captions.png");
    ASSERT_TRUE(take_screenshot(png));

    // The output pane's zoom bar is a solid block on the workspace grey in the frame's right
    // part; its caption is centred in the strip that runs from right of the bar to the frame's
    // right edge, so the grey left of the text is never narrower than the grey right of it.
    const screen_rect box = get_screen_rect(frame);
    ASSERT_GE(box.x, 0);
    const int left = box.x + box.width * 55 / 100, width = box.x + box.width - left, height = box.height / 3;
    const std::vector<screen_rgb> area = screenshot_pixels(png, left, box.y, width, height);
    ASSERT_EQ(area.size(), size_t(width) * size_t(height));
    auto ink = [&](int x, int y)
    {
        const screen_rgb &c = area[size_t(y) * size_t(width) + size_t(x)];
        return !(c.r == 64 && c.g == 64 && c.b == 64);
    };
    auto longest_run = [&](int y)
    {
        std::pair<int, int> best{0, -1};
        for (int x = 0, start = 0; x <= width; x++)
            if (x == width || !ink(x, y))
            {
                if (x - start > best.second - best.first + 1)
                    best = {start, x - 1};
                start = x + 1;
            }
        return best;
    };
    // The lowest such block (the toolbar's buttons above make solid runs too). Text that
    // touches the bar lengthens some of its rows: the bar ends where its shortest row does.
    int bar_top = -1, bar_rows = 0, block_top = -1, block_rows = 0;
    std::pair<int, int> bar{}, block{};
    for (int y = 0; y < height; y++)
    {
        const std::pair<int, int> run = longest_run(y);
        const int length = run.second - run.first + 1;
        if (length >= 60 && block_rows > 0 && run.first == block.first)
            block_rows++, block.second = std::min(block.second, run.second);
        else if (length >= 60 && length <= 300)
            block_top = y, block = run, block_rows = 1;
        else
            block_rows = 0;
        if (block_rows >= 20)
            bar_top = block_top, bar = block, bar_rows = block_rows;
    }
    ASSERT_GE(bar_rows, 20) << "the output pane's zoom bar";
    auto ink_column = [&](int x)
    {
        for (int y = bar_top; y < bar_top + bar_rows; y++)
            if (ink(x, y))
                return true;
        return false;
    };
    int first_text = bar.second + 1;
    while (first_text < width && !ink_column(first_text))
        first_text++;
    // From the right: the frame's edge, the grey right of the text, the text's end.
    int last_text = width - 1;
    while (last_text > first_text && ink_column(last_text))
        last_text--;
    const int edge = last_text + 1;
    while (last_text > first_text && !ink_column(last_text))
        last_text--;
    ASSERT_GT(last_text - first_text, 100) << "the output pane's caption";
    const int grey_left = first_text - bar.second - 1, grey_right = edge - 1 - last_text;
    EXPECT_GE(grey_left, grey_right) << "the caption runs under the zoom bar at " << left + bar.first << ".."
                                     << left + bar.second << ", " << box.y + bar_top << "; text " << left + first_text
                                     << ".." << left + last_text << " frame " << box.x << "," << box.width;
    EXPECT_GE(grey_left, 3);
}
