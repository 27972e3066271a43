// Zoom, fit and scrolling of the panes' views.  Panes: -1 the image's own output in the single
// pane, 0 the single pane, 1 the input and 2 the output pane of side-by-side display.
// refresh_current_display, refresh_display_pane and fit_image_display are declared with the
// browser's services in display/image_browser.h.
#pragma once

#include "image/image_record.h"
#include "platform/win/win_types.h"

// The zoom step of the keypad and the wheel: the fourth root of 2.
constexpr double zoom_step = 1.189207115002721;
// Zooming stops at these, so that zoomed sizes stay far inside the integer range.
constexpr double zoom_limit_low = 1.0 / 64;
constexpr double zoom_limit_high = 64;

// Fits a view to the pane: zoom 1 when the image fits, else the zoom that fills the available
// width or height (always with always_fit).  True when the view did not change, and for no image.
bool fit_view_to_pane(image *img, view_state *view, display_state *display, HWND horizontal_bar, HWND vertical_bar,
                      const RECT *pane, int32_t *fitted_width, int32_t *fitted_height, bool always_fit);
void record_pane_center(int pane);
void zoom_display_1_to_1(int pane);
void zoom_display_in(int pane);
void zoom_display_out(int pane);
// Zoom by factor about the image point (x, y), which is put in the pane's middle.
void zoom_display_at(int pane, double x, double y, double factor, bool move_cursor);
void zoom_display_out_at(int pane, double x, double y);
void refresh_current_display_pane(int pane);
void refresh_output_display(image *img);
void refresh_all_displays();
// The image shows the other image's part at its zoom; without a range there it refits instead.
void copy_view_from_image(image *img, image *other);
