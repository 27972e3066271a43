// The colour swatch (class "color"): a labelled colour box standing for one colour setting.  A
// left click opens the colour picker for it (or raises the open one); every colour the picker
// reports is kept and passed to the parent as color_changed_message (wparam the control id,
// lparam 0x00BBGGRR).  A right click is told to the parent.
#pragma once

#include <cstdint>

#include "controls/ui_font.h"
#include "platform/win/win_types.h"

struct color_swatch
{
    char16_t label[256];
    char16_t picker_title[256];
    uint32_t color;     // 0x00BBGGRR
    int32_t color_mode; // handed to the picker; 2 keeps the swatch grey
    int32_t picker_zoomed;
    int32_t control_id;
    int32_t label_width; // label text width + spacing, 0 without a label
    RECT box;
    HWND parent;
    HWND picker;
    ui_font font;
};

HWND create_color_swatch(int x, int y, HWND parent, const char16_t *label, const char16_t *picker_title, int r, int g,
                         int b, int control_id, int color_mode, int picker_zoomed);
// With the picker open the colour goes through it, which reports it back (and the parent hears
// it); without one only the box changes.
void set_color_swatch_rgb(HWND swatch, int r, int g, int b);
void set_color_swatch_rgb_ex(HWND swatch, int r, int g, int b, bool notify);
// Closes the picker; mode 2 turns the colour into the grey of its largest channel.
void set_color_swatch_mode(HWND swatch, int mode);
void set_color_swatch_label(HWND swatch, const char16_t *label, int label_width, const char16_t *picker_title);
void close_color_swatch_picker(HWND swatch);
color_swatch *get_color_swatch(HWND swatch);
