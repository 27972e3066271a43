// The curve and colour stages that Adjust and Raw Develop share: a point curve over gray
// levels, HSV, HSL or RGB, then a colour cast with a saturation change (or a colour line for
// gray).  The tables are built on the interface thread; the row routines run on strips.
#pragma once

#include <cstddef>
#include <cstdint>

#include "controls/colorline.h"
#include "foundation/args.h"
#include "controls/curve_record.h"
#include "image/pixel_buffer.h"
#include "transformations/settings_schema.h"
#include "transformations/tone/tone_quotients.h"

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
    bool hue_flat12;           // curve12[0] shifts no hue
    bool saturation_same12;    // curve12[1] keeps every saturation
    uint8_t saturation8[256];
    uint16_t saturation16[65536];
    uint8_t balance8[3][256]; // R, G, B
    bool balance_same8;       // balance8 keeps every level
    uint16_t balance16[3][65536];
    saturation_floor8 floor8; // saturation8 in HSV by the largest and smallest sample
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

// Both stages in one pass, row by row, with the same results as the two passes one after the
// other; data a tone_fused_job.  curve_result, when given, also receives the curve stage's
// result (of the colour stage's input type), so that a later change of the colour settings
// can start from it.
struct tone_fused_job
{
    const tone_stage_job *job;
    pixel_buffer *curve_result;
};
uint8_t tone_curve_color_rows(progress_state *progress, const pixel_buffer *input, pixel_buffer *output,
                              int32_t first, int32_t last, void *data);

// ---- keys ------------------------------------------------------------------------------------

// Hooks of the shared keys.
void reset_flat_hue_curve(void *settings, const setting_key &key);
bool read_colorline_key(void *settings, const setting_key &key, int count, const char16_t *const *tokens);
int write_colorline_key(const void *settings, const setting_key &key, char16_t *out, size_t size);
void reset_colorline_key(void *settings, const setting_key &key);

// A channel the window never offers (the fourth, All, is RGB's alone) reads as the last one.
template<typename S>
bool read_tone_channel(void *settings, const setting_key &key, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<S *>(settings);
    get_int_arg(count, tokens, key.name, &s->channel);
    const int32_t top_channel = s->color_space == 2 ? 3 : 2;
    if (s->channel < 0 || top_channel < s->channel)
        s->channel = top_channel;
    return false;
}

// The one threshold of old lines, 0..255, stands for both.
template<typename S>
bool read_old_sharpen_threshold(void *settings, const setting_key &key, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<S *>(settings);
    int old_threshold = 0;
    if (get_int_arg(count, tokens, key.name, &old_threshold))
        return false;
    if (old_threshold < 0 || old_threshold > 255)
        return true;
    s->sharpen_thresholdb = s->sharpen_thresholdw = old_threshold / 255.0;
    return false;
}

// The curve and colour keys that Adjust and Raw Develop share, in the order both write them,
// for a settings record of either (the fields carry the same names).
template<typename S>
constexpr setting_key tone_look_keys[] = {
    {.name = u"curve", .kind = key_kind::curve, .offset = offsetof(S, curve)},
    {.name = u"color_space", .kind = key_kind::choice, .offset = offsetof(S, color_space), .max = 2},
    {.name = u"channel", .kind = key_kind::integer, .offset = offsetof(S, channel), .max = 3, .fallback = 2,
     .read = read_tone_channel<S>},
    {.name = u"saturation_color_space", .kind = key_kind::choice, .offset = offsetof(S, saturation_color_space),
     .max = 1},
    {.name = u"curve1", .kind = key_kind::curve, .offset = offsetof(S, curve1), .reset = reset_flat_hue_curve},
    {.name = u"curve2", .kind = key_kind::curve, .offset = offsetof(S, curve2)},
    {.name = u"curve3", .kind = key_kind::curve, .offset = offsetof(S, curve3)},
    {.name = u"color_balance", .kind = key_kind::color, .offset = offsetof(S, color_balance), .fallback = 0xffffff},
    {.name = u"complement", .kind = key_kind::choice, .offset = offsetof(S, complement), .max = 1},
    {.name = u"saturation", .kind = key_kind::real, .offset = offsetof(S, saturation), .min = -100, .max = 100},
    {.name = u"color_line", .kind = key_kind::custom, .offset = offsetof(S, color_line), .read = read_colorline_key,
     .write = write_colorline_key, .reset = reset_colorline_key},
};

// The sharpening keys the two share.  An operation other than Sharpen (0) and Blur (1) does
// nothing, as it always has.
template<typename S>
constexpr setting_key tone_sharpen_keys[] = {
    {.name = u"sharpen_blur", .offset = offsetof(S, sharpen_blur), .min = INT32_MIN, .max = INT32_MAX},
    {.name = u"blur", .offset = offsetof(S, blur), .max = 128, .refuse_outside = 1},
    {.name = u"sharpness", .kind = key_kind::real, .offset = offsetof(S, sharpness), .max = 5, .fallback = 1.0},
    {.name = u"blur_radius", .offset = offsetof(S, blur_radius), .max = 128, .fallback = 5, .refuse_outside = 1},
    {.name = u"blur_threshold", .offset = offsetof(S, blur_threshold), .max = 255, .fallback = 100,
     .refuse_outside = 1},
    {.name = u"sharpen_threshold", .kind = key_kind::custom, .no_default = 1, .read_only = 1,
     .read = read_old_sharpen_threshold<S>},
    {.name = u"sharpen_thresholdb", .kind = key_kind::real, .offset = offsetof(S, sharpen_thresholdb), .max = 1,
     .fallback = 0.04},
    {.name = u"sharpen_thresholdw", .kind = key_kind::real, .offset = offsetof(S, sharpen_thresholdw), .max = 1,
     .fallback = 0.04},
    {.name = u"maxovershoot", .kind = key_kind::real, .offset = offsetof(S, maxovershoot), .max = 1, .fallback = 0.1},
    {.name = u"maxundershoot", .kind = key_kind::real, .offset = offsetof(S, maxundershoot), .max = 1,
     .fallback = 0.1},
};

// Lines from before the guided filter (1) sharpened with the bilateral one (0).
template<typename S>
constexpr setting_key tone_sharpen_method_key[] = {
    {.name = u"sharpen_method", .kind = key_kind::choice, .offset = offsetof(S, sharpen_method), .max = 1,
     .fallback = 1, .absent_reads_min = 1},
};

