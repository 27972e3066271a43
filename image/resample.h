// Resampling a pixel buffer to a new size.
#pragma once

#include "image/pixel_buffer.h"

enum resample_method
{
    resample_nearest = 0,
    resample_bilinear = 1,
    resample_bicubic = 2,
    resample_lanczos2 = 3, // "Lanczos 4x4"
    resample_lanczos3 = 4, // "Lanczos 6x6"
    resample_lanczos4 = 5, // "Lanczos 8x8"
};

// Makes destination a resampled copy of source at width x height and the given resolution,
// by the method (kernel_parameter is Bicubic's a).  The same size or an empty source gives a
// plain copy; a bilevel source becomes 8-bit gray (0 black, 255 white) otherwise.  The profile
// and tags are copied.  The rows run on the strip runner ("Resample" when show_progress).  True
// on failure (bad size, no memory, cancelled); the destination is then not to be used.
bool resample_image(const pixel_buffer *source, pixel_buffer *destination, int width, int height, double resolution,
                    int method, double kernel_parameter, bool show_progress);

// Nearest-neighbour copy on the calling thread at 100 dpi, without profile or tags; the corner
// pixels map onto the corner pixels.  An empty source empties the destination.  True when
// memory runs out (the destination is then empty).
bool resample_image_nearest(const pixel_buffer *source, pixel_buffer *destination, int width, int height);

// The kernel of a filtered method at distance x (in source samples); 0 for other methods.
double resample_kernel(double x, double parameter, int method);
// Integer weight of a kernel value: 255 times it, truncated toward zero.
int resample_weight(double value);
// For tests: 0 runs the plain loops, 1 the AVX2 kernels at most, 2 (the default) every kernel
// the processor has; all must give the same results.
void set_resample_vector_level(int level);
// Taps per output sample when enlarging: 4, 6 or 8 (1 for Nearest Neighbor).
int resample_taps(int method);
