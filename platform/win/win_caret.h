// The caret: one per thread's focus window, a solid block drawn over the window's pixels.
#pragma once

#include "platform/win/win_window.h"

// Makes a caret of width x height for the window (a width of 0 means the system's 1 pixel),
// hidden, at (0, 0); destroys any earlier caret.  The bitmap argument is not used.
BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height);
BOOL DestroyCaret();
// Client coordinates of the caret's window.
BOOL SetCaretPos(int x, int y);
BOOL GetCaretPos(POINT *point);
// Hiding nests: ShowCaret must be called as often as HideCaret was (and once after CreateCaret)
// before the caret shows.  A null window means the caret's own window.
BOOL ShowCaret(HWND hwnd);
BOOL HideCaret(HWND hwnd);
UINT GetCaretBlinkTime();
