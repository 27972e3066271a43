// A helper program of this one, whose wait another thread may end early.
#pragma once

#include <atomic>

// As run_program, with the program's standard output and standard error appended to files
// (created when missing; a null path keeps this process's stream; the same path for both takes
// both; a file that cannot be opened makes the start fail).  A program still running when stop
// (which may be null) becomes set is killed as on a timeout (true, exit_code -2 instead of -1).
// The program works for this process alone (on its temporaries), so it is not left working on
// for nobody: the system kills it when the thread that started it ends, and that thread waits
// here until the program has ended, so it goes when this process ends, however it ends.  What
// the program starts itself goes with it only on a timeout or a stop (its process group is
// killed then), and a set-user-ID or set-capability program, whose start drops the request, is
// not killed.
bool run_helper_program(const char16_t *const *argv, const char16_t *output_path, const char16_t *error_path,
                        int *exit_code, int timeout_seconds, const std::atomic<bool> *stop);
