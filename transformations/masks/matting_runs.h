// What the three alpha-matting transformations (Split Trimap, Split, Split Mask) share: the
// trimap's levels, the checks every one of them makes of it, and the status line that shows
// how each run ended.
#pragma once

#include <cstdint>

#include "framework/run_entry.h"
#include "image/bit_depth.h"
#include "image/pixel_buffer.h"

struct transformation_window;

constexpr int matting_status_id = 990;

// The 8-bit level of a trimap pixel (16-bit trimaps through the 16-to-8 table).
inline uint8_t get_trimap_level(const pixel_buffer *trimap, int32_t x, int32_t y)
{
    if (trimap->type == pixel_type_gray16)
        return bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(trimap->rows[y])[x]];
    return trimap->rows[y][x];
}

// The pixels of the image's extra input k, or null when it has none.
const pixel_buffer *get_matting_input(const transformation_run *run, int k);

// The refusal of a trimap without white, black or (with need_gray) unknown levels, or null.
const char16_t *check_trimap_levels(const pixel_buffer *trimap, bool need_gray);

// The status line of the image's open window shows the text.
void show_matting_status(const transformation_run *run, const char16_t *text);
// A run stopped by a message: the status line and the error text show it, and the output is
// 8-bit gray of the input's size, all black.  Returns 1.
uint8_t stop_matting_run(transformation_run *run, const char16_t *message);
// The run ended well: "OK" in the status line.
uint8_t finish_matting_run(transformation_run *run);

// The status line below the window's other controls; returns its height.
int create_matting_status(transformation_window *w, int x, int y, int width);
// The window's messages: the status line follows the image's last run (the first preview runs
// before the image knows its window, so its status is set here when the window paints).
bool take_matting_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam,
                                 LRESULT *result);
