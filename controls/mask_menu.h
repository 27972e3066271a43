// The mask menu (class "maskmenu"): the popup list from which amount controls and mask windows
// pick mask actions and sources.  Its owner fills it; the choice comes back as
// mask_menu_choice_message (wparam the menu id, lparam the entry's key).
#pragma once

#include "image/pixel_buffer.h"
#include "platform/win/win_types.h"

HWND open_mask_menu(int x, int y, HWND owner, int menu_id);
// Texts are kept up to 340 characters; entries past 1,000 are ignored.  The thumbnail source
// must outlive the menu.
void add_mask_menu_item(HWND menu, int key, const pixel_buffer *thumbnail_source, const char16_t *text);
// Opens with the second entry highlighted and the cursor on it.
void show_mask_menu(HWND menu);
