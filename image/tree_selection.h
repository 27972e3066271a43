// The multiple selection of images: gestures, navigation, and the operations on the whole
// selection (close, snippet, bypass, copy, Clone Branch).
#pragma once

#include <cstdint>

#include "image/image_record.h"

struct selection_counts
{
    int32_t images;
    int32_t selected;
    int32_t top_level;
    int32_t splitters;
    int32_t side_branches;
    image *head; // the topmost selected image when all lie on one line of descent
};

void count_selected_images(selection_counts *counts);
int count_selected();
// True when every selected image lies at or below the topmost selected one.
bool check_same_branch();
// True when a lies above b (a is one of b's ancestors).
bool is_above(const image *a, const image *b);
void clear_image_selection();
void toggle_select_all();
void toggle_image_selected(image *img);
void toggle_selection_with_descendants(image *img);
void toggle_selection_downstream();
void toggle_selection_upstream();
void select_image_range(image *a, image *b);
image *find_next_selected_image(image *img);
image *find_previous_selected_image(image *img);
void count_selected_bypass_states(int *can_bypass, int *bypassed);
bool set_bypass_of_selected(int flag);
void toggle_image_bypass(image *img);
bool close_selected_images();
void close_image_and_descendants(image *img);
int is_used_by_marked(image *img);
bool snip_selected_images();

// Copying the selection.
bool copy_selected_images(bool ask);
image *copy_selected_chain(image *first, image *destination);
image *copy_selected_image_node(image *img, image *destination);
bool copy_to_new_branch(image *img);
