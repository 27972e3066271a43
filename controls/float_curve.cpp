/*
 * Checks, samples, prints and parses curves through up to 256 real points. Sampling validates the
 * record first and then evaluates it by style, as stairs, straight segments or a spline; parsing
 * fills a separate record and puts it through the same check before the caller's copy changes. No
 * state is kept between calls.
 */
#include "controls/float_curve.h"

#include <algorithm>
#include <cmath>

#include "foundation/args.h"
#include "foundation/curves.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"


void init_default_float_curve(float_curve_record *curve)
{
    curve->count = 2;
    curve->style = 2;
    curve->x[0] = 0.0;
    curve->y[0] = 0.0;
    curve->x[1] = 1.0;
    curve->y[1] = 1.0;
}

bool is_float_curve_valid(const float_curve_record *curve)
{
    if (curve->count < 2 || curve->count > 256)
        return false;
    for (int i = 0; i < curve->count; i++)
    {
        if (!std::isfinite(curve->x[i]) || !std::isfinite(curve->y[i]))
            return false;
        // Equal x values fail too, because the broken line divides by x[i + 1] - x[i].
        if (i > 0 && !(curve->x[i] > curve->x[i - 1]))
            return false;
    }
    return true;
}

void sample_float_curve(const float_curve_record *curve, double *values, int n)
{
    if (n <= 0)
        return;
    // A single sample sits at t = 0, which avoids dividing by zero.
    auto t_of = [n](int k) { return n > 1 ? double(k) / double(n - 1) : 0.0; };
    if (!is_float_curve_valid(curve))
    {
        for (int k = 0; k < n; k++)
            values[k] = t_of(k);
        return;
    }
    const int count = curve->count;
    const double *x = curve->x;
    const double *y = curve->y;
    if (curve->style == 0)
    {
        // The last point only ends the last stair.
        int s = 0;
        double next = 0.0, value = y[0];
        for (int k = 0; k < n; k++)
        {
            const double t = t_of(k);
            // With x at 0, 0.5, 1 and n = 3 the samples are y[0], y[1], y[1]: at t = 1, s has
            // already reached count - 1.
            if (next <= t && s < count - 1)
            {
                value = y[s];
                next = x[s + 1];
                s++;
            }
            values[k] = value;
        }
        return;
    }
    if (curve->style == 1)
    {
        int taken = 0, i = 0;
        double end = 0.0;
        for (int k = 0; k < n; k++)
        {
            const double t = t_of(k);
            // taken stops at count - 1, so i is at most count - 2 and i + 1 stays inside the
            // curve. Past the last point the last segment is extended.
            if (t >= end && taken < count - 1)
            {
                i = taken++;
                end = x[i + 1];
            }
            values[k] = (y[i + 1] - y[i]) * (t - x[i]) / (x[i + 1] - x[i]) + y[i];
        }
        return;
    }
    double tangents[256], work[256];
    sample_spline(count, x, y, tangents, work, values, n);
}

int format_float_curve(char16_t *text, size_t size, const float_curve_record *curve)
{
    // Bounds the reads of x and y, while the text still shows the stored count.
    const int n = std::clamp(curve->count, 0, 256);
    int length = format_text(text, size, u"%d %d", curve->count, curve->style);
    for (int i = 0; i < n; i++)
        length += format_text(text + length, size - length, u" %6f %6f", curve->x[i], curve->y[i]);
    return length;
}

// Returns true on failure. The tokens from pos on are count, style and then x y pairs, so a
// two-point curve needs six.
bool parse_float_curve_arg(int count, const char16_t *const *tokens, const char16_t *key, float_curve_record *curve)
{
    int pos;
    if (find_arg(count, tokens, key, &pos) || count - pos < 2)
        return true;
    float_curve_record parsed = *curve;
    if (parse_int(tokens[pos], &parsed.count) || parse_int(tokens[pos + 1], &parsed.style))
        return true;
    if (parsed.count < 2 || parsed.count > 256 || parsed.style < 0 || parsed.style > 3)
        return true;
    pos += 2;
    if (count - pos < 2 * parsed.count)
        return true;
    for (int i = 0; i < parsed.count; i++, pos += 2)
    {
        if (parse_double(tokens[pos], &parsed.x[i]) || parse_double(tokens[pos + 1], &parsed.y[i]))
            return true;
    }
    if (!is_float_curve_valid(&parsed))
        return true;
    *curve = parsed;
    return false;
}
