// A child program whose wait another thread may end early.
#pragma once

#include <atomic>

// As run_program_to_files; a program still running when stop becomes set is killed as on a
// timeout (true, exit_code -2 instead of -1).
bool run_program_to_files_until(const char16_t *const *argv, const char16_t *output_path, const char16_t *error_path,
                                int *exit_code, int timeout_seconds, const std::atomic<bool> *stop);
