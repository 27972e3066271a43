/*
 * Turns a histogram of 256 levels into a black and a white point, then into lookup tables for 8
 * and 16 bits and a curve for display. The points are searched for independently, so the white one
 * can land at or below the black one, and both the tables and the curve then become a step just
 * above black.
 */
#include "transformations/tone/autorange_tables.h"

#include "foundation/pixel_math.h"

namespace
{

// A fraction of full scale as a level, NaN and out-of-range values held to the scale.
int scaled_level(double fraction, int top, bool rounded)
{
    const double v = fraction * top;
    // Written as a negated test so that NaN, which fails every comparison, also gives 0.
    if (!(v > 0))
        return 0;
    if (v >= top)
        return top;
    return rounded ? round_to_int(v) : int(v);
}

} // namespace

autorange_points find_autorange_points(const int32_t counts[256], bool autoblack, bool autowhite,
                                       double black_threshold, double white_threshold)
{
    int64_t total = 0;
    for (int v = 0; v < 256; v++)
        total += counts[v];
    autorange_points p = {0, 255};
    if (autoblack)
    {
        // With 100000 samples and 0.0005 the limit is 50. Counts of 30 and 40 at levels 0 and 1
        // add up to 30, then 70, so black is 1. A threshold of 1 is never exceeded and leaves 0.
        const int64_t limit = round_to_int(double(total) * black_threshold);
        int64_t below = 0;
        for (int v = 0; v < 256; v++)
            if ((below += counts[v]) > limit)
            {
                p.black = v;
                break;
            }
    }
    if (autowhite)
    {
        const int64_t limit = round_to_int(double(total) * white_threshold);
        int64_t above = 0;
        for (int v = 255; v >= 0; v--)
            if ((above += counts[v]) > limit)
            {
                p.white = v;
                break;
            }
    }
    return p;
}

void fill_autorange_tables(autorange_points p, double max_black, double max_white, autorange_tables *t)
{
    t->points = p;
    const int d = scaled_level(max_black, 255, true), e = scaled_level(max_white, 255, true);
    // Only levels strictly between the points reach the division, so it cannot divide by zero.
    // Points 50 and 150 onto 0 to 255 send 100 to 50 * 255 / 100 = 127.
    for (int j = 0; j < 256; j++)
        t->table8[j] = uint8_t(j <= p.black ? d : j < p.white ? d + (j - p.black) * (e - d) / (p.white - p.black) : e);
    // 257 maps 255 exactly to 65535.
    const int low16 = 257 * p.black, high16 = 257 * p.white;
    const int d16 = scaled_level(max_black, 65535, false), e16 = scaled_level(max_white, 65535, false);
    const double from = 65535.0 * max_black, to = 65535.0 * max_white;
    for (int j = 0; j < 65536; j++)
    {
        if (j <= low16)
            t->table16[j] = uint16_t(d16);
        else if (j < high16)
        {
            // The ends are not clamped here, so each entry is.
            const int v = round_to_int((j - low16) * (to - from) / (high16 - low16) + from);
            t->table16[j] = uint16_t(v < 0 ? 0 : v > 65535 ? 65535 : v);
        }
        else
            t->table16[j] = uint16_t(e16);
    }
}

void build_autorange_curve(autorange_points p, double max_black, double max_white, curve_record *curve)
{
    const int d = scaled_level(max_black, 255, true), e = scaled_level(max_white, 255, true);
    curve->count = 0;
    curve->style = 1;
    auto add = [curve](int x, int y)
    {
        // Drops an x already passed: points 0 and 255 leave just two curve points.
        if (curve->count > 0 && x <= curve->x[curve->count - 1])
            return;
        curve->x[curve->count] = x;
        curve->y[curve->count] = y;
        curve->count++;
    };
    if (p.black > 0)
        add(0, d);
    add(p.black, d);
    // Points that meet make a step just after the black point.
    const int step = p.white > p.black ? p.white : p.black + 1;
    // A black point of 255 has no room for a step, and the curve stays flat at d.
    if (step <= 255)
        add(step, e);
    add(255, e);
}
