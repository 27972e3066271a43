// The row of buttons along the top of every transformation window (Cancel, OK, Apply, Help,
// Settings, Auto Preview with Preview, the display mode and synchronized scrolling) and the
// Settings menus behind its Settings button.
#pragma once

#include "platform/win/win_types.h"

struct ui_font;

enum button_row_id
{
    button_ok = 1,
    button_cancel = 2,
    button_apply = 52,
    button_help = 53,
    button_settings = 54,
    menu_reset = 55,
    menu_reset_but_masks = 56,
    menu_reload_last = 57,
    menu_save_as = 58,
    menu_load = 59,
    menu_save_default = 60,
    menu_clear_default = 61,
    button_display_mode = 62,
    button_sync_scroll = 63,
    button_auto_preview = 64,
    button_preview = 65,
    button_input_toggle = 66,
    menu_set_placement = 67,
    menu_reset_placement = 68,
};

// Out-pointers left null leave their control out (apply, the input toggle); display_mode,
// sync_scroll and auto_preview -1 leave out the display-mode bar, the synchronized-scrolling
// toggle and the Auto Preview pair.  Returns the x just right of the last control plus spacing.
int create_button_row_with_input_toggle(int x, int y, HWND parent, HWND *cancel, HWND *ok, HWND *apply, HWND *help,
                                        HWND *settings, HWND *display_bar, int display_mode, HWND *sync_bar,
                                        int sync_scroll, bool before_and_after, HWND *auto_preview_bar,
                                        HWND *preview_bar, int auto_preview, const ui_font *font, HWND *input_toggle);
int create_button_row(int x, int y, HWND parent, HWND *cancel, HWND *ok, HWND *apply, HWND *help, HWND *settings,
                      HWND *display_bar, int display_mode, HWND *sync_bar, int sync_scroll, bool before_and_after,
                      HWND *auto_preview_bar, HWND *preview_bar, int auto_preview, const ui_font *font);
int create_short_button_row(int x, int y, HWND parent, HWND *cancel, HWND *ok, HWND *help, HWND *settings,
                            const ui_font *font);

// New popup menus; the caller destroys them.  command null leaves out the placement items.
HMENU create_short_settings_menu(bool has_default, bool has_previous);
HMENU create_settings_menu(bool has_default, bool has_previous, const char16_t *command);
HMENU create_settings_menu_with_masks(bool has_default, bool has_previous, const char16_t *command);
