// Lumora's entry point.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>

#include "controls/progress_windows.h"
#include "platform/backend/gtk.h"
#include "platform/win/win_dialog.h"
#include "shell/program_hooks.h"
#include "shell/startup.h"
#include "shell/version.h"

namespace
{

[[noreturn]] void end_for_memory()
{
    std::fputs("Lumora: out of memory (the system or the limit on the address space gives no more); the program "
               "ends.\n",
               stderr);
    std::_Exit(2);
}

// Memory that runs out where nothing could answer for it (a handle arena or a thread at start,
// under a limit on the address space too tight for the program) ends the run with the reason,
// not a bare abort.
[[noreturn]] void end_without_memory()
{
    if (const std::exception_ptr caught = std::current_exception())
    {
        try
        {
            std::rethrow_exception(caught);
        }
        catch (const std::bad_alloc &)
        {
            end_for_memory();
        }
        catch (const std::system_error &e)
        {
            // A thread without room for its stack.
            if (e.code() == std::errc::resource_unavailable_try_again || e.code() == std::errc::not_enough_memory)
                end_for_memory();
        }
        catch (...)
        {
        }
    }
    std::abort();
}

} // namespace

int main(int argc, char **argv)
{
    std::set_terminate(end_without_memory);
    for (int i = 1; i < argc; i++)
    {
        if (std::strcmp(argv[i], "--version") == 0)
        {
            std::printf("Lumora %d.%d.%d\n", lumora_version_major, lumora_version_minor, lumora_version_build);
            return 0;
        }
    }
    // A write past the file-size limit fails and is reported like a full disk, instead of
    // ending the program in the middle of a save.
    signal(SIGXFSZ, SIG_IGN);
    // Interrupting ends a run as terminating does, also when a shell started it in the
    // background with interrupts ignored.
    signal(SIGINT, SIG_DFL);
    install_program_hooks();
    // The desktop where a display is there, else windows live in memory only, and nobody is
    // there to answer a question.
    if (!start_platform(&argc, &argv))
        set_unattended(true);
    static char16_t command_line[32768];
    join_command_line(argc, argv, command_line, 32768);
    if (refuse_run_without_display(command_line))
        return 1;
    // Strip runs show their progress window from here on.
    init_progress_status();
    const int code = run_main(command_line);
    finish_platform();
    return code;
}
