// The Levels and Color Tool's strokes, processing and settings text.  The stroke engine steps
// the dabs and keeps the history; each dab here raises or lowers the stroke mask under the tip
// and renders those pixels as mix(input, adjusted, mask) into the layer, then blends them by the
// amount into the output.  A change of the adjustment alone renders the painted rows again.
#include "tools/lctool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "display/histogram.h"
#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "foundation/pixel_math.h"
#include "image/bit_depth.h"
#include "image/pixel_convert.h"
#include "image/pixel_primitives.h"
#include "image/strip_runner.h"
#include "masks/mask_engines.h"
#include "transformations/tone/levels_and_color.h"
#include "transformations/tone/tone_tables.h"

namespace
{

// Passed to count_tone_levels when the automatic limits are measured. The cut-off is worked out
// from the counts that come back, so it scales with the number of samples.
constexpr int lctool_limit_samples = 500000;

// The tool's state behind brush_engine::data, created on first use by lctool_data_of and deleted
// by free_lctool_data. It owns the tables, the histograms and both buffers; limits_input is
// borrowed and is only compared by address.
struct lctool_data
{
    levels_and_color_settings adj{};
    // Null until the first measurement or table build, then reused. lctool_stamp draws nothing
    // while it is null.
    levels_and_color_tables *tables = nullptr;
    // The full range stands whenever nothing could be measured.
    int32_t auto_low = 0, auto_high = 255;
    bool output_pending = true; // the output limits still wait for the first automatic ones
    // What the automatic limits were measured on.
    const pixel_buffer *limits_input = nullptr;
    // Six balance colours, the colour space and the packed image size, in the order
    // measure_lctool_limits builds them.
    int32_t limits_key[8] = {-1};
    lctool_display shown;
    // One byte of stroke strength per input pixel, 0 for untouched and 255 for full. The layer and
    // the output can be rendered again from this and the input without replaying dabs.
    pixel_buffer mask{};
    pixel_buffer color_input{}; // a gray input widened to colour when the layer is colour
    std::vector<uint8_t> painted; // per mask row: 0 never painted
    // The colour that "Similar Pixels" dabs compare with. It outlives a dab because with apply_to
    // 1 the later dabs of a stroke reuse the sample taken by the first.
    int32_t reference[3] = {255, 255, 255};
    lctool_histograms *histograms = nullptr;

    // The overlay drawn: only a window shows one; a run renders the result.
    int32_t overlay() const
    {
        return shown.live ? shown.overlay : 0;
    }

