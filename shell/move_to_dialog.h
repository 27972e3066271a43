// The "Move to:" dialog: which side branch of a splitter an image moved down should head.
#pragma once

#include "platform/win/win_dialog.h"

struct image;

constexpr int move_to_dialog_id = 3050;
constexpr int move_to_list_id = 100;

INT_PTR handle_move_to_dialog(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// Runs the dialog over the frame for the splitter's side branches: the chosen index, or -1 when
// cancelled.  The tree's move installs this as its branch chooser.
int choose_move_to_branch(image *splitter);
