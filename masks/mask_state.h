// The recorded mask operations and the state of one mask window: what the mask text writes and
// reads, what a replay recomputes, and the tool settings every engine takes its parameters from.
// A state without a window serves the rebuilding of a slot's mask from its text.
#pragma once

#include <cstdint>

#include "controls/colorline.h"
#include "controls/curve_record.h"
#include "controls/huesat.h"
#include "controls/ui_font.h"
#include "display/histogram.h"
#include "image/image_record.h"
#include "image/pixel_buffer.h"

// Operation kinds.
enum mask_operation_kind : int32_t
{
    mask_op_freehand = 0,
    mask_op_rectangle = 1,
    mask_op_oval = 2,
    mask_op_polygon = 3,
    mask_op_spline = 4,
    mask_op_feather = 5,
    mask_op_blur = 6,
    mask_op_color_range = 7,
    mask_op_paint = 8,
    mask_op_curve = 9,
    mask_op_flood_fill = 10,
    mask_op_separate = 11,
    mask_op_texture = 12,
    mask_op_linear_gradient = 13,
    mask_op_oval_gradient = 14,
    mask_op_remove_pinholes = 15,
    mask_op_median = 16,
    mask_op_all = 17,
    mask_op_clear = 18,
    mask_op_invert = 19,
    mask_op_left_half = 20,
    mask_op_right_half = 21,
    mask_op_top_half = 22,
    mask_op_bottom_half = 23,
    mask_op_store = 24,
    mask_op_combine_stored = 25,
    mask_op_brightness_curve = 26,
    mask_op_gray = 27,
    mask_op_hue_saturation = 28,
    mask_op_hs_histogram = 29,
    mask_op_hue_difference = 30,
    mask_op_sample_match = 31,
};
constexpr int32_t mask_operation_kind_count = 32;

// Combine modes of a new gray value with the mask before it.
constexpr int32_t mask_combine_add = 0;
constexpr int32_t mask_combine_subtract = 1;
constexpr int32_t mask_combine_overlap = 2;
constexpr int32_t mask_combine_invert = 3;

// The hue-saturation wheel: 817 cells in 17 rings, and its selection bits.
constexpr int32_t hs_wheel_cell_count = 817;
constexpr int32_t hs_selection_bytes = 103;

// Sample-match points: 9 slots, at most 8 in use.
constexpr int32_t touch_slot_count = 9;
constexpr int32_t touch_max_points = 8;

constexpr int32_t separate_entry_count = 16;

// The most controls a kind's panel of the mask window holds.
constexpr int32_t mask_panel_control_count = 24;

struct hue_difference_settings
{
    int32_t hw; // hue of the white marker, 0..4096
    int32_t hb; // hue of the black marker
    int32_t vw; // white level on the 0..255 projection scale
    int32_t vb; // black level
    double strength;
    int32_t histogram[257]; // [1 + v] pixels given level v; [0] the largest bin
};

struct sample_match_settings
{
    int32_t current; // 0..7
    int32_t count;   // 0..8
    int32_t feather;
    double x[touch_slot_count];
    double y[touch_slot_count];
    double inner[touch_slot_count];
    double outer[touch_slot_count];
    int32_t colorspace[touch_slot_count];
    double softness[touch_slot_count];
    double bthresh[touch_slot_count];
    double sthresh[touch_slot_count];
    double hthresh[touch_slot_count];
    double tthresh[touch_slot_count];
    int32_t mode[touch_slot_count];
};

struct separate_settings
{
    int32_t off[separate_entry_count];
    int32_t rgb[separate_entry_count][3];
    double x[separate_entry_count]; // where the colour was picked, fractions; -1 typed
    double y[separate_entry_count];
};

struct hs_histogram_settings
{
    uint8_t selection[hs_selection_bytes];
    int32_t colorspace; // 0 HSV, 1 HSL
    int32_t blur;
    int32_t add_remove;
    int32_t color;
    int32_t display;
    double expand;
    int32_t thresh[4]; // outer low, outer high, inner low, inner high on 0..10008
};

// Positions of the points of a lasso, polygon, spline or brush stroke, in base pixels.
struct mask_point_list
{
    int32_t count;
    int32_t capacity;
    double *x;
    double *y;
    double *pressure; // -1 without pressure
};

