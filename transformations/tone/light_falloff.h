// Light Falloff's measurement of a lens's falloff, apart from its window so that it can be
// checked on made-up images.
#pragma once

#include "controls/curve_record.h"
#include "image/pixel_buffer.h"

// The mean brightness (0..1) of the 9 x 9 points around (x, y) that lie strictly inside the
// image, sampled bilinearly; 0 when none does.
double measure_local_brightness(const pixel_buffer *image, double x, double y);
// The gain curves (0..255 and 0..65535, 33 spline points from the centre to the corners) that
// would lift the brightness measured along the diagonals to the brightest measured.
void compute_falloff_curve(const pixel_buffer *image, curve_record *curve8, curve_record *curve16);
