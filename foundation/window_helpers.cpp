#include "foundation/window_helpers.h"

#include "platform/win/win.h"

void focus_and_select_all(HWND edit)
{
    SetFocus(edit);
    // Posted: the edit control places its own caret when it takes the focus.
    PostMessageW(edit, EM_SETSEL, 0, -1);
}
