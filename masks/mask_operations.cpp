// The operation list of a mask window: records, their buffers and point blocks, and the
// recording of the operation just shown.
#include <cstdlib>
#include <cstring>

#include "foundation/pixel_math.h"
#include "masks/mask_state.h"

namespace
{

bool owns_point_block(int32_t kind)
{
    return kind == mask_op_freehand || kind == mask_op_polygon || kind == mask_op_spline;
}

// A block of the list's n x values followed by its n y values; null for none or no memory.
double *copy_point_block(const mask_point_list *list)
{
    if (list->count <= 0)
        return nullptr;
    double *xy = static_cast<double *>(std::malloc(sizeof(double) * 2 * size_t(list->count)));
    if (!xy)
        return nullptr;
    std::memcpy(xy, list->x, sizeof(double) * size_t(list->count));
    std::memcpy(xy + list->count, list->y, sizeof(double) * size_t(list->count));
    return xy;
}

bool copy_points_into(mask_points_params *points, const mask_point_list *list)
{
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
        b = {};
        b.pressure_control = s->paint_pressure;
        b.apply_to = s->paint_apply_to;
        b.radius = s->paint_radius;
        b.transparency = s->paint_transparency;
        b.softness = s->paint_softness;
        b.spacing = s->paint_spacing;
        b.threshold = s->paint_threshold;
        b.accumulate = s->paint_accumulate;
        if (s->point_list.count <= 0)
            break;
        b.xy = copy_point_block(&s->point_list);
        if (!b.xy)
            return true;
        b.n = s->point_list.count;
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
    default: break;
    }
    return false;
}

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
    case mask_op_sample_match: free_operation_blocks(op); return copy_operation_params(op, s);
    default: return false;
    }
}

} // namespace

mask_operation *new_mask_operation(int32_t kind)
{
    mask_operation *op = static_cast<mask_operation *>(std::calloc(1, sizeof(mask_operation)));
    if (op)
        op->kind = kind;
    return op;
}

void free_mask_operation(mask_operation *op)
{
    if (!op)
        return;
    free_pixel_buffer(&op->result);
    free_pixel_buffer(&op->before);
    free_operation_blocks(op);
    std::free(op);
}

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
            for (int32_t x = 0; x < mask->width; x++)
                row[x] = uint16_t(v8 * 257);
        }
        else
            std::memset(mask->rows[y], v8, size_t(mask->width));
    }
}

void reset_pending_shape(mask_window_state *state)
{
    empty_mask_point_list(&state->point_list);
    state->shape_x0 = state->shape_y0 = state->shape_x1 = state->shape_y1 = state->shape_angle = 0;
    state->paint_last_x = state->paint_last_y = -1;
}

void clear_mask_operations(mask_window_state *state)
{
    free_pixel_buffer(&state->stored_mask);
    free_pixel_buffer(&state->working_mask);
    free_pixel_buffer(&state->committed_mask);
    const pixel_buffer *base = state->base_pixels;
    if (has_pixels(base))
    {
        const uint32_t type = get_mask_type(state);
        if (!alloc_pixel_buffer(&state->working_mask, type, base->width, base->height, base->resolution))
            fill_mask_level(&state->working_mask, state->base_level < 0 ? 0 : state->base_level);
        alloc_pixel_buffer(&state->committed_mask, type, base->width, base->height, base->resolution);
    }
    reset_pending_shape(state);
    mask_operation_list *list = state->op_list;
    if (!list || !list->first)
        return;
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
        op->tool = state->current_kind;
        if (copy_operation_params(op, state))
        {
            free_mask_operation(op);
            return true;
        }
        op->prev = list->current;
        list->current->next = op;
        list->last = list->current = op;
        if (copy_pixel_buffer(&state->working_mask, &op->result) ||
            copy_pixel_buffer(&state->committed_mask, &op->before))
            return true;
        return false;
    }
    mask_operation *op = list->current;
    if (copy_pixel_buffer(&state->working_mask, &op->result) || copy_pixel_buffer(&state->committed_mask, &op->before))
        return true;
    op->combine_mode = state->combine_mode;
    op->tool = state->current_kind;
    const bool failed = rewrite_operation_params(op, state);
    state->slider_op_applied = 0;
    return failed;
}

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

bool append_mask_point(mask_point_list *list, double x, double y, double pressure)
{
    if (list->count == list->capacity)
    {
        const int32_t capacity = list->capacity ? list->capacity * 2 : 64;
        double *nx = static_cast<double *>(std::realloc(list->x, sizeof(double) * size_t(capacity)));
        if (!nx)
            return true;
        list->x = nx;
        double *ny = static_cast<double *>(std::realloc(list->y, sizeof(double) * size_t(capacity)));
        if (!ny)
            return true;
        list->y = ny;
        double *np = static_cast<double *>(std::realloc(list->pressure, sizeof(double) * size_t(capacity)));
        if (!np)
            return true;
        list->pressure = np;
        list->capacity = capacity;
    }
    list->x[list->count] = x;
    list->y[list->count] = y;
    list->pressure[list->count] = pressure;
    list->count++;
    return false;
}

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

void free_mask_state(mask_window_state *state)
{
    if (state->op_list)
    {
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
    free_hue_wheel_histogram(&state->hs_wheel_histogram);
}

bool prepare_mask_destination(const pixel_buffer *source, pixel_buffer *destination)
{
    if (destination->type == source->type && destination->width == source->width &&
        destination->height == source->height && destination->rows)
        return false;
    return alloc_pixel_buffer(destination, source->type, source->width, source->height, source->resolution);
}
