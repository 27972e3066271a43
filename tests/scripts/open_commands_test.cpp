/*
 * Runs the open commands with the hooks they call replaced by recorders, so the tests look at what
 * would have been opened and the listed paths need not exist. The file dialog answers with the
 * path in answer, which the tests set beforehand. The choice then goes one of three ways: a lone
 * script is loaded into the image tree, other files go one by one to the opener, and the list
 * command passes its choice on together with the prompt. The fixture puts the recorders in place
 * and restores the openers afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/file_dialogs.h"
#include "foundation/batch_state.h"
#include "foundation/folders.h"
#include "platform/unicode.h"
#include "scripts/batch/file_open_run.h"
#include "scripts/batch/open_commands.h"
#include "tests/scripts/script_fixture.h"
#include "tests/support/temp_folder.h"

namespace
{

std::vector<std::u16string> opened;

outcome record_open(const char16_t *path)
{
    opened.push_back(path);
    return outcome::ok;
}

std::vector<std::u16string> listed;
std::u16string list_prompt;

outcome record_list(const char16_t *paths, const char16_t *prompt)
{
    // Each path is closed by a zero and an empty one ends the list, so a, zero, b, zero, zero
    // gives two entries.
    for (const char16_t *p = paths; *p; p += std::char_traits<char16_t>::length(p) + 1)
        listed.push_back(p);
    list_prompt = prompt;
    return outcome::ok;
}

std::u16string answer;

bool answer_dialog(const char16_t *, char16_t *path, size_t size)
{
    copy_text_limited(path, answer.c_str(), int(size) - 1);
    return answer.empty();
}

struct open_commands_test : script_tree_test
{
    temp_folder folder;
    // Read when the fixture is built, before SetUp puts the recorders in.
    image_file_opener kept_opener = open_image_file_hook;
    file_list_opener kept_list_opener = open_file_list_hook;
    void SetUp() override
    {
        script_tree_test::SetUp();
        set_settings_folder(folder.wide().c_str());
        opened.clear();
        listed.clear();
        open_image_file_hook = record_open;
        open_file_list_hook = record_list;
        file_dialog_answer_hook = answer_dialog;
    }
    void TearDown() override
    {
        open_image_file_hook = kept_opener;
        open_file_list_hook = kept_list_opener;
        file_dialog_answer_hook = nullptr;
        batch_running = 0;
        script_tree_test::TearDown();
    }
};

} // namespace

TEST_F(open_commands_test, open_loads_scripts_and_refuses_them_inside_a_list)
{
    // The capital extension shows that case doesn't matter when a script is recognised.
    write_bytes(folder.file("X.SCRIPT"),
                "script 1.0\r\nimage index 1 caption ″From script″ parent -1 bypass 0 same_size "
                "0 size_specific 0 n_inputs 0 n_masks 0 command ‴file_open 0 n_files 0‴\r\n"
                "end\r\n");
    answer = folder.wide_file("X.SCRIPT");
    EXPECT_EQ(open_file_open(nullptr, 0, nullptr), 0) << reported_text();
    ASSERT_TRUE(current_image);
    EXPECT_EQ(std::u16string(current_image->caption), u"From script");
    EXPECT_TRUE(opened.empty());

    answer.clear();
    EXPECT_EQ(open_file_open(nullptr, 0, nullptr), 1);

    // The script comes second, yet a.jpg isn't opened either: the list is checked as a whole
    // before anything opens.
    std::u16string list = folder.wide_file("a.jpg") + u'\0' + folder.wide_file("X.SCRIPT") + u'\0' + u'\0';
    EXPECT_EQ(open_chosen_files(list.c_str(), false), outcome::cancelled);
    EXPECT_TRUE(reported("Cannot open script files as part of a file list"));
    EXPECT_TRUE(opened.empty());

    list = u"/p/1.jpg" + std::u16string(1, u'\0') + u"/p/2.jpg" + u'\0' + u'\0';
    EXPECT_EQ(open_chosen_files(list.c_str(), false), outcome::ok);
    EXPECT_EQ(opened, (std::vector<std::u16string>{u"/p/1.jpg", u"/p/2.jpg"}));
}

TEST_F(open_commands_test, open_list_makes_one_image_of_the_choice_under_the_prompt)
{
    answer = u"/p/only.jpg";
    char16_t prompt_arg[] = u"prompt", prompt_value[] = u"Pick some";
    char16_t *argv[] = {prompt_arg, prompt_value};
    EXPECT_EQ(open_file_open_list(nullptr, 2, argv), 0) << reported_text();
    EXPECT_EQ(listed, std::vector<std::u16string>{u"/p/only.jpg"});
    EXPECT_EQ(list_prompt, u"Pick some");
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(std::u16string(last_open_folder), u"/p");
}
