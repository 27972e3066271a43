// Levels and Color's settings, tables and steps, apart from its window so that the white
// balance, the limits and the processing can be checked on their own.
#pragma once

#include <cstdint>

#include "controls/curve_record.h"
#include "framework/amount_settings.h"
#include "image/pixel_buffer.h"

struct levels_and_color_settings
{
    amount_settings amount;
    int32_t colorspace;    // 0 HSV value, 1 HSL lightness
    int32_t dynamic_range; // 0 custom, 1 reset to the measured limits, 2 full
    int32_t auto_wb;
    int32_t v1;        // output level of the low limit, -128..383
    int32_t v2;        // output level of the high limit
    double brightness; // midtones, -100..100
    double contrast;
    double saturation;
    int32_t remove[3]; // R, G, B
    int32_t add[3];
    int32_t dr_thresh;  // 0 low, 1 medium, 2 high
    int32_t awb_thresh; // 0 low, 1 medium (5 %), 2 high (1 %)
    int32_t probesize;
    int32_t use_curve;
    curve_record curve;
    int32_t mask_histogram;
};

struct levels_and_color_tables
{
    uint8_t balance8[3][256]; // R, G, B
    uint16_t balance16[3][65536];
    uint8_t tone8[256];
    uint16_t tone16[65536];
    uint8_t saturation8[256];
    uint16_t saturation16[65536];
    uint16_t scratch16[65536];
};

// Every field but v1 and v2 (which the dynamic-range rule sets) and the amount.
void set_levels_and_color_defaults(levels_and_color_settings *s);
// The remove colour from the brightest bins holding just over the threshold's share of the
// samples, the add colour the gray of its luma; other than RGB inputs leave both.
void estimate_white_balance(const pixel_buffer *input, levels_and_color_settings *s);
// The first level from each end where the running count passes the threshold's share; lo 256
// and hi -1 when no level does.
void measure_level_limits(const int32_t *counts, int32_t dr_thresh, int32_t *lo, int32_t *hi);
// The white balance when automatic, the limits measured on the balanced input, and v1, v2 by
// the dynamic-range rule.  True when memory runs out.
bool prepare_levels_and_color(const pixel_buffer *input, levels_and_color_settings *s, levels_and_color_tables *t,
                              int32_t *lo, int32_t *hi);
