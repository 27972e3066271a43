// Replaying an operation list, and rebuilding a slot's mask from its text without a window.
#include "masks/mask_replay.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/args.h"
#include "foundation/format_text.h"
#include "image/blur_engine.h"
#include "image/image_tree.h"
#include "image/mask_slots.h"
#include "image/pixel_convert.h"
#include "masks/mask_brush.h"
#include "masks/mask_engines.h"
#include "masks/mask_hs_weights.h"
#include "masks/mask_shapes.h"
#include "masks/mask_text.h"
#include "platform/win/win_window.h"

// Replays a chain of mask operations, each on the result of the one before. replay_mask_operation
// copies the previous result into the record, loads the record's settings into the window state,
// calls the engine that mask_replay_table holds for its kind, and commits the result as the next
// engine's source. The engines therefore depend on shared state: committed_mask, stored_mask, the
// combine mode and the tool settings must be in place before the call. rebuild_mask_from_settings
// does the same work for a slot through a temporary state without a window, and the hook installed
// at the end leads to it.
mask_engine_hooks mask_engines = {};

namespace
{

// Fills the half-open column range from..to-1, so from == to writes nothing. T must be the
// buffer's sample type, since the row bytes are reinterpreted without a check.
template<typename T>
void fill_columns(pixel_buffer *m, int32_t from, int32_t to, T v)
{
    for (int32_t y = 0; y < m->height; y++)
    {
        T *row = reinterpret_cast<T *>(m->rows[y]);
        std::fill(row + from, row + to, v);
    }
}

// The range is half-open here too, so two calls that share a boundary row neither overlap nor
// leave a gap.
template<typename T>
void fill_rows(pixel_buffer *m, int32_t from, int32_t to, T v)
{
    for (int32_t y = from; y < to; y++)
    {
        T *row = reinterpret_cast<T *>(m->rows[y]);
        std::fill(row, row + m->width, v);
    }
}

// Each sample becomes full minus itself: 200 turns into 55 at 8 bits. The subtraction is done in
// int, hence the cast back to T. Running it twice restores the mask.
template<typename T>
void invert_samples(pixel_buffer *m, T full)
{
    for (int32_t y = 0; y < m->height; y++)
    {
        T *row = reinterpret_cast<T *>(m->rows[y]);
        for (int32_t x = 0; x < m->width; x++)
            row[x] = T(full - row[x]);
    }
}

// The fills of the top bar's buttons: they ignore the previous mask and the combine mode.
template<typename T>
void fill_for_kind(pixel_buffer *m, int32_t kind)
{
    if (!has_pixels(m))
        return;
    constexpr T full = sizeof(T) == 1 ? T(255) : T(65535);
    // The middle level is set for each depth on its own: 32768 at 16 bits, not the 8-bit 128
    // scaled by 257, which would be 32896.
    constexpr T half = sizeof(T) == 1 ? T(128) : T(32768);
    const int32_t w = m->width, h = m->height;
    switch (kind)
    {
    case mask_op_all: fill_rows<T>(m, 0, h, full); break;
    case mask_op_clear: fill_rows<T>(m, 0, h, T(0)); break;
    case mask_op_invert: invert_samples<T>(m, full); break;
    // With an odd width the middle column belongs to the right half: for w = 5 columns 0 and 1 are
    // full and 2 to 4 are zero. The right-half case splits at the same column, so the two masks
    // are exact inverses.
    case mask_op_left_half:
        fill_columns<T>(m, 0, w / 2, full);
        fill_columns<T>(m, w / 2, w, T(0));
        break;
    case mask_op_right_half:
        fill_columns<T>(m, 0, w / 2, T(0));
        fill_columns<T>(m, w / 2, w, full);
        break;
    // Rows count from the bottom line: the top half is the rows from height / 2 up.
    case mask_op_top_half:
        fill_rows<T>(m, 0, h / 2, T(0));
        fill_rows<T>(m, h / 2, h, full);
        break;
    case mask_op_bottom_half:
        fill_rows<T>(m, 0, h / 2, full);
        fill_rows<T>(m, h / 2, h, T(0));
        break;
    case mask_op_gray: fill_rows<T>(m, 0, h, half); break;
    default: break;
    }
}

// Needs no source: replay_mask_operation has already copied the previous result into the
// destination, which is what the invert case works on in place. A type other than 16-bit gray is
// handled as 8-bit samples.
void replay_fill(mask_window_state *, const mask_operation *op, const pixel_buffer *, pixel_buffer *destination)
{
    if (destination->type == pixel_type_gray16)
        fill_for_kind<uint16_t>(destination, op->kind);
    else
        fill_for_kind<uint8_t>(destination, op->kind);
}

// Serves both the freehand and the polygon kind; each record carries its points as one block of n.
void replay_polygon(mask_window_state *, const mask_operation *op, const pixel_buffer *source,
                    pixel_buffer *destination)
{
    mask_polygon_from_block(op->params.points.xy, op->params.points.n, source, destination, op->combine_mode);
}

// The record's four coordinates are multiplied by 5 for the shape functions, so a stored 12 is
// passed as 60, while the angle goes through unscaled.
void replay_box(mask_window_state *state, const mask_operation *op, const pixel_buffer *source,
                pixel_buffer *destination)
{
    const mask_box_params &b = op->params.box;
    if (op->kind == mask_op_rectangle)
        mask_rotated_rectangle(5 * b.x0, 5 * b.x1, 5 * b.y0, 5 * b.y1, b.angle, source, destination, op->combine_mode);
    else
        mask_rotated_oval(5 * b.x0, 5 * b.x1, 5 * b.y0, 5 * b.y1, b.angle, source, destination, op->combine_mode);
    // The shape is drawn from the record alone; zeroing the state's own shape fields keeps an
    // earlier shape from staying there after the replay.
    state->shape_x0 = state->shape_y0 = state->shape_x1 = state->shape_y1 = state->shape_angle = 0;
}

// The destination goes unused because the call gets the whole record, whose result field is that
// same buffer. The const is cast away for this reason: the record is what gets written.
void replay_spline(mask_window_state *, const mask_operation *op, const pixel_buffer *source, pixel_buffer *)
{
    mask_spline_from_operation(const_cast<mask_operation *>(op), source);
}

void replay_blur(mask_window_state *, const mask_operation *op, const pixel_buffer *source, pixel_buffer *destination)
{
    if (op->params.blur_radius == 0)
        return; // the destination already holds the copy
    // The blur goes to a buffer of its own, so if it fails the destination still holds the
    // previous mask. On success the destination's old pixels are freed first and the struct copy
    // hands over ownership, so blurred must not be freed on that path.
    pixel_buffer blurred{};
    if (!blur_two_pass(source, &blurred, op->params.blur_radius, blur_all_channels, false, false))
    {
        free_pixel_buffer(destination);
        *destination = blurred;
    }
    else
        free_pixel_buffer(&blurred);
}

// Leaves the record's result as the plain copy of the previous mask; the effect is on stored_mask,
// which a later combine record reads. Replaying records out of order would combine with the wrong
// mask.
void replay_store(mask_window_state *state, const mask_operation *, const pixel_buffer *source, pixel_buffer *)
{
    copy_pixel_buffer(source, &state->stored_mask);
}

// The failure flag is dropped. When no mask is stored or the sizes differ, the destination is not
// touched, so the record passes the previous mask on unchanged.
void replay_combine_stored(mask_window_state *state, const mask_operation *, const pixel_buffer *source,
                           pixel_buffer *destination)
{
    combine_stored_mask(state, source, destination);
}

// ---- the settings each kind's record carries ----------------------------------------------------

void load_no_settings(mask_window_state *, const mask_operation *) {}

void load_feather(mask_window_state *s, const mask_operation *op)
{
    const mask_feather_params &f = op->params.feather;
    s->feather_width = f.width, s->feather_falloff = f.falloff, s->feather_corners = f.corners;
}

void load_blur(mask_window_state *s, const mask_operation *op)
{
    s->blur_radius = op->params.blur_radius;
}

void load_color_range(mask_window_state *s, const mask_operation *op)
{
    const mask_range_params &r = op->params.range;
    s->range_colorspace = r.colorspace;
    // The byte counts are those of the state's arrays, so the record's arrays must be at least as
    // large.
    std::memcpy(s->range_sample, r.sample, sizeof s->range_sample);
    std::memcpy(s->range_limits, r.limits, sizeof s->range_limits);
}

// The brush values and their copies: the stroke starts from the user's values.
void load_paint(mask_window_state *s, const mask_operation *op)
{
    const mask_paint_params &p = op->params.paint;
    s->paint_apply_to = p.apply_to, s->paint_accumulate = p.accumulate, s->paint_pressure = p.pressure_control;
    s->paint_radius = s->paint_radius_copy = p.radius;
    s->paint_transparency = s->paint_transparency_copy = p.transparency;
    s->paint_softness = s->paint_softness_copy = p.softness;
    s->paint_spacing = s->paint_spacing_copy = p.spacing;
    s->paint_threshold = p.threshold;
}

void load_curve(mask_window_state *s, const mask_operation *op)
{
    s->curve_channel = op->params.curve.channel, s->curve_mask_curve = op->params.curve.curve;
}

// These values last only for the engine call in a replay: finish_replayed_kind sets flood_x and
// flood_y back to -1 afterwards.
void load_flood(mask_window_state *s, const mask_operation *op)
{
    const mask_flood_params &f = op->params.flood;
    s->flood_threshold = f.threshold, s->flood_x = f.x, s->flood_y = f.y, s->flood_x1 = f.x1, s->flood_y1 = f.y1;
}

void load_separate(mask_window_state *s, const mask_operation *op)
{
    s->separate = op->params.separate;
}

void load_texture(mask_window_state *s, const mask_operation *op)
{
    const mask_texture_params &t = op->params.texture;
    s->texture_method = t.method, s->texture_size = t.size, s->texture_thresh0 = t.thresh0;
    s->texture_thresh1 = t.thresh1;
}

void load_linear_gradient(mask_window_state *s, const mask_operation *op)
{
    // Linear and oval gradients share this one field, so the state keeps the colour line of
    // whichever was loaded last.
    s->gradient_colorline = op->params.linear_gradient.colorline;
}

void load_oval_gradient(mask_window_state *s, const mask_operation *op)
{
    const mask_oval_gradient_params &g = op->params.oval_gradient;
    s->gradient_colorline = g.colorline, s->oval_gradient_angle = g.angle;
    s->oval_gradient_roundness = g.roundness, s->oval_gradient_shape = g.shape;
}

void load_pinholes(mask_window_state *s, const mask_operation *op)
{
    const mask_pinhole_params &p = op->params.pinhole;
    s->speck_size = p.speck_size, s->pinhole_threshold = p.threshold, s->pinhole_remove = p.remove;
}

void load_median(mask_window_state *s, const mask_operation *op)
{
    s->median_radius = op->params.median.radius, s->median_threshold = op->params.median.threshold;
}

void load_brightness_curve(mask_window_state *s, const mask_operation *op)
{
    s->brightness_curve = op->params.brightness_curve;
}

void load_huesat(mask_window_state *s, const mask_operation *op)
{
    s->huesat = op->params.huesat;
}

// The cell weights follow the selection in the replay; the panel's refresh makes them when
// a tool's settings are restored.
void load_hs_histogram(mask_window_state *s, const mask_operation *op)
{
    s->hs = op->params.hs;
}

void load_hue_difference(mask_window_state *s, const mask_operation *op)
{
    s->hdiff = op->params.hdiff;
}

void load_sample_match(mask_window_state *s, const mask_operation *op)
{
    s->touch = op->params.touch;
}

// Per kind: what its record sets in the state, and whether those are the tool settings its
// panel shows again when the operation is stepped back to.  The replay sets them all, since
// the engines read their parameters there.
struct mask_kind_settings
{
    // Kinds without settings point to load_no_settings rather than null, because
    // load_replayed_settings calls this without a test.
    void (*load)(mask_window_state *state, const mask_operation *op);
    // When false, load_operation_tool_settings leaves the state alone. Paint, flood fill, both
    // gradients and sample match have a loader but are false, so their values are loaded for a
    // replay only.
    bool tool_settings;
};

// Indexed directly by op->kind, so the order must match the kind numbers and mask_replay_table. A
// new kind needs an entry in both tables; a missing one at the end would be zero-filled and leave
// a null load pointer.
const mask_kind_settings mask_settings_table[mask_operation_kind_count] = {
    {load_no_settings, false},      // 0 freehand
    {load_no_settings, false},      // 1 rectangle
    {load_no_settings, false},      // 2 oval
    {load_no_settings, false},      // 3 polygon
    {load_no_settings, false},      // 4 spline
    {load_feather, true},           // 5 feather
    {load_blur, true},              // 6 blur
    {load_color_range, true},       // 7 colour range
    {load_paint, false},            // 8 paint
    {load_curve, true},             // 9 curve
    {load_flood, false},            // 10 flood fill
    {load_separate, true},          // 11 separate
    {load_texture, true},           // 12 texture
    {load_linear_gradient, false},  // 13 linear gradient
    {load_oval_gradient, false},    // 14 oval gradient
    {load_pinholes, true},          // 15 pinholes
    {load_median, true},            // 16 median
    {load_no_settings, false},      // 17 all
    {load_no_settings, false},      // 18 clear
    {load_no_settings, false},      // 19 invert
    {load_no_settings, false},      // 20 left half
    {load_no_settings, false},      // 21 right half
    {load_no_settings, false},      // 22 top half
    {load_no_settings, false},      // 23 bottom half
    {load_no_settings, false},      // 24 store
    {load_no_settings, false},      // 25 combine stored
    {load_brightness_curve, true},  // 26 brightness curve
    {load_no_settings, false},      // 27 gray
    {load_huesat, true},            // 28 hue and saturation
    {load_hs_histogram, true},      // 29 hue-saturation histogram
    {load_hue_difference, true},    // 30 hue difference
    {load_sample_match, false},     // 31 sample match
};

void load_replayed_settings(mask_window_state *s, const mask_operation *op)
{
    if (op->kind < 0 || op->kind >= mask_operation_kind_count)
        return;
    mask_settings_table[op->kind].load(s, op);
    // The weights are derived from the selection in hs that was just loaded, so they must be made
    // after the load and before the engine runs.
    if (op->kind == mask_op_hs_histogram)
        update_hs_cell_weights(s);
}

// What a kind leaves in the window's settings after its engine ran.
void finish_replayed_kind(mask_window_state *s, const mask_operation *op)
{
    switch (op->kind)
    {
    // The loader put the record's start point here for the engine; -1 takes it out of the state
    // again.
    case mask_op_flood_fill: s->flood_x = s->flood_y = -1; break;
    case mask_op_linear_gradient:
    case mask_op_oval_gradient: reset_pending_shape(s); break;
    // Only the state's copy is emptied. The record keeps its own count, so it can be replayed
    // again.
    case mask_op_sample_match: s->touch.count = 0; break;
    default: break;
    }
}

// The buffer a base mask image offers: its output, its transparency or one of its mask slots.
// Null for none; *illegal when the slot number is out of range.
const pixel_buffer *find_base_mask_buffer(image *img, int32_t what, bool *illegal)
{
    *illegal = false;
    // An image without an effective image gives null but is not illegal, so callers use the level
    // instead of reporting an error.
    if (what == -1)
    {
        image *effective = get_effective_image(img);
        return effective ? &effective->output : nullptr;
    }
    if (what == -99)
        return &img->transparency;
    // With two masks, 0 and 1 are valid, while 2 or -5 falls through to illegal. The special
    // values -1 and -99 must be handled before this test.
    if (what >= 0 && what < img->mask_count)
        return get_mask_pixel_buffer(img, what);
    *illegal = true;
    return nullptr;
}

// The initial mask from a base buffer (copied or converted to the mask's depth), or the level.
void fill_initial_mask(pixel_buffer *mask, const pixel_buffer *buffer, int32_t level)
{
    // The base is used only at exactly the mask's size; nothing is scaled. A 640 x 480 base for a
    // 641 x 480 mask is ignored and the level fills the mask, as it does for a null buffer.
    if (buffer && has_pixels(buffer) && buffer->width == mask->width && buffer->height == mask->height)
    {
        if (buffer->type == mask->type)
        {
            copy_pixel_buffer(buffer, mask);
            return;
        }
        if (buffer->type == pixel_type_gray8 && mask->type == pixel_type_gray16)
        {
            convert_gray8_to_gray16(buffer, mask);
            return;
        }
        if (buffer->type == pixel_type_gray16 && mask->type == pixel_type_gray8)
        {
            convert_gray16_to_gray8(buffer, mask);
            return;
        }
    }
    // A base of no pixels, bilevel or colour takes the level (none while the base is an image).
    fill_mask_level(mask, level < 0 ? 0 : level);
}

bool rebuild_slot_from_hook(mask_slot *slot, image *over)
{
    image *owner = slot ? slot->owning_image : nullptr;
    if (!owner)
        return false;
    // The slot does not carry its own number, so it is found by comparing pointers with the
    // owner's slots. If the owner no longer lists it, nothing is rebuilt.
    int index = -1;
    for (int k = 0; k < owner->mask_count; k++)
        if (get_mask_slot(owner, k) == slot)
            index = k;
    if (index < 0)
        return false;
    const int input_index = slot->base_input_index;
    // A base that is one of the owner's inputs is looked up from the owner by index, so over is
    // not needed and null is passed.
    if (input_index >= 0)
        return rebuild_mask_from_settings(nullptr, owner, index, input_index);
    // The framework hands the base image itself; its effective image is itself.
    return rebuild_mask_from_settings(over, owner, index, -1);
}

} // namespace

