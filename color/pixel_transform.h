// Colour transforms of pixel rows.  8-bit pixels go through Little CMS's optimised
// transforms.  16-bit pixels need more than the precalculated tables of those give, so they
// take a route that stays within a few units of the floating-point result: a table of every
// input value for gray, linearising tables, the matrix and a finely sampled output curve for
// RGB between matrix-shaper profiles, and Little CMS's unoptimised pipeline otherwise.
#pragma once

#include <cstdint>

#include "lcms2.h"

struct pixel_transform;

// As cmsCreateTransform (the profiles stay the caller's); null when it cannot be made.
pixel_transform *create_pixel_transform(cmsHPROFILE input, cmsUInt32Number input_format, cmsHPROFILE output,
                                        cmsUInt32Number output_format, cmsUInt32Number intent, cmsUInt32Number flags);
// Converts count pixels; in and out may be the same row when the two formats have the same
// pixel size.  Safe to call from several threads at once.
void apply_pixel_transform(const pixel_transform *transform, const void *in, void *out, uint32_t count);
void free_pixel_transform(pixel_transform *transform);

// Which route a transform took, for tests and benchmarks.
enum class pixel_transform_route
{
    lcms,          // Little CMS as asked (8-bit input)
    lcms_accurate, // Little CMS's unoptimised pipeline
    table,         // every 16-bit input value of one channel looked up
    matrix_shaper, // linearising tables, matrix, output curve tables
};
pixel_transform_route get_pixel_transform_route(const pixel_transform *transform);
