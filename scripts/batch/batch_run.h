// Batches: a branch below a File Open image run over the selected files of its list, or over
// several File Open lists in step, one selected file of each per pass.
#pragma once

#include "scripts/batch/file_list.h"

struct image;

// What the frame and the output steps add to a batch; the shell fills the members at start-up.
// A null member does without.  The start members are called by begin_batch in the order they
// are listed, the end members by end_batch likewise.
struct batch_hooks_record
{
    void (*disable_frame_bars)();
    void (*enable_frame_bars)();
    // The frame's Auto Recalc button shown pressed (on) or released.
    void (*show_auto_recalc)(bool on);
    // Start of a batch.
    void (*reset_export_counter)();
    void (*reset_print_job)();
    void (*begin_video_batch)();
    // End of a batch.
    void (*end_print_job)();
    void (*end_video_batch)();
};
extern batch_hooks_record batch_hooks;

// The single batch over the state's own list; true when refused before starting.  mode is the
// value batch_running takes (1).
bool run_batch(file_open_window_state *state, int mode);
// All File Open lists with selected files advanced in step.
void run_multiple_batch(file_open_window_state *state, int mode);
// What the File Open window's Run button does: offers to deselect missing files, refuses a
// list without marks, picks the single or multiple batch, and makes the first entry current
// after a run that was not terminated.
void start_file_list_batch(file_open_window_state *state);

void begin_batch();
void end_batch();

// Reads the k-th selected file (k from 0) of a File Open image into it.  0 read, 2 missing or
// unreadable, 3 not a File Open image or nothing selected.  state: the image's open window's
// state, or null.
int load_nth_selected_file(image *img, int k, file_open_window_state *state);
// Top-level File Open images with selected files; 0 when there are fewer than two top-level
// images.
int count_file_lists();
// Image visitor: an image marked downstream whose command is an output step sets *found.
bool is_batch_output_step(image *img, void *found);
// Counts marked entries whose file is missing and offers to deselect them.
void offer_deselect_missing_files(file_list *list);

void toggle_breakpoint(image *img);
void delete_all_breakpoints();
