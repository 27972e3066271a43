// Detail: each dab writes, at the brush, the blurred input there plus the detail at the
// matching source pixel (the painted layer minus the blurred input), weighted by the tip, so
// texture moves without bringing its tone along.
#include "tools/detail.h"

#include <algorithm>

#include "foundation/args.h"
#include "foundation/pixel_math.h"
#include "image/blur_engine.h"
#include "image/pixel_primitives.h"
#include "tools/source_dab.h"

namespace
{

// ---- the pixel operation ---------------------------------------------------------------------

template<typename T, int channels>
void detail_stamp_typed(brush_engine *e, int32_t cx, int32_t cy)
{
    // True means there is no input or the blur could not be made; the dab then paints nothing and
    // the layer and output stay as they were. When the radius, type and size still match, the call
    // costs a few comparisons.
    if (ensure_detail_blur(e))
        return;
    pixel_buffer *out = e->output;
    const int32_t width = out->width, height = out->height;
    // One pair of indices i, j addresses the tip, the target and the source, and the loops below
    // test no bounds, so the clipped range has to fit both the place painted and the place read.
    const source_dab d = clip_source_dab(cx, cy, cx + e->offset_x, cy + e->offset_y, e->tip.width, e->tip.height,
                                         width, height, width, height, false);
    // The ranges include both ends, so a dab with nothing left has its first index above its last.
    if (d.i0 > d.i1 || d.j0 > d.j1)
        return;
    // Set after the clip test, so a dab that falls away entirely leaves the last source position
    // standing.
    e->source_x = cx + e->offset_x, e->source_y = cy + e->offset_y;
    // The detail at the source, taken before the dab writes: the layer, at full strength (the
    // amount may change later without a replay), less the blurred input.
    const int32_t pw = d.j1 - d.j0 + 1;
    // The patch is sized in bytes for signed 32-bit values, because a 16-bit difference runs from
    // -65535 to 65535. The typed pointer is taken after the resize, which may move the storage.
    e->patch.resize(size_t(d.i1 - d.i0 + 1) * size_t(pw) * channels * sizeof(int32_t));
    int32_t *patch = reinterpret_cast<int32_t *>(e->patch.data());
    // Source and target may overlap in the one layer, so the whole patch is read before the second
    // pass writes. Each row finds its place in the patch from i, not from the row before.
    for_source_dab_rows(d, [&](int32_t i) {
        const int32_t sy = d.source_bottom + i;
        const T *lay = reinterpret_cast<const T *>(e->layer.rows[sy]) + size_t(d.source_left + d.j0) * channels;
        const T *blur = reinterpret_cast<const T *>(e->blurred.rows[sy]) + size_t(d.source_left + d.j0) * channels;
        int32_t *p = patch + size_t(i - d.i0) * size_t(pw) * channels;
        for (int32_t k = 0; k < pw * channels; k++)
            p[k] = int32_t(lay[k]) - int32_t(blur[k]);
    });
    constexpr int full = sizeof(T) == 1 ? 255 : 65535;
    const dab_amount amount = get_dab_amount(e);
    const int opacity = e->dab_opacity;
    for_source_dab_rows(d, [&](int32_t i) {
        const int32_t y = d.bottom + i;
        const int32_t *p = patch + size_t(i - d.i0) * size_t(pw) * channels;
        const uint8_t *tip = e->tip.rows[i];
        const T *in = reinterpret_cast<const T *>(e->input->rows[y]);
        const T *blur = reinterpret_cast<const T *>(e->blurred.rows[y]);
        T *lay = reinterpret_cast<T *>(e->layer.rows[y]);
        T *o = reinterpret_cast<T *>(out->rows[y]);
        for (int32_t j = d.j0; j <= d.j1; j++, p += channels)
        {
            const int g = tip[j];
            // The loop header advances p together with j, so skipping a pixel here keeps the patch
            // in step with the tip.
            if (g == 0)
                continue;
            // The weight runs from 0 to 255: at full opacity it is the tip value itself, below
            // that the table combines the tip with the opacity.
            const int q = opacity < 255 ? product_table[size_t(g)][size_t(opacity)] : g;
            const int32_t x = d.left + j;
            const size_t at = size_t(x) * channels;
            const int a = amount.mask ? amount.at(x, y) : amount.a1;
            for (int k = 0; k < channels; k++)
            {
                // A source pixel of 130 over a blur of 120 carries a detail of 10; where the
                // target's blur is 100 this gives 110, and where it is 250 the sum is held at 255.
                const int v = std::clamp(int(blur[at + size_t(k)]) + p[k], 0, full);
                const int old = lay[at + size_t(k)];
                // The mix starts from the layer, not the input, so dabs that overlap build on each
                // other.
                const int n = sizeof(T) == 1 ? mix8_table(old, v, q) : mix8(old, v, q);
                lay[at + size_t(k)] = T(n);
                const int src = in[at + size_t(k)];
                // The layer keeps the result before the amount, and the output gets that result
                // blended with the untouched input. At an amount of 255 the blend is skipped and
                // the layer value is copied.
                o[at + size_t(k)] = a == 255 ? T(n) : T(sizeof(T) == 1 ? mix8_table(src, n, a) : mix8(src, n, a));
            }
        }
    });
}

// The last two positions are not used, because the source follows from the engine's offset. The
// output's type selects the sample size and channel count; a type outside these four paints
// nothing.
void detail_stamp(brush_engine *e, int32_t cx, int32_t cy, int32_t, int32_t)
{
    switch (e->output->type)
    {
    case pixel_type_gray8: detail_stamp_typed<uint8_t, 1>(e, cx, cy); break;
    case pixel_type_rgb24: detail_stamp_typed<uint8_t, 3>(e, cx, cy); break;
    case pixel_type_gray16: detail_stamp_typed<uint16_t, 1>(e, cx, cy); break;
    case pixel_type_rgb48: detail_stamp_typed<uint16_t, 3>(e, cx, cy); break;
    default: break;
    }
}

void detail_stroke_begins(brush_engine *e)
{
    // The result can be ignored, since each dab asks again and paints nothing on failure.
    ensure_detail_blur(e);
}

// ---- the settings text -----------------------------------------------------------------------

double detail_fraction(int32_t v, int32_t size)
{
    // Position 50 on a width of 101 gives 0.5, which detail_parse_entry multiplies by 100 to get
    // 50 back. A size of 1 or 0 gives 0 and avoids a division by zero.
    return size > 1 ? double(v) / (size - 1) : 0;
}

// Radius, transparency, softness and spacing come from the engine's base values, the rest from the
// brush. The keys for single, blur radius and pressure must keep the names detail_parse_brush_keys
// looks up.
void detail_write_brush_keys(const brush_engine *e, std::u16string *text)
{
    const brush_settings &b = e->brush;
    append_brush_text(text,
                      u" brush_radius %4zf brush_transparency %4zf brush_softness %4zf brush_spacing %4zf brush_fade "
                      u"%4zf brush_shape1 %d brush_angle %4zf brush_width %4zf brush_mirror %d brush_flip %d",
                      e->base_radius, e->base_transparency, e->base_softness, e->base_spacing, b.fade, b.shape1,
                      b.angle, b.width, b.mirror, b.flip);
    append_brush_text(text, u" brush_single %d brush_blur_radius %d brush_pressure_controls %d", b.single,
                      e->blur_radius, b.pressure_controls);
}

// After the brush come ten values in a fixed order: single, blur radius, pressure, input width and
// height, four position fractions and the point count. detail_parse_entry finds them by offset, so
// both must change together.
void detail_write_entry(const brush_engine *e, const brush_stroke &s, int32_t index, std::u16string *text)
{
    const brush_settings &b = s.brush;
    const int32_t nx = e->input ? e->input->width : 0, ny = e->input ? e->input->height : 0;
    write_entry_brush(text, index, b);
    append_brush_text(text, u" %d %d %d %d %d %8zf %8zf %8zf %8zf %d", b.single, s.blur_radius, b.pressure_controls,
                      nx, ny, detail_fraction(s.source.x, nx), detail_fraction(s.source.y, ny),
                      detail_fraction(s.source.target_x, nx), detail_fraction(s.source.target_y, ny),
                      int32_t(s.x.size()));
    write_stroke_points(e, s, text);
}

bool detail_parse_entry(brush_engine *e, int count, const char16_t *const *t, int32_t index, brush_stroke *s)
{
    int at = 0;
    brush_settings &b = s->brush;
    const stroke_entry_form form = find_any_stroke_entry(count, t, index, false, &at);
    if (form == no_stroke_entry)
        return false;
    // Both readers return the index of the token after the brush, from which the offsets below
    // count.
    at = form == extended_stroke_entry ? read_entry_brush(count, t, at + 1, &b) : read_packed_brush(count, t, at + 1, &b);
    read_token_int(count, t, at, &b.single);
    read_token_int(count, t, at + 1, &s->blur_radius);
    s->blur_radius = std::clamp(s->blur_radius, 0, 1000);
    read_token_int(count, t, at + 2, &b.pressure_controls);
    double f[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; k++)
        read_token_double(count, t, at + 5 + k, &f[k]);
    // The size stored at offsets 3 and 4 is passed over: the fractions are scaled to the present
    // input, so strokes fit an image of another size. Without an input each position becomes 0.
    const int32_t nx = e->input ? e->input->width : 1, ny = e->input ? e->input->height : 1;
    s->source.index = -1;
    s->source.x = round_to_int(f[0] * (nx - 1));
    s->source.y = round_to_int(f[1] * (ny - 1));
    s->source.target_x = round_to_int(f[2] * (nx - 1));
    s->source.target_y = round_to_int(f[3] * (ny - 1));
    int32_t n = 0;
    read_token_int(count, t, at + 9, &n);
    // The pressure setting has to be read before this call, which is told by it how the points are
    // laid out.
    read_stroke_points(e, count, t, at + 10, n, b.pressure_controls != 0, s);
    return true;
}

void detail_parse_brush_keys(brush_engine *e, int count, const char16_t *const *t)
{
    brush_settings &b = e->brush;
    parse_brush_header_keys(e, count, t, true);
    get_int_arg(count, t, u"brush_single", &b.single);
    get_int_arg(count, t, u"brush_blur_radius", &e->blur_radius);
    // The same limits as for a stroke's own radius in detail_parse_entry.
    e->blur_radius = std::clamp(e->blur_radius, 0, 1000);
    get_int_arg(count, t, u"brush_pressure_controls", &b.pressure_controls);
}

} // namespace

