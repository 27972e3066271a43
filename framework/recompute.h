// Recompute of dependent images: the dependency relation, its marks, re-running dependants in
// dependency order from their stored command lines, and reopening an image's window.
#pragma once

#include <cstdint>

#include "image/image_record.h"

// The entries of one transformation as recompute and editing reach them.  The run entry
// computes the output from a split command line (input null for a top-level image) and
// returns nonzero on failure; the open entry opens the window (no arguments: a new image after
// the given one; with arguments: editing the given image).
typedef uint8_t (*run_entry_function)(image *input, image *output, int argc, char16_t **argv);
typedef uint8_t (*open_entry_function)(image *img, int argc, char16_t **argv);

struct transformation_entries
{
    run_entry_function run;
    open_entry_function open;
    int no_edit;
};

// Finds a transformation by its command name (aliases already applied); null when unknown.
// The transformation table installs its own look-up here; with none installed every command
// is unknown.
typedef const transformation_entries *(*transformation_finder)(const char16_t *command);
extern transformation_finder find_transformation_entries;

// Program-wide switches and state of recomputation.
extern bool auto_recalc;       // on at start; the frame's Auto Recalc button flips it
extern bool recompute_running; // read by the frame's timer before it opens queued files

bool depends_on_image(const image *x, const image *y);

bool recompute_downstream(image *img);
bool recompute_from(image *img, bool reselect);
uint8_t rerun_or_recompute(image *parent, image *img);
uint8_t rerun_or_recompute_with_redraw(image *parent, image *img, bool reselect);
void recompute_downstream_of_images(image **images, int count);
bool recompute_stale_images();
bool recompute_marked_downstream();
bool recompute_with_marks();
bool rerun_in_dependency_order();
bool mark_unordered_images();
uint8_t rerun_transformation(image *parent, image *img);
void set_image_busy(image *img, bool on);
bool edit_image_transformation(image *img);

void mark_upstream(image *img);
void mark_downstream(image *img);
void mark_dependencies(image *img);
void mark_dependencies_of_current();
void clear_dependency_marks();

// The nested message loop of a breakpoint: runs until the image's window is gone or the batch
// is stopped.  Replaceable so that a test can stand in for the user.
typedef void (*breakpoint_loop_function)(image *img);
extern breakpoint_loop_function run_breakpoint_loop;
void run_breakpoint_message_loop(image *img);
