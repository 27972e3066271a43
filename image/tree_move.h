// Moving images within the tree: down past the next image, up before the previous one, and
// left or right among top-level images or side branches.
#pragma once

#include "image/image_record.h"

void move_image_down(image *img);
void move_image_up(image *img);
void move_image_left(image *img);
void move_image_right(image *img);
bool can_move_image_left(const image *img);
bool can_move_image_right(const image *img);
bool is_input_or_mask_source(const image *a, const image *b);

// Asks which side branch of the splitter an image moved down should head: the index of the
// branch, or -1 when the user cancelled.  The "Move to:" dialog installs itself here; with
// none installed the move is cancelled.
typedef int (*move_branch_chooser)(image *splitter);
extern move_branch_chooser choose_move_branch;
