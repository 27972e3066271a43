/*
 * Turns a few curve points into full lookup tables, and moves curves to and from compact text. The
 * two table functions check the record, copy its points into a level_points in the scale of the
 * table, and hand that to build_lut, which picks a rule from the style and the number of points.
 * The rules divide by differences of x, so they rely on the strictly increasing levels that
 * is_curve_valid demands. Composing two tables works the other way: it tries point counts and
 * compares the table of each trial with the one wanted. The functions that return bool for success
 * or failure return true for failure.
 */
#include "controls/curve_record.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/curves.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "foundation/args.h"

namespace
{

// The points of a curve in the level scale of the table being built.
struct level_points
{
    int n;
    double x[256];
    double y[256];
};

template<typename T>
void fill_identity(T *lut, int size)
{
    for (int k = 0; k < size; k++)
        lut[k] = T(k);
}

template<typename T>
T clamp_round(double v, double scale)
{
    // Written as a negated test so that a NaN also ends here as 0 instead of reaching the integer
    // conversion.
    if (!(v > 0.0))
        return 0;
    // Large values and infinity are caught before rounding, as they may not fit an int.
    if (v > scale)
        return T(scale);
    return T(std::clamp(round_to_int(v), 0, int(scale)));
}

// Step and linear rules, and the fallback of the other styles.
template<typename T>
void build_linear(const level_points &p, bool step, double scale, T *lut, int size)
{
    // Points become fractions of the x span and of the scale. With points (0, 0), (100, 200),
    // (255, 255) on the 8-bit scale, level 50 has h = 0.196, halfway through a segment that ends
    // at 0.784, so it gives 0.392, which is level 100.
    const int n = p.n;
    const double x0 = p.x[0], xe = p.x[n - 1], span = xe - x0;
    double X[256], Y[256];
    for (int i = 0; i < n; i++)
    {
        X[i] = (p.x[i] - x0) / span;
        Y[i] = p.y[i] / scale;
    }
    auto segment = [&](double h, int s) { return (h - X[s]) * (Y[s + 1] - Y[s]) / (X[s + 1] - X[s]) + Y[s]; };
    auto level = [&](double y) { return T(std::clamp(y, 0.0, scale)); };
    int taken = 0, seg = 0;
    double seg_end = 0.0;
    for (int k = 0; k < size; k++)
    {
        const double h = (k - x0) / span;
        // Below the first point a step holds the first output, while a line runs on with the slope
        // of the first segment until it is clamped. With (100, 100) and (200, 250), level 50 gives
        // 25 and level 0 would give -50, so it becomes 0.
        if (k < x0)
        {
            lut[k] = step ? level(p.y[0]) : clamp_round<T>(std::clamp(segment(h, 0), 0.0, 1.0) * scale, scale);
            continue;
        }
        if (k > xe)
        {
            lut[k] = step ? level(p.y[n - 1]) : clamp_round<T>(std::clamp(segment(h, n - 2), 0.0, 1.0) * scale, scale);
            continue;
        }
        // At most one new segment per level, as the points lie on whole levels.
        if (h >= seg_end && taken < n - 1)
        {
            // seg_end starts at 0, so the first level at or after x0 takes segment 0. The limit on
            // taken keeps seg at n - 2 or less, so seg + 1 is still a point when h reaches 1.
            seg = taken++;
            seg_end = X[seg + 1];
        }
        lut[k] = step ? level(p.y[seg]) : clamp_round<T>(std::clamp(segment(h, seg), 0.0, 1.0) * scale, scale);
    }
}

// The two overloads differ in table type and output range, which lets the build_lut template pass
// its table without knowing the depth. Points go in as fractions of the x span and the scale; the
// whole levels of the first and last point go in beside them.
void build_spline(const level_points &p, double scale, uint8_t *lut)
{
    double X[256], Y[256], tangents[256], work[256];
    const double span = p.x[p.n - 1] - p.x[0];
    for (int i = 0; i < p.n; i++)
    {
        X[i] = (p.x[i] - p.x[0]) / span;
        Y[i] = p.y[i] / scale;
    }
    build_spline_lut8(p.n, X, Y, tangents, work, 0, 255, int(p.x[0]), int(p.x[p.n - 1]), lut);
}

void build_spline(const level_points &p, double scale, uint16_t *lut)
{
    double X[256], Y[256], tangents[256], work[256];
    const double span = p.x[p.n - 1] - p.x[0];
    for (int i = 0; i < p.n; i++)
    {
        X[i] = (p.x[i] - p.x[0]) / span;
        Y[i] = p.y[i] / scale;
    }
    build_spline_lut16(p.n, X, Y, tangents, work, 0, 65535, int(p.x[0]), int(p.x[p.n - 1]), lut);
}

// Needs three points. With x strictly increasing, a true result puts the middle point strictly
// inside the box of the outer two, rising or falling, so both of its fractions lie between 0 and
// 1. The superellipse fit and the logarithms of the gamma rule depend on that.
bool is_strictly_between(const level_points &p)
{
    return (p.y[0] < p.y[1] && p.y[1] < p.y[2]) || (p.y[0] > p.y[1] && p.y[1] > p.y[2]);
}

template<typename T>
void build_superellipse(const level_points &p, double scale, bool straight_path, T *lut, int size)
{
    // The arc is worked out in the unit square and scaled back by dx and dy. A falling curve needs
    // no case of its own, because dy is then negative.
    const double x0 = p.x[0], x2 = p.x[2], y0 = p.y[0], y2 = p.y[2];
    const double dx = x2 - x0, dy = y2 - y0;
    const double e = fit_superellipse_arc((p.x[1] - x0) / dx, (p.y[1] - y0) / dy);
    // End slopes measured over two levels, in output levels per input level.
    const double s0 = (eval_superellipse_arc(2.0 / dx, e) - eval_superellipse_arc(0.0, e)) * dy / 2.0;
    // Three increasing whole levels make dx at least 2, so 2 / dx never passes 1.
    const double s1 = (eval_superellipse_arc(1.0, e) - eval_superellipse_arc(1.0 - 2.0 / dx, e)) * dy / 2.0;
    for (int k = 0; k < size; k++)
    {
        // Outside the points the curve goes on as a straight line with the end slopes. With an
        // exponent of 1 the arc is t itself, so the straight path gives the same levels as the
        // general one.
        double v;
        if (k < x0)
            v = y0 + (k - x0) * s0;
        else if (k > x2)
            v = y2 + (k - x2) * s1;
        else if (straight_path && e == 1.0)
            v = (k - x0) / dx * dy + y0;
        else
            v = eval_superellipse_arc((k - x0) / dx, e) * dy + y0;
        lut[k] = clamp_round<T>(v, scale);
    }
}

// Returns false when the gamma rule falls back to the linear one.
template<typename T>
bool build_gamma(const level_points &p, double scale, bool test_exponent, T *lut, int size)
{
    // The exponent g is chosen so that the power curve meets the middle point. With (0, 0), (100,
    // 25), (200, 100) the fractions are 0.5 and 0.25, so g is 2, and level 60 gives 0.3 squared
    // times 100, which is 9. Above the last point the same power keeps rising until it is clamped.
    const double x0 = p.x[0], y0 = p.y[0];
    const double dx = p.x[2] - x0, dy = p.y[2] - y0;
    const double g = std::log((p.y[1] - y0) / dy) / std::log((p.x[1] - x0) / dx);
    // Nothing has been written to the table yet, so the caller can build the linear one. The two
    // differ below the first point: this rule holds y0 there, the linear one extends its first
    // segment.
    if (test_exponent && (g == 1.0 || g == 0.0))
        return false;
    for (int k = 0; k < size; k++)
    {
        // A negative base with a fractional exponent would give NaN, so levels below x0 take y0
        // instead of a power.
        if (k < x0)
            lut[k] = clamp_round<T>(y0, scale);
        else
            lut[k] = clamp_round<T>(std::pow((k - x0) / dx, g) * dy + y0, scale);
    }
    return true;
}

// Two points give a straight line in styles 2 and 3. Three points whose middle output lies between
// the others get a superellipse or a gamma curve, and what remains goes to the spline. Style 3
// arrives through the default case, as the callers turn away styles outside 0..3.
template<typename T>
void build_lut(const level_points &p, int style, double scale, bool is8, T *lut, int size)
{
    switch (style)
    {
    case 0:
    case 1: build_linear(p, style == 0, scale, lut, size); return;
    case 2:
        if (p.n == 2)
            build_linear(p, false, scale, lut, size);
        else if (p.n == 3 && is_strictly_between(p))
            build_superellipse(p, scale, is8, lut, size);
        else
            build_spline(p, scale, lut);
        return;
    default:
        if (p.n == 2)
            build_linear(p, false, scale, lut, size);
        else if (p.n == 3 && is_strictly_between(p))
        {
            if (!build_gamma(p, scale, is8, lut, size))
                build_linear(p, false, scale, lut, size);
        }
        else
            build_spline(p, scale, lut);
        return;
    }
}

} // namespace