// Indexed by op->kind in the same order as mask_settings_table. Unlike there, a null entry is
// allowed: replay_mask_operation skips it and the result stays a copy of the previous mask.
mask_replay_engine mask_replay_table[mask_operation_kind_count] = {
    replay_polygon,           // 0 freehand
    replay_box,               // 1 rectangle
    replay_box,               // 2 oval
    replay_polygon,           // 3 polygon
    replay_spline,            // 4 spline
    replay_feather,           // 5 feather
    replay_blur,              // 6 blur
    replay_color_range,       // 7 colour range
    replay_paint,             // 8 paint
    replay_curve_mask,        // 9 curve
    replay_flood_fill,        // 10 flood fill
    replay_separate,          // 11 separate
    replay_texture,           // 12 texture
    replay_linear_gradient,   // 13 linear gradient
    replay_oval_gradient,     // 14 oval gradient
    replay_pinholes,          // 15 pinholes
    replay_median,            // 16 median
    replay_fill,              // 17 all
    replay_fill,              // 18 clear
    replay_fill,              // 19 invert
    replay_fill,              // 20 left half
    replay_fill,              // 21 right half
    replay_fill,              // 22 top half
    replay_fill,              // 23 bottom half
    replay_store,             // 24 store
    replay_combine_stored,    // 25 combine stored
    replay_brightness_curve,  // 26 brightness curve
    replay_fill,              // 27 gray
    replay_huesat_mask,       // 28 hue and saturation
    replay_hs_histogram_mask, // 29 hue-saturation histogram
    replay_hue_difference,    // 30 hue difference
    replay_sample_match,      // 31 sample match
};

