// Splitters, side branches and copies of image nodes and chains.
#pragma once

#include "image/image_record.h"

bool is_splitter(const image *img);
bool is_side_branch(const image *img);
// On a splitter: appends an empty side branch.  On any other image: inserts a splitter after it
// with two branches.  Selects the first empty branch or the new one.  True on failure.
bool add_side_branch(image *img);
void collapse_splitter(image *img);
bool copy_image(image *source, image *after, bool recompute, image **place);
image *copy_image_node(image *source, image *parent);
void copy_image_chain(image *source, image *destination);

// Creates an unlinked splitter or side branch node; true when memory runs out.
bool create_splitter_node(image **result, const char16_t *caption);
bool create_side_branch_node(image **result, const char16_t *caption);
// Copies settings, inputs and masks of one node into a new record (the parts shared by every
// kind of copy).
bool copy_image_members(const image *source, image *copy);
// Clears every reference the program keeps to a node that is about to be freed outside
// delete_image (the preview window, inputs and mask sources, the current image).
void forget_image_references(image *img);
// Replaces every splitter that has a single side branch left by that branch's chain.
void collapse_single_branch_splitters();
