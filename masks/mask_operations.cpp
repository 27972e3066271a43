// The operation list of a mask window: records, their buffers and point blocks, the recording
// of the operation just shown, undo and redo through the list, and publishing the mask.
#include <cstdlib>
#include <cstring>

#include "foundation/format_text.h"
#include "foundation/frame_window.h"
#include "foundation/pixel_math.h"
#include "framework/recompute.h"
#include "image/tree_messages.h"
#include "image/tree_walk.h"
#include "masks/mask_replay.h"
#include "masks/mask_shapes.h"
#include "masks/mask_state.h"
#include "masks/mask_text.h"
#include "masks/mask_window.h"
#include "platform/win/win_window.h"

namespace
{

// Paint records also own blocks, but theirs hang off params.paint and include a pressure array, so
// free_operation_blocks handles that kind separately.
bool owns_point_block(int32_t kind)
{
    return kind == mask_op_freehand || kind == mask_op_polygon || kind == mask_op_spline;
}

// A block of the list's n x values followed by its n y values; null for none or no memory.
double *copy_point_block(const mask_point_list *list)
{
    // Null can mean an empty list or a failed allocation, so callers test the count first and
    // treat a null after that as an error.
    if (list->count <= 0)
        return nullptr;
    // One allocation holds both halves, so a single free releases them. For 3 points the x values
    // sit at 0 to 2 and the y values at 3 to 5, which makes point i the pair xy[i], xy[n + i].
    double *xy = static_cast<double *>(std::malloc(sizeof(double) * 2 * size_t(list->count)));
    if (!xy)
        return nullptr;
    std::memcpy(xy, list->x, sizeof(double) * size_t(list->count));
    std::memcpy(xy + list->count, list->y, sizeof(double) * size_t(list->count));
    return xy;
}

// Returns true on failure, as the other bool functions that allocate or copy here do. An empty
// list is a success that leaves a null block.
bool copy_points_into(mask_points_params *points, const mask_point_list *list)
{
    // Cleared before the allocation, and n is set again only once the block exists, so a failed
    // copy leaves a record whose n never promises points that are not there.
    points->n = 0;
    points->xy = nullptr;
    if (list->count <= 0)
        return false;
    points->xy = copy_point_block(list);
    if (!points->xy)
        return true;
    points->n = list->count;
    return false;
}

// The kind's parameter block from the window's settings.
bool copy_operation_params(mask_operation *op, const mask_window_state *s)
{
    mask_operation_params &p = op->params;
    switch (op->kind)
    {
    case mask_op_freehand:
    case mask_op_polygon:
    case mask_op_spline: return copy_points_into(&p.points, &s->point_list);
    case mask_op_rectangle:
    case mask_op_oval: p.box = {s->shape_x0, s->shape_y0, s->shape_x1, s->shape_y1, s->shape_angle}; break;
    case mask_op_feather: p.feather = {s->feather_width, s->feather_falloff, s->feather_corners}; break;
    case mask_op_blur: p.blur_radius = s->blur_radius; break;
    case mask_op_color_range:
        p.range.colorspace = s->range_colorspace;
        std::memcpy(p.range.sample, s->range_sample, sizeof p.range.sample);
        std::memcpy(p.range.limits, s->range_limits, sizeof p.range.limits);
        break;
    case mask_op_paint:
    {
        mask_paint_params &b = p.paint;
        // Zeroed before either allocation, so if one of them fails free_operation_blocks meets a
        // null or an owned pointer and can release the half-filled record.
        b = {};
        b.pressure_control = s->paint_pressure;
        b.apply_to = s->paint_apply_to;
        b.radius = s->paint_radius;
        b.transparency = s->paint_transparency;
        b.softness = s->paint_softness;
        b.spacing = s->paint_spacing;
        b.threshold = s->paint_threshold;
        b.accumulate = s->paint_accumulate;
        // A stroke without points still succeeds; the record then holds the brush settings alone.
        if (s->point_list.count <= 0)
            break;
        b.xy = copy_point_block(&s->point_list);
        if (!b.xy)
            return true;
        b.n = s->point_list.count;
        // Pressures are stored only when pressure control is on. Otherwise b.pressure stays null,
        // so code reading a paint record must not assume the array is there because n is positive.
        if (s->paint_pressure)
        {
            b.pressure = static_cast<double *>(std::malloc(sizeof(double) * size_t(b.n)));
            if (!b.pressure)
                return true;
            std::memcpy(b.pressure, s->point_list.pressure, sizeof(double) * size_t(b.n));
        }
        break;
    }
    case mask_op_curve: p.curve = {s->curve_channel, s->curve_mask_curve}; break;
    case mask_op_flood_fill: p.flood = {s->flood_x, s->flood_y, s->flood_x1, s->flood_y1, s->flood_threshold}; break;
    case mask_op_separate: p.separate = s->separate; break;
    case mask_op_texture:
        p.texture = {s->texture_method, s->texture_size, s->texture_thresh0, s->texture_thresh1};
        break;
    // Both gradients take their end points from the same shape_x0 to shape_y1 fields as the
    // rectangle and oval, so one pending shape at a time can live in the window state.
    case mask_op_linear_gradient:
        p.linear_gradient.x0 = s->shape_x0, p.linear_gradient.y0 = s->shape_y0;
        p.linear_gradient.x1 = s->shape_x1, p.linear_gradient.y1 = s->shape_y1;
        p.linear_gradient.colorline = s->gradient_colorline;
        break;
    case mask_op_oval_gradient:
        p.oval_gradient.x0 = s->shape_x0, p.oval_gradient.y0 = s->shape_y0;
        p.oval_gradient.x1 = s->shape_x1, p.oval_gradient.y1 = s->shape_y1;
        p.oval_gradient.angle = s->oval_gradient_angle;
        p.oval_gradient.roundness = s->oval_gradient_roundness;
        p.oval_gradient.shape = s->oval_gradient_shape;
        p.oval_gradient.colorline = s->gradient_colorline;
        break;
    case mask_op_remove_pinholes: p.pinhole = {s->speck_size, s->pinhole_threshold, s->pinhole_remove}; break;
    case mask_op_median: p.median = {s->median_radius, s->median_threshold}; break;
    case mask_op_brightness_curve: p.brightness_curve = s->brightness_curve; break;
    case mask_op_hue_saturation: p.huesat = s->huesat; break;
    case mask_op_hs_histogram: p.hs = s->hs; break;
    case mask_op_hue_difference: p.hdiff = s->hdiff; break;
    case mask_op_sample_match: p.touch = s->touch; break;
    // A kind without a case here has no settings to store, which counts as success.
    default: break;
    }
    return false;
}

// The record's kind decides which pointers are freed, so it must not change while blocks are
// attached. Pointers and counts are cleared afterwards, which makes a second call harmless and
// lets rewrite_operation_params fill the same record again.
void free_operation_blocks(mask_operation *op)
{
    if (owns_point_block(op->kind))
    {
        std::free(op->params.points.xy);
        op->params.points.xy = nullptr;
        op->params.points.n = 0;
    }
    else if (op->kind == mask_op_paint)
    {
        std::free(op->params.paint.xy);
        std::free(op->params.paint.pressure);
        op->params.paint.xy = nullptr;
        op->params.paint.pressure = nullptr;
        op->params.paint.n = 0;
    }
}

// A re-opened shape or gradient takes the geometry drawn since; other kinds keep theirs.
bool rewrite_operation_params(mask_operation *op, const mask_window_state *s)
{
    switch (op->kind)
    {
    case mask_op_rectangle:
    case mask_op_oval:
    case mask_op_polygon:
    case mask_op_spline:
    case mask_op_linear_gradient:
    case mask_op_oval_gradient:
    // The old blocks go first because the copy overwrites their pointers and would leak them. If
    // the copy then fails, a polygon or spline record is left with no points.
    case mask_op_sample_match: free_operation_blocks(op); return copy_operation_params(op, s);
    default: return false;
    }
}

} // namespace

