// The popup list behind the image menu and the mask menu: rows of text, optionally with a
// thumbnail, twelve visible at a time with a scroll bar, driven by keys, the wheel, dragging and
// auto-scroll, and closed after ten seconds without activity.  The menu reports the chosen
// entry's key to its owner and closes.
#pragma once

#include <cstdint>

#include "controls/ui_font.h"
#include "image/image_record.h"
#include "platform/win/win_types.h"

constexpr int list_menu_visible_rows = 12;
constexpr int list_menu_max_entries = 1000;
constexpr int list_menu_text_size = 341; // 340 characters
constexpr int list_menu_drawn_text = 259;

enum list_menu_kind
{
    list_menu_images, // the image menu: "imgmenu", takes picks from the image browser
    list_menu_masks,  // the mask menu: "maskmenu"
};

struct list_menu_entry
{
    int32_t key;
    image *img;                 // image menu candidates
    const pixel_buffer *source; // mask menu thumbnails
    char16_t text[list_menu_text_size];
    int32_t value;
    uint8_t red_caption;
};

enum list_menu_drag
{
    list_drag_none = 0,
    list_drag_row = 1,
    list_drag_thumb = 2,
    list_drag_up_arrow = 3,
    list_drag_down_arrow = 4,
};

struct list_menu
{
    int32_t kind;
    list_menu_entry *entries;
    int32_t count;
    int32_t menu_id;
    HWND owner;
    HWND window;
    int32_t highlighted; // -1 none
    int32_t selected;    // -1 none
    int32_t first_visible;
    int32_t drag_mode;
    bool up_timer, down_timer;
    int32_t row_height;
    ui_font font;
};

// What a key or wheel step asks of the menu.
enum list_menu_action
{
    list_menu_stay,
    list_menu_choose, // the highlighted entry's key is sent
    list_menu_dismiss,
};

// Navigation on the record alone (no window): Enter, Space, Esc, Home, End, Up and Down.
// Choosing needs a highlighted entry that exists; otherwise the menu stays.
list_menu_action apply_list_menu_key(list_menu *menu, int virtual_key);
// One wheel step: towards the user as Down, away as Up.
void apply_list_menu_wheel(list_menu *menu, bool towards_user);
// The first visible row for a selected index as the menu opens.
int get_list_menu_first_visible(const list_menu *menu);
bool is_list_menu_entry(const list_menu *menu, int index);

// The menu window: hidden until shown, in the popup-window list while it lives.
HWND create_list_menu(int kind, int x, int y, HWND owner, int menu_id);
list_menu *get_list_menu(HWND window);
void add_list_menu_entry(HWND window, int key, image *img, const pixel_buffer *source, const char16_t *text, int value,
                         bool red_caption);
// Image menu: the entry with the key is highlighted and selected.  Mask menu (key ignored): the
// first entry of key 0 is selected and the second entry highlighted, the cursor put on it.
void show_list_menu(HWND window, int key);
// The client size the shown menu takes.
void get_list_menu_size(const list_menu *menu, int *width, int *height);
