// The tree walk on real folders: every spelling of a link, folder modes, trees deeper than the
// descriptors a process may hold, and failures that say where and why.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/file_errors.h"
#include "foundation/files.h"
#include "platform/unicode.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_folder.h"

namespace
{

namespace fs = std::filesystem;

mode_t tree_mode_of(const std::string &path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : mode_t(-1);
}

// A chain of depth folders "d" under top, with a file at the bottom, made relative to open
// folders (no path could name the bottom).
void make_tree_chain(const std::string &top, int depth)
{
    fs::create_directories(top);
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < depth; level++)
    {
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0) << level;
        const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        ASSERT_GE(next, 0) << level;
        fd = next;
    }
    const int file = openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, "deep", 4), 4);
    close(file);
    close(fd);
}

// The bottom file's bytes of such a chain; empty when the chain is not whole.
std::string read_tree_bottom(const std::string &top, int depth)
{
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < depth && fd >= 0; level++)
    {
        const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    if (fd < 0)
        return {};
    const int file = openat(fd, "bottom.txt", O_RDONLY | O_CLOEXEC);
    close(fd);
    if (file < 0)
        return {};
    char bytes[16];
    const ssize_t n = read(file, bytes, sizeof bytes);
    close(file);
    return n > 0 ? std::string(bytes, size_t(n)) : std::string();
}

// Holds the process to a few descriptors while it lives.
struct lowered_descriptor_limit
{
    rlimit before{};
    explicit lowered_descriptor_limit(rlim_t limit)
    {
        getrlimit(RLIMIT_NOFILE, &before);
        rlimit lowered{limit, before.rlim_max};
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~lowered_descriptor_limit() { setrlimit(RLIMIT_NOFILE, &before); }
};

} // namespace

// Whatever spelling names a link ("link", "link/", "link/.", ...), the routines never act on
// what it points to: a delete removes the link, a listing refuses it.
TEST(tree_walk, a_link_is_never_followed_under_any_spelling)
{
    temp_folder dir;
    const std::string precious = dir.file("precious"), link = dir.file("link");
    write_bytes(precious + "/notes.txt", "n");
    write_bytes(precious + "/sub/inner.txt", "inner");
    for (const char *spelling : {"", "/", "/.", "/./", "//.", "/.//./"})
    {
        SCOPED_TRACE(spelling);
        std::error_code error;
        fs::create_directory_symlink(precious, link, error);
        std::vector<std::string> names;
        EXPECT_TRUE(list_folder_names(link + spelling, &names));
        EXPECT_TRUE(names.empty());
        EXPECT_FALSE(delete_directory_tree(utf8_to_utf16(link + spelling).c_str()));
        EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
        EXPECT_EQ(read_bytes(precious + "/notes.txt"), "n");
        EXPECT_EQ(read_bytes(precious + "/sub/inner.txt"), "inner");
    }
    // A real folder under the same spellings is listed and removed.
    std::vector<std::string> names;
    EXPECT_FALSE(list_folder_names(precious + "/.", &names));
    EXPECT_EQ(names.size(), 2u);
    EXPECT_FALSE(delete_directory_tree(utf8_to_utf16(precious + "/./").c_str()));
    EXPECT_FALSE(fs::exists(precious));
}

// Folders keep their mode as files do: a private folder stays private, a read-only one is
// copied whole and stays read-only.
TEST(tree_walk, a_copy_keeps_the_modes_of_folders_and_files)
{
    temp_folder dir;
    const mode_t mask = umask(022);
    write_bytes(dir.file("from/private/secret.txt"), "s");
    write_bytes(dir.file("from/shared/open.txt"), "o");
    write_bytes(dir.file("from/locked/kept.txt"), "k");
    chmod(dir.file("from/private/secret.txt").c_str(), 0600);
    chmod(dir.file("from/private").c_str(), 0700);
    chmod(dir.file("from/shared").c_str(), 0775);
    chmod(dir.file("from/locked").c_str(), 0555);
    EXPECT_FALSE(copy_folder_contents(dir.wide_file("from").c_str(), dir.wide_file("to").c_str()));
    umask(mask);
    EXPECT_EQ(tree_mode_of(dir.file("to/private")), 0700u);
    EXPECT_EQ(tree_mode_of(dir.file("to/private/secret.txt")), 0600u);
    EXPECT_EQ(tree_mode_of(dir.file("to/shared")), 0775u);
    EXPECT_EQ(tree_mode_of(dir.file("to/locked")), 0555u);
    EXPECT_EQ(read_bytes(dir.file("to/locked/kept.txt")), "k");
    chmod(dir.file("from/locked").c_str(), 0755);
    chmod(dir.file("to/locked").c_str(), 0755);
}

