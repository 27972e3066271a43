// Clone: each dab copies the area around the source point into the full-strength layer,
// weighted by the tip and kept by the mode (Copy, Lighten Only, Darken Only); the source point
// follows the brush by the cursor linking rule and may wrap around its image.
#include "tools/clone.h"

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <string_view>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "foundation/pixel_math.h"
#include "image/bit_depth.h"
#include "image/color_models.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/pixel_primitives.h"
#include "tools/source_dab.h"

namespace
{

// ---- the pixel operation ---------------------------------------------------------------------

bool clone_type_ok(const pixel_buffer *b)
{
    // The range test relies on the order of the pixel type values. It has to pass before a named
    // image is read, since clone_fetch_any treats whatever is not one of its three listed types as
    // rgb48.
    return has_pixels(b) && b->type >= pixel_type_gray8 && b->type <= pixel_type_rgb48;
}

template<typename T, typename S>
inline int clone_sample(int v)
{
    // The depth pair is settled at compile time. When the depths differ, v indexes a table
    // directly, so it must lie in the range of the source's sample type.
    if constexpr (sizeof(T) == sizeof(S))
        return v;
    else if constexpr (sizeof(T) == 1)
        return bit_depth_16_to_8[size_t(v)];
    else
        return bit_depth_8_to_16[size_t(v)];
}

// One source pixel in the output's type: gray from colour by luma (of the 8-bit samples for an
// 8-bit output, of the 16-bit ones for a 16-bit output), colour from gray by repeating it.
template<typename T, int channels, typename S, int source_channels>
inline void clone_convert(const S *s, T *o)
{
    // Equal channel counts convert sample by sample. For colour to gray, an 8-bit source with a
    // 16-bit output gets its luma at 8 bits and is widened once afterwards; the other pairs bring
    // the samples to the output depth first. Sample 2 is the first luma argument.
    if constexpr (channels == source_channels)
    {
        for (int k = 0; k < channels; k++)
            o[k] = T(clone_sample<T, S>(s[k]));
    }
    else if constexpr (channels == 3)
        o[0] = o[1] = o[2] = T(clone_sample<T, S>(s[0]));
    else if constexpr (sizeof(T) == 2 && sizeof(S) == 1)
        o[0] = T(bit_depth_8_to_16[size_t(get_luma8(s[2], s[1], s[0]))]);
    else
        o[0] = T(get_luma8(clone_sample<T, S>(s[2]), clone_sample<T, S>(s[1]), clone_sample<T, S>(s[0])));
}

// The dab's source pixels in the output's type into the engine's patch: a snapshot, so a dab
// that reads the layer it writes reads it as it was before the dab.
template<typename T, int channels, typename S, int source_channels>
void clone_fetch(brush_engine *e, const pixel_buffer *src, const source_dab &d, bool tiled)
{
    // The patch is packed to the clipped dab, pw pixels a row, with (i0, j0) as its first pixel.
    // clone_stamp_typed must index it the same way: with i0 = 2, pw = 5 and 3 channels, row 3
    // starts at sample 15.
    const int32_t pw = d.j1 - d.j0 + 1;
    T *patch = reinterpret_cast<T *>(e->patch.data());
    for_source_dab_rows(d, [&](int32_t i) {
        int32_t sr = d.source_bottom + i;
        if (tiled)
            sr = wrap_source_coordinate(sr, src->height);
        const S *row = reinterpret_cast<const S *>(src->rows[sr]);
        // The place in the patch comes from i alone, so a row depends on no row handled before it.
        T *out = patch + size_t(i - d.i0) * size_t(pw) * channels;
        for (int32_t j = d.j0; j <= d.j1; j++, out += channels)
        {
            int32_t sc = d.source_left + j;
            // Each column wraps by itself, so one dab may cross the source's edge and go on at the
            // opposite side.
            if (tiled)
                sc = wrap_source_coordinate(sc, src->width);
            clone_convert<T, channels, S, source_channels>(row + size_t(sc) * source_channels, out);
        }
    });
}

template<typename T, int channels>
void clone_fetch_any(brush_engine *e, const pixel_buffer *src, const source_dab &d, bool tiled)
{
    // Picks the source half of the conversion; the output half is already fixed by T and channels.
    switch (src->type)
    {
    case pixel_type_gray8: clone_fetch<T, channels, uint8_t, 1>(e, src, d, tiled); break;
    case pixel_type_rgb24: clone_fetch<T, channels, uint8_t, 3>(e, src, d, tiled); break;
    case pixel_type_gray16: clone_fetch<T, channels, uint16_t, 1>(e, src, d, tiled); break;
    default: clone_fetch<T, channels, uint16_t, 3>(e, src, d, tiled); break;
    }
}

template<typename T>
inline int clone_mix(int a, int b, int w)
{
    // The weight runs from 0 to 255 at both depths; only the samples get wider.
    if constexpr (sizeof(T) == 1)
        return mix8_table(a, b, w);
    else
        return mix8(a, b, w);
}

template<typename T, int channels>
void clone_stamp_typed(brush_engine *e, int32_t cx, int32_t cy)
{
    // Looked up for every dab, because the choice depends on the current source index and the
    // Overlapped setting. Null means a named image whose pixels cannot be used, and the dab then
    // paints nothing.
    const pixel_buffer *src = get_clone_source_buffer(e);
    if (!src)
        return;
    const brush_settings &b = e->brush;
    const bool tiled = b.tiled != 0;
    // By default the source keeps a constant offset from the brush: with offset_x = -30 a dab at x
    // = 100 reads around 70. One-to-one reads the same coordinates as the dab, and fixed stays on
    // the chosen source point for every dab.
    int32_t sx = cx + e->offset_x, sy = cy + e->offset_y;
    if (b.link == clone_link_one_to_one)
        sx = cx, sy = cy;
    else if (b.link == clone_link_fixed)
        sx = e->source.x, sy = e->source.y;
    if (tiled)
        sx = wrap_source_coordinate(sx, src->width), sy = wrap_source_coordinate(sy, src->height);
    // Stored after wrapping but before clipping, so the engine knows the source position even of a
    // dab that is clipped away entirely.
    e->source_x = sx, e->source_y = sy;
    pixel_buffer *out = e->output;
    const source_dab d = clip_source_dab(cx, cy, sx, sy, e->tip.width, e->tip.height, out->width, out->height,
                                         src->width, src->height, tiled);
    // An empty range has to leave before the patch size is computed, since a negative width would
    // turn into a huge size_t.
    if (d.i0 > d.i1 || d.j0 > d.j1)
        return;
    // The source is read in place unless it needs wrapping, converting or a snapshot.
    const bool direct = !tiled && src->type == out->type && src != &e->layer;
    const int32_t pw = d.j1 - d.j0 + 1;
    if (!direct)
    {
        // The size is in bytes: a full 21 by 21 dab in rgb48 takes 21 * 21 * 3 * 2 = 2646.
        // clone_fetch fills the whole clipped rectangle, so nothing left from an earlier dab is
        // read.
        e->patch.resize(size_t(d.i1 - d.i0 + 1) * size_t(pw) * channels * sizeof(T));
        clone_fetch_any<T, channels>(e, src, d, tiled);
    }
    const dab_amount amount = get_dab_amount(e);
    // A mode outside 0..2 is treated as Copy.
    const int mode = b.mode >= 0 && b.mode <= 2 ? b.mode : 0;
    const T *patch = reinterpret_cast<const T *>(e->patch.data());
    const int opacity = e->dab_opacity;
    // With no mask, full amount and Copy, the output equals the layer wherever the tip paints, so
    // one loop can write both.
    const bool plain = !amount.mask && amount.a1 == 255 && mode == 0;
    for_source_dab_rows(d, [&](int32_t i) {
        const int32_t y = d.bottom + i;
        // Both choices start at column j0 of the clipped dab, so s steps along with j whichever
        // buffer it reads.
        const T *s = direct ? reinterpret_cast<const T *>(src->rows[d.source_bottom + i]) +
                                  size_t(d.source_left + d.j0) * channels
                            : patch + size_t(i - d.i0) * size_t(pw) * channels;
        const uint8_t *tip = e->tip.rows[i];
        const T *in = reinterpret_cast<const T *>(e->input->rows[y]);
        T *lay = reinterpret_cast<T *>(e->layer.rows[y]);
        T *o = reinterpret_cast<T *>(out->rows[y]);
        for (int32_t j = d.j0; j <= d.j1; j++, s += channels)
        {
            // The tip is indexed by the unclipped dab's own coordinates, which keeps its shape in
            // place when the dab hangs over an edge. A zero weight skips the pixel, while the loop
            // header still advances s.
            const int g = tip[j];
            if (g == 0)
                continue;
            const int q = opacity < 255 ? product_table[size_t(g)][size_t(opacity)] : g;
            const int32_t x = d.left + j;
            const size_t at = size_t(x) * channels;
            if (plain)
            {
                for (int k = 0; k < channels; k++)
                    o[at + size_t(k)] = lay[at + size_t(k)] = T(clone_mix<T>(lay[at + size_t(k)], s[k], q));
                continue;
            }
            for (int k = 0; k < channels; k++)
            {
                const int old = lay[at + size_t(k)];
                const int n = clone_mix<T>(old, s[k], q);
                // Lighten and Darken decide for each channel separately: in Lighten, an old 100,
                // 50, 200 against a mixed 120, 40, 210 gives 120, 50, 210.
                if (mode == 0 || (mode == 1 && n > old) || (mode == 2 && n < old))
                    lay[at + size_t(k)] = T(n);
            }
            // The output is always mixed afresh from the untouched input and the full-strength
            // layer. Overlapping dabs therefore build up in the layer only, and the amount is
            // never applied twice.
            const int a = amount.mask ? amount.at(x, y) : amount.a1;
            for (int k = 0; k < channels; k++)
                o[at + size_t(k)] = a == 255 ? lay[at + size_t(k)]
                                             : T(clone_mix<T>(in[at + size_t(k)], lay[at + size_t(k)], a));
        }
    });
}

void clone_stamp(brush_engine *e, int32_t cx, int32_t cy, int32_t, int32_t)
{
    // The output's type decides how the input and layer rows are read too, so all three must share
    // it. Only the source may differ. Other types paint nothing.
    switch (e->output->type)
    {
    case pixel_type_gray8: clone_stamp_typed<uint8_t, 1>(e, cx, cy); break;
    case pixel_type_rgb24: clone_stamp_typed<uint8_t, 3>(e, cx, cy); break;
    case pixel_type_gray16: clone_stamp_typed<uint16_t, 1>(e, cx, cy); break;
    case pixel_type_rgb48: clone_stamp_typed<uint16_t, 3>(e, cx, cy); break;
    default: break;
    }
}

image *clone_source_image(const brush_engine *e, int32_t index)
{
    // Null covers -1, an index past the inputs and an engine without an image. The callers that
    // choose a buffer or a size fall back to the own input then.
    if (index < 0 || !e->img || index >= e->img->input_count)
        return nullptr;
    return get_image_input(e->img, index);
}

// Without Recycle the own input is read as the layer stood when the stroke began.
void clone_stroke_begins(brush_engine *e)
{
    // get_clone_source_buffer hands out this copy during the stroke. Reading the live layer
    // instead would let later dabs pick up paint the same stroke has just laid down. A named
    // source needs no copy.
    if (e->brush.overlapped == 0 && !clone_source_image(e, e->source.index) && has_pixels(&e->layer))
        copy_pixel_buffer(&e->layer, &e->stroke_start);
}

// ---- the settings text -----------------------------------------------------------------------

// The size a record's source positions are fractions of: the named image's, else the input's.
void clone_source_size(const brush_engine *e, int32_t index, int32_t *w, int32_t *h)
{
    // Both sizes become 0 when there is neither a usable named image nor an input; clone_fraction
    // then yields 0.
    const image *src = clone_source_image(e, index);
    const pixel_buffer *b = src && has_pixels(&src->output) ? &src->output : e->input;
    *w = b ? b->width : 0;
    *h = b ? b->height : 0;
}

double clone_fraction(int32_t v, int32_t size)
{
    // Dividing by size - 1 puts the last pixel at exactly 1: x = 99 of 100 gives 1.0. A size of 1
    // or 0 gives 0 instead of a division by zero.
    return size > 1 ? double(v) / (size - 1) : 0;
}

void clone_write_brush_keys(const brush_engine *e, std::u16string *text)
{
    const brush_settings &b = e->brush;
    // Radius, transparency, softness and spacing come from the engine's base values, the remaining
    // keys from the brush settings.
    append_brush_text(text,
                      u" brush_radius %4zf brush_transparency %4zf brush_softness %4zf brush_spacing %4zf brush_fade "
                      u"%4zf brush_shape1 %d brush_angle %4zf brush_width %4zf brush_mirror %d brush_flip %d",
                      e->base_radius, e->base_transparency, e->base_softness, e->base_spacing, b.fade, b.shape1,
                      b.angle, b.width, b.mirror, b.flip);
    append_brush_text(text,
                      u" brush_mode %d brush_single %d brush_link %d brush_tiled %d brush_overlapped %d "
                      u"brush_pressure_controls %d",
                      b.mode, b.single, b.link, b.tiled, b.overlapped, b.pressure_controls);
}

void clone_write_entry(const brush_engine *e, const brush_stroke &s, int32_t index, std::u16string *text)
{
    // A stroke is written with the brush it carries, not with the engine's current one.
    const brush_settings &b = s.brush;
    int32_t sw = 0, sh = 0;
    clone_source_size(e, s.source.index, &sw, &sh);
    const int32_t nx = e->input ? e->input->width : 0, ny = e->input ? e->input->height : 0;
    write_entry_brush(text, index, b);
    // The token order is a contract with clone_parse_entry: six settings, source index, source
    // width and height, four fractions, point count, points. A token added or moved here has to be
    // matched there.
    append_brush_text(text, u" %d %d %d %d %d %d %d %d %d", b.mode, b.single, b.link, b.tiled, b.overlapped,
                      b.pressure_controls, s.source.index, sw, sh);
    // The source position is a fraction of the source's size, the target position a fraction of
    // the input's, so each scales with its own image.
    append_brush_text(text, u" %8zf %8zf %8zf %8zf %d", clone_fraction(s.source.x, sw), clone_fraction(s.source.y, sh),
                      clone_fraction(s.source.target_x, nx), clone_fraction(s.source.target_y, ny),
                      int32_t(s.x.size()));
    write_stroke_points(e, s, text);
}

// The source index and the four start fractions from index at; the source is tested and the
// positions made pixels.  Returns false when the source is missing.
bool clone_read_source(brush_engine *e, int count, const char16_t *const *t, int at, bool version0, brush_stroke *s)
{
    int32_t index = s->source.index;
    read_token_int(count, t, at, &index);
    // Version 0 lines number their sources one lower: 0 becomes 1 and 1 becomes 2, while -1,
    // meaning no named source, stays as it is.
    if (version0 && index != -1)
        index++;
    double f[4] = {0, 0, 0, 0};
    // The fractions start at at + 3 because the stored width and height in at + 1 and at + 2 are
    // passed over; the present image sizes are used instead.
    for (int k = 0; k < 4; k++)
        read_token_double(count, t, at + 3 + k, &f[k]);
    bool found = true;
    if (index != -1)
    {
        const image *src = clone_source_image(e, index);
        if (!src || !has_pixels(&src->output))
        {
            // The flag lives in the engine, so a line with many strokes on missing images reports
            // only once.
            if (!e->missing_source_told)
                report_error(u"Missing source image");
            e->missing_source_told = true;
            index = -1;
            found = false;
        }
    }
    s->source.index = index;
    int32_t sw = 0, sh = 0;
    // This must follow the fallback to -1 above, so that the size belongs to the index the stroke
    // really keeps.
    clone_source_size(e, index, &sw, &sh);
    const int32_t nx = e->input ? e->input->width : 1, ny = e->input ? e->input->height : 1;
    // The inverse of clone_fraction: 0.25 of a source 401 pixels wide is 0.25 * 400 = 100.
    s->source.x = round_to_int(f[0] * (sw - 1));
    s->source.y = round_to_int(f[1] * (sh - 1));
    s->source.target_x = round_to_int(f[2] * (nx - 1));
    s->source.target_y = round_to_int(f[3] * (ny - 1));
    return found;
}

bool clone_parse_entry(brush_engine *e, int count, const char16_t *const *t, int32_t index, brush_stroke *s)
{
    // A line too short to hold a version counts as version 1, so its source indexes are not
    // shifted.
    int32_t version = 1;
    if (count >= 2)
        read_token_int(count, t, 1, &version);
    const bool version0 = version == 0;
    int at = 0;
    brush_settings &b = s->brush;
    int32_t n = 0;
    const stroke_entry_form form = find_any_stroke_entry(count, t, index, true, &at);
    if (form == no_stroke_entry)
        return false;
    if (form == extended_stroke_entry)
    {
        at = read_entry_brush(count, t, at + 1, &b);
        // The array's order is the order of the tokens in the line, and at ends up on the source
        // index.
        int32_t *fields[] = {&b.mode, &b.single, &b.link, &b.tiled, &b.overlapped, &b.pressure_controls};
        for (int32_t *f : fields)
            read_token_int(count, t, at++, f);
        const bool found = clone_read_source(e, count, t, at, version0, s);
        read_token_int(count, t, at + 7, &n);
        // With a missing source the point count becomes 0, yet the entry still counts as parsed,
        // so the strokes after it are read.
        read_stroke_points(e, count, t, at + 8, found ? n : 0, b.pressure_controls != 0, s);
        return true;
    }
    const bool pressure_form = form == pressure_stroke_entry;
    at = read_packed_brush(count, t, at + 1, &b);
    // Both older forms have a packed brush and five settings; only the pressure form has a sixth
    // token. Reading that token in the oldest form would shift everything after it by one.
    int32_t *fields[] = {&b.mode, &b.single, &b.link, &b.tiled, &b.overlapped};
    for (int32_t *f : fields)
        read_token_int(count, t, at++, f);
    // Cleared first, because the oldest form has no token that could set it.
    b.pressure_controls = 0;
    if (pressure_form)
        read_token_int(count, t, at++, &b.pressure_controls);
    const bool found = clone_read_source(e, count, t, at, version0, s);
    read_token_int(count, t, at + 7, &n);
    // The oldest form keeps its points for the own input; the others drop them.
    read_stroke_points(e, count, t, at + 8, found || !pressure_form ? n : 0,
                       pressure_form && b.pressure_controls != 0, s);
    return true;
}

void clone_parse_brush_keys(brush_engine *e, int count, const char16_t *const *t)
{
    brush_settings &b = e->brush;
    parse_brush_header_keys(e, count, t, true);
    get_int_arg(count, t, u"brush_mode", &b.mode);
    get_int_arg(count, t, u"brush_single", &b.single);
    get_int_arg(count, t, u"brush_link", &b.link);
    get_int_arg(count, t, u"brush_tiled", &b.tiled);
    get_int_arg(count, t, u"brush_overlapped", &b.overlapped);
    get_int_arg(count, t, u"brush_pressure_controls", &b.pressure_controls);
}

brush_settings clone_defaults()
{
    brush_settings b = make_brush_defaults(10, 0, 0);
    // With Overlapped on, the own input is read from the live layer, so a stroke may copy its own
    // earlier dabs.
    b.overlapped = 1;
    return b;
}

} // namespace

