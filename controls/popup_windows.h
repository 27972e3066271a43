// The program-wide list of open tool windows, disabled together while a modal box is up.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

constexpr int popup_window_list_capacity = 100;

// Nesting count of the modal dialogs and message boxes that are up, and its flag (1 while
// the count is above 0); the queue of file opens waits while the flag is set.
extern int32_t modal_depth;
extern uint8_t modal_box_up;

// Allocates the list (empty) at start-up; frees it at exit, reporting windows still listed.
void init_popup_window_list();
void free_popup_window_list();

// Faults (null, full, already listed, missing) are reported and leave the list unchanged.
void add_popup_window(HWND window);
void remove_popup_window(HWND window);
// The listed windows, in order (for tests and diagnostics).
int get_popup_window_count();
HWND get_popup_window(int index);

// A nesting count: the outermost disable disables every listed window, the matching outermost
// enable enables them again.
void disable_popup_windows();
void enable_popup_windows();
