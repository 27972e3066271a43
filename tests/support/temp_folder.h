// A fresh folder for one test, removed afterwards, with helpers to read and write files there.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/unicode.h"

// Owns one uniquely named folder from construction to destruction. Copying is deleted because two
// owners would remove the same folder.
struct temp_folder
{
    std::string path;

    temp_folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumora-test-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable string. On failure
        // path stays empty, and the destructor then removes nothing.
        char *made = mkdtemp(pattern.data());
        path = made ? made : "";
    }
    ~temp_folder()
    {
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    temp_folder(const temp_folder &) = delete;
    temp_folder &operator=(const temp_folder &) = delete;

    std::u16string wide() const { return utf8_to_utf16(path); }
    std::string file(const std::string &name) const { return path + "/" + name; }
    std::u16string wide_file(const std::string &name) const { return utf8_to_utf16(file(name)); }
    std::u16string operator/(const std::u16string &name) const { return wide() + u"/" + name; }
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string read_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string &path, const std::string &bytes)
{
    // Missing parent folders are created first, since opening a stream does not make them.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}
