// Small helpers on windows that many controls share.
#pragma once

#include "platform/win/win_types.h"

// Gives an edit control the keyboard focus and selects all of its text.
void focus_and_select_all(HWND edit);

// The outer size of the window for a client of width x height: its own styles' frame at its
// monitor's density (a frame counted at 96 dpi leaves the client short on a denser monitor).
SIZE window_size_for_client(HWND window, int width, int height);

// Sizes the window, where it stands, to a client of width x height; returns the outer size.
SIZE size_window_to_client(HWND window, int width, int height);
