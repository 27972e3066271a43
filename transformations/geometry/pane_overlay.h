// The figures transformation windows draw on the input pane (crop boxes, lines, markers,
// arrows): the mapping between image and pane, and the XOR pen that erases a figure when it is
// drawn a second time.
#pragma once

#include "controls/ui_font.h"
#include "platform/win/win.h"

struct display_state;
struct image;
struct view_state;

// What the input side shows and where.
struct input_mapping
{
    image *shown = nullptr;
    view_state *view = nullptr;
    display_state *display = nullptr;
    RECT pane{};
};

// True when the input side shows nothing.
bool get_input_mapping(input_mapping *m);
// An image point to the pane's window point, and back (clamped into the image when asked);
// (0, 0) when nothing is shown.
void map_input_to_window(double x, double y, int *wx, int *wy);
void map_window_to_input(int wx, int wy, double *x, double *y, bool clamp = false);
POINT input_window_point(double x, double y);

// Whether the window of img may draw on the input pane: img is current and its input is on
// screen (the display is not the output alone).
bool is_input_overlay_shown(const image *img, int32_t display);

// Where the output side shows the window's own output: true when it shows nothing there (the
// input alone, or both on a single pane, which then shows the input).  The point's window position on that pane.
bool get_output_mapping(const image *img, int32_t display, input_mapping *m);
POINT output_window_point(const input_mapping &m, double x, double y);

// The grey XOR pen of the font's line width and a black brush (which leaves the insides as
// they are), clipped to the input pane (or the given pane), for the life of the record.
struct xor_overlay_pen
{
    HDC dc;
    HRGN clip;
    HPEN pen;
    HGDIOBJ old_pen, old_brush;

    xor_overlay_pen(HDC dc, const ui_font *font);
    xor_overlay_pen(HDC dc, const ui_font *font, const RECT &pane);
    ~xor_overlay_pen();
    xor_overlay_pen(const xor_overlay_pen &) = delete;
    xor_overlay_pen &operator=(const xor_overlay_pen &) = delete;
};

void set_pane_cursor(const char16_t *name);
