// Tab and Shift+Tab through a window's own order of edit fields.
#pragma once

#include "platform/win/win_types.h"

// Steps from the field from_id to the next visible and enabled field of ids (backward with
// forward false), wrapping at the ends and at most once around; that field gets the focus with
// all its text selected.  An id that is not in the list changes nothing.
void focus_next_field(HWND parent, const int *ids, int count, int from_id, bool forward);
