// The float curve control (class "float curve"): edits a float curve by mouse over a 10 x 10
// grid.  Before acting on a press, a menu command or a style change it sends
// control_clicked_message; after a change float_curve_changed_message (wparam the id).
#pragma once

#include <cstdint>

#include "controls/float_curve.h"
#include "controls/ui_font.h"
#include "platform/win/win_types.h"

constexpr int float_curve_settings_bar_id = 100;
constexpr int float_curve_style_bar_id = 102;

// Settings menu commands (WM_COMMAND to the control).
constexpr int float_curve_reset_command = 0;
constexpr int float_curve_load_command = 2;
constexpr int float_curve_save_command = 3;

struct float_curve_control
{
    int32_t drag_mode; // 0 none, 1 point, 2 output only, 3 input only
    int32_t selected;
    int32_t margin;
    int32_t control_id;
    int32_t plot_width;
    int32_t plot_height;
    float_curve_record curve;
    double samples[256];
    HWND window;
    HWND parent;
    HWND settings_bar;
    HWND style_bar;
    ui_font font;
};

HWND create_float_curve_control(int x, int y, int width, int height, HWND parent, int id);
float_curve_control *get_float_curve_control_state(HWND control);
void get_float_curve_from_control(HWND control, float_curve_record *curve);
void set_float_curve_in_control(HWND control, const float_curve_record *curve);
// Client point of a curve point.
POINT float_curve_point_position(const float_curve_control *c, double x, double y);