    // The destructor deletes raw pointers, so a copy would free the same tables and histograms
    // twice.
    lctool_data() = default;
    lctool_data(const lctool_data &) = delete;
    lctool_data &operator=(const lctool_data &) = delete;
    ~lctool_data()
    {
        free_pixel_buffer(&mask);
        free_pixel_buffer(&color_input);
        delete tables;
        delete histograms;
    }
};

// Equal add and remove colours count as no tint in lctool_tinted, so a gray input stays gray under
// these defaults.
void set_lctool_adjustment_defaults(levels_and_color_settings *a)
{
    *a = levels_and_color_settings{};
    a->colorspace = 0;
    a->v1 = 0, a->v2 = 255;
    a->brightness = a->contrast = a->saturation = 0;
    for (int c = 0; c < 3; c++)
        a->add[c] = a->remove[c] = 255;
    a->use_curve = 0;
    set_identity_curve(&a->curve);
}

// Returns the engine's state, creating it with default settings when there is none. The result is
// null when the allocation fails, so callers test it before use.
lctool_data *lctool_data_of(brush_engine *e)
{
    if (!e->data)
    {
        auto *d = new (std::nothrow) lctool_data;
        if (!d)
            return nullptr;
        set_lctool_adjustment_defaults(&d->adj);
        e->data = d;
    }
    return static_cast<lctool_data *>(e->data);
}

void free_lctool_data(brush_engine *e)
{
    // The cast is required for the destructor to run, since data is an untyped pointer. Clearing
    // it afterwards lets lctool_data_of start afresh and makes a second call harmless.
    delete static_cast<lctool_data *>(e->data);
    e->data = nullptr;
}

// Clears through the row pointers, so nothing is assumed about how the rows lie in memory, and
// only the bytes that hold pixels are touched.
void zero_lctool_rows(pixel_buffer *b)
{
    const size_t bytes = size_t(get_pixel_row_bytes(b->type, b->width));
    for (int32_t y = 0; y < b->height; y++)
        std::memset(b->rows[y], 0, bytes);
}

bool lctool_is_gray(const pixel_buffer *b)
{
    return b->type == pixel_type_gray8 || b->type == pixel_type_gray16;
}

bool lctool_tinted(const levels_and_color_settings &a)
{
    return a.add[0] != a.remove[0] || a.add[1] != a.remove[1] || a.add[2] != a.remove[2];
}

// Returns true on failure. The tone tables take the automatic limits as input, so
// measure_lctool_limits has to run first whenever the colours, the colour space or the image
// changed.
bool build_lctool_tables(lctool_data *d)
{
    if (!d->tables)
        d->tables = new (std::nothrow) levels_and_color_tables;
    if (!d->tables)
        return true;
    build_tone_tables(&d->adj, d->auto_low, d->auto_high, d->tables);
    build_saturation_tables(&d->adj, d->tables);
    for (int c = 0; c < 3; c++)
    {
        fill_balance_table8(d->tables->balance8[c], d->adj.add[c], d->adj.remove[c]);
        fill_balance_table16(d->tables->balance16[c], d->adj.add[c], d->adj.remove[c]);
    }
    return false;
}

// Finds the darkest and lightest levels that matter after the colour balance is applied, and keeps
// them in auto_low and auto_high. Brightness, contrast, saturation and curve are not part of the
// key, so changing those does not cause a new count.
void measure_lctool_limits(const pixel_buffer *in, lctool_data *d)
{
    // The size is packed into one number: 640 by 480 gives 640 ^ (480 << 16) = 31457920.
    const int32_t key[8] = {d->adj.add[0], d->adj.add[1], d->adj.add[2], d->adj.remove[0], d->adj.remove[1],
                            d->adj.remove[2], d->adj.colorspace, in->width ^ (in->height << 16)};
    if (d->limits_input == in && std::equal(key, key + 8, d->limits_key))
        return;
    // Reset first, so an image without counts or a failed allocation ends with the full range and
    // not with the limits of an earlier image.
    d->auto_low = 0, d->auto_high = 255;
    if (!d->tables)
        d->tables = new (std::nothrow) levels_and_color_tables;
    pixel_buffer balanced{};
    if (d->tables && !build_balanced_input(in, &d->adj, d->tables, &balanced))
    {
        histogram_bins bins{};
        count_tone_levels(&balanced, d->adj.colorspace, &bins, lctool_limit_samples, true);
        // The levels start at the second bin, so counts[v] is bins.bins[v + 1].
        const int32_t *counts = bins.bins + 1;
        int64_t total = 0;
        for (int v = 0; v < 256; v++)
            total += counts[v];
        // One ten-thousandth of the samples is ignored at each end. With 500000 counted, c is 50
        // and the low limit is the first level where the running sum reaches 51; below 10000
        // samples c is 0 and the first level in use is taken.
        const int64_t c = total / 10000;
        int64_t running = 0;
        for (int v = 0; v < 256; v++)
            if ((running += counts[v]) > c)
            {
                d->auto_low = v;
                break;
            }
        // The same walk from the top. The two cuts together are far less than the total, so the
        // high limit cannot fall below the low one; an image of a single level gives the same
        // value for both.
        running = 0;
        for (int v = 255; v >= 0; v--)
            if ((running += counts[v]) > c)
            {
                d->auto_high = v;
                break;
            }
    }
    free_pixel_buffer(&balanced);
    d->limits_input = in;
    std::copy(key, key + 8, d->limits_key);
}

// ---- rendering -------------------------------------------------------------------------------

template<typename T>
int lctool_mix(int a, int b, int w)
{
    // The weight runs from 0 to 255 at either depth; only the pixel values widen with T.
    return sizeof(T) == 1 ? mix8_table(a, b, w) : mix8(a, b, w);
}

// One span of the layer from the input and the mask: the adjusted value, an overlay colour or
// the mask itself, weighted by the mask.  tmp holds n pixels of the layer's type.
template<typename T, int ic, int oc>
void render_lctool_span(const lctool_data &d, const levels_kernel &k, const T *in, const uint8_t *m, T *work, T *tmp,
                        int32_t n)
{
    // Overlay 0 renders the adjustment, 1 to 4 a flat colour at rising strength, 5 the mask as
    // gray, and other values copy the input. In each branch a gray input feeds its single channel
    // to all the layer's channels through the index (ic == 1 ? 0 : c).
    if (d.overlay() == 0)
    {
        k.row<T, ic, oc>(in, tmp, n, 0);
        for (int32_t x = 0; x < n; x++)
            for (int c = 0; c < oc; c++)
                work[x * oc + c] = T(lctool_mix<T>(in[x * ic + (ic == 1 ? 0 : c)], tmp[x * oc + c], m[x]));
    }
    else if (d.overlay() >= 1 && d.overlay() <= 4)
    {
        static constexpr int strength[4] = {64, 128, 192, 255};
        static constexpr int colors[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}}; // B, G, R
        const int g = strength[d.overlay() - 1];
        int color[3];
        for (int c = 0; c < 3; c++)
        {
            const int v = colors[std::clamp(d.shown.overlay_color, 0, 3)][c];
            // The colours are held as 8-bit values and need widening to the range of a 16-bit
            // layer.
            color[c] = sizeof(T) == 1 ? v : bit_depth_8_to_16[size_t(v)];
        }
        for (int32_t x = 0; x < n; x++)
        {
            // The overlay strength scales the mask: overlay 2 with a mask of 128 gives 128 * 128 /
            // 255 = 64.
            const int w = g * m[x] / 255;
            // A gray layer takes entry 2 of the colour, the red one, so there overlay colours 0
            // and 3 paint 255 and colours 1 and 2 paint 0.
            for (int c = 0; c < oc; c++)
                work[x * oc + c] = T(lctool_mix<T>(in[x * ic + (ic == 1 ? 0 : c)], color[oc == 1 ? 2 : c], w));
        }
    }
    else if (d.overlay() == 5)
        for (int32_t x = 0; x < n; x++)
            for (int c = 0; c < oc; c++)
                work[x * oc + c] = T(sizeof(T) == 1 ? m[x] : bit_depth_8_to_16[m[x]]);
    else
        for (int32_t x = 0; x < n; x++)
            for (int c = 0; c < oc; c++)
                work[x * oc + c] = in[x * ic + (ic == 1 ? 0 : c)];
}