void set_identity_curve(curve_record *curve)
{
    curve->count = 2;
    curve->style = 2;
    curve->x[0] = 0;
    curve->y[0] = 0;
    curve->x[1] = 255;
    curve->y[1] = 255;
}

// Compares the record, not its effect: the same two points in style 1 give the same table but are
// not reported as the identity.
bool is_identity_curve(const curve_record *curve)
{
    return curve->count == 2 && curve->style == 2 && curve->x[0] == 0 && curve->y[0] == 0 && curve->x[1] == 255 &&
           curve->y[1] == 255;
}

bool is_curve_valid(const curve_record *curve, int max_level)
{
    // Checked first, because the count bounds the reads from the 256-entry arrays below.
    if (curve->count < 2 || curve->count > 256)
        return false;
    for (int i = 0; i < curve->count; i++)
    {
        if (curve->x[i] < 0 || curve->x[i] > max_level || curve->y[i] < 0 || curve->y[i] > max_level)
            return false;
        // Equal x values would make a segment width, or the whole span, zero in the table rules.
        if (i > 0 && curve->x[i] <= curve->x[i - 1])
            return false;
    }
    return true;
}

bool compute_curve_lut8(const curve_record *curve, uint8_t *lut)
{
    if (curve->style < 0 || curve->style > 3)
        return true;
    if (!is_curve_valid(curve, 255))
    {
        fill_identity(lut, 256);
        return true;
    }
    level_points p;
    p.n = curve->count;
    for (int i = 0; i < p.n; i++)
    {
        p.x[i] = curve->x[i];
        p.y[i] = curve->y[i];
    }
    build_lut(p, curve->style, 255.0, true, lut, 256);
    return false;
}