// Zeroed memory leaves the buffers and block pointers empty, so a record can be handed to
// free_mask_operation at any stage of filling. Returns null when there is no memory.
mask_operation *new_mask_operation(int32_t kind)
{
    mask_operation *op = static_cast<mask_operation *>(std::calloc(1, sizeof(mask_operation)));
    if (op)
        op->kind = kind;
    return op;
}

// Accepts null. It does not touch the neighbours' links, so a record still in a list has to be
// unlinked by the caller first.
void free_mask_operation(mask_operation *op)
{
    if (!op)
        return;
    free_pixel_buffer(&op->result);
    free_pixel_buffer(&op->before);
    free_operation_blocks(op);
    std::free(op);
}

// Takes an 8-bit level for either depth; values outside the 8-bit range are clamped, and a mask
// without pixels is left alone.
void fill_mask_level(pixel_buffer *mask, int32_t level)
{
    if (!has_pixels(mask))
        return;
    const int v8 = clamp_u8(level);
    for (int32_t y = 0; y < mask->height; y++)
    {
        if (mask->type == pixel_type_gray16)
        {
            uint16_t *row = reinterpret_cast<uint16_t *>(mask->rows[y]);
            // Multiplying by 257 spreads 0 to 255 over the full 16-bit range: 255 becomes 65535
            // and 128 becomes 32896.
            for (int32_t x = 0; x < mask->width; x++)
                row[x] = uint16_t(v8 * 257);
        }
        else
            std::memset(mask->rows[y], v8, size_t(mask->width));
    }
}

