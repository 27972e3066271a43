// Composite's settings record and the editing of its alignment points on the image panes:
// markers and labels drawn in exclusive-or with the outline of the placed overlay, point
// selection by its label key, and dragging one point, all points, or rotating them.
#pragma once

#include <cstdint>

#include "framework/amount_settings.h"
#include "platform/win/win_types.h"
#include "transformations/compositing/overlay_compositing.h"

struct transformation_window;

struct composite_settings
{
    amount_settings amount; // the base amount, mask slot 0
    int32_t operation;      // 0..22
    double exposure;        // Filter and Subtractive Filter
    double strength;        // the difference operations, 1 = 100%
    int32_t alignment;      // kind 0..6
    int32_t multimethod;    // 0..5
    double shape;           // R of the multi-point methods
    int32_t nalign;         // points in use, 0..61
    int32_t label;          // 1: markers carry their labels
    int32_t drag_mode;      // 0 one point, 1 all, 2 rotate all
    int32_t auto_align;
    int32_t overlay_color[3]; // R, G, B
    amount_settings overlay_amount; // mask slot 1, on the overlay's grid
    double ix[max_alignment_points], iy[max_alignment_points]; // base positions
    double ox[max_alignment_points], oy[max_alignment_points]; // overlay positions
    // Not written: the working base's size the points scale with, and whether an automatic
    // alignment runs at the next processing.
    int32_t base_width, base_height;
    int32_t auto_align_pending;
};

// Points 1..4 at the corners (0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1).
void set_corner_points(double *x, double *y, int32_t width, int32_t height);

// The Settings menu's "Label Alignment Points".
constexpr int composite_label_command = 200;

// The overlay callback on the panes, installed while the window is the current overlay.
void install_composite_point_overlay(transformation_window *w);
void release_composite_point_overlay(transformation_window *w);
void repaint_composite_points(transformation_window *w);
// The label command and the popup menu's drag-mode and copy commands; true when the settings
// changed.
bool composite_point_command(transformation_window *w, UINT message, WPARAM wparam);
// The selected point (-1 none) and whether the panes show the overlay's points.
int32_t get_selected_composite_point(transformation_window *w);
bool is_composite_overlay_shown(transformation_window *w);
// A point's label key: selects it, or zooms about it when already selected.  True when taken.
bool composite_point_key(transformation_window *w, WPARAM key);
