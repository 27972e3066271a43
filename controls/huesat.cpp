/*
 * Turns a list of coloured control points into a 511 by 511 table of signed weights and applies
 * that table to pixel values. The points come from the defaults or from a text form, whose
 * formatter and parser must agree on the order of the tokens. create_huesat_evaluator copies the
 * points, allocates the rows and fills them; the apply functions then need one lookup per call and
 * no distance calculation. The bool functions here return true on failure.
 */
#include "controls/huesat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "controls/opponent_plane.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "image/bit_depth.h"
#include "image/pixel_primitives.h"

namespace
{

// White at the centre of the plane, then red, yellow, green, cyan, blue and magenta in hue order
// around its edge.
const int default_colors[7][3] = {{255, 255, 255}, {255, 0, 0}, {255, 255, 0}, {0, 255, 0},
                                  {0, 255, 255},   {0, 0, 255}, {255, 0, 255}};

// Bounds that keep the weighted sums finite; the control stays far inside them.
constexpr double max_weight = 1.0e6;
// The closest two distinct points get is 1 / 255, so a term is at most 1e6 * 65025 * 1000, and 256
// of them add up to about 1.7e16, far within a double.
constexpr double max_brightness = 1000.0;

// The table index of a colour scaled to full brightness, black taken as white.
inline int16_t huesat_look_up(int16_t *const *table, int r, int g, int b)
{
    const int m = std::max({r, g, b});
    if (m <= 0)
        r = g = b = 255;
    else if (m < 255)
    {
        r = r * 255 / m;
        g = g * 255 / m;
        b = b * 255 / m;
    }
    // Scaling comes first because the table describes full-brightness colours. For (100, 50, 0)
    // the scaled colour is (255, 127, 0), so the row is 127 + 255 = 382 and the column 255 - 63 +
    // 255 = 447.
    return table[g - b + 255][r - (g + b) / 2 + 255];
}

} // namespace

void init_default_huesat_points(huesat_points *points, int mode)
{
    points->mode = mode;
    points->selected = -1;
    points->count = 7;
    for (int i = 0; i < 7; i++)
    {
        for (int c = 0; c < 3; c++)
            points->color[i][c] = default_colors[i][c];
        points->weight[i] = 1.0;
        points->brightness[i] = 0.0;
    }
    // The old range[0] is read here, so the caller must set it before the call: -1 survives as the
    // mark for no range slider, and another value gives the full range.
    if (points->range[0] != -1)
    {
        points->range[0] = 0;
        points->range[1] = 10008;
        points->range[2] = 0;
        points->range[3] = 10008;
    }
}

int format_huesat_points(char16_t *text, size_t size, const huesat_points *points)
{
    int length = format_text(text, size, u"%d %d %d %d %d %d %d", points->mode, points->selected, points->count,
                             points->range[0], points->range[1], points->range[2], points->range[3]);
    const int n = std::clamp(points->count, 0, 256);
    for (int i = 0; i < n; i++)
    {
        // Red sits in the low byte, so pure red is written as ff and pure blue as ff0000; the
        // parser unpacks in the same order.
        const int color =
            (points->color[i][0] & 0xFF) | (points->color[i][1] & 0xFF) << 8 | (points->color[i][2] & 0xFF) << 16;
        length += format_text(text + length, size - length, u" %x %4zf %4zf", color, points->weight[i],
                              points->brightness[i]);
    }
    return length;
}

bool parse_huesat_points_arg(int count, const char16_t *const *tokens, const char16_t *key, huesat_points *points,
                             int version)
{
    int pos;
    if (find_arg(count, tokens, key, &pos))
        return true;
    // All values go into a copy, which replaces the record only after the last check. For version
    // 0 the copy keeps the record's present range.
    huesat_points parsed = *points;
    const int head = version > 0 ? 7 : 3;
    if (count - pos < head)
        return true;
    if (parse_int(tokens[pos], &parsed.mode) || parse_int(tokens[pos + 1], &parsed.selected) ||
        parse_int(tokens[pos + 2], &parsed.count))
        return true;
    if (version > 0)
    {
        for (int i = 0; i < 4; i++)
        {
            if (parse_int(tokens[pos + 3 + i], &parsed.range[i]))
                return true;
        }
    }
    pos += head;
    // Checked before the loop, since count bounds the array indices. With a count of 0 the only
    // selection accepted is -1.
    if (parsed.count < 0 || parsed.count > 256 || parsed.selected < -1 || parsed.selected >= parsed.count)
        return true;
    if (count - pos < 3 * parsed.count)
        return true;
    for (int i = 0; i < parsed.count; i++, pos += 3)
    {
        uint32_t color;
        double &weight = parsed.weight[i];
        double &brightness = parsed.brightness[i];
        if (parse_hex(tokens[pos], &color) || parse_double(tokens[pos + 1], &weight) ||
            parse_double(tokens[pos + 2], &brightness))
            return true;
        // The comparisons are written as negated passes so that NaN, which fails every comparison,
        // is rejected as well.
        if (!(weight >= 0.0 && weight <= max_weight) || !(std::fabs(brightness) <= max_brightness))
            return true;
        parsed.color[i][0] = int(color & 0xFF);
        parsed.color[i][1] = int(color >> 8 & 0xFF);
        parsed.color[i][2] = int(color >> 16 & 0xFF);
    }
    *points = parsed;
    return false;
}

