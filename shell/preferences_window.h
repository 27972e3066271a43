// The Preferences window: every field of the preferences record as a control whose change takes
// effect at once.  OK asks whether to keep the changes for the next session; Cancel puts back
// the values in force when the window opened; Reset goes back to the saved file.
#pragma once

#include "platform/win/win_types.h"

// Control ids of the window.
constexpr int preferences_font_id = 102, preferences_theme_id = 103, preferences_reset_id = 104;
constexpr int preferences_help_id = 105;
constexpr int preferences_border_color_id = 200, preferences_border_width_id = 201;
constexpr int preferences_units_id = 202, preferences_caption_id = 203, preferences_shadow_id = 204;
constexpr int preferences_shadow_color_id = 205, preferences_highlight_id = 206;
constexpr int preferences_highlight_color_id = 207, preferences_clipboard_id = 208;
constexpr int preferences_on_exit_id = 300, preferences_on_close_all_id = 301;
constexpr int preferences_workspace_script_id = 302, preferences_script_id = 303;
constexpr int preferences_color_changes_id = 304, preferences_on_startup_id = 305;
constexpr int preferences_script_images_id = 306;
constexpr int preferences_dialog_position_id = 400, preferences_version_numbers_id = 401;
constexpr int preferences_silent_id = 402, preferences_text_delay_id = 403, preferences_tablet_id = 404;
constexpr int preferences_separator_move_id = 405, preferences_zoom_to_fit_id = 406;
constexpr int preferences_save_options_id = 500, preferences_curve_options_id = 501;
constexpr int preferences_recent_count_id = 550, preferences_recent_place_id = 551;
constexpr int preferences_size_warning_id = 600;
constexpr int preferences_hide_progress_id = 700, preferences_progress_place_id = 701;
constexpr int preferences_progress_threshold_id = 702;

extern HWND preferences_window;
// Set by every change made in the window; cleared when it opens and by Reset.
extern bool preferences_modified;

// Raises the open window, or makes it over the frame.  Returns false.
bool open_preferences();
LRESULT preferences_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Builds the controls; the size of the area they cover goes to *width and *height.
void create_preferences_controls(HWND window, int *width, int *height);
