// The curve and colour stages that Adjust and Raw Develop share: a point curve over gray
// levels, HSV, HSL or RGB, then a colour cast with a saturation change (or a colour line for
// gray).  The tables are built on the interface thread; the row routines run on strips.
#pragma once

#include <cstdint>

#include "controls/colorline.h"
#include "controls/curve_record.h"
#include "image/pixel_buffer.h"

struct progress_state;

struct tone_stage_tables
{
    uint8_t gray8[256];
    uint16_t gray16[65536];
    uint8_t line8[3][256]; // colour-line planes R, G, B
    uint16_t line16[3][65536];
    uint8_t curve8[3][256];
    uint16_t curve16[3][65536];
    uint16_t curve12[3][4097]; // on the 0..4096 scale of the HSV and HSL conversions
    uint8_t saturation8[256];
    uint16_t saturation16[65536];
    uint8_t balance8[3][256]; // R, G, B
    uint16_t balance16[3][65536];
};

// The settings the two stages read, wherever the transformation keeps them.
struct tone_stage_settings
{
    const curve_record *curve;          // gray inputs
    const curve_record *curve1;         // hue shift (flat at 128 is none) or red
    const curve_record *curve2;         // saturation or green
    const curve_record *curve3;         // value, lightness or blue
    const colorline_record *color_line; // gray inputs
    const int32_t *color_balance;       // R, G, B
    int32_t color_space;                // of the colour curves: 0 HSV, 1 HSL, 2 RGB
    int32_t saturation_color_space;     // 0 HSV, 1 HSL
    int32_t complement;                 // 0 add the cast, 1 remove it
    double saturation;                  // percent
};

// What the row routines read: data of run_strips.
struct tone_stage_job
{
    const tone_stage_tables *tables;
    int32_t color_space;
    int32_t saturation_color_space;
    double saturation;
    bool act;         // the colour stage acts (otherwise it only widens gray to RGB)
    bool gray_source; // the working input is gray: its levels may come as three equal channels
};

// The hue curve that shifts nothing: a flat line at 128.
void set_flat_hue_curve(curve_record *curve);
// The gray tables (curve, colour line) or the colour ones (curves, balance, saturation).
void build_tone_stage_tables(const tone_stage_settings *s, bool color, tone_stage_tables *t);
// Whether the stages change anything, by the tables of both depths.
bool is_tone_curve_active(const tone_stage_settings *s, bool color, const tone_stage_tables *t);
bool is_tone_color_active(const tone_stage_settings *s, bool color, const tone_stage_tables *t);
// Row routines for run_strips over 8- or 16-bit rows, data a tone_stage_job.
uint8_t tone_curve_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                        int32_t last, void *data);
uint8_t tone_color_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output, int32_t first,
                        int32_t last, void *data);
