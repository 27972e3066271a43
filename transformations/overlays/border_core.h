// The work of Add Border: the shaped inner outline (seven shapes, kept clear of the edges by the
// softness, optionally roughened along its normals), its mask (5 x 5 coverage, softened by two
// clipped box passes per axis) and the composition of input and border (a colour or a tiled
// image) into the enlarged output.
#pragma once

#include <cstdint>
#include <vector>

#include "image/pixel_buffer.h"
#include "image/strip_runner.h"

enum border_shape_kind : int32_t
{
    border_rectangle,
    border_rounded,
    border_beveled,
    border_indented,
    border_inverse_rounded,
    border_oval,
    border_diamond,
};

enum border_roughness_kind : int32_t
{
    roughness_white_noise,
    roughness_pink_noise,
    roughness_sine,
    roughness_square,
    roughness_triangle,
    roughness_sawtooth,
    roughness_perforated,
};

// What the outline depends on.
struct border_outline_settings
{
    int32_t shape;
    double softness;  // percent
    double radius;    // percent
    double roundness; // 0..1
    int32_t roughness_type;
    double roughness_amount; // 0..1
    double roughness_scale;  // 0..1
    int32_t seed;
};

constexpr int32_t border_random_table_size = 8192;

// Points counter-clockwise in input pixels, y up from the bottom edge.
struct border_outline
{
    std::vector<double> xs, ys, normal_angles, roughness_profile;
    std::vector<int> xs5, ys5; // times 5, for the coverage rasteriser
    int32_t point_count() const { return int32_t(xs.size()); }
};

// The softness blur radius s of an input of w x h.
int32_t get_border_blur_radius(double softness, int32_t w, int32_t h);

// The outline of an input of w x h.  A roughened build draws random_table from the seed when it
// is empty (advancing the program's generator) and keeps it.  True when memory runs out.
bool build_border_outline(const border_outline_settings &s, int32_t w, int32_t h, std::vector<double> *random_table,
                          border_outline *out);
// n profile values 0..1 of a roughness type (types above 6 leave out alone).
void make_roughness_profile(double *out, int32_t n, int32_t type, double scale, const double *table);

// Mean of source[max(0, i - g) .. min(n - 1, i + g)] for every i, truncated: the window shrinks
// at the ends instead of repeating the edge.
void box_average_bytes(const uint8_t *source, uint8_t *destination, int32_t n, int32_t g);

// The 8-bit mask of an input of w x h (0 input, 255 border), softened by blur radius g.
// Titles of its three runs: "Create Mask", "Blur Mask Pass 1", "Blur Mask Pass 2".  On failure
// (cancel, memory) the mask is freed and true returned.
bool build_border_mask(const border_outline &outline, int32_t w, int32_t h, int32_t g, pixel_buffer *mask);

// What the composition reads.
struct border_compose_job
{
    const pixel_buffer *base;   // matched input, W x H
    const pixel_buffer *mask;   // W x H gray 8
    const pixel_buffer *border; // matched border image or null for the colour
    int32_t red, green, blue;
    double scale;
    int32_t left, bottom;
};
// Strip callback over the output rows.
uint8_t compose_border_strip(progress_state *progress, const pixel_buffer *input, pixel_buffer *output,
                             int32_t first, int32_t last, void *data);
// One output row a of the given width and type filled with the border.
void fill_border_row(void *row, int32_t width, uint32_t type, int32_t red, int32_t green, int32_t blue,
                     const pixel_buffer *border, int32_t a, double scale);
