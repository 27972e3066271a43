// The program's horizontal value control on the 0..10008 scale (10008 = 100%), with one thumb
// or two (a first and a second value, drawn in the lower and upper halves).  It tells its
// parent of a press with control_clicked_message, of changes with slider_moved_message and of
// the end of a drag with slider_released_message; lparam packs the values as
// ((value2 & 0xFFFF) << 16) | (value1 & 0xFFFF), sign-extended.
#pragma once

#include <cstdint>

#include "controls/ui_font.h"
#include "platform/win/win_types.h"

constexpr int slider_scale = 10008;
constexpr int slider_no_reset = -99999;

struct slider
{
    int32_t value1;
    int32_t value2; // -1: a single-thumb slider
    int32_t x1;
    int32_t x2;
    int32_t reset_value1; // restored by a double click; slider_no_reset until the first set
    int32_t reset_value2;
    int32_t margin; // the scale runs from margin to client width - margin
    int32_t control_id;
    int32_t drag_thumb; // 0 none, 1 first, 2 second, 99 a Ctrl+click nudge
    uint8_t dark_thumb;
    uint8_t disabled;
    uint8_t reset_blocked;
    uint32_t background;
    int32_t anchor_value1;
    int32_t anchor_value2;
    int32_t anchor_x;
    int32_t anchor_y;
    ui_font font;
};

HWND create_slider(int x, int y, int width, HWND parent, int control_id);
// Either pointer may be null; value2 reads -1 for a single thumb.
void get_slider_values(HWND control, int *value1, int *value2);
// Stores the values as given (-1 as value2 makes a single thumb) and allows the double-click
// reset again; the first call fixes the reset values.  No notification.
void set_slider_values(HWND control, int value1, int value2);
// As set_slider_values; a nonzero block turns the double-click reset off.
void set_slider_values_ex(HWND control, int value1, int value2, int block);
void set_slider_disabled(HWND control, int disabled);
void set_slider_dark_thumb(HWND control);
// The state record of a slider window (null for another window).
slider *get_slider_state(HWND control);

// Shared by the sliders: the lparam of their notifications, and the tick marks of a scale of
// usable width w: how many intervals, and how far tick i stays from the edge (from height h).
LPARAM pack_slider_values(int low_word, int high_word);
int get_slider_tick_count(int w);
int get_slider_tick_inset(int i, int w, int h);
// Draws n columns of colours (0x00RRGGBB as in a 32-bit DIB) at (x, y), each rows pixels high.
void draw_column_strip(HDC dc, int x, int y, const uint32_t *columns, int n, int rows);
