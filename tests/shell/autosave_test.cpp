#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "shell/autosave.h"
#include "shell/folders.h"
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
