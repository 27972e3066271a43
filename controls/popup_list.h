// The program's labelled drop-down list: a closed box (class "popuplist") with a grey label,
// the selected item and an arrow square; a press opens a borderless list (class "popupmenu")
// of at most 10 rows with its own scroll bar, and a new choice is reported to the parent with
// popup_list_changed_message (wparam the control id, lparam the index).
#pragma once

#include <cstdint>

#include "controls/control_messages.h"
#include "controls/ui_font.h"
#include "image/pixel_buffer.h"
#include "platform/win/win.h"

// The disabled-items bit row bounds the number of items a list can hold.
constexpr int popup_list_max_items = 2048;
constexpr int popup_list_visible_rows = 10;

// State of one closed box.
struct popup_list
{
    int32_t selected;   // 0 = the first item after the label
    int32_t item_count; // the label not counted
    int32_t control_id;
    int32_t has_scroll_bar;
    uint8_t disabled_items[popup_list_max_items / 8];
    char16_t *items; // owned copy: the label, then the items
    int32_t label_width;
    int32_t box_width;
    int32_t list_height;
    HWND parent;
    HWND window;
    pixel_buffer down_arrow;
    ui_font font;
};

// State of an open list.
struct open_list_state
{
    int32_t highlighted;
    int32_t opening_index;
    int32_t item_count;
    int32_t drag_mode; // 0 none, 1 selecting, 2 scroll thumb, 3 up arrow, 4 down arrow
    int32_t has_scroll_bar;
    int32_t top;
    int32_t awaiting_entry;
    int32_t scroll_bar_width;
    int32_t up_timer_running;
    int32_t down_timer_running;
    RECT scroll_bar_rect;
    uint8_t disabled_items[popup_list_max_items / 8];
    char16_t *items;
    int32_t width;
    int32_t list_height;
    HWND owner;
    ui_font font;
};

// Set while an open list runs its box's local message loop.
extern uint8_t popup_list_open;

// Creates the box as a visible child at x, y.  items is an item list (label first), copied;
// items beyond popup_list_max_items are left out.  Items starting with '-' are grey and cannot
// be chosen.  The initial index is stored as given.
HWND create_popup_list(int x, int y, HWND parent, int initial_index, const char16_t *items, int control_id);
// The selected item's text (an empty text when nothing valid is selected), at most n
// characters and a terminator.
void get_popup_list_text(HWND box, char16_t *buffer, int n);
void set_popup_list_item_disabled(HWND box, int item, bool disabled);
// Ignores indexes outside the items; repaints, never notifies.
void set_popup_list_selection(HWND box, int index);
// Selects the first item equal to text; true when there is none.  The label matches but
// changes nothing.
bool select_popup_list_text(HWND box, const char16_t *text);
// Gives every box the box width of the widest of them (labels kept), so that boxes stacked in
// a column line up.
void even_popup_list_widths(const HWND *boxes, int count);
// The box's state (null for a window that is not a box).
popup_list *get_popup_list(HWND box);
// The open list window, null when none is open.
HWND get_open_popup_list_window();

// Draws the open list's scroll bar into rect: light grey, a grey thumb for top of last_top,
// and the two arrow boxes of font.button_size pixels.
void paint_popup_menu_scroll_bar(HDC dc, const RECT *rect, int top, int last_top, const ui_font *font);