// Empties the point list but keeps its arrays for the next shape. The corners all become 0, which
// is_box_defined reads as no box, and -1 marks that there is no earlier paint position.
void reset_pending_shape(mask_window_state *state)
{
    empty_mask_point_list(&state->point_list);
    state->shape_x0 = state->shape_y0 = state->shape_x1 = state->shape_y1 = state->shape_angle = 0;
    state->paint_last_x = state->paint_last_y = -1;
}

// Puts the window back to its starting state: fresh masks at the size of the base pixels, no
// pending shape, and an operation list cut down to its head. Without base pixels the masks stay
// empty.
void clear_mask_operations(mask_window_state *state)
{
    free_pixel_buffer(&state->stored_mask);
    free_pixel_buffer(&state->working_mask);
    free_pixel_buffer(&state->committed_mask);
    const pixel_buffer *base = state->base_pixels;
    if (has_pixels(base))
    {
        const uint32_t type = get_mask_type(state);
        // The allocation returns true on failure, so the fill runs only on a buffer that exists. A
        // negative base level is filled as 0.
        if (!alloc_pixel_buffer(&state->working_mask, type, base->width, base->height, base->resolution))
            fill_mask_level(&state->working_mask, state->base_level < 0 ? 0 : state->base_level);
        alloc_pixel_buffer(&state->committed_mask, type, base->width, base->height, base->resolution);
    }
    reset_pending_shape(state);
    mask_operation_list *list = state->op_list;
    if (!list || !list->first)
        return;
    // Records are removed from the tail, so the list stays properly ended after each step. The
    // head is kept because record_mask_operation needs a current record to append to.
    while (list->last && list->last != list->first)
    {
        mask_operation *op = list->last;
        list->last = op->prev;
        list->last->next = nullptr;
        free_mask_operation(op);
    }
    list->last = list->current = list->first;
    list->first->prev = list->first->next = nullptr;
}

// Works in two ways. Normally it appends a record after the current one; with slider_op_applied
// set it rewrites the current record in place. Returns true on failure, which includes a list
// without a current record.
bool record_mask_operation(mask_window_state *state, int32_t kind)
{
    mask_operation_list *list = state->op_list;
    if (!list || !list->current)
        return true;
    if (!state->slider_op_applied)
    {
        // A flood fill without a seed has nothing to record.
        if (kind == mask_op_flood_fill && state->flood_x == -1 && state->flood_y == -1)
            return false;
        // Recording after an undo drops the records that could have been redone. With head, A, B,
        // C and A current, C and then B are freed and A becomes the last.
        while (list->last != list->current)
        {
            mask_operation *op = list->last;
            list->last = op->prev;
            list->last->next = nullptr;
            free_mask_operation(op);
        }
        mask_operation *op = new_mask_operation(kind);
        if (!op)
            return true;
        op->combine_mode = state->combine_mode;
        // The tool can differ from the record's kind. Undo and redo pass it to build_mask_panel to
        // bring back the panel that was open when the operation was made.
        op->tool = state->current_kind;
        // The settings are copied before the record is linked, so a failure here can free it
        // without leaving a dangling entry in the list.
        if (copy_operation_params(op, state))
        {
            free_mask_operation(op);
            return true;
        }
        op->prev = list->current;
        list->current->next = op;
        list->last = list->current = op;
        // The record keeps two masks: result is the mask with the operation applied, before is the
        // committed mask it was applied to. restore_operation_masks needs the pair to bring the
        // window back to this point.
        if (copy_pixel_buffer(&state->working_mask, &op->result) ||
            copy_pixel_buffer(&state->committed_mask, &op->before))
            return true;
        return false;
    }
    // The open record is updated where it stands: it keeps its kind and its place, and the records
    // after it stay linked.
    mask_operation *op = list->current;
    if (copy_pixel_buffer(&state->working_mask, &op->result) || copy_pixel_buffer(&state->committed_mask, &op->before))
        return true;
    op->combine_mode = state->combine_mode;
    op->tool = state->current_kind;
    const bool failed = rewrite_operation_params(op, state);
    // Cleared even if the settings could not be rewritten, so the next call appends a new record
    // instead of changing this one again.
    state->slider_op_applied = 0;
    return failed;
}

// Counts the records in front of the current one, so the head is not an operation: with only the
// head the result is 0, and with head, A, B and B current it is 2.
int32_t count_current_mask_operations(const mask_window_state *state)
{
    const mask_operation_list *list = state->op_list;
    if (!list || !list->first)
        return 0;
    int32_t n = 0;
    for (const mask_operation *op = list->first; op && op != list->current; op = op->next)
        n++;
    return n;
}

