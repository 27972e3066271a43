// The files through which a second copy hands its command line to the running copy and hears
// how an unattended one went.  They live in the folder where the copies find each other's
// windows, so that a copy found is a copy reached whatever settings folder either uses; that
// folder is the user's alone, and every file is made without following a link, readable by the
// user alone, and bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// "cmdline-<sender>" and "cmdline-<sender>.result"; true when the path cannot be had.
bool get_hand_over_path(uint32_t sender, char16_t *path);
bool get_hand_over_result_path(uint32_t sender, char16_t *path);

// Writes bytes to path through a temporary made afresh (never through a link, mode 0600) that
// is renamed over it; true on failure.
bool write_private_file(const char16_t *path, const std::string &bytes);

enum class private_read
{
    ok,
    missing,
    // a link, not a regular file, or larger than the limit
    refused,
};
private_read read_private_file(const char16_t *path, size_t limit, std::string *bytes);

// The most a result file may hold; what the running copy reports is cut to fit.
constexpr size_t hand_over_result_limit = size_t(1) << 20;

// The running copy's answer: the line "status 0" or "status 2", then what it reported.  Gives
// 0 or 2, and 1 for anything else; *reports is what followed the first line, with control bytes
// and broken UTF-8 written as \xNN, fit for a terminal.
int parse_hand_over_result(const char *data, size_t size, std::string *reports);
// Text with control bytes (other than line ends and tabs) and broken UTF-8 written as \xNN.
std::string escape_for_terminal(const char *data, size_t size);

// When the process started (clock ticks since boot); 0 when that cannot be read.
uint64_t get_process_start(uint32_t pid);
// Whether the process runs, and, when started is known, is the one that started then (a
// number taken again by a newer process is not the sender).
bool is_same_process_running(uint32_t pid, uint64_t started);

// Removes the hand-over and result files of senders that have ended.
void remove_stale_hand_over_files();