// The parameter blocks of the kinds; a record holds its own kind's.
struct mask_points_params
{
    int32_t n;
    double *xy; // n x values, then n y values; null when n is 0
};
struct mask_box_params
{
    double x0, y0, x1, y1, angle;
};
struct mask_feather_params
{
    int32_t width, falloff, corners;
};
struct mask_range_params
{
    int32_t colorspace;
    int32_t sample[3];
    int32_t limits[12];
};
struct mask_paint_params
{
    int32_t pressure_control;
    int32_t apply_to;
    double radius, transparency, softness, spacing, threshold;
    int32_t accumulate;
    int32_t n;
    double *xy;       // n x values, then n y values
    double *pressure; // n pressures; null without pressure control
};
struct mask_curve_params
{
    int32_t channel;
    curve_record curve;
};
struct mask_flood_params
{
    double x, y, x1, y1, threshold;
};
struct mask_texture_params
{
    int32_t method, size, thresh0, thresh1;
};
struct mask_linear_gradient_params
{
    double x0, y0, x1, y1;
    colorline_record colorline;
};
struct mask_oval_gradient_params
{
    double x0, y0, x1, y1, angle, roundness;
    int32_t shape;
    colorline_record colorline;
};
struct mask_pinhole_params
{
    int32_t speck_size, threshold, remove;
};
struct mask_median_params
{
    double radius, threshold;
};

union mask_operation_params
{
    mask_points_params points;   // 0, 3, 4
    mask_box_params box;         // 1, 2
    mask_feather_params feather; // 5
    int32_t blur_radius;         // 6
    mask_range_params range;     // 7
    mask_paint_params paint;     // 8
    mask_curve_params curve;     // 9
    mask_flood_params flood;     // 10
    separate_settings separate;  // 11
    mask_texture_params texture; // 12
    mask_linear_gradient_params linear_gradient;
    mask_oval_gradient_params oval_gradient;
    mask_pinhole_params pinhole;   // 15
    mask_median_params median;     // 16
    curve_record brightness_curve; // 26
    huesat_points huesat;          // 28
    hs_histogram_settings hs;      // 29
    hue_difference_settings hdiff; // 30
    sample_match_settings touch;   // 31
};

struct mask_operation
{
    mask_operation *prev;
    mask_operation *next;
    pixel_buffer result;
    pixel_buffer before;
    int32_t kind;
    int32_t tool;
    int32_t combine_mode;
    mask_operation_params params;
};

struct mask_operation_list
{
    mask_operation *first; // the head: its result is the initial mask
    mask_operation *last;
    mask_operation *current;
};

struct mask_window_state
{
    mask_operation_list *op_list;
    image *masked_image;
    int32_t input_index;
    pixel_buffer *base_pixels;
    image *owner_image;
    int32_t slot_index;
    image *base_mask_image;
    int32_t base_mask_what; // -1 output, -99 transparency, n mask slot n
    int32_t base_level;     // 0..255, -1 while the base is an image
    HWND window;
    pixel_buffer committed_mask;
    uint8_t pending;
    int32_t base_width, base_height;
    int32_t combine_mode;
    int32_t current_kind;
    int32_t mask_16bit;
    int32_t auto_update;
    uint8_t slider_op_applied;

    // Brush.
    int32_t paint_apply_to;
    double paint_radius, paint_transparency, paint_softness, paint_spacing, paint_threshold;
    int32_t paint_accumulate;
    int32_t paint_pressure;
    double paint_radius_copy, paint_transparency_copy, paint_softness_copy, paint_spacing_copy;
    uint8_t new_stroke;
    int32_t paint_sample_rgb[3]; // the colour "Similar Pixels" compares with
    pixel_buffer brush_preview;  // the brush tip: one dab

    uint8_t *flood_color_set;
    int32_t feather_width, feather_falloff, feather_corners;
    double flood_threshold, flood_x, flood_y, flood_x1, flood_y1;
    int32_t texture_method, texture_size, texture_thresh0, texture_thresh1;
    histogram_bins texture_histogram;
    colorline_record gradient_colorline;
    double oval_gradient_angle, oval_gradient_roundness;
    int32_t oval_gradient_shape;
    int32_t speck_size, pinhole_threshold, pinhole_remove;
    double median_radius, median_threshold;
    int32_t blur_radius;
    int32_t curve_channel;
    curve_record curve_mask_curve;
    curve_record brightness_curve;
    separate_settings separate;
    int32_t range_colorspace;
    int32_t range_sample[3];
    int32_t range_limits[12];
    huesat_points huesat;
    hs_histogram_settings hs;
    uint8_t hs_cell_weights[hs_wheel_cell_count];
    // The base image's histograms that the hue-saturation panels draw.
    hue_wheel_histogram hs_wheel_histogram;
    histogram_bins hs_brightness_histogram;
    color_histogram_row hs_brightness_hue_table[256];
    color_histogram_row hdiff_hue_table[256];
    hue_difference_settings hdiff;
    sample_match_settings touch;

