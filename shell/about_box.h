// The About box: the program's name and version, its rights and credit lines, and a few facts
// about this machine (display, worker threads, pen tablet, memory load).
#pragma once

#include "platform/win/win_types.h"

constexpr int about_dialog_id = 2500;
// The static lines are numbered from this id, top to bottom.
constexpr int about_first_line_id = 100;
constexpr int about_line_count = 13;

// Runs the dialog modally over the frame, with the popup windows disabled around it.
void open_about();
// Fills the lines into the dialog and sizes it to them.
void fill_about_text(HWND dialog);
