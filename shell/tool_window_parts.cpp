/*
 * Creates the buttons, static texts and help bar of the tool windows and supplies the greys they
 * stand on. The button and text makers create a visible child, give it the font when there is one,
 * and return its handle, which is null when creation failed. For colours, is_control_color_message
 * picks out the messages that answer_tool_control_color can answer, and its grey brush is the same
 * one fill_with_mid_grey paints the window with.
 */
#include "shell/tool_window_parts.h"

#include <cstdint>
#include <string>

#include "controls/image_bar.h"
#include "platform/win/win.h"
#include "shell/window_position.h"

HWND make_tool_button(HWND parent, const char16_t *text, int id, int x, int y, int width, int height,
                      const ui_font *font, bool is_default)
{
    const DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (is_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
    // For a child window the menu argument carries the control id, so the id is widened to pointer
    // size before the cast.
    HWND button =
        CreateWindowExW(0, u"Button", text, style, x, y, width, height, parent, (HMENU)(intptr_t)id, nullptr, nullptr);
    if (button && font)
        SendMessageW(button, WM_SETFONT, (WPARAM)font->font, FALSE);
    return button;
}

HWND make_tool_text(HWND parent, const char16_t *text, int id, DWORD align, int x, int y, int width, int height,
                    const ui_font *font)
{
    HWND label = CreateWindowExW(0, u"Static", text, WS_CHILD | WS_VISIBLE | align, x, y, width, height, parent,
                                 (HMENU)(intptr_t)id, nullptr, nullptr);
    if (label && font)
        SendMessageW(label, WM_SETFONT, (WPARAM)font->font, FALSE);
    return label;
}

HWND make_text_wide_button(HWND parent, const char16_t *text, int id, int x, int y, const ui_font *font)
{
    // Measured in the font the button will use: a text 40 wide with a spacing of 8 gives 40 + 2 *
    // 8 = 56. Id 1 is Windows' IDOK, which makes the button the default one.
    const int width = get_text_width(text, parent, font) + 2 * font->spacing;
    return make_tool_button(parent, text, id, x, y, width, font->button_size, font, id == 1);
}

HWND make_help_bar(HWND parent, int x, int y, int id, const ui_font *font)
{
    static const char16_t *const names[] = {u"Help.bmp"};
    static const char16_t *const tips[] = {u"Help"};
    return create_image_bar(x, y, image_bar_plain, font->button_size, 1, 1, names, tips, parent, id);
}

bool is_control_color_message(UINT message)
{
    return message == WM_CTLCOLORSTATIC || message == WM_CTLCOLOREDIT || message == WM_CTLCOLORBTN;
}

LRESULT answer_tool_control_color(UINT message, WPARAM dc, bool buttons_grey)
{
    const bool grey = message == WM_CTLCOLORSTATIC || (buttons_grey && message == WM_CTLCOLORBTN);
    SetTextColor((HDC)dc, 0);
    SetBkColor((HDC)dc, grey ? 0x808080 : 0xC0C0C0);
    // Stock brushes belong to the system, so nobody has to delete the one returned here.
    return (LRESULT)GetStockObject(grey ? GRAY_BRUSH : LTGRAY_BRUSH);
}

void fill_with_mid_grey(HWND window, HDC dc)
{
    RECT r;
    GetClientRect(window, &r);
    FillRect(dc, &r, (HBRUSH)GetStockObject(GRAY_BRUSH));
}

RECT get_child_rect(HWND child)
{
    RECT r{};
    GetWindowRect(child, &r);
    POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    // A null source window means screen coordinates, which is what GetWindowRect delivers.
    MapWindowPoints(nullptr, GetParent(child), corners, 2);
    return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}
