/*
 * Flattens a window's direct children into plain records and drives its buttons through the
 * messages a mouse would cause. A control starts with its class name, style bits and window text;
 * the program's own control classes then replace that text with what their state structures hold.
 * To read a menu that exists only while it is open, the window's procedure is swapped for one that
 * copies the items on WM_INITMENUPOPUP and ends the menu. That procedure finds its record through
 * a file-level pointer, so only one such press can run at a time. Clicks end by draining the
 * message queue, so posted work is done before the caller looks.
 */
#include "tests/support/window_listing.h"

#include <algorithm>

#include "controls/color_swatch.h"
#include "controls/font_select.h"
#include "controls/image_bar.h"
#include "controls/integer_field.h"
#include "controls/popup_list.h"
#include "controls/slider.h"
#include "platform/unicode.h"
#include "platform/win/win.h"
#include "tests/support/window_room.h"

namespace
{

std::string lower_class_of(HWND hwnd)
{
    return utf16_to_utf8(lower_window_class(hwnd).c_str());
}

std::string text_of(HWND hwnd)
{
    return utf16_to_utf8(window_text(hwnd).c_str());
}

// The class name decides first, and only buttons and statics need their style type bits as well. A
// class without a case of its own is returned as its own kind, which is how "slider" and "integer"
// come out.
std::string kind_of(HWND c, const std::string &cls)
{
    const DWORD style = DWORD(GetWindowLongW(c, GWL_STYLE));
    if (cls == "button")
        switch (style & BS_TYPEMASK)
        {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE: return "check";
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return "radio";
        case BS_GROUPBOX: return "group";
        default: return "push";
        }
    if (cls == "static")
        switch (style & SS_TYPEMASK)
        {
        case SS_LEFT:
        case SS_CENTER:
        case SS_RIGHT:
        case SS_SIMPLE:
        case SS_LEFTNOWORDWRAP: return "label";
        default: return "picture";
        }
    if (cls == "popuplist")
        return "popup";
    if (cls == "image bar")
        return "bar";
    if (cls == "pedit")
        return "edit";
    if (cls == "color")
        return "swatch";
    return cls;
}

// A double-zero-ended list, label first, as its parts.
std::vector<std::string> popup_parts(const popup_list *p)
{
    // The label takes one turn of the loop besides the items, hence <= item_count. With "Size",
    // "Small", "Large" and item_count 2, i runs 0 to 2 and gives three parts; null items give
    // none.
    std::vector<std::string> parts;
    const char16_t *at = p->items;
    for (int i = 0; at && i <= p->item_count; i++)
    {
        parts.push_back(utf16_to_utf8(at));
        while (*at)
            at++;
        at++;
    }
    return parts;
}

// Parts from index from onwards: {"Size", "Small", "Large"} from 1 gives "Small|Large". A from at
// or past the end gives "".
std::string joined(const std::vector<std::string> &parts, size_t from)
{
    std::string out;
    for (size_t i = from; i < parts.size(); i++)
        out += (i > from ? "|" : "") + parts[i];
    return out;
}

// The menu opened by the Settings button, read when its owner is told it opens.
struct menu_watch
{
    HWND window = nullptr;
    WNDPROC proc = nullptr;
    std::vector<std::string> items;
    bool opened = false;
};
// A window procedure gets no context argument, so the record is reached through this pointer. It
// is set only while pressed_settings_menu runs.
menu_watch *watching = nullptr;

LRESULT watch_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Submenus send this message too, so the opened flag keeps the first menu's items from being
    // overwritten.
    if (watching && hwnd == watching->window && message == WM_INITMENUPOPUP && !watching->opened)
    {
        watching->opened = true;
        watching->items = menu_items(reinterpret_cast<HMENU>(wparam));
        EndMenu(); // the test chooses nothing
    }
    return CallWindowProcW(watching ? watching->proc : DefWindowProcW, hwnd, message, wparam, lparam);
}

void pump_pending_messages()
{
    MSG m;
    // The cap ends the loop even if handling a message keeps posting another.
    for (int i = 0; i < 2000 && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE); i++)
    {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

} // namespace

