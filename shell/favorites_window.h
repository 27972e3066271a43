// The "Favorites" window: a grid of text buttons, one per favorite, that start their
// transformations as their menu items would; its Settings menu loads, saves, sorts and shapes
// the grid.
#pragma once

#include "platform/win/win_types.h"

constexpr int favorites_help_id = 101, favorites_settings_id = 102;
constexpr int favorites_remove_id = 103, favorites_leave_open_id = 104, favorites_sort_id = 105;
constexpr int favorites_five_per_column_id = 106; // 106..109: 5, 10, 15, 20 buttons per column
constexpr int favorites_load_id = 110, favorites_save_as_id = 111;

extern HWND favorites_window;

// With repeat set and a usable last favorite, starts it; otherwise raises or makes the window.
void show_favorites(bool repeat);
LRESULT favorites_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Sizes the window to the grid of the current favorites.
void layout_favorites(HWND window);
// The button under a client point, -1 for none.
int hit_test_favorites(POINT point);
// The button's rectangle in the window's client area.
RECT get_favorite_button_rect(int i);
// The favorites changed outside the window (one was added): lays it out and repaints.
void refresh_favorites_window();
// At shutdown: an open window closes (its placement kept) and the session state notes that it
// was open.
void close_favorites_for_shutdown();
