// The current image and its shown input as the frame shows them, the display modes of the
// window being edited (Off, On, Before and After), the orientation of the two panes, the
// frame's bypass toggle and the current mask slot.
#pragma once

#include "image/current_image.h"

// The frame's own forms of the image model's calls; install_display_mode_calls puts them in
// the image model's hook record.
void frame_select_image_ex(image *img, int n, bool hide);
void frame_set_display_mode(image *img, int mode);
void frame_choose_split_orientation(image *img);
void install_display_mode_calls();

// The orientation for two panes of an image w x h in a single pane d x f: 1 (top and bottom)
// when that shows the picture larger than left and right, else 0.
int compute_split_orientation(int w, int h, int d, int f);

// Flips the image's bypass; with recompute the images below are recomputed.
void toggle_bypass_and_refresh(image *img, bool recompute);
// Makes mask slot n (-1 none) of the image current.
void select_mask_slot(image *img, int n);
// Sets every extra input to none; returns the input count.
int clear_extra_inputs(image *img);