// Returns true when memory runs out, in which case the point is not added and the points already
// in the list remain valid.
bool append_mask_point(mask_point_list *list, double x, double y, double pressure)
{
    if (list->count == list->capacity)
    {
        // The capacity starts at 64 and doubles, so the 65th point grows the arrays to 128. The x,
        // y and pressure arrays share this one capacity.
        const int32_t capacity = list->capacity ? list->capacity * 2 : 64;
        double *nx = static_cast<double *>(std::realloc(list->x, sizeof(double) * size_t(capacity)));
        if (!nx)
            return true;
        // Stored at once, since realloc may have freed the old block. If a later array fails to
        // grow, this one is merely longer than the recorded capacity, and the next append tries
        // again.
        list->x = nx;
        double *ny = static_cast<double *>(std::realloc(list->y, sizeof(double) * size_t(capacity)));
        if (!ny)
            return true;
        list->y = ny;
        double *np = static_cast<double *>(std::realloc(list->pressure, sizeof(double) * size_t(capacity)));
        if (!np)
            return true;
        list->pressure = np;
        // Raised only after the three arrays have grown; any earlier and a failed append would let
        // later points run past the shorter arrays.
        list->capacity = capacity;
    }
    list->x[list->count] = x;
    list->y[list->count] = y;
    list->pressure[list->count] = pressure;
    list->count++;
    return false;
}

// Keeps the arrays and their capacity for reuse; free_mask_point_list is the one that releases
// them.
void empty_mask_point_list(mask_point_list *list)
{
    list->count = 0;
}

void free_mask_point_list(mask_point_list *list)
{
    std::free(list->x);
    std::free(list->y);
    std::free(list->pressure);
    *list = {};
}

// Releases what the state owns but not the state structure itself, which stays with the caller.
void free_mask_state(mask_window_state *state)
{
    if (state->op_list)
    {
        // Reduces the list to its head, which is then freed separately. This call also allocates
        // new working and committed masks when there are base pixels, so the buffer frees below
        // have to come after it.
        clear_mask_operations(state);
        free_mask_operation(state->op_list->first);
        std::free(state->op_list);
        state->op_list = nullptr;
    }
    free_pixel_buffer(&state->working_mask);
    free_pixel_buffer(&state->committed_mask);
    free_pixel_buffer(&state->stored_mask);
    free_pixel_buffer(&state->brush_preview);
    free_mask_point_list(&state->point_list);
    std::free(state->flood_color_set);
    state->flood_color_set = nullptr;
    std::free(state->press_vertex_x);
    std::free(state->press_vertex_y);
    state->press_vertex_x = state->press_vertex_y = nullptr;
    free_hue_wheel_histogram(&state->hs_wheel_histogram);
}

// Leaves a destination that already matches in type and size untouched, pixels included, and
// allocates otherwise. It does not copy the source's pixels; run_mask_kind_engine does that in a
// second call. Returns true on failure.
bool prepare_mask_destination(const pixel_buffer *source, pixel_buffer *destination)
{
    if (destination->type == source->type && destination->width == source->width &&
        destination->height == source->height && destination->rows)
        return false;
    return alloc_pixel_buffer(destination, source->type, source->width, source->height, source->resolution);
}

// ---- History and publishing -------------------------------------------------------------

