// The brush tip: an analytic weight for the round, square and diamond shapes, a resampled
// custom image for the fourth; and the per-dab fade of a stroke.
#include "masks/brush_tip.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "foundation/pixel_math.h"
#include "display/rotated_shapes.h"
#include "image/blur_engine.h"
#include "image/buffer_drawing.h"
#include "image/pixel_buffer_holder.h"
#include "image/pixel_primitives.h"
#include "image/resample.h"
#include "platform/win/win.h"

namespace
{

// The fade factor of the stroke being drawn (interface thread only).
double brush_tip_fade_factor = 1.0;

// The half side n of the tip: room for the turned rectangle of the square and custom shapes;
// -1 when a damaged line asks for a tip no image could hold (or for no number at all).
int32_t brush_tip_half_side(const brush_tip_shape &b)
{
    double e = b.radius;
    // Half the diagonal of a rectangle with half sides radius * width and radius, the farthest a
    // corner reaches at any angle: radius 10 and width 1 give 14.14, so n is 15 and the side 31.
    if (b.shape == brush_shape_square || b.shape == brush_shape_custom)
        e = b.radius * std::sqrt(1 + b.width * b.width);
    // NaN needs its own test: it fails every ordered comparison, and converting it to an integer
    // below would be undefined.
    if (std::isnan(e) || e >= 46340) // the tip's side squared stays within 32 bits
        return -1;
    if (e < 1)
        return 1;
    // Rounds up, yet a whole radius stays itself: 10 gives 10, 14.14 gives 15.
    return int32_t(e + 0.9999);
}

// Turns each pixel's offset from the centre into the tip's own axes and reduces it to one distance
// d, measured by the shape's norm, so a single falloff serves all three shapes. The width must be
// above 0, which make_brush_tip checks first.
void fill_analytic_tip(const brush_tip_shape &b, pixel_buffer *tip, int32_t n)
{
    const double theta = b.angle * std::numbers::pi / 180;
    const double c = std::cos(theta), s = std::sin(theta);
    const double level = (100 - b.transparency) * 255 / 100;
    const int core = round_to_int(level);
    // Full strength reaches out to this distance: radius 10 with softness 50 gives 5, and the
    // weight falls from there to the rim at 10.
    const double hard = (100 - b.softness) * b.radius / 100;
    const int32_t side = 2 * n + 1;
    for (int32_t i = 0; i < side; i++)
    {
        uint8_t *row = tip->rows[i];
        const double dy = i - n;
        for (int32_t j = 0; j < side; j++)
        {
            const double dx = j - n;
            const double t = (dx * c + dy * s) / b.width;
            const double u = dy * c - dx * s;
            double d;
            if (b.shape == brush_shape_round)
                d = std::hypot(t, u);
            else if (b.shape == brush_shape_square)
                d = std::max(std::fabs(t), std::fabs(u));
            else
                d = std::fabs(t) + std::fabs(u);
            int v = 0;
            // The order of the tests keeps the last branch from dividing by 0: where hard equals
            // the radius, as at softness 0 with radius 10, the first two take every d. In between,
            // the argument runs from 1 at the core to 0 at the rim.
            if (d > b.radius)
                v = 0;
            else if (d <= hard)
                v = core;
            else
                v = round_to_int(level * raised_cosine((b.radius - d) / (b.radius - hard)));
            row[j] = uint8_t(clamp_u8(v));
        }
    }
}

bool mirror_gray_image(const pixel_buffer *source, pixel_buffer *destination, bool mirror, bool flip)
{
    if (alloc_pixel_buffer_for_overwrite(destination, pixel_type_gray8, source->width, source->height,
                                         source->resolution))
        return true;
    const int32_t w = source->width, h = source->height;
    for (int32_t i = 0; i < h; i++)
    {
        const uint8_t *from = source->rows[flip ? h - 1 - i : i];
        uint8_t *to = destination->rows[i];
        if (mirror)
            for (int32_t j = 0; j < w; j++)
                to[j] = from[w - 1 - j];
        else
            std::copy(from, from + w, to);
    }
    return false;
}

// The pointer at follows the newest stage, and a stage that is not needed is skipped. The holders
// must outlive the resampling, since at may point into them. The stages before it work at the
// custom image's own size; only the resampling brings the result to the tip's side.
bool make_custom_tip(const brush_tip_shape &b, pixel_buffer *tip, pixel_buffer *outline, const pixel_buffer *custom,
                     int32_t n)
{
    const int32_t side = 2 * n + 1;
    pixel_buffer_holder mirrored, squeezed, rotated, blurred;
    const pixel_buffer *at = custom;
    if (b.mirror || b.flip)
    {
        if (mirror_gray_image(at, &mirrored.b, b.mirror != 0, b.flip != 0))
            return true;
        at = &mirrored.b;
    }
    const int32_t m = round_to_int(at->width * b.width);
    if (m < at->width)
    {
        if (squeeze_image_width(at, &squeezed.b, m))
            return true;
        at = &squeezed.b;
    }
    const double theta = b.angle * std::numbers::pi / 180;
    if (theta != 0)
    {
        if (rotate_gray_image(at, &rotated.b, theta))
            return true;
        at = &rotated.b;
    }
    const int32_t r = round_to_int(side * b.softness * 0.02);
    if (r > 0)
    {
        if (blur_two_pass(at, &blurred.b, std::min(r, blur_max_radius), blur_all_channels, false, false))
            return true;
        at = &blurred.b;
    }
    if (resample_image(at, tip, side, side, 100, resample_bilinear, 0, false))
        return true;
    tip->resolution = 100;
    // Copied before the transparency is applied: make_tip_outline looks for crossings of 64, 128
    // and 192, and at transparency 80 no level would exceed 51, so the outline would vanish.
    if (outline && copy_pixel_buffer(tip, outline))
        return true;
    const int lr = round_to_int((100 - b.transparency) * 255 / 100);
    if (lr < 255)
    {
        const auto &p = product_table[size_t(clamp_u8(lr))];
        for (int32_t i = 0; i < side; i++)
            for (int32_t j = 0; j < side; j++)
                tip->rows[i][j] = p[tip->rows[i][j]];
    }
    return false;
}

} // namespace

