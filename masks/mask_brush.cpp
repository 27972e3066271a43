// The mask brush: dabs of the brush tip stepped along the stroke and joined into the mask by
// the combine mode, with pressure changing the tip; a recorded stroke replays through the same
// two entries as the live one.
#include "masks/mask_brush.h"

#include <algorithm>
#include <cmath>

#include "display/pane_render.h"
#include "foundation/pixel_math.h"
#include "image/bit_depth.h"
#include "image/pixel_convert.h"
#include "masks/brush_tip.h"
#include "masks/mask_engines.h"

namespace
{

// The one stroke segment being stepped (interface thread only).
struct stroke_segment
{
    int32_t x0, y0, dx, dy, steps, taken, last;
};
stroke_segment segment;

int32_t segment_x(int64_t k)
{
    return segment.x0 + int32_t(k * segment.dx / segment.steps);
}

int32_t segment_y(int64_t k)
{
    return segment.y0 + int32_t(k * segment.dy / segment.steps);
}

// The first k in [lo, hi] where a predicate that is false, then true, holds; hi + 1 when never.
template<typename predicate>
int64_t first_true(int64_t lo, int64_t hi, predicate holds)
{
    while (lo <= hi)
    {
        const int64_t mid = lo + (hi - lo) / 2;
        if (holds(mid))
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return lo;
}

// Narrows [*k0, *k1] to the dabs whose coordinate lies in [lo, hi]; the coordinate is monotonic
// in k, rising when d >= 0.
template<typename coordinate>
void clip_dab_range(int64_t *k0, int64_t *k1, int32_t d, int32_t lo, int32_t hi, coordinate at)
{
    const int64_t a = *k0, b = *k1;
    if (d >= 0)
    {
        *k0 = std::max(a, first_true(a, b, [&](int64_t k) { return at(k) >= lo; }));
        *k1 = std::min(b, first_true(a, b, [&](int64_t k) { return at(k) > hi; }) - 1);
    }
    else
    {
        *k0 = std::max(a, first_true(a, b, [&](int64_t k) { return at(k) <= hi; }));
        *k1 = std::min(b, first_true(a, b, [&](int64_t k) { return at(k) < lo; }) - 1);
    }
}

// A dab of the tip (tw x th, centred on cx, cy) joined into the mask.
template<typename T>
void paint_dab(pixel_buffer *mask, const pixel_buffer *tip, int32_t cx, int32_t cy, const mask_window_state *s)
{
    constexpr bool wide = sizeof(T) == 2;
    constexpr int full = wide ? 65535 : 255;
    const int32_t tw = tip->width, th = tip->height;
    const int32_t left = cx - tw / 2, bottom = cy - th / 2;
    const int32_t i0 = std::max(0, -bottom), i1 = std::min(th - 1, mask->height - 1 - bottom);
    const int32_t j0 = std::max(0, -left), j1 = std::min(tw - 1, mask->width - 1 - left);
    const bool similar = s->paint_apply_to == 2 || s->paint_apply_to == 3;
    const int threshold = round_to_int(s->paint_threshold);
    const int mode = s->combine_mode;
    const bool accumulate = s->paint_accumulate != 0;
    for (int32_t i = i0; i <= i1; i++)
    {
        const uint8_t *k = tip->rows[i];
        const int32_t y = bottom + i;
        T *row = reinterpret_cast<T *>(mask->rows[y]);
        for (int32_t j = j0; j <= j1; j++)
        {
            const int32_t x = left + j;
            int v = k[j];
            if (similar)
                v = std::min(v, get_color_match_weight(s->base_pixels, x, y, s->paint_sample_rgb[0],
                                                       s->paint_sample_rgb[1], s->paint_sample_rgb[2], threshold));
            if (wide)
                v = bit_depth_8_to_16[size_t(v)];
            const int o = row[x];
            int n = o;
            switch (mode)
            {
            case mask_combine_subtract: n = accumulate ? std::max(0, o - v) : std::min(o, full - v); break;
            case mask_combine_overlap: n = std::min(o, v); break;
            case mask_combine_invert: n = std::max(std::min(full - o, v), std::min(o, full - v)); break;
            default: n = accumulate ? std::min(full, o + v) : std::max(o, v); break;
            }
            row[x] = T(n);
        }
    }
}

// Pressure changes one of four settings; without it they return to the user's values.
void apply_brush_pressure(mask_window_state *s, double pressure)
{
    const double radius = s->paint_radius, transparency = s->paint_transparency, softness = s->paint_softness;
    if (s->paint_pressure != 0 && pressure != -1)
    {
        switch (s->paint_pressure)
        {
        case 1: s->paint_transparency = (1 - pressure) * 100; break;
        case 2: s->paint_radius = map_slider_to_brush_value(round_to_int(pressure * 10008), 1000, 4); break;
        case 3: s->paint_softness = (1 - pressure) * 100; break;
        case 4: s->paint_spacing = (0.5 - 0.5 * pressure) * 100; break;
        default: break;
        }
    }
    else
    {
        s->paint_transparency = s->paint_transparency_copy;
        s->paint_radius = s->paint_radius_copy;
        s->paint_softness = s->paint_softness_copy;
        s->paint_spacing = s->paint_spacing_copy;
    }
    if (radius != s->paint_radius || transparency != s->paint_transparency || softness != s->paint_softness ||
        !has_pixels(&s->brush_preview))
        build_brush_profile(s);
}

} // namespace

double map_slider_to_brush_value(int32_t position, double maximum, double c)
{
    return (std::exp(position * c / 10008) - 1) * maximum / (std::exp(c) - 1);
}

int32_t map_brush_value_to_slider(double value, double maximum, double c)
{
    // c = 0 is the straight line the logarithmic curve tends to.
    if (c == 0 || maximum == 0)
        return maximum == 0 ? 0 : round_to_int(value / maximum * 10008);
    return round_to_int(std::log((std::exp(c) - 1) * value / maximum + 1) / (c / 10008));
}

void begin_stroke_segment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t step)
{
    step = std::max(1, step);
    segment.taken = 0;
    if (x0 == -1 && y0 == -1)
    {
        segment = {x1, y1, 0, 0, 1, 0, 1};
        return;
    }
    // Saturated far points would overflow the move.
    const auto move = [](int32_t from, int32_t to)
    { return int32_t(std::clamp<int64_t>(int64_t(to) - from, -INT32_MAX, INT32_MAX)); };
    segment = {x0, y0, move(x0, x1), move(y0, y1), 0, 0, 0};
    segment.steps = std::max(1, std::max(std::abs(segment.dx), std::abs(segment.dy)) / step);
    segment.last = segment.steps;
}

