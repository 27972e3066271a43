// Frame geometry: the sizes of the image and the whole output in inches and pixels by the size
// method, the layers' rectangles in the pixels of a rendering, and the crop fitted to the image
// area's aspect.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/pixel_math.h"
#include "transformations/overlays/frame_core.h"

namespace
{

// Distances in inches from the four edges of the whole output to a layer's edges. The rectangle
// getters build one by adding layer widths from the wall inward, then rect_from_insets turns the
// sum into pixels. Brace initialisers must follow the field order, which puts bottom before top,
// unlike frame_rect.
struct frame_insets
{
    double left, right, bottom, top;
};

// The same inch layout serves both renderings; full_size alone picks the pixel size. The output
// size comes from compute_frame_layout and the preview size from fit_frame_preview, so these must
// have run before a rectangle is asked for.
void frame_rendering_size(const frame_state *st, int32_t *w, int32_t *h)
{
    *w = st->full_size ? st->output_width_px : st->preview_width_px;
    *h = st->full_size ? st->output_height_px : st->preview_height_px;
}

// Each edge is rounded from its own distance to the output's edge, not from a rounded width, so
// layers sharing an inset share the same pixel edge. An output 10 inches and 1000 pixels wide with
// 1.5 inch insets gives left 150 and right 850, that is columns 150 to 849.
void rect_from_insets(const frame_state *st, const frame_insets &in, frame_rect *r)
{
    int32_t wp, hp;
    frame_rendering_size(st, &wp, &hp);
    // Written as a negated comparison so that a NaN size also ends in the empty rectangle instead
    // of reaching the divisions.
    if (!(st->outer_width > 0) || !(st->outer_height > 0))
    {
        *r = {0, 0, 0, 0};
        return;
    }
    r->left = round_to_int(wp * in.left / st->outer_width);
    r->bottom = round_to_int(hp * in.bottom / st->outer_height);
    r->right = std::min(wp, round_to_int(wp * (st->outer_width - in.right) / st->outer_width));
    r->top = std::min(hp, round_to_int(hp * (st->outer_height - in.top) / st->outer_height));
}

// Depths, bevels and thicknesses use the horizontal scale even where they are applied to top and
// bottom edges, so they come out equally wide on all four sides.
int32_t horizontal_pixels(const frame_state *st, double inches)
{
    int32_t wp, hp;
    frame_rendering_size(st, &wp, &hp);
    return st->outer_width > 0 ? round_to_int(wp * inches / st->outer_width) : 0;
}

// A hidden layer contributes zero here and in the helpers below, so its rectangle coincides with
// that of the layer outside it and the getters need no special cases.
frame_insets wall_insets(const frame_settings *s)
{
    const double w = s->show_wall ? s->wall_width : 0;
    return {w, w, w, w};
}

frame_insets frame_opening_insets(const frame_settings *s)
{
    frame_insets in = wall_insets(s);
    const double f = s->show_frame ? s->frame_width : 0;
    in.left += f, in.right += f, in.bottom += f, in.top += f;
    return in;
}

void add_mat_insets(frame_insets *in, const mat_settings &m, bool shown)
{
    if (!shown)
        return;
    in->left += m.left, in->right += m.right, in->bottom += m.bottom, in->top += m.top;
}

// Width of the sloping cut seen from the front. At 60 degrees it is the thickness divided by tan
// 60, so 0.06 inch gives about 0.035; at 45 degrees it equals the thickness.
double mat_bevel_width(const mat_settings &m)
{
    return m.bevel == 1 ? m.thickness / std::sqrt(3.0) : m.thickness;
}

// p keeps its side of q at n - 1 from it.
int32_t crop_keep_side(int32_t p, int32_t q, int32_t n)
{
    // Crop corners are inclusive, so n pixels span n - 1 steps: with q at 10 and n of 5, p lands
    // on 14 or 6. Equal corners count as p being on the high side.
    return p >= q ? q + (n - 1) : q - (n - 1);
}

} // namespace

// Fractions run from 0 on the first pixel to 1 on the last, hence the width - 1: in 101 columns
// 0.25 is column 25. Both corners belong to the crop, so callers add 1 to the difference to get
// its size.
void get_frame_crop_pixels(const frame_settings *s, int32_t width, int32_t height, int32_t corners[4])
{
    corners[0] = round_to_int((width - 1) * s->cx0);
    corners[1] = round_to_int((height - 1) * s->cy0);
    corners[2] = round_to_int((width - 1) * s->cx1);
    corners[3] = round_to_int((height - 1) * s->cy1);
}