bool compute_curve_lut16(const curve_record *curve, uint16_t *lut, bool raw)
{
    if (curve->style < 0 || curve->style > 3)
        return true;
    if (!is_curve_valid(curve, raw ? 65535 : 255))
    {
        fill_identity(lut, 65536);
        return true;
    }
    level_points p;
    p.n = curve->count;
    // 257 maps 255 exactly to 65535, and 128 to 32896. Validation came first against the narrow
    // limit, so widened points stay in range and on whole levels.
    const int widen = raw ? 1 : 257;
    for (int i = 0; i < p.n; i++)
    {
        p.x[i] = curve->x[i] * widen;
        p.y[i] = curve->y[i] * widen;
    }
    build_lut(p, curve->style, 65535.0, false, lut, 65536);
    return false;
}

// For a p other than 0, the arcs for p and 1 / p mirror each other in the diagonal: at t = 0.5, p
// = 2 gives 0.866, and at t = 0.866, p = 0.5 gives 0.5. An exponent below 1 sags under the
// diagonal and one above 1 bulges over it.
double eval_superellipse_arc(double t, double p)
{
    if (!(t > 0.0))
        return 0.0;
    if (t >= 1.0)
        return 1.0;
    // Handled apart because 1 / p below would divide by zero.
    if (p == 0.0)
        return 0.0;
    if (p == 1.0)
        return t;
    if (p < 1.0)
        return 1.0 - std::pow(1.0 - std::pow(t, 1.0 / p), p);
    return std::pow(1.0 - std::pow(1.0 - t, p), 1.0 / p);
}

double fit_superellipse_arc(double a, double b)
{
    if (a == b)
        return 1.0;
    if (b == 0.0)
        return 0.0;
    // The search covers exponents from 0 to 1, where the arc lies on or under the diagonal, so the
    // larger coordinate serves as input and the smaller as target. A point above the diagonal is
    // solved as its mirror image and gets 1 / q.
    const double hi = std::max(a, b), lo = std::min(a, b);
    double low = 0.0, high = 1.0, q = 0.5;
    // The value at hi grows with q, so a result at or over lo moves the upper bound down. Twenty
    // halvings leave an interval under one millionth, and q stays above zero, so 1 / q is finite.
    for (int step = 0; step < 20; step++)
    {
        if (eval_superellipse_arc(hi, q) >= lo)
            high = q;
        else
            low = q;
        q = (low + high) / 2.0;
    }
    return a >= b ? q : 1.0 / q;
}

