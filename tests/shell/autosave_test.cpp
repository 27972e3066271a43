#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <sys/resource.h>

#include "foundation/folders.h"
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
    EXPECT_TRUE(reported("Cannot write workspace"));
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
