/*
 * Checks that one-line settings files are written, read back and refused correctly, down to the
 * exact bytes on disk, and that version mismatches give the right warning. The fixture points the
 * settings folder at a temporary folder, and message_capture collects the texts that would be
 * shown. File dialogs are replaced through file_dialog_answer_hook, which takes scripted paths
 * from dialog_answers. The hook, the answers and the call counter are globals, so a test resets
 * the counter before a scripted run and clears the hook when it is done.
 */
#include <gtest/gtest.h>

#include "files/file_dialogs.h"
#include "foundation/folders.h"
#include "framework/settings_files.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"

namespace
{

struct settings_files_fixture : testing::Test
{
    temp_folder folder;
    void SetUp() override { set_settings_folder(folder.wide().c_str()); }
};

// An empty string stands for the user cancelling. dialog_calls is the index of the next answer, so
// one run can use at most three.
std::u16string dialog_answers[3];
int dialog_calls = 0;

// Returns true for a cancel and false once a path has been chosen, the same sense as the save
// functions, where false is success.
bool answer_dialog(const char16_t *, char16_t *path, size_t)
{
    const std::u16string &answer = dialog_answers[dialog_calls++];
    if (answer.empty())
        return true;
    // The extra element copies the terminating null along with the text.
    std::copy(answer.c_str(), answer.c_str() + answer.size() + 1, path);
    return false;
}

} // namespace

TEST_F(settings_files_fixture, previous_file_has_the_exact_bytes)
{
    const char16_t *line = u"gamma_adjust 0 gamma 1.2 title \u2033Gr\u00fc\u00dfe\u2033";
    ASSERT_FALSE(save_settings_file(line, u"Previous", u"Gamma Adjust", u".gamma adjust", u"Save"));
    // The file starts with the UTF-8 byte order mark, and each quote mark takes three bytes. The
    // literal is broken before the last "e" because a hex escape takes in every hex digit that
    // follows, so \x9F and "e" would merge.
    EXPECT_EQ(read_bytes(folder.file("Gamma Adjust/Previous.gamma adjust")),
              "\xEF\xBB\xBFgamma_adjust 0 gamma 1.2 title \xE2\x80\xB3Gr\xC3\xBC\xC3\x9F"
              "e\xE2\x80\xB3");
    EXPECT_TRUE(has_previous_settings_file(u"Gamma Adjust", u".gamma adjust"));
    EXPECT_FALSE(has_default_settings_file(u"Gamma Adjust", u".gamma adjust"));

    arg_list args;
    ASSERT_EQ(load_settings_file(&args, u"gamma_adjust", u"Previous", u"Gamma Adjust", u".gamma adjust", u"Load"),
              outcome::ok);
    // The tokens are gamma_adjust, 0, gamma, 1.2, title and the quoted word, which arrives without
    // its quote marks.
    ASSERT_EQ(args.count, 6);
    EXPECT_EQ(std::u16string(args.tokens[5]), u"Gr\u00fc\u00dfe");
    free_args(&args);

    // A full disk keeps the old file and is reported as a failure.
    const char16_t *longer =
        u"gamma_adjust 0 gamma 1.2 title \u2033a much longer title than the file size allows\u2033";
    const std::string before = read_bytes(folder.file("Gamma Adjust/Previous.gamma adjust"));
    // The file already there is 47 bytes long, while the longer line needs 85 with its byte order
    // mark, so only the new text runs into the limit of 50.
    EXPECT_EQ(
        write_with_file_size_limit(
            50, [&] { return save_settings_file(longer, u"Previous", u"Gamma Adjust", u".gamma adjust", u"Save"); }),
        limited_write::failed);
    EXPECT_EQ(read_bytes(folder.file("Gamma Adjust/Previous.gamma adjust")), before);
}

