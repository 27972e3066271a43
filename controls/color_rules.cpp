/*
 * Converts between the picker's colour state, its text fields, wheel coordinates and screen
 * positions, in functions that keep nothing between calls. A wheel point stands for a colour by x
 * = (G - B) * sqrt(3) / 2 and y = R - (G + B) / 2, so color_wheel_point_to_rgb and
 * picker_marker_position invert each other up to rounding. set_picker_color splits a colour into
 * full and brightness, and apply_picker_brightness joins them again after one of them has changed.
 */
#include "controls/color_rules.h"

#include <algorithm>
#include <cmath>

#include "foundation/expression.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "image/color_models.h"

namespace
{

// Scales the largest channel up to 255: (100, 50, 25) gives brightness 100 and full (255, 127,
// 63). Black would divide by zero, so it takes white as full and brightness 0.
void derive_full(picker_color *color, int r, int g, int b)
{
    const int m = std::max({r, g, b});
    color->brightness = m;
    if (m <= 0)
    {
        color->full[0] = color->full[1] = color->full[2] = 255;
        return;
    }
    color->full[0] = r * 255 / m;
    color->full[1] = g * 255 / m;
    color->full[2] = b * 255 / m;
}

} // namespace

void set_picker_color(picker_color *color, int mode, int r, int g, int b)
{
    r = std::clamp(r, 0, 255);
    g = std::clamp(g, 0, 255);
    b = std::clamp(b, 0, 255);
    switch (mode)
    {
    case 0:
        derive_full(color, r, g, b);
        for (int i = 0; i < 3; i++)
            color->current[i] = color->full[i];
        break;
    case 1:
        derive_full(color, r, g, b);
        // Stored as given and not rebuilt from full, since truncation would shift it: 100 * 127 /
        // 255 is 49 where the input channel was 50.
        color->current[0] = r;
        color->current[1] = g;
        color->current[2] = b;
        break;
    // Modes 2 and 3 change current alone; full and brightness keep their earlier values.
    case 2:
    {
        const int l = get_luma8(r, g, b);
        color->current[0] = color->current[1] = color->current[2] = l;
        break;
    }
    default:
    {
        int h, s, v;
        convert_rgb8_to_hsv12(r, g, b, &h, &s, &v);
        convert_hsv12_to_rgb8(h, 4096, 4096, &color->current[0], &color->current[1], &color->current[2]);
        break;
    }
    }
}

void apply_picker_brightness(picker_color *color, int mode)
{
    // The products round down: brightness 128 over full (255, 128, 0) gives (128, 64, 0) in mode
    // 1.
    const int v = std::clamp(color->brightness, 0, 255);
    for (int i = 0; i < 3; i++)
    {
        if (mode == 1)
            color->current[i] = v * color->full[i] / 255;
        else if (mode == 2)
            color->current[i] = v;
        else
            color->current[i] = color->full[i];
    }
}

// Chooses the channel that stays at 255 (red in the upper sector, green at the lower right, blue
// at the lower left) and solves the other two from x and y. Point (110, 128) gives u 127 and h 63,
// so red is 255, green 255 + 63 - 128 = 190 and blue 64, with distance 0.
int color_wheel_point_to_rgb(int x, int y, int *r, int *g, int *b)
{
    int cr, cg, cb, d = 0;
    if (x == 0)
    {
        if (y == 0)
            cr = cg = cb = 255;
        else if (y > 0)
        {
            cr = 255;
            cg = cb = 255 - std::min(y, 255);
            d = std::max(0, y - 255);
        }
        else
        {
            cr = 255 + std::max(y, -255);
            cg = cb = 255;
            d = std::max(0, -255 - y);
        }
    }
    else
    {
        // 4730 / 4096 is 2 / sqrt(3): back from the wheel's scaled x to G - B.
        const int u = int((4730LL * x + 2048) / 4096);
        const int h = u >> 1;
        if (x > 0)
        {
            if (y > h)
            {
                // Past this edge blue would fall below 0, so y is pulled back to the edge and the
                // overshoot kept in d; the caller still gets an edge colour.
                if (y > 255 - h)
                {
                    d = y - (255 - h);
                    y = 255 - h;
                }
                cr = 255;
                cg = 255 + h - y;
                cb = 255 - h - y;
            }
            else
            {
                if (y < h - 255)
                {
                    d = h - 255 - y;
                    y = h - 255;
                }
                // Below a corner both overshoots count; the larger is the distance.
                if (y >= -h && x > 221)
                    d = std::max(d, x - 221);
                cg = 255;
                cb = 255 - u;
                cr = y + (510 - u) / 2;
            }
        }
        else
        {
            if (y > -h)
            {
                if (y > 255 + h)
                {
                    d = y - (255 + h);
                    y = 255 + h;
                }
                cr = 255;
                cg = 255 + h - y;
                cb = 255 - h - y;
            }
            else
            {
                if (y < -255 - h)
                {
                    d = -255 - h - y;
                    y = -255 - h;
                }
                if (y >= h && x < -221)
                    d = std::max(d, -221 - x);
                cb = 255;
                cg = 255 + u;
                cr = y + (510 + u) / 2;
            }
        }
    }
    *r = std::clamp(cr, 0, 255);
    *g = std::clamp(cg, 0, 255);
    *b = std::clamp(cb, 0, 255);
    return d;
}