namespace
{

// Copies rather than moves, so the record keeps its masks and can be restored again by a later
// undo or redo.
bool restore_operation_masks(mask_window_state *s, const mask_operation *op)
{
    return copy_pixel_buffer(&op->result, &s->working_mask) || copy_pixel_buffer(&op->before, &s->committed_mask);
}

// Equal corners mean no box, which fits both ways of clearing: all 0 in reset_pending_shape and
// all -1 in clear_gradient_box. A line from (10, 5) to (10, 20) still counts as defined because
// the y values differ.
bool is_box_defined(const mask_window_state *s)
{
    return s->shape_x0 != s->shape_x1 || s->shape_y0 != s->shape_y1;
}

void clear_gradient_box(mask_window_state *s)
{
    s->shape_x0 = s->shape_y0 = s->shape_x1 = s->shape_y1 = -1;
    s->shape_angle = 0;
}

// The slot's pixels follow the working mask; its display copy is rebuilt when painted.
void copy_working_mask_to_slot(mask_window_state *s)
{
    mask_slot *slot = get_mask_slot(s->owner_image, s->slot_index);
    if (!slot)
        return;
    copy_pixel_buffer(&s->working_mask, &slot->mask_pixels);
    free_pixel_buffer(&slot->mask_thumbnail);
}

void refresh_frame_at_once()
{
    // UpdateWindow has the window paint a waiting update region at once instead of when the
    // message queue gets to it, so the new mask shows before the caller goes on.
    refresh_current_input_display();
    if (frame_window && IsWindow(frame_window))
        UpdateWindow(frame_window);
}

// A pending operation shown again: the Run button active unless every change is published.
void mark_reopened_pending(mask_window_state *s)
{
    show_run_bar(s);
    set_run_button_active(s, true);
    // The button is made active in both modes; only this flag depends on auto_update, 0 when it is
    // set and 1 when it is not.
    s->pending = !s->auto_update;
}

void invalidate_tool_pane()
{
    // The hook is optional; without one the pane is simply not redrawn.
    if (mask_frame_hooks.invalidate_input_pane)
        mask_frame_hooks.invalidate_input_pane();
}

// Returns fixed text that must not be freed. The default serves the sample match kind and also
// catches kinds that have no message of their own.
const char16_t *engine_failure_message(int32_t kind)
{
    switch (kind)
    {
    case mask_op_rectangle: return u"Error creating rectangular mask";
    case mask_op_oval: return u"Error creating oval mask";
    case mask_op_polygon: return u"Error creating polygon mask";
    case mask_op_spline: return u"Error creating spline mask";
    case mask_op_feather: return u"Error feathering mask";
    case mask_op_blur: return u"Error blurring mask";
    case mask_op_color_range: return u"Error creating color range mask";
    case mask_op_curve: return u"Error creating curve mask";
    case mask_op_flood_fill: return u"Flood fill mask error";
    case mask_op_separate: return u"Error creating separate mask";
    case mask_op_texture: return u"Error creating texture mask";
    case mask_op_linear_gradient: return u"Error creating linear gradient";
    case mask_op_oval_gradient: return u"Error creating oval gradient";
    case mask_op_remove_pinholes: return u"Error filling mask pinholes";
    case mask_op_median: return u"Error computing median";
    case mask_op_brightness_curve: return u"Error applying curve to mask";
    case mask_op_hue_saturation: return u"Error creating hue saturation mask";
    case mask_op_hs_histogram: return u"Error creating hue saturation histogram mask";
    case mask_op_hue_difference: return u"Error creating hue difference mask";
    default: return u"Error creating touch mask";
    }
}

} // namespace

// These kinds are defined by panel settings rather than by something drawn on the image.
// undo_mask_operation brings them back as a re-run with their settings, while shapes, gradients
// and fills go through reopen_mask_operation.
bool is_parameter_kind(int32_t kind)
{
    switch (kind)
    {
    case mask_op_feather:
    case mask_op_blur:
    case mask_op_color_range:
    case mask_op_curve:
    case mask_op_separate:
    case mask_op_texture:
    case mask_op_remove_pinholes:
    case mask_op_median:
    case mask_op_brightness_curve:
    case mask_op_hue_saturation:
    case mask_op_hs_histogram:
    case mask_op_hue_difference: return true;
    default: return false;
    }
}

// Applies one operation to the committed mask and leaves the result in the working mask. The
// committed mask is the input each time, so running again after a setting changes replaces the
// previous try instead of adding to it.
bool run_mask_kind_engine(mask_window_state *s, int32_t kind)
{
    // The working mask begins as a copy of the committed one. The early returns of false below
    // rely on that: they leave the mask as it was before the operation.
    if (prepare_mask_destination(&s->committed_mask, &s->working_mask) ||
        copy_pixel_buffer(&s->committed_mask, &s->working_mask))
        return true;
    switch (kind)
    {
    case mask_op_rectangle:
        // The corners go in as both x values, then both y values, unlike the x0, y0, x1, y1 order
        // of the box record. Each is multiplied by 5, so 12 is passed as 60; the point lists below
        // are passed as they are.
        return mask_rotated_rectangle(5 * s->shape_x0, 5 * s->shape_x1, 5 * s->shape_y0, 5 * s->shape_y1, s->shape_angle,
                                      &s->committed_mask, &s->working_mask, s->combine_mode);
    case mask_op_oval:
        return mask_rotated_oval(5 * s->shape_x0, 5 * s->shape_x1, 5 * s->shape_y0, 5 * s->shape_y1, s->shape_angle,
                                 &s->committed_mask, &s->working_mask, s->combine_mode);
    case mask_op_polygon:
        return mask_polygon_from_points(&s->point_list, s->point_list.count, &s->committed_mask, &s->working_mask,
                                        s->combine_mode);
    case mask_op_spline:
        return mask_spline_from_points(&s->point_list, s->point_list.count, &s->committed_mask, &s->working_mask,
                                       s->combine_mode);
    case mask_op_sample_match:
        if (s->touch.count <= 0)
            return false; // the copy of the committed mask
        break;
    default: break;
    }
    // The range is checked before the table is indexed. A kind without an engine is no error and
    // leaves the copy of the committed mask.
    if (kind < 0 || kind >= mask_operation_kind_count || !mask_replay_table[kind])
        return false;
    // The kind's replay engine over a record made from the window's settings.
    mask_operation op{};
    // This record lives on the stack and never enters the list. It still owns any blocks the copy
    // gives it, so both exits call free_operation_blocks; free_mask_operation would try to free
    // the record itself.
    op.kind = op.tool = kind;
    op.combine_mode = s->combine_mode;
    if (copy_operation_params(&op, s))
    {
        // A failed copy may already hold memory, such as a paint record's points when the pressure
        // array could not be allocated.
        free_operation_blocks(&op);
        return true;
    }
    mask_replay_table[kind](s, &op, &s->committed_mask, &s->working_mask);
    free_operation_blocks(&op);
    return false;
}

