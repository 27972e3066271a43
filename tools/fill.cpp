// Fill: from each seed point a region of connected pixels whose colour lies within the point's
// threshold of the colour at the point is grown on the unchanged input and painted with the
// point's colour; later points win where regions overlap.  The amount blends the result.
#include "tools/fill.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "framework/amount_blend.h"
#include "framework/run_entry.h"
#include "framework/working_input.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/image_record.h"
#include "image/output_buffers.h"
#include "image/pixel_primitives.h"
#include "image/point_samplers.h"
#include "masks/flood_walk.h"

namespace
{

// ---- settings --------------------------------------------------------------------------------

struct fill_settings
{
    amount_settings amount;
    double threshold;                   // what the controls give a new point
    int32_t color[3];                   // red, green, blue
    int32_t n_fill_points;
    fill_point points[max_fill_points];
    const pixel_buffer *working_input;  // the size the fractions are read against
};

// ---- settings text ---------------------------------------------------------------------------

void bind_fill_input(void *settings, const pixel_buffer *working_input)
{
    static_cast<fill_settings *>(settings)->working_input = working_input;
}

void set_fill_defaults(void *settings)
{
    auto *s = static_cast<fill_settings *>(settings);
    s->threshold = 0.25;
    s->color[0] = s->color[1] = s->color[2] = 255;
    s->n_fill_points = 0;
}

bool parse_fill_keys(void *settings, int count, const char16_t *const *tokens)
{
    auto *s = static_cast<fill_settings *>(settings);
    get_double_arg(count, tokens, u"threshold", &s->threshold);
    int r = s->color[0], g = s->color[1], b = s->color[2];
    get_color_arg(count, tokens, u"color", &r, &g, &b);
    s->color[0] = r, s->color[1] = g, s->color[2] = b;
    int32_t n = s->n_fill_points;
    get_int_arg(count, tokens, u"n_fill_points", &n);
    // The list holds what its slots hold, whatever the text claims.
    s->n_fill_points = std::clamp(n, 0, max_fill_points);
    const pixel_buffer *in = s->working_input;
    const int32_t w = in ? in->width : 1, h = in ? in->height : 1;
    for (int32_t i = 0; i < s->n_fill_points; i++)
    {
        fill_point &p = s->points[i];
        p = fill_point{};
        p.threshold = s->threshold;
        char16_t key[32];
        format_text(key, 32, u"fill_point%d", i);
        int at = 0; // the token after the key
        // A point the text does not hold paints nothing.
        if (find_arg(count, tokens, key, &at))
        {
            p.threshold = -1;
            continue;
        }
        double v = 0;
        if (at < count && !parse_double(tokens[at], &v))
            p.x = v * (w - 1);
        if (at + 1 < count && !parse_double(tokens[at + 1], &v))
            p.y = v * (h - 1);
        if (at + 2 < count)
            parse_double(tokens[at + 2], &p.threshold);
        int c = 0xffffff;
        if (at + 3 < count)
            parse_int(tokens[at + 3], &c);
        p.color[0] = c & 255, p.color[1] = (c >> 8) & 255, p.color[2] = (c >> 16) & 255;
    }
    return false;
}

// ---- the region ------------------------------------------------------------------------------

// Squares of channel differences in units of full scale, so that the test is the one sum.
struct fill_distance_table
{
    double square[256];
    fill_distance_table()
    {
        for (int d = 0; d < 256; d++)
            square[d] = (d / 255.0) * (d / 255.0);
    }
};
const fill_distance_table fill_squares;

template<uint32_t type>
inline bool fill_pixel_within(const pixel_buffer *in, int32_t x, int32_t y, double threshold, int r, int g, int b)
{
    const uint8_t *row = in->rows[y];
    if constexpr (type == pixel_type_gray8 || type == pixel_type_gray16)
    {
        const int v = type == pixel_type_gray8 ? row[x] : bit_depth_16_to_8[reinterpret_cast<const uint16_t *>(row)[x]];
        return std::abs(v - get_luma8(r, g, b)) / 255.0 <= threshold;
    }
    else
    {
        int pb, pg, pr;
        if constexpr (type == pixel_type_rgb24)
            pb = row[3 * x], pg = row[3 * x + 1], pr = row[3 * x + 2];
        else
        {
            const uint16_t *q = reinterpret_cast<const uint16_t *>(row) + 3 * x;
            pb = bit_depth_16_to_8[q[0]], pg = bit_depth_16_to_8[q[1]], pr = bit_depth_16_to_8[q[2]];
        }
        const double d = std::sqrt(fill_squares.square[std::abs(r - pr)] + fill_squares.square[std::abs(g - pg)] +
                                   fill_squares.square[std::abs(b - pb)]);
        return d <= threshold;
    }
}

template<uint32_t type>
void map_fill_pixels(const pixel_buffer *in, pixel_buffer *map, double threshold, int r, int g, int b)
{
    for (int32_t y = 0; y < in->height; y++)
    {
        uint8_t *m = map->rows[y];
        for (int32_t x = 0; x < in->width; x++)
            m[x] = fill_pixel_within<type>(in, x, y, threshold, r, g, b) ? flood_open : 0;
    }
}

bool fill_type_ok(const pixel_buffer *b)
{
    return has_pixels(b) && b->type >= pixel_type_gray8 && b->type <= pixel_type_rgb48;
}

// Paints the filled pixels of map within the box into the buffer.
template<typename T, int channels>
void paint_fill_typed(pixel_buffer *out, const pixel_buffer *map, const fill_point &p, int32_t x0, int32_t x1,
                      int32_t y0, int32_t y1)
{
    T value[3];
    if constexpr (channels == 1)
    {
        const int luma = get_luma8(p.color[0], p.color[1], p.color[2]);
        value[0] = T(sizeof(T) == 1 ? luma : bit_depth_8_to_16[luma]);
    }
    else
        for (int c = 0; c < 3; c++)
        {
            const int v = p.color[2 - c] & 255; // B, G, R in storage order
            value[c] = T(sizeof(T) == 1 ? v : bit_depth_8_to_16[v]);
        }
    for (int32_t y = y0; y <= y1; y++)
    {
        const uint8_t *m = map->rows[y];
        T *row = reinterpret_cast<T *>(out->rows[y]);
        for (int32_t x = x0; x <= x1; x++)
            if (m[x] == flood_filled)
                for (int c = 0; c < channels; c++)
                    row[channels * x + c] = value[c];
    }
}

void paint_fill_region(pixel_buffer *out, const pixel_buffer *map, const fill_point &p, int32_t x0, int32_t x1,
                       int32_t y0, int32_t y1)
{
    switch (out->type)
    {
    case pixel_type_gray8: paint_fill_typed<uint8_t, 1>(out, map, p, x0, x1, y0, y1); break;
    case pixel_type_rgb24: paint_fill_typed<uint8_t, 3>(out, map, p, x0, x1, y0, y1); break;
    case pixel_type_gray16: paint_fill_typed<uint16_t, 1>(out, map, p, x0, x1, y0, y1); break;
    case pixel_type_rgb48: paint_fill_typed<uint16_t, 3>(out, map, p, x0, x1, y0, y1); break;
    default: break;
    }
}

// ---- process ---------------------------------------------------------------------------------

uint8_t process_fill(transformation_run *run)
{
    const pixel_buffer *in = run->working_input;
    const auto *s = static_cast<const fill_settings *>(run->settings);
    if (!fill_type_ok(in))
    {
        copy_text_limited(run->img->error_text, u"Illegal input image type", image_text_size - 1);
        return 1;
    }
    pixel_buffer work{}, map{};
    uint8_t failed = copy_pixel_buffer(in, &work) || alloc_output_like(in, run->output) ? 1 : 0;
    if (!failed && s->n_fill_points > 0 && alloc_pixel_buffer(&map, pixel_type_gray8, in->width, in->height, 100))
        failed = 1;
    for (int32_t i = 0; !failed && i < s->n_fill_points; i++)
    {
        int32_t x0, x1, y0, y1;
        if (grow_fill_region(in, s->points[i], &map, &x0, &x1, &y0, &y1))
            paint_fill_region(&work, &map, s->points[i], x0, x1, y0, y1);
    }
    if (!failed)
        failed = apply_amount_to_output(in, &work, run->output, run_amount(run)) ? 1 : 0;
    free_pixel_buffer(&map);
    free_pixel_buffer(&work);
    return failed;
}

// ---- steps -----------------------------------------------------------------------------------

const transformation_steps fill_steps = {
    .command = u"fill",
    .title = u"Fill",
    .amount_enabled = 1,
    .settings_size = sizeof(fill_settings),
    .default_display = 2,
    .bind_input = bind_fill_input,
    .convert_input = promote_bilevel_to_gray,
    .set_defaults = set_fill_defaults,
    .parse_keys = parse_fill_keys,
    .process = process_fill,
};

} // namespace

