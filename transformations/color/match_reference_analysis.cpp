/*
 * Turns a photographed colour target into correction data. An analyze_* call picks a layout by
 * target type; each patch is then sampled in the reference image, and the colour it should have is
 * computed from Lab values or, for the Q-13, from density steps. Uneven patches stop the work
 * first, then gray patches that give no usable curve. Colour patches come last because they are
 * compared after passing through the fitted gray curves. Results and status text collect in
 * match_analysis, whose xyz_to_rgb and gamma must already be filled by compute_xyz_to_rgb_matrix
 * before any analysis runs.
 */
#include "transformations/color/match_reference_analysis.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "color/color_math.h"
#include "color/profile_reader.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "image/bit_depth.h"
#include "image/point_samplers.h"

namespace
{

// ---- targets ---------------------------------------------------------------------------------

constexpr double checker_u[] = {0.075, 0.245, 0.415, 0.585, 0.755, 0.925};
// Each v is 1 minus the distance from the top, because v grows upward from the bottom edge. Row 0
// is therefore the top row of the target: 1 - 0.113 = 0.887.
constexpr double checker_v[] = {1 - 0.113, 1 - 0.371, 1 - 0.629, 1 - 0.887};
constexpr int checker_grays[] = {19, 20, 21, 22, 23, 24};
// Patch 1 is in neither the gray nor the colour list, so it must pass the uniformity check but
// shapes neither the curves nor the match tables. The same holds for patch 24 of the SpyderCheckr
// 24 and patch 48 of the 48.
constexpr int checker_colors[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

constexpr double q13_u[] = {0.025, 0.075, 0.125, 0.175, 0.225, 0.275, 0.325, 0.375, 0.425, 0.475,
                            0.525, 0.575, 0.625, 0.675, 0.725, 0.775, 0.825, 0.875, 0.925, 0.975};
constexpr double q13_v[] = {1 - 0.792};
constexpr int q13_grays[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

constexpr double spyder24_u[] = {0.138, 0.379, 0.621, 0.862};
constexpr double spyder_v[] = {1 - 0.093, 1 - 0.256, 1 - 0.419, 1 - 0.581, 1 - 0.744, 1 - 0.907};
constexpr int spyder24_grays[] = {1, 2, 3, 4, 5, 6};
constexpr int spyder24_colors[] = {7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};

constexpr double spyder48_u[] = {0.06, 0.164, 0.269, 0.373, 0.627, 0.731, 0.836, 0.94};
// Two gray ramps, patches 19 to 24 and 25 to 30, are interleaved by lightness: L* runs 96.04 (25),
// 92.72 (19), 88.85 (20), 80.44 (26) and so on down. fit_gray_curves depends on this
// lightest-first order.
constexpr int spyder48_grays[] = {25, 19, 20, 26, 21, 27, 22, 28, 23, 29, 24, 30};
constexpr int spyder48_colors[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                                   31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47};

// Indexed by target type. Types 0 and 1 share one geometry and differ only in their Lab table. The
// counts are written by hand and must equal the lengths of the arrays beside them.
const target_layout target_layouts[5] = {
    {6, 4, checker_u, checker_v, 0.0374, 0.0566, false, checker_grays, 6, checker_colors, 17},
    {6, 4, checker_u, checker_v, 0.0374, 0.0566, false, checker_grays, 6, checker_colors, 17},
    {20, 1, q13_u, q13_v, 0.01, 0.1, false, q13_grays, 20, nullptr, 0},
    {4, 6, spyder24_u, spyder_v, 0.052, 0.035, true, spyder24_grays, 6, spyder24_colors, 17},
    {8, 6, spyder48_u, spyder_v, 0.022, 0.035, true, spyder48_grays, 12, spyder48_colors, 35},
};

// Row k holds patch number k + 1, the same indexing analyze_layout uses for its measured and
// wanted arrays.
constexpr double checker_older_lab[24][3] = {
    {37.986, 13.555, 14.059},  {65.711, 18.13, 17.81},     {49.927, -4.88, -21.905},  {43.139, -13.095, 21.905},
    {55.112, 8.844, -25.399},  {70.719, -33.397, -0.199},  {62.661, 36.067, 57.096},  {40.02, 10.41, -45.964},
    {51.124, 48.239, 16.248},  {30.325, 22.976, -21.587},  {72.532, -23.709, 57.255}, {71.941, 19.363, 67.857},
    {28.778, 14.179, -50.297}, {55.261, -38.342, 31.37},   {42.101, 53.378, 28.19},   {81.733, 4.039, 79.819},
    {51.935, 49.986, -14.574}, {51.038, -28.631, -28.638}, {96.539, -0.425, 1.186},   {81.257, -0.638, -0.335},
    {66.766, -0.734, -0.504},  {50.867, -0.153, -0.27},    {35.656, -0.421, -1.231},  {20.461, -0.079, -0.973},
};

constexpr double checker_newer_lab[24][3] = {
    {37.54, 14.37, 14.92},  {64.66, 19.27, 17.5},    {49.32, -3.82, -22.54}, {43.46, -12.74, 22.72},
    {54.94, 9.61, -24.79},  {70.48, -32.26, -0.37},  {62.73, 35.83, 56.5},   {39.43, 10.75, -45.17},
    {50.57, 48.64, 16.67},  {30.1, 22.54, -20.87},   {71.77, -24.13, 58.19}, {71.51, 18.24, 67.37},
    {28.37, 15.42, -49.8},  {54.38, -39.72, 32.27},  {42.43, 51.05, 28.62},  {81.8, 2.67, 80.41},
    {50.63, 51.28, -14.12}, {49.57, -29.71, -28.32}, {95.19, -1.03, 2.93},   {81.29, -0.57, 0.44},
    {66.89, -0.75, -0.06},  {50.76, -0.13, 0.14},    {35.63, -0.46, -0.48},  {20.64, 0.07, -0.46},
};

// The 24 values are shared: they are the whole 24-patch table and also the second half of the
// 48-patch table, where patch k becomes patch k + 24.
#define SPYDER24_LAB                                                                                                   \
    {96.04, 2.16, 2.6}, {80.44, 1.17, 2.05}, {65.52, 0.69, 1.86}, {49.62, 0.58, 1.56}, {33.55, 0.35, 1.4},             \
        {16.91, 1.43, -0.81}, {47.12, -32.52, -28.75}, {50.49, 53.45, -13.55}, {83.61, 3.36, 87.02},                   \
        {41.05, 60.75, 31.17}, {54.14, -40.76, 34.75}, {24.75, 13.78, -49.48}, {60.94, 38.21, 61.31},                  \
        {37.8, 7.3, -43.04}, {49.81, 48.5, 15.76}, {28.88, 19.36, -24.48}, {72.45, -23.57, 60.47},                     \
        {71.65, 23.74, 72.28}, {70.19, -31.85, 1.98}, {54.38, 8.84, -25.71}, {42.03, -15.78, 22.93},                   \
        {48.82, -5.11, -23.08}, {65.1, 18.14, 18.68},                                                                  \
    {                                                                                                                  \
        36.13, 14.15, 15.78                                                                                            \
    }

constexpr double spyder24_lab[24][3] = {SPYDER24_LAB};

constexpr double spyder48_lab[48][3] = {
    {61.35, 34.81, 18.38}, {75.5, 5.84, 50.42},  {66.82, -25.06, 23.47}, {60.53, -22.62, -20.4}, {59.66, -2.03, -28.46},
    {59.15, 30.83, -5.72}, {82.68, 5.03, 3.02},  {82.25, -2.42, 3.78},   {82.29, 2.2, -2.04},    {24.89, 4.43, 0.78},
    {25.16, -3.88, 2.13},  {26.13, 2.61, -5.03}, {85.42, 9.41, 14.49},   {74.28, 9.05, 27.21},   {64.57, 12.39, 37.24},
    {44.49, 17.23, 26.24}, {25.29, 7.95, 8.87},  {22.67, 2.11, -1.1},    {92.72, 1.89, 2.76},    {88.85, 1.59, 2.27},
    {73.42, 0.99, 1.89},   {57.15, 0.57, 1.19},  {41.57, 0.24, 1.45},    {25.65, 1.24, 0.05},    SPYDER24_LAB,
};
#undef SPYDER24_LAB

// Both layouts numbered by column have 6 rows, hence the fixed 6. On the 48-patch target, column
// 3, row 1 gives 6 * 3 + 1 + 1 = 20; on the ColorChecker, column 0, row 3 gives 6 * 3 + 0 + 1 =
// 19, its first gray.
int patch_number(const target_layout &t, int column, int row)
{
    return t.column_major ? 6 * column + row + 1 : t.columns * row + column + 1;
}

} // namespace

const target_layout &get_target_layout(int target_type)
{
    // Clamping keeps the index inside the table: -1 yields layout 0 and 9 yields layout 4.
    return target_layouts[std::clamp(target_type, 0, 4)];
}

// Null for the Q-13 and for unknown types; analyze_layout takes null as the sign to derive the
// wanted values from density steps.
const double (*get_target_lab(int target_type))[3]
{
    switch (target_type)
    {
    case 0: return checker_older_lab;
    case 1: return checker_newer_lab;
    case 3: return spyder24_lab;
    case 4: return spyder48_lab;
    default: return nullptr;
    }
}

// ---- wanted colours --------------------------------------------------------------------------

void compute_xyz_to_rgb_matrix(match_analysis *state, const uint8_t *profile, int32_t profile_size)
{
    profile_primaries p{};
    get_profile_primaries(profile, profile_size, &p);
    double gamma = default_profile_gamma;
    // A nonzero return means the gamma could not be read. The negated comparison also rejects NaN,
    // so reference_to_rgb can divide by state->gamma.
    if (get_profile_gamma(profile, profile_size, &gamma) || !(gamma > 0))
        gamma = default_profile_gamma;
    state->gamma = gamma;
    double P[3][3], Q[3][3];
    const double *colorants[3] = {p.red, p.green, p.blue};
    for (int k = 0; k < 3; k++)
    {
        // Each colorant is reduced to chromaticities that sum to 1, which drops its brightness;
        // the white point restores the balance below. A colorant summing to zero becomes a zero
        // column.
        const double sum = colorants[k][0] + colorants[k][1] + colorants[k][2];
        for (int i = 0; i < 3; i++)
            P[i][k] = sum != 0 ? colorants[k][i] / sum : 0;
    }
    // A true return means the matrix has no inverse; the identity then stands in, so later
    // conversions still have defined coefficients.
    if (invert_matrix3(P, Q))
    {
        for (int i = 0; i < 9; i++)
            state->xyz_to_rgb[i] = i % 4 == 0 ? 1 : 0;
        return;
    }
    for (int i = 0; i < 3; i++)
    {
        // S is what row i gives for the profile's white. Dividing the row by S makes white come
        // out as exactly 1 in that channel, so white maps to R = G = B = 1.
        const double S = Q[i][0] * p.white[0] + Q[i][1] * p.white[1] + Q[i][2] * p.white[2];
        for (int k = 0; k < 3; k++)
            state->xyz_to_rgb[3 * i + k] = S != 0 ? Q[i][k] / S : 0;
    }
}

// Converts one Lab colour to 8-bit RGB in the profile's space, with the density range stretched to
// 0..255. Reads xyz_to_rgb and gamma from the state, so compute_xyz_to_rgb_matrix has to run
// first.
void reference_to_rgb(const match_analysis *state, const match_reference_settings *s, double l, double a, double b,
                      int *r, int *g, int *bl)
{
    double X, Y, Z;
    lab_to_xyz(l, a, b, &X, &Y, &Z);
    const double sum = X + Y + Z;
    double xyz[3] = {0, 0, 0};
    if (sum > 0 && Y > 0)
    {
        // The detour over x and y works out to X / 100, Y / 100 and Z / 100. The guard above
        // avoids dividing by zero and leaves black at 0, 0, 0.
        const double x = X / sum, y = Y / sum, Yn = Y / 100;
        xyz[0] = Yn * x / y, xyz[1] = Yn, xyz[2] = (1 - x - y) * Yn / y;
    }
    // A density D corresponds to a linear value of 10^-D, so e is the level that becomes 0 and f
    // the level that becomes 1. The documented ranges keep f above e.
    const double e = std::pow(10.0, -s->black_density), f = std::pow(10.0, -s->white_density);
    int out[3];
    for (int i = 0; i < 3; i++)
    {
        double c = state->xyz_to_rgb[3 * i] * xyz[0] + state->xyz_to_rgb[3 * i + 1] * xyz[1] +
                   state->xyz_to_rgb[3 * i + 2] * xyz[2];
        // With densities 2 and 0, e = 0.01 and f = 1, so c = 0.505 becomes 0.495 / 0.99 = 0.5. At
        // gamma 2.2 that is stored as 186. Clamping first keeps pow from seeing a negative base.
        c = std::clamp((c - e) / (f - e), 0.0, 1.0);
        out[i] = round_to_int(255 * std::pow(c, 1 / state->gamma));
    }
    *r = out[0], *g = out[1], *bl = out[2];
}

// ---- measuring -------------------------------------------------------------------------------

void measure_patch(const match_reference_settings *s, const pixel_buffer *reference, double u, double v, double half_u,
                   double half_v, int *r, int *g, int *b, int *spread)
{
    const double w1 = reference->width - 1, h1 = reference->height - 1;
    int64_t sum[3] = {};
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    int counted = 0;
    // An 11 by 11 grid covers the patch from -half to +half around its centre, up to 121 samples.
    for (int i = -5; i <= 5; i++)
        for (int k = -5; k <= 5; k++)
        {
            const double pu = u + k * half_u / 5, pv = v + i * half_v / 5;
            // Bilinear placement in the quadrilateral: a runs from corner 0 to corner 3 along the
            // v = 0 edge, b from corner 1 to corner 2 along v = 1, and pv moves between them. The
            // corner order in cx and cy must match this.
            const double ax = s->cx[0] + (s->cx[3] - s->cx[0]) * pu, ay = s->cy[0] + (s->cy[3] - s->cy[0]) * pu;
            const double bx = s->cx[1] + (s->cx[2] - s->cx[1]) * pu, by = s->cy[1] + (s->cy[2] - s->cy[1]) * pu;
            const double x = (ax + (bx - ax) * pv) * w1, y = (ay + (by - ay) * pv) * h1;
            // Samples outside the image are skipped rather than clamped, so edge pixels are not
            // counted repeatedly. Written as a negation, the test also drops NaN coordinates.
            if (!(x > 0 && x <= w1 && y > 0 && y <= h1))
                continue;
            int c[3] = {0, 0, 0};
            if (reference->type == pixel_type_rgb24)
                sample_rgb24(reference, x, y, &c[0], &c[1], &c[2], 0, 0, 0);
            else if (reference->type == pixel_type_rgb48)
            {
                // Samples are brought to 8 bits before summing, so the averages and the spread
                // limit mean the same at both depths.
                sample_rgb48(reference, x, y, &c[0], &c[1], &c[2], 0, 0, 0);
                for (int &value : c)
                    value = bit_depth_16_to_8[size_t(value)];
            }
            for (int j = 0; j < 3; j++)
                sum[j] += c[j], lo[j] = std::min(lo[j], c[j]), hi[j] = std::max(hi[j], c[j]);
            counted++;
        }
    // With the whole patch outside the image there is nothing to average. A spread of 1000, above
    // the 765 that real samples can reach, makes check_patch_uniformity report the patch.
    if (!counted)
    {
        *r = *g = *b = 0;
        *spread = 1000;
        return;
    }
    *r = int(sum[0] / counted), *g = int(sum[1] / counted), *b = int(sum[2] / counted);
    *spread = hi[0] - lo[0] + hi[1] - lo[1] + hi[2] - lo[2];
}

bool check_patch_uniformity(match_analysis *state, const int *spreads, int n)
{
    int failing[64], count = 0;
    // The spread adds the ranges of all three channels, so ranges of 20, 20 and 20 still pass and
    // one more level fails. Numbers are stored from 1, as printed on the status line.
    for (int i = 0; i < n; i++)
        if (spreads[i] > 60 && count < 64)
            failing[count++] = i + 1;
    if (!count)
    {
        format_text(state->status, u"All patches OK");
        return false;
    }
    std::u16string text = count == 1 ? u"Non-uniform patch:" : u"Non-uniform patches:";
    // At most five numbers are listed: failures at 3, 7, 9, 12, 20 and 22 read "Non-uniform
    // patches: 3, 7, 9, 12, 20...".
    for (int i = 0; i < count && i < 5; i++)
    {
        char16_t number[16];
        format_text(number, i == 0 ? u" %d" : u", %d", failing[i]);
        text += number;
    }
    if (count > 5)
        text += u"...";
    format_text(state->status, u"%s", text.c_str());
    return true;
}

// ---- curves ----------------------------------------------------------------------------------

bool fit_gray_curves(match_analysis *state, const int (*measured)[3], const int (*wanted)[3], int n)
{
    bool failed = false;
    for (int c = 0; c < 3; c++)
    {
        curve_record &curve = state->curve_points[c];
        curve.count = 0;
        curve.style = 2;
        // Accepts a point only if its x lies beyond the last one kept, so x stays strictly rising.
        // Of two patches measured alike, the darker one, appended first, wins.
        auto append = [&curve](int x, int y)
        {
            if (curve.count < 256 && (curve.count == 0 || x > curve.x[curve.count - 1]))
            {
                curve.x[curve.count] = std::clamp(x, 0, 255);
                curve.y[curve.count] = std::clamp(y, 0, 255);
                curve.count++;
            }
        };
        if (n >= 2)
        {
            const double x1 = measured[n - 2][c], y1 = wanted[n - 2][c];
            const double x2 = measured[n - 1][c], y2 = wanted[n - 1][c];
            // When the darkest patch is already at 0 on either axis there is no dark end left to
            // extend; equal x values would give no slope.
            if (x2 != 0 && y2 != 0 && x2 != x1)
            {
                // Extends the line through the two darkest patches to x = 0. With (40, 30) and
                // (20, 10) that gives y = -10, below range, so the point where the line meets y =
                // 0 is used instead: (10, 0).
                const int y0 = round_to_int(y1 - x1 * (y2 - y1) / (x2 - x1));
                if (y0 >= 0)
                    append(0, y0);
                else if (y2 != y1)
                    append(round_to_int(x1 - y1 * (x2 - x1) / (y2 - y1)), 0);
            }
        }
        for (int i = n - 1; i >= 0; i--)
            append(measured[i][c], wanted[i][c]);
        if (n >= 2)
        {
            const double x1 = measured[0][c], y1 = wanted[0][c];
            const double x2 = measured[1][c], y2 = wanted[1][c];
            if (x1 < 255 && y1 < 255 && x2 != x1)
            {
                // The same at the light end. With (230, 240) and (190, 200) the line reaches 265
                // at x = 255, so the curve is closed at (245, 255) instead.
                const int y255 = round_to_int(y1 + (255 - x1) * (y2 - y1) / (x2 - x1));
                if (y255 <= 255)
                    append(255, y255);
                else if (y2 != y1)
                    append(round_to_int(x1 + (255 - y1) * (x2 - x1) / (y2 - y1)), 255);
            }
        }
        // A curve needs two points; fewer means the gray patches did not rise.
        if (curve.count < 2)
        {
            // The identity curve keeps the tables below well defined, and the remaining channels
            // are still fitted, though the function reports failure.
            failed = true;
            set_identity_curve(&curve);
        }
        compute_curve_lut8(&curve, state->curve_lut8[c]);
        compute_curve_lut16(&curve, state->curve_lut16[c], false);
    }
    state->curves.colorspace = 2;
    state->curves.curve1 = state->curve_points[0];
    state->curves.curve2 = state->curve_points[1];
    state->curves.curve3 = state->curve_points[2];
    if (failed)
        format_text(state->status, u"The gray patches do not rise from dark to light");
    return failed;
}

// ---- analysis --------------------------------------------------------------------------------

namespace
{

bool analyze_layout(const pixel_buffer *reference, match_analysis *state, const match_reference_settings *s,
                    int target_type)
{
    const target_layout &t = get_target_layout(target_type);
    const double(*lab)[3] = get_target_lab(target_type);
    const int n = t.columns * t.rows;
    // 48 is the largest patch count, 8 by 6; the gray arrays further down hold 20 for the Q-13.
    int measured[48][3], wanted[48][3], spreads[48];
    const double e = std::pow(10.0, -s->black_density), f = std::pow(10.0, -s->white_density);
    for (int row = 0; row < t.rows; row++)
        for (int column = 0; column < t.columns; column++)
        {
            const int k = patch_number(t, column, row) - 1;
            int *m = measured[k];
            measure_patch(s, reference, t.u[column], t.v[row], t.half_u, t.half_v, &m[0], &m[1], &m[2], &spreads[k]);
            if (lab)
                reference_to_rgb(state, s, lab[k][0], lab[k][1], lab[k][2], &wanted[k][0], &wanted[k][1],
                                 &wanted[k][2]);
            else
            {
                // Without Lab values, each step is taken as 0.1 denser than the one before. Patch
                // 11 (k = 10) is 10^-1 = 0.1; with e = 0.01, f = 1 and gamma 2.2 it is wanted at
                // 86.
                const double c = std::clamp((std::pow(10.0, -0.1 * k) - e) / (f - e), 0.0, 1.0);
                wanted[k][0] = wanted[k][1] = wanted[k][2] = round_to_int(255 * std::pow(c, 1 / state->gamma));
            }
        }
    if (check_patch_uniformity(state, spreads, n))
        return true;
    int gray_measured[20][3], gray_wanted[20][3];
    for (int i = 0; i < t.gray_count; i++)
        for (int c = 0; c < 3; c++)
            gray_measured[i][c] = measured[t.grays[i] - 1][c], gray_wanted[i][c] = wanted[t.grays[i] - 1][c];
    if (fit_gray_curves(state, gray_measured, gray_wanted, t.gray_count))
        return true;
    // Gray-only targets end here with the curves alone; pair_count and match_tables are not
    // written.
    if (!t.color_count)
        return false;
    int pairs = 0;
    for (int i = 0; i < t.color_count; i++, pairs++)
    {
        const int k = t.colors[i] - 1;
        int through[3];
        // The gray curves are applied first, so the colour tables only have to correct what the
        // curves leave over.
        for (int c = 0; c < 3; c++)
            through[c] = state->curve_lut8[c][measured[k][c]];
        const int em = std::max({through[0], through[1], through[2]});
        const int tw = std::max({wanted[k][0], wanted[k][1], wanted[k][2]});
        for (int c = 0; c < 3; c++)
        {
            // Scaling the largest channel to 255 separates hue and saturation from brightness:
            // (100, 50, 25) becomes (255, 127, 63). Black has no ratio to keep and counts as
            // white.
            state->measured_colors[pairs][c] = em ? through[c] * 255 / em : 255;
            state->reference_colors[pairs][c] = tw ? wanted[k][c] * 255 / tw : 255;
        }
        double d = 0;
        // The brightness difference goes in separately as a log ratio: wanted 200 against 100
        // gives 0.301. The zero cases are taken out before the logarithm, and do_color 1 leaves d
        // at 0.
        if (s->do_color != 1 && em != tw)
            d = tw == 0 ? -1 : em == 0 ? 1 : std::clamp(std::log10(double(tw) / em), -1.0, 1.0);
        state->density_changes[pairs] = d;
    }
    // A final white-to-white pair with no density change is added, so the arrays need room for one
    // pair more than color_count.
    for (int c = 0; c < 3; c++)
        state->measured_colors[pairs][c] = state->reference_colors[pairs][c] = 255;
    state->density_changes[pairs++] = 0;
    state->pair_count = pairs;
    build_color_match_tables(&state->match_tables, 1.0, pairs, state->reference_colors, state->measured_colors,
                             state->density_changes);
    return false;
}

} // namespace

bool analyze_color_checker(const pixel_buffer *reference, match_analysis *state, const match_reference_settings *s,
                           int formulation)
{
    return analyze_layout(reference, state, s, formulation ? 1 : 0);
}

bool analyze_spydercheckr24(const pixel_buffer *reference, match_analysis *state, const match_reference_settings *s)
{
    return analyze_layout(reference, state, s, 3);
}

bool analyze_spydercheckr48(const pixel_buffer *reference, match_analysis *state, const match_reference_settings *s)
{
    return analyze_layout(reference, state, s, 4);
}

bool analyze_q13_gray_scale(const pixel_buffer *reference, match_analysis *state, const match_reference_settings *s)
{
    return analyze_layout(reference, state, s, 2);
}

// The analyses return true on failure, while analysis_ok means success, hence the negations on the
// way in and out.
bool analyze_target(const pixel_buffer *reference, match_analysis *state, const match_reference_settings *s)
{
    switch (s->target_type)
    {
    case 0:
    case 1: state->analysis_ok = !analyze_color_checker(reference, state, s, s->target_type); break;
    case 2: state->analysis_ok = !analyze_q13_gray_scale(reference, state, s); break;
    case 3: state->analysis_ok = !analyze_spydercheckr24(reference, state, s); break;
    case 4: state->analysis_ok = !analyze_spydercheckr48(reference, state, s); break;
    default: state->analysis_ok = false; return true;
    }
    return !state->analysis_ok;
}
