// Paint: covers the image under the brush with a colour in one of sixteen modes, from plain
// covering through hue changes to the light-mixing blend modes.
#include "tools/paint.h"

#include <algorithm>
#include <vector>

#include "foundation/args.h"
#include "foundation/pixel_math.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/pixel_loop_clones.h"
#include "image/pixel_primitives.h"
#include "image/strip_runner.h"
#include "transformations/compositing/blend_operators.h"

namespace
{

// ---- the pixel operation ---------------------------------------------------------------------

template<typename T>
inline int paint_mix(int a, int b, int w)
{
    // The weight w is 0..255 for both sample sizes: 0 keeps a and 255 gives b. Just the samples
    // differ in range.
    if constexpr (sizeof(T) == 1)
        return mix8_table(a, b, w);
    else
        return mix8(a, b, w);
}

// The mode's result of one sample v under paint p, before the tip weight.
template<typename T>
inline int paint_mode_sample(int mode, int v, int p)
{
    constexpr bool wide = sizeof(T) == 2;
    constexpr int full = wide ? 65535 : 255;
    switch (mode)
    {
    case paint_mode_soft_light: return wide ? blend_soft_light16(v, p) : blend_soft_light8(v, p);
    case paint_mode_hard_light: return wide ? blend_hard_light16(v, p) : blend_hard_light8(v, p);
    case paint_mode_linear_light: return wide ? blend_linear_light16(v, p) : blend_linear_light8(v, p);
    case paint_mode_vivid_light: return wide ? blend_vivid_light16(v, p) : blend_vivid_light8(v, p);
    case paint_mode_pin_light: return wide ? blend_pin_light16(v, p) : blend_pin_light8(v, p);
    case paint_mode_color_burn:
        // Paint of 0 would divide by zero below, so the result is set to black, even for a white
        // sample.
        if (p == 0)
            return 0;
        // The 16-bit form is computed in floating point because 65535 * 65535 does not fit an int.
        // In 8 bits, v = 200 under p = 128 gives (51000 - 65025) / 128 = -109, and with 255 added
        // 146.
        return wide ? clamp_u16(round_to_int(65535 - (65535 - v) * 65535.0 / p))
                    : clamp_u8((v * 255 - 65025) / p + 255);
    case paint_mode_color_dodge:
        // A full sample would make the divisor 0, so it stays full whatever the paint is.
        if (v == full)
            return full;
        // In 8 bits, v = 100 under p = 60 gives 15300 / 155 = 98. With p = 200 the quotient is
        // 329, which the clamp brings to 255.
        return wide ? clamp_u16(round_to_int(p * 65535.0 / (65535 - v))) : clamp_u8(p * 255 / (255 - v));
    case paint_mode_add: return std::min(full, p + v);
    case paint_mode_subtract: return std::max(0, v - p);
    default: return p;
    }
}

// Hue (and saturation) of the paint, on the pixel's scale.
struct paint_hue
{
    // For 8-bit pixels the scale is the 12-bit one of the converters, and for 16-bit pixels
    // 0..65535. paint_stamp_typed brings the paint to the right one beforehand.
    int h = 0, s = 0;
};

template<typename T>
inline void paint_hue_pixel(int mode, T *px, const paint_hue &hue)
{
    // Pixels are stored blue first. x holds the value or lightness, which is never replaced, so
    // the painted area keeps its light and shade while the hue changes.
    int b = px[0], g = px[1], r = px[2];
    int h, s, x, nr = r, ng = g, nb = b;
    const bool hsv = mode == paint_mode_hsv_hue || mode == paint_mode_hsv_hue_saturation;
    const bool with_saturation = mode == paint_mode_hsv_hue_saturation || mode == paint_mode_hsl_hue_saturation;
    if constexpr (sizeof(T) == 1)
    {
        if (hsv)
            convert_rgb8_to_hsv12(r, g, b, &h, &s, &x);
        else
            convert_rgb8_to_hsl12(r, g, b, &h, &s, &x);
        h = hue.h;
        // The modes for hue alone keep the pixel's own saturation, so a gray pixel stays gray or
        // nearly so.
        if (with_saturation)
            s = hue.s;
        if (hsv)
            convert_hsv12_to_rgb8(h, s, x, &nr, &ng, &nb);
        else
            convert_hsl12_to_rgb8(h, s, x, &nr, &ng, &nb);
    }
    else
    {
        if (hsv)
            convert_rgb16_to_hsv16(r, g, b, &h, &s, &x);
        else
            convert_rgb16_to_hsl16(r, g, b, &h, &s, &x);
        h = hue.h;
        if (with_saturation)
            s = hue.s;
        if (hsv)
            convert_hsv16_to_rgb16(h, s, x, &nr, &ng, &nb);
        else
            convert_hsl16_to_rgb16(h, s, x, &nr, &ng, &nb);
    }
    px[0] = T(nb), px[1] = T(ng), px[2] = T(nr);
}

// What every row of one dab reads: the tip's placement and the paint prepared once.
struct paint_dab_job
{
    brush_engine *e;
    // Tip row i lies on image row bottom + i, and tip column j on image column left + j. i0 is the
    // first tip row to paint, and j0..j1 are the columns, both ends included.
    int32_t left, bottom, i0, j0, j1;
    dab_amount amount;
    // mode is the one set in the brush and selects the hue variant. effective is the one the other
    // pixels are painted with; it differs for gray images, where a hue mode becomes a copy.
    int mode, effective;
    bool hue_mode;
    int paint[3];
    paint_hue hue;
};

// mix8_table in steps that fit 16 bits (d * w + 127 + 1 + its eighth bit shift < 65536), so its
// loops run in 16-bit lanes.
inline uint8_t mix8_narrow(uint8_t a, uint8_t b, uint8_t w)
{
    const bool down = b < a;
    // The distance is taken without its sign, so that it fits an unsigned lane, and is then added
    // or subtracted. For a = 10, b = 200, w = 128 it is 190: x is 24447, p becomes 95 and the
    // result is 105.
    const uint16_t m = uint16_t(down ? a - b : b - a);
    const uint16_t x = uint16_t(m * w + 127);
    const uint8_t p = uint8_t(uint16_t(x + 1 + (x >> 8)) >> 8);
    return uint8_t(down ? a - p : a + p);
}

// Copy mode on 8-bit samples under one amount: n samples, each with its weight and paint.  A
// weight of 0 leaves the layer as it is (the mix of 0) and the output as it was (kept by a mask
// rather than a choice, which the vector units would store sample by sample).
PIXEL_LOOP_CLONES void paint_copy_row8(const uint8_t *__restrict weights, const uint8_t *__restrict paint,
                                       uint8_t amount, const uint8_t *__restrict in, uint8_t *__restrict lay,
                                       uint8_t *__restrict out, int32_t n)
{
    for (int32_t k = 0; k < n; k++)
    {
        const uint8_t w = weights[k];
        const uint8_t l = mix8_narrow(lay[k], paint[k], w);
        lay[k] = l;
        // At full amount the layer is the output. Otherwise the output is mixed anew from the
        // untouched input and the layer, so overlapping dabs do not apply the amount twice.
        const uint8_t o = amount == 255 ? l : mix8_narrow(in[k], l, amount);
        // The negated comparison is either all ones or zero, so exactly one of the two terms
        // survives.
        out[k] = uint8_t((o & -int(w != 0)) | (out[k] & -int(w == 0)));
    }
}

template<typename T, int channels>
uint8_t paint_dab_rows(progress_state *, int32_t first, int32_t last, void *data)
{
    // The job is shared by all threads that work on the dab, so it is read here and not written.
    // first and last count from i0, and both belong to the range.
    const paint_dab_job &job = *static_cast<const paint_dab_job *>(data);
    const brush_engine *e = job.e;
    const int mode = job.mode, effective = job.effective;
    const bool hue_mode = job.hue_mode;
    const int *paint = job.paint;
    // The row loop takes a single amount and 8-bit samples. A mask, whose amount varies by pixel,
    // needs the general loop below.
    const bool plain_copy = sizeof(T) == 1 && effective == paint_mode_copy && !hue_mode && !job.amount.mask;
    // The copy's weights and paint sample by sample, so that its loop runs over whole rows.
    const size_t samples = plain_copy ? size_t(job.j1 - job.j0 + 1) * channels : 0;
    std::vector<uint8_t> weights(samples), paint_row(samples);
    // The colour repeats along the row in the order of the channels, so it is filled in once and
    // serves each row.
    for (size_t k = 0; k < samples; k++)
        paint_row[k] = uint8_t(paint[k % channels]);
    for (int32_t i = job.i0 + first; i <= job.i0 + last; i++)
    {
        const int32_t y = job.bottom + i;
        const T *in = reinterpret_cast<const T *>(e->input->rows[y]);
        T *lay = reinterpret_cast<T *>(e->layer.rows[y]);
        T *out = reinterpret_cast<T *>(e->output->rows[y]);
        if constexpr (sizeof(T) == 1)
            if (plain_copy)
            {
                for (int32_t j = job.j0; j <= job.j1; j++)
                {
                    // Each channel gets its own copy of the pixel's weight, so that the row loop
                    // can step by samples and need not know about pixels.
                    const uint8_t w = uint8_t(tip_weight(e, i, j));
                    for (int c = 0; c < channels; c++)
                        weights[size_t(j - job.j0) * channels + c] = w;
                }
                const size_t at = size_t(job.left + job.j0) * channels;
                paint_copy_row8(weights.data(), paint_row.data(), uint8_t(job.amount.a1), in + at, lay + at, out + at,
                                int32_t(samples));
                continue;
            }
        for (int32_t j = job.j0; j <= job.j1; j++)
        {
            // Outside the tip's shape neither the layer nor the output is written.
            const int w = tip_weight(e, i, j);
            if (w == 0)
                continue;
            const int32_t x = job.left + j;
            T *l = lay + size_t(x) * channels;
            if (hue_mode)
            {
                // The new hue is computed on a copy, because the original samples are still needed
                // for the mix by the tip weight. Gray images do not get here, since hue_mode is
                // set for three channels alone, though the branch is compiled for them too.
                T mixed[3] = {l[0], l[1], l[2]};
                paint_hue_pixel<T>(mode, mixed, job.hue);
                for (int c = 0; c < 3; c++)
                    l[c] = T(paint_mix<T>(l[c], mixed[c], w));
            }
            else if (effective <= paint_mode_subtract)
                for (int c = 0; c < channels; c++)
                {
                    const int v = l[c];
                    int n;
                    if (effective == paint_mode_copy)
                        n = paint_mix<T>(v, paint[c], w);
                    else if (effective == paint_mode_lighten)
                        n = std::max(v, paint_mix<T>(v, paint[c], w));
                    else if (effective == paint_mode_darken)
                        n = std::min(v, paint_mix<T>(v, paint[c], w));
                    else
                        n = paint_mix<T>(v, paint_mode_sample<T>(effective, v, paint[c]), w);
                    l[c] = T(n);
                }
            // The layer collects the paint of all dabs at full strength, and the amount is applied
            // just here, between input and layer. Writing the mixed result back into the layer
            // would weaken the paint with each overlapping dab.
            const int a = job.amount.at(x, y);
            T *o = out + size_t(x) * channels;
            const T *p = in + size_t(x) * channels;
            for (int c = 0; c < channels; c++)
                o[c] = a == 255 ? l[c] : T(paint_mix<T>(p[c], l[c], a));
        }
    }
    return 0;
}

// Dabs of at least this many tip pixels share their rows among the processors; a smaller one
// costs less than handing it out.
constexpr int64_t shared_dab_pixels = 65536;

template<typename T, int channels>
void paint_stamp_typed(brush_engine *e, int32_t cx, int32_t cy)
{
    // When place_dab finds nothing to paint, the image is left as it is.
    dab_placement at;
    if (!place_dab(e, cx, cy, &at))
        return;
    const int32_t left = at.left, bottom = at.bottom, i0 = at.i0, i1 = at.i1, j0 = at.j0, j1 = at.j1;
    // The values are given by position, so a change to the order of the fields in paint_dab_job
    // has to be made here as well.
    paint_dab_job job{e, left, bottom, i0, j0, j1, get_dab_amount(e), e->brush.mode, 0, false, {}, {}};
    const int mode = job.mode;
    // The test by range relies on the four hue modes standing next to each other in the
    // enumeration, from HSV hue to HSL hue and saturation.
    job.hue_mode = channels == 3 && mode >= paint_mode_hsv_hue && mode <= paint_mode_hsl_hue_saturation;
    // The paint in the pixel's order and scale: B, G, R, or red alone for gray.
    const int rgb[3] = {e->brush.color[2], e->brush.color[1], e->brush.color[0]};
    for (int c = 0; c < 3; c++)
    {
        const int v = channels == 3 ? rgb[c] : e->brush.color[0];
        // The brush colour is 8-bit and is widened for 16-bit pixels. The mask keeps the index
        // inside the table.
        job.paint[c] = sizeof(T) == 2 ? bit_depth_8_to_16[size_t(v & 255)] : v;
    }
    if (job.hue_mode)
    {
        int x;
        paint_hue &hue = job.hue;
        const bool hsv = mode == paint_mode_hsv_hue || mode == paint_mode_hsv_hue_saturation;
        if (hsv)
            convert_rgb8_to_hsv12(e->brush.color[0], e->brush.color[1], e->brush.color[2], &hue.h, &hue.s, &x);
        else
            convert_rgb8_to_hsl12(e->brush.color[0], e->brush.color[1], e->brush.color[2], &hue.h, &hue.s, &x);
        // Hue and saturation come on a scale of 4096 and are stretched to 65535: 1024 becomes
        // 16383, and 4096 becomes 65535.
        if (sizeof(T) == 2)
            hue.h = hue.h * 65535 / 4096, hue.s = hue.s * 65535 / 4096;
    }
    // A gray pixel has no hue to replace, so the hue modes lay down the plain colour there.
    const bool as_copy = !job.hue_mode && mode >= paint_mode_hsv_hue && mode <= paint_mode_hsl_hue_saturation;
    job.effective = as_copy ? paint_mode_copy : mode;
    // Each row reads and writes only its own pixels.
    const int32_t rows = i1 - i0 + 1;
    // Both ends of the ranges count, hence the + 1. A dab of 256 by 256 pixels is just large
    // enough to be shared. The product is formed in 64 bits so that a huge tip cannot overflow it.
    const bool shared = int64_t(rows) * (j1 - j0 + 1) >= shared_dab_pixels;
    run_rows(shared ? get_processor_count() : 1, paint_dab_rows<T, channels>, nullptr, j1 - j0 + 1, rows, rows, true,
             false, false, &job);
}

void paint_stamp(brush_engine *e, int32_t cx, int32_t cy, int32_t, int32_t)
{
    // The pixel type is resolved once per dab, so the loops are compiled for one sample size and
    // channel count. Other types are left unpainted.
    switch (e->output->type)
    {
    case pixel_type_gray8: paint_stamp_typed<uint8_t, 1>(e, cx, cy); break;
    case pixel_type_rgb24: paint_stamp_typed<uint8_t, 3>(e, cx, cy); break;
    case pixel_type_gray16: paint_stamp_typed<uint16_t, 1>(e, cx, cy); break;
    case pixel_type_rgb48: paint_stamp_typed<uint16_t, 3>(e, cx, cy); break;
    default: break;
    }
}

// ---- the settings text -----------------------------------------------------------------------

int32_t paint_color_number(const brush_settings &b)
{
    // Red takes the lowest byte: 255, 128, 0 gives 255 + 32768 = 33023. Each component must be
    // within 0..255, or it would spill into the next one.
    return b.color[0] + 256 * b.color[1] + 65536 * b.color[2];
}

void paint_color_from_number(int32_t n, brush_settings *b)
{
    // The inverse of paint_color_number: 33023 gives 255, 128, 0 again. Bits above the lowest 24
    // are ignored.
    b->color[0] = n & 255, b->color[1] = (n >> 8) & 255, b->color[2] = (n >> 16) & 255;
}

void paint_write_brush_keys(const brush_engine *e, std::u16string *text)
{
    const brush_settings &b = e->brush;
    append_brush_text(text,
                      u" brush_radius %4zf brush_transparency %4zf brush_softness %4zf brush_spacing %4zf brush_fade "
                      u"%4zf brush_shape1 %d brush_angle %4zf brush_width %4zf brush_mirror %d brush_flip %d",
                      e->base_radius, e->base_transparency, e->base_softness, e->base_spacing, b.fade, b.shape1,
                      b.angle, b.width, b.mirror, b.flip);
    // The colour is written in decimal here but in hexadecimal in the stroke entries, and each
    // reader expects its own form.
    append_brush_text(text, u" brush_mode %d brush_single %d brush_color %d pressure_controls %d", b.mode, b.single,
                      paint_color_number(b), b.pressure_controls);
}

void paint_write_entry(const brush_engine *e, const brush_stroke &s, int32_t index, std::u16string *text)
{
    const brush_settings &b = s.brush;
    write_entry_brush(text, index, b);
    // The order of these values is fixed by paint_parse_entry, which reads them by position. The
    // number of points comes last, right before the points, because the reader needs it to know
    // how many follow.
    append_brush_text(text, u" %d %d %x %d %d %d", b.mode, b.single, paint_color_number(b), s.probe_size,
                      b.pressure_controls, int32_t(s.x.size()));
    write_stroke_points(e, s, text);
}

bool paint_parse_entry(brush_engine *e, int count, const char16_t *const *t, int32_t index, brush_stroke *s)
{
    int at = 0;
    brush_settings &b = s->brush;
    int32_t n = 0, color = paint_color_number(b);
    // The entry comes in one of several layouts, and the form found decides at which offsets the
    // values are read. at is the position all offsets count from.
    const stroke_entry_form form = find_any_stroke_entry(count, t, index, true, &at);
    if (form == no_stroke_entry)
        return false;
    if (form == extended_stroke_entry)
    {
        // The brush fills the tokens from at + 1 to at + 10. Mode to point count take at + 11 to
        // at + 16, and the points begin at at + 17.
        read_entry_brush(count, t, at + 1, &b);
        read_token_int(count, t, at + 11, &b.mode);
        read_token_int(count, t, at + 12, &b.single);
        read_token_hex(count, t, at + 13, &color);
        read_token_int(count, t, at + 14, &s->probe_size);
        read_token_int(count, t, at + 15, &b.pressure_controls);
        read_token_int(count, t, at + 16, &n);
        paint_color_from_number(color, &b);
        read_stroke_points(e, count, t, at + 17, n, b.pressure_controls != 0, s);
        return true;
    }
    const bool with_controls = form == pressure_stroke_entry;
    read_packed_brush(count, t, at + 1, &b);
    read_token_int(count, t, at + 7, &b.mode);
    read_token_int(count, t, at + 8, &b.single);
    read_token_hex(count, t, at + 9, &color);
    read_token_int(count, t, at + 10, &s->probe_size);
    // From here on the position depends on the form, as the pressure controls have a token in one
    // of them alone. The point count is at at + 12 with that token and at at + 11 without it.
    int next = at + 11;
    b.pressure_controls = 0;
    if (with_controls)
        read_token_int(count, t, next++, &b.pressure_controls);
    read_token_int(count, t, next++, &n);
    paint_color_from_number(color, &b);
    read_stroke_points(e, count, t, next, n, with_controls && b.pressure_controls != 0, s);
    return true;
}

void paint_parse_brush_keys(brush_engine *e, int count, const char16_t *const *t)
{
    brush_settings &b = e->brush;
    parse_brush_header_keys(e, count, t, true);
    get_int_arg(count, t, u"brush_mode", &b.mode);
    get_int_arg(count, t, u"brush_single", &b.single);
    int color = paint_color_number(b);
    // The colour is unpacked when the key was read, which get_int_arg reports by returning zero.
    // Otherwise the brush keeps its colour.
    if (!get_int_arg(count, t, u"brush_color", &color))
        paint_color_from_number(color, &b);
    get_int_arg(count, t, u"pressure_controls", &b.pressure_controls);
}

} // namespace

// The shared brush code reaches paint through these callbacks. Writer and parser form pairs, for
// the keys and for the entries, so a change to the text of one needs the same change in the other.
const brush_tool_kind paint_tool_kind = {
    .command = u"paint",
    .version_title = u"Paint",
    .progress_title = u"Paint",
    .size_question = u"Paint input image does not match original image dimensions.\n Clear all painting?",
    .first_point_anchors = false,
    .stamp = paint_stamp,
    .write_brush_keys = paint_write_brush_keys,
    .write_entry = paint_write_entry,
    .parse_entry = paint_parse_entry,
    .parse_brush_keys = paint_parse_brush_keys,
    .defaults = make_brush_defaults(10, 0, 0),
};

uint8_t run_paint(image *input, image *output, int count, char16_t **tokens)
{
    return run_brush_tool(&paint_tool_kind, input, output, count, tokens);
}