// Writes the output from the blend input and the layer, never from the output's earlier value.
// Rendering a pixel again therefore does not apply the amount twice, which lets overlapping dabs
// and refreshes redo the same span.
template<typename T, int oc>
void blend_lctool_span(const T *bin, const T *work, T *out, const dab_amount &amount, int32_t x0, int32_t y, int32_t n)
{
    for (int32_t x = 0; x < n; x++)
    {
        // The amount is looked up by image position, which is why x0 and y are passed beside
        // pointers that are already offset.
        const int a = amount.at(x0 + x, y);
        for (int c = 0; c < oc; c++)
            out[x * oc + c] = a == 255 ? work[x * oc + c] : T(lctool_mix<T>(bin[x * oc + c], work[x * oc + c], a));
    }
}

// Gives the unpainted image in the layer's pixel type: the widened copy when a gray input was
// turned to colour, otherwise the input itself. blend_lctool_span steps through it and the layer
// with the same channel count, so the two must match.
const pixel_buffer *lctool_blend_input(const brush_engine *e)
{
    const auto *d = static_cast<const lctool_data *>(e->data);
    return d && has_pixels(&d->color_input) && d->color_input.type == e->layer.type ? &d->color_input : e->input;
}

// The kernel borrows the tables, so they must exist before it is used and outlive it. The last
// argument says whether there is any saturation change to apply.
levels_kernel lctool_kernel(const lctool_data &d)
{
    return levels_kernel{d.tables, d.adj.colorspace == 1 ? 1 : 0, d.adj.saturation != 0};
}

// Applies one dab. For each row of the clipped tip box it updates the mask, then renders the whole
// span into the layer and blends that into the output. T is the sample type; ic and oc are the
// channel counts of the input and the layer.
template<typename T, int ic, int oc>
void lctool_stamp_typed(brush_engine *e, lctool_data &d, int32_t cx, int32_t cy, bool first_dab)
{
    dab_placement at;
    if (!place_dab(e, cx, cy, &at))
        return;
    // The i and j ranges are tip coordinates, both ends included; adding bottom and left turns
    // them into image rows and columns.
    const int32_t left = at.left, bottom = at.bottom, i0 = at.i0, i1 = at.i1, j0 = at.j0, j1 = at.j1;
    // "Similar Pixels" compares with the input, never with an overlay drawn into the output.
    if ((e->apply_to == 1 && first_dab) || e->apply_to == 2)
        sample_pixel_rgb8(e->input, cx, cy, &d.reference[0], &d.reference[1], &d.reference[2]);
    const int t = round_to_int(e->threshold);
    const levels_kernel k = lctool_kernel(d);
    const dab_amount amount = get_dab_amount(e);
    const pixel_buffer *bin = lctool_blend_input(e);
    const int32_t n = j1 - j0 + 1, x0 = left + j0;
    std::vector<T> tmp(size_t(n) * oc);
    for (int32_t i = i0; i <= i1; i++)
    {
        const int32_t y = bottom + i;
        uint8_t *m = d.mask.rows[y];
        for (int32_t j = j0; j <= j1; j++)
        {
            int c = tip_weight(e, i, j);
            // The tip weight is multiplied by how well the pixel matches the reference, so a soft
            // tip edge and a weak match both reduce the effect.
            if (e->apply_to == 1 || e->apply_to == 2)
                c = product_table[size_t(c)][size_t(
                    get_color_match_weight(e->input, left + j, y, d.reference[0], d.reference[1], d.reference[2], t))];
            if (c == 0)
                continue;
            uint8_t &v = m[left + j];
            // Mode 0 adds and stops at 255, mode 1 keeps the stronger value, and the remaining
            // mode subtracts and stops at 0. With v = 200 and c = 100 the results are 255, 200 and
            // 100.
            v = uint8_t(e->brush.mode == 0 ? std::min(255, v + c) : e->brush.mode == 1 ? std::max(int(v), c)
                                                                                       : std::max(0, v - c));
        }
        // Without this mark refresh_lctool_adjustment would skip the row and leave it showing the
        // old adjustment.
        d.painted[size_t(y)] = 1;
        const T *in = reinterpret_cast<const T *>(e->input->rows[y]) + size_t(x0) * ic;
        T *work = reinterpret_cast<T *>(e->layer.rows[y]) + size_t(x0) * oc;
        // This must follow the mask update, because the span is rendered from the mask's new
        // values. Columns with zero weight are rendered too, which gives the result their mask
        // already calls for.
        render_lctool_span<T, ic, oc>(d, k, in, m + x0, work, tmp.data(), n);
        blend_lctool_span<T, oc>(reinterpret_cast<const T *>(bin->rows[y]) + size_t(x0) * oc, work,
                                 reinterpret_cast<T *>(e->output->rows[y]) + size_t(x0) * oc, amount, x0, y, n);
    }
}

