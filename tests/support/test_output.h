// Files the tests leave behind: screenshots to look at and scratch files.  They go to the build's
// test-output folder (LUMORA_TEST_OUTPUT, set by CTest), else to the system's temporary folder.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/unicode.h"

// The path of name inside the test-output folder, its folders created.
inline std::string test_output_path(const std::string &name)
{
    const char *base = std::getenv("LUMORA_TEST_OUTPUT");
    const std::filesystem::path path =
        std::filesystem::path(base && *base ? base : std::filesystem::temp_directory_path().string()) / name;
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    return path.string();
}

inline std::u16string test_output_wide_path(const std::string &name)
{
    return utf8_to_utf16(test_output_path(name));
}

// A scratch file of this process: test programs run side by side, so the process id keeps
// two runs of the same test from sharing it.
inline std::string test_scratch_path(const std::string &name)
{
    return test_output_path("scratch/" + std::to_string(::getpid()) + "-" + name);
}

inline std::u16string scratch_wide_path(const std::string &name)
{
    return utf8_to_utf16(test_scratch_path(name));
}

// Screenshots keep their names from run to run, for comparing by eye.
inline std::string screenshot_path(const std::string &name)
{
    return test_output_path("screenshots/" + name);
}
