// Runs a write in a forked child whose files cannot grow beyond a limit: a full disk without a
// full disk.  The child's result is the write's own (true means the writer reported failure).
#pragma once

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

enum class limited_write
{
    succeeded,
    failed,
    crashed
};

template<typename F>
limited_write write_with_file_size_limit(rlim_t limit, F write)
{
    const pid_t child = fork();
    if (child < 0)
        return limited_write::crashed;
    if (child == 0)
    {
        // Past the limit a write fails with EFBIG instead of raising SIGXFSZ.
        signal(SIGXFSZ, SIG_IGN);
        rlimit size{limit, limit};
        setrlimit(RLIMIT_FSIZE, &size);
        _exit(write() ? 1 : 0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return limited_write::crashed;
    return WEXITSTATUS(status) ? limited_write::failed : limited_write::succeeded;
}
