// What the linear, oval and sweep gradient windows share: the head of their settings records,
// the line text of the shared values, and the operation, exposure, cycle, antialias and colour
// line controls.
#pragma once

#include <cstddef>

#include "framework/run_entry.h"
#include "transformations/generated/gradient_render.h"
#include "transformations/settings_schema.h"
#include "transformations/transformation_window.h"

// The exposure slider runs the factor 4096 / exposure from 1 to 16 as 2^(4 (s / 10008)^1.5);
// the label shows the factor.
int gradient_exposure_to_slider(double exposure);
double gradient_exposure_from_slider(int position);
double gradient_exposure_factor(double exposure);

// Every gradient's settings record begins with this.
struct gradient_record
{
    amount_settings amount;
    gradient_settings g;
};

inline gradient_record *gradient_record_of(void *settings)
{
    return static_cast<gradient_record *>(settings);
}

// The colour line, float curve and colour keys' values as a line writes them.
struct gradient_line_texts
{
    char16_t colorline[colorline_text_size];
    char16_t floatcurve[float_curve_text_size];
    int startcolor, endcolor; // 0x00BBGGRR
};
void format_gradient_texts(const gradient_settings *g, gradient_line_texts *texts);
// The amount key's value.
void format_gradient_amount(void *settings, char16_t *out);

// The process routine of a gradient over the run's working input.
uint8_t process_gradient_run(transformation_run *run, const gradient_shape *shape);

// The ids of one window's shared controls and of its first Settings-menu entry ("Color Line",
// then "Curve", "16-bit gradient", "Color" and "Black & White").
struct gradient_control_ids
{
    const setting_key *keys; // the operation popup and the exposure slider
    int32_t cycle, oversample, colorline, curve, start, end, menu;
};
extern const gradient_control_ids linear_gradient_ids, oval_gradient_ids, sweep_gradient_ids;

// The shared controls below the amount control, and their messages.  The colour line and, in
// its place, the colour swatches with the float curve editor are both made; the source in use
// shows.  An angle field, when given, stands under the exposure slider.
struct gradient_angle_field;
int create_gradient_controls(transformation_window *w, const gradient_control_ids &ids, int x, int y, int *width,
                             gradient_angle_field *angle = nullptr, int angle_id = 0);
void refresh_gradient_controls(transformation_window *w, const gradient_control_ids &ids);
bool take_gradient_message(transformation_window *w, const gradient_control_ids &ids, UINT message, WPARAM wparam,
                           LPARAM lparam);
void extend_gradient_menu(transformation_window *w, const gradient_control_ids &ids, HMENU menu);
// The window's size: fixed in height with the colour line; with the curve the editor takes up to
// 1000 more pixels.  True when the message is answered (result 0).
bool take_gradient_sizing(transformation_window *w, const gradient_control_ids &ids, UINT message, WPARAM wparam,
                          LPARAM lparam);

// The typed angle of the oval and sweep gradients, in degrees: -360..360.  True when refused
// ("Illegal angle value", "Angle value out of range (-360.0 .. 360.0)"); the angle stays.
bool check_angle_text(const char16_t *text, double *radians);

// The stops of the colour source in use: the colour line's stops or the float curve's points.
int gradient_stop_count(const gradient_settings *g);
double gradient_stop_position(const gradient_settings *g, int i);
// An inner stop (1 .. count - 2) moved, kept 0.001 inside its neighbours; the colour line or
// the curve editor shows it.
void set_gradient_stop(transformation_window *w, const gradient_control_ids &ids, int i, double position);

// A handle drag on the input pane: the handle (-1 none), and the pointer and two points in
// window pixels when the button went down.
struct gradient_drag
{
    int32_t handle;
    POINT mouse, a, b;
};

// The "Angle:" field at (x, y) with the given id, and its delay timer; height returned.  Kept
// as the window's own state with the window's handle drag.
struct gradient_angle_field
{
    HWND field;
    int32_t id;
    uint8_t writing, pending;
    gradient_drag drag;
};
// The window's own state without an angle field (the linear gradient); freed at WM_DESTROY by
// take_own_angle_message.
gradient_angle_field *own_gradient_state(transformation_window *w);

// What a gradient's handles on the input pane do; the overlay callback below drives them.
struct gradient_handle_steps
{
    // In XOR: drawn twice they are gone.  paint_dc is the frame's paint context, or null.
    void (*draw)(transformation_window *w, HWND frame, HDC paint_dc);
    // The handle under the window point (-1 none) and the two points a drag remembers; false
    // when the handles are not on view.
    bool (*pick)(transformation_window *w, int x, int y, int32_t *handle, POINT *a, POINT *b);
    // A drag step: the settings follow the pointer; the output waits for the release.
    void (*drag)(transformation_window *w, const gradient_drag &drag, int x, int y, bool shift);
    LPCWSTR (*cursor)(int32_t handle); // for a handle, -1 the arrow
};
// Paint, hover, press, drag and release over the window's own state (own_gradient_state).
bool drive_gradient_handles(const gradient_handle_steps &steps, void *data, HWND frame, UINT message, WPARAM wparam,
                            LPARAM lparam);
int create_angle_field(transformation_window *w, gradient_angle_field *a, int id, int x, int y, int *width);
void show_angle_field(gradient_angle_field *a, double radians);
// Edits, the timer, and the check a pending edit gets at OK and Apply; true when it handled the
// message.  A refused angle does not stop OK or Apply.
bool take_angle_message(transformation_window *w, gradient_angle_field *a, double *radians, UINT message,
                        WPARAM wparam);
void check_pending_angle(transformation_window *w, gradient_angle_field *a, double *radians);

// The same field kept as the window's own state (w->own), over the settings' angle: made with
// the shared rows at y (the field under the exposure slider), shown, answered (freed at WM_DESTROY) and checked before OK.
int create_own_angle_field(transformation_window *w, const gradient_control_ids &ids, int id, int x, int y,
                           int *width, double radians);
void show_own_angle_field(transformation_window *w, double radians);
bool take_own_angle_message(transformation_window *w, double *radians, UINT message, WPARAM wparam, LRESULT *result);
void check_own_angle(transformation_window *w, double *radians);