// Runs the current tool again with the window's settings and shows the result. Tools with nothing
// to compute yet return before the masks are touched, for example a feather of width 0 or a fill
// without a seed. The return value is false on every path, so it says nothing about success.
bool reapply_mask_operation(mask_window_state *s)
{
    const int32_t kind = s->current_kind;
    switch (kind)
    {
    case mask_op_freehand:
    case mask_op_paint:
    case mask_op_gray: return false;
    case mask_op_feather:
        if (s->feather_width == 0)
            return false;
        break;
    case mask_op_blur:
        if (s->blur_radius < 1)
            return false;
        break;
    case mask_op_flood_fill:
        if (s->flood_x < 0 || s->flood_y < 0)
            return false;
        break;
    default:
        if (kind < 0 || kind >= mask_operation_kind_count || (kind >= mask_op_all && kind <= mask_op_combine_stored))
            return false;
        break;
    }
    if (run_mask_kind_engine(s, kind))
    {
        report_error(engine_failure_message(kind));
        // For pinholes the error is reported and the working mask is shown all the same; other
        // kinds stop here with nothing published.
        if (kind != mask_op_remove_pinholes)
            return false;
    }
    show_mask_result(s);
    return false;
}

// The slot receives the new pixels before anyone is told, so whatever the message or the re-run
// triggers finds the updated mask there.
void publish_mask(mask_window_state *s)
{
    format_mask_settings(s, false);
    copy_working_mask_to_slot(s);
    image *owner = s->owner_image;
    if (owner && owner->window && IsWindow(owner->window))
        SendMessageW(owner->window, mask_changed_message, reinterpret_cast<WPARAM>(s->masked_image), s->slot_index);
    else if (s->masked_image)
        rerun_transformation(s->masked_image->parent, s->masked_image);
    refresh_frame_at_once();
}

// With auto_update the result is published in full. Otherwise the slot and the display are
// updated, but the owner is not notified and no transformation runs; the change waits as pending
// behind the Run button.
void show_mask_result(mask_window_state *s)
{
    if (s->auto_update)
    {
        publish_mask(s);
        return;
    }
    copy_working_mask_to_slot(s);
    refresh_frame_at_once();
    show_run_bar(s);
    set_run_button_active(s, true);
    s->pending = 1;
}

// Brings back the record's settings, not the drawn geometry of shapes and gradients; that is left
// to reopen_mask_operation. Undo and redo call this before they build the panel.
void load_panel_from_operation(mask_window_state *s, const mask_operation *op)
{
    const mask_operation_params &p = op->params;
    switch (op->kind)
    {
    case mask_op_paint:
        s->paint_pressure = p.paint.pressure_control, s->paint_apply_to = p.paint.apply_to;
        s->paint_radius = s->paint_radius_copy = p.paint.radius;
        s->paint_transparency = s->paint_transparency_copy = p.paint.transparency;
        s->paint_softness = s->paint_softness_copy = p.paint.softness;
        s->paint_spacing = s->paint_spacing_copy = p.paint.spacing;
        s->paint_threshold = p.paint.threshold, s->paint_accumulate = p.paint.accumulate;
        // The block stores its x values first, so xy[n] is the y that belongs to xy[0]. With 3
        // points that is xy[3]. A record without points gives -1, the same mark
        // reset_pending_shape uses.
        s->paint_last_x = p.paint.n > 0 && p.paint.xy ? p.paint.xy[0] : -1;
        s->paint_last_y = p.paint.n > 0 && p.paint.xy ? p.paint.xy[p.paint.n] : -1;
        break;
    case mask_op_flood_fill:
        s->flood_threshold = p.flood.threshold;
        // The threshold returns but the seed does not. reopen_mask_operation takes -1 as no seed
        // in the window and can then open the record's own seed.
        s->flood_x = s->flood_y = s->flood_x1 = s->flood_y1 = -1;
        break;
    case mask_op_linear_gradient: s->gradient_colorline = p.linear_gradient.colorline; break;
    case mask_op_oval_gradient:
        s->gradient_colorline = p.oval_gradient.colorline, s->oval_gradient_angle = p.oval_gradient.angle;
        s->oval_gradient_roundness = p.oval_gradient.roundness, s->oval_gradient_shape = p.oval_gradient.shape;
        break;
    case mask_op_sample_match: s->touch = p.touch; break;
    default: load_operation_tool_settings(op->kind, op, s); break;
    }
}