bool is_custom_brush_image(const pixel_buffer *image)
{
    return has_pixels(image) && image->type == pixel_type_gray8 && image->width == custom_brush_side &&
           image->height == custom_brush_side;
}

bool make_brush_tip(const brush_tip_shape &b, pixel_buffer *tip, pixel_buffer *outline, const pixel_buffer *custom)
{
    const int32_t n = brush_tip_half_side(b);
    // A refused size is reported like a failed allocation, before tip is touched, so the caller
    // still holds whatever tip had.
    if (n < 0)
        return true;
    const int32_t side = 2 * n + 1;
    if (alloc_pixel_buffer(tip, pixel_type_gray8, side, side, 100))
        return true;
    // A tip without width or strength covers nothing; the analytic shapes would divide by 0.
    if (!(b.width > 0) || b.transparency >= 100)
        return false;
    if (b.shape == brush_shape_custom)
    {
        // outline is not written here and keeps its earlier contents.
        if (!is_custom_brush_image(custom))
            return false;
        return make_custom_tip(b, tip, outline, custom, n);
    }
    if (b.shape >= brush_shape_round && b.shape <= brush_shape_diamond)
        fill_analytic_tip(b, tip, n);
    return false;
}

// Keeps the image's width and packs its content into about m centred columns with zeros on both
// sides, so a later turn still pivots on the same centre.
bool squeeze_image_width(const pixel_buffer *source, pixel_buffer *destination, int32_t m)
{
    const int32_t s = source->width;
    if (alloc_pixel_buffer(destination, pixel_type_gray8, s, source->height, source->resolution))
        return true;
    // For s 2000 and m 1000, a is 500 and span 999: column 500 reads source column 0 and column
    // 1499 reads 1999. An odd s - m gives one column more than m.
    const int32_t a = (s - m) / 2;
    const int32_t span = s - 2 * a - 1;
    if (m <= 0 || span <= 0)
        return false;
    const double k = double(s - 1) / span;
    for (int32_t i = 0; i < source->height; i++)
    {
        const uint8_t *from = source->rows[i];
        uint8_t *to = destination->rows[i];
        for (int32_t j = a; j <= s - a - 1; j++)
            to[j] = from[std::clamp(round_to_int(j * k - k * a), 0, s - 1)];
    }
    return false;
}

// Walks the destination and looks up the nearest source pixel for each, so the turned image has no
// holes. Whatever falls outside the source stays 0, and corners turned past the frame are lost.
bool rotate_gray_image(const pixel_buffer *source, pixel_buffer *destination, double theta)
{
    const int32_t w = source->width, h = source->height;
    if (alloc_pixel_buffer(destination, pixel_type_gray8, w, h, source->resolution))
        return true;
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
    const double c = std::cos(theta), s = std::sin(theta);
    for (int32_t i = 0; i < h; i++)
    {
        uint8_t *to = destination->rows[i];
        const double di = i - cy;
        for (int32_t j = 0; j < w; j++)
        {
            const double dj = j - cx;
            // The same turn as t and u in fill_analytic_tip, so a custom tip leans the same way as
            // a square one at the same angle.
            const int32_t x = round_to_int(dj * c + cx + di * s);
            const int32_t y = round_to_int(cy - dj * s + di * c);
            if (x >= 0 && x < w && y >= 0 && y < h)
                to[j] = source->rows[y][x];
        }
    }
    return false;
}

