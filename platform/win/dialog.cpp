// Dialogs: the dialog class and its default handling, modal and modeless dialogs from
// templates, the dialog keys, and the item helpers.
#include <algorithm>
#include <climits>
#include <iterator>
#include <string>

#include "platform/win/win_internal.h"
#include "platform/win/win_modal.h"

namespace
{
const char16_t dialog_class_name[] = u"lumora dialog";

// Messages of the button and edit controls that the helpers send.
constexpr UINT button_get_check = 0x00F0;
constexpr UINT button_set_check = 0x00F1;
constexpr UINT button_click = 0x00F5;
constexpr UINT edit_set_selection = 0x00B1;
constexpr WORD button_clicked = 0; // BN_CLICKED

// Made by create_dialog and entered in dialogs() at WM_NCCREATE. Once the dialog is running,
// WM_NCDESTROY frees a modeless state, while run_modal frees a modal one after reading its result.
struct dialog_state
{
    // Null before WM_NCCREATE and again after WM_NCDESTROY; the modal loop stops when it turns
    // null.
    HWND hwnd = nullptr;
    bool modal = false;
    bool ended = false;
    INT_PTR result = 0;
    // The control that had the focus when the dialog was deactivated. It may have been destroyed
    // since, so it is checked before use.
    HWND last_focus = nullptr;
    int default_id = 0; // 0: none set with DM_SETDEFID
};

std::unordered_map<HWND, dialog_state *> &dialogs()
{
    // The map is never deleted, so lookups still work while static objects are being destroyed at
    // exit.
    static std::unordered_map<HWND, dialog_state *> *m = new std::unordered_map<HWND, dialog_state *>;
    return *m;
}

// Carries the new state into dialog_window_proc, because WM_NCCREATE arrives inside
// CreateWindowExW, before create_dialog has the handle. The first WM_NCCREATE clears it, so a
// dialog opened during later messages can't pick up the wrong state.
dialog_state *creating_dialog = nullptr;

dialog_state *get_dialog(HWND hwnd)
{
    auto it = dialogs().find(hwnd);
    return it != dialogs().end() && IsWindow(hwnd) ? it->second : nullptr;
}

// The child of dialog that holds hwnd (hwnd itself when it is a direct child).
HWND direct_child(HWND dialog, HWND hwnd)
{
    // A window outside the dialog climbs until GetParent gives null, and null is then the result.
    while (hwnd && GetParent(hwnd) != dialog)
    {
        hwnd = GetParent(hwnd);
    }
    return hwnd;
}

// Returns a snapshot in z-order, which is also the tab order. Callers send messages while walking
// it, and a changed sibling chain does not disturb their loop.
std::vector<HWND> children_of(HWND dialog)
{
    std::vector<HWND> out;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        out.push_back(c);
    return out;
}

bool can_take_focus(HWND c)
{
    return IsWindowVisible(c) && IsWindowEnabled(c);
}

// With a key and its message the control answers for that key press; with 0 and null it describes
// itself in general.
LRESULT dialog_code(HWND hwnd, WPARAM key, const MSG *msg)
{
    return SendMessageW(hwnd, WM_GETDLGCODE, key, (LPARAM)msg);
}

void focus_control(HWND control)
{
    SetFocus(control);
    // SetFocus runs other handlers that may destroy the control, hence the IsWindow test. The
    // range 0 to -1 selects the whole text, so typing replaces it.
    if (IsWindow(control) && (dialog_code(control, 0, nullptr) & DLGC_HASSETSEL))
        SendMessageW(control, edit_set_selection, 0, -1);
}

// The default push button's id: the one set with DM_SETDEFID, else a child that calls itself a
// default push button, else 0.
int find_default_id(HWND dialog, dialog_state *d)
{
    if (d && d->default_id)
        return d->default_id;
    for (HWND c : children_of(dialog))
    {
        if (dialog_code(c, 0, nullptr) & DLGC_DEFPUSHBUTTON)
            return GetDlgCtrlID(c);
    }
    return 0;
}

// The command is sent, not posted, so the dialog may already be ended or destroyed on return.
// control may be null, as for Escape in a dialog without a Cancel button.
void send_command(HWND dialog, int id, HWND control)
{
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, button_clicked), (LPARAM)control);
}