// Checks that the state fits the current input before anything is written, then picks the typed
// version. Before prepare_lctool has succeeded there is no mask or table, and the dab is dropped.
void lctool_stamp(brush_engine *e, int32_t cx, int32_t cy, int32_t dx, int32_t dy)
{
    lctool_data *d = lctool_data_of(e);
    if (!d || !d->tables || !has_pixels(&d->mask) || d->mask.width != e->input->width ||
        d->mask.height != e->input->height || e->layer.type != e->output->type)
        return;
    // Only the first dab of a stroke comes without a segment.
    const bool first = dx == 0 && dy == 0;
    // The two pixel types are packed into one case value. A colour input with a gray layer has no
    // case, so nothing is drawn for it; lctool_strip_rows uses the same pairs, and a new pair
    // belongs in both.
    switch (e->input->type * 8 + e->layer.type)
    {
    case pixel_type_gray8 * 8 + pixel_type_gray8: lctool_stamp_typed<uint8_t, 1, 1>(e, *d, cx, cy, first); break;
    case pixel_type_gray8 * 8 + pixel_type_rgb24: lctool_stamp_typed<uint8_t, 1, 3>(e, *d, cx, cy, first); break;
    case pixel_type_rgb24 * 8 + pixel_type_rgb24: lctool_stamp_typed<uint8_t, 3, 3>(e, *d, cx, cy, first); break;
    case pixel_type_gray16 * 8 + pixel_type_gray16: lctool_stamp_typed<uint16_t, 1, 1>(e, *d, cx, cy, first); break;
    case pixel_type_gray16 * 8 + pixel_type_rgb48: lctool_stamp_typed<uint16_t, 1, 3>(e, *d, cx, cy, first); break;
    case pixel_type_rgb48 * 8 + pixel_type_rgb48: lctool_stamp_typed<uint16_t, 3, 3>(e, *d, cx, cy, first); break;
    default: break;
    }
}

// The strip pass over the painted rows.
struct lctool_pass
{
    // The pointers are borrowed, and bin is the image from lctool_blend_input. The pass lives on
    // the stack of refresh_lctool_adjustment for the length of the run.
    brush_engine *e;
    lctool_data *d;
    levels_kernel k;
    dab_amount amount;
    const pixel_buffer *bin;
};

