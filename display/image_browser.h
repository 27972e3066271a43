// Services of the image browser and the panes that the image model calls after it changed the
// tree or an image.
#pragma once

#include "platform/win/win_types.h"

struct image;

extern HWND image_browser_window;

void relayout_browser();
void scroll_browser_to_current();
void save_browser_scroll();
void restore_browser_scroll();
void refresh_current_display();
void refresh_display_pane(image *img, int pane);
void fit_image_display(image *img);
