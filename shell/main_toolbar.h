// The main toolbar: the first of the frame's bars.
#pragma once

#include "platform/win/win_types.h"

// Creates the toolbar's image bar at x, y with the given id, owned by the frame; returns it.
HWND create_main_toolbar(HWND frame, int x, int y, int bar_id);
// Re-applies the toolbar's enable rules.
void update_toolbar_buttons();
