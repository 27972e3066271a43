// What the pane display needs of the frame that owns the panes: their rectangles, scroll bars,
// the records each pane shows and the mapping to window pixels.  The shell fills the record at
// start-up; a missing member does the quiet thing (empty rectangles, no bars, no records).
#pragma once

#include "image/image_record.h"
#include "platform/win/win_types.h"

// Pane numbers: 0 the single pane, 1 the input pane and 2 the output pane of side-by-side display.
struct pane_frame_hooks
{
    void (*get_pane_rect)(int pane, RECT *rect);
    bool (*is_side_by_side)();
    bool (*is_sync_scroll)();
    // Width of a vertical and height of a horizontal scroll bar.
    void (*get_scroll_bar_size)(int *vertical_width, int *horizontal_height);
    // The input pane's bars for pane 1, the single/output pane's bars otherwise; null when none.
    void (*get_scroll_bars)(int pane, HWND *horizontal, HWND *vertical);
    // The frame's display-changed flag.
    void (*set_display_changed)();
    void (*get_image_view)(image *img, int index, image **shown, view_state **view, display_state **display,
                           pixel_buffer **mask_overlay);
    void (*get_input_view)(image *img, int index, image **shown, view_state **view, display_state **display,
                           pixel_buffer **mask_overlay);
    void (*get_own_view)(image *img, int index, image **shown, view_state **view, display_state **display,
                         pixel_buffer **mask_overlay);
    void (*map_image_to_window)(const image *img, const view_state *view, const display_state *display,
                                const RECT *pane, double x, double y, int *window_x, int *window_y);
    void (*map_window_to_image)(const image *img, const view_state *view, const display_state *display,
                                const RECT *pane, int window_x, int window_y, double *x, double *y, bool clamp);
    void (*map_window_to_image_auto)(image *img, int window_x, int window_y, double *x, double *y, bool clamp);
    void (*sync_input_view)(image *img);
    void (*position_pane_scroll_bars)();
    // The strip above the panes that shows the zoom.
    void (*invalidate_caption_strip)();
    void (*invalidate_image_panes)();
    // The width of the frame's lines (rectangles drawn over the image).
    int (*get_line_width)();
};
extern pane_frame_hooks pane_hooks;

// The hook-backed services the display code calls.
RECT get_pane_rect(int pane);
bool is_side_by_side_display();
bool is_sync_scroll_display();
void get_scroll_bar_size(int *vertical_width, int *horizontal_height);
void get_pane_scroll_bars(int pane, HWND *horizontal, HWND *vertical);
void set_display_changed();
void get_pane_image_view(image *img, int index, image **shown, view_state **view, display_state **display,
                         pixel_buffer **mask_overlay);
void get_pane_input_view(image *img, int index, image **shown, view_state **view, display_state **display,
                         pixel_buffer **mask_overlay);
void get_pane_own_view(image *img, int index, image **shown, view_state **view, display_state **display,
                       pixel_buffer **mask_overlay);
void map_pane_image_to_window(const image *img, const view_state *view, const display_state *display, const RECT *pane,
                              double x, double y, int *window_x, int *window_y);
void map_pane_window_to_image(const image *img, const view_state *view, const display_state *display, const RECT *pane,
                              int window_x, int window_y, double *x, double *y, bool clamp);
void sync_pane_input_view(image *img);
void position_pane_bars();
void invalidate_caption_strip();
void invalidate_panes();
int get_frame_line_width();
// The output side's pane: the output pane side by side, else the single pane; likewise the input side.
RECT get_output_side_pane();
RECT get_input_side_pane();
