/*
 * Builds and reads a correction table over the opponent plane, with one cell for each x and y from
 * -255 to 255. Building weighs the colour pairs by their distance from each cell and stores a
 * corrected point and a brightness change. A lookup scales a pixel to full brightness, reads its
 * cell, rebuilds a full-brightness colour from the corrected point and then puts the pixel's own
 * brightness back, times a density factor. The arrays must be allocated and then built before a
 * pixel is looked up; the lookups only read them.
 */
#include "transformations/color/color_match_tables.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "controls/opponent_plane.h"
#include "foundation/pixel_math.h"
#include "image/bit_depth.h"
#include "image/pixel_primitives.h"
#include "image/strip_runner.h"
#include "transformations/color/selective_color_engine.h"

bool alloc_color_match_tables(color_match_tables *tables)
{
    constexpr size_t cells = size_t(opponent_span) * opponent_span;
    tables->chroma_map.reset(new (std::nothrow) int32_t[cells]);
    tables->density_map.reset(new (std::nothrow) int16_t[cells]);
    // Both maps or neither: if one allocation fails, the other is released too, so a null
    // chroma_map also means there is no density map.
    if (tables->chroma_map && tables->density_map)
        return false;
    free_color_match_tables(tables);
    return true;
}

void free_color_match_tables(color_match_tables *tables)
{
    tables->chroma_map.reset();
    tables->density_map.reset();
}

int32_t compute_color_match_cell(double strength, int n, const double *reference_x, const double *reference_y,
                                 const double *measured_x, const double *measured_y, const double *density_changes,
                                 int x, int y, int16_t *density_out)
{
    int r, g, b;
    // A nonzero result here leaves the cell at the neutral point 0 and does not touch density_out,
    // so the caller has to set that beforehand, as color_match_column does.
    if (opponent_to_rgb(x, y, &r, &g, &b) != 0)
        return 0;
    const double px = x / 255.0, py = y / 255.0;
    // W starts as the weight of "no change", which the pairs must outweigh. With strength 1 and
    // one pair at distance 0.1, d is 0.01, w is 100 and W about 101, so the cell takes about 99%
    // of that pair's shift. The 0.0001 keeps the division finite at strength 0.
    double W = 1.0 / (strength + 0.0001), sx = 0, sy = 0, sd = 0;
    double xm = 0, ym = 0, dens = 0;
    bool hit = false;
    for (int i = 0; i < n; i++)
    {
        const double dx = measured_x[i] - px, dy = measured_y[i] - py;
        const double d = dx * dx + dy * dy;
        // A cell exactly on a measured colour takes its reference whatever the strength, which
        // also avoids a division by zero. Among duplicate measured colours the first pair wins.
        if (d == 0)
        {
            xm = reference_x[i], ym = reference_y[i], dens = density_changes[i];
            hit = true;
            break;
        }
        const double w = strength / d;
        W += w;
        sx += w * (reference_x[i] - measured_x[i]);
        sy += w * (reference_y[i] - measured_y[i]);
        sd += w * density_changes[i];
    }
    if (!hit)
        xm = px + sx / W, ym = py + sy / W, dens = sd / W;
    *density_out = int16_t(std::clamp(int(int16_t(round_to_int(255 * dens))), -255, 255));
    const int X = std::clamp(round_to_int(255 * xm), -255, 255);
    const int Y = std::clamp(round_to_int(255 * ym), -255, 255);
    // The mask keeps the sign bits of a negative X out of the Y half: -1 is stored as 0xFFFF. The
    // lookup gets the signs back by casting each half to int16_t.
    return int32_t(uint32_t(X & 0xFFFF) | uint32_t(Y) << 16);
}

namespace
{

struct color_match_build
{
    color_match_tables *tables;
    double strength;
    int n;
    double rx[color_match_max_pairs], ry[color_match_max_pairs], mx[color_match_max_pairs], my[color_match_max_pairs];
    const double *density_changes;
};

void color_match_column(color_match_build *job, int x)
{
    for (int y = -255; y <= 255; y++)
    {
        // The lookup computes the same index, so the two must change together.
        const size_t cell = size_t(x + 255) * opponent_span + size_t(y + 255);
        int16_t density = 0;
        job->tables->chroma_map[cell] = compute_color_match_cell(job->strength, job->n, job->rx, job->ry, job->mx,
                                                                 job->my, job->density_changes, x, y, &density);
        job->tables->density_map[cell] = density;
    }
}

uint8_t color_match_columns(progress_state *, int32_t first, int32_t last, void *data)
{
    // Bands count columns from 0 with last included; subtracting 255 gives x.
    for (int32_t i = first; i <= last; i++)
        color_match_column(static_cast<color_match_build *>(data), i - 255);
    return 0;
}

} // namespace

