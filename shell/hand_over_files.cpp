/*
 * Names, writes, reads and clears the files by which a second copy passes its command line on and
 * learns the outcome. Paths are built from the sender's number inside the instance folder; content
 * goes out through a private temporary and comes back through a read with a size limit. The answer
 * text is made by one function and recognised by comparing with that same function's output, so
 * the two sides cannot drift apart. The functions that return bool give true on failure, and
 * nothing is kept between calls.
 */
#include "shell/hand_over_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/paths.h"
#include "foundation/processes.h"
#include "platform/unicode.h"
#include "platform/win/win.h"

namespace
{

// get_instance_folder gives true on success but join_path gives true on failure, hence the single
// negation.
bool get_instance_file(const char16_t *name, char16_t *path)
{
    char16_t folder[path_buffer_size];
    return !get_instance_folder(folder, path_buffer_size) || join_path(path, folder, name);
}

// The number at the start of text, up to the first character that is not a digit; 0 when none
// or too large.
uint32_t leading_number(const std::string &text, size_t *end)
{
    uint64_t n = 0;
    size_t i = 0;
    // At most ten digits are read, so n cannot overflow 64 bits before the range test;
    // "123.result" gives 123 with *end at 3.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && i < 10; i++)
        n = n * 10 + uint64_t(text[i] - '0');
    *end = i;
    // The bound is the largest positive int, matching the %d with which the names are written.
    return i == 0 || n > 0x7FFFFFFF ? 0 : uint32_t(n);
}

// The length of a whole UTF-8 sequence at data that names a character fit to show (not a C1
// control, not a surrogate, not over long); 0 when there is none.
size_t printable_sequence(const unsigned char *data, size_t size)
{
    const unsigned char c = data[0];
    // The lead byte fixes the length. A continuation byte (0x80 to 0xBF) cannot start a sequence,
    // and 0xC0 and 0xC1 could only start over-long ones, so they give 0.
    size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    if (c >= 0xF5)
        length = 0;
    // A sequence cut short by the end of the data is refused before its missing bytes would be
    // read.
    if (length == 0 || length > size)
        return 0;
    // The mask strips the length marker: for E2 82 AC it leaves 2, and six bits from each later
    // byte build 0x20AC, the euro sign.
    uint32_t code = c & (0x7F >> length);
    for (size_t i = 1; i < length; i++)
    {
        if ((data[i] & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (data[i] & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // E0 80 AF decodes to 0x2F, below the 0x800 that three bytes need, so it is refused as
    // over-long; C2 85 gives 0x85, a C1 control.
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) || code < 0xA0)
        return 0;
    return length;
}

} // namespace

bool get_hand_over_path(uint32_t sender, char16_t *path)
{
    char16_t name[40];
    format_text(name, u"cmdline-%d", int(sender));
    return get_instance_file(name, path);
}

bool get_hand_over_result_path(uint32_t sender, char16_t *path)
{
    char16_t name[40];
    format_text(name, u"cmdline-%d.result", int(sender));
    return get_instance_file(name, path);
}

bool write_private_file(const char16_t *path, const std::string &bytes)
{
    file_write write;
    return begin_private_file_write(path, &write) || write_file(write.file, bytes.size(), bytes.data()) ||
           finish_file_write(&write);
}

private_read read_private_file(const char16_t *path, size_t limit, std::string *bytes)
{
    // O_NONBLOCK keeps a FIFO at this name from blocking the open until a writer comes. O_NOFOLLOW
    // makes the open fail on a link, which is then reported as wrong_kind_or_size.
    const int fd = open(utf16_to_utf8(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? private_read::missing : private_read::wrong_kind_or_size;
    struct stat st;
    // The open descriptor is examined, not the name, so replacing the file at that name cannot
    // change what was checked.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || uint64_t(st.st_size) > limit)
    {
        close(fd);
        return private_read::wrong_kind_or_size;
    }
    // Read up to one byte past the limit: a file that grew after fstat is refused as well.
    bytes->assign(limit + 1 < size_t(st.st_size) + 1 ? limit + 1 : size_t(st.st_size) + 1, '\0');
    size_t got = 0;
    while (got < bytes->size())
    {
        const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
        // An interrupting signal is not the end of the file, so the read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    close(fd);
    if (got > limit)
        return private_read::wrong_kind_or_size;
    bytes->resize(got);
    return private_read::ok;
}

std::string escape_for_terminal(const char *data, size_t size)
{
    std::string out;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size;)
    {
        const unsigned char c = p[i];
        if (c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F))
        {
            out += char(c);
            i++;
            continue;
        }
        // A valid sequence is copied whole. Otherwise one byte is escaped and the scan resumes at
        // the next, so a broken sequence does not swallow the good text after it.
        if (const size_t length = c >= 0x80 ? printable_sequence(p + i, size - i) : 0)
        {
            out.append(data + i, length);
            i += length;
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(c));
        out += escaped;
        i++;
    }
    return out;
}

std::string format_hand_over_result(hand_over_answer answer, const std::string &reports)
{
    switch (answer)
    {
    case hand_over_answer::succeeded: return "status 0\n" + reports;
    case hand_over_answer::failed: return "status 2\n" + reports;
    case hand_over_answer::started: return "started\n";
    case hand_over_answer::not_taken: return "not taken\n";
    case hand_over_answer::unknown: break;
    }
    // An empty first line matches no known answer, so it parses back as unknown.
    return "\n";
}

hand_over_answer parse_hand_over_result(const char *data, size_t size, std::string *reports)
{
    const std::string text(data, size);
    const size_t line_end = text.find('\n');
    const std::string first = text.substr(0, line_end);
    *reports = line_end == std::string::npos ? "" : escape_for_terminal(data + line_end + 1, size - line_end - 1);
    // A whole known word, nothing taken from a prefix: "status 0x" is no success.
    if (line_end == std::string::npos)
        return hand_over_answer::unknown;
    for (const hand_over_answer answer : {hand_over_answer::succeeded, hand_over_answer::failed,
                                          hand_over_answer::started, hand_over_answer::not_taken})
        if (first + "\n" == format_hand_over_result(answer, ""))
            return answer;
    return hand_over_answer::unknown;
}

bool clear_hand_over_name(const char16_t *path)
{
    std::error_code error;
    // A path that does not exist is no error to remove_all, so clearing an absent name gives
    // false.
    std::filesystem::remove_all(utf16_to_utf8(path), error);
    if (error)
        errno = error.value();
    return bool(error);
}

void remove_stale_hand_over_files()
{
    char16_t folder[path_buffer_size];
    std::vector<std::string> names;
    if (!get_instance_folder(folder, path_buffer_size) || list_folder_names(utf16_to_utf8(folder), &names))
        return;
    for (const std::string &name : names)
    {
        if (name.rfind("cmdline-", 0) != 0)
            continue;
        size_t end = 0;
        const uint32_t sender = leading_number(name.substr(8), &end);
        // Names without a usable number are left alone, and so are those of a sender still
        // running, which may yet need its files.
        if (sender == 0 || is_same_process_running(sender, 0))
            continue;
        // A folder left at such a name goes too, with all it holds.
        std::error_code error;
        std::filesystem::remove_all(utf16_to_utf8(folder) + "/" + name, error);
    }
}
