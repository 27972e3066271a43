#include "shell/hand_over_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/files.h"
#include "foundation/format_text.h"
#include "foundation/paths.h"
#include "platform/unicode.h"
#include "platform/win/win.h"

namespace
{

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
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && i < 10; i++)
        n = n * 10 + uint64_t(text[i] - '0');
    *end = i;
    return i == 0 || n > 0x7FFFFFFF ? 0 : uint32_t(n);
}

// The length of a whole UTF-8 sequence at data that names a character fit to show (not a C1
// control, not a surrogate, not over long); 0 when there is none.
size_t printable_sequence(const unsigned char *data, size_t size)
{
    const unsigned char c = data[0];
    size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    if (c >= 0xF5)
        length = 0;
    if (length == 0 || length > size)
        return 0;
    uint32_t code = c & (0x7F >> length);
    for (size_t i = 1; i < length; i++)
    {
        if ((data[i] & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (data[i] & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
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
    const int fd = open(utf16_to_utf8(path).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? private_read::missing : private_read::refused;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 || uint64_t(st.st_size) > limit)
    {
        close(fd);
        return private_read::refused;
    }
    // Read up to one byte past the limit: a file that grew after fstat is refused as well.
    bytes->assign(limit + 1 < size_t(st.st_size) + 1 ? limit + 1 : size_t(st.st_size) + 1, '\0');
    size_t got = 0;
    while (got < bytes->size())
    {
        const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += size_t(n);
    }
    close(fd);
    if (got > limit)
        return private_read::refused;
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

int parse_hand_over_result(const char *data, size_t size, std::string *reports)
{
    const std::string text(data, size);
    const size_t line_end = text.find('\n');
    const std::string first = text.substr(0, line_end);
    *reports = line_end == std::string::npos ? "" : escape_for_terminal(data + line_end + 1, size - line_end - 1);
    // A whole known word, nothing taken from a prefix: "status 0x" is no success.
    if (line_end != std::string::npos && first == "status 0")
        return 0;
    if (line_end != std::string::npos && first == "status 2")
        return 2;
    return 1;
}

namespace
{

// The state and start time of a process from /proc (whose files tell no size); false when they
// cannot be read.
bool read_process_stat(uint32_t pid, bool *ended, uint64_t *started)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buffer[1024];
    ssize_t n;
    do
        n = read(fd, buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0)
        return false;
    const std::string bytes(buffer, size_t(n));
    // The name in brackets may hold blanks and brackets: the fields follow the last one.
    const size_t bracket = bytes.rfind(')');
    if (bracket == std::string::npos)
        return false;
    std::vector<std::string> fields;
    size_t at = bracket + 1;
    while (fields.size() < 20)
    {
        const size_t first = bytes.find_first_not_of(' ', at);
        if (first == std::string::npos)
            break;
        const size_t last = bytes.find(' ', first);
        fields.push_back(bytes.substr(first, last == std::string::npos ? std::string::npos : last - first));
        if (last == std::string::npos)
            break;
        at = last;
    }
    // State is field 3, the start time field 22; an ended process waiting for its parent has
    // gone all the same.
    if (fields.size() < 20)
        return false;
    *ended = fields[0] == "Z" || fields[0] == "X";
    *started = std::strtoull(fields[19].c_str(), nullptr, 10);
    return true;
}

} // namespace

uint64_t get_process_start(uint32_t pid)
{
    bool ended = false;
    uint64_t started = 0;
    return pid != 0 && read_process_stat(pid, &ended, &started) && !ended ? started : 0;
}

bool is_same_process_running(uint32_t pid, uint64_t started)
{
    if (pid == 0 || pid > 0x7FFFFFFF || (kill(pid_t(pid), 0) != 0 && errno == ESRCH))
        return false;
    bool ended = false;
    uint64_t now = 0;
    // A process that cannot be told apart is taken for the sender.
    if (!read_process_stat(pid, &ended, &now))
        return true;
    return !ended && (started == 0 || now == started);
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
        if (sender == 0 || is_same_process_running(sender, 0))
            continue;
        const std::string path = utf16_to_utf8(folder) + "/" + name;
        unlink(path.c_str());
    }
}
