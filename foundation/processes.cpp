#include "foundation/processes.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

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
    std::string fields[20];
    int count = 0;
    size_t at = bracket + 1;
    while (count < 20)
    {
        const size_t first = bytes.find_first_not_of(' ', at);
        if (first == std::string::npos)
            break;
        const size_t last = bytes.find(' ', first);
        fields[count++] = bytes.substr(first, last == std::string::npos ? std::string::npos : last - first);
        if (last == std::string::npos)
            break;
        at = last;
    }
    // State is field 3, the start time field 22; an ended process waiting for its parent has
    // gone all the same.
    if (count < 20)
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
    return pid != 0 && pid <= 0x7FFFFFFF && read_process_stat(pid, &ended, &started) && !ended ? started : 0;
}

bool is_same_process_running(uint32_t pid, uint64_t started)
{
    if (pid == 0 || pid > 0x7FFFFFFF || (kill(pid_t(pid), 0) != 0 && errno == ESRCH))
        return false;
    bool ended = false;
    uint64_t now = 0;
    if (!read_process_stat(pid, &ended, &now))
        return true;
    return !ended && (started == 0 || now == started);
}
