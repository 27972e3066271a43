// Frame rendering, last three steps: the moulding with its profile shading, mitred corners,
// optional frame image and the shadow it casts into the opening; the wall with the shadow of the
// outermost layer; and the lighting, which tints the whole output by a chosen light.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "color/color_temperature.h"
#include "color/pixel_color_support.h"
#include "color/profile_reader.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "image/color_models.h"
#include "image/orientation.h"
#include "transformations/overlays/frame_core.h"
#include "transformations/overlays/frame_rows.h"

namespace
{

// Paints the moulding, the wall and the light tint straight into the buffer that frame_target
// returns, whose pixels are stored B, G, R. Each step works out its rectangles and lookup tables
// first, then hands run_frame_rows a function that writes only its own row. The moulding takes its
// shading from build_frame_profiles and its optional image from prepare_frame_source, which keeps
// scaled and rotated copies in frame_state. Shadows and lighting multiply what the rows already
// hold, so the layers under them must be drawn before, and repeating a step can darken pixels
// twice. A step that is switched off returns 0, as success does; 1 means failure.
constexpr int frame_light_kelvin[9] = {0, 2750, 3000, 3000, 4200, 5000, 6000, 6500, 8000};

// A source index wrapped into 0..size-1, negative ones raised by size - 1 first.
inline int32_t wrap_frame_index(int32_t i, int32_t size)
{
    if (size <= 1)
        return 0;
    // Negative indices repeat with period size - 1 and never reach the last index. With size 10,
    // -1 gives 8, -9 gives 0 and -10 gives 8 again, while 10 on the positive side gives 0. The
    // early return for size 1 also keeps this division from dividing by zero.
    if (i < 0)
        i += ((-i + size - 2) / (size - 1)) * (size - 1);
    return i % size;
}

// The values index the sources array in draw_frame_moulding, so both must keep the same order.
enum frame_side
{
    side_left,
    side_right,
    side_top,
    side_bottom
};

} // namespace

// Shades position p on a circular arc with centre c and radius r; k = 1 makes it bulge and k = -1
// hollows it. s is the surface slope, and the result is the cosine between the surface normal and
// a slanting light, scaled to 0..255. A level spot, s = 0, gives 255 * 0.577 = 147, and s = 1 or
// steeper gives 0.
int shade_round_profile(double p, double c, double k, double r)
{
    const double x = p - c, e = r * r - x * x;
    // On or beyond the arc's end the slope is infinite or undefined, so the square root and
    // division below must not be reached.
    if (e <= 0)
        return 0;
    const double s = k * x / std::sqrt(e);
    const double v = std::clamp((1 - s) * 0.5773502691896258 / std::sqrt(1 + s * s), 0.0, 1.0);
    return round_to_int(255 * v);
}

