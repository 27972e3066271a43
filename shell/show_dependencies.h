// The "Show Dependencies" window: for the shown image, one button per image it is directly
// related to (parent, children, auxiliary inputs and mask sources, and the images using it so).
// A click makes that image current and shows its relations; Back retraces the steps.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

struct image;

constexpr int dependency_row_limit = 32;
constexpr int dependency_back_limit = 500;
constexpr int dependency_help_id = 100, dependency_back_id = 101, dependency_first_row_id = 200;

// Kinds of rows: bit 3 the other image is below, bit 1 an auxiliary input, bit 0 a mask.
enum dependency_kind : int32_t
{
    dependency_parent = 0,
    dependency_mask_source = 5,
    dependency_input = 6,
    dependency_child = 8,
    dependency_mask_user = 13,
    dependency_input_user = 14,
};

struct dependency_row
{
    int32_t kind;
    image *img;
    int32_t mask; // -1 when the row is not about a mask
};

struct dependency_window_state
{
    HWND window;
    image *shown;
    dependency_row rows[dependency_row_limit];
    int32_t row_count;
    image *back_stack[dependency_back_limit];
    int32_t back_count;
    bool navigating;
};

extern dependency_window_state dependencies;

// Makes the current image the shown one and opens (or raises) the window.
void open_show_dependencies();
LRESULT handle_show_dependencies(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Fills the rows for the shown image and sizes the window to them.
void build_dependency_list();
// The image is about to go: the window forgets it (history included).
void forget_dependency_image(image *img);
