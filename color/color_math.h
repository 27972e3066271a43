// Colour maths outside Little CMS: CIE XYZ and L*a*b*, RGB to XYZ from a profile's gamma,
// white point and primaries, and gamma lookup tables.
#pragma once

#include <cstdint>

struct pixel_buffer;

// XYZ on the scale where the reference white (D50: 96.42, 100, 82.49) has Y = 100.
void xyz_to_lab(double x, double y, double z, double *l, double *a, double *b);
// Results clamped to 0..100.
void lab_to_xyz(double l, double a, double b, double *x, double *y, double *z);
// 16-bit RGB of the profile's space (null for the defaults) to XYZ on the scale of the
// profile's white.
void rgb16_to_xyz(int r, int g, int b, const uint8_t *profile, int32_t size, double *x, double *y, double *z);
// L*a*b* (D50) of 16-bit RGB of the profile's space, through the connection space: the
// profile's white gives L 100, a 0, b 0 whatever its media white.
void rgb16_to_lab(int r, int g, int b, const uint8_t *profile, int32_t size, double *l, double *a_out, double *b_out);

// The inverse of a 3x3 matrix; true when it is singular or not finite (out is then unset).
bool invert_matrix3(const double m[3][3], double out[3][3]);

// The four gamma tables of a buffer's profile (the default gamma for none): 8-bit to 12-bit
// encoded (256 entries), 12-bit to 8-bit linear (4097), 16-bit encoded (65536) and 16-bit
// linear (65536).  The caller frees them with free().  True when the profile's gamma cannot
// be read or memory runs out (nothing is then allocated).
bool make_gamma_tables(const pixel_buffer *buffer, uint16_t **encode8, uint8_t **linear12, uint16_t **encode16,
                       uint16_t **linear16);
