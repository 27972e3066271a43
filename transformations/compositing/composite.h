// Composite's service for other subsystems: a ready-made overlay laid onto a buffer without an
// image or a window.
#pragma once

#include <cstdint>

#include "framework/amount_settings.h"
#include "image/pixel_buffer.h"

// Composites overlay (or, when null, the colour red, green, blue) onto base (types 1..5, a
// bilevel base as 8-bit gray) by the operation, placed by the alignment kind fitted from the
// first point_count of the four point arrays (at most 4 read), into output, which is allocated
// to the base's size.  True on failure; nothing is reported.
bool composite_overlay(const pixel_buffer *base, const amount_settings *base_amount, const pixel_buffer *overlay,
                       const amount_settings *overlay_amount, const int *color, int32_t kind, int32_t point_count,
                       int32_t operation, const double *ix, const double *iy, const double *ox, const double *oy,
                       pixel_buffer *output);
