// How a test starts the lumora program beside it: its path, its arguments and an environment of
// its own, for posix_spawn or for exec in a child that sets its limits first.
#pragma once

#include <string>
#include <vector>

struct program_command
{
    std::string program;
    std::vector<std::string> args;        // the program's path first
    std::vector<std::string> environment; // "NAME=value"
    // Pointers into args and environment for exec, each list ended by a null.
    std::vector<char *> argv();
    std::vector<char *> envp();
};

// The lumora program beside this test with args, without a display, its settings, data, cache
// and runtime files under settings (made here) and the leak check off: a run that ends when
// done leaves its images to the end of the process, which the check would take for a failure.
// Each of overrides ("NAME=value", or "NAME" alone to unset) replaces the entry of its name.
program_command make_program_command(const std::string &settings, const std::vector<std::string> &args,
                                     const std::vector<std::string> &overrides = {});
