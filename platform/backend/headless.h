// The headless backend: windows, messages and painting in memory.  Tests drive it through
// these calls: virtual monitors and clock, injected input, answers to message boxes and
// modal loops, and the pixels of any window.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

// Destroys every window of this thread, unregisters the classes, empties the queue, clears
// timers, key state, capture and focus, and restores one 1920 x 1080 monitor at 96 DPI with a
// 40-pixel bar at the bottom, the real clock and no hooks.
void headless_reset();

struct headless_monitor
{
    RECT rect;
    RECT work;
    UINT dpi;
};
// The first monitor is the primary one; enumeration follows this order.
void headless_set_monitors(const headless_monitor *monitors, int count);
// Changes a monitor's DPI; its top-level windows get WM_DPICHANGED.
void headless_set_monitor_dpi(int index, UINT dpi);

// The virtual clock: when on, time moves only by headless_advance_clock, and a pump that has
// nothing to do jumps straight to the next timer.
void headless_use_virtual_clock(bool on);
void headless_advance_clock(uint32_t ms);

// Input, in screen coordinates; routed when the pump takes it from the queue (capture, focus,
// disabled windows and double clicks apply then).  Buttons: 0 left, 1 right, 2 middle.
void headless_mouse_move(int x, int y);
void headless_mouse_button(int button, bool down);
void headless_click(int x, int y, int button = 0);
void headless_wheel(int x, int y, int delta);
// Key down or up of a virtual key; the async key state changes at once.
void headless_key(int virtual_key, bool down);
// Types text: one WM_CHAR per UTF-16 unit to the focus window.
void headless_type_text(const char16_t *text);
// Drops files on a window at a client point (WM_DROPFILES when it accepts files).
void headless_drop_files(HWND hwnd, POINT client_point, const char16_t *const *paths, int count);

// Message boxes: the hook answers each box; without one a box answers its default button and
// its text goes to the standard error stream as "caption: text".
typedef int (*headless_message_box_hook)(HWND owner, const char16_t *text, const char16_t *caption, UINT type,
                                         void *context);
void headless_set_message_box_hook(headless_message_box_hook hook, void *context);
// With this on (and no hook set) the layer shows its own message box, as on the desktop, and a
// test answers it with injected input.
void headless_use_layer_message_box(bool on);
// Called whenever the user-interface thread would block for lack of messages; a test uses it
// to act inside modal loops (post a message, inject a click, end a dialog).
typedef void (*headless_idle_hook)(void *context);
void headless_set_idle_hook(headless_idle_hook hook, void *context);

// Pixels: a window's pixel at a client point (0x00BBGGRR; CLR_INVALID outside), and the
// window (client area, or the whole window when whole_window) saved as PNG.  Saving returns
// true on failure.
COLORREF headless_get_pixel(HWND hwnd, int x, int y);
bool headless_save_png(HWND hwnd, const char *path, bool whole_window = false);

// What the program asked of the screen.
int headless_beep_count();
HCURSOR headless_current_cursor();

// File and folder choosers: the hook plays the user.  It may pick types and folders
// (choose_file_chooser_type, change_file_chooser_folder in file_chooser.h), fill the chosen
// paths, or leave them empty to accept the name box; it returns true to cancel.  Without a
// hook every chooser is cancelled.
struct file_chooser_dialog;
typedef bool (*headless_file_chooser_hook)(file_chooser_dialog *dialog, void *context);
void headless_set_file_chooser_hook(headless_file_chooser_hook hook, void *context);
// With this on every chooser fails to show, as a desktop chooser can (reset by headless_reset).
void headless_fail_file_choosers(bool on);

// The print dialog: the hook plays the user.  It may fill the print dialog's queue, path, copies and
// paper, and returns what the dialog ends with (print_dialog_result in print_dialog.h).
// Without a hook every print dialog is cancelled.
struct print_dialog;
typedef int (*headless_print_dialog_hook)(print_dialog *dialog, void *context);
void headless_set_print_dialog_hook(headless_print_dialog_hook hook, void *context);
