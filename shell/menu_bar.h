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

// The five titles: 0 File, 1 Edit, 2 Transformation, 3 Script, 4 Help.
constexpr int menu_title_count = 5;
// The client rectangle of a title in the frame's font.
RECT get_menu_title_rect(int title);
// The highlighted title, -1 when none.
int get_highlighted_menu_title();
// Draws the title in the normal colours and forgets the highlight; nothing when none is lit.
void unhighlight_menu_title(int title);

// The popup menus, built with every item's availability at this moment; the caller destroys
// them.  show_* build, track at the screen point with the frame as owner, and destroy.
HMENU build_file_menu();
HMENU build_edit_menu();
HMENU build_script_menu();
HMENU build_help_menu();
void show_file_menu(int x, int y);
void show_edit_menu(int x, int y);
void show_script_menu(int x, int y);