// For these messages the dialog procedure's return value is itself the answer, such as a brush or
// the focus flag. For others it only says "handled", and the answer is in DWLP_MSGRESULT.
bool returns_directly(UINT message)
{
    switch (message)
    {
    case WM_INITDIALOG:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: return true;
    }
    return false;
}

// Window procedure of the dialog class. It ties the state to the handle, offers each message to
// the dialog procedure, falls back to DefDlgProcW, and unties the state last, so both still find
// it during WM_NCDESTROY.
LRESULT dialog_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE && creating_dialog)
    {
        creating_dialog->hwnd = hwnd;
        dialogs()[hwnd] = creating_dialog;
        creating_dialog = nullptr;
    }
    LRESULT result = 0;
    bool handled = false;
    // Null until create_dialog stores it after CreateWindowExW returns, so creation messages such
    // as WM_NCCREATE go straight to DefDlgProcW.
    DLGPROC proc = (DLGPROC)GetWindowLongPtrW(hwnd, DWLP_DLGPROC);
    if (proc)
    {
        // Clears the previous message's answer. A handler should set DWLP_MSGRESULT last, because
        // any message sent to the same dialog afterwards resets it to 0.
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
        INT_PTR r = proc(hwnd, message, wparam, lparam);
        if (r)
        {
            handled = true;
            // If the procedure destroyed the window, its extra bytes can no longer be read, so r
            // itself is returned.
            result = returns_directly(message) || !IsWindow(hwnd) ? r : GetWindowLongPtrW(hwnd, DWLP_MSGRESULT);
        }
    }
    if (!handled && IsWindow(hwnd))
        result = DefDlgProcW(hwnd, message, wparam, lparam);
    if (message == WM_NCDESTROY)
    {
        auto it = dialogs().find(hwnd);
        if (it != dialogs().end())
        {
            dialog_state *d = it->second;
            dialogs().erase(it);
            // Tells run_modal, which still holds the state, that the window is gone.
            d->hwnd = nullptr;
            if (!d->modal)
                delete d; // a modal dialog's loop still reads its result
        }
    }
    return result;
}

bool ensure_dialog_class()
{
    WNDCLASSEXW wc{};
    if (GetClassInfoExW(nullptr, dialog_class_name, &wc))
        return true;
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS | CS_SAVEBITS;
    wc.lpfnWndProc = dialog_window_proc;
    // Reserves the extra bytes in which DWLP_DLGPROC and DWLP_MSGRESULT are stored.
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = dialog_class_name;
    return RegisterClassExW(&wc) != 0;
}

// Dialog units at a DPI: a quarter of the average character width across, an eighth of the
// character height down.
POINT base_units(UINT dpi)
{
    // MulDiv rounds to nearest: 6 by 13 pixels at 96 DPI, 9 by 20 at 144 DPI (13 * 144 / 96 is
    // 19.5).
    return POINT{MulDiv(6, (int)dpi, 96), MulDiv(13, (int)dpi, 96)};
}

RECT map_units(RECT r, UINT dpi)
{
    POINT b = base_units(dpi);
    // At 96 DPI a size of 50 by 14 units becomes 75 by 23 pixels (14 * 13 / 8 is 22.75). Edges are
    // mapped rather than widths, so controls that touch in units still touch in pixels.
    return RECT{MulDiv(r.left, b.x, 4), MulDiv(r.top, b.y, 8), MulDiv(r.right, b.x, 4), MulDiv(r.bottom, b.y, 8)};
}

