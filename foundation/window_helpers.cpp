/*
 * Moves focus into edit controls and converts a wanted client size to the outer window size, which
 * size_window_to_client then applies.
 */
#include "foundation/window_helpers.h"

#include "platform/win/win.h"

void focus_and_select_all(HWND edit)
{
    SetFocus(edit);
    // Posted: the edit control places its own caret when it takes the focus.
    PostMessageW(edit, EM_SETSEL, 0, -1);
}

SIZE window_size_for_client(HWND window, int width, int height)
{
    RECT r{0, 0, width, height};
    // FALSE means no menu bar is counted. The rectangle grows outwards from 0, 0, so left and top
    // may turn negative and the size must be taken as differences.
    AdjustWindowRectExForDpi(&r, DWORD(GetWindowLongW(window, GWL_STYLE)), FALSE,
                             DWORD(GetWindowLongW(window, GWL_EXSTYLE)), GetDpiForWindow(window));
    return SIZE{r.right - r.left, r.bottom - r.top};
}

SIZE size_window_to_client(HWND window, int width, int height)
{
    const SIZE outer = window_size_for_client(window, width, height);
    SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return outer;
}