std::vector<listed_control> list_controls(HWND top)
{
    std::vector<listed_control> out;
    for (HWND c = GetWindow(top, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    {
        if (!(GetWindowLongW(c, GWL_STYLE) & WS_CHILD))
            continue;
        const std::string cls = lower_class_of(c);
        // The window text is the default; the branches below overwrite it when the class matches
        // and its state can be had.
        listed_control l{GetDlgCtrlID(c),         kind_of(c, cls),        text_of(c), "",
                         IsWindowVisible(c) != 0, IsWindowEnabled(c) != 0};
        if (const popup_list *p = cls == "popuplist" ? get_popup_list(c) : nullptr)
        {
            const std::vector<std::string> parts = popup_parts(p);
            l.text = parts.empty() ? "" : parts[0];
            l.items = joined(parts, 1);
        }
        else if (const image_bar *bar = cls == "image bar" ? get_image_bar(c) : nullptr)
        {
            // A button without a tooltip still adds an empty part, so positions match button
            // indexes: three buttons, the middle one bare, give "Open||Save".
            std::vector<std::string> tips;
            for (int i = 0; i < bar->columns * bar->rows; i++)
                tips.push_back(bar->tooltips[i] ? utf16_to_utf8(bar->tooltips[i]) : "");
            l.text = joined(tips, 0);
        }
        else if (const integer_control *field = cls == "integer" ? get_integer_control_state(c) : nullptr)
            l.text = utf16_to_utf8(field->label);
        else if (const pedit_control *edit = cls == "pedit" ? get_pedit_state(c) : nullptr)
        {
            // Listed as a label beside a plain text field, which it looks like.
            if (edit->label[0])
                out.push_back({0, "label", utf16_to_utf8(edit->label), "", l.shown, l.enabled});
            l.text = edit->edit ? text_of(edit->edit) : "";
        }
        else if (const color_swatch *swatch = cls == "color" ? get_color_swatch(c) : nullptr)
            l.text = utf16_to_utf8(swatch->label);
        else if (const font_select *font = cls == "font select" ? get_font_select_state(c) : nullptr)
            l.text = utf16_to_utf8(font->label);
        else if (cls == "slider")
        {
            // A slider with one value leaves second negative; a second value of 0 or more marks
            // the two-handled kind.
            int first = 0, second = -1;
            get_slider_values(c, &first, &second);
            if (second >= 0)
                l.kind = "slider2";
        }
        out.push_back(l);
    }
    return out;
}

std::string describe_control(const listed_control &c)
{
    std::string line = std::to_string(c.id) + " " + c.kind + " \"" + c.text + "\"";
    if (!c.items.empty())
        line += " [" + c.items + "]";
    return line;
}

std::vector<std::string> menu_items(HMENU menu)
{
    std::vector<std::string> out;
    // GetMenuItemCount gives -1 for a handle that is no menu, so the loop is skipped and the list
    // is empty.
    for (int i = 0; i < GetMenuItemCount(menu); i++)
    {
        char16_t text[200] = u"";
        GetMenuStringW(menu, UINT(i), text, 200, MF_BYPOSITION);
        const UINT state = GetMenuState(menu, UINT(i), MF_BYPOSITION);
        if (state & MF_SEPARATOR)
            out.push_back("-");
        else
            out.push_back(((state & MF_GRAYED) ? "~" : "") + utf16_to_utf8(text));
    }
    return out;
}

std::vector<std::string> pressed_settings_menu(HWND top, int settings_id)
{
    HWND bar = GetDlgItem(top, settings_id);
    if (!bar)
        return {};
    menu_watch watch;
    watch.window = top;
    watch.proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(top, GWLP_WNDPROC));
    // Set before the procedure is swapped, because watch_proc forwards to the old procedure
    // through it. It points at a local, so it is cleared again before returning.
    watching = &watch;
    SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(watch_proc));
    click_bar_button(bar, 0);
    // The click may have destroyed the window, and then there is no procedure to put back.
    if (IsWindow(top))
        SetWindowLongPtrW(top, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(watch.proc));
    watching = nullptr;
    return watch.items;
}

void click_bar_button(HWND bar, int index)
{
    const image_bar *b = get_image_bar(bar);
    if (!b || b->columns < 1)
        return;
    // Buttons repeat every button_size + 5 pixels, starting 2 pixels in. With size 24 and 3
    // columns, index 4 is column 1, row 1, so x and y are both 29 + 2 + 12 = 43.
    const int cell = b->button_size + 5;
    const int x = (index % b->columns) * cell + 2 + b->button_size / 2;
    const int y = (index / b->columns) * cell + 2 + b->button_size / 2;
    SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    // Handling the press may already have destroyed the bar.
    if (IsWindow(bar))
        SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    pump_pending_messages();
}

void click_push_button(HWND button)
{
    SendMessageW(button, BM_CLICK, 0, 0);
    pump_pending_messages();
}

std::vector<HWND> windows_opened_since(const std::vector<HWND> &before)
{
    std::vector<HWND> made;
    for (HWND top : top_level_windows())
        if (IsWindowVisible(top) && std::find(before.begin(), before.end(), top) == before.end())
            made.push_back(top);
    return made;
}
