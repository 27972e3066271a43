// Levels and Color's settings, tables and steps, apart from its window so that the white
// balance, the limits and the processing can be checked on their own.
#pragma once

#include <cstdint>

#include "controls/curve_record.h"
#include "framework/amount_settings.h"
#include "framework/process_rows.h"
#include "framework/run_entry.h"
#include "image/pixel_buffer.h"
#include "image/rgb8_table_rows.h"
#include "platform/win/win_types.h"
#include "transformations/tone/tone_quotients.h"
#include "transformations/tone/tone_tables.h"
#include "transformations/tone/value_scale_rows.h"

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
    line_display shown; // the line writes the display keys before the amount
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
    // 8-bit colour on HSV value: tone8 and saturation8 as lookups by the largest sample.
    value_scale_table8 scale8;
    saturation_floor8 floor8;
    rgb8_level_factors factors8; // tone8 by the largest sample, as multiplies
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
// The balance tables of the add and remove colours, then the input through them (gray inputs
// copied).  True when memory runs out.
bool build_balanced_input(const pixel_buffer *input, const levels_and_color_settings *s, levels_and_color_tables *t,
                          pixel_buffer *balanced);
// The brightness tables: the curve, or the limits lo..hi onto v1..v2 through the midtones, then
// the contrast curve.
void build_tone_tables(const levels_and_color_settings *s, int32_t lo, int32_t hi, levels_and_color_tables *t);
// The saturation slopes of both depths.
void build_saturation_tables(const levels_and_color_settings *s, levels_and_color_tables *t);
// The tone and saturation tables a run on an input of this type reads (its own depth only); the
// balance tables are the preparation's.
void build_levels_run_tables(const levels_and_color_settings *s, uint32_t type, int32_t lo, int32_t hi,
                             levels_and_color_tables *t);

// The curve control's level histogram and value- or lightness-by-hue table of the input, weighted
// by the amount's mask when masked; bins and rows must outlive the control's use of them.
struct color_histogram_row;
void compute_levels_curve_histograms(HWND curve, const pixel_buffer *in, const amount_settings *amount,
                                     int32_t colorspace, bool masked, histogram_bins *bins, color_histogram_row *rows);

// The adjusted pixels of a row: colour balance, brightness on value or lightness, saturation.
// Gray stays gray, or widens to colour through the balance when the colours are tinted.
struct levels_kernel
{
    static constexpr uint32_t types = pixel_type_bit(pixel_type_gray8) | pixel_type_bit(pixel_type_rgb24) |
                                      pixel_type_bit(pixel_type_gray16) | pixel_type_bit(pixel_type_rgb48) |
                                      row_widening_bit;
    const levels_and_color_tables *t;
    int32_t colorspace;
    bool saturated;
    bool balanced = true; // false when the balance tables are the identity and may be skipped

    template<typename T, int channels, int out_channels>
    void row(const T *__restrict in, T *__restrict out, int32_t width, int32_t) const
    {
        const T *tone, *sat, *red, *green, *blue;
        if constexpr (sizeof(T) == 1)
            tone = t->tone8, sat = t->saturation8, red = t->balance8[0], green = t->balance8[1], blue = t->balance8[2];
        else
            tone = t->tone16, sat = t->saturation16, red = t->balance16[0], green = t->balance16[1],
            blue = t->balance16[2];
        if constexpr (out_channels == 1)
            for (int32_t x = 0; x < width; x++)
                out[x] = tone[in[x]];
        else if constexpr (channels == 1)
            for (int32_t x = 0; x < width; x++)
            {
                const T v = tone[in[x]];
                out[3 * x] = blue[v], out[3 * x + 1] = green[v], out[3 * x + 2] = red[v];
            }
        else if (colorspace == 1)
            balanced ? color_row<T, 1, true>(in, out, width, tone, sat, red, green, blue)
                     : color_row<T, 1, false>(in, out, width, tone, sat, red, green, blue);
        else
            balanced ? color_row<T, 0, true>(in, out, width, tone, sat, red, green, blue)
                     : color_row<T, 0, false>(in, out, width, tone, sat, red, green, blue);
    }

    template<typename T, bool Balanced>
    static void load_balanced(const T *__restrict in, int32_t x, int *r, int *g, int *b, const T *red, const T *green,
                              const T *blue)
    {
        if constexpr (Balanced)
            *b = blue[in[3 * x]], *g = green[in[3 * x + 1]], *r = red[in[3 * x + 2]];
        else
            *b = in[3 * x], *g = in[3 * x + 1], *r = in[3 * x + 2];
    }

    template<typename T, int space, bool Balanced>
    void color_row(const T *__restrict in, T *__restrict out, int32_t width, const T *tone, const T *sat,
                   const T *red, const T *green, const T *blue) const
    {
        if constexpr (sizeof(T) == 1 && space == 0 && !Balanced)
            if (!saturated)
                return rescale_rgb8_row_by_largest(in, out, width, t->factors8);
        if constexpr (sizeof(T) == 1 && space == 0)
        {
            // Whole blocks of sixteen pixels in vectors where the processor allows, the rest below.
            value_pixel_tables tables;
            if constexpr (Balanced)
                tables.balance[0] = blue, tables.balance[1] = green, tables.balance[2] = red;
            tables.level = tone;
            tables.saturation = saturated ? sat : nullptr;
            const int32_t done = scale_value_pixels8(in, out, width, tables);
            in += 3 * done, out += 3 * done, width -= done;
        }
        if constexpr (sizeof(T) == 1 && space == 0)
            if (saturated)
                return saturate_row8(out, width, &t->floor8,
                                     [&](int32_t x, int *r, int *g, int *b)
                                     {
                                         load_balanced<T, Balanced>(in, x, r, g, b, red, green, blue);
                                         scale_rgb8_value(r, g, b, &t->scale8);
                                     });
        for (int32_t x = 0; x < width; x++)
        {
            int r, g, b;
            load_balanced<T, Balanced>(in, x, &r, &g, &b, red, green, blue);
            // 8-bit pixels take the forms that divide by reciprocals.
            if constexpr (sizeof(T) == 1 && space == 0)
                scale_rgb8_value(&r, &g, &b, &t->scale8);
            else if constexpr (sizeof(T) == 1)
            {
                quick_apply_tone_level8<space>(&r, &g, &b, tone);
                if (saturated)
                    quick_remap_rgb8_hsl_saturation(&r, &g, &b, sat);
            }
            else
            {
                apply_tone_level<T, space>(&r, &g, &b, tone);
                if (saturated)
                    remap_tone_saturation(&r, &g, &b, sat, space);
            }
            out[3 * x] = T(b), out[3 * x + 1] = T(g), out[3 * x + 2] = T(r);
        }
    }
};

