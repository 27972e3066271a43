// The Color Zones engine: up to three zones chosen by soft brightness and hue ranges, each
// adjusted by its own colour balance, curve and saturation and blended back by its mask.  The
// working copy, the masks and the adjusted images are kept between passes, so that a change
// rebuilds only what it touches.
#pragma once

#include <cstdint>

#include "controls/curve_record.h"
#include "framework/amount_settings.h"
#include "image/pixel_buffer.h"

struct color_zone_settings
{
    int32_t enable;
    curve_record curve; // on HSL lightness or HSV value
    int32_t saturation; // -255..255
    int32_t remove[3];  // R, G, B of the colour to remove
    int32_t add[3];     // the colour it becomes
    int32_t hsl;        // 0 HSV, 1 HSL
    int32_t b, w, bm, mw;     // brightness range 0..10008: outer low, inner high, outer high, inner low
    int32_t hb, hw, hbm, hmw; // the hue range, likewise
    int32_t blur;             // mask blur radius 0..1000
};

struct color_zones_settings
{
    amount_settings amount[3]; // mask slots 0..2, one per zone
    int32_t whichtab;
    int32_t define_zone;
    int32_t histexpand;
    int32_t hue_histexpand; // not kept in the line
    int32_t probesize;
    int32_t mask_transparency;
    int32_t mask_color;
    color_zone_settings zones[3];
};

// What a pass rebuilds, beyond the caches that are missing.
constexpr uint32_t zone_rebuild_working_copy = 1;
constexpr uint32_t zone_rebuild_all_masks = 2;
constexpr uint32_t zone_rebuild_current_mask = 4;
constexpr uint32_t zone_rebuild_all_adjusted = 8;
constexpr uint32_t zone_rebuild_current_adjusted = 16;
constexpr uint32_t zone_rebuild_everything = 11;

struct color_zone_tables
{
    uint8_t curve8[256];
    uint8_t balance8[3][256]; // R, G, B
    uint16_t saturation12[4097];
    uint16_t curve16[65536];
    uint16_t saturation16[65536];
    uint16_t balance16[3][65536];
};

// The caches of one window or replay; a cache is missing while its type is 0.
struct color_zones_engine
{
    pixel_buffer working_copy;
    pixel_buffer masks[3];
    pixel_buffer adjusted[3];
    color_zone_tables *tables; // three, allocated on first use
    uint8_t final;             // full depth and no mask display from now on
    // A single final pass that keeps nothing (a replay): the input serves as the working copy
    // and each zone is adjusted only where it blends.
    uint8_t one_shot;
    const pixel_buffer *borrowed; // the input so used during such a pass
};

void init_color_zones_engine(color_zones_engine *engine);
void free_color_zones_engine(color_zones_engine *engine);

// One pass into output with the rebuild flags; the current zone is s->whichtab.  0 on
// success; 1 on failure or cancel (an input of another type sets *illegal_type).
uint8_t run_color_zones_pass(color_zones_engine *engine, color_zones_settings *s, const pixel_buffer *input,
                             pixel_buffer *output, uint32_t flags, bool *illegal_type);

// The working copy (8-bit for previews of 16-bit inputs) and one zone's mask, for the window's
// histograms.
uint8_t make_zone_working_copy(color_zones_engine *engine, const pixel_buffer *input);
uint8_t build_zone_mask(color_zones_engine *engine, const color_zones_settings *s, int zone);
