// The analysis of a photographed colour target: the patches found by a quadrilateral over the
// reference image, measured and compared with the target's published L*a*b* values in the
// working colour space, give a tone curve per channel through the gray patches and, for
// colour targets, colour match tables through the colour patches.
#pragma once

#include <cstdint>

#include "controls/curve_record.h"
#include "framework/amount_settings.h"
#include "image/pixel_buffer.h"
#include "transformations/color/color_match_tables.h"
#include "transformations/color/selective_color_engine.h"
#include "transformations/color_channels/color_curve_files.h"

struct match_reference_settings
{
    amount_settings amount; // not used: the result is always applied in full
    int32_t target_type;    // 0, 1 ColorChecker (older, newer), 2 Kodak Q-13, 3 SpyderCheckr 24, 4 48
    int32_t do_color;       // 0 curves, 1 and colour, 2 and colour and brightness
    double black_density;   // 1.5..3.7
    double white_density;   // 0..0.1
    double cx[4], cy[4];    // corners, fractions of width - 1 and height - 1 (row 0 the bottom)
};

struct match_analysis
{
    curve_record curve_points[3]; // R, G, B: measured to wanted
    uint8_t curve_lut8[3][256];
    uint16_t curve_lut16[3][65536];
    color_curve_set curves;
    int pair_count;
    int reference_colors[color_match_max_pairs][3];
    int measured_colors[color_match_max_pairs][3];
    double density_changes[color_match_max_pairs];
    double xyz_to_rgb[9];
    double gamma;
    color_match_tables match_tables;
    selective_color_settings correction;
    bool analysis_ok;
    char16_t status[256];
};

// One target's layout.
struct target_layout
{
    int columns, rows;
    const double *u, *v; // column and row centres (v already measured from the bottom)
    double half_u, half_v;
    bool column_major; // patch number 6 * column + row + 1, else columns * row + column + 1
    const int *grays;  // patch numbers in fit order, lightest first
    int gray_count;
    const int *colors;
    int color_count;
};
const target_layout &get_target_layout(int target_type);
// The target's L*a*b* values, patch number 1 first.
const double (*get_target_lab(int target_type))[3];

void compute_xyz_to_rgb_matrix(match_analysis *state, const uint8_t *profile, int32_t profile_size);
void reference_to_rgb(const match_analysis *state, const match_reference_settings *s, double l, double a, double b,
                      int *r, int *g, int *bl);
void measure_patch(const match_reference_settings *s, const pixel_buffer *reference, double u, double v, double half_u,
                   double half_v, int *r, int *g, int *b, int *spread);
// True (and the status written) when a patch spreads more than 60.
bool check_patch_uniformity(match_analysis *state, const int *spreads, int n);
// True when a channel keeps fewer than two points.
bool fit_gray_curves(match_analysis *state, const int (*measured)[3], const int (*wanted)[3], int n);
// The whole analysis of one target; true on failure (state->status tells why).  formulation 0
// takes the older ColorChecker values, 1 the newer.
bool analyze_color_checker(const pixel_buffer *reference, match_analysis *state, const match_reference_settings *s,
                           int formulation);
bool analyze_spydercheckr24(const pixel_buffer *reference, match_analysis *state, const match_reference_settings *s);
bool analyze_spydercheckr48(const pixel_buffer *reference, match_analysis *state, const match_reference_settings *s);
bool analyze_q13_gray_scale(const pixel_buffer *reference, match_analysis *state, const match_reference_settings *s);
// The analysis of the settings' target type; true on failure or an unknown type.
bool analyze_target(const pixel_buffer *reference, match_analysis *state, const match_reference_settings *s);