// run_clone hands this table to run_brush_tool, which is how the shared engine gets at the
// functions above. The members must keep the order in which brush_tool_kind declares them, as
// designated initializers require.
const brush_tool_kind clone_tool_kind = {
    .command = u"clone",
    .version_title = u"Clone",
    .progress_title = u"Clone",
    .size_question = u"Clone input image does not match original image dimensions.\n Clear all cloning?",
    .first_point_anchors = false,
    .stamp = clone_stamp,
    .write_brush_keys = clone_write_brush_keys,
    .write_entry = clone_write_entry,
    .parse_entry = clone_parse_entry,
    .parse_brush_keys = clone_parse_brush_keys,
    .defaults = clone_defaults(),
    .version = 1,
    .skips_version_check = true,
    .nstrokes_first = true,
    .brush_only_keeps_first = true,
    .default_blur_radius = 0,
    .has_source = true,
    .stroke_begins = clone_stroke_begins,
};

const pixel_buffer *get_clone_source_buffer(brush_engine *e)
{
    // A named image that has no usable pixels gives null rather than the own input, so the tool
    // never paints from a source the user did not choose. The buffer returned belongs to the image
    // or the engine, not to the caller.
    if (const image *src = clone_source_image(e, e->source.index))
        return clone_type_ok(&src->output) ? &src->output : nullptr;
    // An empty slot paints from the own input.
    if (e->brush.overlapped == 0 && has_pixels(&e->stroke_start))
        return &e->stroke_start;
    return &e->layer;
}