// Each array must hold n + 10 bytes, and n must not be negative, since the fill length is taken
// from it. Entries run with rising x or y: left and bottom start at the outer edge, right and top
// at the opening. Entries from n on, and every entry for an unknown style, stay at the flat 128.
void build_frame_profiles(int32_t style, int32_t n, uint8_t *left, uint8_t *right, uint8_t *top, uint8_t *bottom)
{
    const int32_t size = n + 10;
    for (uint8_t *a : {left, right, top, bottom})
        std::memset(a, 128, size_t(size));
    if (n <= 0)
        return;
    // A frame one pixel wide takes position 0.
    auto position = [n](int32_t i) { return n > 1 ? double(i) / (n - 1) : 0.0; };
    auto shade = [&](int32_t i, double c, double k, double r)
    { return uint8_t(shade_round_profile(position(i), c, k, r)); };
    // For n = 20 these are 5 and 15: the flat quarter of styles 4 to 7 takes entries 0 to 4 or 15
    // to 19, depending on which end of the array touches the wanted edge.
    const int32_t q = n / 4, t = 3 * n / 4;
    for (int32_t i = 0; i < n; i++)
    {
        // Mirrored index: left[i] and top[m] lie equally far from the outer edge, and so do
        // right[i] and bottom[m], which makes the shading meet at the mitres.
        const int32_t m = n - 1 - i;
        switch (style)
        {
        case 1:
        case 2:
        case 3:
        {
            // One arc spans the whole width, and a smaller radius curves it more. Style 1 falls
            // from 190 at position 0 to 86 at position 1, style 2 from 208 to 0, and style 3 is a
            // full half circle whose two ends are 0.
            const double r = style == 1 ? std::sqrt(2.0) : style == 2 ? std::sqrt(2.0) / 2 : 0.5;
            left[i] = right[i] = top[m] = bottom[m] = shade(i, 0.5, 1, r);
            break;
        }
        // A straight bevel with its flat quarter along the outer edge; left and top take 88, right
        // and bottom 168.
        case 4:
            left[i] = i < q ? 128 : 88, right[i] = i < t ? 168 : 128;
            top[i] = i < t ? 88 : 128, bottom[i] = i < q ? 128 : 168;
            break;
        // The opposite bevel: the flat quarter lies along the opening, and the values 88 and 168
        // change sides.
        case 5:
            left[i] = i < t ? 168 : 128, right[i] = i < q ? 128 : 88;
            top[i] = i < q ? 128 : 168, bottom[i] = i < t ? 88 : 128;
            break;
        // A hollow arc centred on the opening's edge, which is position 1 in the left array but 0
        // in the right one. Its radius of 0.75 just covers the three quarters that are not flat.
        case 6:
            left[i] = top[m] = i < q ? 128 : shade(i, 1, -1, 0.75);
            right[i] = bottom[m] = i < t ? shade(i, 0, -1, 0.75) : 128;
            break;
        // As style 6, but centred on the outer edge, with the flat quarter next to the opening.
        case 7:
            left[i] = top[m] = i < t ? shade(i, 0, -1, 0.75) : 128;
            right[i] = bottom[m] = i < q ? 128 : shade(i, 1, -1, 0.75);
            break;
        case 8:
        {
            uint8_t v = 128;
            // Three round beads of radius 0.1 with flat strips between them. For n = 20 they take
            // entries 2 to 5, 8 to 11 and 14 to 17; the two ends stay flat.
            if (i >= n / 10 && i < 3 * n / 10)
                v = shade(i, 0.2, 1, 0.1);
            else if (i >= 4 * n / 10 && i < 6 * n / 10)
                v = shade(i, 0.5, 1, 0.1);
            else if (i >= 7 * n / 10 && i < 9 * n / 10)
                v = shade(i, 0.8, 1, 0.1);
            left[i] = right[i] = top[m] = bottom[m] = v;
            break;
        }
        default: break;
        }
    }
}

// Returns 0 with frame_source left alone when no frame image was given, so the caller tells a
// textured moulding by frame_source having pixels, not by this result.
uint8_t prepare_frame_source(const frame_settings *s, frame_state *st)
{
    if (!has_pixels(st->aux[2]))
        return 0;
    const pixel_buffer *img = &st->frame_image;
    // An image was supplied but its working copy is absent or of another type; this counts as
    // failure and does not fall back to a plain moulding.
    if (!has_pixels(img) || (img->type != pixel_type_gray8 && img->type != pixel_type_rgb24))
        return 1;
    // The copies are reused without comparing image, size or colour, so frame_source has to be
    // freed whenever one of these changes.
    if (has_pixels(&st->frame_source))
        return 0;
    int32_t w, h;
    if (s->frame_tile == 1)
    {
        if (frame_physical_size(img, st, s->frame_scale, &w, &h, st))
            return 1;
    }
    else
    {
        const pixel_buffer *t = frame_target(st);
        // The image is scaled to the moulding's width in target pixels and keeps its proportions.
        // A target 1000 wide with frame_width 2 and outer_width 20 gives w = 100, and a 400 by 600
        // image then becomes 150 high. Both sizes are at least 1, and the 64-bit product cannot
        // overflow.
        w = std::max(1, round_to_int(t->width * s->frame_width / st->outer_width));
        h = std::max(1, int32_t(int64_t(w) * img->height / img->width));
    }
    if (frame_scale_tinted(img, w, h, s->frame_color, st->full_size != 0, &st->frame_source) ||
        rotate_pixel_buffer_90_cw(&st->frame_source, &st->frame_source_cw) ||
        rotate_pixel_buffer_180(&st->frame_source, &st->frame_source_180) ||
        rotate_pixel_buffer_90_ccw(&st->frame_source, &st->frame_source_ccw))
    {
        // frame_source stands for the whole set of four, so it must not survive a failed rotation,
        // or the next call would take the set as complete.
        free_pixel_buffer(&st->frame_source);
        return 1;
    }
    return 0;
}

