// The curve editor (class "curve"): edits one point curve by mouse over the histogram of the
// channel it shapes, or shows the input and output histograms one above the other.  Every
// change by the user reaches the parent as curve_changed_message (wparam the control id);
// the set operations never notify.
#pragma once

#include <cstdint>

#include "controls/curve_record.h"
#include "controls/ui_font.h"
#include "display/histogram.h"
#include "platform/win/win_types.h"

struct probe_event;

// The level a probe event stands for (-1 none), for callers whose channel is their own.
typedef int (*curve_probe_callback)(void *user_data, const probe_event *event);

constexpr int curve_settings_bar_id = 100;
constexpr int curve_reset_bar_id = 101;
constexpr int curve_show_bar_id = 102;
constexpr int curve_style_bar_id = 103;
constexpr int curve_expand_bar_id = 104;

// Settings menu commands (WM_COMMAND to the control).
enum curve_command
{
    curve_reset_command = 0,
    curve_help_command = 1,
    curve_invert_command = 2,
    curve_inverse_command = 3,
    curve_load_command = 4,
    curve_exact_compose_command = 5,
    curve_approximate_compose_command = 6,
    curve_save_command = 7,
    curve_probe_command = 10,     // .. 14 for the five probe sizes
    curve_autorange_command = 20, // .. 23 for the four thresholds
    curve_grid_command = 50,      // .. 53: none, 4, 8, 10 divisions
    curve_smoothing_command = 105 // .. 107: none, moderate, heavy
};

constexpr int curve_help_topic = 420;

enum curve_drag_mode
{
    curve_drag_none = 0,
    curve_drag_point = 1,
    curve_drag_y = 2,
    curve_drag_x = 3,
    curve_drag_input = 4,
    curve_drag_output = 5,
};

struct curve_control
{
    int32_t drag_mode;
    int32_t show; // 0 curve, 1 input and output histograms
    int32_t expand;
    int32_t smoothing;
    curve_record curve;
    ui_font font;
    int32_t graph_width;
    int32_t graph_height;
    int32_t margin;
    int32_t control_id;
    HWND parent;
    HWND window;
    int32_t current;
    int32_t kind; // 0..17
    uint8_t cyclic;
    uint8_t probe_enabled;
    uint8_t probe_readout;
    uint8_t locked;
    uint8_t show_points;
    uint8_t reset_held;
    int32_t probe_level; // -1 none
    int32_t probe_rgb[3];
    int32_t probe_size;
    void *user_data;
    curve_probe_callback probe_callback;
    int32_t grid_divisions;
    uint8_t lut[256];
    int32_t histogram_mode; // 0 none, 1 one, 2 three
    const histogram_bins *inputs[3];
    const color_histogram_row *input_detail_source;
    histogram_bins displayed;
    color_histogram_row *input_detail;  // 256 rows, null without detail
    color_histogram_row *output_detail; // 256 rows
    histogram_bins outputs[3];
    curve_record saved;
    HWND bars[5]; // settings, reset, show, style, expand
};

HWND create_curve_control(int x, int y, int width, int height, HWND parent, int control_id, int histogram_mode,
                          const histogram_bins *histogram1, const histogram_bins *histogram2,
                          const histogram_bins *histogram3, const color_histogram_row *detail, bool probe_enabled,
                          void *user_data, curve_probe_callback probe_callback);
curve_control *get_curve_control_state(HWND control);

void set_curve_in_control(HWND control, const curve_record *curve);
void get_curve_from_control(HWND control, curve_record *curve);
void get_curve_control_lut(HWND control, uint8_t *lut);
// Three histograms: three-channel mode; only the first: one histogram (with its detail rows
// when given); none: no histograms and the curve view.
void set_curve_control_histograms(HWND control, const histogram_bins *histogram1, const histogram_bins *histogram2,
                                  const histogram_bins *histogram3, const color_histogram_row *detail);
void set_curve_control_kind(HWND control, int kind);
void set_curve_control_display(HWND control, int show, int grid_divisions, int expand);
void set_curve_control_smoothing(HWND control, int smoothing);
void set_curve_control_show_points(HWND control, bool show);
void lock_curve_control(HWND control, bool locked);
void set_curve_control_probe_active(HWND control, bool active);
// The width callers give curve panels.
int get_ui_panel_width(const ui_font *font);

// Where the plot of the curve view lies in the control's client area (level 0 at the
// bottom-left corner, 255 at the top-right).
RECT get_curve_plot_rect(const curve_control *c);
// Client point of a level pair in the curve view.
POINT curve_level_to_point(const curve_control *c, int x, int y);
// The level a probe event stands for in the control's kind (or its callback's answer); -1 none.
int curve_probe_level(const curve_control *c, const probe_event *event);
// The output histogram of one input channel mapped through a LUT for a channel kind.
void map_histogram_through_lut(const histogram_bins *input, const color_histogram_row *input_detail, const uint8_t *lut,
                               int kind, histogram_bins *output, color_histogram_row *output_detail);
// The autorange end points for a threshold fraction; true when the histogram holds no counts.
bool find_autorange_levels(const histogram_bins *bins, double fraction, int *low, int *high);
