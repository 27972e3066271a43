#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include "foundation/files.h"
#include "foundation/folders.h"
#include "foundation/stoppable_run.h"
#include "foundation/temporary_files.h"
#include "platform/unicode.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/message_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait_until.h"

namespace
{

bool write_whole(const std::u16string &path, const std::string &bytes)
{
    return write_whole_file(path.c_str(), bytes.data(), bytes.size());
}

std::string read_whole(const std::u16string &path)
{
    os_file f;
    if (open_file_for_reading(path.c_str(), &f))
        return "<missing>";
    std::string bytes;
    char buffer[7];
    while (true)
    {
        size_t count = sizeof buffer;
        if (read_file(f, &count, buffer) != file_read::data)
            break;
        bytes.append(buffer, count);
    }
    close_file(f);
    return bytes;
}

} // namespace

TEST(file_handles, read_write_seek_and_sizes)
{
    temp_folder dir;
    std::u16string name = dir / u"a.bin";
    ASSERT_FALSE(write_whole(name, "hello world"));
    EXPECT_TRUE(does_file_exist(name.c_str()));
    EXPECT_FALSE(does_file_exist(dir.wide().c_str())); // a folder is no file
    EXPECT_FALSE(does_file_exist((dir / u"none").c_str()));
    int64_t size = 0;
    EXPECT_FALSE(get_file_size_by_name(name.c_str(), &size));
    EXPECT_EQ(size, 11);
    EXPECT_TRUE(get_file_size_by_name((dir / u"none").c_str(), &size));

    os_file f;
    ASSERT_FALSE(open_file_for_update(name.c_str(), &f));
    EXPECT_FALSE(seek_file(f, 6));
    char buffer[16];
    size_t count = 0;
    EXPECT_EQ(read_file(f, &count, buffer), file_read::data);
    count = 16;
    EXPECT_EQ(read_file(f, &count, buffer), file_read::data);
    EXPECT_EQ(std::string(buffer, count), "world");
    count = 16;
    EXPECT_EQ(read_file(f, &count, buffer), file_read::end);
    EXPECT_EQ(count, 0u);
    int64_t position = 0;
    EXPECT_FALSE(get_file_position(f, &position));
    EXPECT_EQ(position, 11);
    EXPECT_FALSE(seek_file(f, 0));
    EXPECT_FALSE(write_file(f, 5, "HELLO"));
    EXPECT_FALSE(write_file(f, 0, nullptr));
    EXPECT_FALSE(close_file(f));
    EXPECT_EQ(read_whole(name), "HELLO world");
    EXPECT_EQ(read_file(-1, &(count = 4), buffer), file_read::failed);
    EXPECT_TRUE(write_file(-1, 1, "x"));
}

TEST(file_handles, shift_file_tail_opens_room_inside_a_file)
{
    temp_folder dir;
    std::u16string name = dir / u"t.bin";
    std::string data;
    for (int i = 0; i < 200000; i++)
        data += char('a' + i % 26);
    ASSERT_FALSE(write_whole(name, data));
    os_file f;
    ASSERT_FALSE(open_file_for_update(name.c_str(), &f));
    EXPECT_FALSE(shift_file_tail(f, 100, 70000));
    close_file(f);
    std::string result = read_whole(name);
    ASSERT_EQ(result.size(), data.size() + 70000);
    EXPECT_EQ(result.substr(0, 100), data.substr(0, 100));
    EXPECT_EQ(result.substr(70100), data.substr(100));
}

TEST(whole_files, copy_move_and_delete)
{
    temp_folder dir;
    std::u16string a = dir / u"a.txt", b = dir / u"b.txt", c = dir / u"c.txt";
    ASSERT_FALSE(write_whole(a, ""));
    EXPECT_FALSE(copy_file(a.c_str(), b.c_str()));
    EXPECT_EQ(read_whole(b), "");
    std::string big(3 << 20, 'x');
    big[12345] = 'y';
    ASSERT_FALSE(write_whole(a, big));
    EXPECT_FALSE(copy_file(a.c_str(), b.c_str()));
    EXPECT_EQ(read_whole(b), big);
    EXPECT_TRUE(copy_file((dir / u"none").c_str(), c.c_str()));
    EXPECT_FALSE(does_file_exist(c.c_str()));

    // An existing target is not replaced.
    EXPECT_TRUE(move_file(a.c_str(), b.c_str()));
    EXPECT_FALSE(move_file(a.c_str(), c.c_str()));
    EXPECT_FALSE(does_file_exist(a.c_str()));
    EXPECT_EQ(read_whole(c), big);

    EXPECT_FALSE(delete_file(c.c_str()));
    EXPECT_FALSE(does_file_exist(c.c_str()));
    EXPECT_FALSE(delete_file(c.c_str())); // missing: no error
}

