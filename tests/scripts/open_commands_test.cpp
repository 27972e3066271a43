#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/file_dialogs.h"
#include "foundation/batch_state.h"
#include "foundation/folders.h"
#include "platform/unicode.h"
#include "scripts/batch/open_commands.h"
#include "tests/scripts/script_fixture.h"
#include "tests/support/temp_folder.h"

namespace
{

std::vector<std::u16string> opened;

int record_open(const char16_t *path)
{
    opened.push_back(path);
    return 0;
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
    void SetUp() override
    {
        script_tree_test::SetUp();
        set_settings_folder(folder.wide().c_str());
        opened.clear();
        open_image_file_hook = record_open;
        file_dialog_answer_hook = answer_dialog;
    }
    void TearDown() override
    {
        open_image_file_hook = nullptr;
        file_dialog_answer_hook = nullptr;
        batch_running = 0;
        script_tree_test::TearDown();
    }
};

} // namespace

TEST_F(open_commands_test, open_loads_scripts_and_refuses_them_inside_a_list)
{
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

    std::u16string list = folder.wide_file("a.jpg") + u'\0' + folder.wide_file("X.SCRIPT") + u'\0' + u'\0';
    EXPECT_EQ(open_chosen_files(list.c_str(), false), 1);
    EXPECT_TRUE(reported("Cannot open script files as part of a file list"));
    EXPECT_TRUE(opened.empty());

    list = u"/p/1.jpg" + std::u16string(1, u'\0') + u"/p/2.jpg" + u'\0' + u'\0';
    EXPECT_EQ(open_chosen_files(list.c_str(), false), 0);
    EXPECT_EQ(opened, (std::vector<std::u16string>{u"/p/1.jpg", u"/p/2.jpg"}));
}
