// The preview tool (class "preview tool"): a floating window that shows one chosen image
// with its own zoom, scrolling and conversion to the monitor, apart from the main panes.
#pragma once

#include "platform/win/win.h"

struct image;
struct pixel_buffer;

constexpr int preview_zoom_bar_id = 101;
constexpr int preview_help_id = 102;

// The zoom that fits an image of iw x ih into a display rectangle of dw x dh, at most 1.
double fit_preview_zoom(int iw, int ih, int dw, int dh);
// "Preview: caption (z : 1)" or "Preview: caption (1 : z)".
void format_preview_title(char16_t *text, int size, const char16_t *caption, double zoom);

struct preview_visible
{
    int x0, y0, x1, y1;   // image columns and rows (from the bottom)
    int range_x, range_y; // scroll ranges in display pixels
};
// The visible part for a zoom and centre in a display rectangle of dw x dh.
preview_visible get_preview_visible(int iw, int ih, int dw, int dh, double zoom, double cx, double cy);

struct preview_state
{
    double zoom;
    double cx, cy;
    RECT display;
    int fit_width, fit_height;
    bool zooming, dragging, render_pending;
    POINT drag_start;
    int drag_x0, drag_y0;
    preview_visible visible;
    HWND zoom_bar, help_bar;
};
// The open window's state; null while closed.
preview_state *get_preview_state();
// The rendered bitmap in monitor colours, as painted; null while closed.
const pixel_buffer *get_preview_bitmap();

// Opens the window on the image (an open one is closed first).
void open_preview_tool(image *img);
// Takes another image; the caller then sends the window input_replaced_message.
void set_preview_image(image *img);
void fit_preview();
void preview_zoom_in();
void preview_zoom_out();
LRESULT preview_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
