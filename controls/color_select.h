// The colour picker (class "color select"): a tool window that chooses one colour for the
// window that opened it.  A hue wheel with a brightness bar, a grey or hue ramp, the filter
// pack and a colour-temperature slider offer the colour; a palette strip, the image probe and
// three typed fields too.  Every chosen colour reaches the owner as color_changed_message
// (wparam the picker's id, lparam 0x00BBGGRR); color_picker_closed_message says goodbye.
#pragma once

#include <cstdint>

#include "controls/color_rules.h"
#include "controls/ui_font.h"
#include "image/pixel_buffer.h"
#include "platform/win/win_types.h"

constexpr int picker_settings_bar_id = 100; // Settings, Help
constexpr int picker_probe_bar_id = 101;
constexpr int picker_filter_pack_id = 102;
constexpr int picker_reset_id = 103;
constexpr int picker_readout_list_id = 104;
constexpr int picker_format_list_id = 105;
constexpr int picker_first_field_id = 106; // .. 108
constexpr int picker_commit_timer_id = 109;
constexpr int picker_temperature_label_id = 110;
constexpr int picker_temperature_slider_id = 111;
constexpr int picker_zoom_bar_id = 112;
constexpr int picker_hscroll_id = 113;
constexpr int picker_vscroll_id = 114;
constexpr int picker_adjust_bar_id = 115;
constexpr int picker_help_topic = 400;

// Settings-menu and palette-menu commands (send_color_select_command).
enum picker_command
{
    picker_view_wheel = 0,
    picker_view_filter_pack = 1,
    picker_view_temperature = 2,
    picker_toggle_grid = 3,
    picker_first_probe_size = 4, // .. 8
    picker_set_readout_defaults = 9,
    picker_set_palette_color = 10,
    picker_reset_palette_color = 11,
    picker_reset_palette = 12,
    picker_load_palette = 13,
    picker_save_palette = 14,
};

struct color_select_state
{
    HWND window;
    int32_t id;
    int32_t drag; // 0 none, 1 wheel or ramp, 2 brightness bar, 99 a Ctrl+click nudge made
    pixel_buffer wheel;
    int32_t wheel_size;
    ui_font font;
    uint8_t passive;
    picker_color color; // current, full, brightness
    int32_t press_hue, press_saturation, press_value;
    int32_t color_mode;  // 0 hue and saturation, 1 with brightness, 2 grey, 3 pure hue
    int32_t view;        // 0 wheel, 1 filter pack, 2 colour temperature
    int32_t adjust_mode; // 0 hue and saturation, 1 hue only, 2 saturation only
    int32_t grid;
    int32_t zoom; // 1..4
    int32_t scroll_x, scroll_y;
    uint8_t building;
    int32_t palette_slot;
    double temperature;
    int32_t min_client_width, min_client_height;
    int32_t min_window_width, min_window_height;
    int32_t probe_size;
    uint8_t probe_on;
    int32_t readout_mode;
    int32_t readout_format;
    pixel_buffer bar;
    HWND owner;
    HWND settings_bar, probe_bar, zoom_bar, adjust_bar, hscroll, vscroll;
    HWND fields[3];
    HWND readout_list, format_list, filter_pack, reset_button, temperature_label, temperature_slider;
    RECT wheel_rect, boxes_rect, palette_rect, bar_rect;
    int32_t focus_field;
    uint8_t setting_fields; // the picker's own text changes are not typing
};

// What the rest of the program lends the picker; each may be null.
struct color_select_hooks
{
    // A colour temperature in the working space, largest channel 255; true when it has none.
    bool (*color_temperature_to_rgb)(double kelvin, int *r, int *g, int *b);
    // Places a new picker near the current image's transformation window.
    void (*place_near_current_window)(HWND window);
    // The current image's window, told when the probe was released or the picker closes.
    HWND (*current_image_window)();
};
extern color_select_hooks picker_hooks;

// The eleven fixed colours of the palette strip's upper row (0x00BBGGRR).
extern const uint32_t picker_fixed_colors[11];

// Null when the window class cannot be registered.
HWND open_color_select(const char16_t *title, HWND owner, int id, int r, int g, int b, int color_mode,
                       int start_zoomed);
void update_color_select_color(HWND window, int r, int g, int b, bool notify);
void set_color_select_color(HWND window, int r, int g, int b);
void set_color_select_color_ex(HWND window, int r, int g, int b, bool notify);
void set_color_select_id(HWND window, int id);
void send_color_select_command(HWND window, int command);
// true: passive (clicks, buttons, typing and probe ignored); false: the probe on and owned.
void set_color_select_probe_disabled(HWND window, bool disabled);
color_select_state *get_color_select_state(HWND window);