void clip_stroke_segment(int32_t x_lo, int32_t y_lo, int32_t x_hi, int32_t y_hi, int64_t *before, int64_t *after)
{
    int64_t k0 = int64_t(segment.taken) + 1, k1 = segment.last;
    const int64_t first = k0, last = k1;
    clip_dab_range(&k0, &k1, segment.dx, x_lo, x_hi, segment_x);
    if (k0 <= k1)
        clip_dab_range(&k0, &k1, segment.dy, y_lo, y_hi, segment_y);
    if (k0 > k1)
    {
        *before = last - first + 1, *after = 0;
        segment.taken = segment.last;
        return;
    }
    *before = k0 - first, *after = last - k1;
    segment.taken = int32_t(k0 - 1), segment.last = int32_t(k1);
}

bool next_stroke_dab(int32_t *x, int32_t *y)
{
    if (segment.taken >= segment.last)
        return false;
    const int32_t k = ++segment.taken;
    *x = segment_x(k);
    *y = segment_y(k);
    return true;
}

void build_brush_profile(mask_window_state *s)
{
    brush_tip_shape round_tip;
    round_tip.radius = s->paint_radius;
    round_tip.transparency = s->paint_transparency;
    round_tip.softness = s->paint_softness;
    make_brush_tip(round_tip, &s->brush_preview, nullptr, nullptr);
}

void begin_mask_stroke(double x, double y, mask_window_state *s)
{
    // "Pixels in Color Range" paints like "All Pixels".
    if (s->paint_apply_to == 2 && has_pixels(s->base_pixels))
        sample_pixel_rgb8(s->base_pixels, x, y, &s->paint_sample_rgb[0], &s->paint_sample_rgb[1],
                          &s->paint_sample_rgb[2]);
}

