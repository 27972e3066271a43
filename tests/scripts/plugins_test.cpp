// Outside editors: which are found, how one is started on the saved file and what comes back,
// and the folders dialog.
#include "scripts/plugins.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "controls/control_messages.h"
#include "files/bmp.h"
#include "files/file_dialogs.h"
#include "files/file_road_hooks.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/paths.h"
#include "foundation/preferences.h"
#include "foundation/session.h"
#include "foundation/strings.h"
#include "image/current_image.h"
#include "image/image_tree.h"
#include "platform/backend/headless.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_output.h"

namespace
{

std::vector<std::u16string> plugin_dialog_titles;
std::vector<std::u16string> plugin_dialog_answers; // in order; none left: cancel

// Stands in for the file and folder dialogs. The title is recorded before the answer is looked up,
// so a cancelled dialog is counted too. Returns true for cancel.
bool answer_plugin_dialog(const char16_t *title, char16_t *path, size_t)
{
    plugin_dialog_titles.push_back(title);
    if (plugin_dialog_answers.empty())
        return true;
    copy_text(plugin_dialog_answers.front().c_str(), path, 260);
    plugin_dialog_answers.erase(plugin_dialog_answers.begin());
    return false;
}

void write_program(const std::string &path, const std::string &script)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary, closed at the end of this statement, so the file is whole before
    // its mode is set.
    std::ofstream(path) << script;
    // The programs are shell scripts under .exe names; without the execute bit they couldn't be
    // started.
    chmod(path.c_str(), 0755);
}

struct plugins_test : ::testing::Test
{
    temp_folder folder;
    message_capture messages;
    // This copy and the next are made before the constructor body runs, so they hold the state
    // from before the test.
    session_state_record saved_session = session;
    preferences_record saved_preferences = preferences;

    plugins_test()
    {
        set_settings_folder(folder.wide_file("settings").c_str());
        create_image_root();
        file_hooks = {};
        file_dialog_answer_hook = answer_plugin_dialog;
        plugin_dialog_titles.clear();
        plugin_dialog_answers.clear();
        preferences.bmp_options.ask = 1;
        preferences.bmp_options.script = 0;
    }
    ~plugins_test() override
    {
        destroy_image_root();
        // The image went with the tree, so the pointer must not outlive it.
        current_image = nullptr;
        file_dialog_answer_hook = nullptr;
        // The folders dialog test registers local objects as the hook's context, and they are gone
        // by this point.
        headless_set_idle_hook(nullptr, nullptr);
        session = saved_session;
        preferences = saved_preferences;
        // Comes after the session is restored, so the editors marked as installed match the
        // restored folders and not the temporary ones.
        detect_plugins();
    }

    void set_folders(const std::string &nik, const std::string &topaz, const std::string &dxo)
    {
        copy_text(utf8_to_utf16(nik).c_str(), session.nik_folder, 260);
        copy_text(utf8_to_utf16(topaz).c_str(), session.topaz_folder, 260);
        copy_text(utf8_to_utf16(dxo).c_str(), session.dxo_folder, 260);
    }

    // Becomes current_image, so a test can tell by the pointer and the width whether another image
    // was opened in its place.
    image *new_image(int width)
    {
        image *img = nullptr;
        EXPECT_FALSE(create_top_level_image(&img, 0, 0, 0, 0, bypass_top_level, u"New"));
        EXPECT_FALSE(alloc_pixel_buffer(&img->output, pixel_type_rgb24, width, 8, 72));
        current_image = img;
        return img;
    }

    // A Nik 7 Viveza that records its arguments and replaces the file with a 20-pixel-wide edit.
    std::string install_recording_editor()
    {
        pixel_buffer edit{};
        EXPECT_FALSE(alloc_pixel_buffer(&edit, pixel_type_rgb24, 20, 8, 72));
        EXPECT_FALSE(write_bmp_file(folder.wide_file("edit.bmp").c_str(), &edit, false, false));
        free_pixel_buffer(&edit);
        // The script writes the number of its arguments and the first of them on two lines, then
        // copies edit.bmp over the file it was given. Exit code 3 is there so a test can see it
        // come back as a failure.
        write_program(folder.file("nik/bin/Nik 7 Viveza.exe"),
                      "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + folder.file("args.txt") + "'\ncp '" +
                          folder.file("edit.bmp") + "' \"$1\"\nexit 3\n");
        set_folders(folder.file("nik"), "", "");
        // args.txt exists only once the editor has run, which is how a test sees that nothing was
        // started.
        return folder.file("args.txt");
    }
};