uint8_t run_clone(image *input, image *output, int count, char16_t **tokens)
{
    return run_brush_tool(&clone_tool_kind, input, output, count, tokens);
}

bool is_clone_version0_line(const char16_t *text)
{
    arg_list args;
    split_args(&args, text);
    // The string views compare characters, where the bare pointers would compare addresses. Only a
    // second token of exactly 0 matches.
    return args.count >= 2 && std::u16string_view(args.tokens[0]) == u"clone" &&
           std::u16string_view(args.tokens[1]) == u"0";
}

bool drop_unused_clone_sources(brush_engine *e)
{
    image *img = e->img;
    // Slot 0 is always kept, so with fewer than two inputs there is nothing to drop.
    if (!img || img->input_count < 2)
        return false;
    // Maps each old slot to its new one, with -1 for a dropped slot. If only slot 3 of four is
    // named, the map is 0, -1, -1, 1 and strokes on source 3 move to source 1.
    std::vector<int32_t> slot_of(size_t(img->input_count), -1);
    slot_of[0] = 0;
    int32_t kept = 1;
    for (int32_t i = 1; i < img->input_count; i++)
    {
        // The source now selected counts as used even when no stroke has been painted from it.
        bool named = e->source.index == i;
        for (const brush_stroke &s : e->strokes)
            named = named || s.source.index == i;
        if (!named)
        {
            // The inputs array owns its captions, so a dropped one is freed and its slot cleared
            // against a second free.
            std::free(img->input_captions ? img->input_captions[i] : nullptr);
            if (img->input_captions)
                img->input_captions[i] = nullptr;
            continue;
        }
        // kept never runs ahead of i, so moving an entry down cannot overwrite one that is still
        // to be looked at.
        img->inputs[kept] = img->inputs[i];
        if (img->input_captions)
        {
            img->input_captions[kept] = img->input_captions[i];
            // The caption now belongs to the new slot, and clearing the old one leaves a single
            // owner. When the slot did not move, clearing would lose the caption.
            if (kept != i)
                img->input_captions[i] = nullptr;
        }
        slot_of[size_t(i)] = kept++;
    }
    if (kept == img->input_count)
        return false;
    // Only the pointers left behind by the move are cleared; the images themselves are not freed
    // here.
    for (int32_t i = kept; i < img->input_count; i++)
        img->inputs[i] = nullptr;
    img->input_count = kept;
    // Indexes -1 and 0 keep their meaning. The positive ones go through the map, which has the old
    // input count as its size, so they must lie below that count.
    for (brush_stroke &s : e->strokes)
        if (s.source.index > 0)
            s.source.index = slot_of[size_t(s.source.index)];
    if (e->source.index > 0)
        e->source.index = slot_of[size_t(e->source.index)];
    return true;
}

bool empty_unused_last_clone_source(brush_engine *e)
{
    image *img = e->img;
    if (!img || img->input_count < 2)
        return false;
    const int32_t last = img->input_count - 1;
    // Strokes alone protect the slot; unlike in drop_unused_clone_sources, being the selected
    // source does not.
    for (const brush_stroke &s : e->strokes)
        if (s.source.index == last)
            return false;
    if (img->input_captions)
    {
        std::free(img->input_captions[last]);
        img->input_captions[last] = nullptr;
    }
    img->inputs[last] = nullptr;
    // Taking away only the last slot leaves every other index valid, so no stroke has to be
    // renumbered.
    img->input_count = last;
    // The selected source may have been the slot just removed, and it then goes back to the own
    // input.
    if (e->source.index >= last)
        e->source.index = -1;
    return true;
}