TEST(whole_files, copy_onto_the_same_file_is_refused_and_leaves_it_intact)
{
    temp_folder dir;
    std::u16string a = dir / u"a.txt";
    ASSERT_FALSE(write_whole(a, "keep me"));
    ASSERT_EQ(mkdir(utf16_to_utf8(dir / u"sub").c_str(), 0700), 0);
    ASSERT_EQ(symlink(utf16_to_utf8(a).c_str(), utf16_to_utf8(dir / u"link.txt").c_str()), 0);
    ASSERT_EQ(link(utf16_to_utf8(a).c_str(), utf16_to_utf8(dir / u"hard.txt").c_str()), 0);
    // Every other spelling of the same file: itself, through "..", a symbolic and a hard link.
    for (const std::u16string &same : {a, dir / u"sub/../a.txt", dir / u"link.txt", dir / u"hard.txt"})
    {
        message_capture messages;
        EXPECT_TRUE(copy_file(a.c_str(), same.c_str()));
        ASSERT_EQ(messages.texts.size(), 1u);
        EXPECT_NE(messages.texts[0].find(u"onto itself"), std::u16string::npos);
        EXPECT_EQ(read_whole(a), "keep me");
    }
}

TEST(whole_files, folder_trees)
{
    temp_folder dir;
    std::u16string deep = dir / u"x/y/z/";
    EXPECT_FALSE(create_directory_path(deep.c_str()));
    EXPECT_FALSE(create_directory_path(deep.c_str())); // already there
    ASSERT_FALSE(write_whole(dir / u"x/y/z/file", "1"));
    ASSERT_FALSE(write_whole(dir / u"x/.a", "2"));
    ASSERT_EQ(symlink("/tmp", std::string(utf16_to_utf8(dir / u"x/link")).c_str()), 0);
    EXPECT_TRUE(create_directory_path((dir / u"x/.a/sub").c_str())); // a file in the way

    EXPECT_FALSE(copy_folder_contents((dir / u"x").c_str(), (dir / u"copy/of/x").c_str()));
    EXPECT_EQ(read_whole(dir / u"copy/of/x/y/z/file"), "1");
    EXPECT_EQ(read_whole(dir / u"copy/of/x/.a"), "2");

    EXPECT_FALSE(delete_directory_tree((dir / u"x").c_str()));
    struct stat info;
    EXPECT_NE(stat(utf16_to_utf8(dir / u"x").c_str(), &info), 0);
    EXPECT_EQ(stat("/tmp", &info), 0); // the link went, not its target
    EXPECT_TRUE(delete_directory_tree((dir / u"x").c_str()));

    // A tree deeper than a path can name is copied and deleted whole.
    std::u16string path = dir / u"deep";
    for (int level = 0; level < 40; level++)
        path += u"/a folder of the deep tree";
    ASSERT_EQ(std::filesystem::create_directories(utf16_to_utf8(path)), true);
    ASSERT_FALSE(write_whole(path + u"/file", "deep"));
    EXPECT_FALSE(copy_folder_contents((dir / u"deep").c_str(), (dir / u"deep copy").c_str()));
    EXPECT_EQ(
        read_bytes(utf16_to_utf8(dir / u"deep copy") + utf16_to_utf8(path.substr((dir / u"deep").size())) + "/file"),
        "deep");
    EXPECT_FALSE(delete_directory_tree((dir / u"deep").c_str()));
    EXPECT_FALSE(delete_directory_tree((dir / u"deep copy").c_str()));
    EXPECT_FALSE(std::filesystem::exists(utf16_to_utf8(dir / u"deep")));
    EXPECT_FALSE(std::filesystem::exists(utf16_to_utf8(dir / u"deep copy")));

    // A copy replaces a link of a copied file's name and never writes through it.
    const std::string precious = utf16_to_utf8(dir / u"precious");
    write_bytes(precious + "/sub/inner.txt", "inner");
    write_bytes(precious + "/notes.txt", "n");
    write_bytes(utf16_to_utf8(dir / u"from/notes.txt"), "copied");
    write_bytes(utf16_to_utf8(dir / u"from/sub/inner.txt"), "copied");
    std::filesystem::create_directories(utf16_to_utf8(dir / u"to"));
    std::filesystem::create_symlink(precious + "/notes.txt", utf16_to_utf8(dir / u"to/notes.txt"));
    std::filesystem::create_directory_symlink(precious + "/sub", utf16_to_utf8(dir / u"to/sub"));
    EXPECT_TRUE(copy_folder_contents((dir / u"from").c_str(), (dir / u"to").c_str())) << "a link stands for a folder";
    EXPECT_EQ(read_bytes(utf16_to_utf8(dir / u"to/notes.txt")), "copied");
    EXPECT_FALSE(std::filesystem::is_symlink(utf16_to_utf8(dir / u"to/notes.txt")));
    EXPECT_EQ(read_bytes(precious + "/notes.txt"), "n");
    EXPECT_EQ(read_bytes(precious + "/sub/inner.txt"), "inner");

    // Given a link (with or without a final separator), a delete removes the link and nothing it
    // points to.
    for (const char16_t *given : {u"link", u"link/"})
    {
        std::error_code error;
        std::filesystem::create_directory_symlink(precious, utf16_to_utf8(dir / u"link"), error);
        EXPECT_FALSE(delete_directory_tree((dir / given).c_str())) << utf16_to_utf8(given);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(utf16_to_utf8(dir / u"link"))));
        EXPECT_EQ(read_bytes(precious + "/sub/inner.txt"), "inner");
        EXPECT_EQ(read_bytes(precious + "/notes.txt"), "n");
    }

    // A file that cannot be opened for reading stays, and so does its folder.
    if (geteuid() != 0)
    {
        std::u16string locked = dir / u"copy/of/x/y/locked";
        ASSERT_FALSE(write_whole(locked, "3"));
        chmod(utf16_to_utf8(locked).c_str(), 0);
        EXPECT_TRUE(delete_directory_tree((dir / u"copy").c_str()));
        chmod(utf16_to_utf8(locked).c_str(), 0644);
    }
}