void build_huesat_table(int16_t *const *table, const huesat_points *points)
{
    const int n = std::clamp(points->count, 0, 256);
    double px[256], py[256], weight[256], brightness[256];
    for (int k = 0; k < n; k++)
    {
        int ox, oy;
        rgb_to_opponent(points->color[k][0], points->color[k][1], points->color[k][2], &ox, &oy);
        px[k] = ox / 255.0;
        py[k] = oy / 255.0;
        // Records made in code are held to the parser's bounds, so that no sum overflows.
        weight[k] = std::isfinite(points->weight[k]) ? std::clamp(points->weight[k], 0.0, max_weight) : 0.0;
        brightness[k] = std::isfinite(points->brightness[k])
                            ? std::clamp(points->brightness[k], -max_brightness, max_brightness)
                            : 0.0;
    }
    for (int x = -255; x <= 255; x++)
    {
        int16_t *row = table[x + 255];
        for (int y = -255; y <= 255; y++)
        {
            int r, g, b;
            // Positions that correspond to no colour get weight 0.
            if (opponent_to_rgb(x, y, &r, &g, &b) > 0)
            {
                row[y + 255] = 0;
                continue;
            }
            const double qx = x / 255.0, qy = y / 255.0;
            double sum = 0.0, total = 0.0, result = 0.0;
            bool hit = false;
            for (int k = 0; k < n; k++)
            {
                const double dx = px[k] - qx, dy = py[k] - qy;
                const double d2 = dx * dx + dy * dy;
                // A plane point that coincides with a control point takes its brightness outright,
                // whatever its weight, and avoids a division by zero. Among duplicates the first
                // in the list wins.
                if (d2 == 0.0)
                {
                    result = brightness[k];
                    hit = true;
                    break;
                }
                // The influence falls with the squared distance. Two points of weight 1, with
                // brightness 1 at squared distance 0.25 and brightness 0 at 1, give (4 * 1 + 1 *
                // 0) / 5 = 0.8, stored as 24000.
                const double w = weight[k] / d2;
                sum += w * brightness[k];
                total += w;
            }
            // The total is zero with no points or when all weights are zero; the colour is then
            // left unchanged.
            if (!hit)
                result = total != 0.0 ? sum / total : 0.0;
            // Brightness beyond 1 either way saturates here, which also keeps the value within
            // int16_t.
            const double scaled = std::clamp(result * 30000.0, -30000.0, 30000.0);
            row[y + 255] = int16_t(round_to_int(scaled));
        }
    }
}

bool alloc_huesat_table(huesat_evaluator *evaluator)
{
    // The pointers are cleared first because the memory is uninitialised and a failure halfway
    // frees all 511 entries.
    for (int i = 0; i < 511; i++)
        evaluator->table[i] = nullptr;
    for (int i = 0; i < 511; i++)
    {
        evaluator->table[i] = static_cast<int16_t *>(std::malloc(511 * sizeof(int16_t)));
        if (!evaluator->table[i])
        {
            free_huesat_table(evaluator);
            return true;
        }
    }
    return false;
}

void free_huesat_table(huesat_evaluator *evaluator)
{
    for (int i = 0; i < 511; i++)
    {
        std::free(evaluator->table[i]);
        evaluator->table[i] = nullptr;
    }
}

huesat_evaluator *create_huesat_evaluator(int16_t *const **table, const huesat_points *points)
{
    auto *evaluator = static_cast<huesat_evaluator *>(std::malloc(sizeof(huesat_evaluator)));
    if (!evaluator)
        return nullptr;
    // The table pointer handed out refers to the array inside the evaluator, so it is valid until
    // free_huesat_evaluator. On failure *table is not written.
    evaluator->points = *points;
    if (alloc_huesat_table(evaluator))
    {
        std::free(evaluator);
        return nullptr;
    }
    build_huesat_table(evaluator->table, &evaluator->points);
    if (table)
        *table = evaluator->table;
    return evaluator;
}

void free_huesat_evaluator(huesat_evaluator *evaluator)
{
    if (!evaluator)
        return;
    free_huesat_table(evaluator);
    std::free(evaluator);
}

int apply_huesat_table8(int16_t *const *table, int r, int g, int b, int v, const uint8_t *levels)
{
    r = std::clamp(r, 0, 255);
    g = std::clamp(g, 0, 255);
    b = std::clamp(b, 0, 255);
    const int m = std::max({r, g, b});
    const int w = huesat_look_up(table, r, g, b);
    // Tested before v is clamped, since clamping would turn the special -1 into 0. A weight of
    // -15000 returns -127.
    if (v == -1)
        return w * 255 / 30000;
    v = std::clamp(v, 0, 255);
    if (w != 0)
    {
        // d is the distance left to white or to black, so the result cannot pass either end. With
        // v = 100, weight 15000 gives 100 + 155 / 2 = 177 and weight -15000 gives 50.
        const int d = w <= 0 ? v : 255 - v;
        v = std::clamp(v + d * w / 30000, 0, 255);
    }
    if (levels)
        return product_table[size_t(v)][levels[m]];
    return v;
}

int apply_huesat_table16(int16_t *const *table, int r, int g, int b, int v, const uint16_t *levels)
{
    r = std::clamp(r, 0, 65535);
    g = std::clamp(g, 0, 65535);
    b = std::clamp(b, 0, 65535);
    const int m = std::max({r, g, b});
    // The table resolves 8-bit colours only, so the channels are reduced for the lookup while v
    // keeps its 16 bits.
    const int w =
        huesat_look_up(table, bit_depth_16_to_8[size_t(r)], bit_depth_16_to_8[size_t(g)], bit_depth_16_to_8[size_t(b)]);
    // The largest product, 30000 * 65535 = 1966050000, still fits a 32-bit int.
    if (v == -1)
        return w * 65535 / 30000;
    v = std::clamp(v, 0, 65535);
    if (w != 0)
    {
        const int64_t d = w <= 0 ? v : 65535 - v;
        v = int(std::clamp<int64_t>(v + d * w / 30000, 0, 65535));
    }
    if (levels)
        return round_to_int(double(levels[m]) * v / 65535.0);
    return v;
}
