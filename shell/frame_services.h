// Small services the frame offers the rest of the program: removing a just-made image whose
// transformation was cancelled, the question before saving without Auto Recalc, and whether an
// image was opened from a file.
#pragma once

#include "image/image_record.h"

// Removes the new image X (its transformation was cancelled), returns the frame to one pane,
// makes the next image current and, with recompute, recomputes what depended on the old one.
void remove_image_and_reselect(image *x, bool recompute);
// False ("go on") with Auto Recalc on or when the user answers OK; true ("stop") on Cancel.
bool confirm_without_auto_recalc();
// True when the image's command line is a "file_open" one; its "file1" value is copied out
// (room for path_buffer_size characters).
bool get_file_open_path(const image *img, char16_t *path);