// Returns true on failure. The combine mode comes from the state, so a replay must set it from the
// record first.
bool combine_stored_mask(mask_window_state *state, const pixel_buffer *source, pixel_buffer *destination)
{
    const pixel_buffer *stored = &state->stored_mask;
    if (!has_pixels(stored))
    {
        report_error(u"No saved mask image");
        return true;
    }
    // This test must come before the conversion below, whose loops read the stored rows using the
    // source's width and height.
    if (stored->width != source->width || stored->height != source->height)
    {
        report_error(u"Saved mask not the save size as current mask");
        return true;
    }
    // A mask stored before a depth switch is read at the current depth, level for level
    // (no dither: a mask must stay flat where it was flat).
    pixel_buffer converted{};
    if (stored->type != source->type)
    {
        const auto is_mask = [](const pixel_buffer *b)
        { return b->type == pixel_type_gray8 || b->type == pixel_type_gray16; };
        // Only the two gray depths can be converted to each other; any other type ends here as a
        // failure without a message.
        if (!is_mask(stored) || !is_mask(source) ||
            alloc_pixel_buffer(&converted, source->type, source->width, source->height, source->resolution))
            return true;
        // Going up, 255 * 257 = 65535, so full stays full. Going down rounds to the nearest level:
        // 32767 gives 127 and 32768 gives 128. A level raised from 8 bits comes back exactly, and
        // the largest product, 65535 * 255, still fits an int.
        for (int32_t y = 0; y < source->height; y++)
            for (int32_t x = 0; x < source->width; x++)
                if (source->type == pixel_type_gray16)
                    reinterpret_cast<uint16_t *>(converted.rows[y])[x] = uint16_t(stored->rows[y][x] * 257);
                else
                    converted.rows[y][x] =
                        uint8_t((reinterpret_cast<const uint16_t *>(stored->rows[y])[x] * 255 + 32767) / 65535);
        stored = &converted;
    }
    const bool failed = combine_masks_by_mode(source, stored, state->combine_mode, destination);
    // Must wait until the combine is done, since stored may point at converted.
    free_pixel_buffer(&converted);
    return failed;
}

