// Start-up, the one copy per user, the hand-over of a second copy's command line, the
// questions and saves when the frame closes, and the order in which it lets go of everything.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

// The program: 0 after a normal end, also when a running copy took the command line; 1 when
// start-up failed (or the running copy never took the line, or ended before it told how an
// unattended one went); 2 when a file of a command line failed or a run with nobody to answer
// met an error or a question (get_exit_status), in this copy or, for an unattended line handed
// over, in the running copy.
int run_main(const char16_t *command_line);
int get_exit_status();

// Without a display only a command line that ends when done runs (or one a test drives with
// LUMORA_HEADLESS=1 in the environment): anything else would wait unseen for ever, so it is
// told on the standard error stream how to run unattended, and true returned.
bool refuse_run_without_display(const char16_t *command_line);

// Acts on each token of a command line: "exit_when_done" (anywhere on the line: the files are
// then handled with nobody to answer), scripts and workspaces, images.  True when any file
// failed.
bool open_command_line_files(const char16_t *command_line);
// Builds the command line of the program's arguments, quoting a name that holds blanks.
void join_command_line(int argc, char **argv, char16_t *line, int size);

// Opens an image file, or queues it while the program is busy.  True when it failed
// (reported).
bool open_image_file_or_queue(const char16_t *path);
// A ".script" or ".workspace" path is loaded and true returned; anything else gives false.
bool open_script_or_workspace(const char16_t *path);

// The second copy's side: writes the command line for the running frame, each of its names made
// absolute in this copy's working folder, and tells the frame.  The file name carries the
// second copy's number, so that copies started together lose nothing.  True when the running
// copy took the line (or there was none); false leaves no file behind.  Interrupted or
// terminated meanwhile, the second copy removes its files as it ends.
bool hand_over_command_line(HWND frame, const char16_t *command_line, uint32_t sender);
// The first copy's side of second_instance_message (wparam the sender's number, lparam when it
// started): takes the line from its file and keeps it for the frame's own message loop, which
// acts on it by act_on_handed_over_lines.  True when taken.
bool take_handed_over_line(uint32_t sender, uint64_t sender_start);
// Called by the frame's message loop after each message: acts on the lines taken, oldest
// first, while the frame is free (no box, dialog, menu, batch, script, run, file opening or
// transformation window underway).  An unattended line whose sender has ended is dropped; for
// one whose sender waits, its result file tells how the line went and what it reported.
void act_on_handed_over_lines();
// The lines taken and not yet acted on.
int count_handed_over_lines();
// The sender's side of an unattended line the running copy took: waits for the result file, as
// long as the running copy holds the lock, and then puts the running copy's reports on the
// standard error stream and gives the line's status (0 or 2); 1, said on the standard error
// stream, when the running copy ended first or its answer is unreadable or unknown.  After
// note_after_ms it says what it waits for.
int wait_for_hand_over_result(uint32_t sender, int note_after_ms);

// Takes the one-copy lock.  While another copy holds it, hands the command line to that copy's
// frame, waiting for the frame while that copy starts and for its answer while it is busy, up
// to limit_ms.  first: this copy runs (holding *mutex, or without one where none can be had),
// also when the other copy ended before it took the line; handed_over: the other copy took it;
// failed: it never did within the limit (said on the standard error).
enum class instance_start
{
    first,
    handed_over,
    failed,
};
instance_start claim_single_instance(const char16_t *command_line, HANDLE *mutex, int limit_ms);

// Crash recovery: offers "Crash Recovery.workspace" when it exists, then acts on the command
// line unless the workspace was restored, and deletes the file.  An unattended command line
// ("exit_when_done") is not asked: the file stays for a person and the run acts on its line.
void recover_or_open(const char16_t *command_line);

// WM_CLOSE's questions and saves; true when the close is refused.
bool confirm_frame_close(HWND frame);
// WM_DESTROY: releases everything in order and ends the message loop.
void release_frame(HWND frame);

// The locale's month and day names and separators.
struct locale_tables
{
    char16_t month_names[13][80];
    char16_t short_month_names[13][80];
    char16_t day_names[8][80];
    char16_t short_day_names[8][80];
    char16_t decimal_separator;
    char16_t list_separator;
    char16_t thousands_separator;
};
extern locale_tables locale_names;
void load_locale_tables();
void free_locale_tables();
