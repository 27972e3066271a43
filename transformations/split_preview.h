// The in-window preview of the slow transformations: right of a divider, a crop of the working
// input around a centre the user pans, processed at 1:1 or shown at 2:1, while the full-size
// output is computed only by the Run button or at OK and Apply.
#pragma once

#include <cstdint>

#include "controls/ui_font.h"
#include "image/pixel_buffer.h"
#include "platform/win/win_types.h"

struct transformation_window;


enum class split_drag
{
    none,
    divider,
    pan
};

struct split_preview
{
    int32_t centre_x, centre_y; // in working-input pixels
    int32_t split_x;            // the divider
    RECT rect;                  // where the crop is shown
    int32_t panel_min_width;    // the controls' own width
    uint8_t stale;              // the full-size output does not match the settings
    uint8_t doubled;            // shown at 2:1
    uint8_t difference;         // shows what the processing changed
    uint8_t ready;              // the window has finished opening
    split_drag drag;
    int32_t drag_x, drag_y, drag_centre_x, drag_centre_y;
    HWND run_bar, delta_bar, double_bar;
    pixel_buffer input_crop, mask_crop, result_crop, input_doubled, result_doubled, difference_crop,
        difference_doubled;
};

// Draws the divider at x over the client height, light then dark, with its diamond handle at
// (x, y).
void draw_split_line(HDC dc, HWND window, int x, int y, const ui_font *font);

// Made by the common window for transformations that preview in their window: the bars and
// the layout right of the controls (whose width and height are given); returns the client size.
split_preview *create_split_preview(transformation_window *w, int panel_width, int panel_height, int *client_width,
                                    int *client_height);
void free_split_preview(split_preview *p);
// Recuts and reprocesses the crop; with mark_stale the full-size output no longer matches.
void refresh_split_preview(transformation_window *w, bool mark_stale);
// The full-size output with the amount, when stale.
void compute_split_output(transformation_window *w);
// The preview's share of the window's messages; true when handled (result in *result).
// The window takes the probe, so that a click on the image moves the preview.
void take_split_preview_probe(transformation_window *w);
bool split_preview_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result);
