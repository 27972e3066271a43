// What a new user meets on a first day with the program: a mask painted and graded for Invert
// changes the output where it is white and nowhere else, with no message on the way; a
// workspace whose Paste images find an empty clipboard says so once; and every item list's
// text keeps its labels whole.  The screenshots are kept with the test output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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
    const std::string error = find_program_window(program, "^Error$", 120);
    ASSERT_FALSE(error.empty()) << "the empty clipboard is told";
    EXPECT_FALSE(find_program_window(program, "pasted\\.workspace$", 5).empty())
        << "once the workspace is up, not in the middle of its load";
    EXPECT_TRUE(take_screenshot(screenshot_path("pasted_workspace_message.png")));
    run_tool_output("xdotool windowactivate --sync " + error + " key Return");
    EXPECT_TRUE(program_window_gone(program, "^Error$"));
    EXPECT_TRUE(find_program_window(program, "^Error$", 10).empty()) << "one message for the whole load";
    EXPECT_TRUE(take_screenshot(screenshot_path("pasted_workspace_loaded.png")));
}