// Settings of an old folder move into a settings folder that holds none of their names (what
// else it holds stays, a second copy's command line too): settings already there are never
// written over, and only what reached the new folder leaves the old one.  A copy that stops
// part-way leaves the settings folder as it was, a run that ends while the whole copy moves in
// leaves the rest to move in, and the next start completes either.
TEST(whole_files, old_settings_move_into_a_settings_folder_holding_none_of_their_names)
{
    namespace fs = std::filesystem;
    const auto fill_old = [](const temp_folder &dir)
    {
        write_bytes(dir.file("old/theme.settings"), "old theme");
        write_bytes(dir.file("old/Workspace Scripts/a.workspace"), "old workspace");
        fs::create_directories(dir.file("new"));
    };
    const auto old_is_whole = [](const temp_folder &dir, const std::string &old)
    {
        EXPECT_EQ(read_bytes(dir.file(old + "/theme.settings")), "old theme");
        EXPECT_EQ(read_bytes(dir.file(old + "/Workspace Scripts/a.workspace")), "old workspace");
    };
    const struct
    {
        const char *name;
        void (*prepare)(const temp_folder &dir);
        std::string target; // under the test's folder
        bool moved;
    } cases[] = {
        {"moved", nullptr, "new", true},
        {"moved into a folder still to be made", nullptr, "made/new", true},
        {"moved beside a second copy's command line, written first",
         [](const temp_folder &dir) { write_bytes(dir.file("new/cmdline-77"), "line"); }, "new", true},
        {"the rest moved in after a run that ended among the renames",
         [](const temp_folder &dir)
         {
             write_bytes(dir.file("new/theme.settings"), "old theme");
             write_bytes(dir.file("new/.old settings moving in/Workspace Scripts/a.workspace"), "old workspace");
         },
         "new", true},
        {"no old folder", [](const temp_folder &dir) { fs::remove_all(dir.file("old")); }, "new", false},
        {"settings already there", [](const temp_folder &dir) { write_bytes(dir.file("new/theme.settings"), "mine"); },
         "new", false},
        {"settings inside the old folder", nullptr, "old/Lumora", false},
        {"old folder is a link",
         [](const temp_folder &dir)
         {
             fs::rename(dir.file("old"), dir.file("real"));
             fs::create_directory_symlink(dir.file("real"), dir.file("old"));
         },
         "new", false},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        temp_folder dir;
        fill_old(dir);
        if (c.prepare)
            c.prepare(dir);
        const std::string before = read_bytes(dir.file("new/theme.settings"));
        EXPECT_FALSE(move_old_settings_folder(dir.wide_file("old").c_str(), dir.wide_file(c.target).c_str()));
        if (c.moved)
        {
            EXPECT_FALSE(fs::exists(dir.file("old")));
            EXPECT_EQ(read_bytes(dir.file(c.target + "/theme.settings")), "old theme");
            EXPECT_EQ(read_bytes(dir.file(c.target + "/Workspace Scripts/a.workspace")), "old workspace");
            const bool command_line = std::string(c.name).find("command line") != std::string::npos;
            if (command_line)
            {
                EXPECT_EQ(read_bytes(dir.file("new/cmdline-77")), "line");
            }
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.file(c.target)), fs::directory_iterator()),
                      command_line ? 3 : 2)
                << "nothing of the move is left beside the settings";
            continue;
        }
        EXPECT_EQ(read_bytes(dir.file("new/theme.settings")), before) << "the settings folder is left as it was";
        if (fs::exists(dir.file("real")))
            old_is_whole(dir, "real");
        else if (fs::exists(dir.file("old")))
            old_is_whole(dir, "old");
    }

    // A copy that fails (here the disk is full) keeps the old folder whole and the settings
    // folder empty, so that the next start moves everything.
    temp_folder dir;
    fill_old(dir);
    write_bytes(dir.file("old/large.bin"), std::string(4000, 'x'));
    const std::u16string old = dir.wide_file("old"), target = dir.wide_file("new");
    EXPECT_EQ(write_with_file_size_limit(1000, [&] { return move_old_settings_folder(old.c_str(), target.c_str()); }),
              limited_write::failed);
    old_is_whole(dir, "old");
    EXPECT_EQ(read_bytes(dir.file("old/large.bin")).size(), 4000u);
    // Nothing but the record of what was said, so that the next start does not say it again.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("new")), fs::directory_iterator()), 1)
        << "the failed move left part of the old settings";
    EXPECT_TRUE(fs::exists(dir.file("new/.old settings said")));
    EXPECT_FALSE(move_old_settings_folder(old.c_str(), target.c_str()));
    EXPECT_FALSE(fs::exists(dir.file("old")));
    EXPECT_EQ(read_bytes(dir.file("new/theme.settings")), "old theme");
    EXPECT_EQ(read_bytes(dir.file("new/large.bin")).size(), 4000u);

    // A link in the settings folder under a name the move works in loses the link only.
    for (const char *name : {".old settings moving in", ".old settings being moved"})
    {
        SCOPED_TRACE(name);
        temp_folder linked;
        fill_old(linked);
        write_bytes(linked.file("precious/sub/notes.txt"), "precious");
        fs::create_directory_symlink(linked.file("precious"), linked.file(std::string("new/") + name));
        const std::u16string from = linked.wide_file("old"), to = linked.wide_file("new");
        if (move_old_settings_folder(from.c_str(), to.c_str()))
        {
            EXPECT_FALSE(move_old_settings_folder(from.c_str(), to.c_str())) << "the next start moves them";
        }
        EXPECT_EQ(read_bytes(linked.file("precious/sub/notes.txt")), "precious");
        EXPECT_EQ(read_bytes(linked.file("new/theme.settings")), "old theme");
        EXPECT_FALSE(fs::exists(linked.file("old")));
    }
}

