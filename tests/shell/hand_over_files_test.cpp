// The files a second copy and the running copy talk through: a status is a whole known word,
// what goes to the terminal is escaped, the files are private and bounded, made without
// following a link, and what ended senders left is cleared.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "foundation/paths.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "foundation/processes.h"
#include "shell/hand_over.h"
#include "shell/hand_over_files.h"
#include "tests/support/temp_folder.h"

extern char **environ;

namespace
{

std::string instance_file(const std::string &name)
{
    char16_t folder[path_buffer_size];
    EXPECT_TRUE(get_instance_folder(folder, path_buffer_size));
    return utf16_to_utf8(folder) + "/" + name;
}

// A process number nobody runs under: a child that has ended and been reaped.
uint32_t ended_process()
{
    pid_t pid = -1;
    char true_path[] = "/bin/true";
    char *argv[] = {true_path, nullptr};
    EXPECT_EQ(posix_spawn(&pid, true_path, nullptr, nullptr, argv, environ), 0);
    waitpid(pid, nullptr, 0);
    return uint32_t(pid);
}

} // namespace

TEST(hand_over_files, a_result_names_a_whole_known_status_and_its_reports_reach_the_terminal_escaped)
{
    using answer = hand_over_answer;
    const struct
    {
        std::string text;
        answer status;
        std::string reports;
    } cases[] = {
        {"status 0\n", answer::succeeded, ""},
        {"status 2\nError exporting file: /a b/c.png\n", answer::failed, "Error exporting file: /a b/c.png\n"},
        {"started\n", answer::started, ""},
        {"not taken\n", answer::not_taken, ""},
        {"status x\n", answer::unknown, ""},
        {"status 0x\n", answer::unknown, ""},
        {"status 00\n", answer::unknown, ""},
        {"status -0\n", answer::unknown, ""},
        {"status 0", answer::unknown, ""},
        {"started", answer::unknown, ""},
        {"", answer::unknown, ""},
        {"\nstatus 0\n", answer::unknown, "status 0\n"},
        // Control bytes, a C1 control and broken UTF-8 are written out; whole characters pass.
        {std::string("status 2\n\x1b[2J\r\xc2\x9b\xff\xe2\x82 caf\xc3\xa9\t\x00.\n", 29), answer::failed,
         "\\x1B[2J\\x0D\\xC2\\x9B\\xFF\\xE2\\x82 caf\xc3\xa9\t\\x00.\n"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.text);
        std::string reports;
        EXPECT_EQ(parse_hand_over_result(c.text.data(), c.text.size(), &reports), c.status);
        EXPECT_EQ(reports, c.reports);
    }
}

TEST(hand_over_files, the_files_are_private_bounded_and_never_written_through_a_link)
{
    temp_folder folder;
    const std::string victim = folder.file("victim.txt");
    write_bytes(victim, "kept");
    const std::string target = folder.file("cmdline-1");
    std::filesystem::create_symlink(victim, target);
    EXPECT_FALSE(write_private_file(utf8_to_utf16(target).c_str(), "status 0\n"));
    EXPECT_EQ(read_bytes(victim), "kept");
    struct stat st;
    ASSERT_EQ(lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string bytes;
    EXPECT_EQ(read_private_file(utf8_to_utf16(target).c_str(), 100, &bytes), private_read::ok);
    EXPECT_EQ(bytes, "status 0\n");
    // Over the limit, a link, a folder or nothing at all.
    EXPECT_EQ(read_private_file(utf8_to_utf16(target).c_str(), 8, &bytes), private_read::wrong_kind_or_size);
    std::filesystem::create_symlink(victim, folder.file("link"));
    EXPECT_EQ(read_private_file(folder.wide_file("link").c_str(), 100, &bytes), private_read::wrong_kind_or_size);
    EXPECT_EQ(read_private_file(folder.wide().c_str(), 100, &bytes), private_read::wrong_kind_or_size);
    EXPECT_EQ(read_private_file(folder.wide_file("none").c_str(), 100, &bytes), private_read::missing);

    // The second copy's own file, with a link waiting at its name: the link goes, the file it
    // points to stays as it was.
    const uint32_t sender = ended_process();
    const std::string hand_over = instance_file("cmdline-" + std::to_string(sender));
    std::filesystem::remove(hand_over);
    std::filesystem::create_symlink(victim, hand_over);
    EXPECT_EQ(hand_over_command_line(nullptr, u"/a.bmp", sender), hand_over_offer::unanswered);
    EXPECT_EQ(read_bytes(victim), "kept");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(hand_over)));
}

TEST(hand_over_files, an_answer_that_cannot_be_read_or_understood_fails_the_sender_at_once)
{
    const uint32_t sender = ended_process();
    const std::string result = instance_file("cmdline-" + std::to_string(sender) + ".result");
    // The running copy holds the lock all along: only the answer ends the wait.
    HANDLE running = CreateMutexW(nullptr, FALSE, u"Lumora.mutex");
    const struct
    {
        std::string text;
        std::string said;
    } cases[] = {
        {std::string(hand_over_result_limit + 1, 'x'), "cannot be read"},
        {"status x\n", "does not say how the command line went"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.said);
        write_bytes(result, c.text);
        testing::internal::CaptureStderr();
        EXPECT_EQ(wait_for_hand_over_result(sender, 60000), 1);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.said), std::string::npos) << said.substr(0, 200);
        EXPECT_FALSE(std::filesystem::exists(result));
    }
    CloseHandle(running);
}