uint8_t draw_frame_moulding(const frame_settings *s, frame_state *st)
{
    if (!s->show_frame || s->frame_width == 0)
        return 0;
    pixel_buffer *t = frame_target(st);
    frame_rect o, in;
    int32_t d_in = 0;
    get_frame_outer_rect(s, st, &o, &d_in, nullptr);
    get_frame_opening_rect(s, st, &in, nullptr, nullptr);
    const int32_t n = std::max(in.left - o.left, 0);
    const size_t size = size_t(n) + 10;
    // Sides wider than the left by rounding read flat entries past n.
    const int32_t widest = std::max({n, o.right - in.right, o.top - in.top, in.bottom - o.bottom, 0});
    std::vector<uint8_t> profiles;
    try
    {
        profiles.assign(4 * std::max(size, size_t(widest) + 1), 128);
    }
    catch (...)
    {
        return 1;
    }
    const size_t stride = profiles.size() / 4;
    uint8_t *left = profiles.data(), *right = left + stride, *top = right + stride, *bottom = top + stride;
    if (prepare_frame_source(s, st))
        return 1;
    build_frame_profiles(s->frame_style, n, left, right, top, bottom);
    const bool textured = has_pixels(&st->frame_source);
    // In the order of frame_side. The right side reads the half-turned copy because its columns
    // count from the opening outwards, while the left side's count from the outer edge inwards.
    const pixel_buffer *sources[4] = {&st->frame_source, &st->frame_source_180, &st->frame_source_cw,
                                      &st->frame_source_ccw};
    const int32_t fr = s->frame_color[0], fg = s->frame_color[1], fb = s->frame_color[2];
    // A plain moulding is its colour shaded by the profile value: one entry per value.
    uint8_t plain[256][3];
    // Shading all 256 values once leaves only copies for the row loop.
    for (int v = 0; v < 256; v++)
    {
        int r = fr, g = fg, b = fb;
        shade_frame_pixel(v, &r, &g, &b);
        plain[v][0] = uint8_t(b), plain[v][1] = uint8_t(g), plain[v][2] = uint8_t(r);
    }
    // A textured moulding shades each pixel as shade_frame_pixel does, from two tables: the new
    // level of every (value, old level) pair, and exact 32-bit reciprocals of the old levels
    // (c * l / s < 2^16, so the product's high word is the quotient).
    std::vector<uint8_t> levels;
    uint32_t reciprocal[256] = {};
    if (textured)
    {
        try
        {
            levels.resize(256 * 256);
        }
        catch (...)
        {
            return 1;
        }
        for (int v = 0; v < 256; v++)
            for (int level = 0; level < 256; level++)
            {
                // A gray pixel goes through shade_frame_pixel, so any one channel of the result is
                // the new level.
                int r = level, g = level, b = level;
                shade_frame_pixel(v, &r, &g, &b);
                levels[size_t(v) * 256 + size_t(level)] = uint8_t(r);
            }
        for (int level = 1; level < 256; level++)
            reciprocal[level] = uint32_t(((uint64_t(1) << 32) + uint64_t(level) - 1) / uint64_t(level));
    }
    const int32_t x_from = std::max(o.left, 0), x_to = std::min(o.right, t->width);
    // A plain moulding's left and right columns, as every row shows them (left of the opening
    // from the left profile, right of it from the right one).
    std::vector<uint8_t> plain_sides;
    // Needs in.left <= in.right: if the sides overlapped, one column could belong to the left
    // profile on some rows and the right one on others, and a single stored row could not serve
    // both.
    if (!textured && x_to > x_from && in.left <= in.right)
    {
        try
        {
            plain_sides.resize(size_t(x_to - x_from) * 3);
        }
        catch (...)
        {
            return 1;
        }
        for (int32_t x = x_from; x < x_to; x++)
        {
            const bool on_left = x < in.left;
            const int32_t index = on_left ? x - o.left : x - in.right;
            const uint8_t *profile = on_left ? left : right;
            const int v = index >= 0 && size_t(index) < stride ? profile[index] : 128;
            std::memcpy(&plain_sides[size_t(x - x_from) * 3], plain[v], 3);
        }
    }
    // The inner edge's shadow: row in.top - j and column in.left + j at level shadow[j].
    const int32_t steps = d_in > 0 ? std::max(d_in, 2) : 0;
    std::vector<int> shadow(static_cast<size_t>(steps));
    for (int32_t j = 0; j < steps; j++)
        shadow[size_t(j)] = (j * 127) / std::max(d_in - 1, 1) + 128;
    const bool failed = run_frame_rows(
        t->height,
        [&](int32_t y)
        {
            if (y < o.bottom || y >= o.top)
                return;
            uint8_t *row = t->rows[y];
            // Columns from..to-1 of one side; top and bottom read one profile entry per row.
            auto span = [&](frame_side side, int32_t from, int32_t to)
            {
                from = std::max(from, x_from), to = std::min(to, x_to);
                if (from >= to)
                    return;
                const uint8_t *profile = side == side_left    ? left
                                         : side == side_right ? right
                                         : side == side_top   ? top
                                                              : bottom;
                const int32_t index0 = side == side_left ? -o.left : side == side_right ? -in.right : 0;
                const int32_t fixed = side == side_top ? y - in.top : y - o.bottom;
                const bool across = side == side_left || side == side_right;
                const int32_t srow = side == side_top ? y - in.top : y - o.bottom;
                // Top and bottom count source columns from the opening's left edge, so the columns
                // of the left mitre come out negative.
                const int32_t col0 = across ? index0 : -in.left;
                const pixel_buffer *src = sources[side];
                if (!textured)
                {
                    // The sides' columns are the same on every row; top and bottom are one
                    // colour a row, laid by doubling copies.
                    if (across && !plain_sides.empty())
                    {
                        std::memcpy(row + from * 3, plain_sides.data() + size_t(from - x_from) * 3,
                                    size_t(to - from) * 3);
                        return;
                    }
                    if (across)
                    {
                        for (int32_t x = from; x < to; x++)
                        {
                            const int32_t index = x + index0;
                            const int v = index >= 0 && size_t(index) < stride ? profile[index] : 128;
                            std::memcpy(row + x * 3, plain[v], 3);
                        }
                        return;
                    }
                    const int v = fixed >= 0 && size_t(fixed) < stride ? profile[fixed] : 128;
                    uint8_t *p = row + from * 3;
                    std::memcpy(p, plain[v], 3);
                    // Each copy takes at most the bytes already laid, so source and destination
                    // never overlap. Five pixels, 15 bytes, grow from 3 to 6 to 12 to 15.
                    for (size_t done = 3, all = size_t(to - from) * 3; done < all; done *= 2)
                        std::memcpy(p + done, p, std::min(done, all - done));
                    return;
                }
                const uint8_t *source_row = src->rows[wrap_frame_index(srow, src->height)];
                const int32_t sw = src->width;
                // Columns step through the source; the mitre's negative ones wrap their own way.
                int32_t column = from + col0 >= 0 ? wrap_frame_index(from + col0, sw) : 0;
                for (int32_t x = from; x < to; x++)
                {
                    const int32_t index = across ? x + index0 : fixed;
                    const int v = index >= 0 && size_t(index) < stride ? profile[index] : 128;
                    const int32_t i = x + col0;
                    const uint8_t *q = source_row + (i < 0 ? wrap_frame_index(i, sw) : column) * 3;
                    // The running column moves only once i has reached 0, so after a negative
                    // stretch it starts at source column 0; resetting it by hand spares a division
                    // for each pixel.
                    if (i >= 0 && ++column >= sw)
                        column = 0;
                    uint8_t *p = row + x * 3;
                    const uint32_t b = q[0], g = q[1], r = q[2];
                    // The largest channel counts as the pixel's level; where the table leaves that
                    // level unchanged, the pixel is copied as it is.
                    const uint32_t old_level = std::max({r, g, b});
                    const uint32_t level = levels[size_t(v) * 256 + old_level];
                    if (level == old_level)
                        p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
                    else if (old_level == 0 || level == 0)
                        p[0] = p[1] = p[2] = uint8_t(level);
                    else
                    {
                        const uint64_t f = reciprocal[old_level];
                        p[0] = uint8_t((b * level * f) >> 32), p[1] = uint8_t((g * level * f) >> 32),
                        p[2] = uint8_t((r * level * f) >> 32);
                    }
                }
            };
            if (y < in.bottom || y >= in.top)
            {
                // The mitres: the corner diagonals part the sides from the bottom or top.
                const int32_t d = y < in.bottom ? y - o.bottom : o.top - y;
                const int32_t l = std::min(in.left, o.left + d);
                const int32_t r = std::max({in.right, o.right - d + 1, l});
                span(side_left, x_from, l);
                span(y < in.bottom ? side_bottom : side_top, l, r);
                span(side_right, r, x_to);
            }
            else
            {
                // Beside the opening only the two sides are painted, and the columns between them
                // keep what was drawn there. The maximum stops the right side from painting over
                // the left when the two meet.
                span(side_left, x_from, in.left);
                span(side_right, std::max(in.right, in.left), x_to);
            }
            if (steps == 0)
                return;
            const int32_t j = in.top - y;
            if (j >= 0 && j < steps)
            {
                const int g = shadow[size_t(j)];
                // Starts at in.left + j, so the horizontal band gives way to the vertical one
                // along a diagonal.
                for (int32_t x = std::max({in.left + j, 0, o.left}) * 3; x < std::min(in.right, t->width) * 3; x++)
                    row[x] = uint8_t(g * row[x] / 255);
            }
            // The limit k < in.top - y keeps this column band below that diagonal, so the corner
            // pixels are darkened by one band only.
            if (y >= std::max(in.bottom, 0))
                for (int32_t k = 0; k < std::min(steps, in.top - y); k++)
                {
                    const int32_t x = in.left + k;
                    if (x < 0 || x >= t->width || x < o.left || x >= o.right)
                        continue;
                    const int g = shadow[size_t(k)];
                    for (int32_t c = 0; c < 3; c++)
                        row[x * 3 + c] = uint8_t(g * row[x * 3 + c] / 255);
                }
        });
    return failed ? 1 : 0;
}

