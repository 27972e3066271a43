/*
 * Checks the text that workspaces, scripts and snippets are saved as, and what saving does to
 * files, names and titles. Tests take the fixture's image tree, format it into text_lines or save
 * it to a temporary folder, and compare the result with a golden file, a list of record numbers or
 * fragments of text. Saves that get a null path go to a file chooser, which a hook answers while
 * it notes the name proposed. The hook, the workspace title and script_state are global, so tests
 * set what they depend on before saving.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files/file_dialogs.h"
#include "foundation/folders.h"
#include "platform/unicode.h"
#include "scripts/script_commands.h"
#include "scripts/script_state.h"
#include "scripts/workspace_scripts.h"
#include "tests/scripts/script_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_folder.h"

namespace
{

// Read as raw bytes from the source tree, so line ends and the byte order mark count in the
// comparison too.
std::string golden(const char *name)
{
    return read_bytes(std::string(LUMORA_SOURCE_DIR) + "/tests/scripts/golden/" + name);
}

// File choosers answered with the text the returned string holds; what each proposed is kept.
std::vector<std::u16string> &chooser_proposals()
{
    // Kept in a function because the hook, which captures nothing, has to reach the same list as
    // the tests.
    static std::vector<std::u16string> proposals;
    return proposals;
}

// Installs the hook and returns a reference to the text it will answer with. Assigning through
// that reference changes the answer for the next chooser, so one test can lead several saves to
// different files. Each call starts with no proposals and an empty answer.
std::u16string &answer_choosers()
{
    static std::u16string answer;
    chooser_proposals().clear();
    answer.clear();
    file_dialog_answer_hook = [](const char16_t *, char16_t *path, size_t size)
    {
        // The proposal sits in the same buffer as the answer, so it has to be read before the copy
        // overwrites it.
        chooser_proposals().push_back(path);
        copy_text_limited(path, answer.c_str(), int(size) - 1);
        return false;
    };
    return answer;
}

} // namespace

TEST_F(script_tree_test, workspace_matches_golden_file)
{
    build_fixture();
    temp_folder folder;
    text_lines lines;
    ASSERT_FALSE(format_workspace_script(&lines, u"/work/ws/fixture.workspace"));
    EXPECT_EQ("\xEF\xBB\xBF" + utf16_to_utf8(lines.text), golden("fixture.workspace"));

    // Saving writes the same bytes; only the named path differs.
    std::u16string path = folder.wide_file("deep/w.workspace");
    // The test does not make the folder deep itself, so the save has to create it.
    ASSERT_FALSE(save_workspace_script(path.c_str()));
    std::string saved = read_bytes(folder.file("deep/w.workspace"));
    std::string expected = golden("fixture.workspace");
    // 26 is the length of the golden path being replaced. Only its first occurrence is exchanged.
    expected.replace(expected.find("/work/ws/fixture.workspace"), 26, folder.file("deep/w.workspace"));
    EXPECT_EQ(saved, expected);
}

TEST_F(script_tree_test, saving_a_workspace_proposes_its_own_name_or_untitled)
{
    build_fixture();
    temp_folder folder;
    // The chooser's own folder of workspaces is made under the settings folder.
    set_settings_folder(folder.wide_file("settings").c_str());
    std::u16string &answer = answer_choosers();
    answer = folder.wide_file("trip.workspace");
    // Without a title the first proposal has no name to go by and falls back to Untitled.
    set_workspace_title(nullptr);
    // A new workspace, then the one just saved, whose name the title now shows.
    for (int round = 0; round < 2; round++)
        ASSERT_FALSE(save_workspace_script(nullptr, image_mode_as_stored, true, false, nullptr, nullptr, -1));
    file_dialog_answer_hook = nullptr;
    // The first proposal is a bare name, the second the full path, so the chooser would open where
    // the file was saved.
    EXPECT_EQ(chooser_proposals(),
              (std::vector<std::u16string>{u"Untitled.workspace", folder.wide_file("trip.workspace")}));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.file("trip.workspace")));
}

TEST_F(script_tree_test, saving_a_script_proposes_the_opened_script_or_untitled)
{
    build_fixture();
    temp_folder folder;
    set_settings_folder(folder.wide_file("settings").c_str());
    std::u16string &answer = answer_choosers();
    set_workspace_title(nullptr);
    answer = folder.wide_file("edit.script");
    ASSERT_FALSE(save_script(a, nullptr, image_mode_as_stored, false, nullptr, nullptr, -1));
    // Opened, the script names the workspace: saved again it is proposed where it lies, and the
    // workspace under its name beside it (not as the script, which the chooser would replace).
    ASSERT_FALSE(load_script(answer.c_str(), false)) << reported_text();
    // From here the answer differs from the opened script, which lets the list below tell a
    // proposed name from the one chosen last.
    answer = folder.wide_file("copy.script");
    ASSERT_FALSE(save_script(a, nullptr, image_mode_as_stored, false, nullptr, nullptr, -1));
    answer = folder.wide_file("edit.workspace");
    ASSERT_FALSE(save_workspace_script(nullptr, image_mode_as_stored, true, false, nullptr, nullptr, -1));
    file_dialog_answer_hook = nullptr;
    // The last entry is edit.workspace, not copy.workspace: saving a copy of the script does not
    // rename the workspace, which keeps the name it got when edit.script was opened.
    EXPECT_EQ(chooser_proposals(), (std::vector<std::u16string>{u"Untitled.script", folder.wide_file("edit.script"),
                                                                folder.wide_file("edit.workspace")}));
}

TEST_F(script_tree_test, scripts_hold_the_dependency_chain_and_snippets_the_selection)
{
    build_fixture();
    struct
    {
        image *img;
        const char *heads;
    } cases[] = {{a, "1"}, {blend, "2,1,3"}, {right, "2,1,3,4,6,8"}};
    // The list for right begins with the whole list for blend and goes on with 4, 6 and 8. Numbers
    // 5 and 7 are missing because a script holds only the images its last one depends on.
    for (auto &c : cases)
    {
        text_lines lines;
        ASSERT_FALSE(format_script(c.img, &lines, u"/s.script", 0, u"", nullptr, nullptr, -1));
        EXPECT_EQ(record_heads(lines.text), c.heads);
        // The end line names every top-level image of the workspace.
        EXPECT_NE(lines.text.find(u"\r\n\r\nend 2 1 2\r\n"), std::u16string::npos);
        EXPECT_NE(lines.text.find(u"\r\nscript_directory ″″\r\n"), std::u16string::npos);
    }

    image *t = top(u"T");
    std::vector<image *> steps = chain(t, 4);
    // Step 1 stays unselected between selected steps, so the snippet must skip it although step 2
    // follows from it.
    steps[0]->selected = 1;
    steps[2]->selected = 1;
    steps[3]->selected = 1;
    text_lines lines;
    ASSERT_FALSE(format_snippet(steps[0], &lines, u"/s.snip"));
    // The expected numbers are taken from the images, since their indices depend on how many the
    // fixture made before.
    EXPECT_EQ(record_heads(lines.text), std::to_string(steps[0]->index) + "," + std::to_string(steps[2]->index) + "," +
                                            std::to_string(steps[3]->index));
    std::string text = utf16_to_utf8(lines.text);
    EXPECT_TRUE(text.starts_with(
        "snippet 1.0\r\nLMA_Version ″Lumora 1.2.3″\r\n\r\noriginal_script_pathname ″/s.snip″\r\n\r\n"));
    // A snippet closes with a bare end, without the list of top-level images that a script's end
    // line carries.
    EXPECT_TRUE(text.ends_with("end_image\r\n\r\nend\r\n"));
}

TEST_F(script_tree_test, mode_one_drops_file_names)
{
    build_fixture();
    // Two files, the second one current: the mode has to cut this down to one nameless entry with
    // n_files 1, current 0 and multiple 0, while from_default and the prompt survive.
    replace_text(&b->command_line,
                 u"file_open 0 n_files 2 current 1 from_default 1 multiple 1 prompt ″Pick two″ file1 ″/x″ "
                 u"time1 ″t″ file2 ″/y″ time2 ″t″");
    text_lines lines;
    ASSERT_FALSE(format_script(blend, &lines, u"/s.script", image_mode_without_names, u"", nullptr, nullptr, -1));
    EXPECT_NE(lines.text.find(u"command ‴file_open 0 n_files 1 current 0 from_default 1 multiple 0 prompt ″Pick two″ "
                              u"file1 ″″ time1 ″″‴"),
              std::u16string::npos);
    EXPECT_NE(lines.text.find(u"command ‴file_open 0 n_files 1 current 0 from_default 0 multiple 0 prompt ″Open Image "
                              u"Files″ file1 ″″ time1 ″″‴"),
              std::u16string::npos);
    // Commands that open no file pass through unchanged.
    EXPECT_NE(lines.text.find(u"command ‴count_test 1.0‴"), std::u16string::npos);
}

TEST_F(script_tree_test, side_branch_without_back_link_stops_the_save)
{
    build_fixture();
    image *branch = splitter->children[1];
    // The first child now fills both slots, so the branch still hangs on its parent while the
    // parent no longer lists it. Formatting right has to notice this and fail rather than write a
    // script that lacks a link.
    splitter->children[1] = splitter->children[0];
    text_lines lines;
    EXPECT_TRUE(format_script(right, &lines, u"/s.script", 0, u"", nullptr, nullptr, -1));
    EXPECT_TRUE(reported("Missing back link"));
    // Restored so that the fixture gets back a tree in which each child is listed once.
    splitter->children[1] = branch;
}

TEST_F(script_tree_test, failed_write_keeps_the_previous_workspace)
{
    build_fixture();
    temp_folder folder;
    set_settings_folder(folder.wide().c_str());
    std::u16string path = folder.wide_file("w.workspace");
    ASSERT_FALSE(save_workspace_script(path.c_str()));
    const std::string before = read_bytes(folder.file("w.workspace"));
    // Forty more images make the new text longer than the old file plus 100 bytes, so the write
    // breaks off partway at the limit.
    for (int i = 0; i < 40; i++)
        after(left, u"More");
    EXPECT_EQ(write_with_file_size_limit(before.size() + 100, [&] { return save_workspace_script(path.c_str()); }),
              limited_write::failed);
    // The old bytes must still be there in full, so the save may not write over the existing file
    // before the new text is complete.
    EXPECT_EQ(read_bytes(folder.file("w.workspace")), before);
    EXPECT_EQ(std::filesystem::directory_iterator(folder.path)->path().filename(), "w.workspace");
}

TEST_F(script_tree_test, previous_workspace_keeps_title_and_remembered_path)
{
    build_fixture();
    temp_folder folder;
    set_settings_folder(folder.wide().c_str());
    // Title and remembered path get values that differ from Previous.workspace and from each
    // other, so a save that altered either would show.
    set_workspace_title(u"/mine/a.workspace");
    copy_text_limited(script_state.last_workspace_path, u"/mine/last.workspace", 260);
    save_previous_workspace();
    EXPECT_TRUE(std::filesystem::exists(folder.file("Workspace Scripts/Previous.workspace")));
    EXPECT_EQ(std::u16string(script_state.current_workspace_path), u"/mine/a.workspace");
    EXPECT_EQ(std::u16string(script_state.last_workspace_path), u"/mine/last.workspace");
}

// The program's own Previous.workspace replaces a link at its name; a workspace the user saves by
// name through a link still replaces what the link points at.
TEST_F(script_tree_test, previous_workspace_replaces_a_link_at_its_name)
{
    build_fixture();
    temp_folder folder;
    set_settings_folder(folder.wide().c_str());
    std::filesystem::create_directories(folder.file("Workspace Scripts"));
    const std::string precious = folder.file("precious.txt");
    const std::string previous = folder.file("Workspace Scripts/Previous.workspace");
    {
        // The stream is a temporary, so the text is flushed and the file closed when the statement
        // ends.
        std::ofstream(precious) << "precious";
    }
    ASSERT_EQ(symlink(precious.c_str(), previous.c_str()), 0);
    save_previous_workspace();
    // Unchanged content shows that the save did not write through the link; the next check shows
    // that a plain file now stands in its place.
    EXPECT_EQ(read_bytes(precious), "precious");
    EXPECT_FALSE(std::filesystem::is_symlink(previous));
    EXPECT_FALSE(read_bytes(previous).empty());
    const std::string mine = folder.file("mine.workspace");
    ASSERT_EQ(symlink(precious.c_str(), mine.c_str()), 0);
    ASSERT_FALSE(save_workspace_script(folder.wide_file("mine.workspace").c_str()));
    // Here the reverse holds: the link survives and its target has the new content.
    EXPECT_TRUE(std::filesystem::is_symlink(mine));
    EXPECT_NE(read_bytes(precious), "precious");
}
