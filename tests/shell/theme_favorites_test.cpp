/*
 * Exercises the reading, writing and default values of themes and favorites, and the reader of the
 * version file, on real files in a temporary folder. The fixture points the settings folder there
 * and resets the session, so a load of the defaults finds only what the test wrote. The loaders
 * and writers return true on failure, hence EXPECT_FALSE for success. Theme, favorites and session
 * are global, so the theme and favorites tests begin by loading or resetting what they check.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "files/file_dialogs.h"
#include "foundation/folders.h"
#include "shell/favorites.h"
#include "shell/session_state.h"
#include "shell/theme.h"
#include "shell/update_check.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"

namespace
{

struct shell_files_fixture : testing::Test
{
    temp_folder folder;
    void SetUp() override
    {
        set_settings_folder(folder.wide().c_str());
        set_default_session_state();
    }
};

std::u16string dialog_answers[4];
int dialog_calls = 0;

// Stands in for the file dialog, giving the next of dialog_answers on each call. An empty answer
// returns true and leaves path alone, as a cancel would; otherwise the text is copied with its
// terminator.
bool answer_dialog(const char16_t *, char16_t *path, size_t)
{
    const std::u16string &answer = dialog_answers[dialog_calls++];
    if (answer.empty())
        return true;
    std::copy(answer.c_str(), answer.c_str() + answer.size() + 1, path);
    return false;
}

} // namespace

TEST_F(shell_files_fixture, theme_defaults_partial_files_and_round_trip)
{
    EXPECT_FALSE(load_theme(nullptr));
    EXPECT_EQ(theme.workspace_background.r, 64);
    EXPECT_EQ(theme.menu_background.g, 192);
    EXPECT_EQ(theme.thumbnail_current_caption_background.r, 255);
    EXPECT_EQ(theme.thumbnail_current_caption_background.g, 0);

    // Only some keys are given: depressed_button, left out, keeps its default, while menu_text
    // with one number of its three gets 1 for red and 0 for green.
    write_bytes(folder.file("Themes/Default.theme"),
                "Theme 1.0\r\nworkspace_background 10 20 30\r\nthumbnail_border_same_as_image 1\r\n"
                "menu_text 1\r\nend\r\n");
    EXPECT_FALSE(load_theme(nullptr));
    EXPECT_EQ(theme.workspace_background.b, 30);
    EXPECT_EQ(theme.thumbnail_border_same_as_image, 1);
    EXPECT_EQ(theme.menu_text.r, 1);
    EXPECT_EQ(theme.menu_text.g, 0);
    EXPECT_EQ(theme.depressed_button.r, 255);

    theme.quick_pick_unused_button_text = theme_color{7, 8, 9};
    std::u16string saved = folder.wide_file("saved.theme");
    ASSERT_FALSE(write_theme_file(saved.c_str()));
    std::string text = read_bytes(folder.file("saved.theme"));
    EXPECT_EQ(text.rfind("\xEF\xBB\xBFTheme 1.0\r\nworkspace_background 10 20 30\r\n", 0), 0u);
    theme_record before = theme;
    EXPECT_FALSE(load_theme(saved.c_str()));
    EXPECT_EQ(std::memcmp(&before, &theme, sizeof theme), 0);

    write_bytes(folder.file("bad.theme"), "Theme\r\nend\r\n");
    EXPECT_TRUE(load_theme(folder.wide_file("bad.theme").c_str()));
}

TEST_F(shell_files_fixture, theme_save_dialog_insists_on_the_extension)
{
    dialog_calls = 0;
    // The wrong extension brings the message and a second ask. The next answer has no extension
    // and gets .theme appended, so the file is mine.theme after two calls.
    dialog_answers[0] = folder.wide_file("mine.txt");
    dialog_answers[1] = folder.wide_file("mine");
    file_dialog_answer_hook = answer_dialog;
    set_default_theme();
    message_capture messages;
    EXPECT_FALSE(save_theme_dialog());
    EXPECT_EQ(messages.texts, std::vector<std::u16string>{u"Error: Theme files must have an extension of .theme"});
    file_dialog_answer_hook = nullptr;
    EXPECT_EQ(dialog_calls, 2);
    EXPECT_FALSE(read_bytes(folder.file("mine.theme")).empty());
}

TEST_F(shell_files_fixture, favorites_defaults_limits_and_files)
{
    EXPECT_FALSE(load_favorites());
    ASSERT_EQ(n_favorites, 16);
    sort_favorites();
    EXPECT_EQ(std::u16string(favorites[0].title), u"Brightness Curve");
    EXPECT_EQ(favorites[0].command_id, 1200);

    message_capture messages;
    // Command 1235 is already among the defaults. The loop then adds 24 favorites that share one
    // title, with ids 5016 to 5039, so an equal title alone does not make a duplicate.
    EXPECT_TRUE(add_favorite(u"Saturation", 1235));
    while (n_favorites < max_favorites)
        EXPECT_FALSE(add_favorite(u"Other", 5000 + n_favorites));
    EXPECT_TRUE(add_favorite(u"Blur", 1268));
    EXPECT_EQ(n_favorites, 40);
    EXPECT_EQ(messages.texts, (std::vector<std::u16string>{u"Error: Transformation is already a favorite",
                                                           u"Error: Too many favorites"}));

    std::u16string path = folder.wide_file("forty.favorites");
    session.last_favorite = 1235;
    ASSERT_FALSE(write_favorites_file(path.c_str()));
    // Changed after saving, so that the 1235 expected below can only come from the file.
    session.last_favorite = -1;
    EXPECT_FALSE(set_default_favorites(path.c_str()));
    EXPECT_EQ(n_favorites, 40);
    EXPECT_EQ(session.last_favorite, 1235);

    // The loader turns this title into Multipass Sharpen with command 1208, though the line holds
    // no command id. The literal is split before Bilateral because B is a hex digit and would be
    // read as part of the escape.
    write_bytes(folder.file("old.favorites"), "Favorites 1.0\r\nn_favorites 1\r\nper_column 5\r\n"
                                              "favorite 0  \xE2\x80\xB3"
                                              "Bilateral Sharpen\xE2\x80\xB3\r\nend\r\n");
    EXPECT_FALSE(set_default_favorites(folder.wide_file("old.favorites").c_str()));
    ASSERT_EQ(n_favorites, 1);
    EXPECT_EQ(std::u16string(favorites[0].title), u"Multipass Sharpen");
    EXPECT_EQ(favorites[0].command_id, 1208);
    EXPECT_EQ(session.buttons_per_column, 5);

    EXPECT_FALSE(remove_favorite(0));
    EXPECT_TRUE(remove_favorite(0));
}

TEST_F(shell_files_fixture, favorites_refuse_values_that_would_index_out_of_range)
{
    write_bytes(folder.file("bad.favorites"),
                "Favorites 1.0\r\nn_favorites 99\r\nper_column 0\r\n"
                "favorite -1 \xE2\x80\xB3X\xE2\x80\xB3\r\nfavorite 40 \xE2\x80\xB3Y\xE2\x80\xB3\r\n"
                "favorite 3\r\nend\r\n");
    // Bad values do not fail the load: 99 is cut to 40, 0 per column becomes 10, and the indices
    // -1 and 40 lie just outside 0 to 39.
    EXPECT_FALSE(set_default_favorites(folder.wide_file("bad.favorites").c_str()));
    EXPECT_EQ(n_favorites, 40);
    EXPECT_EQ(session.buttons_per_column, 10);

    write_bytes(folder.file("cut.favorites"), "Favorites 1.0\r\nn_favorites 1\r\n");
    // Without its end line the file is refused, and the 16 defaults replace the 40.
    EXPECT_TRUE(set_default_favorites(folder.wide_file("cut.favorites").c_str()));
    EXPECT_EQ(n_favorites, 16);
}

TEST_F(shell_files_fixture, version_file_cases)
{
    // Keys may come in any order or be absent, version 2.0 is accepted too, and a build without a
    // number reads as 0. A missing header or a missing end line fails.
    struct
    {
        const char *text;
        bool failed;
        int build;
    } cases[] = {
        {"Version 1.0\r\nmajor 8\r\nbuild 583\r\nminor 0\r\nend\r\n", false, 583},
        {"Version 2.0\r\nbuild 500\r\nend\r\n", false, 500},
        {"<html>Not found</html>\r\n", true, 0},
        {"Version 1.0\r\nmajor 8\r\n", true, 0},
        {"Version 1.0\r\nbuild\r\nend\r\n", false, 0},
    };
    for (auto &c : cases)
    {
        write_bytes(folder.file("LMA_Version.txt"), c.text);
        int32_t major, minor, build;
        EXPECT_EQ(read_version_file(folder.wide_file("LMA_Version.txt").c_str(), &major, &minor, &build), c.failed)
            << c.text;
        if (!c.failed)
        {
            EXPECT_EQ(build, c.build) << c.text;
        }
    }
}