TEST_F(plugins_test, detection_sets_exactly_the_editors_present)
{
    write_program(folder.file("nik/Sharpener Pro 3/Sharpener Pro 3 (64-bit)/SHP3OS.exe"), "#!/bin/sh\n");
    write_program(folder.file("nik/bin/Nik 7 Viveza.exe"), "#!/bin/sh\n");
    // The subfolder without its 64-bit folder is not where the editor lives.
    write_program(folder.file("nik/Viveza 2/Viveza 2.exe"), "#!/bin/sh\n");
    write_program(folder.file("topaz/Topaz Photo AI/Topaz Photo AI.exe"), "#!/bin/sh\n");
    write_program(folder.file("dxo/DxO FilmPack 7/dfpv7.exe"), "#!/bin/sh\n");
    // The second row clears the DxO folder after the first found 1772, so detection must also take
    // back what it found earlier.
    const struct
    {
        std::string dxo;
        std::set<int> found;
    } cases[] = {
        {folder.file("dxo"), {1709, 1729, 1754, 1772}},
        {"", {1709, 1729, 1754}},
    };
    for (const auto &c : cases)
    {
        set_folders(folder.file("nik"), folder.file("topaz"), c.dxo);
        detect_plugins();
        std::set<int> found;
        // Goes through a whole range of ids, 1690 to 1789, so an editor found by mistake is seen
        // as well.
        for (int id = 1690; id < 1790; id++)
            if (is_plugin_installed(id))
                found.insert(id);
        EXPECT_EQ(found, c.found);
    }
    char16_t path[path_buffer_size];
    ASSERT_FALSE(get_plugin_program_path(1709, path));
    EXPECT_EQ(std::u16string(path), folder.wide_file("nik/Sharpener Pro 3/Sharpener Pro 3 (64-bit)/SHP3OS.exe"));
    // An id that belongs to no editor returns true, as failures do here.
    EXPECT_TRUE(get_plugin_program_path(1740, path));
}

TEST_F(plugins_test, the_editor_gets_the_saved_path_as_one_argument_and_its_edit_opens_as_a_new_image)
{
    const std::string args = install_recording_editor();
    image *img = new_image(12);
    // A name with spaces, quotes, a semicolon and a command substitution. A shell reading it
    // unquoted would split it or run the touch and create x; it must arrive as one argument,
    // character for character.
    const std::string saved = folder.file("a \"quoted\" name; $(touch x).bmp");
    plugin_dialog_answers = {utf8_to_utf16(saved)};
    EXPECT_TRUE(run_plugin(img, 1729)); // the editor's exit code 3
    EXPECT_EQ(read_bytes(args), "1\n" + saved + "\n");
    EXPECT_FALSE(std::filesystem::exists(folder.file("x")));
    ASSERT_NE(current_image, img);
    ASSERT_NE(current_image, nullptr);
    EXPECT_EQ(current_image->output.width, 20);
    EXPECT_EQ(image_root->child_count, 2);
    // The exit code shows in the return value only; no message is given for it.
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(plugins_test, an_editor_that_cannot_start_is_reported_and_the_saved_file_still_opens)
{
    // Names the folder but writes no program there, so the path can be built and the start fails.
    set_folders(folder.file("nik"), "", "");
    image *img = new_image(12);
    const std::string saved = folder.file("plain.bmp");
    plugin_dialog_answers = {utf8_to_utf16(saved)};
    EXPECT_TRUE(run_plugin(img, 1709));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], u"Error: Error executing command:\n\"" +
                                     folder.wide_file("nik/Sharpener Pro 3/Sharpener Pro 3 (64-bit)/SHP3OS.exe") +
                                     u"\" \"" + utf8_to_utf16(saved) + u"\"");
    EXPECT_EQ(image_root->child_count, 2);
    EXPECT_EQ(current_image->output.width, 12);
}

