// What a window offers a user, as a list: each control's id, kind, text and popup items, and the
// Settings menu its button opens.  Tests compare the lists with tables of what each window
// should hold, and press the buttons of each window's button row.
#pragma once

#include <string>
#include <vector>

#include "platform/win/win_types.h"

struct listed_control
{
    int id;
    std::string kind;  // "push", "check", "radio", "group", "label", "popup", "slider", "bar", "edit", or the class
    std::string text;  // a popup's, integer field's or swatch's label, a bar's tooltips joined by '|'
    std::string items; // a popup's items joined by '|'
    bool shown;
    bool enabled;
};

// The children of the window, in creation order (their own children are parts of them).  A
// labelled text field lists as its label, of id 0, and the field.
std::vector<listed_control> list_controls(HWND top);

// The control's line as a report shows it.
std::string describe_control(const listed_control &c);

// The items of a menu: their texts, "-" for a separator, a "~" ahead of a greyed item.
std::vector<std::string> menu_items(HMENU menu);

// Presses the window's Settings button as a user would and returns the items of the menu it
// opened (closed at once, nothing chosen); empty when no menu opened.
std::vector<std::string> pressed_settings_menu(HWND top, int settings_id);

// Clicks the middle of a bar's button, as a user would.
void click_bar_button(HWND bar, int index);

// Clicks a push button.
void click_push_button(HWND button);

// The windows that opened since before, shown ones only.
std::vector<HWND> windows_opened_since(const std::vector<HWND> &before);
