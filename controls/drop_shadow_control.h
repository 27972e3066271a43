// The drop shadow window (class "drop shadow control"): a small tool window that edits drop
// shadow settings on a compass, three sliders and a colour, with a preview of a disc casting
// the shadow.  Completed changes reach the owner as drop_shadow_changed_message, its end as
// drop_shadow_closed_message (wparam the id).
#pragma once

#include <cstdint>

#include "controls/drop_shadow.h"
#include "controls/ui_font.h"
#include "image/pixel_buffer.h"
#include "platform/win/win_types.h"

constexpr int drop_shadow_compass_id = 100;
constexpr int drop_shadow_offset_label_id = 101;
constexpr int drop_shadow_offset_slider_id = 102;
constexpr int drop_shadow_transparency_label_id = 103;
constexpr int drop_shadow_transparency_slider_id = 104;
constexpr int drop_shadow_softness_label_id = 105;
constexpr int drop_shadow_softness_slider_id = 106;
constexpr int drop_shadow_color_id = 107;

struct drop_shadow_control_state
{
    drop_shadow_settings settings;
    int32_t id;
    int32_t text_color[3];
    int32_t preview_size;
    pixel_buffer sample;
    pixel_buffer spot;
    pixel_buffer preview;
    RECT preview_rect;
    HWND owner;
    HWND window;
    int32_t minimum_width;
    int32_t minimum_height;
    HWND compass;
    HWND swatch;
    HWND labels[3];
    HWND sliders[3];
    HWND angle_label;
    HWND color_label;
    ui_font font;
};

HWND open_drop_shadow_control(int x, int y, const char16_t *title, HWND owner, int id,
                              const drop_shadow_settings *settings, int text_r, int text_g, int text_b);
drop_shadow_control_state *get_drop_shadow_control_state(HWND window);
void get_drop_shadow_settings(HWND window, drop_shadow_settings *settings);
void set_drop_shadow_settings(HWND window, const drop_shadow_settings *settings);
void set_drop_shadow_text_color(HWND window, int r, int g, int b);