// Fills the inch and pixel sizes that the rectangle getters read, so it must run again after a
// change of settings or input. Returns true when the target leaves no room for the image.
bool compute_frame_layout(const frame_settings *s, frame_state *st)
{
    // Without pixels the layout is still computed, as for a single pixel at 72 per inch; that
    // resolution also stands in when the input has none.
    int32_t w = 1, h = 1;
    double res = 72;
    if (has_pixels(st->input))
    {
        w = st->input->width, h = st->input->height;
        if (st->input->resolution > 0)
            res = st->input->resolution;
    }
    int32_t c[4];
    get_frame_crop_pixels(s, w, h, c);
    const double crop_w = std::abs(c[2] - c[0]) + 1, crop_h = std::abs(c[3] - c[1]) + 1;
    const double mats_h = (s->show_inner_mat ? s->inner.left + s->inner.right : 0) +
                          (s->show_outer_mat ? s->outer.left + s->outer.right : 0);
    const double mats_v = (s->show_inner_mat ? s->inner.top + s->inner.bottom : 0) +
                          (s->show_outer_mat ? s->outer.top + s->outer.bottom : 0);
    const double frame2 = s->show_frame ? 2 * s->frame_width : 0, wall2 = s->show_wall ? 2 * s->wall_width : 0;
    const double border_h = s->image_border_left + s->image_border_right;
    const double border_v = s->image_border_top + s->image_border_bottom;
    const double tw = s->target_width, th = s->target_height;
    bool no_room = false;
    // Methods 3 to 5 take the target as an outer measure and subtract inward: 3 covers the image
    // and its border, 4 also the mats, 5 also the frame. With a 16 inch target, 4 inches of mats,
    // 2 of frame and no border, the image is 16, 12 or 10 inches wide. What lies outside the
    // target is added to get the outer size.
    switch (s->size_method)
    {
    case 3:
        st->image_width = tw - border_h, st->image_height = th - border_v;
        st->outer_width = tw + mats_h + frame2 + wall2, st->outer_height = th + mats_v + frame2 + wall2;
        break;
    case 4:
        st->image_width = tw - mats_h - border_h, st->image_height = th - mats_v - border_v;
        st->outer_width = tw + frame2 + wall2, st->outer_height = th + frame2 + wall2;
        break;
    case 5:
        st->image_width = tw - frame2 - mats_h - border_h, st->image_height = th - frame2 - mats_v - border_v;
        st->outer_width = tw + wall2, st->outer_height = th + wall2;
        break;
    // These methods start from the image and add every layer outward. Method 1 fixes the width and
    // 2 the height, the other side following the crop: a 400 by 300 crop at a target width of 8 is
    // 6 high. Otherwise the crop keeps its physical size at the input's resolution.
    default:
        if (s->size_method == 1)
            st->image_width = tw, st->image_height = crop_h * tw / crop_w;
        else if (s->size_method == 2)
            st->image_width = crop_w * th / crop_h, st->image_height = th;
        else
            st->image_width = crop_w / res, st->image_height = crop_h / res;
        st->outer_width = st->image_width + mats_h + border_h + frame2 + wall2;
        st->outer_height = st->image_height + mats_v + border_v + frame2 + wall2;
        break;
    }
    // Layers wider than the target would leave a negative image size. Both sides become zero then,
    // while the outer size stays, so the surrounding layers keep valid rectangles.
    if (s->size_method >= 3 && s->size_method <= 5 && (!(st->image_width > 0) || !(st->image_height > 0)))
    {
        st->image_width = st->image_height = 0;
        no_room = true;
    }
    st->inner_bevel_width = mat_bevel_width(s->inner);
    st->outer_bevel_width = mat_bevel_width(s->outer);
    st->image_width_px = round_to_int(s->odpi * st->image_width);
    st->image_height_px = round_to_int(s->odpi * st->image_height);
    st->output_width_px = round_to_int(s->odpi * st->outer_width);
    st->output_height_px = round_to_int(s->odpi * st->outer_height);
    return no_room;
}

void get_output_rect(const frame_settings *, const frame_state *st, frame_rect *r)
{
    rect_from_insets(st, {0, 0, 0, 0}, r);
}

// The frame's outer edge is the wall's inner edge. Either depth pointer may be null.
void get_frame_outer_rect(const frame_settings *s, const frame_state *st, frame_rect *r, int32_t *inner_depth,
                          int32_t *outer_depth)
{
    rect_from_insets(st, wall_insets(s), r);
    if (inner_depth)
        *inner_depth = horizontal_pixels(st, s->frame_inner_depth);
    if (outer_depth)
        *outer_depth = horizontal_pixels(st, s->frame_outer_depth);
}