// Returns the hidden dialog with its controls made and WM_INITDIALOG done, or null. state_out is
// written only on success, and showing the window is left to the caller.
HWND create_dialog(HINSTANCE instance, const dialog_template *tmpl, HWND owner, DLGPROC proc, LPARAM param, bool modal,
                   dialog_state **state_out)
{
    if (!tmpl || !ensure_dialog_class())
        return nullptr;
    if (owner && !IsWindow(owner))
        return nullptr;
    HWND owner_top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    UINT dpi = owner_top ? GetDpiForWindow(owner_top) : GetDpiForSystem();
    // The dialog is built as a hidden top-level popup whatever the template says, so it isn't seen
    // before its controls exist.
    DWORD style = tmpl->style & ~(WS_VISIBLE | WS_CHILD);
    if (!(style & WS_POPUP))
        style |= WS_POPUP;
    DWORD ex_style = tmpl->ex_style | ((style & DS_MODALFRAME) ? WS_EX_DLGMODALFRAME : 0) | WS_EX_CONTROLPARENT;
    RECT r = map_units(RECT{0, 0, tmpl->cx, tmpl->cy}, dpi);
    // The template gives the client size; this adds the frame and caption around it.
    AdjustWindowRectExForDpi(&r, style, FALSE, ex_style, dpi);
    int w = r.right - r.left, h = r.bottom - r.top;
    // Centred on the owner (on the primary work area without one), inside the work area.
    RECT around{};
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (owner_top)
    {
        GetWindowRect(owner_top, &around);
        GetMonitorInfoW(MonitorFromWindow(owner_top, MONITOR_DEFAULTTONEAREST), &mi);
    }
    else
    {
        GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
        around = mi.rcWork;
    }
    int x = (around.left + around.right - w) / 2, y = (around.top + around.bottom - h) / 2;
    // The outer max wins when the dialog is wider than the work area. With a work area of 0 to
    // 1000 and w 1200, min gives -200 and max brings it back to 0, so the left edge stays visible.
    x = std::max((int)mi.rcWork.left, std::min(x, (int)mi.rcWork.right - w));
    y = std::max((int)mi.rcWork.top, std::min(y, (int)mi.rcWork.bottom - h));

    dialog_state *d = new dialog_state;
    d->modal = modal;
    creating_dialog = d;
    HWND hwnd = CreateWindowExW(ex_style, dialog_class_name, tmpl->caption ? tmpl->caption : u"", style, x, y, w, h,
                                owner_top, nullptr, instance, nullptr);
    // Still set only if no WM_NCCREATE arrived; left in place, it would attach to the next dialog.
    if (creating_dialog == d)
        creating_dialog = nullptr;
    if (!hwnd)
    {
        if (!d->hwnd)
            delete d;
        return nullptr;
    }
    // From here the dialog procedure receives messages, so it can hear from controls being created
    // below before it gets WM_INITDIALOG.
    SetWindowLongPtrW(hwnd, DWLP_DLGPROC, (LONG_PTR)proc);
    for (int i = 0; i < tmpl->control_count; i++)
    {
        const dialog_control_template &c = tmpl->controls[i];
        RECT cr = map_units(RECT{c.x, c.y, c.x + c.cx, c.y + c.cy}, dpi);
        if (!CreateWindowExW(0, c.class_name, c.text, c.style | WS_CHILD | WS_VISIBLE, cr.left, cr.top,
                             cr.right - cr.left, cr.bottom - cr.top, hwnd, (HMENU)(intptr_t)c.id, instance, nullptr))
        {
            // run_modal gets no state after a failure, so clearing modal hands the deletion to
            // WM_NCDESTROY.
            d->modal = false; // freed with the window
            DestroyWindow(hwnd);
            return nullptr;
        }
    }
    HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE);
    // The procedure is told which control would get the focus. A nonzero return accepts the
    // default focus; zero means it has placed the focus itself.
    LRESULT focus_first = SendMessageW(hwnd, WM_INITDIALOG, (WPARAM)first, param);
    if (!IsWindow(hwnd))
    {
        if (d->modal)
            delete d; // destroyed while starting
        return nullptr;
    }
    first = GetNextDlgTabItem(hwnd, nullptr, FALSE); // the procedure may have made the controls
    if (focus_first && first)
        focus_control(first);
    *state_out = d;
    return hwnd;
}

