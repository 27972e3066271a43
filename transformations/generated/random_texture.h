// Random texture tiles by spectral synthesis: random phases, a power-law amplitude limited to a
// band of frequencies and of directions, an inverse FFT, and the real part stretched to the full
// gray range.  The spectrum lives on the FFT's periodic grid, so the tile repeats seamlessly.
#pragma once

#include <cstdint>

struct pixel_buffer;

// The n x n phases (index j n + i) from the seed: phase k = 2 pi |x| / 2^31 with x the k + 1th
// value of the program's generator after the seed.
void fill_random_phases(int32_t n, int32_t seed, float *phases);

// n is a power of two.  rmin, rmax: the frequency band as fractions of the half diagonal of the
// frequency grid; amin, amax: the direction band as fractions of a turn (a band whose ends are
// reversed passes everything outside it); power: the amplitude exponent.  The tile becomes gray
// 16-bit (sixteen) or 8-bit, n x n at 100 dpi.  True when memory runs out (the tile untouched when
// the spectrum could not be had).
bool synthesize_random_texture(pixel_buffer *tile, int32_t n, double rmin, double rmax, double amin, double amax,
                               double power, const float *phases, bool sixteen);

// The spectrum before the inverse transform, for checks: 2 n^2 floats, interleaved real and
// imaginary.  Run on the worker threads.
void fill_texture_spectrum(float *spectrum, int32_t n, double rmin, double rmax, double amin, double amax,
                           double power, const float *phases);