TEST(hand_over_files, what_ended_senders_left_is_cleared_and_a_running_one_keeps_its_files)
{
    const uint32_t ended = ended_process(), self = uint32_t(getpid());
    const std::string names[] = {"cmdline-" + std::to_string(ended), "cmdline-" + std::to_string(ended) + ".result",
                                 "cmdline-" + std::to_string(ended) + ".result.77.new",
                                 "cmdline-" + std::to_string(self) + ".result"};
    for (const std::string &name : names)
        write_bytes(instance_file(name), "x");
    // A folder left at a result name goes with all it holds.
    std::filesystem::remove(instance_file(names[1]));
    std::filesystem::create_directories(instance_file(names[1] + "/inner"));
    write_bytes(instance_file(names[1] + "/inner/x"), "x");
    remove_stale_hand_over_files();
    for (int i = 0; i < 3; i++)
        EXPECT_FALSE(std::filesystem::exists(instance_file(names[i]))) << names[i];
    EXPECT_TRUE(std::filesystem::exists(instance_file(names[3])));
    std::filesystem::remove(instance_file(names[3]));
    // A number taken by a newer process is not the sender that started at another time.
    EXPECT_TRUE(is_same_process_running(self, get_process_start(self)));
    EXPECT_FALSE(is_same_process_running(self, get_process_start(self) + 1));
    EXPECT_FALSE(is_same_process_running(ended, 0));
}

TEST(hand_over_files, a_hand_over_name_that_cannot_be_written_fails_at_once_naming_it_and_why)
{
    const uint32_t sender = ended_process();
    const std::string hand_over = instance_file("cmdline-" + std::to_string(sender)), result = hand_over + ".result";
    // A folder left at the sender's result name, with files in it, goes: no old answer stays.
    std::filesystem::create_directories(result + "/inner");
    write_bytes(result + "/inner/x", "x");
    // What is at the hand-over name is named as what it is.
    const struct
    {
        void (*make)(const std::string &path);
        const char *said;
    } cases[] = {
        {[](const std::string &path) { std::filesystem::create_directories(path + "/inner"); }, ": Is a directory"},
        {[](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         ": Is a FIFO (named pipe), not a regular file"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.said);
        c.make(hand_over);
        testing::internal::CaptureStderr();
        EXPECT_EQ(hand_over_command_line(nullptr, u"/a.bmp", sender), hand_over_offer::failed);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("cannot write the hand-over file " + hand_over + c.said + "\n"), std::string::npos) << said;
        EXPECT_FALSE(std::filesystem::exists(result));
        std::filesystem::remove_all(hand_over);
    }
}

// A name the sender cannot make whole would be taken from the running copy's folder: the sender
// refuses the line with the reason, and hands nothing over.
TEST(hand_over_files, a_name_that_cannot_be_made_whole_is_refused_by_its_sender_with_the_reason)
{
    const uint32_t sender = ended_process();
    const std::string hand_over = instance_file("cmdline-" + std::to_string(sender));
    temp_folder folder;
    const std::filesystem::path before = std::filesystem::current_path();
    // A working folder that the system takes but that leaves no room for the name, and one that
    // was removed.
    const std::string name = "img/photo.bmp";
    std::string deep = folder.path;
    while (deep.size() + 1 + name.size() <= size_t(max_path_length))
        deep += "/" + std::string(std::min<size_t>(40, size_t(max_path_length) - deep.size() - 1), 'd');
    std::filesystem::create_directories(deep);
    const std::string removed = folder.file("removed");
    std::filesystem::create_directories(removed);
    const struct
    {
        std::string working_folder;
        bool remove;
        std::string why;
    } cases[] = {
        {deep, false, "its full name would be over " + std::to_string(max_path_length) + " characters"},
        {removed, true, "the working folder cannot be had (No such file or directory)"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.why);
        std::filesystem::current_path(c.working_folder);
        if (c.remove)
            std::filesystem::remove(c.working_folder);
        const std::u16string line = make_paths_absolute(u"img/photo.bmp exit_when_done");
        testing::internal::CaptureStderr();
        EXPECT_EQ(hand_over_command_line(nullptr, line.c_str(), sender), hand_over_offer::failed);
        const std::string said = testing::internal::GetCapturedStderr();
        std::filesystem::current_path(before);
        EXPECT_EQ(said, "Lumora: " + name + " cannot be handed to the running copy: " + c.why + ".\n");
        EXPECT_FALSE(std::filesystem::exists(hand_over));
    }
}

// Only a copy that holds the lock and never answers is given up on; once the lock is free the
// sender runs as the first copy.
TEST(hand_over_files, a_sender_gives_up_on_a_copy_that_holds_the_lock_and_never_answers)
{
    HANDLE running = CreateMutexW(nullptr, FALSE, u"Lumora.mutex");
    ASSERT_TRUE(running);
    HANDLE mutex = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(claim_single_instance(u"/a.bmp", &mutex, 200, 0), instance_start::failed);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("waiting for the running copy to take the command line"), std::string::npos) << said;
    EXPECT_NE(said.find("does not answer, and the command line was not handed over: /a.bmp"), std::string::npos)
        << said;
    EXPECT_EQ(mutex, nullptr);
    CloseHandle(running);
    EXPECT_EQ(claim_single_instance(u"/a.bmp", &mutex, 200, 0), instance_start::first);
    ASSERT_TRUE(mutex);
    CloseHandle(mutex);
}
