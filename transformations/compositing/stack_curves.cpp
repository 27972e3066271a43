// Calibration curves of Stack Images from three exposures of a gray-scale step target, and the
// patch readers they share with the HDR merge.
#include <algorithm>
#include <cstdint>
#include <initializer_list>

#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "image/bit_depth.h"
#include "transformations/compositing/stack_images.h"

namespace
{

// Channel sums of one row span; gray rows add to the first sum only.
void stack_patch_add_row(const pixel_buffer *b, int32_t y, int32_t x0, int32_t x1, int64_t *sum)
{
    const uint8_t *row = b->rows[y];
    for (int32_t x = x0; x <= x1; x++)
        switch (b->type)
        {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1, bit 5. A set bit counts as
        // 255, so bilevel levels share the 0..255 scale.
        case pixel_type_bilevel: sum[0] += (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0; break;
        case pixel_type_gray8: sum[0] += row[x]; break;
        case pixel_type_gray16: sum[0] += bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(row)[x]]; break;
        case pixel_type_rgb24:
            for (int c = 0; c < 3; c++)
                sum[c] += row[3 * x + c];
            break;
        case pixel_type_rgb48:
            for (int c = 0; c < 3; c++)
                sum[c] += bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(row)[3 * x + c]];
            break;
        default: break;
        }
}

// Clips the rectangle, bounds included, to the buffer and returns its mean level, the largest of
// the channel means for colour. A rectangle wholly outside gives 0.
int stack_patch_level(const pixel_buffer *b, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
{
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, b->width - 1), y1 = std::min(y1, b->height - 1);
    if (x1 < x0 || y1 < y0)
        return 0;
    int64_t sum[3] = {0, 0, 0};
    for (int32_t y = y0; y <= y1; y++)
        stack_patch_add_row(b, y, x0, x1, sum);
    const int64_t count = int64_t(x1 - x0 + 1) * (y1 - y0 + 1);
    int level = 0;
    // Adding half the count rounds to nearest: a sum of 1150 over 441 pixels gives 3. Gray leaves
    // the other two sums at 0, so the maximum is its own mean.
    for (int c = 0; c < 3; c++)
        level = std::max(level, int((sum[c] + count / 2) / count));
    return level;
}

// Points (x[m], y[m]) keeping the first and each whose x rises over the last kept one, so that
// the curve's x rises strictly as the table builders need (else they read it as the identity).
void stack_rising_curve(curve_record *curve, const int *x, const int *y, int n)
{
    // The test for m == 0 comes first because nothing is kept yet to compare with. From x values
    // 0, 12, 12, 30 the second 12 is dropped and count ends at 3.
    int count = 0;
    for (int m = 0; m < n; m++)
        if (m == 0 || x[m] > curve->x[count - 1])
        {
            curve->x[count] = x[m];
            curve->y[count] = y[m];
            count++;
        }
    curve->count = count;
    curve->style = 2;
}

// The list is x, y, x, y and so on and must have an even length, since the loop steps by two and
// compares for equality with the end.
void stack_set_points(curve_record *curve, std::initializer_list<int> points)
{
    int i = 0;
    for (auto p = points.begin(); p != points.end(); p += 2, i++)
        curve->x[i] = p[0], curve->y[i] = p[1];
    curve->count = i;
    curve->style = 2;
}

} // namespace

int sample_patch_level(const pixel_buffer *buffer, int32_t x, int32_t y, int32_t r)
{
    return stack_patch_level(buffer, x - r, x + r, y - r, y + r);
}

