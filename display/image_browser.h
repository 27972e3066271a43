// Services of the image browser and the panes that the image model calls after it changed the
// tree or an image.  The browser's view is display/tree_view.h.
#pragma once

#include "platform/win/win_types.h"

struct image;

extern HWND image_browser_window;

// Lays the tree out, sets the browser's scroll bars, brings the current image into view and
// repaints; nothing without a browser window.
void relayout_browser();
void scroll_browser_to_current();
// The recompute engine keeps the scroll positions across a run.
void save_browser_scroll();
void restore_browser_scroll();
void refresh_current_display();
void refresh_display_pane(image *img, int pane);
void fit_image_display(image *img);
