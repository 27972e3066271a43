// The image bar (class "image bar"): a grid of square bitmap buttons in one of four modes, with
// a tooltip after the mouse rests on a button; and popup help (class "Popup Help"), the
// program's one tooltip window.
#pragma once

#include <cstdint>

#include "controls/control_messages.h"
#include "controls/ui_font.h"
#include "image/pixel_buffer.h"
#include "platform/win/win.h"

constexpr int image_bar_max_buttons = 100;

enum image_bar_mode
{
    image_bar_plain = 0,
    image_bar_radio = 1,
    image_bar_toggle = 2,
    image_bar_push = 3,
};

struct image_bar
{
    int32_t control_id;
    HWND parent;
    int32_t mode;
    int32_t button_size;
    int32_t columns;
    int32_t rows;
    pixel_buffer bitmaps[image_bar_max_buttons];
    char16_t *tooltips[image_bar_max_buttons];
    uint8_t button_down[image_bar_max_buttons];
    uint8_t button_disabled[image_bar_max_buttons];
    int32_t pressed_index;
    int32_t hover_index; // -1 none
    uint8_t push_held;
    uint8_t hover_captured;
    ui_font font;
};

// Buttons are numbered row by row; names and tooltips hold rows x columns entries in that
// order (a null name leaves a button without bitmap).  At most 100 buttons: a larger grid is
// refused (null result).  Bitmaps come from the interface bitmaps at button_size square.
HWND create_image_bar(int x, int y, int mode, int button_size, int columns, int rows,
                      const char16_t *const *bitmap_names, const char16_t *const *tooltips, HWND parent,
                      int control_id);
// Operations on a null bar or an index outside the bar do nothing.
bool is_image_bar_button_down(HWND bar, int i);
int get_image_bar_first_down(HWND bar);
void set_image_bar_button_down(HWND bar, int i, bool down);
// Radio selection without a message.
void select_image_bar_button(HWND bar, int i);
void set_image_bar_tooltip(HWND bar, int i, const char16_t *text);
void set_image_bar_button_disabled(HWND bar, int i, bool disabled);
// Copies an image of button_size square into button i and repaints at once.
void set_image_bar_button_image(HWND bar, int i, const pixel_buffer *image);
void set_image_bar_button_bitmap(HWND bar, int i, const char16_t *name);
// Button 0 of a transformation window runs it: busy shows "Run.bmp" disabled, otherwise
// "Run Active.bmp" enabled.
void set_run_button_state(HWND bar, bool busy);
image_bar *get_image_bar(HWND bar);

// The tooltip near the mouse inside parent's client area, in the caller's font (which must
// outlive the tooltip).  Texts of 1 to 100 characters; others show nothing and leave an open
// tooltip alone.
void show_popup_help(const char16_t *text, HWND parent, const ui_font *font);
void hide_popup_help();
// The open tooltip window, or null.
extern HWND current_popup_help;
