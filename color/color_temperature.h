// The colour of a light of a given colour temperature in an RGB working space.
#pragma once

#include <cstdint>

// Chromaticity of a temperature in kelvin: the black-body locus below 4000 K, CIE daylight
// from there on.  True when the temperature lies outside 1000..25000 (nothing written).
bool color_temperature_chromaticity(double kelvin, double *x, double *y);

// XYZ to linear RGB of the profile's primaries, the profile's white mapping to RGB 1, 1, 1.
// True when the colorants are degenerate (no inverse).
bool compute_xyz_to_rgb_matrix(const uint8_t *profile, int32_t size, double matrix[3][3]);

// 8-bit R, G, B of the light in the profile's space, the strongest channel 255.  True when
// the temperature lies outside 1000..25000 or the profile's primaries or gamma are
// unusable; R, G and B are then left as they were.
bool color_temperature_to_rgb(double kelvin, int *r, int *g, int *b, const uint8_t *profile, int32_t size);
