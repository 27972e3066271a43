// The scratch file of a fuzz target: the bytes go to a file of this process, which the readers
// open by name; removed when the target ends.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/unicode.h"

struct fuzz_scratch_file
{
    std::string path;
    std::u16string wide;
    explicit fuzz_scratch_file(const char *extension)
        : path("/tmp/lumora_fuzz_" + std::to_string(getpid()) + extension), wide(utf8_to_utf16(path))
    {
    }
    ~fuzz_scratch_file() { unlink(path.c_str()); }

    bool write(const uint8_t *data, size_t size) const
    {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        bool ok = true;
        while (size > 0 && ok)
        {
            ssize_t n = ::write(fd, data, size);
            ok = n > 0;
            if (ok)
                data += n, size -= (size_t)n;
        }
        return close(fd) == 0 && ok;
    }
};

// The bytes as UTF-8 text in the program's characters.
inline std::u16string fuzz_text(const uint8_t *data, size_t size)
{
    return utf8_to_utf16(std::string(reinterpret_cast<const char *>(data), size));
}
