/*
 * Renders the hue/saturation wheel and converts between wheel pixels, client coordinates, colours
 * and slider positions. Opponent coordinates link these: x is g - b and y is r - (g + b) / 2, with
 * x stretched against wheel units. make_huesat_wheel has to run first, because
 * make_modified_huesat_wheel recolours a copy of its bitmap and skips the pixels its mask leaves
 * at zero. Drawing and hit testing need the same zoom and centre, or markers drift off their
 * colours.
 */
#include "controls/huesat_wheel.h"

#include <algorithm>
#include <cmath>

#include "color/color_settings.h"
#include "controls/opponent_plane.h"
#include "foundation/pixel_math.h"
#include "image/pixel_buffer.h"
#include "image/pixel_primitives.h"

namespace
{

// Wheel units across to opponent x (2 / sqrt(3)), rounded as the colour models do.
int wheel_to_opponent_x(int w)
{
    // Floor division after adding half the divisor rounds negatives to nearest too: w = -100 gives
    // -115, where truncation would give -114.
    const int64_t v = 4730LL * w + 2048;
    return int(v >= 0 ? v / 4096 : -((-v + 4095) / 4096));
}

int opponent_to_wheel_x(int x)
{
    return (x * 3547 + 2048) / 4096;
}

} // namespace

// Row 0 gets the lowest y, while the client-coordinate functions put the highest y at the top, so
// wheel rows run bottom to top.
void get_huesat_wheel_point(int i, int j, int size, int zoom, int cx, int cy, int *x, int *y)
{
    // A one-pixel wheel would otherwise divide by zero.
    const int span = std::max(size - 1, 1);
    zoom = std::clamp(zoom, 1, 4);
    const int wx = (j * 510 / span - 255) / zoom + cx;
    *x = wheel_to_opponent_x(wx);
    *y = (i * 510 / span - 255) / zoom + cy;
}

// Returns true on failure, with both buffers released.
bool make_huesat_wheel(pixel_buffer *wheel, pixel_buffer *mask, int size, int zoom, int cx, int cy)
{
    const profile_slot &working = color_settings.wcsprofile;
    if (alloc_pixel_buffer_with_profile(wheel, pixel_type_rgb24, size, size, 100.0, working.bytes, working.size,
                                        nullptr) ||
        alloc_pixel_buffer(mask, pixel_type_gray8, size, size, 100.0))
    {
        free_pixel_buffer(wheel);
        free_pixel_buffer(mask);
        return true;
    }
    for (int i = 0; i < size; i++)
    {
        uint8_t *out = wheel->rows[i];
        uint8_t *inside = mask->rows[i];
        for (int j = 0; j < size; j++)
        {
            int x, y, r, g, b;
            get_huesat_wheel_point(i, j, size, zoom, cx, cy, &x, &y);
            if (opponent_to_rgb(x, y, &r, &g, &b) > 0)
            {
                out[3 * j] = out[3 * j + 1] = out[3 * j + 2] = 64;
                inside[j] = 0;
                continue;
            }
            // Stored blue first and at half brightness, which leaves room for weights to lighten
            // as well as darken.
            out[3 * j] = uint8_t(b / 2);
            out[3 * j + 1] = uint8_t(g / 2);
            out[3 * j + 2] = uint8_t(r / 2);
            inside[j] = 255;
        }
    }
    return false;
}

bool make_modified_huesat_wheel(const pixel_buffer *wheel, const pixel_buffer *mask, int16_t *const *table,
                                pixel_buffer *modified)
{
    if (wheel->type != pixel_type_rgb24 || mask->type != pixel_type_gray8 || wheel->width != mask->width ||
        wheel->height != mask->height || copy_pixel_buffer(wheel, modified))
        return true;
    for (int i = 0; i < wheel->height; i++)
    {
        uint8_t *p = modified->rows[i];
        const uint8_t *inside = mask->rows[i];
        for (int j = 0; j < wheel->width; j++, p += 3)
        {
            if (!inside[j])
                continue;
            int c[3] = {p[2], p[1], p[0]};
            int m = std::max({c[0], c[1], c[2]});
            // The full-brightness colour, black as white.
            int f[3];
            // Undoes the halving, since the table is indexed by full-brightness colour; adding 255
            // shifts each difference from -255..255 to 0..510.
            for (int k = 0; k < 3; k++)
                f[k] = m > 0 ? c[k] * 255 / m : 255;
            const int w = table[f[1] - f[2] + 255][f[0] - (f[1] + f[2]) / 2 + 255];
            if (w != 0)
            {
                // A weight of 30000 reaches full brightness and -30000 reaches black. From m =
                // 127, 15000 gives 191 and -15000 gives 64.
                const int d = w <= 0 ? m : 255 - m;
                m = clamp_u8(m + d * w / 30000);
            }
            p[2] = product_table[size_t(m)][size_t(f[0])];
            p[1] = product_table[size_t(m)][size_t(f[1])];
            p[0] = product_table[size_t(m)][size_t(f[2])];
        }
    }
    return false;
}

void get_huesat_marker_position(int r, int g, int b, int left, int top, int right, int zoom, int cx, int cy, int *px,
                                int *py)
{
    // Width scales both axes, so the wheel must be square.
    const int width = right - left;
    *px = left + (zoom * (opponent_to_wheel_x(g - b) - cx) + 255) * width / 510;
    *py = top + (255 - zoom * (r - (g + b) / 2 - cy)) * width / 510;
}

// Approximate inverse of get_huesat_marker_position; a positive result means the position is off
// the wheel.
int get_huesat_color_at(int mx, int my, int left, int top, int right, int zoom, int cx, int cy, int *r, int *g, int *b)
{
    const int width = std::max(right - left, 1);
    zoom = std::clamp(zoom, 1, 4);
    const int wx = ((mx - left) * 510 / width - 255) / zoom + cx;
    const int y = (255 - (my - top) * 510 / width) / zoom + cy;
    return opponent_to_rgb(wheel_to_opponent_x(wx), y, r, g, b);
}

int huesat_weight_to_slider(double weight)
{
    // The negated test also catches NaN.
    if (!(weight > 0.0))
        return 0;
    // Logarithmic scale: 0.1 maps to 0, 1 to 5004 and 10 to 10008.
    return std::clamp(round_to_int((std::log10(weight) + 1.0) * 0.5 * 10008.0), 0, 10008);
}

double huesat_slider_to_weight(int v)
{
    return std::pow(10.0, 2.0 * v / 10008.0 - 1.0);
}

int huesat_brightness_to_slider(double brightness, int mode)
{
    if (!std::isfinite(brightness))
        return mode ? 5004 : 0;
    // Nonzero mode covers -1..1 with zero at 5004, otherwise 0..1; clamping before rounding keeps
    // huge values within int range.
    const double v = mode ? brightness * 5004.0 + 5004.0 : brightness * 10008.0;
    return round_to_int(std::clamp(v, 0.0, 10008.0));
}

double huesat_slider_to_brightness(int v, int mode)
{
    return mode ? (v - 5004) / 5004.0 : v / 10008.0;
}
