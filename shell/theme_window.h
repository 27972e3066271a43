// The Theme window: a colour swatch for every colour of the theme and the thumbnail-border
// check box.  Each change shows at once; Cancel (or closing) puts back the colours it opened
// with, OK keeps them and offers to save them as a theme file.
#pragma once

#include "platform/win/win_types.h"

constexpr int theme_cancel_id = 100, theme_ok_id = 101, theme_load_id = 102, theme_save_as_id = 103;
constexpr int theme_help_id = 104;
constexpr int theme_border_follows_id = 206;

extern HWND theme_window;
// Set by every change in the window; cleared when it opens and after Load... and Save As....
extern bool theme_modified;

// Repaints what the theme colours: the frame and the image browser.
void apply_theme();
// Raises the open window, or makes it over the frame.
void open_theme();
LRESULT theme_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Builds the controls; the size they need goes to *width and *height.
void create_theme_controls(HWND window, int *width, int *height);
// Every swatch and the check box show the theme record, without notifications.
void refresh_theme_swatches();
