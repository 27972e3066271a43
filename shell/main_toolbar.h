// The main toolbar: the first of the frame's bars.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

constexpr int main_toolbar_button_count = 12;

// Creates the toolbar's image bar at x, y with the given id, owned by the frame; returns it.
HWND create_main_toolbar(HWND frame, int x, int y, int bar_id);
// Re-applies the toolbar's enable rules, and those of the guide and tool bars' buttons that
// need an image.
void update_toolbar_buttons();
// Shows the guide-size field (filled with the guide's size) only for the guides that have a
// size, and only with an image.
void update_guide_size_field();
// Sends the frame the button's command (second 0) or its right-click command (second 1); a
// button without a right-click command sends nothing then.
void send_toolbar_command(int button, int second);
// The command a toolbar button sends, -1 for none.
int get_toolbar_command(int button, int second);

// The size the guide-size field shows for a setting: setting / 1000 when in 2..999, else 3.
int get_guide_size(int32_t setting);