// Returns the value given to EndDialog, or -1 if the dialog could not start or went away without
// EndDialog. In unattended mode it returns IDCANCEL at once, before any owner is disabled, as
// nobody could end the loop.
INT_PTR run_modal(HINSTANCE instance, const dialog_template *tmpl, HWND owner, DLGPROC proc, LPARAM param)
{
    if (is_unattended())
    {
        refuse_unattended_dialog(tmpl ? tmpl->caption : nullptr);
        return IDCANCEL;
    }
    if (owner && !IsWindow(owner))
        return -1;
    // The owner may be a child control. Its root window is disabled, since otherwise the rest of
    // that window would still take input.
    HWND owner_top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    bool disabled_owner = false;
    // Only an owner disabled here is enabled again. With nested dialogs on one owner, the inner
    // one must not re-enable what the outer one disabled.
    if (owner_top && IsWindowEnabled(owner_top))
    {
        EnableWindow(owner_top, FALSE);
        disabled_owner = true;
    }
    dialog_state *d = nullptr;
    HWND dlg = create_dialog(instance, tmpl, owner_top, proc, param, true, &d);
    if (!dlg)
    {
        if (disabled_owner && IsWindow(owner_top))
            EnableWindow(owner_top, TRUE);
        return -1;
    }
    // EndDialog may already have been called in WM_INITDIALOG. The dialog is then never shown, the
    // loop is skipped and the result is returned directly.
    if (!d->ended && d->hwnd)
    {
        ShowWindow(dlg, SW_SHOW);
        UpdateWindow(dlg);
    }
    person_wait waiting;
    while (!d->ended && d->hwnd)
    {
        MSG msg;
        // No window filter, so the thread's other windows keep painting and working while the
        // dialog is up.
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == -1)
            break;
        if (!got)
        {
            PostQuitMessage((int)msg.wParam); // the outer loop ends too
            break;
        }
        if (!IsDialogMessageW(dlg, &msg))
        {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    INT_PTR result = d->ended ? d->result : -1;
    // The owner comes back before the dialog goes, so that it is the one activated.
    if (disabled_owner && IsWindow(owner_top))
        EnableWindow(owner_top, TRUE);
    if (d->hwnd)
    {
        if (owner_top && GetActiveWindow() == dlg)
            SetActiveWindow(owner_top);
        // WM_NCDESTROY takes the state out of the map but leaves a modal one allocated, so the
        // delete below is the only one.
        DestroyWindow(dlg);
    }
    delete d;
    return result;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Default handling

LRESULT DefDlgProcW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    dialog_state *d = get_dialog(hwnd);
    switch (message)
    {
    case WM_ERASEBKGND:
    {
        // The question goes through the dialog's own procedure, which may return a brush;
        // otherwise DefWindowProcW supplies the COLOR_BTNFACE one.
        HBRUSH brush = (HBRUSH)SendMessageW(hwnd, WM_CTLCOLORDLG, wparam, (LPARAM)hwnd);
        if (brush)
        {
            RECT r;
            GetClientRect(hwnd, &r);
            FillRect((HDC)wparam, &r, brush);
        }
        return 1;
    }
    case WM_CLOSE:
    {
        // The close box acts as the Cancel button, unless that is disabled.
        HWND cancel = GetDlgItem(hwnd, IDCANCEL);
        if (cancel && !IsWindowEnabled(cancel))
        {
            MessageBeep(0);
            return 0;
        }
        // Nothing is destroyed here: the dialog procedure must act on IDCANCEL, or the dialog
        // stays open.
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, button_clicked), (LPARAM)cancel);
        return 0;
    }
    case WM_ACTIVATE:
        if (LOWORD(wparam) == WA_INACTIVE && d)
        {
            HWND f = GetFocus();
            if (f && IsChild(hwnd, f))
                d->last_focus = f;
            return 0;
        }
        // On activation DefWindowProcW gives the dialog the focus if it lies elsewhere, and
        // WM_SETFOCUS below passes it on to last_focus.
        break;
    case WM_SETFOCUS:
    {
        HWND f = d && IsWindow(d->last_focus) && IsChild(hwnd, d->last_focus) ? d->last_focus : nullptr;
        if (!f)
            f = GetNextDlgTabItem(hwnd, nullptr, FALSE);
        if (f)
            SetFocus(f);
        return 0;
    }
    case DM_GETDEFID:
    {
        int id = find_default_id(hwnd, d);
        // The high word marks a valid answer, so a caller can tell an id from "none", which is 0.
        return id ? MAKELONG(id, DC_HASDEFID) : 0;
    }
    case DM_SETDEFID:
        if (d)
            d->default_id = (int)wparam;
        return TRUE;
    case WM_NEXTDLGCTL:
    {
        // Two forms: with a nonzero low word in lparam, wparam is the control's handle; otherwise
        // wparam nonzero means the previous tab stop and zero the next.
        HWND next = LOWORD(lparam) ? (HWND)wparam : GetNextDlgTabItem(hwnd, GetFocus(), wparam != 0);
        if (next && IsChild(hwnd, next))
            focus_control(next);
        return 0;
    }
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// ---------------------------------------------------------------------------------------------
// Making and ending dialogs

namespace
{
void (*person_wait_listener)(bool starts) = nullptr;
} // namespace

// Null turns notices off. A listener replaced during a wait leaves the end notice to the new one.
void set_person_wait_listener(void (*listener)(bool starts))
{
    person_wait_listener = listener;
}

// Announces a wait for its own lifetime. Nested modal dialogs announce several starts before the
// first end, so a listener has to count them.
person_wait::person_wait()
{
    if (person_wait_listener)
        person_wait_listener(true);
}

person_wait::~person_wait()
{
    if (person_wait_listener)
        person_wait_listener(false);
}

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const dialog_template *tmpl, HWND owner, DLGPROC proc, LPARAM param)
{
    return run_modal(instance, tmpl, owner, proc, param);
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR template_name, HWND owner, DLGPROC proc, LPARAM param)
{
    return run_modal(instance, find_dialog_template(template_name), owner, proc, param);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR template_name, HWND owner, DLGPROC proc, LPARAM param)
{
    const dialog_template *tmpl = find_dialog_template(template_name);
    dialog_state *d = nullptr;
    HWND dlg = create_dialog(instance, tmpl, owner, proc, param, false, &d);
    // A non-null dlg implies a non-null template, since create_dialog refuses null; only then is
    // tmpl read.
    if (dlg && (tmpl->style & WS_VISIBLE))
        ShowWindow(dlg, SW_SHOW);
    return dlg;
}

