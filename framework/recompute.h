// Recompute of dependent images: the dependency relation, its marks, re-running dependants in
// dependency order from their stored command lines, and reopening an image's window.
#pragma once

#include <cstdint>

#include "framework/transformation_entry.h"
#include "image/image_record.h"
#include "image/tree_dependencies.h"
#include "platform/win/win_input.h"

// Finds the row of a command (aliases already applied); null when unknown.  Tests install
// their own; with none installed recompute and editing look in the transformation table.
typedef const transformation_entry *(*transformation_finder)(const char16_t *command);
extern transformation_finder installed_transformation_finder;

// Program-wide switches and state of recomputation.
extern bool auto_recalc;       // on at start; the frame's Auto Recalc button flips it
extern bool recompute_running; // read by the frame's timer before it opens queued files

bool recompute_downstream(image *img);
bool recompute_from(image *img, bool reselect);
uint8_t rerun_or_recompute(image *parent, image *img);
uint8_t rerun_or_recompute_with_redraw(image *parent, image *img, bool reselect);
// True when a recompute failed.
bool recompute_downstream_of_images(image **images, int count);
bool recompute_stale_images();
bool recompute_marked_downstream();
bool recompute_with_marks();
bool rerun_in_dependency_order();
uint8_t rerun_transformation(image *parent, image *img);
void set_image_busy(image *img, bool on);
bool edit_image_transformation(image *img);

// The nested message loop of a breakpoint: runs until the image's window is gone or the batch
// is stopped.  Replaceable so that a test can stand in for the user.
typedef void (*breakpoint_loop_function)(image *img);
extern breakpoint_loop_function run_breakpoint_loop;
void run_breakpoint_message_loop(image *img);

// What the transformation table, the frame and the batch add to recomputation; the shell
// fills the members at start-up.  A null member does without: no transformation is found (so
// none runs), no Tab handling of the frame in the breakpoint loop, no batch window to show.
struct recompute_hooks
{
    // The table's row of a command (installed_transformation_finder, when set, comes first).
    transformation_finder find_table_row;
    // True when the message was a Tab the frame turned into its own focus move.
    bool (*handle_tab_key)(const MSG *msg);
    // Shows the batch window at a breakpoint.
    void (*show_batch_window)();
};

extern recompute_hooks recompute_ui;