// Returns true when it has handled the undo step itself, either by discarding what was drawn or by
// opening the current record for editing. False tells undo_mask_operation to step back to the
// previous record.
bool reopen_mask_operation(mask_window_state *s)
{
    mask_operation_list *list = s->op_list;
    if (!list || !list->current)
        return false;
    mask_operation *c = list->current;
    const int32_t k = c->kind;
    // The head and the fills have no tool of their own to show.
    const bool has_tool = k >= 0 && k < mask_operation_kind_count && !(k >= mask_op_all && k <= mask_op_combine_stored) &&
                          k != mask_op_gray;
    if (k != s->current_kind && has_tool)
        build_mask_panel(k, s, false, false);
    if (k < 1 || k > 31)
        return false;

    // A shape being drawn is thrown away and the record's masks come back.
    if (s->slider_op_applied)
    {
        // The record is already open here, so this undo should go past it. The box or samples are
        // cleared and false lets the caller move on.
        if (k == mask_op_linear_gradient || k == mask_op_oval_gradient)
            clear_gradient_box(s);
        else if (k == mask_op_sample_match)
            s->touch.count = 0;
        return false;
    }
    // Assumed true and reset only in the final else, so any branch that clears something leads to
    // the restore below.
    bool discarded = true;
    if (((k == mask_op_rectangle || k == mask_op_oval) && is_box_defined(s)) ||
        ((k == mask_op_polygon || k == mask_op_spline) && s->point_list.count > 0))
        reset_pending_shape(s);
    else if (k == mask_op_flood_fill && s->flood_x != -1)
    {
        s->flood_x = s->flood_y = s->flood_x1 = s->flood_y1 = -1;
        s->flood_threshold = c->params.flood.threshold;
    }
    else if ((k == mask_op_linear_gradient || k == mask_op_oval_gradient) && is_box_defined(s))
        clear_gradient_box(s);
    else if (k == mask_op_sample_match && s->touch.count > 0)
        s->touch.count = 0;
    else
        discarded = false;
    if (discarded)
    {
        s->slider_op_applied = 0;
        build_mask_panel(c == list->first && k == mask_op_clear ? 0 : k, s, false, false);
        // Copying the record's masks back removes the discarded shape from the working mask; the
        // current record itself does not change.
        restore_operation_masks(s, c);
        show_mask_result(s);
        update_undo_redo_buttons(s);
        return true;
    }

    // The record is opened again for editing.
    switch (k)
    {
    case mask_op_rectangle:
    case mask_op_oval:
        s->shape_x0 = c->params.box.x0, s->shape_y0 = c->params.box.y0;
        s->shape_x1 = c->params.box.x1, s->shape_y1 = c->params.box.y1;
        s->shape_angle = c->params.box.angle;
        break;
    case mask_op_polygon:
    case mask_op_spline:
        // The window's list is empty at this point, since a list with points was discarded above,
        // so the points are not added twice. For n = 3, point 1 is xy[1] and xy[4]. These records
        // hold no pressure, so -1 is passed.
        for (int32_t i = 0; i < c->params.points.n; i++)
            if (append_mask_point(&s->point_list, c->params.points.xy[i], c->params.points.xy[c->params.points.n + i], -1))
                return false;
        break;
    case mask_op_flood_fill:
        if (s->flood_x == -1 && s->flood_y == -1 && c->params.flood.x != -1 && c->params.flood.y != -1)
        {
            s->flood_x = c->params.flood.x, s->flood_y = c->params.flood.y;
            s->flood_x1 = c->params.flood.x1, s->flood_y1 = c->params.flood.y1;
            s->flood_threshold = c->params.flood.threshold;
            invalidate_tool_pane();
            mark_reopened_pending(s);
            break;
        }
        // The record holds no seed to edit, so the fill is cleared and the caller steps back.
        s->flood_x = s->flood_y = s->flood_x1 = s->flood_y1 = -1;
        s->slider_op_applied = 0;
        return false;
    case mask_op_linear_gradient:
        s->shape_x0 = c->params.linear_gradient.x0, s->shape_y0 = c->params.linear_gradient.y0;
        s->shape_x1 = c->params.linear_gradient.x1, s->shape_y1 = c->params.linear_gradient.y1;
        mark_reopened_pending(s);
        break;
    case mask_op_oval_gradient:
        s->shape_x0 = c->params.oval_gradient.x0, s->shape_y0 = c->params.oval_gradient.y0;
        s->shape_x1 = c->params.oval_gradient.x1, s->shape_y1 = c->params.oval_gradient.y1;
        s->oval_gradient_angle = c->params.oval_gradient.angle;
        s->oval_gradient_roundness = c->params.oval_gradient.roundness;
        s->oval_gradient_shape = c->params.oval_gradient.shape;
        mark_reopened_pending(s);
        break;
    case mask_op_sample_match: s->touch = c->params.touch; break;
    default: return false;
    }
    // The fill and the gradients mark themselves pending in their own cases, so this covers the
    // drawn shapes and the sample match.
    if (k <= mask_op_spline || k == mask_op_sample_match)
    {
        invalidate_tool_pane();
        mark_reopened_pending(s);
    }
    // While this is set, record_mask_operation rewrites the current record instead of appending
    // one, and the next call here returns false so that undo can go past it.
    s->slider_op_applied = 1;
    restore_operation_masks(s, c);
    show_mask_result(s);
    return true;
}

