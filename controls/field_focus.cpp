// Keys typed into edit fields.
#include "controls/field_focus.h"

#include "platform/win/win.h"

void focus_next_field(HWND parent, const int *ids, int count, int from_id, bool forward)
{
    int at = -1;
    // Should an id occur twice, its last position counts.
    for (int i = 0; i < count; i++)
        if (ids[i] == from_id)
            at = i;
    if (at < 0)
        return;
    for (int step = 1; step < count; step++)
    {
        // Adding count keeps the backward index from going negative: with four fields, stepping
        // back from 0 gives (0 - 1 + 4) % 4 = 3, and forward from 3 gives 0.
        const int i = forward ? (at + step) % count : (at - step + count) % count;
        HWND field = GetDlgItem(parent, ids[i]);
        if (field && IsWindowVisible(field) && IsWindowEnabled(field))
        {
            SetFocus(field);
            SendMessageW(field, EM_SETSEL, 0, -1);
            return;
        }
    }
}

bool pass_enter_and_escape(HWND control, WPARAM ch, LPARAM lparam)
{
    if (ch != 13 && ch != 27)
        return false;
    if (HWND parent = GetParent(control))
        SendMessageW(parent, WM_CHAR, ch, lparam);
    // The key counts as handled even without a parent.
    return true;
}
