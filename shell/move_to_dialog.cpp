/*
 * Asks which branch of a splitter to use, in a modal dialog with one popup list and two buttons.
 * choose_move_to_branch packs the captions into one string and keeps it with the dialog's state on
 * its own stack, which works because the call doesn't return until the dialog ends. The dialog
 * procedure reaches that state through DWLP_USER, records list changes in it and ends with the
 * chosen index or -1.
 */
#include "shell/move_to_dialog.h"

#include <algorithm>
#include <string>

#include "controls/control_messages.h"
#include "controls/popup_list.h"
#include "controls/popup_windows.h"
#include "controls/ui_font.h"
#include "foundation/frame_window.h"
#include "foundation/window_helpers.h"
#include "image/image_record.h"
#include "platform/win/win.h"
#include "shell/tool_window_parts.h"
#include "shell/window_position.h"

namespace
{

struct move_to_state
{
    ui_font font;
    const char16_t *items; // label, then the branch captions
    // Starts at 0, so OK without touching the list picks the first branch.
    int chosen;
};

void create_move_to_controls(HWND dialog, move_to_state *d)
{
    const ui_font &f = d->font;
    const int m = f.spacing, h = f.button_size;
    const int ok_width = get_text_width(u"OK", dialog, &f) + 2 * m;
    const int cancel_width = get_text_width(u"Cancel", dialog, &f) + 2 * m;
    make_tool_button(dialog, u"OK", IDOK, m, m, ok_width, h, &f, true);
    HWND cancel = make_tool_button(dialog, u"Cancel", IDCANCEL, 2 * m + ok_width, m, cancel_width, h, &f);
    SendMessageW(dialog, DM_SETDEFID, IDOK, 0);
    HWND list = create_popup_list(m, 2 * m + h, dialog, 0, d->items, move_to_list_id);
    const RECT list_rect = get_child_rect(list);
    // Wide enough for the button row or the list, whichever needs more, plus the margin.
    const int width = std::max<int>(get_child_rect(cancel).right + m, (list_rect.right - list_rect.left) + 2 * m);
    // Two rows and three gaps: with spacing 8 and button size 24 the height is 72.
    size_window_to_client(dialog, width, 3 * m + 2 * h);
    center_window_on_frame(dialog);
}

} // namespace

INT_PTR handle_move_to_dialog(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null for messages that arrive before WM_INITDIALOG stores the pointer, hence the tests of d
    // below.
    move_to_state *d = (move_to_state *)GetWindowLongPtrW(dialog, DWLP_USER);
    switch (message)
    {
    case WM_INITDIALOG:
        d = (move_to_state *)lparam;
        SetWindowLongPtrW(dialog, DWLP_USER, (LONG_PTR)d);
        init_ui_font(dialog, &d->font);
        create_move_to_controls(dialog, d);
        return TRUE;
    case popup_list_changed_message:
        if (d && (int)wparam == move_to_list_id)
            d->chosen = (int)lparam;
        return TRUE;
    case WM_COMMAND:
        // Only the buttons end the dialog: a command without a control is ignored.
        if (!lparam)
            return TRUE;
        if (LOWORD(wparam) == IDOK)
            EndDialog(dialog, d ? d->chosen : 0);
        else if (LOWORD(wparam) == IDCANCEL)
            EndDialog(dialog, -1);
        return TRUE;
    case WM_CLOSE: EndDialog(dialog, -1); return TRUE;
    case WM_ERASEBKGND: fill_with_mid_grey(dialog, (HDC)wparam); return TRUE;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN: return (INT_PTR)answer_tool_control_color(message, wparam, true);
    case WM_DESTROY:
        // Only the font is released here; the state itself belongs to choose_move_to_branch.
        if (d)
            delete_gdi_object((HGDIOBJ *)&d->font.font);
        return TRUE;
    }
    return FALSE;
}

int choose_move_to_branch(image *splitter)
{
    if (!splitter || splitter->child_count < 1)
        return -1;
    // Each text ends with a zero and a character 1 closes the list: branches A and B give "Move
    // to:", 0, "A", 0, "B", 0, 1.
    std::u16string items = u"Move to:";
    items.push_back(0);
    for (int i = 0; i < splitter->child_count; i++)
    {
        if (splitter->children[i])
            items += splitter->children[i]->caption;
        // Added for a null child too, giving it an empty entry, so that list positions still match
        // child indexes.
        items.push_back(0);
    }
    items.push_back(1);
    move_to_state d{};
    // The pointer stays valid only while the string is unchanged, so it is taken after the last
    // push_back.
    d.items = items.c_str();
    disable_popup_windows();
    const INT_PTR result =
        DialogBoxParamW(nullptr, MAKEINTRESOURCEW(move_to_dialog_id), frame_window, handle_move_to_dialog, (LPARAM)&d);
    enable_popup_windows();
    // Cancelling and a dialog that fails to open both come out as -1.
    return result < 0 || result >= splitter->child_count ? -1 : (int)result;
}
