// The processing that Three Zone and Two Zone share: the input stretched between a black and a
// white point, soft zone masks from its brightness, each zone's tone curve, saturation and
// colour balance, and either the blend of the zones (the kept output) or one of the window's
// preview displays.
#pragma once

#include <cstdint>

#include "framework/run_entry.h"
#include "image/pixel_buffer.h"
#include "image/rgb8_table_rows.h"
#include "transformations/color_channels/zone_luts.h"

// One zone's adjustment.  Colours are R, G, B; white in both leaves the colour alone.
struct zone_settings
{
    int32_t brightness;
    int32_t contrast;
    int32_t saturation;
    int32_t remove[3];
    int32_t add[3];
};

constexpr int zone_highlight = 0;
constexpr int zone_shadow = 1;
constexpr int zone_midtone = 2;

constexpr int32_t zones_map_display = 0;
constexpr int32_t zones_masks_display = 1;
constexpr int32_t zones_after_display = 2;

void set_zone_neutral(zone_settings *zone);
bool is_zone_neutral(const zone_settings &zone);

// What a run reads of either transformation's settings.  Two zones use low = high = bw, one
// blur radius and the transition amount in high_transition.
struct zone_setup
{
    int32_t zone_count; // 2 or 3
    int32_t tab;        // a zone, or zone_count for the Blend tab
    int32_t display_mode;
    int32_t hsl;
    int32_t b, w;
    int32_t low, high;
    int32_t low_blur, high_blur;
    int32_t amounts[3]; // by zone
    int32_t low_transition, high_transition;
    zone_settings zones[3];
};

// Per zone: the tone curve at both depths, the saturation tables and the colour balance
// tables (B, G, R order, as the samples lie).
struct zone_tables
{
    uint8_t curve8[3][256];
    uint16_t curve16[3][65536];
    uint16_t saturation12[3][zone_lut12_size];
    uint16_t saturation16[3][zone_lut16_size];
    uint8_t balance8[3][3][256];
    uint16_t balance16[3][3][65536];
};

// What a window keeps between previews, with what it was made from.
struct zone_key
{
    const pixel_buffer *input;
    uint32_t input_type, working_type;
    int32_t width, height;
    int32_t b, w;
    int32_t low, high, low_blur, high_blur, zone_count;
    uint8_t valid;
};

struct zone_state
{
    zone_tables tables;
    uint16_t expansion[65536];         // level of the input's scale -> expanded level on the same scale
    rgb8_level_factors expansion_rgb8; // RGB 8: each channel scaled by its largest one's expansion
    pixel_buffer expanded;
    pixel_buffer highlight_mask, shadow_mask, midtone_mask, highlight_band, shadow_band;
    zone_key expanded_key;
    zone_key masks_key;
};

// The effective boundary of a level: stretched with the black and white points.
int32_t get_effective_boundary(int32_t x, int32_t b, int32_t w);
// Each zone's curve points (at most 5), clamped to 0..255 and with x strictly increasing, so
// that boundaries on their limits still give a usable curve.
struct curve_record;
void build_zone_curve(const zone_setup &setup, int zone, curve_record *curve);

// Run in final mode (run->final) or as the preview of the setup's display and tab; 0 on
// success, else the image's error text holds the reason when there is one.
uint8_t process_zones(transformation_run *run, const zone_setup &setup, zone_state *state);
// The kept buffers, all of them (a new input, other black or white points).
void discard_zone_buffers(zone_state *state);
