/*
 * Turns a list of colour stops into colours, either at one point of a given segment or as a table
 * of even samples, and converts the list to and from text. The evaluation is written once as
 * templates over a scale type, which supplies the stop widening, the hue circle and the model
 * conversions for 8 or 16 bits. The table functions share one sampler that walks the segments in
 * order and hands each sample to a small storing function; it blends plain RGB segments itself and
 * leaves the others to the single-point code. Parsing works on a copy, so a failed parse leaves
 * the caller's record as it was.
 */
#include "controls/colorline.h"

#include <algorithm>
#include <cmath>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "image/color_models.h"

namespace
{

constexpr double pi = 3.141592653589793;

// Two stops make the first segment, and 256 is the size of the record's arrays; evaluation and
// parsing index them only after this test.
bool is_count_valid(int count)
{
    return count >= 2 && count <= 256;
}

// One model per evaluation scale: 8-bit stops with the 12-bit hue scale, or stops widened to 16
// bits with the 16-bit hue scale.
struct scale8
{
    static constexpr int widen = 1;
    // Must stay a power of two, because interpolate wraps hues with the mask turn - 1.
    static constexpr int turn = 4096;
    static void to_hsv(int r, int g, int b, int *h, int *s, int *v) { convert_rgb8_to_hsv12(r, g, b, h, s, v); }
    static void to_hsl(int r, int g, int b, int *h, int *s, int *l) { convert_rgb8_to_hsl12(r, g, b, h, s, l); }
    static void from_hsv(int h, int s, int v, int *r, int *g, int *b) { convert_hsv12_to_rgb8(h, s, v, r, g, b); }
    static void from_hsl(int h, int s, int l, int *r, int *g, int *b) { convert_hsl12_to_rgb8(h, s, l, r, g, b); }
};

struct scale16
{
    // 257 maps 255 exactly to 65535, so full channels stay full on the wider scale.
    static constexpr int widen = 257;
    static constexpr int turn = 65536;
    static void to_hsv(int r, int g, int b, int *h, int *s, int *v) { convert_rgb16_to_hsv16(r, g, b, h, s, v); }
    static void to_hsl(int r, int g, int b, int *h, int *s, int *l) { convert_rgb16_to_hsl16(r, g, b, h, s, l); }
    static void from_hsv(int h, int s, int v, int *r, int *g, int *b) { convert_hsv16_to_rgb16(h, s, v, r, g, b); }
    static void from_hsl(int h, int s, int l, int *r, int *g, int *b) { convert_hsl16_to_rgb16(h, s, l, r, g, b); }
};

// Works in three stages: the step transitions and empty segments pick an end colour, RGB paths
// blend the channels, and the other paths blend in HSV or HSL and convert back. An invalid count
// gives black.
template<typename S>
void interpolate(const colorline_record *line, double width, double x, int a, int out[3])
{
    if (!is_count_valid(line->count))
    {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    // The last stop starts no segment, so the highest usable index is count - 2; this also keeps a
    // + 1 within the stops.
    a = std::clamp(a, 0, line->count - 2);
    int c0[3], c1[3];
    for (int i = 0; i < 3; i++)
    {
        c0[i] = std::clamp(line->color[a][i], 0, 255) * S::widen;
        c1[i] = std::clamp(line->color[a + 1][i], 0, 255) * S::widen;
    }
    const double left = width * line->position[a], right = width * line->position[a + 1];
    const int transition = line->transition[a];
    int path = line->path[a];
    if (path < 5 || path > 9)
        path = 5;
    const int *pick = nullptr;
    // Between ends 0 and 1 the point 0.5 takes the right colour in case 0 but the left one in
    // cases 1 and 2. Case 0 keeps the left colour only exactly at the left end, case 2 the right
    // colour only exactly at the right end.
    switch (transition)
    {
    case 0: pick = x == left ? c0 : c1; break;
    case 1: pick = x <= (left + right) / 2 ? c0 : c1; break;
    case 2: pick = x == right ? c1 : c0; break;
    default: break;
    }
    // The blends below divide by the span, so only a positive one may get past the next test; its
    // negated form also catches NaN.
    const double span = right - left;
    // A segment of no width (or reversed) has no inside: its ends decide.
    if (!pick && !(span > 0.0))
        pick = x <= left ? c0 : c1;
    if (pick)
    {
        for (int i = 0; i < 3; i++)
            out[i] = pick[i];
        return;
    }
    const double t = std::clamp(x - left, 0.0, span);
    const bool sine = transition == 4;
    // Half a cosine wave eases both ends: a quarter of the way along, w is about 0.146, so 0 to
    // 255 gives 37 where the straight line gives 64.
    const double w = sine ? (1.0 - std::cos(pi * t / span)) / 2.0 : 0.0;
    // The line transition multiplies before it divides.
    auto blend = [&](int v0, int v1)
    { return v0 + (sine ? round_to_int((v1 - v0) * w) : round_to_int((v1 - v0) * t / span)); };
    if (path == 5)
    {
        for (int i = 0; i < 3; i++)
            out[i] = blend(c0[i], c1[i]);
        return;
    }
    // l0 and l1 hold the value on HSV paths and the lightness on HSL paths.
    int h0, s0, l0, h1, s1, l1;
    const bool hsv = path == 6 || path == 7;
    if (hsv)
    {
        S::to_hsv(c0[0], c0[1], c0[2], &h0, &s0, &l0);
        S::to_hsv(c1[0], c1[1], c1[2], &h1, &s1, &l1);
    }
    else
    {
        S::to_hsl(c0[0], c0[1], c0[2], &h0, &s0, &l0);
        S::to_hsl(c1[0], c1[1], c1[2], &h1, &s1, &l1);
    }
    // Equal hues go once around the whole circle.
    if (path == 6 || path == 8)
    {
        // Lifting one end by a full turn fixes the direction. On the 4096 scale, hues 3500 and 500
        // become 3500 and 4596 here, rising through 4048 halfway; in the other branch they stay as
        // they are and fall through 2000.
        if (h0 >= h1)
            h1 += S::turn;
    }
    else if (h0 <= h1)
        h0 += S::turn;
    // Brings a lifted hue back into one turn: 4596 & 4095 is 500.
    const int h = blend(h0, h1) & (S::turn - 1);
    const int s = blend(s0, s1);
    const int l = blend(l0, l1);
    if (hsv)
        S::from_hsv(h, s, l, &out[0], &out[1], &out[2]);
    else
        S::from_hsl(h, s, l, &out[0], &out[1], &out[2]);
}

// Runs the sampler over positions first .. last - 1 of n from 0 to 1; emit(k, rgb) stores one
// sample.  The segment walk gives each position the first segment that does not end before it,
// wherever the walk starts.
template<typename S, typename Emit>
void colorline_sample(const colorline_record *line, int n, Emit emit, int first = 0, int last = -1)
{
    // The default of -1 stands for the end of the table.
    if (last < 0)
        last = n;
    // Keeps k within 0 .. n - 1, so emit cannot be asked to store outside a table of n samples.
    first = std::max(first, 0), last = std::min(last, n);
    if (first >= last)
        return;
    if (!is_count_valid(line->count))
    {
        const int black[3] = {0, 0, 0};
        for (int k = first; k < last; k++)
            emit(k, black);
        return;
    }
    int j = 0;
    int rgb[3];
    // A segment of straight RGB blending is taken here with interpolate's very arithmetic, its
    // constants made once: the tables sample 65,536 positions on every render.
    int segment = -1, c0[3] = {}, delta[3] = {};
    bool plain = false;
    double left = 0, span = 0;
    for (int k = first; k < last; k++)
    {
        // Computed from k and the full n, not from first, so a part yields the same values as the
        // whole table. A table of one sample takes position 0.
        const double x = n > 1 ? double(k) / double(n - 1) : 0.0;
        // A sample exactly on a stop stays in the segment that ends there: with stops at 0, 0.5
        // and 1 and n = 5, k = 2 uses segment 0 and k = 3 segment 1. The bound on j keeps j + 1 a
        // valid stop.
        while (x > line->position[j + 1] && j < line->count - 2)
            j++;
        if (j != segment)
        {
            segment = j;
            const int transition = line->transition[j], path = line->path[j];
            left = line->position[j], span = line->position[j + 1] - left;
            // Must accept just the cases that interpolate would blend in a straight RGB line, with
            // unknown paths and transitions counted in as they are there. A change to either place
            // needs the same change in the other, or tables and single points would differ.
            plain = transition != 0 && transition != 1 && transition != 2 && transition != 4 &&
                    (path < 6 || path > 9) && span > 0.0;
            for (int i = 0; i < 3; i++)
            {
                c0[i] = std::clamp(line->color[j][i], 0, 255) * S::widen;
                delta[i] = std::clamp(line->color[j + 1][i], 0, 255) * S::widen - c0[i];
            }
        }
        if (plain)
        {
            const double t = std::clamp(x - left, 0.0, span);
            for (int i = 0; i < 3; i++)
                rgb[i] = c0[i] + round_to_int(delta[i] * t / span);
        }
        else
            interpolate<S>(line, 1.0, x, j, rgb);
        emit(k, rgb);
    }
}

} // namespace

// Makes a straight black to white ramp. Only two stops and one segment are written; the rest of
// the record keeps its contents.
void init_default_colorline(colorline_record *line)
{
    line->count = 2;
    line->position[0] = 0.0;
    line->position[1] = 1.0;
    for (int i = 0; i < 3; i++)
    {
        line->color[0][i] = 0;
        line->color[1][i] = 255;
    }
    line->transition[0] = 3;
    line->path[0] = 5;
}

// One stop with unequal channels settles the answer; a count of zero or less yields 2.
int get_colorline_image_type(const colorline_record *line)
{
    const int n = std::clamp(line->count, 0, 256);
    for (int i = 0; i < n; i++)
    {
        if (line->color[i][0] != line->color[i][1] || line->color[i][0] != line->color[i][2])
            return 3;
    }
    return 2;
}

// x is in the units of width: with width 200 a stop at 0.25 lies at 50. The caller chooses the
// segment, which is not searched for.
void interpolate_colorline8(const colorline_record *line, double width, double x, int a, int *r, int *g, int *b)
{
    int out[3];
    interpolate<scale8>(line, width, x, a, out);
    *r = out[0];
    *g = out[1];
    *b = out[2];
}

void interpolate_colorline16(const colorline_record *line, double width, double x, int a, int *r, int *g, int *b)
{
    int out[3];
    interpolate<scale16>(line, width, x, a, out);
    *r = out[0];
    *g = out[1];
    *b = out[2];
}

void sample_colorline_rgb8(const colorline_record *line, int (*rgb)[3], int n)
{
    sample_colorline_rgb8_part(line, rgb, n, 0, n);
}

void sample_colorline_rgb32(const colorline_record *line, int (*rgb)[3], int n)
{
    sample_colorline_rgb32_part(line, rgb, n, 0, n);
}

// Samples are stored at their index in the whole table, so each part gets the same rgb pointer and
// not one moved to first.
void sample_colorline_rgb8_part(const colorline_record *line, int (*rgb)[3], int n, int first, int last)
{
    colorline_sample<scale8>(
        line, n,
        [&](int k, const int *c)
        {
            for (int i = 0; i < 3; i++)
                rgb[k][i] = c[i];
        },
        first, last);
}

// The ints hold values on the 16-bit scale, up to 65535.
void sample_colorline_rgb32_part(const colorline_record *line, int (*rgb)[3], int n, int first, int last)
{
    colorline_sample<scale16>(
        line, n,
        [&](int k, const int *c)
        {
            for (int i = 0; i < 3; i++)
                rgb[k][i] = c[i];
        },
        first, last);
}

void sample_colorline_rgb16(const colorline_record *line, uint16_t *r, uint16_t *g, uint16_t *b, int n)
{
    colorline_sample<scale16>(line, n,
                    [&](int k, const int *c)
                    {
                        r[k] = uint16_t(c[0]);
                        g[k] = uint16_t(c[1]);
                        b[k] = uint16_t(c[2]);
                    });
}

void sample_colorline_rgb8_planes(const colorline_record *line, uint8_t *r, uint8_t *g, uint8_t *b, int n)
{
    colorline_sample<scale8>(line, n,
                   [&](int k, const int *c)
                   {
                       r[k] = uint8_t(c[0]);
                       g[k] = uint8_t(c[1]);
                       b[k] = uint8_t(c[2]);
                   });
}

// Writes the count, then four fields per stop. Each piece is appended at the running length, and
// the space left shrinks with it.
int format_colorline(char16_t *text, size_t size, const colorline_record *line)
{
    const int n = std::clamp(line->count, 0, 256);
    int length = format_text(text, size, u"%d", line->count);
    for (int i = 0; i < n; i++)
    {
        // Red goes into the lowest byte: 255, 128, 0 is packed as 0x0080FF.
        const int color =
            (line->color[i][0] & 0xFF) | (line->color[i][1] & 0xFF) << 8 | (line->color[i][2] & 0xFF) << 16;
        // The last stop begins no segment; its two spare numbers have no slot in a full line.
        const int path = i < 255 ? line->path[i] : 5;
        const int transition = i < 255 ? line->transition[i] : 3;
        length +=
            format_text(text + length, size - length, u" %6zf %d %d %x", line->position[i], path, transition, color);
    }
    return length;
}

// Returns true on failure. Both the record and the position are written only at the end, so after
// a failure the caller can go on from the same token.
bool parse_colorline_at(int count, const char16_t *const *tokens, int *position, colorline_record *line)
{
    int pos = *position;
    if (pos < 0 || pos >= count)
        return true;
    // Starting from the old record keeps the entries beyond the new count unchanged.
    colorline_record parsed = *line;
    if (parse_int(tokens[pos], &parsed.count) || !is_count_valid(parsed.count))
        return true;
    pos++;
    // Three stops need twelve more tokens. The count was limited just before, so the product
    // cannot overflow and the loop cannot run past the tokens.
    if (count - pos < 4 * parsed.count)
        return true;
    for (int i = 0; i < parsed.count; i++, pos += 4)
    {
        int path, transition;
        uint32_t color;
        if (parse_double(tokens[pos], &parsed.position[i]) || !std::isfinite(parsed.position[i]) ||
            parse_int(tokens[pos + 1], &path) || parse_int(tokens[pos + 2], &transition) ||
            parse_hex(tokens[pos + 3], &color))
            return true;
        // The last stop's path and transition must still be integers, but their range does not
        // matter because no segment starts there.
        if (i < parsed.count - 1 && (path < 5 || path > 9 || transition < 0 || transition > 4))
            return true;
        // Stop 256 has no slot in the two segment arrays.
        if (i < 255)
        {
            parsed.path[i] = path;
            parsed.transition[i] = transition;
        }
        parsed.color[i][0] = int(color & 0xFF);
        parsed.color[i][1] = int(color >> 8 & 0xFF);
        parsed.color[i][2] = int(color >> 16 & 0xFF);
    }
    *line = parsed;
    *position = pos;
    return false;
}

bool parse_colorline_arg(int count, const char16_t *const *tokens, const char16_t *key, colorline_record *line)
{
    int index;
    // A true result means no usable key, and the record stays as it was. The index found is where
    // the parser starts; its advanced value is dropped.
    if (find_arg(count, tokens, key, &index))
        return true;
    return parse_colorline_at(count, tokens, &index, line);
}
