// The interface font every window sizes its controls from: a DPI-scaled dialog font in the
// user's face and scale, with metrics derived from its text height h.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

struct ui_font
{
    HFONT font;                       // owned by the record
    int32_t text_height;              // h
    int32_t button_size;              // 3h / 2
    int32_t line_height;              // h
    int32_t wide_field_width;         // 12 button sizes
    int32_t control_height;           // h + 2 spacings
    int32_t button_height;            // button size
    int32_t large_button_size;        // 3 button sizes / 2
    int32_t tall_button_height;       // button size + 7
    int32_t spacing;                  // 3h / 8
    int32_t double_row_height;        // max(2 (spacing + button size), button size + 7)
    int32_t half_button_size;         // 3h / 4
    int32_t line_width;               // 3h / 48 + 1
    int32_t small_spacing;            // max(2, 2 spacings / 3)
    int32_t vertical_scroll_width;    // h
    int32_t horizontal_scroll_height; // h
};

// Zeroes the record, then creates the font for the window's DPI with its metrics.
void init_ui_font(HWND window, ui_font *font);
// Creates the font into a zeroed record (or one whose old font was deleted).
void create_ui_font(HWND window, ui_font *font);
// Fills every metric from a text height.
void set_ui_font_metrics(ui_font *font, int text_height);
// The base font height for the window's DPI (none: the system font's), before the user's scale.
int get_ui_font_height(HWND window);
// Width in pixels of the text in the record's font, measured in the window's device context.
int get_text_width(const char16_t *text, HWND window, const ui_font *font);
// Deletes a stored GDI handle when it is set and clears it.
void delete_gdi_object(HGDIOBJ *object);
