// Pieces the layer's controls share (the edit control and dialogs use them too).
#pragma once

#include "platform/win/win_internal.h"

// Asks the control's parent for the colours to draw with (WM_CTLCOLORBTN, WM_CTLCOLORSTATIC,
// WM_CTLCOLOREDIT, WM_CTLCOLORSCROLLBAR, ...).  The DC first gets the defaults (window text
// colour, opaque background in the default brush's colour); the parent may change the text
// colour, the background colour and mode, and returns the brush for the background.  Without
// a parent, or when it returns no brush, the default brush of DefWindowProcW comes back.
HBRUSH control_colors(HWND control, HDC dc, UINT message);

// The font a control draws with: the one WM_SETFONT gave it, else DEFAULT_GUI_FONT.
HFONT control_font(HFONT set_font);

// Classic 3D drawing in a DC's logical coordinates.
void fill_color(HDC dc, const RECT &r, COLORREF color);
// Raised button edge (two pixels), or the flat pressed one; the inside is not filled.
void draw_raised_edge(HDC dc, const RECT &r, bool pressed);
// Sunken edge of a field (two pixels).
void draw_sunken_edge(HDC dc, const RECT &r);
// Dotted one-pixel rectangle that marks the focus.
void draw_focus_dots(HDC dc, const RECT &r);
// Solid triangle pointing in a direction (0 up, 1 down, 2 left, 3 right) centred in r.
void draw_arrow_glyph(HDC dc, const RECT &r, int direction, COLORREF color);

// The messages that buttons and static text answer alike: no background erase, the font they
// are given, and a repaint when the text or the enabled state changes.  True when handled,
// with the answer in *result.
bool answer_text_control_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, HFONT *font, LRESULT *result);

// The data a control keeps in the first pointer of its window extra bytes.
void *control_data(HWND hwnd);
void set_control_data(HWND hwnd, void *data);

// Window procedures of the classes.
LRESULT button_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT static_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT scroll_bar_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT combo_box_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT combo_list_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT edit_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Starts tracking a press on a window scroll bar (bar SB_HORZ or SB_VERT) at a screen point;
// the list of a combo box uses it for its own bar while it holds the capture.
void scroll_bar_press(HWND hwnd, int bar, POINT screen);
// Which window scroll bar lies under a screen point: SB_HORZ, SB_VERT, or -1.
int window_scroll_bar_at(HWND hwnd, POINT screen);
