// Shared main of the test programs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "foundation/folders.h"
#include "image/current_image.h"
#include "image/strip_runner.h"
#include "platform/unicode.h"
#include "shell/program_hooks.h"
#include "tests/support/temp_folder.h"

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Top-level windows are listed in the runtime folder for other copies of the program to
    // find.  Test programs run side by side, so each gets a private one (the programs it starts
    // inherit it): otherwise one program's colour picker is "another copy's" window in the next.
    // A test program started by another keeps its parent's, to find the parent's windows.
    const bool started_by_a_test = std::getenv("LUMORA_TEST_RUNTIME") != nullptr;
    std::optional<temp_folder> runtime;
    if (!started_by_a_test)
        runtime.emplace();
    if (runtime && !runtime->path.empty())
    {
        setenv("XDG_RUNTIME_DIR", runtime->path.c_str(), 1);
        setenv("LUMORA_TEST_RUNTIME", runtime->path.c_str(), 1);
    }
    // Settings and data written by code under test go to a private folder too: left unset, the
    // folder is empty and a file name joined to it lands in the file system's root.  Tests that
    // want a folder of their own set it.  A test program started by another takes its parent's
    // (one killed on purpose would leave its own behind).
    std::optional<temp_folder> settings;
    if (!started_by_a_test)
        settings.emplace();
    if (settings && !settings->path.empty())
        setenv("LUMORA_TEST_SETTINGS", settings->path.c_str(), 1);
    if (const char *folder = std::getenv("LUMORA_TEST_SETTINGS"); folder && *folder)
        set_settings_folder(utf8_to_utf16(folder).c_str());
    // The lower layers reach the subsystems above through these, as in the program.
    install_program_hooks();
    // Without a frame, selecting an image and switching display modes stay in the image layer,
    // and strip runs open no progress window: the tests that want the frame's install them.
    current_image_calls = {};
    strip_hooks = {};
    return RUN_ALL_TESTS();
}