// Fills what lies outside the frame's outer rectangle, then darkens a band below and to the right
// of the outermost visible layer. Both happen in the same row call, fill first, because the fill
// would wipe out the shadow.
uint8_t draw_wall(const frame_settings *s, frame_state *st)
{
    if (!s->show_wall || s->wall_width == 0)
        return 0;
    pixel_buffer *t = frame_target(st);
    frame_rect f;
    get_frame_outer_rect(s, st, &f, nullptr, nullptr);
    const int32_t width = t->width;
    // The shadow of the outermost layer: row k.bottom - j and column k.right + j at level
    // shadow[j].
    frame_rect k{};
    int32_t d = 0;
    // The first layer switched on, from the outside in, casts the shadow. With none shown, d stays
    // 0 and the shadow code is skipped.
    if (s->show_frame)
        get_frame_outer_rect(s, st, &k, nullptr, &d);
    else if (s->show_outer_mat)
        get_frame_opening_rect(s, st, &k, nullptr, &d);
    else if (s->show_inner_mat)
        get_outer_mat_opening_rect(s, st, &k, nullptr, &d);
    const int32_t steps = d > 0 ? std::max(d, 2) : 0;
    std::vector<uint8_t> colour;
    std::vector<int> shadow(static_cast<size_t>(steps));
    try
    {
        colour.resize(size_t(width) * 3);
    }
    catch (...)
    {
        return 1;
    }
    for (int32_t x = 0; x < width; x++)
        colour[size_t(x) * 3] = uint8_t(s->wall_color[2]), colour[size_t(x) * 3 + 1] = uint8_t(s->wall_color[1]),
                           colour[size_t(x) * 3 + 2] = uint8_t(s->wall_color[0]);
    for (int32_t j = 0; j < steps; j++)
        shadow[size_t(j)] = (j * 127) / std::max(d - 1, 1) + 128;
    // Clamped to the target, with fr never below fl, so neither copy length below can turn
    // negative when the frame reaches past the image.
    const int32_t fl = std::clamp(f.left, 0, width), fr = std::clamp(f.right, fl, width);
    const bool failed =
        run_frame_rows(t->height,
                       [&](int32_t y)
                       {
                           uint8_t *row = t->rows[y];
                           if (y >= f.bottom && y < f.top)
                           {
                               std::memcpy(row, colour.data(), size_t(fl) * 3);
                               std::memcpy(row + fr * 3, colour.data(), size_t(width - fr) * 3);
                           }
                           else
                               std::memcpy(row, colour.data(), size_t(width) * 3);
                           if (steps == 0)
                               return;
                           // At j = 0 this is row k.bottom itself, the layer's own edge row, and
                           // later steps go down from it. The band also shifts right by one column
                           // a step, which gives the shadow its slanted ends.
                           const int32_t j = k.bottom - y;
                           if (j >= 0 && j < steps)
                           {
                               const int g = shadow[size_t(j)];
                               for (int32_t x = std::max(k.left + j, 0) * 3; x < std::min(k.right + j, width) * 3; x++)
                                   row[x] = uint8_t(g * row[x] / 255);
                           }
                           // Column k.right + i darkens rows k.bottom - i .. k.top - i - 1.
                           for (int32_t i = std::max(0, k.bottom - y); i < std::min(steps, k.top - y); i++)
                           {
                               const int32_t x = k.right + i;
                               if (x < 0 || x >= width)
                                   continue;
                               const int g = shadow[size_t(i)];
                               for (int32_t c = 0; c < 3; c++)
                                   row[x * 3 + c] = uint8_t(g * row[x * 3 + c] / 255);
                           }
                       });
    return failed ? 1 : 0;
}

