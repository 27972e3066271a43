// The current image, its shown input and the display mode of the window being edited.
#pragma once

#include "image/image_record.h"

extern image *current_image;
extern int shown_input;  // -1 the current image's own output, n its extra input n
extern int display_mode; // 0 off, 1 on, 2 before and after

void select_image(image *img);
void select_image_input(image *img, int n);
void set_display_mode(image *img, int mode);
void choose_split_orientation(image *img);