// Renders the painted rows from first to last, both included. The scratch row is local to the
// call, so calls on different rows share none of it.
template<typename T, int ic, int oc>
uint8_t lctool_pass_rows(progress_state *progress, const lctool_pass &p, int32_t first, int32_t last)
{
    const brush_engine *e = p.e;
    const int32_t w = e->input->width;
    std::vector<T> tmp(size_t(w) * oc);
    for (int32_t y = first; y <= last; y++)
    {
        // A row no dab has reached still holds what prepare_lctool put into the layer and the
        // output, so it needs no work.
        if (p.d->painted[size_t(y)])
        {
            T *work = reinterpret_cast<T *>(e->layer.rows[y]);
            render_lctool_span<T, ic, oc>(*p.d, p.k, reinterpret_cast<const T *>(e->input->rows[y]),
                                          p.d->mask.rows[y], work, tmp.data(), w);
            blend_lctool_span<T, oc>(reinterpret_cast<const T *>(p.bin->rows[y]), work,
                                     reinterpret_cast<T *>(e->output->rows[y]), p.amount, 0, y, w);
        }
        // Progress is stepped for skipped rows as well, so the count follows the rows and not the
        // painted area. A non-zero answer ends the pass and is handed back.
        if (const uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// The buffers passed by the strip runner are not used; the input, layer and output are reached
// through the engine in the pass.
uint8_t lctool_strip_rows(progress_state *progress, const pixel_buffer *, pixel_buffer *, int32_t first, int32_t last,
                          void *data)
{
    const auto &p = *static_cast<const lctool_pass *>(data);
    switch (p.e->input->type * 8 + p.e->layer.type)
    {
    case pixel_type_gray8 * 8 + pixel_type_gray8: return lctool_pass_rows<uint8_t, 1, 1>(progress, p, first, last);
    case pixel_type_gray8 * 8 + pixel_type_rgb24: return lctool_pass_rows<uint8_t, 1, 3>(progress, p, first, last);
    case pixel_type_rgb24 * 8 + pixel_type_rgb24: return lctool_pass_rows<uint8_t, 3, 3>(progress, p, first, last);
    case pixel_type_gray16 * 8 + pixel_type_gray16: return lctool_pass_rows<uint16_t, 1, 1>(progress, p, first, last);
    case pixel_type_gray16 * 8 + pixel_type_rgb48: return lctool_pass_rows<uint16_t, 1, 3>(progress, p, first, last);
    case pixel_type_rgb48 * 8 + pixel_type_rgb48: return lctool_pass_rows<uint16_t, 3, 3>(progress, p, first, last);
    default: return 1;
    }
}

// The layer and the output from the input before the strokes are replayed: a cleared mask; a
// gray input widens to colour when the colours tint it or an overlay colours it.
bool prepare_lctool(brush_engine *e)
{
    // Returns true on failure. The steps depend on each other: the limits are measured, default
    // output limits take them, and only then are the tables built from both.
    lctool_data *d = lctool_data_of(e);
    const pixel_buffer *in = e->input;
    if (!d)
        return true;
    measure_lctool_limits(in, d);
    // Happens once. Later calls keep v1 and v2 as the settings text or the user left them.
    if (d->output_pending)
        d->adj.v1 = d->auto_low, d->adj.v2 = d->auto_high, d->output_pending = false;
    if (build_lctool_tables(d))
        return true;
    if (!has_pixels(&d->mask) || d->mask.width != in->width || d->mask.height != in->height)
    {
        free_pixel_buffer(&d->mask);
        if (alloc_pixel_buffer(&d->mask, pixel_type_gray8, in->width, in->height, in->resolution))
            return true;
    }
    // A mask kept from the last run still holds its strokes, and replaying on top of them would
    // add the dabs a second time.
    zero_lctool_rows(&d->mask);
    d->painted.assign(size_t(in->height), 0);
    const bool colour = lctool_is_gray(in) && (lctool_tinted(d->adj) || (d->overlay() >= 1 && d->overlay() <= 5));
    // Dropped even when no new copy follows, so lctool_blend_input falls back to the input once
    // the image is no longer widened.
    free_pixel_buffer(&d->color_input);
    const pixel_buffer *base = in;
    if (colour)
    {
        if (in->type == pixel_type_gray8 ? convert_gray8_to_rgb24(in, &d->color_input)
                                         : convert_gray16_to_rgb48(in, &d->color_input))
            return true;
        base = &d->color_input;
    }
    // Both copies come from the same base, so the layer and the output share one pixel type, as
    // lctool_stamp demands, and unpainted pixels already show the input.
    if (copy_pixel_buffer(base, &e->layer) || copy_pixel_buffer(base, e->output))
        return true;
    // Overlay 5 shows the mask, and the freshly cleared mask is 0 everywhere.
    if (d->overlay() == 5)
        zero_lctool_rows(&e->layer);
    return false;
}

// ---- the settings text -----------------------------------------------------------------------

uint32_t lctool_color_number(const int32_t *rgb)
{
    // Red goes in the low byte: red 255, green 128, blue 0 gives 0x80ff, written as 80ff.
    return uint32_t(rgb[0] & 255) | uint32_t(rgb[1] & 255) << 8 | uint32_t(rgb[2] & 255) << 16;
}

void lctool_write_lead_keys(const brush_engine *e, std::u16string *text)
{
    const auto *d = static_cast<const lctool_data *>(e->data);
    append_brush_text(text, u" mask_histogram %d", d ? d->shown.mask_histogram : 0);
}

void lctool_write_brush_keys(const brush_engine *e, std::u16string *text)
{
    // Radius, transparency, softness and spacing are written from the engine's base values, the
    // other brush keys from the current brush.
    const brush_settings &b = e->brush;
    append_brush_text(text,
                      u" brush_radius %4zf brush_transparency %4zf brush_softness %4zf brush_spacing %4zf brush_fade "
                      u"%4zf brush_shape1 %d brush_angle %4zf brush_width %4zf brush_mirror %d brush_flip %d",
                      e->base_radius, e->base_transparency, e->base_softness, e->base_spacing, b.fade, b.shape1,
                      b.angle, b.width, b.mirror, b.flip);
    append_brush_text(text, u" brush_operation %d brush_threshold %4zf brush_mode %d brush_single %d pressure_controls %d",
                      e->apply_to, e->threshold, b.mode, b.single, b.pressure_controls);
    // A writer gets a const engine and cannot create the state, so without one it writes the
    // defaults from a local copy.
    const auto *d = static_cast<const lctool_data *>(e->data);
    levels_and_color_settings a{};
    if (d)
        a = d->adj;
    else
        set_lctool_adjustment_defaults(&a);
    char16_t curve[curve_text_size];
    format_curve(curve, curve_text_size, &a.curve);
    append_brush_text(text,
                      u" colorspace %d drv1 %d drv2 %d brightness %4zf contrast %4zf saturation %4zf add_color %x "
                      u"remove_color %x use_curve %d",
                      a.colorspace, a.v1, a.v2, a.brightness, a.contrast, a.saturation, lctool_color_number(a.add),
                      lctool_color_number(a.remove), a.use_curve);
    text->append(u" curve_info ");
    text->append(curve);
    append_brush_text(text, u" mask_transparency %d mask_color %d", d ? d->shown.overlay : 2, d ? d->shown.overlay_color : 0);
}

// Writes one stroke as its name, sixteen values and its points. The order is the format: read_full
// in lctool_parse_entry reads by position, so a change here needs the same change there. The point
// count comes last because the reader needs it before the points.
void lctool_write_entry(const brush_engine *e, const brush_stroke &s, int32_t index, std::u16string *text)
{
    const brush_settings &b = s.brush;
    // Six decimals give back the same dabs on replay.
    append_brush_text(text, u" stroke%d %6zf %6zf %6zf %6zf %6zf %d %6zf %6zf %d %d %d %d %6zf %d %d %d", index,
                      b.radius, b.transparency, b.softness, b.spacing, b.fade, b.shape1, b.angle, b.width, b.mirror,
                      b.flip, b.mode, s.apply_to, s.threshold, b.single, b.pressure_controls, int32_t(s.x.size()));
    write_stroke_points(e, s, text);
}

// The version is the second token of the line; a line without one counts as version 1.
double lctool_line_version(int count, const char16_t *const *t)
{
    double v = 1;
    if (count >= 2)
        parse_double(t[1], &v);
    return v;
}

// Finds stroke number index in the tokens and fills s from it. Returns false when no form of the
// entry exists, which leaves s without points from this line.
bool lctool_parse_entry(brush_engine *e, int count, const char16_t *const *t, int32_t index, brush_stroke *s)
{
    int at = 0;
    brush_settings &b = s->brush;
    int32_t n = 0;
    bool found = false;
    // Reads the sixteen values after the entry's name and returns the position of the first point:
    // the brush at 1 to 10, then mode, apply_to, threshold, single, pressure and the count at 16.
    const auto read_full = [&](int from) {
        read_entry_brush(count, t, from + 1, &b);
        read_token_int(count, t, from + 11, &b.mode);
        read_token_int(count, t, from + 12, &s->apply_to);
        read_token_double(count, t, from + 13, &s->threshold);
        read_token_int(count, t, from + 14, &b.single);
        read_token_int(count, t, from + 15, &b.pressure_controls);
        read_token_int(count, t, from + 16, &n);
        return from + 17;
    };
    int points_at = 0;
    if (lctool_line_version(count, t) != 0)
    {
        if (!find_stroke_entry(count, t, u"stroke%d", index, &at))
            return false;
        points_at = read_full(at);
        found = true;
    }
    else
    {
        // The older forms, each found one overriding the one before.
        if (find_stroke_entry(count, t, u"tpstroke%d", index, &at))
            points_at = read_full(at), found = true;
        // This form has no apply_to or threshold, so both are set to 0, also clearing what a
        // tpstroke entry may have set. The count moves up to 14 and the points start at 15.
        if (find_stroke_entry(count, t, u"epstroke%d", index, &at))
        {
            read_entry_brush(count, t, at + 1, &b);
            read_token_int(count, t, at + 11, &b.mode);
            read_token_int(count, t, at + 12, &b.single);
            read_token_int(count, t, at + 13, &b.pressure_controls);
            read_token_int(count, t, at + 14, &n);
            s->apply_to = 0, s->threshold = 0;
            points_at = at + 15, found = true;
        }
        // Here the brush is packed into six tokens, so the mode sits at 7 and the points start at
        // 11.
        if (find_stroke_entry(count, t, u"pstroke%d", index, &at))
        {
            read_packed_brush(count, t, at + 1, &b);
            read_token_int(count, t, at + 7, &b.mode);
            read_token_int(count, t, at + 8, &b.single);
            read_token_int(count, t, at + 9, &b.pressure_controls);
            read_token_int(count, t, at + 10, &n);
            s->apply_to = 0, s->threshold = 0;
            points_at = at + 11, found = true;
        }
    }
    if (!found)
        return false;
    // The stamp treats a mode that is neither 0 nor 1 as subtraction, so a stray -1 would erase
    // without this.
    b.mode = std::clamp(b.mode, 0, 2);
    read_stroke_points(e, count, t, points_at, n, b.pressure_controls != 0, s);
    return true;
}

// Reads the brush, the adjustment and the display keys. The order matters in the middle: the
// colours and colour space come first, the limits are measured with them, and the explicit output
// limits are read last so that they win.
void lctool_parse_brush_keys(brush_engine *e, int count, const char16_t *const *t)
{
    brush_settings &b = e->brush;
    const double version = lctool_line_version(count, t);
    parse_brush_header_keys(e, count, t, true);
    // Cleared first, so a line without these keys means the whole tip and not the setting of an
    // earlier line.
    e->apply_to = 0, e->threshold = 0;
    get_int_arg(count, t, u"brush_operation", &e->apply_to);
    get_double_arg(count, t, u"brush_threshold", &e->threshold);
    get_int_arg(count, t, u"brush_mode", &b.mode);
    get_int_arg(count, t, u"brush_single", &b.single);
    get_int_arg(count, t, u"pressure_controls", &b.pressure_controls);
    b.mode = std::clamp(b.mode, 0, 2);
    lctool_data *d = lctool_data_of(e);
    if (!d)
        return;
    levels_and_color_settings &a = d->adj;
    if (version > 0)
    {
        get_int_arg(count, t, u"use_curve", &a.use_curve);
        parse_curve_arg(count, t, u"curve_info", &a.curve);
    }
    else
        a.use_curve = 0, set_identity_curve(&a.curve);
    get_int_arg(count, t, u"colorspace", &a.colorspace);
    // Values other than 1 fall back to 0, the two states lctool_kernel knows.
    a.colorspace = a.colorspace == 1 ? 1 : 0;
    get_double_arg(count, t, u"brightness", &a.brightness);
    get_double_arg(count, t, u"contrast", &a.contrast);
    get_double_arg(count, t, u"saturation", &a.saturation);
    if (version != 0)
    {
        get_color_arg(count, t, u"add_color", &a.add[0], &a.add[1], &a.add[2]);
        get_color_arg(count, t, u"remove_color", &a.remove[0], &a.remove[1], &a.remove[2]);
    }
    else
    {
        // Version 0 lines carry one balance colour. It becomes the remove colour, and the add
        // colour is fixed at 155 in each channel.
        get_color_arg(count, t, u"colorbal", &a.remove[0], &a.remove[1], &a.remove[2]);
        a.add[0] = a.add[1] = a.add[2] = 155;
    }
    // The limits of the line's own colours, so that a replay equals the window's output.
    if (e->input && has_pixels(e->input))
    {
        // The balance colours and the colour space are part of the measurement's key, so they have
        // to be parsed by now. Limits given on the line replace these values below.
        measure_lctool_limits(e->input, d);
        a.v1 = d->auto_low, a.v2 = d->auto_high;
        d->output_pending = false;
    }
    get_int_arg(count, t, version != 0 ? u"drv1" : u"v1", &a.v1);
    get_int_arg(count, t, version != 0 ? u"drv2" : u"v2", &a.v2);
    // The output limits may pass the 8-bit range by 128 on either side: -200 becomes -128 and 400
    // becomes 383.
    a.v1 = std::clamp(a.v1, -128, 383), a.v2 = std::clamp(a.v2, -128, 383);
    get_int_arg(count, t, u"mask_transparency", &d->shown.overlay);
    get_int_arg(count, t, u"mask_color", &d->shown.overlay_color);
    // Keeps the overlay within the values render_lctool_span draws, and the colour within its
    // table of four.
    d->shown.overlay = std::clamp(d->shown.overlay, 0, 5);
    d->shown.overlay_color = std::clamp(d->shown.overlay_color, 0, 3);
    d->shown.mask_histogram = 0;
    if (version >= 1)
        get_int_arg(count, t, u"mask_histogram", &d->shown.mask_histogram);
}

} // namespace

// Connects the functions above to the shared brush engine. Designated initializers must follow the
// order in which the struct declares its members, so a new entry goes in at its declared place.
const brush_tool_kind lctool_tool_kind = {
    .command = u"lctool",
    .version_title = u"Levels and Color Tool settings",
    .progress_title = u"Levels and Color Tool",
    .size_question =
        u"Levels and Color tool input image does not match original image dimensions.\n Clear all changes?",
    .first_point_anchors = false,
    .stamp = lctool_stamp,
    .write_brush_keys = lctool_write_brush_keys,
    .write_entry = lctool_write_entry,
    .parse_entry = lctool_parse_entry,
    .parse_brush_keys = lctool_parse_brush_keys,
    .defaults = make_brush_defaults(20, 90, 0),
    .version = 1,
    .write_lead_keys = lctool_write_lead_keys,
    .prepare = prepare_lctool,
    .blend_input = lctool_blend_input,
    .free_data = free_lctool_data,
    .invalid_version_text = u"Levels and Color Tool settings file has invalid version number: %s",
};

// The pointer leads into the engine's own state and ends with it. Changes made through it reach
// the tables and pixels through refresh_lctool_adjustment. Null means the state could not be
// allocated.
levels_and_color_settings *get_lctool_adjustment(brush_engine *e)
{
    lctool_data *d = lctool_data_of(e);
    return d ? &d->adj : nullptr;
}

// Measures the limits, or reuses them when nothing in the key changed. Without an input or state
// it returns early and leaves *low and *high as they were, so callers should set them beforehand.
// Either pointer may be null.
void compute_lctool_auto_range(brush_engine *e, bool set_output, int32_t *low, int32_t *high)
{
    lctool_data *d = lctool_data_of(e);
    if (!d || !e->input || !has_pixels(e->input))
        return;
    measure_lctool_limits(e->input, d);
    // Defaults still waiting for the limits take them too.
    if (set_output || d->output_pending)
        d->adj.v1 = d->auto_low, d->adj.v2 = d->auto_high, d->output_pending = false;
    if (low)
        *low = d->auto_low;
    if (high)
        *high = d->auto_high;
}

lctool_display *get_lctool_display(brush_engine *e)
{
    lctool_data *d = lctool_data_of(e);
    return d ? &d->shown : nullptr;
}

// Three values, red, green and blue. A stroke with apply_to 1 or 2 overwrites them when it samples
// the input.
int32_t *get_lctool_reference(brush_engine *e)
{
    lctool_data *d = lctool_data_of(e);
    return d ? d->reference : nullptr;
}

// Shows a changed adjustment without replaying the strokes, by rendering the painted rows again
// from the kept mask. When the mask, layer, output or row marks are not in place, it processes all
// strokes instead. Returns true on failure.
bool refresh_lctool_adjustment(brush_engine *e)
{
    lctool_data *d = lctool_data_of(e);
    if (!d || !e->input || !has_pixels(&d->mask) || !has_pixels(&e->layer) || !has_pixels(e->output) ||
        d->painted.size() != size_t(e->input->height))
        return process_brush_strokes(e);
    // The balance colours may have changed, which moves the automatic limits that the tables are
    // built from.
    measure_lctool_limits(e->input, d);
    if (build_lctool_tables(d))
        return true;
    // Made after the table build, because the kernel copies the tables pointer and the saturation
    // flag at this moment.
    lctool_pass pass{e, d, lctool_kernel(*d), get_dab_amount(e), lctool_blend_input(e)};
    return run_strips(lctool_strip_rows, u"Levels and Color Tool", e->input, e->output, &pass, 1) != 0;
}

// Allocated empty at the first request and owned by the tool's state, so the caller must not
// delete it. Null when either allocation fails.
lctool_histograms *get_lctool_histograms(brush_engine *e)
{
    lctool_data *d = lctool_data_of(e);
    if (d && !d->histograms)
        d->histograms = new (std::nothrow) lctool_histograms{};
    return d ? d->histograms : nullptr;
}

// Null until prepare_lctool has made a mask. The buffer stays the tool's own: dabs change its
// contents, and a new input size replaces its memory.
const pixel_buffer *get_lctool_mask(brush_engine *e)
{
    lctool_data *d = lctool_data_of(e);
    return d && has_pixels(&d->mask) ? &d->mask : nullptr;
}

uint8_t run_lctool(image *input, image *output, int count, char16_t **tokens)
{
    return run_brush_tool(&lctool_tool_kind, input, output, count, tokens);
}
