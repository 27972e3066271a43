// Two-dimensional transforms of image-sized arrays, run in bands on the worker threads.
#pragma once

#include <cstdint>

// In-place 2-D FFT of an n x n row-major array of interleaved (real, imaginary) floats, on
// the worker threads.  Non-zero when a transform or an allocation failed.
uint8_t compute_fft_2d(float *data, int32_t n, int32_t direction);
