// A save killed at random moments: the target is always the old or the new file whole, and
// what the killed writer left is removed by the next save into the folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "files/exiftool.h"
#include "files/file_dialogs.h"
#include "files/open_image.h"
#include "files/save_image.h"
#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/preferences.h"
#include "foundation/save_options.h"
#include "foundation/strings.h"
#include "image/image_tree.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_buffer.h"

extern char **environ;

namespace
{

constexpr int32_t killed_width = 2400, killed_height = 1600;

// A top-level 16-bit image of one grey level, saved as TIFF to path without a script; false when
// it was written.
bool save_grey_tiff(const std::u16string &path, uint16_t level, int32_t width, int32_t height)
{
    image *img = nullptr;
    if (create_top_level_image(&img, 0, 0, 0, 0, bypass_top_level, u"Grey") ||
        alloc_pixel_buffer(&img->output, pixel_type_rgb48, width, height, 300))
        return true;
    for (int32_t y = 0; y < height; y++)
    {
        auto *row = reinterpret_cast<uint16_t *>(img->output.rows[y]);
        for (int32_t x = 0; x < 3 * width; x++)
            row[x] = uint16_t(level + x % 7);
    }
    preferences.tiff_options = default_tiff_save_options;
    preferences.tiff_options.ask = 1; // no options dialog
    return write_image_file(path.c_str(), img, save_type_tiff, true, false);
}

// The grey level of a TIFF read back whole; -1 when it cannot be read or is not one of ours.
int level_of(const std::string &path)
{
    pixel_buffer buffer{};
    if (read_tiff_image(utf8_to_utf16(path).c_str(), &buffer, nullptr) || buffer.width != killed_width ||
        buffer.height != killed_height)
    {
        free_pixel_buffer(&buffer);
        return -1;
    }
    int level = reinterpret_cast<const uint16_t *>(buffer.rows[killed_height - 1])[0];
    const auto *last = reinterpret_cast<const uint16_t *>(buffer.rows[0]);
    if (last[3 * killed_width - 1] != uint16_t(level + (3 * killed_width - 1) % 7))
        level = -1;
    free_pixel_buffer(&buffer);
    return level;
}

std::vector<std::string> temporaries_in(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().find(".~lumora-") != std::string::npos)
            names.push_back(entry.path().filename().string());
    return names;
}

// This test program again, running only the child below with the target in its environment.
pid_t start_saving_child(const std::string &target, const std::string &temporary_folder)
{
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=killed_save.child_saves_when_asked";
    std::string target_variable = "LUMORA_KILLED_SAVE_TARGET=" + target, tmp = "TMPDIR=" + temporary_folder;
    std::vector<char *> env;
    // Not the slice variables either: the child must run its one test whatever slice holds it.
    for (char **e = environ; *e; e++)
        if (std::string(*e).rfind("TMPDIR=", 0) != 0 && std::string(*e).rfind("GTEST_SHARD_INDEX=", 0) != 0 &&
            std::string(*e).rfind("GTEST_TOTAL_SHARDS=", 0) != 0)
            env.push_back(*e);
    env.push_back(target_variable.data());
    env.push_back(tmp.data());
    env.push_back(nullptr);
    char *argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, env.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

} // namespace

// The child's part: one save of the new image, level 2000.
TEST(killed_save, child_saves_when_asked)
{
    const char *target = std::getenv("LUMORA_KILLED_SAVE_TARGET");
    if (!target)
        GTEST_SKIP() << "run by killed_save.the_target_is_whole_and_no_temporary_outlives_the_next_save";
    // Beside the target: the temporary folder is watched for what killed runs leave.
    set_settings_folder(utf8_to_utf16(std::string(target) + " settings").c_str());
    ASSERT_FALSE(create_image_root());
    EXPECT_FALSE(save_grey_tiff(utf8_to_utf16(target), 2000, killed_width, killed_height));
    destroy_image_root();
}

TEST(killed_save, the_target_is_whole_and_no_temporary_outlives_the_next_save)
{
    temp_folder folder, tmp;
    set_settings_folder(folder.wide_file("settings").c_str());
    ASSERT_FALSE(create_image_root());
    const std::string target = folder.file("photo.tif");
    ASSERT_FALSE(save_grey_tiff(utf8_to_utf16(target), 1000, killed_width, killed_height));
    ASSERT_EQ(level_of(target), 1000);

    // How long a whole save takes, start to end, gives the range of the moments.
    const auto started = std::chrono::steady_clock::now();
    pid_t child = start_saving_child(target, tmp.path);
    ASSERT_GT(child, 0);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto whole = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(level_of(target), 2000);
    ASSERT_FALSE(save_grey_tiff(utf8_to_utf16(target), 1000, killed_width, killed_height));

    std::mt19937 random(12345);
    std::uniform_int_distribution<long> moment(
        0, long(std::chrono::duration_cast<std::chrono::microseconds>(whole).count()));
    int killed_before_the_end = 0;
    std::set<std::string> left_by_kills;
    for (int kill_number = 0; kill_number < 20; kill_number++)
    {
        SCOPED_TRACE("kill " + std::to_string(kill_number));
        child = start_saving_child(target, tmp.path);
        ASSERT_GT(child, 0);
        // A kill at a random moment of the save is what is tested.
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        killed_before_the_end += WIFSIGNALED(status);
        for (const std::string &name : temporaries_in(folder.path))
            left_by_kills.insert(name);
        const int level = level_of(target);
        EXPECT_TRUE(level == 1000 || level == 2000) << "the target is cut: " << level;
        if (level == 2000)
        {
            ASSERT_FALSE(save_grey_tiff(utf8_to_utf16(target), 1000, killed_width, killed_height));
        }
    }
    // A loaded machine oversleeps the moments and saves faster once warm: a quarter is enough to
    // show the kills landed inside saves.
    EXPECT_GT(killed_before_the_end, 4);

    // Whatever the killed writers left goes with the next save into the folder, at once.
    std::printf("%d of 20 saves killed before the end; they left %zu temporaries, %zu of them still there\n",
                killed_before_the_end, left_by_kills.size(), temporaries_in(folder.path).size());
    ASSERT_FALSE(save_grey_tiff(folder.wide_file("other.tif"), 10, 8, 8));
    EXPECT_EQ(temporaries_in(folder.path), std::vector<std::string>{});
    // The killed ExifTool runs' folders go at the next start.
    const char *old_tmpdir = std::getenv("TMPDIR");
    const std::string kept = old_tmpdir ? old_tmpdir : "";
    setenv("TMPDIR", tmp.path.c_str(), 1);
    remove_stale_exiftool_folders();
    if (old_tmpdir)
        setenv("TMPDIR", kept.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_TRUE(std::filesystem::is_empty(tmp.path));
    destroy_image_root();
}