TEST_F(plugins_test, a_cancelled_save_starts_nothing_and_an_unknown_id_is_refused)
{
    const std::string args = install_recording_editor();
    image *img = new_image(12);
    // No answer is queued, so the save dialog is cancelled, which counts as no error: the result
    // is false.
    EXPECT_FALSE(run_plugin(img, 1729));
    EXPECT_EQ(plugin_dialog_titles.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(args));
    EXPECT_EQ(image_root->child_count, 1);

    EXPECT_TRUE(run_plugin(img, 1740));
    EXPECT_EQ(messages.texts, std::vector<std::u16string>{u"Error: Unrecognized plug-in"});
    EXPECT_FALSE(run_plugin(nullptr, 1729));
}

// Stands in for the user at the folders dialog: clicks the folder buttons listed, then a button.
struct folders_answer
{
    std::vector<int> folder_buttons;
    int button = IDOK;
    std::vector<std::u16string> fields;
    HWND last = nullptr;
};

// The order matters: first the folder buttons, whose dialogs are answered from
// plugin_dialog_answers, then the fields while the dialog is still up, and the closing button
// last.
void answer_folders(void *context)
{
    auto *answer = static_cast<folders_answer *>(context);
    HWND dialog = GetActiveWindow();
    if (!dialog || dialog == answer->last)
        return;
    answer->last = dialog;
    if (answer->button == IDOK)
        EXPECT_FALSE(headless_save_png(dialog, screenshot_path("plugin_folders.png").c_str(), true));
    for (int i : answer->folder_buttons)
        SendMessageW(dialog, image_bar_click_message, WPARAM(plugin_folder_bar_id + i), 0);
    for (int i = 0; i < 3; i++)
    {
        char16_t text[path_buffer_size] = {};
        GetDlgItemTextW(dialog, plugin_folder_field_id + i, text, path_buffer_size);
        answer->fields.push_back(text);
    }
    SendMessageW(dialog, WM_COMMAND, WPARAM(answer->button), (LPARAM)GetDlgItem(dialog, answer->button));
}

TEST_F(plugins_test, the_folders_dialog_sets_folders_on_ok_and_warns_only_for_a_missing_folder)
{
    write_program(folder.file("topaz/Topaz Photo AI/Topaz Photo AI.exe"), "#!/bin/sh\n");
    // The Nik folder doesn't exist, Topaz is unset and the DxO folder holds no editor; only the
    // first brings a warning on OK.
    set_folders(folder.file("no nik"), "", folder.file("settings"));
    detect_plugins();
    EXPECT_FALSE(is_plugin_installed(1754));

    // Cancel keeps the folders, even after one was chosen.
    folders_answer cancel{{1}, IDCANCEL, {}, nullptr};
    plugin_dialog_answers = {folder.wide_file("topaz")};
    headless_set_idle_hook(answer_folders, &cancel);
    show_plugin_folders_dialog();
    EXPECT_EQ(plugin_dialog_titles, std::vector<std::u16string>{u"Locate Topaz Folder"});
    EXPECT_EQ(cancel.fields[1], folder.wide_file("topaz"));
    // The field showed the new folder, but the session gets it on OK alone.
    EXPECT_EQ(std::u16string(session.topaz_folder), u"");
    EXPECT_TRUE(messages.texts.empty());

    folders_answer ok{{1}, IDOK, {}, nullptr};
    // Queued again because the first dialog used up its answer.
    plugin_dialog_answers = {folder.wide_file("topaz")};
    headless_set_idle_hook(answer_folders, &ok);
    show_plugin_folders_dialog();
    EXPECT_EQ(ok.fields[0], folder.wide_file("no nik"));
    EXPECT_EQ(std::u16string(session.topaz_folder), folder.wide_file("topaz"));
    // The test doesn't call detect_plugins after OK, so the dialog must have run the detection
    // itself.
    EXPECT_TRUE(is_plugin_installed(1754));
    EXPECT_EQ(messages.texts, std::vector<std::u16string>{u"Warning: Nik plug-in folder not detected"});
}

} // namespace