// A tree far deeper than the descriptors the process may hold, to the deepest the walk goes,
// is copied and deleted whole; one deeper fails, saying where and why.
TEST(tree_walk, deep_trees_need_no_descriptor_a_level)
{
    temp_folder dir;
    constexpr int depth = 2040;
    make_tree_chain(dir.file("deep"), depth);
    {
        lowered_descriptor_limit limit(48);
        EXPECT_FALSE(copy_folder_contents(dir.wide_file("deep").c_str(), dir.wide_file("copy").c_str()))
            << utf16_to_utf8(get_last_file_error());
        EXPECT_EQ(read_tree_bottom(dir.file("copy"), depth), "deep");
        EXPECT_FALSE(delete_directory_tree(dir.wide_file("deep").c_str())) << utf16_to_utf8(get_last_file_error());
        EXPECT_FALSE(delete_directory_tree(dir.wide_file("copy").c_str())) << utf16_to_utf8(get_last_file_error());
    }
    EXPECT_FALSE(fs::exists(dir.file("deep")));
    EXPECT_FALSE(fs::exists(dir.file("copy")));

    constexpr int too_deep = 2100;
    make_tree_chain(dir.file("deeper"), too_deep);
    EXPECT_TRUE(copy_folder_contents(dir.wide_file("deeper").c_str(), dir.wide_file("copy").c_str()));
    const std::string why = utf16_to_utf8(get_last_file_error());
    EXPECT_EQ(why.rfind(dir.file("deeper/d/d/"), 0), 0u) << why;
    EXPECT_NE(why.find(": folders nested more than 2048 deep"), std::string::npos) << why;
    EXPECT_TRUE(delete_directory_tree(dir.wide_file("deeper").c_str()));
    EXPECT_NE(utf16_to_utf8(get_last_file_error()).find("folders nested more than 2048 deep"), std::string::npos);
    // Cut in two at level 1,000 (moved to the top), each half goes.
    int fd = open(dir.file("deeper").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < 1000 && fd >= 0; level++)
    {
        const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    ASSERT_GE(fd, 0);
    ASSERT_EQ(renameat(fd, "d", AT_FDCWD, dir.file("lower").c_str()), 0);
    close(fd);
    EXPECT_FALSE(delete_directory_tree(dir.wide_file("deeper").c_str()));
    EXPECT_FALSE(delete_directory_tree(dir.wide_file("lower").c_str()));
    EXPECT_FALSE(delete_directory_tree(dir.wide_file("copy").c_str()));
}

// A copy that fails names the file and the reason, and tells nobody else: no message box, so
// an unattended run's status is not touched.
TEST(tree_walk, a_failed_copy_names_the_file_and_the_reason)
{
    temp_folder dir;
    write_bytes(dir.file("from/small.txt"), "s");
    write_bytes(dir.file("from/sub/large.bin"), std::string(4000, 'x'));
    const std::string reason_file = dir.file("reason.txt");
    EXPECT_EQ(write_with_file_size_limit(1000,
                                         [&]
                                         {
                                             const bool failed = copy_folder_contents(
                                                 dir.wide_file("from").c_str(), dir.wide_file("to").c_str());
                                             write_bytes(reason_file, utf16_to_utf8(get_last_file_error()));
                                             return failed;
                                         }),
              limited_write::failed);
    EXPECT_EQ(read_bytes(reason_file), dir.file("from/sub/large.bin") + ": File too large");
}

// A removal that fails part-way (here a folder the file system keeps as it is) goes on with
// the rest and names what stayed and why.
TEST(tree_walk, a_failed_removal_names_what_stays_and_why)
{
    temp_folder dir;
    write_bytes(dir.file("tree/fixed/kept.txt"), "k");
    write_bytes(dir.file("tree/other.txt"), "o");
    const std::string fixed = dir.file("tree/fixed");
    const int fd = open(fixed.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || (flags |= FS_IMMUTABLE_FL, ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0))
    {
        close(fd);
        GTEST_SKIP() << "no immutable folders here";
    }
    const bool failed = delete_directory_tree(dir.wide_file("tree").c_str());
    const std::string why = utf16_to_utf8(get_last_file_error());
    flags &= ~FS_IMMUTABLE_FL;
    ioctl(fd, FS_IOC_SETFLAGS, &flags);
    close(fd);
    EXPECT_TRUE(failed);
    EXPECT_EQ(why, fixed + "/kept.txt: Operation not permitted");
    EXPECT_FALSE(fs::exists(dir.file("tree/other.txt")));
    EXPECT_EQ(read_bytes(fixed + "/kept.txt"), "k");
}
