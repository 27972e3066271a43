// The program's progress displays: the strip runners' progress window (installed into the
// runner's hooks), the progress popup that long work on the user-interface thread drives by
// position, the yellow status popup, and the counts behind the busy indicator.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

struct progress_state;

// Set while a progress window is open: the menu bar and the browser ignore clicks.
extern uint8_t working_flag;
// Set by script replay while a script runs, and the request by which Ctrl+Alt cancels it.
extern int script_replaying;
extern int script_cancel_request;

// The hide_progress_bars preference against the current batch and script state.
bool is_progress_suppressed();

// Fills the strip runner's hooks with the progress window, the suppression rule, the batch
// stop request and the progress_threshold preference.
void install_progress_hooks();

// Start-up: the three busy counts to 0 and the busy indicator enabled.
void init_progress_status();
// The frame's Auto Recalc bar, whose button 0 shows "Busy.bmp" while any busy count is raised
// and "Auto Recalc.bmp" otherwise, at the frame's button size (nothing shows until it is above 0).
void set_busy_indicator_bar(HWND bar, int32_t button_size);
// Frees the two bitmaps (when the frame is destroyed).
void free_progress_status();

// The strip runner's window (class "TransformationProgress").
void open_transformation_progress(progress_state *progress, int32_t total, const char16_t *title, bool cancel_hint);
void close_transformation_progress(progress_state *progress);

// The time left of a straight-line extrapolation: seconds run 1..60, not 0..59.
struct time_left
{
    int32_t hours;
    int32_t minutes;
    int32_t seconds;
};
time_left estimate_time_left(int64_t total, int64_t done, double elapsed_seconds);
// "Time left: hh:mm:ss" into out (at least 40 characters).
void format_time_left(const time_left &left, char16_t *out, size_t size);

// The progress popup (class "progress"): begin_progress returns it, or null when progress
// displays are suppressed; update_progress answers non-zero when the work must stop.
HWND begin_progress(int32_t minimum, int32_t maximum, const char16_t *title, bool cancellable);
int update_progress(int32_t position);
int draw_progress(HWND popup, int32_t position);
void end_progress();
extern HWND progress_popup;

// The status popup (class "status"): pairs nest, only the first text shows.
void show_status(const char16_t *text);
void hide_status();
void fit_status_window(const char16_t *text);
extern HWND status_window;
