// Full-screen display: the shown image fitted to the screen on a borderless topmost window in
// the pane border colour; the arrow keys walk the image tree, any other key or a click ends it.
#pragma once

#include "platform/win/win.h"

struct image;
struct pixel_buffer;

extern HWND full_screen_window;

// The size an image of iw x ih takes on a screen of sw x sh, proportions kept.
void fit_full_screen_size(int sw, int sh, int iw, int ih, int *width, int *height);
// The image an arrow key leads to from the shown one (VK_UP, VK_DOWN, VK_LEFT, VK_RIGHT); the
// same image when the key leads nowhere.  Left and Right change the current branch of the
// splitter they turn at.
image *step_full_screen_image(image *shown, int key);
// The source fitted into the box (proportions kept, bilinear) as RGB24 in monitor colours, for
// the full-screen view and the slide show; the caller frees the destination.  True on failure.
bool prepare_slide(const pixel_buffer *source, pixel_buffer *destination, int box_width, int box_height);
// The slide show's box for a size code: 1 640x480, 2 1024x768, 3 1920x1200; any other code
// the screen.
void get_slide_box_size(int code, int *width, int *height);

// Shows the view and returns when it ends.
void show_full_screen();
LRESULT full_screen_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