// The engine reaches this tool through these pointers. has_source goes with the source positions
// the entries carry, and stroke_begins prepares the blur before the dabs need it.
const brush_tool_kind detail_tool_kind = {
    .command = u"detail",
    .version_title = u"Detail",
    .progress_title = u"Detail",
    .size_question = u"Detail input image does not match original image dimensions.\n Clear all strokes?",
    .first_point_anchors = false,
    .stamp = detail_stamp,
    .write_brush_keys = detail_write_brush_keys,
    .write_entry = detail_write_entry,
    .parse_entry = detail_parse_entry,
    .parse_brush_keys = detail_parse_brush_keys,
    .defaults = make_brush_defaults(10, 0, 0),
    .version = 0,
    .skips_version_check = false,
    .nstrokes_first = true,
    .brush_only_keeps_first = true,
    .default_blur_radius = 20,
    .has_source = true,
    .stroke_begins = detail_stroke_begins,
};

bool ensure_detail_blur(brush_engine *e)
{
    if (!e->input || !has_pixels(e->input))
        return true;
    // The blur is kept between dabs and made again when the radius, the pixel type or the size
    // differs from what it was made with.
    const pixel_buffer &b = e->blurred;
    if (has_pixels(&b) && e->blurred_radius == e->blur_radius && b.type == e->input->type &&
        b.width == e->input->width && b.height == e->input->height)
        return false;
    // The parsers hold radii at 0 or above, so -1 matches none of them. If the blur fails, the
    // half-made buffer is not taken for a good one and the next call tries again.
    e->blurred_radius = -1;
    if (blur_two_pass(e->input, &e->blurred, e->blur_radius, 0, false, false))
        return true;
    e->blurred_radius = e->blur_radius;
    return false;
}

uint8_t run_detail(image *input, image *output, int count, char16_t **tokens)
{
    return run_brush_tool(&detail_tool_kind, input, output, count, tokens);
}