// Only records the result. A modal dialog is destroyed by run_modal once its loop sees the flag; a
// modeless one is just hidden, and its caller still has to destroy it.
BOOL EndDialog(HWND dialog, INT_PTR result)
{
    dialog_state *d = get_dialog(dialog);
    if (!d)
        return FALSE;
    d->ended = true;
    d->result = result;
    if (!d->modal)
        ShowWindow(dialog, SW_HIDE);
    PostMessageW(dialog, WM_NULL, 0, 0); // a loop waiting for input looks at the flag again
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Dialog keys and focus order

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous)
{
    if (!IsWindow(dialog))
        return nullptr;
    std::vector<HWND> all = children_of(dialog);
    int n = (int)all.size();
    if (!n)
        return nullptr;
    // Only direct children are searched, so a control nested deeper counts as the direct child
    // that contains it.
    HWND from = control ? direct_child(dialog, control) : nullptr;
    int start = -1;
    for (int i = 0; i < n; i++)
    {
        if (all[i] == from)
            start = i;
    }
    int step = previous ? -1 : 1;
    if (start < 0)
        start = previous ? 0 : n - 1; // the first step lands on the first (or last) child
    // Going up to n includes the starting child itself, so a lone tab stop finds itself again.
    for (int k = 1; k <= n; k++)
    {
        // The remainder of a negative number is negative, so n is added. With n 4, start 0 and
        // step -1, -1 becomes 3, the last child.
        HWND c = all[((start + step * k) % n + n) % n];
        if ((GetWindowLongW(c, GWL_STYLE) & WS_TABSTOP) && can_take_focus(c))
            return c;
    }
    return nullptr;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous)
{
    if (!IsWindow(dialog))
        return nullptr;
    std::vector<HWND> all = children_of(dialog);
    HWND from = control ? direct_child(dialog, control) : nullptr;
    auto at = std::find(all.begin(), all.end(), from);
    if (at == all.end())
        return GetNextDlgTabItem(dialog, nullptr, previous);
    // The group runs from a child with WS_GROUP up to the next one.
    int i = (int)(at - all.begin());
    int first = i;
    // Without any WS_GROUP the group begins at the first child. With WS_GROUP on children 1 and 4
    // and i at 2, the group is 1 to 3, and the step after 3 wraps to 1.
    while (first > 0 && !(GetWindowLongW(all[first], GWL_STYLE) & WS_GROUP))
        first--;
    int last = i;
    while (last + 1 < (int)all.size() && !(GetWindowLongW(all[last + 1], GWL_STYLE) & WS_GROUP))
        last++;
    int n = last - first + 1;
    int step = previous ? -1 : 1;
    for (int k = 1; k <= n; k++)
    {
        HWND c = all[first + (((i - first) + step * k) % n + n) % n];
        if (can_take_focus(c))
            return c;
    }
    return from;
}

