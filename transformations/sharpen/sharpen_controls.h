// The three control rows the sharpening windows share: the halo limits on a two-thumb slider,
// the thresholds on a Threshold Slider and the sharpen factor, each under its label (the label's
// id one below the control's).
#pragma once

#include "platform/win/win_types.h"

struct transformation_window;

struct sharpen_fields
{
    double *maxovershoot;
    double *maxundershoot;
    double *thresholdb;
    double *thresholdw;
    double *strength;
};

struct sharpen_rows
{
    int halo_id;
    int threshold_id;
    int strength_id;
    const char16_t *threshold_caption; // "Threshold" or "Sharpen Threshold"
    // The factor's slider: position = strength x 10008 / strength_max; shown as a percentage when set.
    double strength_max;
    bool strength_percent;
};

// The row of one of the ids (label and control) at (x, *y); moves *y below it.  The values
// follow with show_sharpen_rows once every row is made.
void add_sharpen_row(transformation_window *w, int x, int *y, int *width, const sharpen_rows &rows, int id);
// Each control at its field's value, with its label.
void show_sharpen_rows(transformation_window *w, const sharpen_rows &rows, const sharpen_fields &f);
// A slider of the rows moved or was let go: its fields and label follow.  *released tells a
// release; false when the message is not one of theirs.
bool take_sharpen_row_message(transformation_window *w, const sharpen_rows &rows, const sharpen_fields &f,
                              UINT message, WPARAM wparam, LPARAM lparam, bool *released);
