// The desktop backend: GTK 3 on X11.  One GTK window per top-level window of the layer shows
// that window's surface; input becomes queued messages; the loop waits in GLib.
#pragma once

#include "platform/win/win_types.h"

typedef struct _GtkWidget GtkWidget;

// Chooses the backend at start: the desktop one where a display can be opened, else the
// headless one.  Returns true when the desktop one is in use.  Call once, on the thread that
// will own the windows, before any window is made.
bool start_platform(int *argc, char ***argv);
bool desktop_backend_active();
// At program exit, after the last window: hands what the program left on the clipboard (an
// image, text) to the desktop's clipboard manager, where one runs, so it outlives the program.
void finish_platform();

// The GTK window that shows a top-level window; null when there is none.
GtkWidget *desktop_window_widget(HWND top);
// Inverse: the top-level window a GTK window shows; null for others.
HWND desktop_window_of_widget(GtkWidget *widget);

// Flushes every request to the X server, takes what it answered, and waits (up to timeout_ms)
// until every shown window has drawn its changed pixels.  Returns true when something was
// still pending at the limit.  For tests and screenshots.
bool desktop_sync(int timeout_ms);

// For desktop tests: from now on each SIGUSR1 is a question whether the program is idle.  The
// interface thread's message loop, about to wait with no message, paint or first firing of a
// timer due within a second, calls answer with the number of questions so far; answer returns
// false while work of its own is under way, and is asked again on the loop's next wait.
void listen_for_idle_questions(bool (*answer)(unsigned questions));

// The frame the window manager draws around a decorated window (zero without one).
RECT desktop_frame_extents(HWND top);

// The area of a top-level window's surface that its GTK window shows, in surface coordinates
// (a decorated window shows its client area; the window manager draws the frame).
RECT desktop_shown_rect(HWND top);

// Runs GLib's main context once without blocking, on the interface thread: for nested loops
// of the desktop that wait for GTK alone (clipboard reads, native dialogs).
void desktop_iterate(bool may_block);
