// Blur Tool: each dab moves the pixels under the tip toward the mean of a small box around
// them, read from the blurred buffer itself, so going over a place again blurs it further.
#include "tools/blur_tool.h"

#include <algorithm>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "image/pixel_primitives.h"

namespace
{

// ---- the box mean ----------------------------------------------------------------------------

inline int blur_mask_weight(const pixel_buffer *mask, int32_t x, int32_t y)
{
    // A mask may be smaller than the image: pixels past its right or top extent count with full
    // weight. Negative coordinates are not tested, so callers must pass x and y of at least 0.
    if (x >= mask->width || y >= mask->height)
        return 255;
    // 16-bit mask values are brought to 0..255 with rounding, so 32768 gives 128 and 65535 gives
    // 255. The other mask types are read as one byte per pixel.
    if (mask->type == pixel_type_gray16)
        return (reinterpret_cast<const uint16_t *>(mask->rows[y])[x] * 255 + 32767) / 65535;
    return mask->rows[y][x];
}

// Averages the box of side 2k + 1 around (x, y), one mean per channel. With a mask each pixel
// counts by its mask weight, so pixels masked out do not bleed into their neighbours: 10 at weight
// 255 beside 200 at weight 0 gives 10.
template<typename T, int channels>
inline void blur_box_mean(const pixel_buffer *b, const pixel_buffer *mask, int32_t x, int32_t y, int32_t k,
                          int32_t *means)
{
    // The box is cut at the image edges and the sums are divided by the weight really gathered, so
    // borders do not darken. At corner (0, 0) with k = 1 only 4 of the 9 pixels are averaged.
    const int32_t y0 = std::max(0, y - k), y1 = std::min(b->height - 1, y + k);
    const int32_t x0 = std::max(0, x - k), x1 = std::min(b->width - 1, x + k);
    int64_t sums[channels] = {};
    int64_t weights = 0;
    for (int32_t r = y0; r <= y1; r++)
    {
        const T *row = reinterpret_cast<const T *>(b->rows[r]) + size_t(x0) * channels;
        if (!mask)
        {
            for (int32_t c = x0; c <= x1; c++, row += channels)
                for (int s = 0; s < channels; s++)
                    sums[s] += row[s];
            weights += x1 - x0 + 1;
            continue;
        }
        for (int32_t c = x0; c <= x1; c++, row += channels)
        {
            const int w = blur_mask_weight(mask, c, r);
            for (int s = 0; s < channels; s++)
                sums[s] += int64_t(w) * row[s];
            weights += w;
        }
    }
    // The division truncates. A box whose weights are all 0 yields 0 instead of dividing by zero.
    for (int s = 0; s < channels; s++)
        means[s] = weights ? int32_t(sums[s] / weights) : 0;
}

// ---- the pixel operation ---------------------------------------------------------------------

template<typename T, int channels>
void blur_stamp_typed(brush_engine *e, int32_t cx, int32_t cy)
{
    // Every dab pixel inside the image is blurred.
    dab_placement at;
    if (!place_dab(e, cx, cy, &at))
        return;
    const int32_t left = at.left, bottom = at.bottom, i0 = at.i0, i1 = at.i1, j0 = at.j0, j1 = at.j1;
    const dab_amount amount = get_dab_amount(e);
    // Radius settings 0..3 become k of 1..4, boxes from 3 x 3 to 9 x 9, so even setting 0 blurs.
    const int32_t k = std::clamp(e->blur_radius, 0, 3) + 1;
    for (int32_t i = i0; i <= i1; i++)
    {
        const int32_t y = bottom + i;
        const T *in = reinterpret_cast<const T *>(e->input->rows[y]);
        // The layer holds the blur built up so far, the input stays untouched, and the output is
        // the two combined. All three are read as T, so they must share one pixel type.
        T *lay = reinterpret_cast<T *>(e->layer.rows[y]);
        T *out = reinterpret_cast<T *>(e->output->rows[y]);
        for (int32_t j = j0; j <= j1; j++)
        {
            const int w = tip_weight(e, i, j);
            if (w == 0)
                continue;
            const int32_t x = left + j;
            int32_t means[channels];
            // The layer is changed in place, so the boxes of later pixels include neighbours this
            // same dab has already blurred. The scan order is therefore part of the result.
            blur_box_mean<T, channels>(&e->layer, amount.mask, x, y, k, means);
            const int a = amount.at(x, y);
            T *s = lay + size_t(x) * channels;
            const T *src = in + size_t(x) * channels;
            T *o = out + size_t(x) * channels;
            for (int c = 0; c < channels; c++)
            {
                // The tip weight sets how far the layer moves toward the mean: 100 with a mean of
                // 140 and a weight of 128 becomes about 120.
                const int n = sizeof(T) == 1 ? mix8_table(s[c], means[c], w) : mix8(s[c], means[c], w);
                s[c] = T(n);
                // The amount is applied to the output only, always starting from the input pixel.
                // Writing it into the layer as well would compound it with every overlapping dab.
                o[c] = a == 255 ? T(n) : T(sizeof(T) == 1 ? mix8_table(src[c], n, a) : mix8(src[c], n, a));
            }
        }
    }
}

void blur_tool_stamp(brush_engine *e, int32_t cx, int32_t cy, int32_t, int32_t)
{
    // Picks sample type and channel count from the output; a buffer of any other type is left as
    // it is.
    switch (e->output->type)
    {
    case pixel_type_gray8: blur_stamp_typed<uint8_t, 1>(e, cx, cy); break;
    case pixel_type_rgb24: blur_stamp_typed<uint8_t, 3>(e, cx, cy); break;
    case pixel_type_gray16: blur_stamp_typed<uint16_t, 1>(e, cx, cy); break;
    case pixel_type_rgb48: blur_stamp_typed<uint16_t, 3>(e, cx, cy); break;
    default: break;
    }
}

// ---- the settings text -----------------------------------------------------------------------

void blur_tool_write_brush_keys(const brush_engine *e, std::u16string *text)
{
    const brush_settings &b = e->brush;
    append_brush_text(text,
                      u" brush_radius %4zf brush_transparency %4zf brush_softness %4zf brush_spacing %4zf brush_fade "
                      u"%4zf blur_radius %d brush_shape %d brush_angle %4zf brush_width %4zf brush_mirror %d "
                      u"brush_flip %d brush_pressure_controls %d",
                      e->base_radius, e->base_transparency, e->base_softness, e->base_spacing, b.fade, e->blur_radius,
                      b.shape1, b.angle, b.width, b.mirror, b.flip, b.pressure_controls);
}

void blur_tool_write_entry(const brush_engine *e, const brush_stroke &s, int32_t index, std::u16string *text)
{
    const brush_settings &b = s.brush;
    // These values have no keys and are read back by position, so their order must match
    // blur_tool_parse_entry. The point count comes last, just before the points.
    append_brush_text(text, u" stroke%d %6zf %6zf %6zf %6zf %6zf %d %d %6zf %6zf %d %d %d %d", index, b.radius,
                      b.transparency, b.softness, b.spacing, b.fade, s.blur_radius, b.shape1, b.angle, b.width,
                      b.mirror, b.flip, b.pressure_controls, int32_t(s.x.size()));
    write_stroke_points(e, s, text);
}

bool blur_tool_parse_entry(brush_engine *e, int count, const char16_t *const *t, int32_t index, brush_stroke *s)
{
    int at = 0;
    if (!find_stroke_entry(count, t, u"stroke%d", index, &at))
        return false;
    brush_settings &b = s->brush;
    // From here "at" is the token of the blur radius, and the fixed offsets below follow the order
    // blur_tool_write_entry uses.
    at = read_brush_values(count, t, at + 1, &b);
    int32_t n = 0;
    read_token_int(count, t, at, &s->blur_radius);
    s->blur_radius = std::clamp(s->blur_radius, 0, 3);
    read_token_int(count, t, at + 1, &b.shape1);
    read_token_double(count, t, at + 2, &b.angle);
    read_token_double(count, t, at + 3, &b.width);
    read_token_int(count, t, at + 4, &b.mirror);
    read_token_int(count, t, at + 5, &b.flip);
    read_token_int(count, t, at + 6, &b.pressure_controls);
    // The count stands at offset 7 and the points start at 8. The pressure flag has to be read
    // before them, since read_stroke_points takes it as an argument.
    read_token_int(count, t, at + 7, &n);
    read_stroke_points(e, count, t, at + 8, n, b.pressure_controls != 0, s);
    return true;
}

void blur_tool_parse_brush_keys(brush_engine *e, int count, const char16_t *const *t)
{
    parse_brush_header_keys(e, count, t, false);
    get_int_arg(count, t, u"blur_radius", &e->blur_radius);
    // Clamped here too, so that the value written back to the settings text stays within 0..3.
    e->blur_radius = std::clamp(e->blur_radius, 0, 3);
    get_int_arg(count, t, u"brush_pressure_controls", &e->brush.pressure_controls);
}

} // namespace