void build_color_match_tables(color_match_tables *tables, double strength, int n, const int (*reference_colors)[3],
                              const int (*measured_colors)[3], const double *density_changes)
{
    // Turns 1/255 decades into multipliers: index 0 gives 0.1, 255 gives 1 and 510 gives 10. This
    // comes before the return below, so the factors are filled even without maps.
    for (int k = 0; k < opponent_span; k++)
        tables->density_factors[k] = std::exp((k - 255) * std::log(10.0) / 255.0);
    if (!tables->chroma_map)
        return;
    // Four arrays of 256 doubles take 8 KB, so the job lives on the heap. It must last through the
    // run and through the plain loop that computes all columns again if the run reports a nonzero
    // result.
    auto job = std::make_unique<color_match_build>();
    job->tables = tables;
    job->strength = strength;
    job->n = std::clamp(n, 0, color_match_max_pairs);
    job->density_changes = density_changes;
    for (int i = 0; i < job->n; i++)
    {
        int x, y;
        rgb_to_opponent(reference_colors[i][0], reference_colors[i][1], reference_colors[i][2], &x, &y);
        job->rx[i] = x / 255.0, job->ry[i] = y / 255.0;
        rgb_to_opponent(measured_colors[i][0], measured_colors[i][1], measured_colors[i][2], &x, &y);
        job->mx[i] = x / 255.0, job->my[i] = y / 255.0;
    }
    // Each column is one band's alone: the tables are the same at any thread count.
    if (run_rows(get_processor_count(), color_match_columns, u"Match Reference", 1, opponent_span, opponent_span, true,
                 false, false, job.get()))
        for (int x = -255; x <= 255; x++)
            color_match_column(job.get(), x);
}

namespace
{

// The full-brightness colour of the cell of a colour scaled to full brightness, and its
// density change.
inline void color_match_lookup(const color_match_tables *t, int r8, int g8, int b8, int *f, int *d)
{
    const auto &row = full_brightness_rows[size_t(std::max({r8, g8, b8}))];
    const int nr = row[size_t(r8)], ng = row[size_t(g8)], nb = row[size_t(b8)];
    const int x = ng - nb, y = nr - ((ng + nb) >> 1);
    const size_t cell = size_t(x + 255) * opponent_span + size_t(y + 255);
    const uint32_t packed = uint32_t(t->chroma_map[cell]);
    const int X = int16_t(packed & 0xFFFF), Y = int16_t(packed >> 16);
    // Inverts x = g - b, y = r - (g + b) / 2 for a colour whose largest component is 255; the
    // branches pick red, green or blue as that component. X = 100, Y = 0 gives h = 50 and the
    // green branch: 205, 255, 155.
    const int h = X / 2;
    if ((X >= 0 && Y >= h) || (X < 0 && Y >= -h))
        f[0] = 255, f[1] = clamp_u8(255 - Y + h), f[2] = clamp_u8(255 - Y - h);
    else if (X >= 0)
        f[0] = clamp_u8(255 + Y - h), f[1] = 255, f[2] = clamp_u8(255 - X);
    else
        f[0] = clamp_u8(255 + Y + h), f[1] = clamp_u8(255 + X), f[2] = 255;
    *d = t->density_map[cell];
}

} // namespace

void apply_color_match8(const color_match_tables *tables, int r, int g, int b, int *r_out, int *g_out, int *b_out)
{
    int f[3], d;
    color_match_lookup(tables, r, g, b, f, &d);
    int m = std::max({r, g, b});
    if (d != 0)
        m = clamp_u8(round_to_int(m * tables->density_factors[d + 255]));
    const auto &p = product_table[size_t(m)];
    *r_out = p[size_t(f[0])], *g_out = p[size_t(f[1])], *b_out = p[size_t(f[2])];
}

// Hue and saturation are looked up with 8-bit precision, while the brightness m keeps its 16 bits.
// The products fit an int: 65535 * 255 is 16711425.
void apply_color_match16(const color_match_tables *tables, int r, int g, int b, int *r_out, int *g_out, int *b_out)
{
    int f[3], d;
    color_match_lookup(tables, bit_depth_16_to_8[size_t(r)], bit_depth_16_to_8[size_t(g)], bit_depth_16_to_8[size_t(b)],
                       f, &d);
    int m = std::max({r, g, b});
    if (d != 0)
        m = clamp_u16(round_to_int(m * tables->density_factors[d + 255]));
    *r_out = m * f[0] / 255, *g_out = m * f[1] / 255, *b_out = m * f[2] / 255;
}
