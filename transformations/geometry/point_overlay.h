// Windows whose settings hold one point the user drags on the input pane (a centre kept as
// fractions of the input's width - 1 and height - 1): the overlay that draws the window's figure
// about the point and moves the point with the mouse, and the window messages that keep the
// overlay installed while the window is in use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win/win.h"
#include "transformations/transformation_window.h"

struct point_overlay_kind
{
    size_t x_offset, y_offset; // of the fractions in the settings
    // Draws the figure about the point (window pixels) with the XOR pen already selected.
    void (*draw)(transformation_window *w, HDC dc, POINT point);
    // Whether the figure shows and the point may be dragged; null: always.
    bool (*active)(const transformation_window *w) = nullptr;
    // 1: a dragged point stays inside the image.
    uint8_t clamp = 0;
};

struct point_overlay
{
    transformation_window *w;
    const point_overlay_kind *kind;
    uint8_t dragging;
};

// The state in w->own and the overlay installed; false without memory.
bool open_point_overlay(transformation_window *w, const point_overlay_kind *kind);
// A window_message step: frees the state when the window goes, installs the overlay again when
// the window is clicked, and repaints the panes when a control changes the figure. Always false,
// so the common window goes on with the message.
bool point_overlay_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam,
                                  LRESULT *result);
// The image position of the point of w's settings.
void get_overlay_point(const transformation_window *w, const point_overlay_kind *kind, double *x, double *y);
