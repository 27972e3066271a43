// Shared main of the test programs.
#include <gtest/gtest.h>

#include "shell/program_hooks.h"

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // The lower layers reach the subsystems above through these, as in the program.
    install_program_hooks();
    return RUN_ALL_TESTS();
}
