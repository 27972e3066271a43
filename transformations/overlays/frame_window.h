// The Frame window's own parts: its five tab pages of controls, the preview of the whole framed
// output with rulers and tabs, the edit timer and Tab keys, and its Settings menu entries.
#pragma once

#include "platform/win/win_types.h"

struct transformation_window;
struct transformation_run;
struct frame_state;

// The state follows the run's images: the input framed and the three extra inputs.
void bind_frame_state(transformation_run *run, frame_state *st);

int create_frame_controls(transformation_window *w, int x, int y, int *width);
void update_frame_controls(transformation_window *w);
void extend_frame_settings_menu(transformation_window *w, HMENU menu);
bool frame_control_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam);
bool frame_window_message(transformation_window *w, UINT message, WPARAM wparam, LPARAM lparam, LRESULT *result);
bool frame_before_confirm(transformation_window *w);
void frame_input_replaced(transformation_window *w, uint32_t previous_type);
