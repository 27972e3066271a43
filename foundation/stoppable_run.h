// A helper program of this one, whose wait another thread may end early.
#pragma once

#include <atomic>

// As run_program_to_files; a program still running when stop (which may be null) becomes set
// is killed as on a timeout (true, exit_code -2 instead of -1).  The program works for this
// process alone (on its temporaries): it is killed when this process ends, however it ends,
// instead of working on for nobody.
bool run_helper_program(const char16_t *const *argv, const char16_t *output_path, const char16_t *error_path,
                        int *exit_code, int timeout_seconds, const std::atomic<bool> *stop);
