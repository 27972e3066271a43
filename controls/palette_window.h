// The Palette tool window (class "palette"): the eleven palette colours as swatches with a
// selector under each, a Settings menu to reset, load and save them, and the switch of the
// strip in the frame.  The selected swatch takes the colours the probe picks.
#pragma once

#include "platform/win/win_types.h"

// Control ids and menu commands.
constexpr int palette_settings_id = 100;
constexpr int palette_help_id = 101;
constexpr int palette_reset_command = 102;
constexpr int palette_load_command = 103;
constexpr int palette_save_command = 104;
constexpr int palette_strip_check_id = 200;
constexpr int palette_first_swatch_id = 201;
constexpr int palette_first_selector_id = 212;

// Creates the window (at most one; palette_window holds it).
void open_palette_window();
// The open palette window shows the colours again (nothing when none is open).
void refresh_palette_window();
LRESULT palette_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Where the window goes while the probe is dragged: its top-left corner on the screen for the
// mouse point (frame client and screen), the window's size, the input pane and the spacing.
POINT place_palette_window(POINT mouse_client, POINT mouse_screen, int width, int height, const RECT &pane,
                           int spacing);
