// Start-up, the one copy per user, the questions and saves when the frame closes, and the order in which it lets go of everything.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/win_types.h"

// The program: 0 after a normal end, also when a running copy took the command line; 1 when
// start-up failed (or the running copy never answered, or ended before it told how an
// unattended line went); 2 when a file of a command line failed or a run with nobody to answer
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
// Adds a token to a command line, quoted where a blank or quote in it would cut or change it.
void append_command_line_token(std::u16string *line, const std::u16string &arg);

// Opens an image file, or queues it while the program is busy.  True when it failed
// (reported).
bool open_image_file_or_queue(const char16_t *path);
// A ".script" or ".workspace" path is loaded and true returned; anything else gives false.
bool open_script_or_workspace(const char16_t *path);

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