void build_initial_mask(mask_window_state *state, pixel_buffer *mask)
{
    const pixel_buffer *base = state->base_pixels;
    // Size and resolution follow the base image, while the depth is the state's mask type. Without
    // base pixels or memory the function returns and no level is written.
    if (!has_pixels(base) ||
        alloc_pixel_buffer(mask, get_mask_type(state), base->width, base->height, base->resolution))
        return;
    if (!state->base_mask_image)
    {
        fill_mask_level(mask, state->base_level);
        return;
    }
    bool illegal = false;
    const pixel_buffer *buffer = find_base_mask_buffer(state->base_mask_image, state->base_mask_what, &illegal);
    if (illegal)
    {
        report_error(u"Internal error: illegal mask index");
        return;
    }
    fill_initial_mask(mask, buffer, state->base_level);
}

void replay_mask_operation(mask_operation *previous, mask_operation *op, mask_window_state *state)
{
    // The first record stands for the starting mask: its kind is not looked at and no engine runs
    // for it.
    if (!previous)
        build_initial_mask(state, &op->result);
    else
    {
        // The before copy keeps the record's input. The result starts as the same copy because
        // some engines change it in place, such as the fills, or return without writing, such as a
        // blur of radius 0.
        copy_pixel_buffer(&previous->result, &op->before);
        copy_pixel_buffer(&previous->result, &op->result);
        state->combine_mode = op->combine_mode;
        // The tool and the kind are separate fields: current_kind takes the tool, while the
        // settings and the engine are chosen by op->kind.
        state->current_kind = op->tool;
        load_replayed_settings(state, op);
        const mask_replay_engine engine =
            op->kind >= 0 && op->kind < mask_operation_kind_count ? mask_replay_table[op->kind] : nullptr;
        // The source is committed_mask, which equals previous->result only because the previous
        // record's replay ended by committing it. Replaying a record on its own needs that mask
        // put there first.
        if (engine)
            engine(state, op, &state->committed_mask, &op->result);
        finish_replayed_kind(state, op);
    }
    // Also runs for the first record, so that the second one has a source.
    copy_pixel_buffer(&op->result, &state->committed_mask);
}