// TRUE means the message is finished, either used as a dialog key or dispatched here, so the
// caller must not dispatch it again. Messages for other windows, or for no window, return FALSE.
BOOL IsDialogMessageW(HWND dialog, MSG *msg)
{
    if (!msg || !IsWindow(dialog) || !msg->hwnd || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)))
        return FALSE;
    if (msg->message == WM_KEYDOWN)
    {
        int key = (int)msg->wParam;
        // The control that has the key press is asked first; by its flags it can keep every key,
        // Tab or the arrows.
        LRESULT code = dialog_code(msg->hwnd, (WPARAM)key, msg);
        if (!(code & DLGC_WANTMESSAGE))
        {
            switch (key)
            {
            case VK_TAB:
                // Leaving the switch takes the key to the normal dispatch at the end, so the
                // control receives it.
                if (code & DLGC_WANTTAB)
                    break;
                if (HWND next = GetNextDlgTabItem(dialog, GetFocus(), GetKeyState(VK_SHIFT) < 0))
                    focus_control(next);
                // A used key returns before TranslateMessage, so no WM_CHAR for it reaches the
                // control.
                return TRUE;
            case VK_LEFT:
            case VK_UP:
            case VK_RIGHT:
            case VK_DOWN:
            {
                if ((code & DLGC_WANTARROWS) || msg->hwnd == dialog)
                    break;
                HWND next = GetNextDlgGroupItem(dialog, msg->hwnd, key == VK_LEFT || key == VK_UP);
                if (next && next != msg->hwnd)
                {
                    focus_control(next);
                    // Moving to a radio button with an arrow key also selects it.
                    if (dialog_code(next, 0, nullptr) & DLGC_RADIOBUTTON)
                        SendMessageW(next, button_click, 0, 0);
                }
                return TRUE;
            }
            case VK_RETURN:
            {
                // A focused push button is pressed; otherwise the default button (or OK).
                HWND control = nullptr;
                int id;
                if (msg->hwnd != dialog && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
                {
                    control = msg->hwnd;
                    id = GetDlgCtrlID(control);
                }
                else
                {
                    LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
                    // After DM_SETDEFID with 5 the low word is 5. Without a default, IDOK is sent
                    // even if no control has that id.
                    id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
                    control = GetDlgItem(dialog, id);
                }
                if (control && !IsWindowEnabled(control))
                    MessageBeep(0);
                else
                    send_command(dialog, id, control);
                return TRUE;
            }
            case VK_ESCAPE:
            {
                HWND cancel = GetDlgItem(dialog, IDCANCEL);
                if (cancel && !IsWindowEnabled(cancel))
                    MessageBeep(0);
                else
                    send_command(dialog, IDCANCEL, cancel);
                return TRUE;
            }
            }
        }
    }
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

BOOL MapDialogRect(HWND dialog, RECT *rect)
{
    if (!rect || !IsWindow(dialog))
        return FALSE;
    *rect = map_units(*rect, GetDpiForWindow(dialog));
    return TRUE;
}

// Uses 96 DPI whatever the screen: 6 in the low word, 13 in the high word. MapDialogRect uses the
// dialog's own DPI instead.
LONG GetDialogBaseUnits()
{
    POINT b = base_units(96);
    return MAKELONG(b.x, b.y);
}

// ---------------------------------------------------------------------------------------------
// Items

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam)
{
    HWND c = GetDlgItem(dialog, id);
    // A missing control gives 0, which looks the same as a control that answered 0.
    return c ? SendMessageW(c, message, wparam, lparam) : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text)
{
    HWND c = GetDlgItem(dialog, id);
    return c ? SetWindowTextW(c, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int max_count)
{
    HWND c = GetDlgItem(dialog, id);
    if (!c)
    {
        // A missing control leaves an empty string, so the caller never reads stale buffer
        // contents.
        if (buffer && max_count > 0)
            buffer[0] = 0;
        return 0;
    }
    return (UINT)GetWindowTextW(c, buffer, max_count);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed)
{
    // The same bits print differently: 0xFFFFFFFF is "-1" when signed and "4294967295" otherwise.
    std::string s = is_signed ? std::to_string((int)value) : std::to_string(value);
    // Digits and the minus sign are ASCII, so widening character by character is exact.
    std::u16string t(s.begin(), s.end());
    return SetDlgItemTextW(dialog, id, t.c_str());
}

// Accepts blanks, an optional sign, digits and trailing blanks. Failure also returns 0, so only
// translated tells it from a real zero.
UINT GetDlgItemInt(HWND dialog, int id, BOOL *translated, BOOL is_signed)
{
    if (translated)
        *translated = FALSE;
    char16_t buffer[64];
    HWND c = GetDlgItem(dialog, id);
    if (!c)
        return 0;
    int n = GetWindowTextW(c, buffer, (int)std::size(buffer));
    int i = 0;
    while (i < n && (buffer[i] == u' ' || buffer[i] == u'\t'))
        i++;
    bool negative = false;
    if (i < n && (buffer[i] == u'-' || buffer[i] == u'+'))
    {
        negative = buffer[i] == u'-';
        if (negative && !is_signed)
            return 0;
        i++;
    }
    if (i >= n || buffer[i] < u'0' || buffer[i] > u'9')
        return 0;
    unsigned long long v = 0;
    for (; i < n && buffer[i] >= u'0' && buffer[i] <= u'9'; i++)
    {
        v = v * 10 + (unsigned)(buffer[i] - u'0');
        // Tested after each digit, so v never gets near the 64-bit limit, however many digits
        // follow.
        if (v > 0xFFFFFFFFull)
            return 0;
    }
    while (i < n && (buffer[i] == u' ' || buffer[i] == u'\t'))
        i++;
    if (i != n)
        return 0; // something other than a number follows
    if (is_signed)
    {
        long long sv = negative ? -(long long)v : (long long)v;
        // 2147483648 fails here but passes as unsigned, while -2147483648 is the lowest value
        // accepted.
        if (sv < INT_MIN || sv > INT_MAX)
            return 0;
        if (translated)
            *translated = TRUE;
        return (UINT)(int)sv;
    }
    if (translated)
        *translated = TRUE;
    return (UINT)v;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check)
{
    HWND c = GetDlgItem(dialog, id);
    if (!c)
        return FALSE;
    SendMessageW(c, button_set_check, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id)
{
    HWND c = GetDlgItem(dialog, id);
    return c ? (UINT)SendMessageW(c, button_get_check, 0, 0) : 0;
}

BOOL CheckRadioButton(HWND dialog, int first_id, int last_id, int check_id)
{
    if (!IsWindow(dialog))
        return FALSE;
    // Both ends are included and ids without a control are skipped. A check_id outside the range
    // clears every button in it.
    for (int id = first_id; id <= last_id; id++)
    {
        if (HWND c = GetDlgItem(dialog, id))
            SendMessageW(c, button_set_check, id == check_id ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return TRUE;
}