// The frame's opening is also the area the outer mat fills, so the bevel and thickness returned
// are the outer mat's, not the frame's.
void get_frame_opening_rect(const frame_settings *s, const frame_state *st, frame_rect *r, int32_t *bevel,
                            int32_t *thickness)
{
    rect_from_insets(st, frame_opening_insets(s), r);
    if (bevel)
        *bevel = horizontal_pixels(st, st->outer_bevel_width);
    if (thickness)
        *thickness = horizontal_pixels(st, s->outer.thickness);
}

// As with the frame's opening, the values returned belong to the next layer in: the rectangle is
// where the inner mat lies, and bevel and thickness are that mat's.
void get_outer_mat_opening_rect(const frame_settings *s, const frame_state *st, frame_rect *r, int32_t *bevel,
                                int32_t *thickness)
{
    frame_insets in = frame_opening_insets(s);
    add_mat_insets(&in, s->outer, s->show_outer_mat);
    rect_from_insets(st, in, r);
    if (bevel)
        *bevel = horizontal_pixels(st, st->inner_bevel_width);
    if (thickness)
        *thickness = horizontal_pixels(st, s->inner.thickness);
}

// This opening holds the image together with its border; get_image_rect goes on to take the border
// off.
void get_inner_mat_opening_rect(const frame_settings *s, const frame_state *st, frame_rect *r)
{
    frame_insets in = frame_opening_insets(s);
    add_mat_insets(&in, s->outer, s->show_outer_mat);
    add_mat_insets(&in, s->inner, s->show_inner_mat);
    rect_from_insets(st, in, r);
}

void get_image_rect(const frame_settings *s, const frame_state *st, frame_rect *r)
{
    frame_insets in = frame_opening_insets(s);
    add_mat_insets(&in, s->outer, s->show_outer_mat);
    add_mat_insets(&in, s->inner, s->show_inner_mat);
    in.left += s->image_border_left, in.right += s->image_border_right;
    in.bottom += s->image_border_bottom, in.top += s->image_border_top;
    rect_from_insets(st, in, r);
}

// In methods 3 to 5 the target fixes the image area's shape whatever the crop, so the crop has to
// take that shape or the image would be stretched. Relies on image_width and image_height from the
// last compute_frame_layout.
void fit_crop_to_image_aspect(int32_t handle, frame_settings *s, frame_state *st)
{
    if (s->size_method < 3 || s->size_method > 5 || !has_pixels(st->input))
        return;
    const int32_t w = st->input->width, h = st->input->height;
    // A single column or row has no crop fractions to fit.
    if (w < 2 || h < 2 || !(st->image_width > 0) || !(st->image_height > 0))
        return;
    int32_t c[4];
    get_frame_crop_pixels(s, w, h, c);
    int32_t x0 = c[0], y0 = c[1], x1 = c[2], y1 = c[3];
    const double crop_w = std::abs(x1 - x0) + 1, crop_h = std::abs(y1 - y0) + 1;
    const double a = st->image_width / st->image_height;
    // Keeps the crop's diagonal while changing its aspect, r being the new height and r * a the
    // new width. A 300 by 400 crop has a diagonal of 500; for an aspect of 4:3 it becomes 400 by
    // 300.
    const double r = std::sqrt((crop_h * crop_h + crop_w * crop_w) / (a * a + 1));
    // Limits the width first, then the height, each time deriving the other side from the aspect
    // so that the shape survives the limit.
    double v = r * a > w - 1 ? (w - 1) / a : r, u;
    if (v > h - 1)
        v = h - 1, u = (h - 1) * a;
    else
        u = std::min(double(w - 1), r * a);
    const int32_t uu = round_to_int(u), vv = round_to_int(v);
    // The corner opposite the dragged handle stays put and the other one moves to the new size. A
    // move or reset has no fixed corner, so handle 8 resizes about the crop's centre.
    switch (handle)
    {
    case 1: y0 = crop_keep_side(y0, y1, vv), x1 = crop_keep_side(x1, x0, uu); break;
    case 2:
    case 5:
    case 6: y1 = crop_keep_side(y1, y0, vv), x1 = crop_keep_side(x1, x0, uu); break;
    case 3: y1 = crop_keep_side(y1, y0, vv), x0 = crop_keep_side(x0, x1, uu); break;
    case 8:
    {
        const double cx = (x0 + x1) / 2.0, cy = (y0 + y1) / 2.0;
        x0 = round_to_int(cx - u / 2), x1 = round_to_int(cx + u / 2);
        y0 = round_to_int(cy - v / 2), y1 = round_to_int(cy + v / 2);
        break;
    }
    default: y0 = crop_keep_side(y0, y1, vv), x0 = crop_keep_side(x0, x1, uu); break;
    }
    // Shifts the span back inside instead of trimming it, which would spoil the aspect. With n of
    // 40 in 100 pixels, a start of -5 gives 0 to 40 and an end of 105 gives 59 to 99.
    auto push_in = [](int32_t *p0, int32_t *p1, int32_t n, int32_t size)
    {
        if (*p0 < 0)
            *p0 = 0, *p1 = n;
        if (*p1 >= size)
            *p1 = size - 1, *p0 = n < size ? size - n - 1 : 0;
    };
    push_in(&x0, &x1, uu, w);
    push_in(&y0, &y1, vv, h);
    // Inverse of get_frame_crop_pixels; the early return for a single column or row keeps the
    // divisors above zero.
    s->cx0 = double(x0) / (w - 1), s->cx1 = double(x1) / (w - 1);
    s->cy0 = double(y0) / (h - 1), s->cy1 = double(y1) / (h - 1);
}