    pixel_buffer working_mask;
    pixel_buffer stored_mask;
    mask_point_list point_list;
    double shape_x0, shape_y0, shape_x1, shape_y1, shape_angle;
    double paint_last_x, paint_last_y;
    int32_t drag_mode;
    int32_t separate_current; // the sample a click on the image sets, 0..15

    // The tools on the image panes: what a press grabbed and the geometry at the press, in
    // window pixels unless named for the image.
    int32_t gradient_drag; // -1 none
    int32_t vertex_drag;   // -1 none
    int32_t shape_win_x0, shape_win_y0, shape_win_x1, shape_win_y1;
    int32_t press_win_x0, press_win_y0, press_win_x1, press_win_y1;
    int32_t press_x, press_y, press_centre_x, press_centre_y;
    double press_shape_x0, press_shape_y0, press_shape_x1, press_shape_y1, press_shape_angle;
    int32_t vertex_press_x, vertex_press_y;
    int32_t *press_vertex_x, *press_vertex_y; // the vertices at the press; null between drags
    int32_t outline_left, outline_top, outline_right, outline_bottom;
    int32_t press_outline_left, press_outline_top, press_outline_right, press_outline_bottom;

    // The window's font, bars and panel.
    ui_font font;
    HWND settings_bar, help_bar, undo_bar, fill_bar, depth_bar, run_bar;
    HWND combine_bar, overlay_color_bar, overlay_opacity_bar, tool_bar, base_select;
    HWND panel_controls[mask_panel_control_count];
    int32_t top_width, top_height;
    int32_t min_window_width, min_window_height;
    int32_t wheel_timer_slider; // -1, or the slider whose release the wheel timer sends
    int32_t drag_handle;
    uint8_t discarding; // closing drops the mask instead of committing it

    // The panel's picture areas in client pixels, placed from picture_top by the kind.
    int32_t picture_top;
    int32_t panel_width; // the width of the panel's full-width controls, which follow the window's
    int32_t range_bar_left, range_letter_width;
    int32_t range_row_y[3];
    RECT range_rect, brush_rect, separate_rect, texture_histogram_rect, texture_strip_rect;
    RECT hs_disc_rect, hs_strip_rect, hdiff_hue_rect, hdiff_result_rect;
    int32_t lasso_last_x, lasso_last_y;
    // The input histograms of the two curve panels.
    histogram_bins curve_histogram, brightness_curve_histogram;
    color_histogram_row curve_detail[256];
};

// Operation list (records and their buffers).
mask_operation *new_mask_operation(int32_t kind);
void free_mask_operation(mask_operation *op);
// Empties the list down to its head and resets the working and committed masks to the base
// level at the base size, the stored mask and the pending shape.
void clear_mask_operations(mask_window_state *state);
void reset_pending_shape(mask_window_state *state);
// Appends a record of the kind made from the state's settings (or rewrites the current one
// while slider_op_applied is set).  True when memory runs out.
bool record_mask_operation(mask_window_state *state, int32_t kind);
// The number of records after the head up to the current one.
int32_t count_current_mask_operations(const mask_window_state *state);

// Point list of the shape or stroke being drawn.
bool append_mask_point(mask_point_list *list, double x, double y, double pressure);
void empty_mask_point_list(mask_point_list *list);
void free_mask_point_list(mask_point_list *list);

// A state without a window over a base buffer: list with its head, defaults, masks at
// base_level.  free_mask_state releases everything it holds (not the record itself).
void free_mask_state(mask_window_state *state);

// Mask buffer helpers.
inline uint32_t get_mask_type(const mask_window_state *state)
{
    return state->mask_16bit ? pixel_type_gray16 : pixel_type_gray8;
}
// Whether the panels treat the base as gray (8 or 16 bit, or no base at all).
inline bool has_gray_base(const mask_window_state *state)
{
    const pixel_buffer *b = state->base_pixels;
    return !b || b->type == pixel_type_gray8 || b->type == pixel_type_gray16;
}
// Fills every sample with an 8-bit level (257 v on 16-bit masks).
void fill_mask_level(pixel_buffer *mask, int32_t level);
// An engine's destination: allocated like the source unless it already matches it.  True when
// memory runs out.
bool prepare_mask_destination(const pixel_buffer *source, pixel_buffer *destination);
