// Small pieces the shell's own tool windows and dialogs share: their buttons and texts in the
// window's font, the grey ground they stand on and the colours of their controls.
#pragma once

#include "controls/ui_font.h"
#include "platform/win/win_types.h"

// A push button (default when is_default) or a plain static text, made as a visible child in
// the font.
HWND make_tool_button(HWND parent, const char16_t *text, int id, int x, int y, int width, int height,
                      const ui_font *font, bool is_default = false);
HWND make_tool_text(HWND parent, const char16_t *text, int id, DWORD align, int x, int y, int width, int height,
                    const ui_font *font);
// A button as wide as its text plus two spacings, one row (the font's button size) high.
HWND make_text_wide_button(HWND parent, const char16_t *text, int id, int x, int y, const ui_font *font);
// The one-button image bar with "Help.bmp", its size the font's button size.
HWND make_help_bar(HWND parent, int x, int y, int id, const ui_font *font);
// The colours of a control message: statics black on mid grey with the grey brush, buttons and
// edit fields black on light grey (or on mid grey when buttons_grey).
LRESULT answer_tool_control_color(UINT message, WPARAM dc, bool buttons_grey = false);
bool is_control_color_message(UINT message);
void fill_with_mid_grey(HWND window, HDC dc);
// The right and bottom edges of a child in its parent's client coordinates.
RECT get_child_rect(HWND child);
