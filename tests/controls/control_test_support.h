// Helpers shared by the control-record tests: split lines, temporary files.
#pragma once

#include <cstdlib>
#include <string>

#include "foundation/args.h"
#include "foundation/files.h"
#include "platform/unicode.h"
#include "tests/support/test_output.h"

// A split line that frees itself.
struct split_line
{
    arg_list args;
    explicit split_line(const std::u16string &line) { split_args(&args, line.c_str()); }
    ~split_line() { free_args(&args); }
    int count() const { return args.count; }
    const char16_t *const *tokens() const { return args.tokens; }
};

// A path for a scratch file of the tests.
inline std::u16string test_file_path(const char *name)
{
    return scratch_wide_path(std::string("controls_") + name);
}

// Writes bytes (UTF-8) to a scratch file and returns its path.
inline std::u16string write_test_file(const char *name, const std::string &bytes)
{
    const std::u16string path = test_file_path(name);
    write_whole_file(path.c_str(), bytes.data(), bytes.size());
    return path;
}

inline os_file open_test_file(const std::u16string &path)
{
    os_file file = no_file;
    open_file_for_reading(path.c_str(), &file);
    return file;
}
