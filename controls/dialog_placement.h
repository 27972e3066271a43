// Placing the program's dialogs: centred on the frame, stretchable sideways only, and moved to
// the rectangle the system suggests when the DPI changes.
#pragma once

#include <initializer_list>
#include <vector>

#include "platform/win/win_types.h"

struct ui_font;

// Centres the window on the frame (on the screen before the frame exists), shifted by dx, dy.
void center_window_on_frame_offset(HWND window, int dx, int dy);
void center_window_on_frame(HWND window);
// WM_GETMINMAXINFO of a dialog that stretches sideways only: never narrower than first built,
// and always as tall.
void keep_first_height(LPARAM minmax_info, SIZE first_size);
// WM_SIZE of such a dialog: the fields span the client width less a margin on each side.
void stretch_fields(HWND dialog, std::initializer_list<int> ids, int client_width, int margin);
// WM_DPICHANGED: moves the window to the suggested rectangle, and sizes it too when asked.
void move_to_suggested_rect(HWND window, LPARAM suggested, bool resize);
// Destroys the controls a dialog made and its font, before it builds them again at a new DPI
// or when it closes.
void drop_dialog_controls(std::vector<HWND> *controls, ui_font *font);
