// The Layout window and its dialogs.
#pragma once

#include "platform/win/win_types.h"
#include "transformations/generated/layout.h"

// The modal Create Grid dialog over owner; 1 when panels were added, 2 when cancelled.
int open_create_grid_dialog(HWND owner, layout_state *state);
// The checks of the Create Grid fields (texts in the layout's units), in the dialog's order;
// true with the message shown when one is refused.
bool read_create_grid_fields(const char16_t *const texts[8], const layout_settings *s, layout_grid *grid);
// Where the window shows the page preview; false for another window.
bool get_layout_preview_rect(HWND window, layout_preview_rect *rect);
// The modal Set Panel Size and Location dialog for the current panel; 1 after OK.
int open_panel_size_dialog(HWND owner, layout_state *state);
// Its OK: width, height and the lower left corner typed in the layout's units, checked in that
// order; true with the message shown when one is refused (the panel keeps its corners).
bool apply_panel_size_fields(const char16_t *const texts[4], layout_settings *s);