// Draws contours on their brighter side: 130 beside 120 is marked because the step crosses 128,
// while 120 beside 70 crosses no level and is not.
bool make_tip_outline(const pixel_buffer *source, pixel_buffer *destination)
{
    const int32_t w = source->width, h = source->height;
    if (alloc_pixel_buffer(destination, pixel_type_gray8, w, h, 100))
        return true;
    for (int32_t i = 0; i < h; i++)
    {
        const uint8_t *row = source->rows[i];
        const uint8_t *below = source->rows[i > 0 ? i - 1 : i];
        const uint8_t *above = source->rows[i < h - 1 ? i + 1 : i];
        for (int32_t j = 0; j < w; j++)
        {
            const int v = row[j];
            const int low = std::min({int(below[j]), int(above[j]), int(row[j > 0 ? j - 1 : j]),
                                      int(row[j < w - 1 ? j + 1 : j])});
            const bool edge = (v >= 64 && low < 64) || (v >= 128 && low < 128) || (v >= 192 && low < 192);
            destination->rows[i][j] = edge ? 128 : 0;
        }
    }
    return false;
}

void begin_stroke_fade(int32_t *opacity)
{
    brush_tip_fade_factor = 1.0;
    *opacity = 255;
}

void next_stroke_fade(int32_t *opacity, double fade)
{
    // A fade from a settings line may lie outside 0..1: the opacity only ever falls, and
    // never below nothing.
    const double keep = 1 - fade * fade * fade;
    brush_tip_fade_factor *= keep > 0 ? std::min(keep, 1.0) : 0.0;
    *opacity = round_to_int(brush_tip_fade_factor * 255);
}

void skip_stroke_fade(int32_t *opacity, double fade, int64_t dabs)
{
    const double keep = 1 - fade * fade * fade;
    if (dabs <= 0 || keep >= 1)
        return;
    // Dab by dab as far as any drawn stroke goes, so the opacity is the one the dabs would have
    // left; only a damaged line goes further, and one power stands for the rest of it.
    constexpr int64_t exact = int64_t(1) << 20;
    int64_t n = 0;
    // Stops early at 0, as later dabs cannot raise it; opacity must come in with the value of the
    // stroke in progress.
    for (; n < dabs && n < exact && *opacity != 0; n++)
        next_stroke_fade(opacity, fade);
    if (n < dabs && *opacity != 0)
    {
        brush_tip_fade_factor *= keep > 0 ? std::pow(keep, double(dabs - n)) : 0.0;
        *opacity = round_to_int(brush_tip_fade_factor * 255);
    }
}

void draw_brush_outline(HDC dc, double x, double y, const brush_tip_shape &brush, double zoom,
                        const pixel_buffer *outline)
{
    const double theta = brush.angle * std::numbers::pi / 180;
    const double r = brush.radius * zoom, rw = r * brush.width;
    const int cx = round_to_int(x), cy = round_to_int(y);
    switch (brush.shape)
    {
    case brush_shape_round: draw_rotated_ellipse(dc, cx, cy, rw, r, theta); break;
    case brush_shape_square: draw_rotated_rect(dc, cx, cy, rw, r, theta); break;
    case brush_shape_diamond:
    {
        const double s = std::sin(theta), c = std::cos(theta);
        // The fifth point repeats the first, since Polyline does not close the figure. At angle 0
        // the corners run (x, y - r), (x - rw, y), (x, y + r), (x + rw, y).
        const POINT p[5] = {{round_to_int(x - r * s), round_to_int(y - r * c)},
                            {round_to_int(x - rw * c), round_to_int(y + rw * s)},
                            {round_to_int(x + r * s), round_to_int(y + r * c)},
                            {round_to_int(x + rw * c), round_to_int(y - rw * s)},
                            {round_to_int(x - r * s), round_to_int(y - r * c)}};
        Polyline(dc, p, 5);
        break;
    }
    case brush_shape_custom:
    {
        const double side = brush.radius * 2 * std::numbers::sqrt2 * zoom;
        const int n = round_to_int(side);
        if (!outline || !has_pixels(outline) || outline->type != pixel_type_gray8 || n < 1)
            break;
        pixel_buffer_holder sized, edges;
        // Scaled to display size first and traced after, so the lines do not thicken with the
        // zoom.
        if (resample_image(outline, &sized.b, n, n, 100, resample_bilinear, 0, false) ||
            make_tip_outline(&sized.b, &edges.b))
            break;
        xor_image(dc, round_to_int(x - side / 2), round_to_int(y - side / 2), &edges.b);
        break;
    }
    default: break;
    }
}
