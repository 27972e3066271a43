// The image browser window: the workspace tree view with its two rows of bars, scrolling and
// dragging, and what every click on every zone of a cell does.
#pragma once

#include "image/image_record.h"
#include "platform/win/win_types.h"

// Bar and scroll-bar ids of the browser.
constexpr int browser_horizontal_scroll_id = 100;
constexpr int browser_vertical_scroll_id = 101;
constexpr int browser_zoom_bar_id = 102;
constexpr int browser_thumbnail_bar_id = 103;
constexpr int browser_align_bar_id = 104;
constexpr int browser_select_toggle_bar_id = 105;
constexpr int browser_select_bar_id = 106;
constexpr int browser_selection_bar_id = 107;

// Makes the browser (destroying one that exists): a child of the frame, or for frame layout 3
// a popup window titled "Image Browser".
HWND create_image_browser(bool as_child);
LRESULT browser_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// A click at a client point: 0 single, 1 double, 2 right.  The image acted on, or null.
image *handle_browser_click(int x, int y, int click);
void update_browser_buttons();
// The browser's layout hook: while a script loads, the layout waits for the browser's next
// paint (which a load makes seldom, so that loading stays linear in the number of images).
void relayout_browser_unless_loading();
// Makes the browser's bars and scroll bars (again, after a DPI change).
void create_browser_bars(HWND window);
// "Select Upstream.bmp" and "Select Downstream.bmp" from "Select Single.bmp" in the theme's
// upstream and downstream caption colours.
void make_select_stream_bitmaps();
// The same, and the selection bar shows them again (after the theme changed).
void load_browser_bitmaps();
// With the same output size the image takes the current image's view (its as-input view when
// it is bypassed); only from and to own outputs.
void copy_view_to_image(image *img, int index);
// The shown input of the current image changes with Alt held: the view goes along between the
// image and the input of the same size.
void share_view_with_input(image *img, int old_index, int new_index);
// One zoom step of the thumbnails; false (z unchanged) when it would leave 0.1 .. 10.
bool step_thumbnail_zoom(double *zoom, bool larger);
