// Profile popup lists: a popup list over a profile list (an empty label, "None" and the
// descriptions of installed profiles) whose choice is a profile description.
#pragma once

#include <cstdint>

#include "platform/win/win.h"

// Creates the list with item 1 selected, then selects the description of the bytes, or
// "None" when there are none.
HWND create_profile_popup_list(int x, int y, HWND parent, const char16_t *profile_list, const uint8_t *bytes,
                               int32_t size, int control_id);
// Selects the description of the bytes ("None" for size 0); true when it is not in the list.
bool select_profile_choice(HWND popup, const uint8_t *bytes, int32_t size);
// Selects the description, "None" for an empty text.
void set_profile_choice(HWND popup, const char16_t *description);
// The chosen text, at most n characters and a terminator; empty without a popup.
void get_profile_choice(HWND popup, char16_t *buffer, int n);
