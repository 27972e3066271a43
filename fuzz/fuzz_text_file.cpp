// The text-file decoder and both line readers on arbitrary file contents.
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

#include "foundation/text_file.h"

// Puts the bytes into an in-memory file, decodes it to text and walks that text twice, with the
// plain line reader and then the quoted one, trapping when a line or the position leaves the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int fd = memfd_create("text", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (size && write(fd, data, size) != ssize_t(size))
    {
        close(fd);
        return 0;
    }
    char16_t *text = nullptr;
    size_t length = 0;
    if (read_text_file(fd, &text, &length)) // closes fd
        return 0;
    // A successful read may still give no text, and then the line loops are skipped.
    if (text && text[length] != 0)
        __builtin_trap();
    for (int quoted = 0; quoted < 2 && text; quoted++)
    {
        size_t position = 0;
        char16_t *line;
        while (!(quoted ? get_next_line_quoted(text, length, &position, &line)
                        : get_next_line(text, length, &position, &line)))
        {
            if (line < text || line >= text + length || position > length)
                __builtin_trap();
            size_t n = 0;
            while (line[n])
                n++;
            // Equality is allowed: the last line may end on the terminator at text[length].
            if (line + n > text + length)
                __builtin_trap();
        }
    }
    std::free(text);
    return 0;
}
