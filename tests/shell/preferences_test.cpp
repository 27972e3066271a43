/*
 * Saves and loads the settings file inside a temporary folder and compares either the exact bytes
 * or the resulting preferences. Each test begins by pointing the settings folder at its own
 * temporary folder, then fills the global preferences through the defaults or a handwritten file.
 * Together they pin down the current format, the older keys that are still read, what survives a
 * damaged file, and that a failed save leaves the previous file in place. save_preferences returns
 * false on success, hence the ASSERT_FALSE around it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "controls/histogram_display.h"
#include "foundation/folders.h"
#include "shell/preferences.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_folder.h"

namespace
{

struct preferences_fixture : testing::Test
{
    temp_folder folder;
    // Built from folder, so it has to be declared after it: members are initialised in order of
    // declaration.
    std::string path = folder.file("Preferences/Settings.Preferences");

    void SetUp() override { set_settings_folder(folder.wide().c_str()); }

    // Loads a file of the given lines (after the byte-order mark).
    void load_lines(const std::string &lines)
    {
        write_bytes(path, "\xEF\xBB\xBF" + lines);
        load_preferences(false);
    }
};

// Colours of the border and workspace are stored as fractions of 255 with four decimals: 64 / 255
// is written as 0.2510 and 128 / 255 as 0.5020.
const char *const default_file =
    "\xEF\xBB\xBF"
    "Preferences 1.0\r\n"
    "border_color 16 0.2510 0.2510 0.2510\r\n"
    "workspace_background 0.5020 0.5020 0.5020\r\n"
    "defaultunits 0\r\ncopy_as_DIBV5 0\r\ndisplayfullpathname 0\r\nsilent 0\r\nuse_tablet 1\r\n"
    "text_delay 2000\r\nclippedshadows 0 255 255 255\r\nclippedhighlights 255 0 0 0\r\n"
    "warn_if_larger_than 20000\r\nhide_batch_progress_bars 3\r\nprogress_bar_location 0\r\n"
    "progress_threshold 10000000\r\non_separator_move 1\r\non_zoom_to_fit 0\r\n"
    "restore_workspace_file 0\r\nsave_workspace_file 1\r\nsave_workspace_file_on_close_all 1\r\n"
    "ask_on_workspace_script_load 1\r\nask_on_script_load 0\r\nignore_cm_changes 0\r\nscript_images 1\r\n"
    "initial_dialog_position 0\r\nversion_separator 0\r\nrecent_files 10 0\r\n"
    "jpeg_save_options 0 95 0 0 1 0\r\ntiff_save_options 0 0 1 0\r\npng_save_options 0 0 0\r\n"
    "bmp_save_options 0 0 0\r\ngif_save_options 0 0\r\ncurve_options 0 0 10 1 3\r\nend\r\n";

} // namespace

TEST_F(preferences_fixture, default_file_is_written_line_for_line)
{
    set_default_preferences();
    ASSERT_FALSE(save_preferences(false));
    EXPECT_EQ(read_bytes(path), default_file);
}

TEST_F(preferences_fixture, written_file_reads_back_with_smoothing_cleared)
{
    set_default_preferences();
    // Whole and fractional qualities share one format: the default is written as 95 and this one
    // as 92.5, without padding zeros.
    preferences.jpeg_options.quality = 92.5;
    // 17 / 255 is stored as 0.0667, and 0.0667 * 255 = 17.0085 comes back as 17, so four decimals
    // are enough here.
    preferences.border_color[1] = 17;
    preferences.restore_workspace = 2;
    ASSERT_FALSE(save_preferences(false));
    EXPECT_NE(read_bytes(path).find("jpeg_save_options 0 92.5 0"), std::string::npos);

    load_preferences(false);
    EXPECT_DOUBLE_EQ(preferences.jpeg_options.quality, 92.5);
    EXPECT_EQ(preferences.border_color[1], 17);
    EXPECT_EQ(preferences.restore_workspace, 2);
    // The default file ends its curve line with 3, yet smoothing is 0 after loading, so it does
    // not carry over from one session to the next.
    EXPECT_EQ(current_curve_display_options.smoothing, 0);
    EXPECT_EQ(current_curve_display_options.grid_divisions, 10);
}

TEST_F(preferences_fixture, lines_and_older_keys)
{
    load_lines("Preferences 1.0\r\nborder_color 16 0.2510 0.2510 0.2510\r\n"
               "workspace_background 0.5020 0.5020 0.5020\r\ncurve_options 1 1 8 2\r\n"
               "gif_options 1 0\r\npng_options 0 0 0\r\nsave_workspace 2\r\nSilent 1\r\nunknown 5\r\nend\r\n");
    EXPECT_EQ(preferences.border_width, 16);
    EXPECT_EQ(preferences.border_color[0], 64);
    EXPECT_EQ(preferences.workspace_background[2], 128);
    EXPECT_EQ(current_curve_display_options.show, 1);
    EXPECT_EQ(current_curve_display_options.expand, 1);
    EXPECT_EQ(current_curve_display_options.grid_divisions, 8);
    EXPECT_EQ(current_curve_display_options.probe_size, 2);
    EXPECT_EQ(current_curve_display_options.smoothing, 0);
    // In the older gif_options and png_options lines the last value has the opposite sense to the
    // script field: 0 sets it to 1, and the 5 further down sets it to 0.
    EXPECT_EQ(preferences.gif_options.ask, 1);
    EXPECT_EQ(preferences.gif_options.script, 1);
    EXPECT_EQ(preferences.png_options.ask, 0);
    EXPECT_EQ(preferences.png_options.metadata, 0);
    EXPECT_EQ(preferences.png_options.script, 1);
    EXPECT_EQ(preferences.save_workspace_on_exit, 1);
    // Keys are matched with their case, so the line "Silent 1" does not set silent.
    EXPECT_EQ(preferences.silent, 0);

    load_lines("Preferences 1.0\r\nsave_workspace 1\r\ngif_options 1 5\r\nrestore_workspace 0\r\nend\r\n");
    // The older save_workspace value 1 switches off saving both on exit and on closing all, while
    // 2 above and 7 below leave saving on exit at 1.
    EXPECT_EQ(preferences.save_workspace_on_exit, 0);
    EXPECT_EQ(preferences.save_workspace_on_close_all, 0);
    EXPECT_EQ(preferences.gif_options.script, 0);
    // The older restore_workspace key is also turned round: its 0 becomes 1 in the present
    // setting.
    EXPECT_EQ(preferences.restore_workspace, 1);

    load_lines("Preferences 1.0\r\nsave_workspace 7\r\nend\r\n");
    EXPECT_EQ(preferences.save_workspace_on_exit, 1);
}

TEST_F(preferences_fixture, bad_files_leave_defaults_or_what_was_read)
{
    // Extra text after the version makes the first line invalid, and the rest of the file is then
    // not applied.
    load_lines("Preferences 1.0 extra\r\nsilent 1\r\nend\r\n");
    EXPECT_EQ(preferences.silent, 0);

    // A short line fills only the values it has; a missing "end" keeps what was read.
    load_lines("Preferences 1.0\r\nclippedshadows 7\r\ntext_delay 500\r\n");
    EXPECT_EQ(preferences.shadow_threshold, 7);
    EXPECT_EQ(preferences.shadow_clipping_color[0], 255);
    EXPECT_EQ(preferences.text_delay, 500);

    // Another version only warns.
    load_lines("Preferences 2.0\r\nsilent 1\r\nend\r\n");
    EXPECT_EQ(preferences.silent, 1);
}

TEST_F(preferences_fixture, temporary_copy_is_deleted_after_loading)
{
    set_default_preferences();
    preferences.text_delay = 4500;
    // The argument true selects a separate file, Settings.Temp, and loading with true reads that
    // file and then removes it.
    ASSERT_FALSE(save_preferences(true));
    std::string temporary = folder.file("Preferences/Settings.Temp");
    ASSERT_TRUE(std::filesystem::exists(temporary));
    load_preferences(true);
    EXPECT_EQ(preferences.text_delay, 4500);
    EXPECT_FALSE(std::filesystem::exists(temporary));
}

TEST_F(preferences_fixture, failed_write_keeps_the_old_file)
{
    set_default_preferences();
    ASSERT_FALSE(save_preferences(false));
    std::string before = read_bytes(path);
    // A full disk part way through the file.
    preferences.text_delay = 999;
    testing::internal::CaptureStderr();
    // The complete file is well over 200 bytes, so the write breaks off part way. The old file can
    // stay intact only if the new text does not go straight into it.
    EXPECT_EQ(write_with_file_size_limit(200, [] { return save_preferences(false); }), limited_write::failed);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot write settings file"), std::string::npos);
    EXPECT_EQ(read_bytes(path), before);
    // The one remaining entry is the old settings file, so the unfinished copy has been removed
    // after the failure.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.file("Preferences")), {}), 1)
        << "no temporary file is left";
}
