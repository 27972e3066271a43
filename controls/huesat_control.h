// The huesat control (class "huesat control"): hue/saturation points on a colour wheel, each
// with a weight and a brightness value, edited by mouse, menus and two sliders; with an
// optional range slider over a histogram.  Changes reach the parent as huesat_changed_message
// (wparam the id).
#pragma once

#include <cstdint>

#include "controls/huesat.h"
#include "controls/ui_font.h"
#include "display/histogram.h"
#include "image/pixel_buffer.h"
#include "platform/win/win_types.h"

constexpr int huesat_settings_bar_id = 100;
constexpr int huesat_help_bar_id = 101;
constexpr int huesat_zoom_bar_id = 102;
constexpr int huesat_modified_box_id = 103;
constexpr int huesat_weight_label_id = 104;
constexpr int huesat_weight_slider_id = 105;
constexpr int huesat_brightness_label_id = 106;
constexpr int huesat_brightness_slider_id = 107;
constexpr int huesat_hscroll_id = 110;
constexpr int huesat_vscroll_id = 111;
constexpr int huesat_range_slider_id = 112;

// Menu commands (WM_COMMAND to the control).
constexpr int huesat_probe_command = 203; // .. 207 for the five probe sizes
constexpr int huesat_reset_all_command = 300;
constexpr int huesat_reset_brightness_command = 301;
constexpr int huesat_reset_weight_command = 302;
constexpr int huesat_remove_point_command = 303;
constexpr int huesat_add_point_command = 304;
constexpr int huesat_help_topic = 1750;

struct huesat_control
{
    int32_t id;
    HWND parent;
    HWND window;
    huesat_points points;
    ui_font font;
    RECT wheel_rect;
    RECT marker_clip;
    int32_t zoom;
    int32_t center_x;
    int32_t center_y;
    int32_t probe_size;
    int32_t dragged; // point + 1, 0 none
    uint8_t table_stale;
    uint8_t show_modified;
    uint8_t probe_shown;
    pixel_buffer wheel;
    pixel_buffer mask;
    pixel_buffer modified;
    huesat_evaluator *evaluator;
    POINT right_click;
    int32_t histogram_kind; // -1 none, 0 grey, 1 colour
    histogram_bins histogram;
    color_histogram_row *hue_rows; // 256 rows for the colour kind
    int32_t probe_level;
    HWND settings_bar, help_bar, zoom_bar, modified_box;
    HWND weight_label, weight_slider, brightness_label, brightness_slider;
    HWND hscroll, vscroll, range_slider;
    RECT histogram_rect;
};

HWND create_huesat_control(int x, int y, const char16_t *title, HWND parent, int id, const huesat_points *points);
huesat_control *get_huesat_control_state(HWND control);
void get_huesat_points(HWND control, huesat_points *points);
void set_huesat_points(HWND control, const huesat_points *points);
void set_huesat_probe_active(HWND control, bool on);
void set_huesat_histogram_image(HWND control, const pixel_buffer *image);
// The control's own weight table (511 rows), rebuilt when out of date.
int16_t *const *get_huesat_table(HWND control);
// Where point k's marker stands in the client area.
POINT get_huesat_marker_point(const huesat_control *c, int k);
