// Where windows meet a screen: a small table of entries that a backend fills.  The layer keeps
// all window state itself; a backend supplies the clock, blocks the user-interface thread until
// something happens, shows surfaces and answers what only the screen knows.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

struct platform_backend
{
    const char *name;
    // Milliseconds on the clock that timers and GetTickCount use.
    uint64_t (*now_ms)();
    // Blocks the user-interface thread until wake() or until timeout_ms passed (UINT64_MAX:
    // no limit).  May deliver input into the queue before returning.
    void (*wait)(uint64_t timeout_ms);
    // Ends a wait; callable from any thread.
    void (*wake)();
    // A top-level window was shown, hidden, moved, resized or destroyed.
    void (*window_changed)(HWND top);
    void (*window_destroyed)(HWND top);
    // Pixels of a top-level window's surface changed inside rect (surface coordinates).
    void (*surface_changed)(HWND top, const RECT *rect);
    void (*set_cursor)(HCURSOR cursor);
    void (*beep)(UINT type);
    // Answers a message box; returns 0 when the layer should run its own box.
    int (*message_box)(HWND owner, const char16_t *text, const char16_t *caption, UINT type);
    // The mouse capture moved to capture (null: released); the screen may grab the pointer.
    void (*capture_changed)(HWND capture);
    // Moves the pointer to a screen point.
    void (*set_cursor_pos)(int x, int y);
    // Takes what the screen has delivered without blocking (PeekMessageW on the interface thread).
    void (*poll)();
};

// The backend in use: the one set last, else the headless one.
const platform_backend *get_platform_backend();
void set_platform_backend(const platform_backend *backend);

const platform_backend *get_headless_backend();
