// Handles of the tool windows that follow the current image; null while closed.  And what
// every tool window shares: its place by the input pane, its client size, and the frame's
// tools bar told when it closes.
#pragma once

#include "platform/win/win_types.h"

struct image;

extern HWND readout_window;
extern HWND magnifier_window;
extern HWND histogram_window;
extern HWND measure_window;
extern HWND preview_window;  // the floating preview ("preview tool")
extern image *preview_image; // the image it shows
extern HWND image_info_window;
extern HWND palette_window;
extern HWND show_dependencies_window;

// Tells the open tool windows that the current image or its display changed.
void notify_tool_windows();

// What the frame adds; a missing member does nothing.
struct tool_window_hooks
{
    // The frame's tools bar back to no tool and the tool state to none.
    void (*tool_closed)();
    // Keeps a window of the size inside its monitor's work area: the top-left corner in and out.
    void (*fit_popup_on_monitor)(HWND window, int width, int height, int *x, int *y);
    // Zooms a pane (0 single, 1 input, 2 output) by factor about an image point, which goes to
    // the pane's middle, keeping the cursor over it when asked.
    void (*zoom_display_at)(int pane, double x, double y, double factor, bool move_cursor);
};
extern tool_window_hooks tool_frame_hooks;

void tell_tool_closed();
// Sizes the window for a client area of width x height.
void set_tool_client_size(HWND window, int width, int height);
// Moves the window back onto its monitor where the frame's hook says how.
void fit_tool_window_on_monitor(HWND window);
// Moves the window (size kept) to the top-left corner of the input pane.
void move_tool_to_input_pane(HWND window);
// Places the window at the centre of the frame at width x height.
void center_tool_on_frame(HWND window, int width, int height);
// Tells the current image's transformation window that the tool went (so it takes the probe).
void tell_current_transformation_window();
