// Measuring a photographed target: lighting evened out through the white frame patches, a
// robust mean and spread per patch, the lighting and ramp checks, the smoothed gray ramp, and
// the stretch to the target's own black and white.
#pragma once

#include <cstdint>

#include "profiles/target_layouts.h"

struct create_profile_state;
struct pixel_buffer;

// The smooth surface through the white patches that evens out the lighting (the multipoint
// gradient's normalisation, from a higher layer); true on failure.  Null: the build fails.
extern bool (*profile_illumination_hook)(const pixel_buffer *input, pixel_buffer *output, const double *x,
                                         const double *y, int32_t probe_radius, int32_t count);

// Mean R, G, B (0..1) of the central half of the box; returns the spread, or -1 (means 0)
// when too few samples fall inside the image or agree.
double sample_patch(const create_profile_state *state, const pixel_buffer *buffer, const patch_box &box, double *r,
                    double *g, double *b);
// Fills corrected_input; true (error text set and shown) when the surface cannot be made.
bool build_illumination_map(create_profile_state *state);
// 0 on success; 1 when a patch was rejected or the ramp runs backwards (message shown).
int32_t measure_target_patches(create_profile_state *state);
void check_target_illumination(create_profile_state *state);
void smooth_gray_patches(create_profile_state *state);
