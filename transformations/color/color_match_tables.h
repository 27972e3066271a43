// Colour match tables: a short list of colour pairs (as measured, as wanted) turned into a
// correction of every hue and saturation of the opponent plane, with a brightness change, and
// looked up per pixel.  Match Reference builds them from the patches of a colour target.
#pragma once

#include <cstdint>
#include <memory>

constexpr int color_match_max_pairs = 256;

struct color_match_tables
{
    // [x + 255][y + 255]: the corrected opponent point (x' low, y' high 16 bits) and the
    // brightness change in 1/255 decades.
    std::unique_ptr<int32_t[]> chroma_map;
    std::unique_ptr<int16_t[]> density_map;
    double density_factors[511];
};

// True when memory runs out (nothing stays allocated).
bool alloc_color_match_tables(color_match_tables *tables);
void free_color_match_tables(color_match_tables *tables);
// From n pairs (at most 256) of 8-bit colours and density changes in decades (-1..1).
void build_color_match_tables(color_match_tables *tables, double strength, int n, const int (*reference_colors)[3],
                              const int (*measured_colors)[3], const double *density_changes);
// One cell; the coordinate arrays hold the pairs' opponent coordinates divided by 255.
int32_t compute_color_match_cell(double strength, int n, const double *reference_x, const double *reference_y,
                                 const double *measured_x, const double *measured_y, const double *density_changes,
                                 int x, int y, int16_t *density_out);
void apply_color_match8(const color_match_tables *tables, int r, int g, int b, int *r_out, int *g_out, int *b_out);
void apply_color_match16(const color_match_tables *tables, int r, int g, int b, int *r_out, int *g_out, int *b_out);