namespace
{

// Moves dir's "old" settings into its "new" folder in a child process as the owner of both,
// with the folder named unreadable (when one is) at mode 0300 (an owner's mode holds back only
// another user: as root the child runs as one).  The child's exit status is 0 when the old folder is not kept
// in use; what it wrote on the standard error stream goes to said.
int move_settings_as_owner(const temp_folder &dir, const std::string &unreadable, std::string *said)
{
    namespace fs = std::filesystem;
    constexpr uid_t other = 65534;
    const bool as_root = geteuid() == 0;
    if (as_root)
    {
        EXPECT_EQ(lchown(dir.path.c_str(), other, other), 0);
        for (const auto &entry : fs::recursive_directory_iterator(dir.path))
            EXPECT_EQ(lchown(entry.path().c_str(), other, other), 0);
    }
    const std::u16string old = dir.wide_file("old"), target = dir.wide_file("new");
    const std::string errors = dir.file("said.txt");
    const pid_t child = fork();
    if (child == 0)
    {
        const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || dup2(err, 2) < 0 || (as_root && (setgid(other) != 0 || setuid(other) != 0)) ||
            (!unreadable.empty() && chmod(dir.file(unreadable).c_str(), 0300) != 0))
            _exit(3);
        bool old_in_use = true;
        move_old_settings_folder(old.c_str(), target.c_str(), &old_in_use);
        _exit(old_in_use ? 1 : 0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    if (!unreadable.empty())
        chmod(dir.file(unreadable).c_str(), 0700);
    *said = read_bytes(errors);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// A start that ended while a whole copy moved in is resumed into a settings folder at mode
// 0300: the settings move in, but the folder cannot be opened to sync it.  What is on disk
// decides: the settings are in use where they now are, so that this session's writes do not go
// to an old folder that the next start would pass over for the moved copy.
TEST(whole_files, a_settings_move_decides_from_the_disk_and_says_once_what_stops_it)
{
    temp_folder dir;
    for (const char *folder : {"old", "new/.old settings moving in"})
    {
        write_bytes(dir.file(std::string(folder) + "/theme.settings"), "old theme");
        write_bytes(dir.file(std::string(folder) + "/Workspace Scripts/a.workspace"), "old workspace");
    }
    std::string said;
    EXPECT_EQ(move_settings_as_owner(dir, "new", &said), 0) << "the old folder was kept in use\n" << said;
    EXPECT_EQ(read_bytes(dir.file("new/theme.settings")), "old theme");
    EXPECT_EQ(read_bytes(dir.file("new/Workspace Scripts/a.workspace")), "old workspace");

    // An old folder that cannot be read is not moved, and says why and what to do.
    temp_folder closed;
    write_bytes(closed.file("old/theme.settings"), "old theme");
    std::filesystem::create_directories(closed.file("new"));
    move_settings_as_owner(closed, "old", &said);
    EXPECT_NE(said.find("the settings in " + closed.file("old") + " are not moved: " + closed.file("old") +
                        " cannot be read (Permission denied); allow reading it, or move the settings into " +
                        closed.file("new") + " yourself."),
              std::string::npos)
        << said;
    EXPECT_EQ(read_bytes(closed.file("old/theme.settings")), "old theme");
    // Said once: the next start that finds the folders as they were says nothing, nor does one
    // that finds the old settings refused for another reason it has already given.
    move_settings_as_owner(closed, "old", &said);
    EXPECT_EQ(said, "");
    write_bytes(closed.file("new/theme.settings"), "new theme");
    for (const char *time : {"first", "again"})
    {
        move_settings_as_owner(closed, "", &said);
        if (std::string(time) == "first")
            EXPECT_NE(said.find("already holds theme.settings"), std::string::npos) << said;
        else
            EXPECT_EQ(said, "");
    }
    EXPECT_EQ(read_bytes(closed.file("new/theme.settings")), "new theme");
}

TEST(whole_files, dates_of_a_file)
{
    temp_folder dir;
    std::u16string name = dir / u"d.txt";
    ASSERT_FALSE(write_whole(name, "x"));
    // 5 March 2024, 14:22:33 UTC
    struct timeval times[2] = {{1709648553, 0}, {1709648553, 0}};
    ASSERT_EQ(utimes(utf16_to_utf8(name).c_str(), times), 0);
    char16_t out[24], y[5], m[3], d[3];
    EXPECT_FALSE(format_file_date(name.c_str(), out, 1));
    EXPECT_EQ(std::u16string(out), u"2024-03-05");
    EXPECT_FALSE(format_file_date(name.c_str(), out, 2));
    EXPECT_EQ(std::u16string(out), u"2024-03");
    EXPECT_FALSE(format_file_date(name.c_str(), out, 3));
    EXPECT_EQ(std::u16string(out), u"05-Mar-2024");
    EXPECT_FALSE(format_file_timestamp(name.c_str(), out));
    EXPECT_EQ(std::u16string(out), u"20240305 142233");
    EXPECT_FALSE(format_file_date_time(name.c_str(), out));
    EXPECT_EQ(std::u16string(out), u"05-Mar-2024 14:22:33");
    EXPECT_FALSE(get_file_date_parts(name.c_str(), y, m, d));
    EXPECT_EQ(std::u16string(y) + m + d, u"20240305");
    EXPECT_TRUE(format_file_timestamp((dir / u"none").c_str(), out));
    EXPECT_EQ(out[0], 0);
}

TEST(whole_files, creation_time_in_local_time_where_the_file_system_keeps_one)
{
    temp_folder dir;
    std::u16string name = dir / u"c.txt";
    ASSERT_FALSE(write_whole(name, "x"));
    // Written in 2024 by its dates, made now.
    struct timeval times[2] = {{1709648553, 0}, {1709648553, 0}};
    ASSERT_EQ(utimes(utf16_to_utf8(name).c_str(), times), 0);
    struct statx info
    {
    };
    ASSERT_EQ(statx(AT_FDCWD, utf16_to_utf8(name).c_str(), 0, STATX_BTIME, &info), 0);
    const time_t made = (info.stx_mask & STATX_BTIME) ? time_t(info.stx_btime.tv_sec) : time_t(1709648553);
    struct tm t;
    ASSERT_NE(localtime_r(&made, &t), nullptr);
    char month[16];
    strftime(month, sizeof month, "%b", &t);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%d-%s-%d  %2d:%02d:%02d", t.tm_mday, month, t.tm_year + 1900, t.tm_hour,
                  t.tm_min, t.tm_sec);
    char16_t out[128] = {};
    EXPECT_FALSE(format_file_created(name.c_str(), out));
    EXPECT_EQ(utf16_to_utf8(out), expected);
    EXPECT_TRUE(format_file_created((dir / u"none").c_str(), out));
}

TEST(run_program, argument_vector_exit_code_and_bounded_wait)
{
    int code = -1;
    const char16_t *ok[] = {u"sh", u"-c", u"exit 7", nullptr};
    EXPECT_FALSE(run_program(ok, &code, 30));
    EXPECT_EQ(code, 7);
    // Arguments reach the program as they are, never through a shell.
    temp_folder dir;
    std::u16string target = dir / u"out; touch injected";
    const char16_t *literal[] = {u"touch", target.c_str(), nullptr};
    EXPECT_FALSE(run_program(literal, &code, 30));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(does_file_exist(target.c_str()));
    EXPECT_FALSE(does_file_exist(u"injected"));
    const char16_t *missing[] = {u"surely-no-such-program-here", nullptr};
    EXPECT_TRUE(run_program(missing, &code, 30));
    const char16_t *slow[] = {u"sleep", u"30", nullptr};
    EXPECT_TRUE(run_program(slow, &code, 1));
    const char16_t *empty[] = {nullptr};
    EXPECT_TRUE(run_program(empty, &code, 1));
}

TEST(file_handles, sizes_and_offsets_beyond_4_gib)
{
    temp_folder dir;
    std::u16string name = dir / u"sparse.bin";
    file_write w;
    ASSERT_FALSE(begin_file_write(name.c_str(), &w));
    os_file f = w.file;
    const int64_t big = (int64_t(5) << 30) + 3;
    if (ftruncate(f, big) != 0)
        GTEST_SKIP() << "no sparse files here";
    EXPECT_FALSE(seek_file(f, big - 3));
    EXPECT_FALSE(write_file(f, 3, "end"));
    ASSERT_FALSE(finish_file_write(&w));
    int64_t size = 0;
    EXPECT_FALSE(get_file_size_by_name(name.c_str(), &size));
    EXPECT_EQ(size, big);
    ASSERT_FALSE(open_file_for_reading(name.c_str(), &f));
    EXPECT_FALSE(seek_file(f, big - 3));
    char buffer[8];
    size_t count = sizeof buffer;
    EXPECT_EQ(read_file(f, &count, buffer), file_read::data);
    EXPECT_EQ(std::string(buffer, count), "end");
    close_file(f);
}

TEST(run_helper_program, output_to_files)
{
    temp_folder dir;
    std::u16string out = dir / u"out.txt", log = dir / u"both.txt";
    int code = -1;
    const char16_t *echo[] = {u"sh", u"-c", u"echo out; echo err >&2; exit 3", nullptr};
    EXPECT_FALSE(run_helper_program(echo, out.c_str(), nullptr, &code, 30, nullptr));
    EXPECT_EQ(code, 3);
    EXPECT_FALSE(run_helper_program(echo, out.c_str(), nullptr, &code, 30, nullptr));
    EXPECT_EQ(read_whole(out), "out\nout\n");
    EXPECT_FALSE(run_helper_program(echo, log.c_str(), log.c_str(), &code, 30, nullptr));
    EXPECT_EQ(read_whole(log), "out\nerr\n");
    std::u16string bad = dir / u"missing/out.txt";
    EXPECT_TRUE(run_helper_program(echo, bad.c_str(), nullptr, &code, 30, nullptr));
}

namespace
{

// The process a handler of this process ran in: written on the memory that a child shares with
// this process until its exec.
volatile sig_atomic_t signal_handled_in = 0;

void note_signal_handled(int)
{
    signal_handled_in = getpid();
}

// A process of this program started by this process and not yet gone: a child between its
// start and its exec; 0 when there is none.
pid_t find_child_before_exec()
{
    char own_name[64] = {};
    FILE *own = fopen("/proc/self/comm", "r");
    if (!own)
        return 0;
    const bool named = fgets(own_name, sizeof own_name, own) != nullptr;
    fclose(own);
    DIR *proc = opendir("/proc");
    if (!named || !proc)
    {
        if (proc)
            closedir(proc);
        return 0;
    }
    pid_t found = 0;
    while (dirent *entry = readdir(proc))
    {
        const pid_t pid = pid_t(std::atoi(entry->d_name));
        if (pid <= 0)
            continue;
        char path[64], line[512] = {};
        std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
        FILE *f = fopen(path, "r");
        if (!f)
            continue;
        const bool read = fgets(line, sizeof line, f) != nullptr;
        fclose(f);
        // pid (name) state ppid ...
        const char *open_paren = std::strchr(line, '('), *close_paren = std::strrchr(line, ')');
        if (!read || !open_paren || !close_paren)
            continue;
        const std::string name(open_paren + 1, close_paren);
        char state = 0;
        int parent = 0;
        if (std::sscanf(close_paren + 1, " %c %d", &state, &parent) == 2 && parent == getpid() && state != 'Z' &&
            name + "\n" == own_name)
        {
            found = pid;
            break;
        }
    }
    closedir(proc);
    return found;
}

} // namespace

TEST(run_helper_program, a_signal_caught_here_and_sent_before_the_exec_runs_no_handler_in_the_child)
{
    temp_folder dir;
    const std::string pipe_name = dir.file("output");
    ASSERT_EQ(mkfifo(pipe_name.c_str(), 0600), 0);
    struct sigaction noted
    {
    }, kept{};
    noted.sa_handler = note_signal_handled;
    ASSERT_EQ(sigaction(SIGWINCH, &noted, &kept), 0);
    signal_handled_in = 0;
    // The child opens its output, a pipe, for writing and waits there for a reader: it is
    // signalled while it waits, with every signal still held, and only then finds its reader.
    int reader = -1;
    bool signalled = false;
    std::atomic<bool> returned{false};
    std::thread signaller(
        [&]
        {
            pid_t child = 0;
            wait_until([&] { return (child = find_child_before_exec()) != 0 || returned; });
            signalled = child && kill(child, SIGWINCH) == 0;
            reader = open(pipe_name.c_str(), O_RDWR | O_NONBLOCK);
        });
    int code = -1;
    const char16_t *echo[] = {u"sh", u"-c", u"echo started", nullptr};
    const std::u16string output = utf8_to_utf16(pipe_name);
    const bool failed = run_helper_program(echo, output.c_str(), nullptr, &code, 60, nullptr);
    returned = true;
    signaller.join();
    std::string printed(64, 0);
    const ssize_t got = reader >= 0 ? read(reader, printed.data(), printed.size()) : -1;
    printed.resize(got > 0 ? size_t(got) : 0);
    if (reader >= 0)
        close(reader);
    EXPECT_TRUE(signalled) << "the child was not found before its exec";
    EXPECT_FALSE(failed);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(printed, "started\n");
    EXPECT_EQ(signal_handled_in, 0) << "this process's handler ran in the child " << signal_handled_in;
    // The handler here is this process's still.
    raise(SIGWINCH);
    EXPECT_EQ(signal_handled_in, getpid());
    sigaction(SIGWINCH, &kept, nullptr);
}

namespace
{

std::string read_all(const std::u16string &path)
{
    std::string text;
    FILE *f = fopen(utf16_to_utf8(path).c_str(), "rb");
    if (!f)
        return "<missing>";
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    fclose(f);
    return text;
}

size_t count_entries(const std::u16string &folder)
{
    size_t n = 0;
    if (DIR *d = opendir(utf16_to_utf8(folder).c_str()))
    {
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

} // namespace

TEST(file_writes, replace_the_target_only_when_finished)
{
    temp_folder dir;
    std::u16string path = dir / u"settings.txt";
    ASSERT_FALSE(write_whole_file(path.c_str(), "old", 3));
    EXPECT_EQ(read_all(path), "old");
    chmod(utf16_to_utf8(path).c_str(), 0640);

    {
        file_write w;
        ASSERT_FALSE(begin_file_write(path.c_str(), &w));
        ASSERT_FALSE(write_file(w.file, 3, "new"));
        EXPECT_EQ(read_all(path), "old");
        // Dropped without finishing: the old file stays, the temporary one goes.
    }
    EXPECT_EQ(read_all(path), "old");
    EXPECT_EQ(count_entries(dir.wide()), 1u);

    file_write w;
    ASSERT_FALSE(begin_file_write(path.c_str(), &w));
    ASSERT_FALSE(write_file(w.file, 3, "new"));
    ASSERT_FALSE(finish_file_write(&w));
    EXPECT_EQ(read_all(path), "new");
    EXPECT_EQ(count_entries(dir.wide()), 1u);
    struct stat info;
    ASSERT_EQ(stat(utf16_to_utf8(path).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the old file's permissions are kept";

    // A caller that saw a failure marks the write; nothing is replaced.
    ASSERT_FALSE(begin_file_write(path.c_str(), &w));
    ASSERT_FALSE(write_file(w.file, 1, "x"));
    w.failed = true;
    EXPECT_TRUE(finish_file_write(&w));
    EXPECT_EQ(read_all(path), "new");
    EXPECT_EQ(count_entries(dir.wide()), 1u);
}

TEST(file_writes, write_through_a_link_replaces_the_linked_file)
{
    temp_folder dir;
    std::u16string real = dir / u"real.txt", link = dir / u"link.txt";
    ASSERT_FALSE(write_whole_file(real.c_str(), "a", 1));
    ASSERT_EQ(symlink(utf16_to_utf8(real).c_str(), utf16_to_utf8(link).c_str()), 0);
    ASSERT_FALSE(write_whole_file(link.c_str(), "b", 1));
    EXPECT_EQ(read_all(real), "b");
    struct stat info;
    ASSERT_EQ(lstat(utf16_to_utf8(link).c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

// A file the program makes for itself takes its name whatever stands there: a link is replaced
// and the file it points at keeps its bytes and mode; a file there keeps its mode.
TEST(file_writes, a_file_the_program_makes_for_itself_replaces_a_link_at_its_name)
{
    temp_folder dir;
    const std::string precious = dir.file("precious.txt"), own = dir.file("own.txt");
    ASSERT_FALSE(write_whole(utf8_to_utf16(precious), "mine"));
    chmod(precious.c_str(), 0640);
    ASSERT_EQ(symlink(precious.c_str(), own.c_str()), 0);
    ASSERT_FALSE(write_own_file(utf8_to_utf16(own).c_str(), "settings", 8));
    EXPECT_EQ(read_bytes(precious), "mine");
    struct stat info;
    ASSERT_EQ(stat(precious.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    ASSERT_EQ(lstat(own.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(read_bytes(own), "settings");
    chmod(own.c_str(), 0600);
    ASSERT_FALSE(write_own_file(utf8_to_utf16(own).c_str(), "again", 5));
    EXPECT_EQ(read_bytes(own), "again");
    ASSERT_EQ(stat(own.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the old file's mode is kept";
}

TEST(file_writes, a_full_disk_leaves_the_old_file_and_reports_failure)
{
    temp_folder dir;
    std::u16string path = dir / u"image.bin";
    ASSERT_FALSE(write_whole_file(path.c_str(), "old", 3));
    // A file-size limit in a child stands in for a full disk.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string big(5000, 'x');
        _exit(write_whole_file(path.c_str(), big.data(), big.size()) ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the failed write is reported";
    EXPECT_EQ(read_all(path), "old");
    EXPECT_EQ(count_entries(dir.wide()), 1u);
}

TEST(file_writes, refuses_folders_and_missing_folders)
{
    temp_folder dir;
    file_write w;
    EXPECT_TRUE(begin_file_write(dir.wide().c_str(), &w));
    EXPECT_TRUE(begin_file_write((dir / u"none/x.txt").c_str(), &w));
    EXPECT_TRUE(begin_file_write(u"", &w));
}

TEST(file_writes, a_failed_copy_leaves_the_old_target)
{
    temp_folder dir;
    std::u16string source = dir / u"source.bin", target = dir / u"target.bin";
    ASSERT_FALSE(write_whole(source, std::string(5000, 's')));
    ASSERT_FALSE(write_whole(target, "old"));
    EXPECT_EQ(write_with_file_size_limit(1000, [&] { return copy_file(source.c_str(), target.c_str()); }),
              limited_write::failed);
    EXPECT_EQ(read_all(target), "old");
    EXPECT_EQ(count_entries(dir.wide()), 2u);
    // A copy onto itself is refused and keeps the bytes.
    EXPECT_TRUE(copy_file(source.c_str(), source.c_str()));
    EXPECT_EQ(read_all(source), std::string(5000, 's'));
}

TEST(file_handles, readers_refuse_what_is_not_a_regular_file_without_waiting)
{
    temp_folder dir;
    std::u16string fifo = dir / u"fifo";
    ASSERT_EQ(mkfifo(utf16_to_utf8(fifo).c_str(), 0600), 0);
    // No writer ever opens the FIFO: a blocking open would wait for good.
    const std::u16string refused[] = {fifo, u"/dev/null", dir.wide()};
    for (const std::u16string &path : refused)
    {
        os_file f = 123;
        EXPECT_TRUE(open_file_for_reading(path.c_str(), &f)) << utf16_to_utf8(path);
        EXPECT_EQ(f, no_file);
        EXPECT_TRUE(open_file_for_update(path.c_str(), &f)) << utf16_to_utf8(path);
        EXPECT_FALSE(does_file_exist(path.c_str()));
        int64_t size;
        EXPECT_TRUE(get_file_size_by_name(path.c_str(), &size));
    }
    // A regular file reads and blocks as usual.
    std::u16string plain = dir / u"plain";
    ASSERT_FALSE(write_whole(plain, "x"));
    os_file f;
    ASSERT_FALSE(open_file_for_reading(plain.c_str(), &f));
    EXPECT_EQ(fcntl(f, F_GETFL) & O_NONBLOCK, 0);
    close_file(f);
}

namespace
{

std::set<std::string> all_entries(const temp_folder &dir)
{
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir.path))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace

TEST(file_writes, a_writer_killed_before_the_end_leaves_only_the_old_file)
{
    temp_folder dir;
    std::u16string path = dir / u"settings.txt";
    ASSERT_FALSE(write_whole_file(path.c_str(), "old", 3));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        file_write w;
        if (!begin_file_write(path.c_str(), &w))
            write_file(w.file, 5, "half ");
        raise(SIGKILL);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(read_all(path), "old");
    EXPECT_EQ(all_entries(dir), std::set<std::string>{"settings.txt"});
}

TEST(file_writes, temporaries_of_ended_processes_are_removed_and_no_others)
{
    temp_folder dir;
    pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    // A copy of this program still at work: it waits for the pipe to close.
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    pid_t writer = fork();
    if (writer == 0)
    {
        close(pipe_ends[1]);
        char byte;
        while (read(pipe_ends[0], &byte, 1) < 0 && errno == EINTR)
        {
        }
        _exit(0);
    }
    close(pipe_ends[0]);
    ASSERT_GT(writer, 0);
    // Some other program with a pid that happens to match.
    const std::string gone = std::to_string(ended), live = std::to_string(writer), own = std::to_string(getpid()),
                      other = std::to_string(getppid());
    const struct
    {
        std::string name;
        bool stays;
    } cases[] = {
        {".photo.~lumora-" + gone + "-aB3xYz.jpg", false},
        {".photo.~lumora-" + gone + "-aB3xYz.jpg_exiftool_tmp", false}, // made by a tool from our name
        {".settings.txt.~lumora-" + gone + "-Qw12er", false},
        {".a.~lumora-1.~lumora-" + gone + "-Qw12er.png", false}, // the marker inside the stem
        {".photo.~lumora-" + other + "-aB3xYz.jpg", false},
        {".photo.~lumora-" + live + "-aB3xYz.jpg", true},
        {".photo.~lumora-" + own + "-aB3xYz.jpg", true},
        {"photo.~lumora-" + gone + "-aB3xYz.jpg", true}, // not hidden: a user's file
        {".photo.~lumora-x-aB3xYz.jpg", true},
        {".photo.~lumora-" + gone + "-aB3xY.jpg", true},   // five random characters
        {".photo.~lumora-" + gone + "-aB3xYz7.jpg", true}, // seven
        {".photo.~lumora-" + gone + "-aB3xYz.tar.gz", true},
        {".photo.~lumora-" + gone + "-aB3xYz.", true},
        {".photo.~lumora-" + gone + "_aB3xYz.jpg", true},
        {".photo-aB3xYz.jpg", true},
    };
    for (const auto &c : cases)
        write_whole(dir.wide() + u"/" + utf8_to_utf16(c.name), "x");
    // Neither a folder nor a link of that name is ours to remove.
    const std::string folder_name = ".f.~lumora-" + gone + "-aB3xYz", link_name = ".l.~lumora-" + gone + "-aB3xYz";
    std::filesystem::create_directory(dir.file(folder_name));
    std::filesystem::create_symlink(dir.file(cases[0].name), dir.file(link_name));
    remove_stale_temporaries(dir.wide().c_str());
    close(pipe_ends[1]);
    waitpid(writer, nullptr, 0);
    const std::set<std::string> left = all_entries(dir);
    for (const auto &c : cases)
        EXPECT_EQ(left.count(c.name), c.stays ? 1u : 0u) << c.name;
    EXPECT_EQ(left.count(folder_name), 1u);
    EXPECT_EQ(left.count(link_name), 1u);
}
