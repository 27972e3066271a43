#include "controls/color_rules.h"

#include <algorithm>
#include <cmath>

#include "foundation/numbers.h"
#include "foundation/utilities.h"
#include "image/color_models.h"

namespace {

void derive_full(picker_color* color, int r, int g, int b)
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

void set_picker_color(picker_color* color, int mode, int r, int g, int b)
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
        color->current[0] = r;
        color->current[1] = g;
        color->current[2] = b;
        break;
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

void apply_picker_brightness(picker_color* color, int mode)
{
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

int color_wheel_point_to_rgb(int x, int y, int* r, int* g, int* b)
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
    if (!(kelvin >= 1000.0))
        return 0;
    if (kelvin > 25000.0)
        return 10008;
    if (kelvin <= 5500.0)
        return round_to_int((kelvin - 1000.0) * 5004.0 / 4500.0);
    return round_to_int((kelvin - 5500.0) * 5004.0 / 19500.0) + 5004;
}
