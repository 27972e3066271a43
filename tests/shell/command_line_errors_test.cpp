// A file named on the command line that cannot be opened is reported with the reason.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/frame_state.h"
#include "shell/startup.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"

namespace
{

class command_line_errors : public image_tree_test
{
};

} // namespace

// Each path fails for a reason of its own: nothing there, a folder, a pipe, two links that point
// at each other, a link to a missing target, and a device. The message must hold the path first
// and the reason on the next line.
TEST_F(command_line_errors, unopenable_paths_say_why_after_the_path)
{
    temp_folder folder;
    std::filesystem::create_directory(folder.file("a folder.jpg"));
    ASSERT_EQ(mkfifo(folder.file("pipe.jpg").c_str(), 0600), 0);
    // A link may be made before its target exists, so the first half of the loop can point at
    // loop2.jpg already.
    std::filesystem::create_symlink(folder.file("loop2.jpg"), folder.file("loop1.jpg"));
    std::filesystem::create_symlink(folder.file("loop1.jpg"), folder.file("loop2.jpg"));
    std::filesystem::create_symlink(folder.file("gone/photo.jpg"), folder.file("dangling.jpg"));
    const struct
    {
        std::u16string path, reason;
    } cases[] = {
        {folder.wide_file("missing.jpg"), u"No such file or directory"},
        {folder.wide_file("a folder.jpg"), u"Not a regular file"},
        {folder.wide_file("pipe.jpg"), u"Not a regular file"},
        {folder.wide_file("loop1.jpg"), u"Too many levels of symbolic links"},
        {folder.wide_file("dangling.jpg"), u"No such file or directory"},
        {u"/dev/null", u"Not a regular file"},
    };
    for (const auto &c : cases)
    {
        message_capture messages;
        // The quotes keep a path with spaces, such as "a folder.jpg", together as one argument.
        open_command_line_files((u"\"" + c.path + u"\"").c_str());
        EXPECT_EQ(messages.texts, std::vector<std::u16string>{u"Error: Cannot open file: " + c.path + u"\n" + c.reason});
    }
    // No failed path may leave an image in the tree.
    EXPECT_EQ(count_children(image_root), 0);
    exit_when_done = false;
}
