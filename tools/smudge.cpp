// Smudge: each dab takes a third of the way toward the colour one stroke segment behind it,
// weighted by the tip, so colour is carried along the stroke.
#include "tools/smudge.h"

#include <algorithm>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "image/pixel_primitives.h"

namespace
{

// ---- the pixel operation ---------------------------------------------------------------------

template<typename T, int channels>
void smudge_stamp_typed(brush_engine *e, int32_t cx, int32_t cy, int32_t dx, int32_t dy)
{
    const pixel_buffer *tip = &e->tip;
    const int32_t tw = tip->width, th = tip->height;
    // Image position of tip pixel (0, 0), so that tip pixel (tw / 2, th / 2) falls on the dab
    // centre.
    const int32_t left = cx - tw / 2, bottom = cy - th / 2;
    const int32_t width = e->output->width, height = e->output->height;
    // Rows and columns whose pixel and pick-up point both lie inside.
    const int32_t i0 = std::max({0, -bottom, dy - bottom}), i1 = std::min({th - 1, height - 1 - bottom, height - 1 + dy - bottom});
    // Both x = left + j and the pick-up column x - dx must lie in 0..width - 1. With left 10 and
    // dx 15, j0 is 5: x is then 15 and the pick-up column 0.
    const int32_t j0 = std::max({0, -left, dx - left}), j1 = std::min({tw - 1, width - 1 - left, width - 1 + dx - left});
    if (i0 > i1 || j0 > j1)
        return;
    // The amount is taken once for the dab and then asked per pixel, since it can differ from
    // place to place.
    const dab_amount amount = get_dab_amount(e);
    for (int32_t i = i0; i <= i1; i++)
    {
        const int32_t y = bottom + i;
        const T *in = reinterpret_cast<const T *>(e->input->rows[y]);
        // The layer is read and written by the same dab. A pick-up point with a lower row, or an
        // earlier column of the same row, may already have been changed by this dab, so the order
        // of the loops is part of the result.
        T *lay = reinterpret_cast<T *>(e->layer.rows[y]);
        // The pick-up row: the full-strength buffer, so the amount can change without a replay.
        const T *pick = reinterpret_cast<const T *>(e->layer.rows[y - dy]);
        T *out = reinterpret_cast<T *>(e->output->rows[y]);
        for (int32_t j = j0; j <= j1; j++)
        {
            const int w = tip_weight(e, i, j);
            if (w == 0)
                continue;
            const int32_t x = left + j;
            const int a = amount.at(x, y);
            T *s = lay + size_t(x) * channels;
            const T *p = pick + size_t(x - dx) * channels;
            const T *src = in + size_t(x) * channels;
            T *o = out + size_t(x) * channels;
            for (int c = 0; c < channels; c++)
            {
                // One third of the way from the layer's colour to the picked-up one, in whole
                // numbers: 100 under a pick-up of 160 gives (160 + 200) / 3 = 120. The tip weight
                // then decides how much of that step is taken.
                const int target = (p[c] + 2 * s[c]) / 3;
                const int n = sizeof(T) == 1 ? mix8_table(s[c], target, w) : mix8(s[c], target, w);
                // The layer keeps the full-strength colour for later dabs to pick up. The output
                // is mixed afresh from the untouched input, so dabs that overlap do not apply the
                // amount twice. At 255 the mix would give n itself and is skipped.
                s[c] = T(n);
                o[c] = a == 255 ? T(n) : T(sizeof(T) == 1 ? mix8_table(src[c], n, a) : mix8(src[c], n, a));
            }
        }
    }
}

// Picks the sample type and channel count for the buffer; a dab on another pixel type changes
// nothing. (dx, dy) is the step from the pick-up point to the pixel being painted.
void smudge_stamp(brush_engine *e, int32_t cx, int32_t cy, int32_t dx, int32_t dy)
{
    switch (e->output->type)
    {
    case pixel_type_gray8: smudge_stamp_typed<uint8_t, 1>(e, cx, cy, dx, dy); break;
    case pixel_type_rgb24: smudge_stamp_typed<uint8_t, 3>(e, cx, cy, dx, dy); break;
    case pixel_type_gray16: smudge_stamp_typed<uint16_t, 1>(e, cx, cy, dx, dy); break;
    case pixel_type_rgb48: smudge_stamp_typed<uint16_t, 3>(e, cx, cy, dx, dy); break;
    default: break;
    }
}

// ---- the settings text -----------------------------------------------------------------------

void smudge_write_brush_keys(const brush_engine *e, std::u16string *text)
{
    // Radius, transparency, softness and spacing come from the engine's base values, the remaining
    // keys from its brush.
    const brush_settings &b = e->brush;
    append_brush_text(text,
                      u" brush_radius %4zf brush_transparency %4zf brush_softness %4zf brush_spacing %4zf brush_fade "
                      u"%4zf brush_shape1 %d brush_angle %4zf brush_width %4zf brush_mirror %d brush_flip %d "
                      u"brush_pressure_controls %d",
                      e->base_radius, e->base_transparency, e->base_softness, e->base_spacing, b.fade, b.shape1,
                      b.angle, b.width, b.mirror, b.flip, b.pressure_controls);
}

// Writes one stroke: its brush, the pressure setting, the number of points, then the points. The
// extended branch of smudge_parse_entry reads them in this order, so both must change together.
void smudge_write_entry(const brush_engine *e, const brush_stroke &s, int32_t index, std::u16string *text)
{
    const brush_settings &b = s.brush;
    write_entry_brush(text, index, b);
    append_brush_text(text, u" %d %d", b.pressure_controls, int32_t(s.x.size()));
    write_stroke_points(e, s, text);
}

bool smudge_parse_entry(brush_engine *e, int count, const char16_t *const *t, int32_t index, brush_stroke *s)
{
    int at = 0;
    brush_settings &b = s->brush;
    int32_t n = 0;
    // The form found decides where the later values stand; at is set to the place the offsets
    // below count from.
    const stroke_entry_form form = find_any_stroke_entry(count, t, index, true, &at);
    if (form == no_stroke_entry)
        return false;
    if (form == extended_stroke_entry)
    {
        read_entry_brush(count, t, at + 1, &b);
        read_token_int(count, t, at + 11, &b.pressure_controls);
        read_token_int(count, t, at + 12, &n);
        read_stroke_points(e, count, t, at + 13, n, b.pressure_controls != 0, s);
        return true;
    }
    const bool pressure_form = form == pressure_stroke_entry;
    // The pressure form kept mirror and flip apart from the packed number.
    const int32_t mirror = b.mirror, flip = b.flip;
    // The packed number overwrites mirror and flip, so for the pressure form the values saved
    // above are put back.
    read_packed_brush(count, t, at + 1, &b);
    if (pressure_form)
        b.mirror = mirror, b.flip = flip;
    b.pressure_controls = 0;
    // The packed brush fills places at + 1 to at + 6. The pressure form then has its setting at at
    // + 7, the point count at at + 8 and points from at + 9; the old form has the count at at + 9
    // and points from at + 10.
    int next = at + 7;
    if (pressure_form)
        read_token_int(count, t, next++, &b.pressure_controls);
    else
        next += 2; // two numbers the old form kept and nothing reads
    read_token_int(count, t, next++, &n);
    read_stroke_points(e, count, t, next, n, b.pressure_controls != 0, s);
    return true;
}

void smudge_parse_brush_keys(brush_engine *e, int count, const char16_t *const *t)
{
    brush_settings &b = e->brush;
    parse_brush_header_keys(e, count, t, true);
    // Read here because smudge_write_brush_keys adds this key after the shared brush keys.
    get_int_arg(count, t, u"brush_pressure_controls", &b.pressure_controls);
}

} // namespace

// The engine reaches the tool through these functions. Each writer has a parser that must accept
// its text, or a saved line would not give back the same strokes.
const brush_tool_kind smudge_tool_kind = {
    .command = u"smudge",
    .version_title = u"Smudge",
    .progress_title = u"Smudge",
    .size_question = u"Smudge input image does not match original image dimensions.\n Clear all smudging?",
    .first_point_anchors = true,
    .stamp = smudge_stamp,
    .write_brush_keys = smudge_write_brush_keys,
    .write_entry = smudge_write_entry,
    .parse_entry = smudge_parse_entry,
    .parse_brush_keys = smudge_parse_brush_keys,
    .defaults = make_brush_defaults(10, 50, 0.25),
};

uint8_t run_smudge(image *input, image *output, int count, char16_t **tokens)
{
    return run_brush_tool(&smudge_tool_kind, input, output, count, tokens);
}
