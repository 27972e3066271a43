// The base-mask select control (class "mask image select"): what a mask starts from, a solid
// gray level or a gray buffer of another image of the required size, shown as a swatch or a
// thumbnail and chosen from the mask menu.  A new choice goes to the parent as
// base_mask_changed_message (wparam the control id, lparam the menu key or the gray colour).
#pragma once

#include <cstdint>

#include "image/image_record.h"
#include "platform/win/win_types.h"

HWND create_base_mask_select(int x, int y, HWND parent, image *owner, const char16_t *caption, const char16_t *title,
                             int id, int required_width, int required_height);
// Chooses the candidate holding the image and buffer (the solid gray when none does), or the
// solid level without an image.  Sends nothing.
void set_base_mask_selection(HWND control, int32_t level, image *img, int32_t what);
// The solid level with no image and what -1, or the chosen image and buffer with level -1.
void get_base_mask_selection(HWND control, int32_t *level, image **img, int32_t *what);
