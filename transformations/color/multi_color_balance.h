// The pair logic of Multi Color Balance: the detection of the image's black and white, the
// automatic pairs, their order and consistency, and the curves through them.
#pragma once

#include <cstdint>

#include "controls/curve_record.h"
#include "framework/amount_settings.h"
#include "image/pixel_buffer.h"
#include "platform/win/win_types.h"

constexpr int balance_max_pairs = 9;

struct multi_color_balance_settings
{
    amount_settings amount;
    int32_t probesize;
    int32_t npts;
    int32_t curpt; // -1 none
    int32_t white; // 0 off, 1 neutral, 2 pure white
    int32_t black;
    int32_t white_threshold; // 0 Low, 1 Medium, 2 High
    int32_t black_threshold;
    int32_t enable[balance_max_pairs];
    int32_t inconsistent[balance_max_pairs];
    int32_t src[balance_max_pairs][3]; // R, G, B
    int32_t dst[balance_max_pairs][3];
    const pixel_buffer *input; // the working input the defaults detect from; not written
};

void set_multi_color_balance_defaults(multi_color_balance_settings *s, const int *black, const int *white);
// The average colours of the brightest and darkest share of an RGB 8 or 16 input.
void detect_white_black(const pixel_buffer *in, int white_threshold, int black_threshold, int *white, int *black);
void apply_auto_pairs(multi_color_balance_settings *s, const int *white, const int *black);
// In ascending luminance of the destinations; the current pair follows.
void sort_balance_pairs(multi_color_balance_settings *s);
void check_balance_consistency(multi_color_balance_settings *s);
// The R, G and B curves through the enabled, consistent pairs.
void fit_pair_curves(const multi_color_balance_settings *s, curve_record *curves);

// The window's divider x and curve square, in client coordinates; false for another window.
bool get_balance_layout(HWND window, int *divider, RECT *square);
