// The "Font Size" window: the face and scale of the font every window uses, stored in the
// session state when the window closes and used from the next start on.
#pragma once

#include "platform/win/win_types.h"

constexpr int font_size_text_id = 100;
constexpr int font_size_slider_id = 101;
constexpr int font_size_face_id = 102;
constexpr int font_size_help_id = 103;

extern HWND font_size_window;

// Raises the open window, or makes it at the frame's centre.  Returns false.
bool open_font_size();
LRESULT font_size_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Builds the controls and the sample rectangle; returns the client height.
int create_font_size_controls(HWND window);

// The slider position (0..10008) of a scale of 0.5..2.0, and back.
int get_font_scale_slider_value(double scale);
double get_font_scale_from_slider(int value);
