// The two right-click menus on the current image: the image tree menu (the browser opens it
// for the image under the mouse once it is current) and the image pane menu.  Their choices
// reach the frame as WM_COMMAND; neither greys an item.
#pragma once

#include "image/image_record.h"
#include "platform/win/win_types.h"

// The menus for the current image; null without one (and for a kind that has no menu).  The
// caller destroys them.
HMENU build_image_tree_menu();
HMENU build_image_pane_menu();
// Tracks the menu at the cursor with the frame as owner and destroys it.
void show_image_tree_menu();
// x, y in frame client coordinates: side by side, only the output pane has the menu.
void show_image_pane_menu(int x, int y);

// True when the image was opened from a file (its command line is a "file_open" one); the
// path, when asked for, holds path_buffer_size characters.
bool get_opened_file_path(const image *img, char16_t *path);
