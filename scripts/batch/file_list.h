// The files of a File Open image and the command line that carries them.
#pragma once

#include <cstdint>

struct image;
struct pixel_buffer;

constexpr int max_list_files = 10000;
// A command line never carries more entries than this, so a full list still reads back.
constexpr int max_command_line_files = 9999;
constexpr int list_prompt_size = 256;

// Allocate zeroed (new_file_list); the owner frees it with delete_file_list.
struct file_list
{
    int32_t count;
    int32_t current; // 0 when empty
    int32_t from_default;
    int32_t multiple;
    char16_t prompt[list_prompt_size];
    char16_t *paths[max_list_files];
    char16_t *times[max_list_files];
    char16_t *dates_taken[max_list_files];
    uint8_t selected[max_list_files];
};

// What the list routines, the batch and the File Open window share.
struct file_open_window_state
{
    file_list *list;
    image *input_image; // null for File Open
    pixel_buffer *input_pixels;
    image *edited_image;
    pixel_buffer *output;
};

// A zeroed list in the fresh state (from_default 1); null when memory runs out.
file_list *new_file_list();
// Frees the entries and the list; null is allowed.
void delete_file_list(file_list *list);

// Frees every path and time string and sets count to 0; the selection marks stay.
void free_file_list_entries(file_open_window_state *state);
// Drops the current entry; the one after it becomes current (the last one when none follows)
// and the marks of the others are cleared.
void remove_current_list_entry(file_open_window_state *state);
// Appends an entry selected with the given path and time; true when the list is full.
bool append_list_file(file_list *list, const char16_t *path, const char16_t *time);

// Clears the list to the fresh state and reads it from the command line (argv may be null:
// the list then stays fresh).
void load_file_open_settings(file_open_window_state *state, int argc, char16_t **argv);
// Fills the list from a command line.  An old line with `pathname` becomes a one-entry list
// and the image's command line is rewritten at once.  Never fails (returns 0).
int parse_file_open_args(int argc, char16_t **argv, file_open_window_state *state);
// Replaces the edited image's command line by the full form; true when memory runs out.
bool format_file_open_command(file_open_window_state *state);
// When the image's command line is a File Open one, writes the same command without files
// into text (at least 400 units) and returns true.
bool format_file_open_without_files(const image *img, char16_t *text);
// The prompt value without its quotes; true with an emptied buffer when the key is missing.
bool read_file_open_prompt(int argc, char16_t **argv, char16_t *buffer, int capacity);
// True when an entry names path (ignoring case) and its time equals the file's time now.
bool is_file_in_list(const char16_t *path, file_open_window_state *state);
// Replaces entries spelt exactly like old_path by new_path in a File Open image's command
// line; true when the image is a File Open image.
bool rename_file_in_file_open(image *img, const char16_t *old_path, const char16_t *new_path);