// Works on the sorted pair and hands the results back in the caller's order, so a crop dragged
// past its opposite corner stays reversed. With last at 99, -5 and 20 become 0 and 25, and 90 and
// 110 become 79 and 99.
void apply_crop_span_rule(int32_t *p, int32_t *q, int32_t last)
{
    const bool p_low = *p <= *q;
    int32_t lo = std::min(*p, *q), hi = std::max(*p, *q);
    if (lo < 0)
        hi -= lo, lo = 0;
    // Tested after the low end because that shift can push the high end out. A span longer than
    // the axis ends as 0 to last.
    if (hi > last)
    {
        const int32_t span = hi - lo;
        hi = last;
        lo = std::max(0, last - span);
    }
    *p = p_low ? lo : hi;
    *q = p_low ? hi : lo;
}

void set_dragged_frame_crop(int32_t handle, int32_t x0, int32_t y0, int32_t x1, int32_t y1, frame_settings *s,
                            frame_state *st)
{
    if (!has_pixels(st->input))
        return;
    const int32_t w = st->input->width, h = st->input->height;
    // The corners are brought in before the division so that the stored fractions stay within 0 to
    // 1.
    apply_crop_span_rule(&x0, &x1, w - 1);
    apply_crop_span_rule(&y0, &y1, h - 1);
    // A single column or row keeps the whole extent on that axis.
    s->cx0 = w > 1 ? double(x0) / (w - 1) : 0, s->cx1 = w > 1 ? double(x1) / (w - 1) : 1;
    s->cy0 = h > 1 ? double(y0) / (h - 1) : 0, s->cy1 = h > 1 ? double(y1) / (h - 1) : 1;
    fit_crop_to_image_aspect(handle, s, st);
}

// Needs the output size from compute_frame_layout, whose proportions it keeps.
void fit_frame_preview(frame_state *st, int32_t room_width, int32_t room_height)
{
    int32_t c = std::max(room_width, 0), b = std::max(room_height, 0);
    const int64_t ow = st->output_width_px, oh = st->output_height_px;
    if (ow > 0 && oh > 0)
    {
        // d is the height the preview would need at the room's full width; if the room is lower,
        // the height decides instead. Output of 3000 by 2000 in a room of 600 by 300 gives d 400,
        // so the preview is 450 by 300. The 64-bit products avoid overflow, and truncation keeps
        // the result within the room.
        const int64_t d = c * oh / ow;
        if (b < d)
            c = int32_t(b * ow / oh);
        st->preview_width_px = c;
        st->preview_height_px = int32_t(std::min<int64_t>(b, d));
    }
    else
        st->preview_width_px = st->preview_height_px = 0;
    free_frame_caches(st);
}

// Releases what is derived for one rendering size but keeps the converted inputs, textures and
// preview. process_frame_run calls it before and after the full rendering, so that full-size and
// preview pieces are not mixed.
void free_frame_caches(frame_state *st)
{
    pixel_buffer *caches[] = {&st->scaled_image,     &st->inner_mat_source, &st->outer_mat_source,
                              &st->frame_source,     &st->frame_source_cw,  &st->frame_source_180,
                              &st->frame_source_ccw, &st->inner_oval_mask,  &st->outer_oval_mask};
    for (pixel_buffer *b : caches)
        free_pixel_buffer(b);
}

// Releases the buffers held in the record itself. The input, output, img and aux pointers refer to
// objects held elsewhere and are left alone.
void free_frame_buffers(frame_state *st)
{
    free_frame_caches(st);
    pixel_buffer *buffers[] = {&st->working_input, &st->inner_mat_image, &st->outer_mat_image, &st->frame_image,
                               &st->preview_output};
    for (pixel_buffer *b : buffers)
        free_pixel_buffer(b);
    for (pixel_buffer &t : st->textures)
        free_pixel_buffer(&t);
}