// The hooks through which run_brush_tool reaches this tool's stamping and settings text.
const brush_tool_kind blur_tool_kind = {
    .command = u"blur_tool",
    .version_title = u"Blur_Tool",
    .progress_title = u"Blur",
    .size_question = u"Blur Tool input image does not match original image dimensions.\n Clear all strokes?",
    .first_point_anchors = true,
    .stamp = blur_tool_stamp,
    .write_brush_keys = blur_tool_write_brush_keys,
    .write_entry = blur_tool_write_entry,
    .parse_entry = blur_tool_parse_entry,
    .parse_brush_keys = blur_tool_parse_brush_keys,
    .defaults = make_brush_defaults(10, 50, 0.25),
};

uint8_t run_blur_tool(image *input, image *output, int count, char16_t **tokens)
{
    return run_brush_tool(&blur_tool_kind, input, output, count, tokens);
}

// Box mean for callers outside this tool. Unlike in a dab, k is used unclamped. "means" needs room
// for one value on gray buffers and three on RGB; for other types it is not written, and a null
// mask gives the plain mean.
void get_box_mean(const pixel_buffer *buffer, const pixel_buffer *mask, int32_t x, int32_t y, int32_t k,
                  int32_t *means)
{
    switch (buffer->type)
    {
    case pixel_type_gray8: blur_box_mean<uint8_t, 1>(buffer, mask, x, y, k, means); break;
    case pixel_type_rgb24: blur_box_mean<uint8_t, 3>(buffer, mask, x, y, k, means); break;
    case pixel_type_gray16: blur_box_mean<uint16_t, 1>(buffer, mask, x, y, k, means); break;
    case pixel_type_rgb48: blur_box_mean<uint16_t, 3>(buffer, mask, x, y, k, means); break;
    default: break;
    }
}