int format_curve(char16_t *text, size_t size, const curve_record *curve)
{
    // The text shows the count as stored, but the clamp keeps the loop inside the arrays when that
    // count is out of range.
    const int n = std::clamp(curve->count, 0, 256);
    int length = format_text(text, size, u"%d %d", curve->count, curve->style);
    for (int i = 0; i < n; i++)
        length += format_text(text + length, size - length, u" %d %d", curve->x[i], curve->y[i]);
    return length;
}

bool parse_curve_at(int count, const char16_t *const *tokens, int *position, curve_record *curve)
{
    int pos = *position;
    if (pos < 0 || pos > count - 2)
        return true;
    // Parsing goes into a copy, so a bad token halfway leaves both the record and the position as
    // they were.
    curve_record parsed = *curve;
    if (parse_int(tokens[pos], &parsed.count) || parse_int(tokens[pos + 1], &parsed.style))
        return true;
    // Must come before the token count test and the loop, which rely on a count that fits the
    // arrays.
    if (parsed.count < 2 || parsed.count > 256 || parsed.style < 0 || parsed.style > 3)
        return true;
    if (count - pos - 2 < 2 * parsed.count)
        return true;
    pos += 2;
    for (int i = 0; i < parsed.count; i++, pos += 2)
    {
        if (parse_int(tokens[pos], &parsed.x[i]) || parse_int(tokens[pos + 1], &parsed.y[i]))
            return true;
    }
    // The text does not tell 8-bit levels from 16-bit ones, so the wider limit applies here; the
    // table functions check against their own.
    if (!is_curve_valid(&parsed, 65535))
        return true;
    *curve = parsed;
    *position = pos;
    return false;
}

bool parse_curve_arg(int count, const char16_t *const *tokens, const char16_t *key, curve_record *curve)
{
    int index;
    if (find_arg(count, tokens, key, &index))
        return true;
    return parse_curve_at(count, tokens, &index, curve);
}

bool invert_curve_axes(int count, int32_t *x, int32_t *y)
{
    // Both directions start as possible and neighbours rule them out. Two equal outputs rule out
    // both, and a count outside 2..256 rules them out from the start.
    bool increasing = count >= 2 && count <= 256, decreasing = increasing;
    for (int i = 1; (increasing || decreasing) && i < count; i++)
    {
        if (y[i] <= y[i - 1])
            increasing = false;
        if (y[i] >= y[i - 1])
            decreasing = false;
    }
    if (!increasing && !decreasing)
    {
        report_error(u"Inverse requires steadily increasing or decreasing curve");
        return true;
    }
    for (int i = 0; i < count; i++)
        std::swap(x[i], y[i]);
    // Falling outputs would become falling inputs. (0, 255), (100, 50) swaps to (255, 0), (50,
    // 100), and reversing restores increasing x: (50, 100), (255, 0).
    if (decreasing)
    {
        std::reverse(x, x + count);
        std::reverse(y, y + count);
    }
    return false;
}

void compose_curve_lut(const uint8_t *current, const uint8_t *loaded, int32_t *count, int32_t *x, int32_t *y,
                       int tolerance)
{
    // The loaded table is applied first and the current one to its result. All 256 levels are
    // stored as points at once, which is the answer if no smaller count fits.
    uint8_t m_lut[256];
    for (int i = 0; i < 256; i++)
        m_lut[i] = current[loaded[i]];
    *count = 256;
    for (int i = 0; i < 256; i++)
    {
        x[i] = i;
        y[i] = m_lut[i];
    }
    curve_record trial;
    trial.style = 2;
    uint8_t lut[256];
    // Counts go down one by one and the search ends at the first that misses the tolerance,
    // leaving the last good fit in x and y. Trials of three or two points may follow the
    // superellipse or linear rule, as the table function decides.
    for (int m = 255; m >= 2; m--)
    {
        trial.count = m;
        for (int j = 0; j < m; j++)
        {
            // Five points fall on 0, 63, 127, 191 and 255. With m at most 255 the spacing is over
            // one level, so x stays strictly increasing.
            trial.x[j] = j * 255 / (m - 1);
            trial.y[j] = m_lut[trial.x[j]];
        }
        compute_curve_lut8(&trial, lut);
        for (int i = 0; i < 256; i++)
        {
            if (std::abs(int(lut[i]) - int(m_lut[i])) > tolerance)
                return;
        }
        *count = m;
        for (int j = 0; j < m; j++)
        {
            x[j] = trial.x[j];
            y[j] = trial.y[j];
        }
    }
}
