// What the windows of the click tools (Speck Removal, Fill, Scratch Removal) share: points
// placed on the input pane, found again under the mouse, and a Default file without them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/win_types.h"

struct transformation_window;
struct transformation_run;
struct image;
struct view_state;
struct display_state;

// The window state of a click tool: the selected and the dragged entry (-1 none).
struct click_tool_state
{
    int32_t selected, dragged;
    uint8_t window_made;
    void *overlay; // the overlay callback the window installed
};

// The input side's view; false when the panes show no input now.
bool get_click_tool_view(transformation_window *w, image **shown, view_state **view, display_state **display,
                         RECT *pane);
// A frame point as image pixels of the input (row 0 the bottom row).
void map_click_tool_point(transformation_window *w, int x, int y, double *ix, double *iy);
// An image point as a frame point; false when the input is not on screen.
bool map_click_tool_image_point(transformation_window *w, double ix, double iy, int *x, int *y);
// The first of count points (image pixels from point(i, &x, &y)) whose window position lies
// within the hit radius of (x, y), or -1.
template<typename F>
int32_t find_click_tool_point(transformation_window *w, int x, int y, int32_t count, F point);
int click_tool_hit_radius(const transformation_window *w);

// The overlay goes back to the window when another took the panes.
void retake_click_tool_overlay(transformation_window *w, bool (*overlay)(void *, HWND, UINT, WPARAM, LPARAM),
                               int32_t pane_mode);
// Frees the state: the overlay is dropped when this window set it.
void free_click_tool_state(transformation_run *run);

// Save As Default: the line without points as the "Default" file of the tool's folder, then the
// image keeps its full line.
void save_click_tool_default(transformation_window *w, const std::u16string &line, const char16_t *folder,
                             const char16_t *extension);

// Cross cursor over a point, arrow elsewhere.
void set_click_tool_cursor(bool over_point);

template<typename F>
int32_t find_click_tool_point(transformation_window *w, int x, int y, int32_t count, F point)
{
    const int reach = click_tool_hit_radius(w);
    for (int32_t i = 0; i < count; i++)
    {
        double px = 0, py = 0;
        point(i, &px, &py);
        int wx = 0, wy = 0;
        if (!map_click_tool_image_point(w, px, py, &wx, &wy))
            return -1;
        if ((wx - x) * (wx - x) + (wy - y) * (wy - y) < reach * reach)
            return i;
    }
    return -1;
}
