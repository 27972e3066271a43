// What the windows of the click tools (Speck Removal, Fill, Scratch Removal, Redeye Removal) share: points
// placed on the input pane, found again under the mouse, and a Default file without them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win/win_types.h"

struct transformation_window;
struct transformation_run;
struct image;
struct view_state;
struct display_state;
struct pixel_buffer;

// The window state of a click tool: the selected and the dragged entry (-1 none).
struct click_tool_state
{
    int32_t selected, dragged;
    uint8_t window_made;
    void *overlay; // the overlay callback the window installed
};

// The settings of a tool with a working_input member learn the input their fractions are read
// against; those with a current entry and a count start from the entry's defaults and none.
template<typename S>
void bind_click_tool_input(void *settings, const pixel_buffer *working_input)
{
    static_cast<S *>(settings)->working_input = working_input;
}
template<typename S>
void set_click_tool_defaults(void *settings)
{
    auto *s = static_cast<S *>(settings);
    s->current = {};
    s->count = 0;
}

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

// Save As Default: the line without points as the "Default" file of the window's settings
// folder, then the image keeps its full line.
void save_click_tool_default(transformation_window *w, const std::u16string &line);

// Cross cursor over a point, arrow elsewhere.
void set_click_tool_cursor(bool over_point);

// The tool's line into the window's buffer (cut to fit); returns the full length.
int copy_click_tool_line(const std::u16string &line, char16_t *out, size_t size);

// Save As Default from the Settings menu: the tool's line without points
// (write_line(run, true)); false for every other message.
bool handle_click_tool_save_default(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam,
                                    LRESULT *result, std::u16string (*write_line)(const transformation_run *, bool));

// The drag of a point begins: the frame keeps the mouse and the cross shows.
void begin_click_tool_drag(HWND frame);
// The button comes up: false when nothing was dragged; otherwise the frame lets the mouse go.
bool end_click_tool_drag(int32_t *dragged, HWND frame);

// A dragged point moves with its markers in XOR: they are drawn over where they stand (which
// erases them), move() runs, and they are drawn again, so the panes are not repainted for each
// step; without a frame the panes are repainted.
void move_click_tool_markers(transformation_window *w, HWND frame, void (*draw)(transformation_window *, HDC),
                             const std::function<void()> &move);

// A wheel turn scales a radius 3 % a 30 units, kept within low..high.
double scale_radius_by_wheel(double radius, WPARAM wparam, double low, double high);

// Removes entries[at] of *count, the later ones moving down.
template<typename T>
void remove_click_tool_entry(T *entries, int32_t *count, int32_t at)
{
    if (at < 0 || at >= *count)
        return;
    for (int32_t i = at; i + 1 < *count; i++)
        entries[i] = entries[i + 1];
    --*count;
}

// Markers and outlines drawn on a pane: gray XOR pen, clipped to the pane, the given stock
// brush; the DC is put back when it goes.
struct click_tool_marks
{
    click_tool_marks(HDC dc, const RECT &pane, int stock_brush);
    ~click_tool_marks();
    click_tool_marks(const click_tool_marks &) = delete;
    click_tool_marks &operator=(const click_tool_marks &) = delete;

  private:
    HDC dc;
    HRGN clip;
    HPEN pen;
    HGDIOBJ old_pen, old_brush;
    int old_mode;
};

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