// Builds one 256-entry table per channel from the light colour and the brightness curve, then maps
// every pixel of the target through them. A bad setting or a failed light colour leaves a message
// in error_text and the pixels untouched.
uint8_t apply_frame_lighting(const frame_settings *s, frame_state *st)
{
    const int32_t type = s->light_color_temp, intensity = s->light_brightness;
    if (type < 0 || type > 8 || intensity < 0 || intensity > 2)
    {
        copy_text_limited(st->error_text, u"Illegal lighting type or intensity", 255);
        return 1;
    }
    // Type 0 means no tint and intensity 0 no dimming, so together they would change nothing;
    // either one alone still needs the tables.
    if (type == 0 && intensity == 0)
        return 0;
    profile_view profile = get_working_profile_bytes(true);
    if (!profile.bytes)
        profile = get_builtin_profile_bytes(true);
    int light[3] = {255, 255, 255}; // R, G, B
    // Type 0 skips the lookup and keeps the light at 255 in all channels. The range check above is
    // what keeps type inside the nine entries of frame_light_kelvin.
    if (type > 0 && color_temperature_to_rgb(frame_light_kelvin[type], &light[0], &light[1], &light[2], profile.bytes,
                                             profile.size))
    {
        copy_text_limited(st->error_text, u"Cannot compute the light colour", 255);
        return 1;
    }
    double gamma = 2.2;
    // Written as !(gamma > 0) so that a NaN falls back too; the value is used as a divisor next.
    if (get_profile_gamma(profile.bytes, profile.size, &gamma) || !(gamma > 0))
        gamma = 2.2;
    int g1[256], g2[4097];
    // g1 raises a level to 1 / gamma on a scale of 4096, and g2 takes that scale back to 0..255.
    // Its 4097 entries include index 4096, which full white reaches.
    for (int i = 0; i < 256; i++)
        g1[i] = round_to_int(std::pow(i / 255.0, 1 / gamma) * 4096);
    for (int k = 0; k <= 4096; k++)
        g2[k] = round_to_int(std::pow(k / 4096.0, gamma) * 255);
    uint8_t tables[3][256]; // B, G, R
    for (int i = 0; i < 256; i++)
    {
        int w = i;
        // The exponent lowers the midtones and the factor caps white. At intensity 1, 128 becomes
        // 104 and then 100, and 255 becomes 246; at intensity 2 they become 78 and 236.
        if (intensity == 1)
            w = round_to_int(std::pow(i / 255.0, 1.3) * 255) * 246 / 255;
        else if (intensity == 2)
            w = round_to_int(std::pow(i / 255.0, 1.6) * 255) * 236 / 255;
        for (int c = 0; c < 3; c++)
            tables[c][i] = uint8_t(std::clamp(g2[std::min(g1[light[2 - c]] * g1[w] / 4096, 4096)], 0, 255));
    }
    pixel_buffer *t = frame_target(st);
    const int32_t width = t->width;
    return run_frame_rows(t->height,
                          [&](int32_t y)
                          {
                              // The tables copied to the row's own stack: stores through the row cannot
                              // alias them, so they stay in registers and cache.
                              uint8_t lut[3][256];
                              std::memcpy(lut, tables, sizeof lut);
                              uint8_t *p = t->rows[y];
                              for (int32_t x = 0; x < width; x++, p += 3)
                              {
                                  const uint8_t b = lut[0][p[0]], g = lut[1][p[1]], r = lut[2][p[2]];
                                  p[0] = b, p[1] = g, p[2] = r;
                              }
                          })
               ? 1
               : 0;
}
