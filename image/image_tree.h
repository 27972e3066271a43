// The image tree: creating, linking and deleting images, the current child of a node, the
// effective image of bypassed and pass-through nodes, and the look-up of inputs.
#pragma once

#include "image/image_record.h"

// The root of the tree: its children are the top-level images.  Made at start-up and kept
// for the life of the program.
extern image *image_root;

// Makes the root when there is none; true when memory runs out.
bool create_image_root();
// Frees the whole tree and the root (end of the program, tests).
void destroy_image_root();

// Node of the doubly linked image lists that deletions build; pushed at the front.
struct image_list_node
{
    image *img;
    image_list_node *prev;
    image_list_node *next;
};

// Creating and linking.
bool create_image(image **result, int same_size, int size_specific, int mask_count, int input_count, int bypass_state,
                  const char16_t *caption);
bool create_top_level_image(image **result, int same_size, int size_specific, int mask_count, int input_count,
                            int bypass_state, const char16_t *caption);
bool insert_image_after(image **result, image *parent, int same_size, int size_specific, int mask_count,
                        int input_count, int bypass_state, const char16_t *caption);
void link_image_after(image *img, image *parent);
void link_image_at_branch(image *img, image *parent, int n);
image *get_current_child(const image *img);
image *peek_current_child(const image *img);
image *get_parent_image(const image *img);
int get_child_index(const image *img);
void splice_out_image(image *img);
bool has_no_top_level_images();
image *find_image_by_index(int index);

// Effective image and inputs.
bool is_image_bypassed(const image *img);
image *get_effective_image(image *img);
image *get_effective_parent(image *img);
image *get_image_input(image *img, int i);
pixel_buffer *get_input_pixel_buffer(image *img, int i);
image *get_first_input(image *img);
pixel_buffer *get_first_input_pixel_buffer(image *img);

// Change and display.
void notify_image_changed(image *img, bool refit);
bool set_image_bypass(image *img, bool on);
void apply_input_change(HWND window, image *img, int i, bool show);
void refresh_input_display(image *img, int i);
void mark_dependents_unsaved();

// Deleting.
bool delete_image(image *img, bool recompute);
void delete_image_subtree(image *img);
bool close_image_and_dependents(image *img);
// With ask, offers to save the workspace first; true when the user cancelled or the save
// failed, and then nothing is closed.
bool close_all_images(bool ask);

struct delete_record
{
    image *deleted;
    bool changed;
};
bool clear_references_to(image *img, void *record);
bool list_marked_dependents(image *img, void *list_head);
image_list_node *push_list_node(image_list_node **head, image *img);
void remove_list_node(image_list_node **head, image_list_node *node);
void free_image_list(image_list_node **head);
