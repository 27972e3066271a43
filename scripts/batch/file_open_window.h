// The File Open window: edits the file list of a File Open image (choose, append, drop, remove,
// sort, mark, pick the current file), sets its caption and multiple flag, and starts batches.
#pragma once

#include "platform/win/win_types.h"
#include "scripts/batch/file_list.h"

// Ids of its controls.
constexpr int file_bar_id = 100;
constexpr int batch_bar_id = 101;
constexpr int list_scroll_id = 102;
constexpr int list_label_id = 103;
constexpr int caption_field_id = 104;
// Buttons of the file bar.
enum file_bar_button
{
    file_bar_select = 0,
    file_bar_append = 1,
    file_bar_run = 2,
    file_bar_rename = 3,
    file_bar_remove = 4,
    file_bar_sort = 5,
};
// Commands of its sort and list menus.
enum file_open_menu_id
{
    sort_name_up = 200,
    sort_name_down = 201,
    sort_file_date_up = 202,
    sort_file_date_down = 203,
    sort_taken_up = 204,
    sort_taken_down = 205,
    list_select_all = 300,
    list_deselect_all = 301,
    list_show_in_folder = 302,
    list_copy_path = 303,
};

// Opens the window on the image (argv: the image's line, it is edited) or on a new top-level
// File Open image; 1 when memory runs out.
int open_file_open_window(image *img, int argc, char16_t **argv, bool from_default);
LRESULT file_open_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// The state of an open File Open window; null for any other window.
file_open_window_state *get_file_open_state(HWND window);

// Sorts by key 0 path, 1 file time, 2 date taken; the marks stay at their rows.
void sort_file_list(file_open_window_state *state, int key, bool ascending);
// Appends the chosen files (replace: in place of the list); 0 added, 1 cancelled or refused,
// 2 the list became full.
int choose_list_files(HWND window, file_open_window_state *state, bool replace);
// Frees the marked entries; the current entry stays on its file or moves to the next one.
void remove_selected_list_entries(file_open_window_state *state);
