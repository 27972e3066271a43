// The curve and colour stages that Adjust and Raw Develop share: a point curve over gray
// levels, HSV, HSL or RGB, then a colour cast with a saturation change (or a colour line for
// gray).  The tables are built on the interface thread; the row routines run on strips.
#pragma once

#include <cstdint>

#include "controls/colorline.h"
#include "foundation/args.h"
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

// The curve, colour and sharpening keys that Adjust and Raw Develop share, into a settings
// record of either (the fields carry the same names).  A key that is missing or malformed leaves
// its field as it was.
template<typename S>
void parse_tone_look_keys(S *s, int count, const char16_t *const *tokens)
{
    int r = s->color_balance[0], g = s->color_balance[1], b = s->color_balance[2];
    if (!get_color_arg(count, tokens, u"color_balance", &r, &g, &b))
    {
        s->color_balance[0] = r;
        s->color_balance[1] = g;
        s->color_balance[2] = b;
    }
    get_int_arg(count, tokens, u"complement", &s->complement);
    get_int_arg(count, tokens, u"color_space", &s->color_space);
    get_int_arg(count, tokens, u"saturation_color_space", &s->saturation_color_space);
    get_int_arg(count, tokens, u"channel", &s->channel);
    // Numbers the window never offers would pick curves and tables that do not exist.
    if (s->color_space < 0 || s->color_space > 2)
        s->color_space = 0;
    const int32_t top_channel = s->color_space == 2 ? 3 : 2;
    if (s->channel < 0 || top_channel < s->channel)
        s->channel = top_channel;
    parse_curve_arg(count, tokens, u"curve", &s->curve);
    parse_curve_arg(count, tokens, u"curve1", &s->curve1);
    parse_curve_arg(count, tokens, u"curve2", &s->curve2);
    parse_curve_arg(count, tokens, u"curve3", &s->curve3);
    get_double_arg(count, tokens, u"saturation", &s->saturation);
    parse_colorline_arg(count, tokens, u"color_line", &s->color_line);
    get_int_arg(count, tokens, u"sharpen_blur", &s->sharpen_blur);
    get_int_arg(count, tokens, u"blur", &s->blur);
    get_double_arg(count, tokens, u"sharpness", &s->sharpness);
    get_int_arg(count, tokens, u"blur_radius", &s->blur_radius);
    get_int_arg(count, tokens, u"blur_threshold", &s->blur_threshold);
    // The one threshold of old lines, 0..255, stands for both.
    int old_threshold = 0;
    if (!get_int_arg(count, tokens, u"sharpen_threshold", &old_threshold))
        s->sharpen_thresholdb = s->sharpen_thresholdw = old_threshold / 255.0;
    get_double_arg(count, tokens, u"sharpen_thresholdb", &s->sharpen_thresholdb);
    get_double_arg(count, tokens, u"sharpen_thresholdw", &s->sharpen_thresholdw);
    get_double_arg(count, tokens, u"maxovershoot", &s->maxovershoot);
    get_double_arg(count, tokens, u"maxundershoot", &s->maxundershoot);
    // Lines from before the guided filter sharpened with the bilateral one.
    if (get_int_arg(count, tokens, u"sharpen_method", &s->sharpen_method))
        s->sharpen_method = 0;
}
