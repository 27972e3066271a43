// Shared main of the test programs.
#include <gtest/gtest.h>

#include "image/current_image.h"
#include "image/strip_runner.h"
#include "shell/program_hooks.h"

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // The lower layers reach the subsystems above through these, as in the program.
    install_program_hooks();
    // Without a frame, selecting an image and switching display modes stay in the image layer,
    // and strip runs open no progress window: the tests that want the frame's install them.
    current_image_calls = {};
    strip_hooks = {};
    return RUN_ALL_TESTS();
}
