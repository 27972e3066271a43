// Shared main of the test programs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "image/current_image.h"
#include "image/strip_runner.h"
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
    // The lower layers reach the subsystems above through these, as in the program.
    install_program_hooks();
    // Without a frame, selecting an image and switching display modes stay in the image layer,
    // and strip runs open no progress window: the tests that want the frame's install them.
    current_image_calls = {};
    strip_hooks = {};
    return RUN_ALL_TESTS();
}
