// Recompute of dependent images: the dependency relation, its marks, re-running dependants in
// dependency order from their stored command lines, and reopening an image's window.
#pragma once

#include <cstdint>

#include "framework/transformation_table.h"
#include "image/image_record.h"

// Finds the row of a command (aliases already applied); null when unknown.  Tests install
// their own; with none installed recompute and editing look in the transformation table.
typedef const transformation_entry *(*transformation_finder)(const char16_t *command);
extern transformation_finder installed_transformation_finder;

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
