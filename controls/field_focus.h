// Keys typed into edit fields: Tab and Shift+Tab through a window's own order of fields, and
// Enter and Escape passed on from a control built around a field.
#pragma once

#include "platform/win/win_types.h"

// Steps from the field from_id to the next visible and enabled field of ids (backward with
// forward false), wrapping at the ends and at most once around; that field gets the focus with
// all its text selected.  An id that is not in the list changes nothing.
void focus_next_field(HWND parent, const int *ids, int count, int from_id, bool forward);

// A one-line field passes Enter (13) and Escape (27) to its parent, here a control built around
// it: the control passes them on to its own window, which answers them as OK and Cancel.  True
// when ch was one of them.
bool pass_enter_and_escape(HWND control, WPARAM ch, LPARAM lparam);
