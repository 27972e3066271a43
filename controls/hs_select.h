// The hue/saturation picker: a child control that picks a colour at full brightness from the
// hexagonal opponent plane (white at the centre, red at the top), with zoom, scroll bars and
// the image probe.  Each pick reaches the parent as hs_select_changed_message (wparam the id,
// lparam 0x00BBGGRR with the largest channel 255).
#pragma once

#include <cstdint>

#include "controls/ui_font.h"
#include "image/pixel_buffer.h"
#include "platform/win/win_types.h"

constexpr int hs_select_settings_bar_id = 100;
constexpr int hs_select_help_bar_id = 101;
constexpr int hs_select_zoom_bar_id = 102;
constexpr int hs_select_hscroll_id = 103;
constexpr int hs_select_vscroll_id = 104;
constexpr int hs_select_reset_command = 200;
constexpr int hs_select_probe_command = 204; // .. 208 for the five probe sizes
constexpr int hs_select_help_topic = 390;

struct hs_select_state
{
    int32_t id;
    HWND parent;
    int32_t color[3];
    HWND window;
    int32_t zoom;
    int32_t scroll_x;
    int32_t scroll_y;
    int32_t probe_size;
    pixel_buffer plane;
    int32_t window_width;
    int32_t window_height;
    HWND zoom_bar;
    HWND hscroll;
    HWND vscroll;
    RECT plane_rect;
    RECT marker_clip;
    int32_t plane_size;
    ui_font font;
};

HWND create_hs_select(int x, int y, const char16_t *title, HWND parent, int id, int r, int g, int b);
// Scales the colour to full brightness (white for black) and moves the marker; no message.
void set_hs_select_color(HWND window, int r, int g, int b);
hs_select_state *get_hs_select_state(HWND window);