void replay_mask_operations(mask_window_state *state)
{
    mask_operation_list *list = state->op_list;
    if (!list || !list->first)
        return;
    mask_operation *previous = nullptr;
    // Records past the current one are replayed too, so their results are ready if they are
    // stepped forward to.
    for (mask_operation *op = list->first; op; previous = op, op = op->next)
        replay_mask_operation(previous, op, state);
    // Records after the current one were undone: the masks are the current record's.
    const mask_operation *current = list->current ? list->current : list->last;
    // With records A, B, C and B current, the loop ends with C's result in committed_mask, so both
    // masks are set back to B's. The settings loaded into the state are not wound back.
    copy_pixel_buffer(&current->result, &state->working_mask);
    copy_pixel_buffer(&current->result, &state->committed_mask);
}

// Gives other files access to the local lookup. The illegal pointer is written unconditionally and
// must not be null.
const pixel_buffer *get_base_mask_buffer(image *img, int32_t what, bool *illegal)
{
    return find_base_mask_buffer(img, what, illegal);
}

// Returns false on every path, so the outcome shows only in the slot's mask_pixels. An input_index
// of -1 means base_source is the base; other values pick one of the owner's inputs.
bool rebuild_mask_from_settings(image *base_source, image *owner, int slot_index, int input_index)
{
    mask_slot *slot = get_mask_slot(owner, slot_index);
    if (!slot)
        return false;
    image *base_image = input_index == -1 ? get_effective_image(base_source) : get_image_input(owner, input_index);
    if (!base_image || !has_pixels(&base_image->output))
        return false;
    // No constructor runs, so the state must be valid as zero bytes: null pointers, empty buffers
    // and no window.
    mask_window_state *state = static_cast<mask_window_state *>(std::calloc(1, sizeof(mask_window_state)));
    if (!state)
        return false;
    state->masked_image = state->owner_image = owner;
    state->input_index = input_index;
    state->slot_index = slot_index;
    // Borrowed from the base image, which must outlive this state.
    state->base_pixels = &base_image->output;
    state->base_width = base_image->output.width;
    state->base_height = base_image->output.height;
    state->base_mask_image = slot->source_image;
    state->base_mask_what = slot->source_part;
    state->base_level = slot->initial_level;
    if (slot->source_image)
    {
        bool illegal = false;
        const pixel_buffer *buffer = find_base_mask_buffer(slot->source_image, slot->source_part, &illegal);
        // A missing or empty buffer is not a size change; the mask then starts from the level. On
        // a real mismatch a plain std::free is enough, as the state holds only numbers and
        // borrowed pointers so far.
        if (buffer && has_pixels(buffer) &&
            (buffer->width != state->base_pixels->width || buffer->height != state->base_pixels->height))
        {
            // The source image changed size: the mask cannot be rebuilt.
            std::free(state);
            reset_mask_slot(slot);
            return false;
        }
    }
    // A slot without settings text keeps its pixels and thumbnail as they are.
    if (slot->mask_settings_text && slot->mask_settings_text[0])
    {
        const pixel_buffer *base = state->base_pixels;
        if (!alloc_pixel_buffer(&state->working_mask, pixel_type_gray8, base->width, base->height, base->resolution))
        {
            // An illegal part number is not reported here, unlike in build_initial_mask: the
            // lookup gives null and the level is used.
            bool illegal = false;
            fill_initial_mask(
                &state->working_mask,
                slot->source_image ? find_base_mask_buffer(slot->source_image, slot->source_part, &illegal) : nullptr,
                state->base_level);
            // The slot gets the starting mask before the text is applied, so it has pixels of the
            // right size even if the text leaves no working mask.
            copy_pixel_buffer(&state->working_mask, &slot->mask_pixels);
        }
        reset_pending_shape(state);
        arg_list args;
        split_args(&args, slot->mask_settings_text);
        reset_mask_settings(state, args.count, args.tokens);
        // Replaces the starting mask with the outcome of the text; an empty working mask leaves
        // the slot's pixels alone.
        if (has_pixels(&state->working_mask))
            copy_pixel_buffer(&state->working_mask, &slot->mask_pixels);
        // The thumbnail was made from the earlier pixels and would no longer match.
        free_pixel_buffer(&slot->mask_thumbnail);
    }
    // The buffers held by the state go first, then the block itself, since the block holds the
    // pointers to them.
    free_mask_state(state);
    std::free(state);
    return false;
}

// rebuild_slot_from_hook is local to this file, so mask_hooks cannot lead to it until this has
// run.
void install_mask_slot_hooks()
{
    mask_hooks.rebuild_from_settings = rebuild_slot_from_hook;
}

// The kind argument decides whether anything is loaded, but the loader is picked by op->kind, so
// the two should agree.
void load_operation_tool_settings(int32_t kind, const mask_operation *op, mask_window_state *state)
{
    if (kind < 0 || kind >= mask_operation_kind_count || !mask_settings_table[kind].tool_settings)
        return;
    load_replayed_settings(state, op);
    // The other kinds are done once their settings are loaded; only hue difference needs pixels as
    // well.
    if (kind != mask_op_hue_difference || !has_pixels(state->base_pixels))
        return;
    // Its panel draws the histogram of the result, so the mask is made again at once.
    if (create_hue_difference_mask(state->base_pixels, state->base_pixels->type, &state->committed_mask,
                                   &state->working_mask, &state->hdiff, state->combine_mode))
        report_error(u"Error creating hue difference mask");
    // A state made for a rebuild has no window. FALSE repaints without erasing the background
    // first.
    if (state->window)
        InvalidateRect(state->window, nullptr, FALSE);
}
