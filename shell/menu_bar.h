// The menu bar the frame paints itself, its popup menus and the recent-file list.
#pragma once

#include "platform/win/win_types.h"

// Stores the bar rectangle (client coordinates); the frame layout sets it on every relayout.
void set_menu_bar_rect(int left, int top, int right, int bottom);
// Paints the bar; called from the frame's WM_PAINT.
void paint_menu_bar(HDC dc);
// For every WM_MOUSEMOVE of the frame: true when the point is over the bar (the frame then does
// nothing else with the move).
bool track_menu_bar_hover(int x, int y);
// For WM_LBUTTONDOWN of the frame: true when the click opened a menu.
bool handle_menu_bar_click(int x, int y);
