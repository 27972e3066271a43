// The current image, its shown input and the display mode of the window being edited.
#pragma once

#include "image/image_record.h"

extern image *current_image;
extern int shown_input;  // -1 the current image's own output, n its extra input n
extern int display_mode; // 0 off, 1 on, 2 before and after

// The frame carries these out (showing and hiding windows, scroll bars, panes); without it the
// image only becomes current and the branches leading to it current on the way up.
struct current_image_hooks
{
    void (*select_image_ex)(image *img, int n, bool hide);
    void (*set_display_mode)(image *img, int mode);
    void (*choose_split_orientation)(image *img);
};
extern current_image_hooks current_image_calls;

void select_image(image *img);
void select_image_input(image *img, int n);
void select_image_ex(image *img, int n, bool hide);
void set_display_mode(image *img, int mode);
void choose_split_orientation(image *img);
// The image becomes current with input n and every ancestor with several children takes the
// branch leading to it as its current branch.
void make_image_current(image *img, int n);