void paint_mask_dabs(pixel_buffer *target, double x, double y, double pressure, bool force, mask_window_state *s,
                     bool outline)
{
    apply_brush_pressure(s, pressure);
    if (!s->drag_mode)
    {
        s->paint_last_x = x, s->paint_last_y = y;
        return;
    }
    const int32_t g = std::max(1, round_to_int(s->paint_spacing * 0.01 * s->paint_radius));
    if (!force && std::hypot(x - s->paint_last_x, y - s->paint_last_y) < 2 * g)
        return;
    if (s->paint_last_x == -1 || s->paint_last_y == -1)
        s->paint_last_x = x, s->paint_last_y = y;
    begin_stroke_segment(round_to_int(s->paint_last_x), round_to_int(s->paint_last_y), round_to_int(x),
                         round_to_int(y), g);
    s->paint_last_x = x, s->paint_last_y = y;
    const pixel_buffer *tip = &s->brush_preview;
    if (!has_pixels(target) || !has_pixels(tip))
        return;
    // Dabs whose tip misses the mask paint nothing (each one samples its own colour).
    int64_t before = 0, after = 0;
    clip_stroke_segment(tip->width / 2 - tip->width + 1, tip->height / 2 - tip->height + 1,
                        target->width - 1 + tip->width / 2, target->height - 1 + tip->height / 2, &before, &after);
    int32_t dx = 0, dy = 0;
    int32_t bx0 = INT32_MAX, by0 = INT32_MAX, bx1 = INT32_MIN, by1 = INT32_MIN;
    while (next_stroke_dab(&dx, &dy))
    {
        if (s->paint_apply_to == 3 && has_pixels(s->base_pixels))
            sample_pixel_rgb8(s->base_pixels, dx, dy, &s->paint_sample_rgb[0], &s->paint_sample_rgb[1],
                              &s->paint_sample_rgb[2]);
        if (target->type == pixel_type_gray16)
            paint_dab<uint16_t>(target, tip, dx, dy, s);
        else
            paint_dab<uint8_t>(target, tip, dx, dy, s);
        bx0 = std::min(bx0, dx - tip->width / 2), by0 = std::min(by0, dy - tip->height / 2);
        bx1 = std::max(bx1, dx + tip->width / 2), by1 = std::max(by1, dy + tip->height / 2);
    }
    // Only the live stroke shows the dabs as they come: a rebuild without a window has no
    // panes, and its slot may hold another depth until the whole mask is published.
    if (!outline || bx0 > bx1)
        return;
    pixel_buffer *slot = get_mask_pixel_buffer(s->owner_image, s->slot_index);
    if (!slot || slot->type != target->type || slot->width != target->width || slot->height != target->height)
        return;
    bx0 = std::max(0, bx0), by0 = std::max(0, by0);
    bx1 = std::min(target->width - 1, bx1), by1 = std::min(target->height - 1, by1);
    if (bx0 > bx1 || by0 > by1 || copy_image_rect(target, slot, bx0, by0, bx1, by1))
        return;
    // The overlay of the pane the tools draw on: the masked image's input, never the slot's
    // number taken for an input.
    update_mask_display_rect(s->masked_image, s->input_index, bx0, by0, bx1, by1);
}

void replay_paint(mask_window_state *s, const mask_operation *op, const pixel_buffer *, pixel_buffer *destination)
{
    const mask_paint_params &p = op->params.paint;
    if (p.n <= 0 || !p.xy)
        return;
    // The stroke paints on the mask before it, as the live stroke painted on the working mask.
    s->paint_last_x = s->paint_last_y = -1;
    s->drag_mode = 1;
    build_brush_profile(s);
    begin_mask_stroke(p.xy[0], p.xy[p.n], s);
    for (int32_t i = 0; i < p.n; i++)
        paint_mask_dabs(destination, p.xy[i], p.xy[p.n + i], p.pressure ? p.pressure[i] : -1, i == 0, s, false);
    s->drag_mode = 0;
    s->paint_last_x = s->paint_last_y = -1;
    // Pressure changed only the working values: the panel keeps the user's.
    s->paint_radius = s->paint_radius_copy, s->paint_transparency = s->paint_transparency_copy;
    s->paint_softness = s->paint_softness_copy, s->paint_spacing = s->paint_spacing_copy;
}
