#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <random>
#include <thread>
#include <filesystem>
#include <set>
#include <sys/resource.h>

#include "foundation/folders.h"
#include "platform/unicode.h"
#include "shell/autosave.h"
#include "tests/image/image_tree_fixture.h"
#include "tests/support/temp_folder.h"

namespace
{

struct autosave_test : image_tree_test
{
    temp_folder folder;
    void SetUp() override
    {
        image_tree_test::SetUp();
        set_settings_folder(folder.wide().c_str());
    }

    std::set<std::string> workspace_files()
    {
        std::set<std::string> names;
        for (auto &entry : std::filesystem::directory_iterator(folder.file("Workspace Scripts")))
            names.insert(entry.path().filename().string());
        return names;
    }
};

} // namespace

TEST_F(autosave_test, nothing_open_writes_nothing)
{
    write_bytes(folder.file("Crash Recovery.workspace"), "old");
    EXPECT_TRUE(autosave_workspace());
    EXPECT_EQ(read_bytes(folder.file("Crash Recovery.workspace")), "old");
}

TEST_F(autosave_test, six_saves_keep_five_generations_and_a_recovery_copy)
{
    image *t = top(u"T");
    for (int i = 0; i < 6; i++)
    {
        after(t, u"Step");
        EXPECT_FALSE(autosave_workspace());
    }
    EXPECT_EQ(workspace_files(),
              (std::set<std::string>{"Autosave.workspace", "Autosave1.workspace", "Autosave2.workspace",
                                     "Autosave3.workspace", "Autosave4.workspace"}));
    std::string newest = read_bytes(folder.file("Workspace Scripts/Autosave.workspace"));
    EXPECT_FALSE(newest.empty());
    EXPECT_EQ(read_bytes(folder.file("Crash Recovery.workspace")), newest);
    // Each generation holds one image fewer than the one after it.
    EXPECT_NE(read_bytes(folder.file("Workspace Scripts/Autosave1.workspace")), newest);
}

TEST_F(autosave_test, a_failed_write_keeps_every_generation_and_the_recovery_file)
{
    std::filesystem::create_directories(folder.file("Workspace Scripts"));
    write_bytes(folder.file("Workspace Scripts/Autosave.workspace"), "generation 0");
    write_bytes(folder.file("Workspace Scripts/Autosave1.workspace"), "generation 1");
    write_bytes(folder.file("Crash Recovery.workspace"), "recovery");
    image *t = top(u"T");
    image *step = after(t, u"Step");
    replace_text(&step->command_line, (u"count_test " + std::u16string(6000, u'1')).c_str());

    // A file-size limit stands in for a full disk.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit limit{2000, saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
    EXPECT_TRUE(autosave_workspace());
    // Said once with the system's reason, not again at each autosave while the disk is full.
    EXPECT_TRUE(autosave_workspace());
    const std::string text = reported_text();
    const size_t first = text.find("Cannot write workspace");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("Cannot write workspace", first + 1), std::string::npos) << text;
    EXPECT_NE(text.find("File too large"), std::string::npos) << text;
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(workspace_files(), (std::set<std::string>{"Autosave.workspace", "Autosave1.workspace"}));
    EXPECT_EQ(read_bytes(folder.file("Workspace Scripts/Autosave.workspace")), "generation 0");
    EXPECT_EQ(read_bytes(folder.file("Workspace Scripts/Autosave1.workspace")), "generation 1");
    EXPECT_EQ(read_bytes(folder.file("Crash Recovery.workspace")), "recovery");

    // The next write that succeeds rotates and holds the long command line whole.
    EXPECT_FALSE(autosave_workspace());
    EXPECT_EQ(read_bytes(folder.file("Workspace Scripts/Autosave1.workspace")), "generation 0");
    EXPECT_EQ(read_bytes(folder.file("Workspace Scripts/Autosave2.workspace")), "generation 1");
    std::string newest = read_bytes(folder.file("Workspace Scripts/Autosave.workspace"));
    EXPECT_NE(newest.find(std::string(6000, '1')), std::string::npos);
    EXPECT_EQ(read_bytes(folder.file("Crash Recovery.workspace")), newest);
}

namespace
{

// The number a workspace's marker step carries, or -1 when the file is not a whole workspace.
long workspace_number(const std::string &bytes)
{
    const std::string start = "\xEF\xBB\xBF", end = "end\r\n";
    if (bytes.compare(0, start.size(), start) != 0 || bytes.size() < end.size() ||
        bytes.compare(bytes.size() - end.size(), end.size(), end) != 0)
        return -1;
    const size_t at = bytes.rfind("count_test ");
    return at == std::string::npos ? -1 : std::atol(bytes.c_str() + at + 11);
}

} // namespace

TEST_F(autosave_test, killed_at_any_moment_every_file_is_whole_and_recovery_is_the_newest)
{
    image *t = top(u"T");
    image *marker = after(t, u"Marker");
    replace_text(&marker->command_line, u"count_test 0");
    ASSERT_FALSE(autosave_workspace());
    std::mt19937 random(20261213);
    long last_seen = 0;
    for (int round = 0; round < 50; round++)
    {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            close(ready[0]);
            // Autosaves with an ever larger number until killed; the long tail makes each
            // write take long enough for kills to land inside it.
            const std::u16string tail = u" " + std::u16string(1 << 16, u'x');
            for (long n = round * 100000L + 1;; n++)
            {
                replace_text(&marker->command_line, (u"count_test " + utf8_to_utf16(std::to_string(n)) + tail).c_str());
                autosave_workspace();
                // The parent's clock starts once the child autosaves at its pace (a fork and
                // its first writes take a while).
                if (n == round * 100000L + 2 && write(ready[1], "r", 1) == 1)
                    close(ready[1]);
            }
        }
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        // A kill at a random moment of the autosaves is what is tested.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 150000));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);

        const long recovery = workspace_number(read_bytes(folder.file("Crash Recovery.workspace")));
        ASSERT_GE(recovery, 0) << "round " << round;
        long previous = recovery;
        int present = 0;
        for (const char *name : {"Autosave.workspace", "Autosave1.workspace", "Autosave2.workspace",
                                 "Autosave3.workspace", "Autosave4.workspace"})
        {
            const std::string path = folder.file(std::string("Workspace Scripts/") + name);
            if (!std::filesystem::exists(path))
                continue;
            present++;
            const long n = workspace_number(read_bytes(path));
            ASSERT_GE(n, 0) << name << " is not whole after round " << round;
            // Older generations hold older workspaces; none is newer than the recovery file.
            EXPECT_LE(n, previous) << name << " round " << round;
            previous = n;
        }
        EXPECT_GE(recovery, last_seen);
        last_seen = recovery;
        EXPECT_LE(present, 5);
    }
}
