// The CIE 1931 xy chromaticity diagram of an RGB space.
#pragma once

#include <cstdint>

struct pixel_buffer;

struct xy_point
{
    double x;
    double y;
};

// The spectral locus from 360 nm to 830 nm in 1 nm steps, closed by its first point again.
constexpr int spectral_locus_count = 472;
extern const xy_point *const spectral_locus;

// Even-odd test on a vertical ray upwards; a vertex under the ray counts once.
bool is_inside_spectral_locus(double x, double y, int count, const xy_point *points);

// Allocates the output (RGB24, width x height, 100 dpi; column j is x = j / (width - 1),
// row i from the bottom y = i / (height - 1)) and paints each point inside the locus in the
// colour of its chromaticity in the space of the given primaries and white, brightest
// channel 255; the outside in the background, with a grey grid of tenths.  True when
// memory runs out or the size is unusable.
bool draw_chromaticity_diagram(pixel_buffer *output, double white_x, double white_y, double red_x, double red_y,
                               double green_x, double green_y, double blue_x, double blue_y, int width, int height,
                               int background_r, int background_g, int background_b);
