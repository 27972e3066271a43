// The image record: one node of the image tree with its pixels, inputs, mask slots, views and
// the bookkeeping of recomputation, saving and scripts.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/paths.h"
#include "image/pixel_buffer.h"
#include "image/view_state.h"
#include "platform/win/win_types.h"

constexpr int max_image_children = 500;
constexpr int image_text_size = 256; // error text, mask names: 255 characters + NUL
constexpr int image_path_size = path_buffer_size;
constexpr int image_date_size = 40;
constexpr int image_caption_size = 342;
constexpr int max_caption_copy = 255; // init_image copies at most this many characters
constexpr int mask_source_description_size = 264;

// Kinds of tree node.
constexpr int32_t image_kind_image = 0;
constexpr int32_t image_kind_splitter = 1;
constexpr int32_t image_kind_side_branch = 2;

// Bypass states.
constexpr int32_t bypass_top_level = -1;
constexpr int32_t bypass_active = 0;
constexpr int32_t bypass_on = 1;
constexpr int32_t bypass_pass_through = 2;

// Parts of a mask source.
constexpr int32_t mask_source_output = -1;
constexpr int32_t mask_source_transparency = -99;

struct image;

struct mask_slot
{
    int32_t slot_number;
    image *base_image;
    int32_t base_input_index;
    image *owning_image;
    uint8_t failed;
    char16_t error_text[image_text_size];
    pixel_buffer mask_pixels;
    pixel_buffer mask_thumbnail; // also the mask's display pixels for menus and the browser
    char16_t name[image_text_size];
    char16_t *mask_settings_text;
    HWND mask_window;
    image *source_image;
    int32_t source_part;
    int32_t initial_level;
    char16_t source_description[mask_source_description_size];
};

struct image
{
    int32_t kind;
    image *parent;
    int32_t selected;
    int32_t current_branch;
    int32_t child_count;
    image *children[max_image_children];
    int32_t current_mask;
    int32_t mask_count;
    mask_slot **mask_slots;
    uint8_t failed;
    char16_t error_text[image_text_size];
    char16_t *comment;
    pixel_buffer output;
    pixel_buffer transparency;
    int32_t input_count;
    image **inputs;
    char16_t **input_captions;
    int32_t bypass_state;
    int32_t initial_bypass_state;
    uint8_t same_size;
    uint8_t size_specific;
    uint8_t breakpoint;
    view_state own_view;
    view_state input_view;
    display_state own_display;
    display_state input_display;
    uint8_t output_pending;
    uint8_t stale;
    uint8_t listed;
    uint8_t done;
    uint8_t unordered;
    uint8_t busy;
    uint8_t hide_thumbnail;
    int32_t dependency_mark; // 0 none, 1 upstream, 2 downstream
    int32_t browser_x;
    int32_t browser_y;
    int32_t index;
    char16_t default_save_as_pathname[image_path_size];
    int32_t file_type;
    char16_t saved_as_pathname[image_path_size];
    char16_t saved_on_date[image_date_size];
    uint8_t changed_since_saved;
    char16_t associated_image_path[image_path_size];
    char16_t associated_original_path[image_path_size];
    int32_t associated_original_file_type;
    char16_t caption[image_caption_size];
    char16_t *command_line;
    HWND window;
    uint8_t editing;
    // Renewed from output_change_serial whenever the output changes, so that thumbnails made
    // from an earlier output are known to be stale.
    uint32_t output_version;
};

// The next creation number; back to 1 whenever the tree becomes empty.
extern int32_t image_creation_counter;
// Source of output_version; never reset, so a version is never reused.
extern uint32_t output_change_serial;
// Images freed since start: a pointer to an image held while this stayed the same is still good.
extern uint64_t images_freed;

void init_image(image *img, int same_size, int size_specific, int mask_count, int input_count, int bypass_state,
                const char16_t *caption);
bool create_mask_slot(mask_slot **result, const char16_t *name);
void free_image_members(image *img);

// Display caches (bitmaps, monitor copies, colour transforms, mask thumbnails) are made for few
// images; the whole-tree sweeps that free them visit only these.
void note_display_caches(display_state *display);
void note_mask_thumbnail(mask_slot *slot);
struct display_cache_holders
{
    std::vector<image *> images;
    std::vector<mask_slot *> slots;
    // A display with no owner (an image outside the tree) made caches: sweeps walk the tree.
    bool untracked;
    // Images visited by the sweeps, for tests.
    int64_t visits;
};
extern display_cache_holders cache_holders;
void forget_cache_holder(image *img);
void forget_mask_thumbnail_holders();
void free_image(image *img);
void add_image_inputs(image *img, int n);
bool set_input_caption(image *img, int input_number, const char16_t *text);
mask_slot *get_mask_slot(const image *img, int n);
pixel_buffer *get_mask_pixel_buffer(const image *img, int n);
int get_image_index(const image *img);
// Writes "%d - %s" with the image's creation number and caption; empty for null.  The buffer
// holds at least 360 units.
void format_image_caption(const image *img, char16_t *text);

// Copies at most max_chars characters of text into a buffer of max_chars + 1 units.
void copy_text_limited(char16_t *dest, const char16_t *text, int max_chars);
// A malloc'ed copy of text (null for null); null also when memory runs out.
char16_t *duplicate_text(const char16_t *text);
// Replaces a malloc'ed text by a copy of another; true when memory runs out.
bool replace_text(char16_t **slot, const char16_t *text);
