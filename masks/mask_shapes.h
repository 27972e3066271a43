// Shapes of the mask window turned into antialiased polygons and joined into a mask by the
// combine rule, which every engine producing a new gray value per pixel shares.
#pragma once

#include <cstdint>

#include "masks/mask_state.h"

// The combine rule of a new value with the mask's old one, on the mask's own scale.
template<typename T>
inline T combine_mask_sample(T old_value, T new_value, int32_t mode)
{
    switch (mode)
    {
    case mask_combine_subtract: return old_value > new_value ? T(old_value - new_value) : T(0);
    case mask_combine_overlap: return old_value < new_value ? old_value : new_value;
    case mask_combine_invert: return T(old_value ^ new_value);
    default: return old_value > new_value ? old_value : new_value;
    }
}

// out := the combine rule of old_values and values, n samples, in loops built for the wider
// vector units too.
void combine_mask_line(const uint8_t *old_values, const uint8_t *values, uint8_t *out, int32_t n, int32_t mode);
void combine_mask_line(const uint16_t *old_values, const uint16_t *values, uint16_t *out, int32_t n, int32_t mode);

// Fills the polygon (vertices in fifth-pixel units, closed, even-odd) into a copy of source
// and joins it by mode.  A polygon wholly beside the mask writes nothing, and so does one
// wholly above or below it except in overlap mode, which clears every row.  True when memory
// runs out.
bool rasterize_mask_polygon(const int *xs, const int *ys, int32_t n, const pixel_buffer *source,
                            pixel_buffer *destination, int32_t mode);
// The rectangle between xa..xb and ya..yb (fifth-pixel units) turned about its centre by angle
// radians, clockwise on the screen.
bool mask_rotated_rectangle(double xa, double xb, double ya, double yb, double angle, const pixel_buffer *source,
                            pixel_buffer *destination, int32_t mode);
// The ellipse inscribed in that rectangle.
bool mask_rotated_oval(double xa, double xb, double ya, double yb, double angle, const pixel_buffer *source,
                       pixel_buffer *destination, int32_t mode);
// Polygons and closed splines through points in base pixels.
bool mask_polygon_from_points(const mask_point_list *points, int32_t n, const pixel_buffer *source,
                              pixel_buffer *destination, int32_t mode);
bool mask_spline_from_points(const mask_point_list *points, int32_t n, const pixel_buffer *source,
                             pixel_buffer *destination, int32_t mode);
// A recorded spline into its own result mask.
bool mask_spline_from_operation(mask_operation *op, const pixel_buffer *source);
// Recorded lasso and polygon vertices (base pixels) into fifth-pixel units and through the
// rasterizer.
bool mask_polygon_from_block(const double *xy, int32_t n, const pixel_buffer *source, pixel_buffer *destination,
                             int32_t mode);