// The slider has two scales that meet at position 5004 and 5500 kelvin: about 0.9 kelvin a step
// below, 3.9 above. Position 2502 gives 3250.
double color_temperature_from_slider(int u)
{
    u = std::clamp(u, 0, 10008);
    double t;
    if (u <= 5003)
        t = u * 4500.0 / 5004.0 + 1000.0;
    else
        t = (u - 5004) * 19500.0 / 5004.0 + 5500.0;
    return t - std::fmod(t, 50.0);
}

int color_temperature_to_slider(double kelvin)
{
    // The negated test sends NaN to the left end too.
    if (!(kelvin >= 1000.0))
        return 0;
    if (kelvin > 25000.0)
        return 10008;
    if (kelvin <= 5500.0)
        return round_to_int((kelvin - 1000.0) * 5004.0 / 4500.0);
    // 6500 kelvin becomes 257 + 5004 = 5261, which maps back to about 6501.5 and is cut to 6500.
    return round_to_int((kelvin - 5500.0) * 5004.0 / 19500.0) + 5004;
}

void picker_pixel_to_wheel(int i, int j, int n, int zoom, int sx, int sy, int *x, int *y)
{
    // Pixels 0 to n - 1 spread over -255 to 255; the lower limit of 1 keeps a one-pixel bitmap
    // from dividing by zero.
    const int span = std::max(n - 1, 1);
    zoom = std::clamp(zoom, 1, 4);
    *x = (j * 510 / span - 255) / zoom + sx;
    *y = (i * 510 / span - 255) / zoom + sy;
}

void picker_mouse_to_wheel(int mx, int my, int left, int top, int right, int bottom, int zoom, int sx, int sy, int *x,
                           int *y)
{
    // Screen y grows downward and wheel y upward, hence top - my. In a 256-pixel square at the
    // origin, unzoomed and unscrolled, the pointer at (128, 0) gives (0, 255), the red corner.
    const int half_width = std::max((right - left) / 2, 1);
    const int half_height = std::max((bottom - top) / 2, 1);
    zoom = std::clamp(zoom, 1, 4);
    *x = ((mx - left) * 255 / half_width - 255) / zoom + sx;
    *y = ((top - my) * 255 / half_height + 255) / zoom + sy;
}

void picker_marker_position(int r, int g, int b, int left, int top, int right, int zoom, int sx, int sy, int *px,
                            int *py)
{
    // The width scales both axes, so the rectangle must be square. Full red gives x 0 and y 255:
    // the middle of the top edge at zoom 1.
    const int width = right - left;
    *px = left + width * (zoom * (((g - b) * 3547 + 2048) / 4096 - sx) + 255) / 510;
    *py = top + (255 - zoom * (r - (g + b) / 2 - sy)) * width / 510;
}

void format_picker_fields(int r, int g, int b, int mode, int format, char16_t fields[3][16])
{
    int v[3] = {r, g, b};
    if (mode == 1 || mode == 2)
    {
        if (mode == 1)
            convert_rgb8_to_hsv12(r, g, b, &v[0], &v[1], &v[2]);
        else
            convert_rgb8_to_hsl12(r, g, b, &v[0], &v[1], &v[2]);
        // All three values, hue included, are fractions of 4096 shown as percent; format plays no
        // part here.
        for (int i = 0; i < 3; i++)
            format_text(fields[i], u"%1f", v[i] * 100.0 / 4096.0);
        return;
    }
    for (int i = 0; i < 3; i++)
    {
        if (format == 1)
            format_text(fields[i], u"%d", v[i]);
        else if (format == 2)
            format_text(fields[i], u"%x", v[i]);
        else
            format_text(fields[i], u"%1f", v[i] * 100.0 / 255.0);
    }
}

// The results are written after all three fields have passed, so on failure r, g and b keep their
// values.
bool parse_picker_fields(const char16_t *const fields[3], int mode, int format, int *r, int *g, int *b)
{
    int c[3] = {0, 0, 0};
    if (mode == 0 && format == 1)
    {
        for (int i = 0; i < 3; i++)
        {
            if (eval_expression_int(fields[i], &c[i]) || c[i] < 0 || c[i] > 255)
                return true;
        }
    }
    else if (mode == 0 && format == 2)
    {
        for (int i = 0; i < 3; i++)
        {
            uint32_t v;
            if (parse_hex(fields[i], &v) || v > 255)
                return true;
            c[i] = int(v);
        }
    }
    else
    {
        double v[3];
        for (int i = 0; i < 3; i++)
        {
            if (eval_expression(fields[i], &v[i]) || !(v[i] >= 0.0 && v[i] <= 100.0))
                return true;
        }
        if (mode == 0)
        {
            for (int i = 0; i < 3; i++)
                c[i] = round_to_int(v[i] * 2.55);
        }
        else
        {
            // 100 percent becomes 4096, the full scale of these conversions, and 50 becomes 2048.
            const int h = round_to_int(v[0] * 40.96), s = round_to_int(v[1] * 40.96), l = round_to_int(v[2] * 40.96);
            if (mode == 1)
                convert_hsv12_to_rgb8(h, s, l, &c[0], &c[1], &c[2]);
            else
                convert_hsl12_to_rgb8(h, s, l, &c[0], &c[1], &c[2]);
        }
    }
    *r = std::clamp(c[0], 0, 255);
    *g = std::clamp(c[1], 0, 255);
    *b = std::clamp(c[2], 0, 255);
    return false;
}
