// The hand-over of a second copy's command line to the running copy.  The running copy takes a
// line at once on the thread that answers other copies, whatever its frame is doing (a run, a
// box, a script), keeps it, and acts on it from the frame's own loop once the frame is free.
// The sender of a plain line ends once it is taken; the sender of an unattended line waits to
// hear how it went.  A copy that is starting or closing takes nothing: the sender offers its
// line again, and runs it itself once it holds the lock.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/win_types.h"

// A command line with "exit_when_done" (anywhere, in any case) runs with nobody to answer.
bool is_unattended_line(const char16_t *command_line);
// The line as it reads in this process's working folder: each name made absolute, so that it
// means the same wherever it is used or recorded later.
std::u16string make_paths_absolute(const char16_t *command_line);

// ---- the sender's side ----

enum class hand_over_offer
{
    taken,
    // the running copy is starting or closing: offer it again
    later,
    // the running copy did not answer (not listening yet, held up, or gone)
    unanswered,
    // the hand-over file cannot be written or read: said on the standard error stream
    failed,
};
// Writes the command line into the sender's own file for the running frame and tells the frame.
// The file name carries the sender's number, so that copies started together lose nothing.  An
// empty line writes nothing and only brings the frame forward.  Any outcome but taken leaves no
// file behind; interrupted or terminated meanwhile, the sender removes its files as it ends.
hand_over_offer hand_over_command_line(HWND frame, const char16_t *command_line, uint32_t sender);

// The sender's side of an unattended line the running copy took: waits for the result file as
// long as the running copy holds the lock, then puts the running copy's reports on the standard
// error stream and gives the line's status (0 or 2); 1, said on the standard error stream, when
// the running copy ended first or its answer is unreadable or unknown; hand_over_given_back when
// the copy closed before it ran the line.  After note_after_ms it says what it waits for.
constexpr int hand_over_given_back = -1;
int wait_for_hand_over_result(uint32_t sender, int note_after_ms);

// Takes the one-copy lock.  While another copy holds it, hands the command line to that copy's
// frame, offering it again while that copy starts or closes.  Only time in which no copy's frame
// answers counts towards limit_ms; after note_after_ms of waiting it says on the standard error
// stream what it waits for.  first: this copy runs (holding *mutex, or without one where none
// can be had), also when the other copy ended before it took the line; handed_over: the other
// copy took it; failed: said on the standard error stream.
enum class instance_start
{
    first,
    handed_over,
    failed,
};
instance_start claim_single_instance(const char16_t *command_line, HANDLE *mutex, int limit_ms, int note_after_ms);

// ---- the running copy's side ----

// Answers another copy's second_instance_message on the thread that listens for them.
void answer_second_copies_at_once();
// The frame's second_instance_message (wparam the sender's number, lparam when it started):
// takes the line from its file and keeps it for the frame's loop; sender 0 only asks the frame
// to come forward.  Gives 1 when taken, 2 when this copy takes no lines now, 3 when the file
// cannot be read.
LRESULT take_handed_over_line(HWND frame, uint32_t sender, uint64_t sender_start);
// Whether lines are taken: from when the frame is up, before its own command line, until
// closing begins (and again when the close is refused).  Gives what it was.
bool take_handed_over_lines(bool on);
// The frame is being destroyed: a waiting sender of a line not yet acted on is told it was not
// taken (it offers the line again), and a plain line is run by a copy started for it.
void give_back_handed_over_lines();
// Called by the frame's message loop after each message: acts on the lines taken, oldest
// first, while the frame is free (no box, dialog, menu, batch, script, run, file opening or
// transformation window underway).  An unattended line whose sender has ended is dropped; for
// one whose sender waits, its result file tells that it started, then how it went and what it
// reported.
void act_on_handed_over_lines();
// The lines taken and not yet acted on.
int count_handed_over_lines();
// Whether the frame is free to act on a handed-over line.
bool is_frame_free_for_line();