// Reads n patches along the middle of the buffer from right to left, so levels[0] is the darkest
// and levels[n - 1] the lightest. Returns true when the two ends are reversed.
bool sample_gray_patches(const pixel_buffer *buffer, int n, int *levels)
{
    const int32_t w = buffer->width, h = buffer->height;
    // A band of 21 rows, cut to the image: a height of 8 gives rows 0 to 7.
    const int32_t y0 = std::min(std::max(0, h / 2 - 10), h - 1);
    const int32_t y1 = std::min(h / 2 + 10, h - 1);
    for (int i = 0; i < n; i++)
    {
        // The centre of patch i counted from the right: with w = 2100 and n = 21, i = 0 gives 2099
        // - 50 = 2049 and i = 20 gives 49.
        const int32_t c = w - 1 - int32_t((2 * int64_t(i) + 1) * w / (2 * n));
        levels[i] = stack_patch_level(buffer, c - 10, c + 10, y0, y1);
    }
    if (levels[n - 1] < levels[0])
    {
        report_error(u"Gray patches are out of order.\nThe lightest must be on the left and darkest on the right");
        return true;
    }
    return false;
}

// The checks come before the first curve is written, so a refused set of exposures leaves the
// curves as they were.
bool build_stack_curves(stack_images_settings *s, const pixel_buffer *under, const pixel_buffer *over,
                        const pixel_buffer *normal)
{
    const int black = round_to_int(s->black_point * 255), white = round_to_int(s->white_point * 255);
    // The arrays hold 26 values: up to 24 patches from index 1, and an end point on either side.
    const int n = s->target_type == 1 ? 24 : 21;
    int u[26], o[26], nl[26], t[26];
    if (sample_gray_patches(under, n, u + 1) || sample_gray_patches(over, n, o + 1) ||
        sample_gray_patches(normal, n, nl + 1))
        return true;
    const int *N = nl + 1;
    if (!(u[1] <= N[0] && N[0] <= o[1]))
    {
        report_error(u"Images are in the wrong order.\nYou must have the underexposed one first, the overexposed one "
                     u"next, and the normal image third.");
        return true;
    }
    // A flat normal exposure gives no scale to map onto.
    const int f = N[n - 1] - N[0];
    if (f == 0)
    {
        report_error(u"The normal exposure's gray patches all read the same level");
        return true;
    }
    // Maps the normal exposure onto black..white: with black 38, white 217 and patches from 20 to
    // 220, a patch of 120 gets 38 + 100 * 179 / 200 = 127.
    for (int i = 0; i < n; i++)
        t[i + 1] = black + (N[i] - N[0]) * (white - black) / f;
    u[0] = o[0] = t[0] = 0;
    u[n + 1] = o[n + 1] = t[n + 1] = 255;
    stack_rising_curve(&s->brightness[0], u, t, n + 2);
    stack_rising_curve(&s->brightness[1], o, t, n + 2);
    // The underexposed image weighs in the highlights and the overexposed one in the shadows,
    // crossing between levels 64 and 192.
    stack_set_points(&s->density[0], {0, 0, 64, 0, 192, 255, 255, 255});
    stack_set_points(&s->density[1], {0, 255, 64, 255, 192, 0, 255, 0});
    if (s->include_normal == 1)
    {
        const int sp = white - black;
        curve_record &c = s->brightness[2];
        // The line through the patches is extended to level 0: with the numbers above, 38 - 179 *
        // 20 / 200 = 21. If it falls below 0, the point moves to where the line meets 0.
        const int y0 = black - sp * N[0] / f;
        if (y0 >= 0)
            c.x[0] = 0, c.y[0] = y0;
        else
            c.x[0] = sp ? N[0] - f * black / sp : 0, c.y[0] = 0;
        const int y1 = black + (255 - N[0]) * sp / f;
        if (y1 <= 255)
            c.x[1] = 255, c.y[1] = y1;
        else
            c.x[1] = sp ? N[0] + (255 - black) * f / sp : 255, c.y[1] = 255;
        c.count = 2;
        c.style = 2;
        stack_set_points(&s->density[2], {0, 0, 64, 255, 192, 255, 255, 0});
    }
    // The new curves already set the tones, so an earlier final curve must not shape them again.
    set_identity_curve(&s->final_curve);
    return false;
}
