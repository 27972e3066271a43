// Zoomed rendering of the image panes: the visible part of an image resampled to the pane's zoom
// as 8-bit samples (the zoomed bitmap), whole or only over a changed rectangle, with the scroll
// bars kept in step.  The monitor colours of the drawn bitmap come from the colour core.
#pragma once

#include <cstdint>

#include "image/image_record.h"
#include "platform/win/win_types.h"

// Display pixels resampled into zoomed bitmaps since the program started; the scroll test and
// benchmark read it.
extern int64_t display_pixels_rendered;

// Resamples the source rectangle whose first and last pixels are (x0, y0) and (x1, y1) into the
// destination rectangle dx0..dx1, dy0..dy1 (inclusive, rows from the bottom): the nearest sample
// from a zoom of 2 up, line sampling below.  The destination is gray8 for gray sources and RGB24
// for colour ones.  A rectangle one column or row wide draws nothing.  0 done, 1 failure.
uint8_t zoom_resample_rect(const pixel_buffer *source, pixel_buffer *destination, const pixel_buffer *mask_source,
                           pixel_buffer *mask_destination, double x0, double y0, double x1, double y1, int32_t dx0,
                           int32_t dy0, int32_t dx1, int32_t dy1);
uint8_t resample_display_gray8(const pixel_buffer *source, pixel_buffer *destination, double x0, double y0, double x1,
                               double y1, int32_t dx0, int32_t dy0, int32_t dx1, int32_t dy1);

// Renders width x height display pixels (each at least 2) of the source from image column x,
// row y (bottom-left) at the zoom into zoomed (and the mask's into mask_zoomed; dropped without
// a mask); x1, y1 receive the last image column and row shown.  0 done, 1 failure.
uint8_t render_visible_area(const pixel_buffer *source, const pixel_buffer *mask_source, pixel_buffer *zoomed,
                            pixel_buffer *mask_zoomed, double zoom, int32_t x, int32_t y, int32_t width, int32_t height,
                            double *x1, double *y1);

// The zoomed size of the image in the view when the pane shows it whole (no scrolling): true
// with width and height set.
bool get_whole_view_size(const image *img, const RECT *pane, const view_state *view, int32_t *width, int32_t *height);
// Shows a stand-in of the image's output in a view that shows the whole image: the same picture
// already reduced (to about the zoomed size), drawn in place of the output until the output
// itself is rendered again.  False when the view does not show the whole image.
bool render_display_stand_in(image *img, const RECT *pane, const view_state *view, display_state *display,
                             const pixel_buffer *stand_in);

// What a view asks before it renders an image's output from scratch: a window that showed a
// stand-in in its place brings the output up to date first.  Null: nothing is asked.
struct output_render_hooks
{
    void (*bring_output_up_to_date)(image *img);
};
extern output_render_hooks output_render;

// Sets the view's ranges and scroll position (fractions fx, fy of the ranges; -1, -1 keeps the
// relative position), the bars, and renders the visible area into the display record.
void render_display_view(image *img, const RECT *pane, view_state *view, display_state *display,
                         const pixel_buffer *mask, HWND horizontal_bar, HWND vertical_bar, double fx, double fy);

// A scroll to the given position (image pixels, y from the top).  At 1:1 the part of the
// bitmaps still visible is moved and only the uncovered strips are rendered; otherwise the view
// is rendered again.
void scroll_display_view(image *img, const RECT *pane, view_state *view, display_state *display,
                         const pixel_buffer *mask, HWND horizontal_bar, HWND vertical_bar, int32_t scroll_x,
                         int32_t scroll_y);

// The area of a pane that an image may fill: less the border on every side and both bars.
void get_pane_available_size(const RECT *pane, int32_t *width, int32_t *height);
void get_visible_image_extent(const image *img, const RECT *pane, const view_state *view, double *width,
                              double *height);
// Image point of zoomed-bitmap pixel (column, row from the bottom), not clamped.
void map_display_pixel_to_image(const image *img, const view_state *view, const display_state *display,
                                const RECT *pane, int32_t column, int32_t row, double *x, double *y);
// The zoomed-bitmap rectangle over the changed image rectangle (grown by a pixel) and the image
// points of its corners (x0, y0, x1, y1); true when none of it is visible.
bool get_changed_display_rect(image *img, double x0, double y0, double x1, double y1, int32_t *bx0, int32_t *by0,
                              int32_t *bx1, int32_t *by1, double corners[4]);
bool get_changed_mask_rect(image *img, const view_state *view, const display_state *display, double x0, double y0,
                           double x1, double y1, int32_t *bx0, int32_t *by0, int32_t *bx1, int32_t *by1);
// Renders again only the display pixels over a changed image (or mask) rectangle and
// invalidates that window area.
void update_display_rect(image *img, int index, double x0, double y0, double x1, double y1);
void update_mask_display_rect(image *img, int index, double x0, double y0, double x1, double y1);

// Renders a view of an image into a pane with the pane's bars: pane 1 the input pane, else
// the output or single pane.  The frame's missing-bitmap path and its scrolling go through
// here: a view whose bitmap exists is scrolled (scroll_display_view).
void render_pane_view(image *img, view_state *view, display_state *display, const RECT *pane, double fx, double fy);

// The ranges and bars of a view from its zoom, keeping the scroll position's fraction of the
// range (the middle when there was no range).
void set_scroll_from_view(image *img, const RECT *pane, view_state *view, display_state *display,
                          const pixel_buffer *mask, HWND horizontal_bar, HWND vertical_bar);
// The same with the image point (x, y) in the middle of the pane.
void set_scroll_centered_at(image *img, const RECT *pane, view_state *view, display_state *display,
                            const pixel_buffer *mask, HWND horizontal_bar, HWND vertical_bar, double x, double y);