// Tries the cheapest step first: drop a panel re-run, turn a panel record back into a re-run,
// reopen or discard a shape, and only then move to the previous record. Returns true for a missing
// list or a failed mask copy; having nothing left to undo gives false.
bool undo_mask_operation(mask_window_state *s)
{
    mask_operation_list *list = s->op_list;
    if (!list || !list->current)
        return true;
    mask_operation *c = list->current;
    mask_operation *p = c->prev;
    // A panel operation re-run since the record: back to the record as it stood.
    if (s->slider_op_applied && is_parameter_kind(s->current_kind))
    {
        // Only the re-run is dropped. The current record stays current, and its masks, tool,
        // combine mode and settings replace what the panel had changed.
        if (restore_operation_masks(s, c))
            return true;
        build_mask_panel(c->tool, s, false, false);
        s->combine_mode = c->combine_mode;
        show_combine_mode(s);
        s->slider_op_applied = 0;
        show_run_bar(s);
        set_run_button_active(s, false);
        s->pending = 0;
        load_operation_tool_settings(c->kind, c, s);
        refresh_mask_panel(s);
        publish_mask(s);
        return false;
    }
    // A panel operation comes back as a pending re-run with its own settings.
    if (is_parameter_kind(c->kind) && p)
    {
        // Take a rectangle followed by a blur. This undo makes the rectangle current and shows its
        // result, with the blur's settings in the panel as a pending re-run. While that blur panel
        // is open, the next undo takes the branch above and returns to the rectangle as it was
        // recorded.
        list->current = p;
        if (copy_pixel_buffer(&p->result, &s->working_mask))
            return true;
        load_operation_tool_settings(c->kind, c, s);
        s->combine_mode = c->combine_mode;
        build_mask_panel(c->tool, s, false, true);
        show_combine_mode(s);
        s->slider_op_applied = 1;
        mark_reopened_pending(s);
        refresh_mask_panel(s);
        publish_mask(s);
        return false;
    }
    if (reopen_mask_operation(s))
        return false;
    // The head has nothing before it, so the list stays where it is.
    if (!p)
        return false;
    // Moved before the reopening below, because reopen_mask_operation works on the list's current
    // record.
    list->current = p;
    if (restore_operation_masks(s, p))
        return true;
    load_panel_from_operation(s, p);
    build_mask_panel(p->tool, s, false, false);
    s->combine_mode = p->combine_mode;
    show_combine_mode(s);
    if (is_parameter_kind(s->current_kind))
    {
        if (reopen_mask_operation(s))
            return false;
        if (restore_operation_masks(s, p))
            return true;
        s->slider_op_applied = 0;
        mark_reopened_pending(s);
    }
    refresh_mask_panel(s);
    publish_mask(s);
    return false;
}

void redo_mask_operation(mask_window_state *s)
{
    const int32_t k = s->current_kind;
    // A pending edit is committed before the list is read, so the step forward uses the list as
    // the commit leaves it. Paint, gray and the range from mask_op_all to mask_op_combine_stored
    // are not committed here.
    if (s->slider_op_applied && k >= 1 && k <= 31 && k != mask_op_paint && !(k >= mask_op_all && k <= mask_op_combine_stored) &&
        k != mask_op_gray)
        commit_pending_mask_operation(s);
    mask_operation_list *list = s->op_list;
    if (!list || !list->current || !list->current->next)
        return;
    mask_operation *n = list->current->next;
    // Stepping forward needs no computation: the next record already holds its finished masks. Its
    // settings are loaded before the panel is built, in the same order as in undo.
    list->current = n;
    restore_operation_masks(s, n);
    load_panel_from_operation(s, n);
    build_mask_panel(n->tool, s, false, false);
    leave_parameter_tool(s);
    s->combine_mode = n->combine_mode;
    show_combine_mode(s);
    update_undo_redo_buttons(s);
    refresh_mask_panel(s);
    publish_mask(s);
}
