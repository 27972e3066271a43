// Which image, view and display a pane shows, where the panes are, and how image points map
// to pixels of the frame window and back.
#pragma once

#include "image/image_record.h"
#include "platform/win/win.h"

// What sync_input_view needs of the display code; a missing hook does nothing.
struct image_view_hooks
{
    // Renders the image into the input pane with the given records and mask overlay.
    void (*render_input_pane)(image *shown, view_state *view, display_state *display, pixel_buffer *mask_overlay);
    // Places the panes' scroll bars again.
    void (*position_pane_scroll_bars)();
};
extern image_view_hooks view_hooks;

// The current image's input side (the effective parent's output, or the shown extra input) and
// output side, with the records and the pane that show them.  The pane is always given; the
// rest is null without a current image or for an unset input.  Out pointers may be null.
void get_input_side_view(image **shown, view_state **view, display_state **display, RECT *pane);
void get_output_side_view(image **shown, view_state **view, display_state **display, RECT *pane);
void get_input_pane_rect(int *left, int *top, int *right, int *bottom);
void get_output_pane_rect(int *left, int *top, int *right, int *bottom);

// What a pane shows of an image for an input index (-1 its own output): the image, its view
// and display records and the mask overlay drawn over it (null when none).  Out pointers may
// be null; an unset input gives nulls.
void get_image_view(image *img, int index, image **shown, view_state **view, display_state **display,
                    pixel_buffer **mask_overlay);
// The image's input side: its effective parent (index -1) or input n, with as-input records.
void get_input_view(image *img, int index, image **shown, view_state **view, display_state **display,
                    pixel_buffer **mask_overlay);
// The image itself with its own records (index -1), or input n with its as-input records.
void get_own_view(image *img, int index, image **shown, view_state **view, display_state **display,
                  pixel_buffer **mask_overlay);

// Image point (columns from the left, rows from the bottom) to frame client pixel and back, for
// the bitmap drawn in the pane (null: the input pane when side by side, else the single pane).
// A bitmap or a shown range one pixel wide or high maps everything to the bitmap's origin.
void map_image_to_window(const image *img, const view_state *view, const display_state *display, const RECT *pane,
                         double x, double y, int *window_x, int *window_y);
// With clamp the result lies inside the image.
void map_window_to_image(const image *img, const view_state *view, const display_state *display, const RECT *pane,
                         int window_x, int window_y, double *x, double *y, bool clamp);
// The same with the records the image is shown with: its own, or when bypassed its effective
// image with its as-input records.
void map_image_to_window_auto(image *img, double x, double y, int *window_x, int *window_y);
void map_window_to_image_auto(image *img, int window_x, int window_y, double *x, double *y, bool clamp);

// Switches synchronized scrolling of the two panes.
void set_sync_scroll(image *img, bool on);
// Gives the input pane the output pane's zoom and scroll and renders it again.
void sync_input_view(image *img);
