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
    wrong_kind_or_size,
};
private_read read_private_file(const char16_t *path, size_t limit, std::string *bytes);

// The most a result file may hold; what the running copy reports is cut to fit.
constexpr size_t hand_over_result_limit = size_t(1) << 20;

// What the running copy's answer file says: how an unattended line went, that the line has
// started, or that it was given back unrun (the copy closed first: the sender offers it again).
enum class hand_over_answer
{
    succeeded,
    failed,
    started,
    not_taken,
    // anything else
    unknown,
};
// The file's text: the first line ("status 0", "status 2", "started", "not taken"), then what
// the running copy reported.
std::string format_hand_over_result(hand_over_answer answer, const std::string &reports);
// *reports is what followed the first line, with control bytes and broken UTF-8 written as
// \xNN, fit for a terminal.
hand_over_answer parse_hand_over_result(const char *data, size_t size, std::string *reports);
// Text with control bytes (other than line ends and tabs) and broken UTF-8 written as \xNN.
std::string escape_for_terminal(const char *data, size_t size);

// Removes what is at path, a folder with all it holds too (a link goes, not what it points
// to); false when nothing is left there, else true with errno telling why.
bool clear_hand_over_name(const char16_t *path);
// Removes the hand-over and result files of senders that have ended.
void remove_stale_hand_over_files();