bool is_fill_color_within(const pixel_buffer *input, int32_t x, int32_t y, double threshold, int r, int g, int b)
{
    switch (input->type)
    {
    case pixel_type_gray8: return fill_pixel_within<pixel_type_gray8>(input, x, y, threshold, r, g, b);
    case pixel_type_rgb24: return fill_pixel_within<pixel_type_rgb24>(input, x, y, threshold, r, g, b);
    case pixel_type_gray16: return fill_pixel_within<pixel_type_gray16>(input, x, y, threshold, r, g, b);
    case pixel_type_rgb48: return fill_pixel_within<pixel_type_rgb48>(input, x, y, threshold, r, g, b);
    default: return false;
    }
}

bool grow_fill_region(const pixel_buffer *in, const fill_point &p, pixel_buffer *map, int32_t *x0, int32_t *x1,
                      int32_t *y0, int32_t *y1)
{
    const int32_t sx = round_to_int(p.x), sy = round_to_int(p.y);
    if (!fill_type_ok(in) || sx < 0 || sy < 0 || sx >= in->width || sy >= in->height)
        return false;
    int r = 0, g = 0, b = 0;
    sample_rgb8_any_type(in, p.x, p.y, &r, &g, &b, 0, 0, 0);
    if (!is_fill_color_within(in, sx, sy, p.threshold, r, g, b))
        return false;
    if (!has_pixels(map) || map->width != in->width || map->height != in->height)
    {
        free_pixel_buffer(map);
        if (alloc_pixel_buffer(map, pixel_type_gray8, in->width, in->height, 100))
            return false;
    }
    switch (in->type)
    {
    case pixel_type_gray8: map_fill_pixels<pixel_type_gray8>(in, map, p.threshold, r, g, b); break;
    case pixel_type_rgb24: map_fill_pixels<pixel_type_rgb24>(in, map, p.threshold, r, g, b); break;
    case pixel_type_gray16: map_fill_pixels<pixel_type_gray16>(in, map, p.threshold, r, g, b); break;
    default: map_fill_pixels<pixel_type_rgb48>(in, map, p.threshold, r, g, b); break;
    }
    return !walk_flood_spans(map, sx, sy, x0, x1, y0, y1);
}

uint8_t run_fill(image *input, image *output, int count, char16_t **tokens)
{
    return run_transformation(&fill_steps, input, output, count, tokens);
}
