// Walks over the image tree, the root's list of top-level images, the candidate lists of image
// select controls and mask menus, and the whole-tree sweeps of display caches.
#pragma once

#include "image/image_record.h"

constexpr int max_top_level_images = 500;
constexpr int max_input_candidates = 256;
constexpr int max_image_menu_entries = 1000;

// A visitor returns true to stop the walk.
typedef bool (*image_visitor)(image *img, void *context);

// Every image: top-level images in list order, each followed by its subtree in pre-order.
bool for_each_image(image_visitor visitor, void *context);
bool for_each_image_below(image *img, image_visitor visitor, void *context);

bool add_top_level_image(image *img, bool reset_index);
bool is_top_level_image(const image *img);
image *find_top_level_image_by_path(const char16_t *path);
bool is_image_tree_empty();
int count_children(const image *img);
bool unlink_image(image *img);
void renumber_branches(image *splitter);

struct candidate_query
{
    image *edited;
    int32_t type_mask;
    int32_t width;
    int32_t height;
    image *excluded;
    image **images;
    int32_t *mask_numbers; // null for a list of images only
    int32_t *count;
};

void collect_input_candidates(image *edited, int type_mask, int width, int height, image *excluded, image **images,
                              int *count);
void collect_input_and_mask_candidates(image *edited, int type_mask, int width, int height, image *excluded,
                                       image **images, int *mask_numbers, int *count);
bool check_input_candidate(image *img, void *query);
bool is_in_subtree(const image *candidate, const image *edited);

// Set by every sweep that frees display buffers; the frame clears it after painting.
extern bool display_caches_dropped;
// Raised whenever every thumbnail must be made again (a new thumbnail size or new monitor
// colours); a thumbnail made under an older epoch is stale.
extern uint32_t thumbnail_epoch;

void drop_all_color_transforms();
void drop_all_thumbnails();
void clear_display_caches(image *img);
void clear_all_display_caches();
void refresh_current_input_display();
void refresh_all_images();

struct image_menu_entry
{
    int32_t key;
    image *img;
    char16_t caption[256];
    int32_t value;
    uint8_t flag;
};

struct image_menu_list
{
    int32_t count;
    image_menu_entry entries[max_image_menu_entries];
};

void add_image_list_entry(image_menu_list *list, int key, image *img, const char16_t *caption, int value, int flag);