TEST_F(settings_files_fixture, wrong_command_empty_file_and_utf16_file)
{
    // Saving does not compare the command with the folder; the mismatch is found on loading.
    ASSERT_FALSE(save_settings_file(u"saturation 0 amount 5", u"Default", u"Gamma Adjust", u".gamma adjust", u""));
    arg_list args;
    message_capture messages;
    EXPECT_EQ(load_settings_file(&args, u"gamma_adjust", u"Default", u"Gamma Adjust", u".gamma adjust", u""),
              outcome::failed);
    EXPECT_EQ(args.count, 0);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], u"Error: Settings file " + folder.wide_file("Gamma Adjust/Default.gamma adjust") +
                                     u" - command line starts with wrong command: saturation");

    write_bytes(folder.file("Gamma Adjust/Empty.gamma adjust"), "\xEF\xBB\xBF   ");
    // A byte order mark followed by blanks holds no command, which is a failure and not an empty
    // success.
    EXPECT_EQ(load_settings_file(&args, u"gamma_adjust", u"Empty", u"Gamma Adjust", u".gamma adjust", u""),
              outcome::failed);

    write_bytes(folder.file("Gamma Adjust/Wide.gamma adjust"),
                std::string("\xFF\xFEg\0a\0m\0m\0a\0_\0a\0d\0j\0u\0s\0t\0 \0"
                            "0\0",
                            30));
    // The file is little-endian UTF-16: two mark bytes and 14 characters of two bytes make the 30
    // passed above. The length is explicit because the text contains null bytes.
    ASSERT_EQ(load_settings_file(&args, u"gamma_adjust", u"Wide", u"Gamma Adjust", u".gamma adjust", u""), outcome::ok);
    EXPECT_EQ(args.count, 2);
    free_args(&args);

    // The second call finds the file already gone and must cope with that.
    clear_default_settings(u"Gamma Adjust", u".gamma adjust");
    clear_default_settings(u"Gamma Adjust", u".gamma adjust");
    EXPECT_FALSE(has_default_settings_file(u"Gamma Adjust", u".gamma adjust"));
}

TEST(settings_version, warns_for_other_versions)
{
    struct
    {
        const char16_t *text;
        double expected;
        const char16_t *message;
    } cases[] = {
        {u"0", 0, nullptr},
        {u"1", 0,
         u"Warning: Saturation file was created for a newer version of Lumora -- some settings may be ignored"},
        {u"0", 1,
         u"Warning: Saturation file was created for an older version of Lumora -- some settings may assigned default "
         u"values"},
        {u"x1", 1, u"Warning: Saturation file has invalid version number"},
    };
    for (auto &c : cases)
    {
        // A new capture for each case keeps the texts of earlier cases out of the comparison.
        message_capture messages;
        check_settings_version(c.text, c.expected, u"Saturation");
        if (c.message)
            EXPECT_EQ(messages.texts, std::vector<std::u16string>{c.message});
        else
            EXPECT_TRUE(messages.texts.empty());
    }
}

TEST_F(settings_files_fixture, save_dialog_corrects_the_extension_and_asks_again)
{
    dialog_calls = 0;
    dialog_answers[0] = folder.wide_file("Gamma Adjust/mine.txt");
    dialog_answers[1] = folder.wide_file("Gamma Adjust/mine.gamma adjust");
    file_dialog_answer_hook = answer_dialog;
    message_capture messages;
    EXPECT_FALSE(save_settings_file(u"gamma_adjust 0", nullptr, u"Gamma Adjust", u".gamma adjust", u"Save"));
    // The .txt answer is refused with a message and the dialog opens again, so both answers are
    // used.
    EXPECT_EQ(dialog_calls, 2);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], u"Error: Gamma Adjust files must have the extension .gamma adjust\nFile: " +
                                     folder.wide_file("Gamma Adjust/mine.txt"));
    EXPECT_EQ(read_bytes(folder.file("Gamma Adjust/mine.gamma adjust")), "\xEF\xBB\xBFgamma_adjust 0");

    dialog_calls = 0;
    dialog_answers[0].clear();
    // A cancelled save returns true, just as a failed one does; only loading has a separate
    // outcome for it.
    EXPECT_TRUE(save_settings_file(u"gamma_adjust 0", nullptr, u"Gamma Adjust", u".gamma adjust", u"Save"));
    file_dialog_answer_hook = nullptr;
}

TEST_F(settings_files_fixture, open_dialog_tells_a_cancel_from_a_failure)
{
    ASSERT_FALSE(save_settings_file(u"gamma_adjust 0", u"Mine", u"Gamma Adjust", u".gamma adjust", u""));
    file_dialog_answer_hook = answer_dialog;
    arg_list args;
    dialog_calls = 0;
    // The answer has no extension, yet the file on disk is Mine.gamma adjust, so loading has to
    // supply it.
    dialog_answers[0] = folder.wide_file("Gamma Adjust/Mine");
    EXPECT_EQ(load_settings_file(&args, u"gamma_adjust", nullptr, u"Gamma Adjust", u".gamma adjust", u"Load"),
              outcome::ok);
    EXPECT_EQ(args.count, 2);

    dialog_calls = 0;
    dialog_answers[0].clear();
    EXPECT_EQ(load_settings_file(&args, u"gamma_adjust", nullptr, u"Gamma Adjust", u".gamma adjust", u"Load"),
              outcome::cancelled);
    EXPECT_EQ(args.count, 0);
    file_dialog_answer_hook = nullptr;
}
