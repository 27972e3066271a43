// Laying an overlay (or a solid colour) onto a base by one of the 23 compositing operations:
// the overlay is placed through an alignment transform (with the multi-point warp for
// Multi-point), sampled one base row at a time with an antialiased edge, combined per channel
// and mixed by the overlay and base amounts and their masks.  Composite's process routine and
// composite_overlay both come here.
#pragma once

#include <cstdint>

#include "framework/amount_settings.h"
#include "image/pixel_buffer.h"

constexpr int32_t composite_operation_count = 23;
constexpr int32_t composite_operation_register = 18;
constexpr int32_t max_alignment_points = 61;
constexpr int32_t multipoint_method_count = 6;

// The multi-point warp: residuals of the points beyond the first three from the affine map, and
// the radial weights solved from them.
struct multipoint_warp
{
    int32_t count; // points in use
    int32_t method;
    double shape; // R
    double diagonal_size; // hypot of the base's width and height
    double ix[max_alignment_points], iy[max_alignment_points];
    double rx[max_alignment_points], ry[max_alignment_points];
    double wx[max_alignment_points], wy[max_alignment_points];
};

// Fills the residuals (c the affine fit of the first three points) and, for the radial
// methods, the weights; true with "Equations are singular -- try different control point
// locations" shown when the system can't be solved (the weights then stay as they were).
bool fit_multipoint_warp(multipoint_warp *warp, const double *c, const double *ix, const double *iy,
                         const double *ox, const double *oy);
void multipoint_warp_offset(const multipoint_warp *warp, double x, double y, double *dx, double *dy);

struct overlay_composition
{
    const pixel_buffer *base;    // types 2..5
    const pixel_buffer *overlay; // the base's type, or null: the colour covers the base
    int32_t red, green, blue;    // the colour, 0..255
    uint32_t output_type;        // the base's, or its colour type for a gray base and a colour
    const pixel_buffer *overlay_mask; // gray 8 in the overlay's grid, or null
    const pixel_buffer *base_mask;    // gray 8 in the base's grid, or null
    int32_t operation;
    double exposure, strength;
    int32_t kind;
    double c[8];
    const multipoint_warp *warp; // kind 6
    // Amounts on the 0..255 scale; the second ones -1 when not in use.
    int32_t base_amount, base_amount2, overlay_amount, overlay_amount2;
};

// The 0..255 weight of an amount record (its second value -1 when not in use).
int32_t amount_weight(int32_t amount);

// Runs the rows over the strip runner into output, which must be allocated in the output type
// with the base's size.  The strip runner's result.
uint8_t composite_rows(const overlay_composition *job, pixel_buffer *output, const char16_t *title);

// Blend and Difference: the base combined sample by sample with a same-size overlay, or with a
// colour, by one operation code (compositing_operations.h), in the common type and profile of
// the two, then mixed back with the base by the amount and its mask.
struct overlay_combination
{
    const pixel_buffer *base;    // the working input
    const pixel_buffer *overlay; // null: the colour
    int32_t red, green, blue;
    int32_t operation; // a code of compositing_operations.h
    double exposure, strength;
    const amount_settings *amount;
    const char16_t *title; // of the progress
};

// The two temporaries receive conversions; error_text (may be null) gets the refusals:
// "Illegal input image type" for a float or empty base, "Image size mismatch" for an overlay of
// another size.  0 on success.
uint8_t combine_with_overlay(const overlay_combination &c, pixel_buffer *converted_base,
                             pixel_buffer *converted_overlay, pixel_buffer *output, char16_t *error_text);
