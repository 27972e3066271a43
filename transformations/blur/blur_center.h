// What Spin Blur and Zoom Blur share: a centre given as fractions of the input's size, its cross
// drawn on the input pane and dragged there, the slow process frame, and the output kept at
// opening that Cancel puts back.
#pragma once

#include <cstdint>

#include "framework/amount_settings.h"
#include "image/pixel_buffer.h"
#include "image/strip_runner.h"
#include "platform/win/win_types.h"

struct transformation_window;
struct transformation_run;

// The fields both settings records begin with.
struct centred_blur_settings
{
    amount_settings amount;
    double xc; // centre column as a fraction of width - 1; a drag may take it outside 0..1
    double yc; // centre row as a fraction of height - 1, rows counted from the bottom
};

// A centre dragged off the image stays within a thousand sizes of the image.
constexpr double centred_blur_reach = 1000;

// The window's own state (the run's state record).
struct centred_blur_state
{
    pixel_buffer saved_output; // the output at opening, for Cancel
    HWND window; // the window that installed the overlay; null in a run
    uint8_t dragging;
};

// The inclusive ranges of sample indices that may land inside the image, in order, merged; at
// most centred_blur_max_ranges.  Every index outside them lands outside.
constexpr int centred_blur_max_ranges = 32;
struct sample_ranges
{
    int32_t count;
    int32_t first[centred_blur_max_ranges];
    int32_t last[centred_blur_max_ranges];
};
// Adds a range of a real interval of indices, widened for rounding and clipped to 0..n-1.
void add_sample_range(sample_ranges *ranges, double from, double to, int32_t n);
// Sorts and merges overlapping ranges.
void merge_sample_ranges(sample_ranges *ranges);

// The input's type checked, a copy when nothing changes, the output allocated like the input,
// the rows run as a slow filter (the progress window shows early), then the amount.
uint8_t process_centred_blur(transformation_run *run, bool unchanged, strip_callback rows, const char16_t *title,
                             void *job);

// Window steps: the overlay installed and the output kept (from create_controls), the overlay
// taken back after a click on the window, Cancel's restore, the state freed.
void start_centred_blur_window(transformation_window *w);
void take_back_centred_blur_overlay(transformation_window *w);
bool restore_centred_blur_output(transformation_window *w);
void free_centred_blur_state(transformation_run *run);

// The centre's cross in XOR on the input pane, while a pane shows the input; into the paint's
// device context when given.
void draw_blur_center_marker(transformation_window *w, HWND frame, HDC paint_dc);
