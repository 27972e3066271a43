/*
 * Checks the commands that load a script or workspace and those that bring back a recent
 * workspace. Each test writes small one-image files into its own temporary folder, which also
 * serves as the settings folder, so the autosaves found are the ones the test put there. The loads
 * return true when they fail or are cancelled; their effect is read back from the image tree,
 * script_state and the collected reports. Questions take their replies from tree_test().answers,
 * set before the call, while an idle hook answers the Recover Workspace dialog.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "controls/control_messages.h"
#include "controls/popup_list.h"
#include "controls/progress_windows.h"
#include "foundation/folders.h"
#include "foundation/pixel_math.h"
#include "foundation/preferences.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "scripts/script_commands.h"
#include "scripts/script_state.h"
#include "scripts/workspace_scripts.h"
#include "tests/scripts/script_fixture.h"
#include "tests/support/temp_folder.h"

namespace
{

struct script_commands_test : script_tree_test
{
    temp_folder folder;
    void SetUp() override
    {
        script_tree_test::SetUp();
        set_settings_folder(folder.wide().c_str());
        std::filesystem::create_directories(folder.file("Workspace Scripts"));
        reset_script_state();
        // The two preferences differ so that a test can tell which one a load obeys: a workspace
        // asks about open images, a script does not.
        preferences.ask_on_script_load = 0;
        preferences.ask_on_workspace_script_load = 1;
    }
};

// The image index and the current_image line both say 4, so the loaded image becomes the current
// one and tests can know it by its caption. The caption goes between ″ marks as it is, so it must
// not hold one.
std::string one_image_workspace(const char *caption)
{
    return std::string("\xEF\xBB\xBFworkspace_script 1.0\r\n\r\nimage index 4 caption ″") + caption +
           "″ parent -1 bypass 0 same_size 0 size_specific 0 n_inputs 0 n_masks 0 command ‴file_open 0 n_files 0‴"
           "\r\nend_image\r\ncurrent_image 4\r\nend\r\n";
}

} // namespace

TEST_F(script_commands_test, recover_entries_follow_their_files_and_ctrl_w_takes_the_autosave)
{
    write_bytes(folder.file("Workspace Scripts/Autosave.workspace"), one_image_workspace("From autosave"));
    write_bytes(folder.file("Workspace Scripts/Autosave3.workspace"), one_image_workspace("Older"));
    write_bytes(folder.file("mine.workspace"), one_image_workspace("Mine"));
    // Entries 2 and 5 are Autosave and Autosave3. Entry 1 follows last_workspace_path, so
    // mine.workspace does not count until that path names it.
    bool expected[recover_entry_count] = {false, false, true, false, false, true, false, false};
    for (int entry = 0; entry < recover_entry_count; entry++)
        EXPECT_EQ(is_recover_entry_available(entry), expected[entry]) << entry;
    copy_text_limited(script_state.last_workspace_path, folder.wide_file("mine.workspace").c_str(), 260);
    EXPECT_TRUE(is_recover_entry_available(1));
    // A file that exists is not enough: with a .txt name entry 1 stays unavailable.
    copy_text_limited(script_state.last_workspace_path, folder.wide_file("mine.txt").c_str(), 260);
    write_bytes(folder.file("mine.txt"), "x");
    EXPECT_FALSE(is_recover_entry_available(1));

    // Nothing open: no question, and the default choice is the autosave.
    EXPECT_FALSE(restore_workspace()) << reported_text();
    ASSERT_TRUE(current_image);
    EXPECT_EQ(std::u16string(current_image->caption), u"From autosave");
    EXPECT_EQ(std::u16string(script_state.current_workspace_path),
              folder.wide_file("Workspace Scripts/Autosave.workspace"));
}

TEST_F(script_commands_test, workspace_load_asks_to_close_and_script_load_does_not)
{
    write_bytes(folder.file("a.workspace"), one_image_workspace("Loaded"));
    top(u"Open");
    tree_test().answers = {IDCANCEL};
    EXPECT_TRUE(load_workspace_script(folder.wide_file("a.workspace").c_str(), false));
    EXPECT_TRUE(reported("Close all images before loading workspace script?"));
    EXPECT_EQ(image_root->child_count, 1);

    // No keeps the open image and loads beside it, so one image becomes two; Cancel above left the
    // count at one.
    tree_test().answers = {IDNO};
    EXPECT_FALSE(load_workspace_script(folder.wide_file("a.workspace").c_str(), false));
    EXPECT_EQ(image_root->child_count, 2);
    // Empties the reports, or the workspace question would still be found when the script load is
    // checked for it.
    reported_text();

    write_bytes(folder.file("b.script"), one_image_workspace("Script"));
    EXPECT_FALSE(load_script(folder.wide_file("b.script").c_str(), false));
    EXPECT_FALSE(reported("Close all images"));
    EXPECT_EQ(image_root->child_count, 3);

    EXPECT_TRUE(load_script(folder.wide_file("none.script").c_str(), false));
    EXPECT_TRUE(reported("Cannot open script file: "));
}

namespace
{

// Answers the Recover Workspace dialog: tries each entry in turn, keeps what the fields show,
// then presses the button.
struct recover_answer
{
    std::vector<int> tries;
    int button = IDOK;
    std::vector<int> shown;
    std::vector<bool> grey;
    std::vector<std::u16string> names, folders;
    std::u16string caption;
    // The dialog already answered; the hook can run again while it is open and must not answer
    // twice.
    HWND last = nullptr;
};

void answer_recover(void *context)
{
    auto *answer = (recover_answer *)context;
    HWND dialog = GetActiveWindow();
    if (!dialog || dialog == answer->last)
        return;
    answer->last = dialog;
    char16_t text[300];
    GetWindowTextW(dialog, text, 300);
    answer->caption = text;
    HWND list = GetDlgItem(dialog, 100);
    const popup_list *box = get_popup_list(list);
    if (!box)
        return;
    for (int entry = 0; entry < box->item_count; entry++)
        answer->grey.push_back(test_bit(box->disabled_items, entry) != 0);
    for (int entry : answer->tries)
    {
        // As the list reports a choice; a grey entry cannot be clicked, but one whose file went
        // after the list opened can still arrive.
        set_popup_list_selection(list, entry);
        SendMessageW(dialog, popup_list_changed_message, 100, entry);
        // Read after the dialog has handled the message, so a refused entry shows the selection
        // the list kept.
        answer->shown.push_back(box->selected);
        GetDlgItemTextW(dialog, 101, text, 300);
        answer->names.push_back(text);
        GetDlgItemTextW(dialog, 102, text, 300);
        answer->folders.push_back(text);
    }
    // A bare id in WPARAM leaves the high word 0, which is BN_CLICKED, so the dialog sees an
    // ordinary button press.
    SendMessageW(dialog, WM_COMMAND, WPARAM(answer->button), (LPARAM)GetDlgItem(dialog, answer->button));
}

} // namespace

TEST_F(script_commands_test, recover_dialog_offers_only_entries_whose_files_exist)
{
    write_bytes(folder.file("Workspace Scripts/Autosave.workspace"), one_image_workspace("From autosave"));
    write_bytes(folder.file("Workspace Scripts/Autosave3.workspace"), one_image_workspace("Older"));
    preferences.ask_on_workspace_script_load = 0;
    recover_answer answer;
    answer.tries = {3, 0, 5};
    headless_set_idle_hook(answer_recover, &answer);
    EXPECT_FALSE(recover_workspace()) << reported_text();
    EXPECT_EQ(answer.caption, u"Recover Workspace");
    EXPECT_EQ(answer.grey, (std::vector<bool>{true, true, false, true, true, false, true, true}))
        << "entries without their file are grey";
    // Autosave 1 and Last Session have no file: the list stays where it was.
    EXPECT_EQ(answer.shown, (std::vector<int>{2, 2, 5}));
    EXPECT_EQ(answer.names.back(), u"Autosave3.workspace");
    EXPECT_EQ(answer.folders.back(), folder.wide_file("Workspace Scripts"));
    ASSERT_TRUE(current_image);
    EXPECT_EQ(std::u16string(current_image->caption), u"Older");
    EXPECT_EQ(script_state.workspace_to_recover, 5);
    EXPECT_EQ(std::u16string(script_state.last_workspace_path), u"") << "recovering is not an explicit load";

    // Cancel loads nothing; Ctrl+W repeats the last choice.
    answer = recover_answer{};
    // The hook still points at this object, now blank again: no entries to try, and last is null
    // in case the new dialog gets the old handle.
    answer.button = IDCANCEL;
    EXPECT_TRUE(recover_workspace());
    EXPECT_EQ(image_root->child_count, 1);
    // The hook holds the address of a local, so it is taken out before the test ends, and the
    // restore below runs without it.
    headless_set_idle_hook(nullptr, nullptr);
    EXPECT_FALSE(restore_workspace());
    EXPECT_EQ(image_root->child_count, 2);
    EXPECT_EQ(std::u16string(current_image->caption), u"Older");
}

TEST_F(script_commands_test, a_workspace_named_from_the_current_folder_loads_hides_its_status_and_keeps_the_folder)
{
    std::filesystem::create_directories(folder.file("ws"));
    write_bytes(folder.file("ws/x.workspace"), one_image_workspace("Relative"));
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(folder.path);
    // The status window must be allowed to appear, or finding it gone afterwards would prove
    // nothing.
    preferences.hide_progress_bars = 0;
    const bool failed = load_workspace_script(u"ws/x.workspace", false);
    const std::filesystem::path after = std::filesystem::current_path();
    // Put back before the checks, since a failed ASSERT leaves the test at once and the current
    // folder belongs to the whole process.
    std::filesystem::current_path(before);
    EXPECT_FALSE(failed) << reported_text();
    ASSERT_TRUE(current_image);
    EXPECT_EQ(std::u16string(current_image->caption), u"Relative");
    EXPECT_EQ(after, std::filesystem::canonical(folder.path));
    // The status popup of the load goes with it.
    EXPECT_EQ(status_window, nullptr);
    // The relative name is stored as a full path, so it still holds once the current folder
    // changes.
    EXPECT_EQ(std::u16string(script_state.current_workspace_path),
              utf8_to_utf16((std::filesystem::canonical(folder.path) / "ws/x.workspace").string()));
}
