// Frame rendering: the seven steps in order with progress, the cropped and resampled image, the
// image border, the two mats (plain, tinted texture or image) with their oval openings and
// bevels.  The target is RGB 8-bit, rows from the bottom; every rectangle is in its pixels.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "color/pixel_color_support.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "framework/progress_popup.h"
#include "image/color_models.h"
#include "image/output_buffers.h"
#include "image/pixel_primitives.h"
#include "image/resample.h"
#include "transformations/overlays/frame_core.h"
#include "transformations/overlays/frame_rows.h"

namespace
{

// Paints the framed picture into one RGB target, back layer first: process_frame computes the
// layout, allocates the target and runs the step functions in turn, so a later layer covers an
// earlier one. The steps share the frame state, which holds the target, the scaled image, the
// scaled mat sources and the oval masks; the last three are built on first use and reused while
// they hold pixels. For a mat, draw_mat prepares the source, fills the area round the opening,
// cuts the oval and ends with the bevel. A nonzero or true result means failure; having nothing to
// draw is success.
const mat_settings &frame_mat(const frame_settings *s, int mat)
{
    return mat == 0 ? s->inner : s->outer;
}

// The mat's opening A and its outer edge B, with the bevel and thickness in pixels.
void frame_mat_rects(const frame_settings *s, const frame_state *st, int mat, frame_rect *a, frame_rect *b,
                     int32_t *bevel, int32_t *thickness)
{
    // Both stay 0 unless the layout call for the outer edge sets them. That second call, not the
    // one for the opening, supplies the bevel and thickness of the mat.
    int32_t bv = 0, th = 0;
    if (mat == 0)
    {
        // The inner mat reaches from its own opening to the opening of the outer mat, and the
        // outer mat from there to the opening of the frame, so the two areas meet without
        // overlapping.
        get_inner_mat_opening_rect(s, st, a);
        get_outer_mat_opening_rect(s, st, b, &bv, &th);
    }
    else
    {
        get_outer_mat_opening_rect(s, st, a, nullptr, nullptr);
        get_frame_opening_rect(s, st, b, &bv, &th);
    }
    if (bevel)
        *bevel = bv;
    if (thickness)
        *thickness = th;
}

// The slot for a mat's texture or image after scaling to target pixels. prepare_mat_source fills
// it, and draw_mat and cut_oval_opening read it.
pixel_buffer *frame_mat_source(frame_state *st, int mat)
{
    return mat == 0 ? &st->inner_mat_source : &st->outer_mat_source;
}

// True only if a scaled source exists and the settings still ask for one, through an auxiliary
// image or a nonzero texture number. Pixels left in the slot therefore do not show on a mat
// switched back to plain. The cast just reuses the slot lookup; nothing is written through it.
bool frame_mat_textured(const frame_settings *s, const frame_state *st, int mat)
{
    return has_pixels(frame_mat_source(const_cast<frame_state *>(st), mat)) &&
           (has_pixels(st->aux[mat]) || frame_mat(s, mat).texture != 0);
}

void set_frame_error(frame_state *st, const char16_t *text)
{
    copy_text_limited(st->error_text, text, 255);
}

// A 3-channel pixel from a colour given as red, green, blue.
inline void put_frame_color(uint8_t *p, const int32_t c[3])
{
    // Pixels are stored blue first, while colours in the settings are red first, hence the
    // reversed indices.
    p[0] = uint8_t(c[2]), p[1] = uint8_t(c[1]), p[2] = uint8_t(c[0]);
}

} // namespace

// The buffer the current run draws into. It depends on full_size, so that field has to be set
// before the first call of a run.
pixel_buffer *frame_target(frame_state *st)
{
    return st->full_size ? st->output : &st->preview_output;
}

// Resamples src (gray 8 or RGB 8) to w x h into dst as RGB 8, tinting gray by colour.
bool frame_scale_tinted(const pixel_buffer *src, int32_t w, int32_t h, const int32_t color[3], bool full,
                        pixel_buffer *dst)
{
    pixel_buffer scaled{};
    // Full size asks for bilinear resampling and the preview for nearest neighbour, which trades
    // quality for speed. The gray or RGB type of the result decides the path below.
    if (resample_image(src, &scaled, w, h, 100.0, full ? resample_bilinear : resample_nearest, full ? -1.0 : 0.0, full))
    {
        free_pixel_buffer(&scaled);
        return true;
    }
    bool failed = false;
    if (scaled.type == pixel_type_rgb24)
    {
        // An RGB source keeps its own colours and is not tinted. The struct copy hands the pixels
        // to dst, so scaled must not be freed on this path; the old contents of dst are freed
        // first.
        free_pixel_buffer(dst);
        *dst = scaled;
        return false;
    }
    // The tint writes every pixel: the tile takes a block freed lately rather than fresh pages.
    if (scaled.type != pixel_type_gray8 ||
        alloc_pixel_buffer_with_profile_for_overwrite(dst, pixel_type_rgb24, w, h, 100.0, nullptr, 0, nullptr))
        failed = true;
    else
    {
        // Every gray level's tinted pixel, looked up rather than divided three times a pixel.
        uint8_t tint[256][3];
        // The 127 rounds to nearest, and level 255 gives the colour itself. Gray 128 with a
        // component of 200 gives (25600 + 127) / 255 = 100. The index 2 - c puts blue first, as
        // the rows store it.
        for (int g = 0; g < 256; g++)
            for (int c = 0; c < 3; c++)
                tint[g][c] = uint8_t((g * color[2 - c] + 127) / 255);
        failed = run_frame_rows(h,
                                [&](int32_t y)
                                {
                                    const uint8_t *in = scaled.rows[y];
                                    uint8_t *out = dst->rows[y];
                                    for (int32_t x = 0; x < w; x++, out += 3)
                                    {
                                        const uint8_t *t = tint[in[x]];
                                        out[0] = t[0], out[1] = t[1], out[2] = t[2];
                                    }
                                });
    }
    free_pixel_buffer(&scaled);
    return failed;
}

// The size of a source laid at its physical size times scale; a size that rounds to nothing is
// one pixel, a source without a resolution has no physical size.
bool frame_physical_size(const pixel_buffer *src, const frame_state *st, double scale, int32_t *w, int32_t *h,
                         frame_state *error_to)
{
    // Written as negated comparisons so that a NaN is refused along with zero and negative values;
    // each of the three is a divisor below.
    if (!(src->resolution > 0) || !(st->outer_width > 0) || !(st->outer_height > 0))
    {
        set_frame_error(error_to, u"Mat or frame image without a resolution");
        return true;
    }
    const pixel_buffer *t = st->full_size ? st->output : &st->preview_output;
    const double wp = t->width, hp = t->height;
    // Pixels over resolution is the physical width, and its share of the outer width is carried
    // over to the target. A source of 600 pixels at 300 per unit is 2 units wide; in an outer
    // width of 20 on a target of 2000 pixels it takes 200 pixels at scale 1.
    const double fw = src->width / src->resolution / st->outer_width * scale * wp;
    const double fh = src->height / src->resolution / st->outer_height * scale * hp;
    // Bounds the size before it is rounded to an integer and used for an allocation. The negated
    // form also catches NaN.
    if (!(fw < 1e6) || !(fh < 1e6))
        return true;
    *w = std::max(1, round_to_int(fw));
    *h = std::max(1, round_to_int(fh));
    return false;
}

// Returns 0 when the steps ran through and 1 when the input, the layout, the allocation or a step
// failed. The input pointer and its type are checked before anything is drawn or allocated.
uint8_t process_frame(frame_state *st, bool full_size)
{
    const frame_settings *s = st->settings;
    const pixel_buffer *in = st->input;
    if (!in || in->type < pixel_type_bilevel || in->type > pixel_type_rgb48)
    {
        set_frame_error(st, u"Illegal input image type");
        return 1;
    }
    // Set ahead of frame_target, which picks the output or the preview buffer by it; the steps
    // read it again to choose their quality.
    st->full_size = full_size ? 1 : 0;
    pixel_buffer *target = frame_target(st);
    // The layout comes before the pixel sizes are read below. If it fails, the target is freed so
    // that a picture from an earlier run is not taken for the new one.
    if (compute_frame_layout(s, st))
    {
        free_pixel_buffer(target);
        return 1;
    }
    const int32_t w = full_size ? st->output_width_px : st->preview_width_px;
    const int32_t h = full_size ? st->output_height_px : st->preview_height_px;
    profile_view profile = get_working_profile_bytes(true);
    // With no working profile to embed, the built-in one is used instead.
    if (!profile.bytes)
        profile = get_builtin_profile_bytes(true);
    if (w <= 0 || h <= 0 ||
        alloc_pixel_buffer_with_profile(target, pixel_type_rgb24, w, h, s->odpi, profile.bytes, profile.size, in->tags))
    {
        free_pixel_buffer(target);
        return 1;
    }
    popup_begin_progress(0, 7, u"Frame", true);
    // Order is the layering: the image lies lowest, then its border, the inner mat, the outer mat,
    // the moulding and the wall, and the lighting works on the finished picture. The number 7 in
    // the progress range and in the loop is the length of this table, so adding a step changes all
    // three.
    uint8_t (*const steps[])(const frame_settings *, frame_state *) = {
        place_frame_image,
        fill_image_border,
        [](const frame_settings *a, frame_state *b) { return draw_mat(a, b, 0); },
        [](const frame_settings *a, frame_state *b) { return draw_mat(a, b, 1); },
        draw_frame_moulding,
        draw_wall,
        apply_frame_lighting,
    };
    uint8_t result = 0;
    // The conditional applies to the whole "or": a step that fails, or a nonzero answer from the
    // progress popup, gives 1 and stops the loop. The popup is not updated after a failed step.
    for (int i = 0; i < 7 && !result; i++)
        result = steps[i](s, st) || popup_update_progress(i + 1) ? 1 : 0;
    // Reached after success and failure alike, so each begun progress display is ended.
    popup_end_progress();
    return result;
}

// Crops the working input, scales the crop to the image rectangle and copies it into the target.
// The scaled result stays in the state, so another call with pixels there goes straight to the
// copy; whoever changes the crop or the size has to empty scaled_image first.
uint8_t place_frame_image(const frame_settings *s, frame_state *st)
{
    pixel_buffer *target = frame_target(st);
    frame_rect r;
    get_image_rect(s, st, &r);
    const int32_t w = r.right - r.left, h = r.top - r.bottom;
    if (w <= 0 || h <= 0)
        return 0;
    if (!has_pixels(&st->scaled_image))
    {
        const pixel_buffer *src = &st->working_input;
        if (!has_pixels(src))
            return 1;
        int32_t c[4];
        get_frame_crop_pixels(s, src->width, src->height, c);
        // The corners may come in either order, so they are sorted, then clamped to valid pixel
        // indices. Both ends are inclusive: columns 200 and 799 give a crop 600 wide, and two
        // equal corners still give one pixel.
        const int32_t x0 = std::clamp(std::min(c[0], c[2]), 0, src->width - 1);
        const int32_t x1 = std::clamp(std::max(c[0], c[2]), 0, src->width - 1);
        const int32_t y0 = std::clamp(std::min(c[1], c[3]), 0, src->height - 1);
        const int32_t y1 = std::clamp(std::max(c[1], c[3]), 0, src->height - 1);
        pixel_buffer crop{};
        if (alloc_pixel_buffer(&crop, pixel_type_rgb24, x1 - x0 + 1, y1 - y0 + 1, 100.0))
            return 1;
        const size_t bytes = size_t(x1 - x0 + 1) * 3;
        // The factor 3 here relies on working_input being RGB with 8 bits per channel.
        run_frame_rows(crop.height, [&](int32_t y) { std::memcpy(crop.rows[y], src->rows[y0 + y] + x0 * 3, bytes); });
        const bool full = st->full_size != 0;
        const bool failed = resample_image(&crop, &st->scaled_image, w, h, s->odpi,
                                           full ? resample_bicubic : resample_nearest, full ? -1.0 : 0.0, full);
        free_pixel_buffer(&crop);
        // Anything but an RGB result is dropped, because the copy below moves 3 bytes per pixel.
        // Freeing it also keeps a bad result from being reused by the next call.
        if (failed || st->scaled_image.type != pixel_type_rgb24)
        {
            free_pixel_buffer(&st->scaled_image);
            return 1;
        }
    }
    const pixel_buffer *scaled = &st->scaled_image;
    // The narrowest of the scaled image, its rectangle and the room left in the target, so the
    // copy stays inside the row on both sides. Rows are tested one by one in the loop instead.
    const int32_t cols = std::min({scaled->width, w, target->width - r.left});
    if (cols <= 0 || r.left < 0)
        return 0;
    return run_frame_rows(std::min(scaled->height, h),
                          [&](int32_t y)
                          {
                              const int32_t ty = r.bottom + y;
                              if (ty >= 0 && ty < target->height)
                                  std::memcpy(target->rows[ty] + r.left * 3, scaled->rows[y], size_t(cols) * 3);
                          })
               ? 1
               : 0;
}

// Colours the ring between the inner mat's opening and the image rectangle. It skips the image's
// pixels, so it does not undo place_frame_image, and it is done at once when the four border
// widths are zero.
uint8_t fill_image_border(const frame_settings *s, frame_state *st)
{
    if (s->image_border_left == 0 && s->image_border_right == 0 && s->image_border_top == 0 &&
        s->image_border_bottom == 0)
        return 0;
    pixel_buffer *target = frame_target(st);
    frame_rect a, r;
    get_inner_mat_opening_rect(s, st, &a);
    get_image_rect(s, st, &r);
    const int32_t x0 = std::max(a.left, 0), x1 = std::min(a.right, target->width);
    return run_frame_rows(target->height,
                          [&](int32_t y)
                          {
                              if (y < a.bottom || y >= a.top)
                                  return;
                              uint8_t *row = target->rows[y];
                              // Right and top edges are exclusive. In a row that crosses the image
                              // just the columns left and right of it are painted; in rows below
                              // or above it the whole width of the opening is.
                              const bool inside_rows = y >= r.bottom && y < r.top;
                              for (int32_t x = x0; x < x1; x++)
                                  if (!inside_rows || x < r.left || x >= r.right)
                                      put_frame_color(row + x * 3, s->image_border_color);
                          })
               ? 1
               : 0;
}

// Fills the mat's slot with its texture or image at physical size, tinted if gray. A slot that
// already has pixels is kept, so a changed texture, colour or scale needs the slot emptied first.
// An auxiliary image takes precedence over a texture number.
uint8_t prepare_mat_source(const frame_settings *s, frame_state *st, int mat)
{
    pixel_buffer *dst = frame_mat_source(st, mat);
    if (has_pixels(dst))
        return 0;
    const mat_settings &m = frame_mat(s, mat);
    const pixel_buffer *src = nullptr;
    if (has_pixels(st->aux[mat]))
    {
        // The type is judged on the auxiliary image, but the pixels scaled come from the mat image
        // kept in the state.
        if (st->aux[mat]->type != pixel_type_gray8 && st->aux[mat]->type != pixel_type_rgb24)
            return 1;
        src = mat == 0 ? &st->inner_mat_image : &st->outer_mat_image;
    }
    else if (m.texture == 0)
        return 0;
    else if (m.texture < 0 || m.texture > frame_texture_count)
        return 1;
    else
        src = &st->textures[m.texture - 1];
    // A texture that failed to load leaves the mat plain.
    if (!has_pixels(src))
        return 0;
    int32_t w, h;
    if (frame_physical_size(src, st, m.scale, &w, &h, st))
        return 1;
    return frame_scale_tinted(src, w, h, m.color, st->full_size != 0, dst) ? 1 : 0;
}

// Fills the area between the opening and the outer edge, leaving the opening's rectangle untouched
// so that the layers below show through. An oval opening is then made by painting its corners back
// in.
uint8_t draw_mat(const frame_settings *s, frame_state *st, int mat)
{
    if (!(mat == 0 ? s->show_inner_mat : s->show_outer_mat))
        return 0;
    frame_rect a, b;
    frame_mat_rects(s, st, mat, &a, &b, nullptr, nullptr);
    // Equal rectangles mean a mat of no width, which needs no source, oval or bevel.
    if (a.left == b.left && a.right == b.right && a.top == b.top && a.bottom == b.bottom)
        return 0;
    // Has to run before frame_mat_textured is asked, since that looks for pixels in the slot
    // filled here.
    if (prepare_mat_source(s, st, mat))
        return 1;
    pixel_buffer *target = frame_target(st);
    const mat_settings &m = frame_mat(s, mat);
    const bool textured = frame_mat_textured(s, st, mat);
    const pixel_buffer *src = frame_mat_source(st, mat);
    // Clipping to the target also keeps columns from going negative, which the remainders in the
    // fill need to give valid texture columns.
    const int32_t x0 = std::max(b.left, 0), x1 = std::min(b.right, target->width);
    // A plain mat copies from one row of its colour.
    std::vector<uint8_t> plain;
    if (!textured)
    {
        try
        {
            // The row is indexed by target column, so it runs from column 0 to x1 and not just
            // over the mat's width. A failed allocation becomes an ordinary failure result.
            plain.resize(size_t(std::max(x1, 0)) * 3);
        }
        catch (...)
        {
            return 1;
        }
        for (size_t i = 0; i < plain.size(); i += 3)
            put_frame_color(&plain[i], m.color);
    }
    // Columns from..to-1 of row y: the texture repeats every src->width columns.
    auto fill = [&](uint8_t *row, int32_t y, int32_t from, int32_t to)
    {
        from = std::max(from, x0), to = std::min(to, x1);
        if (from >= to)
            return;
        if (!textured)
        {
            std::memcpy(row + from * 3, plain.data() + from * 3, size_t(to - from) * 3);
            return;
        }
        // Tiling starts at the target's corner rather than the mat's, and cut_oval_opening uses
        // the same remainders, so the texture runs on unbroken into the oval's corners.
        const uint8_t *source_row = src->rows[y % src->height];
        for (int32_t x = from; x < to;)
        {
            // Copies up to the next tile edge at a time. With a source 100 wide, columns 250 to
            // 419 go as 50 pixels from column 50, then 100 from column 0, then 20 from column 0.
            const int32_t sx = x % src->width, n = std::min(to - x, src->width - sx);
            std::memcpy(row + x * 3, source_row + sx * 3, size_t(n) * 3);
            x += n;
        }
    };
    const bool failed = run_frame_rows(target->height,
                                       [&](int32_t y)
                                       {
                                           if (y < b.bottom || y >= b.top)
                                               return;
                                           uint8_t *row = target->rows[y];
                                           // Rows crossing the opening get a left and a right
                                           // piece; other rows, and those of an opening without
                                           // width, are filled right across.
                                           if (y >= a.bottom && y < a.top && a.left < a.right)
                                           {
                                               fill(row, y, x0, a.left);
                                               fill(row, y, a.right, x1);
                                           }
                                           else
                                               fill(row, y, x0, x1);
                                       });
    if (failed)
        return 1;
    // The oval comes after the fill, because it blends over the rectangular opening, and before
    // the bevel, because the bevel lies on the mat's edge and the oval shadow needs the mask made
    // here.
    if (m.opening == 1 && cut_oval_opening(s, st, mat))
        return 1;
    return draw_mat_bevel(s, st, mat);
}

// How much of a pixel lies outside the ellipse inscribed in the rectangle, from 0 for fully inside
// to 255 for fully outside, judged on n by n sample points. With n = 2 and one of four points
// outside the result is 255 / 4 = 63. An empty rectangle counts as outside.
int get_ellipse_outside_coverage(int32_t column, int32_t row, int32_t left, int32_t bottom, int32_t width,
                                 int32_t height, int n)
{
    if (width <= 0 || height <= 0 || n <= 0)
        return 255;
    int outside = 0;
    for (int s = 0; s < n; s++)
    {
        // Maps the sample to -1..1 across the rectangle, where the ellipse becomes the unit circle
        // and half is its half-width at this height. Beyond the circle half is 0.
        const double y = 2.0 * (n * (row - bottom) + s) / (double(n) * height) - 1;
        const double half = y > -1 && y < 1 ? std::sqrt(1 - y * y) : 0;
        for (int k = 0; k < n; k++)
        {
            const double x = 2.0 * (n * (column - left) + k) / (double(n) * width) - 1;
            if (x < -half || x > half)
                outside++;
        }
    }
    return 255 * outside / (n * n);
}

// Paints the mat over the parts of the rectangular opening that lie outside the oval, through a
// mask as large as the target: 255 is mat, 0 is opening, and values between smooth the edge. The
// mask is kept for later calls and is rebuilt when its size no longer matches.
uint8_t cut_oval_opening(const frame_settings *s, frame_state *st, int mat)
{
    pixel_buffer *target = frame_target(st);
    pixel_buffer *mask = mat == 0 ? &st->inner_oval_mask : &st->outer_oval_mask;
    frame_rect e, b;
    frame_mat_rects(s, st, mat, &e, &b, nullptr, nullptr);
    const int32_t w = e.right - e.left, h = e.top - e.bottom;
    const int32_t width = target->width;
    if (!has_pixels(mask) || mask->width != width || mask->height != target->height)
    {
        if (alloc_pixel_buffer(mask, pixel_type_gray8, width, target->height, 100.0))
            return 1;
        // Full size takes 25 samples per edge pixel, the preview 4.
        const int n = st->full_size ? 5 : 2;
        const bool failed =
            run_frame_rows(target->height,
                           [&](int32_t i)
                           {
                               uint8_t *row = mask->rows[i];
                               if (i < e.bottom || i > e.top || w <= 0 || h <= 0)
                               {
                                   std::memset(row, 255, size_t(width));
                                   return;
                               }
                               int32_t l1 = INT32_MAX, l2 = INT32_MIN, r1 = INT32_MAX, r2 = INT32_MIN;
                               // Finds where the ellipse crosses this row and both its neighbours.
                               // The smallest and largest crossing on each side enclose the edge
                               // pixels, so the costly sampling is limited to them. For an oval
                               // 200 by 100, row 10 gives left crossings 43, 40 and 37 and right
                               // ones 157, 160 and 163: columns 43 to 156 are opening, and 37 to
                               // 42 and 157 to 162 are sampled.
                               for (int32_t t = i - e.bottom - 1; t <= i - e.bottom + 1; t++)
                               {
                                   const double y = 2.0 * t / h - 1;
                                   const double half = y > -1 && y < 1 ? std::sqrt(1 - y * y) : 0;
                                   const int32_t at = round_to_int((1 - half) * w / 2) + e.left;
                                   const int32_t bt = round_to_int((1 + half) * w / 2) + e.left;
                                   l1 = std::min(l1, at), l2 = std::max(l2, at), r1 = std::min(r1, bt),
                                   r2 = std::max(r2, bt);
                               }
                               for (int32_t x = 0; x < width; x++)
                               {
                                   if (x < l1 || x >= r2)
                                       row[x] = 255;
                                   else if (x >= l2 && x < r1)
                                       row[x] = 0;
                                   else
                                       row[x] = uint8_t(get_ellipse_outside_coverage(x, i, e.left, e.bottom, w, h, n));
                               }
                           });
        if (failed)
            return 1;
    }
    const mat_settings &m = frame_mat(s, mat);
    const bool textured = frame_mat_textured(s, st, mat);
    const pixel_buffer *src = frame_mat_source(st, mat);
    const int cb = m.color[2], cg = m.color[1], cr = m.color[0];
    return run_frame_rows(target->height,
                          [&](int32_t y)
                          {
                              uint8_t *row = target->rows[y];
                              const uint8_t *mrow = mask->rows[y];
                              const uint8_t *source_row = textured ? src->rows[y % src->height] : nullptr;
                              for (int32_t x = 0; x < width; x++)
                              {
                                  const int v = mrow[x];
                                  if (v == 0)
                                      continue;
                                  uint8_t *p = row + x * 3;
                                  int tb = cb, tg = cg, tr = cr;
                                  if (textured)
                                  {
                                      const uint8_t *q = source_row + (x % src->width) * 3;
                                      tb = q[0], tg = q[1], tr = q[2];
                                  }
                                  // The mask value is the mat's weight against what is already in
                                  // the target, so edge pixels mix the mat with the image or layer
                                  // under the opening.
                                  p[0] = uint8_t(mix8_table(p[0], tb, v));
                                  p[1] = uint8_t(mix8_table(p[1], tg, v));
                                  p[2] = uint8_t(mix8_table(p[2], tr, v));
                              }
                          })
               ? 1
               : 0;
}

namespace
{

// draw_mat_bevel sets base for both shapes. It sets dark and light for the rectangular bevel
// alone; the oval one derives its own from base.
struct frame_bevel_colors
{
    int base[3], dark[3], light[3]; // B, G, R
};

inline void paint_frame_pixel(pixel_buffer *t, int32_t x, int32_t y, const int c[3])
{
    // The caller may pass pixels of a bevel that reaches past the target, so each one is tested
    // here.
    if (x < 0 || y < 0 || x >= t->width || y >= t->height)
        return;
    uint8_t *p = t->rows[y] + x * 3;
    p[0] = uint8_t(c[0]), p[1] = uint8_t(c[1]), p[2] = uint8_t(c[2]);
}

// Columns from..to-1 of a row (clipped to the target) set to a colour or darkened by a fifth.
inline void paint_frame_span(uint8_t *row, int32_t width, int32_t from, int32_t to, const int c[3])
{
    for (int32_t x = std::max(from, 0); x < std::min(to, width); x++)
        row[x * 3] = uint8_t(c[0]), row[x * 3 + 1] = uint8_t(c[1]), row[x * 3 + 2] = uint8_t(c[2]);
}

inline void darken_frame_span(uint8_t *row, int32_t width, int32_t from, int32_t to)
{
    // Counts bytes, not pixels, so the three channels are darkened alike: 200 becomes 160.
    for (int32_t x = std::max(from, 0) * 3; x < std::min(to, width) * 3; x++)
        row[x] = uint8_t(4 * row[x] / 5);
}

// Paints the band of width m round the oval, between the opening's ellipse and a curve m pixels
// outside it, shaded by direction. Works upwards from the bottom to the centre and paints each row
// together with its mirror image. The walk through the table carries over from row to row, so the
// rows cannot be split over bands.
void draw_oval_mat_bevel(frame_state *st, const frame_rect &a, int32_t m, const frame_bevel_colors &c)
{
    pixel_buffer *t = frame_target(st);
    int dark[3], light[3];
    // A fifth darker and a quarter lighter: base 200 gives 160 and 250, and base 240 gives 192 and
    // 255 after the cap.
    for (int k = 0; k < 3; k++)
        dark[k] = 4 * c.base[k] / 5, light[k] = std::min(255, 5 * c.base[k] / 4);
    const double cx = (a.left + a.right) / 2.0, cy = (a.bottom + a.top) / 2.0;
    const double ra = (a.right - a.left) / 2.0, rb = (a.top - a.bottom) / 2.0;
    if (!(ra > 0) || !(rb > 0))
        return;
    const int k_count = st->full_size ? 512 : 64;
    std::vector<double> xs(size_t(k_count) + 1), ds(size_t(k_count) + 1);
    for (int i = 0; i <= k_count; i++)
    {
        const double angle = (1 - double(i) / k_count) * M_PI / 2;
        const double sn = std::sin(angle), cs = std::cos(angle);
        const double g = std::sqrt(ra * ra * sn * sn + rb * rb * cs * cs);
        // A point of the ellipse moved m pixels along its outward normal, with g as the length of
        // that normal. xs is its distance from the centre column and ds its height above the
        // opening's bottom. The table starts at the lowest point, with xs 0 and ds -m, and ends
        // level with the centre, with xs ra + m and ds rb.
        xs[size_t(i)] = ra * cs + m * rb * cs / g;
        ds[size_t(i)] = rb * (1 - sn) - m * ra * sn / g;
    }
    int j = 0;
    for (int32_t r = a.bottom - m; r <= cy; r++)
    {
        const int32_t mirror = a.top + a.bottom - r;
        if (r < 0 || r >= t->height)
            continue;
        const double d = r - a.bottom;
        // Heights rise along the table and from row to row, so j just moves forward. The outer
        // half-width is then interpolated between the two entries round this row.
        while (j + 1 < k_count && ds[size_t(j) + 1] < d)
            j++;
        if (j + 1 >= k_count)
            break;
        const double d0 = ds[size_t(j)], d1 = ds[size_t(j) + 1];
        const double f = d1 > d0 ? (d - d0) / (d1 - d0) : 0;
        const double xo = xs[size_t(j)] + (xs[size_t(j) + 1] - xs[size_t(j)]) * f;
        const int32_t p = round_to_int(cx - xo), q = round_to_int(cx + xo);
        int32_t e0, e1;
        // The opening's half-width at this height is sqrt(qq) * ra. With ra 100, rb 50 and d 10,
        // qq is 1 - 1600 / 2500 = 0.36, which gives 60 columns each side.
        const double qq = 1 - (d - rb) * (d - rb) / (rb * rb);
        // Below the opening there is nothing to leave out, so both edges fall on the centre and
        // the test in the loop skips no column.
        if (d < 0 || qq <= 0)
            e0 = e1 = round_to_int(cx);
        else
            e0 = round_to_int(cx - std::sqrt(qq) * ra), e1 = round_to_int(cx + std::sqrt(qq) * ra);
        if (mirror < 0 || mirror >= t->height || p > q)
            continue;
        for (int32_t k = std::max(p, 0); k <= std::min(q, t->width - 1); k++)
        {
            if (k > e0 && k < e1)
                continue;
            for (int32_t row : {r, mirror})
            {
                // The cosine of the angle to the light at 135 degrees, (y - x) / (sqrt 2 * radius),
                // without the angle itself; the centre counts as angle 0.
                const double x = k - cx, y = row - cy, radius = std::sqrt(x * x + y * y);
                const double cosine = radius > 0 ? (y - x) / (M_SQRT2 * radius) : -M_SQRT1_2;
                const int cc = round_to_int(255 * cosine);
                const bool shaded = y > x;
                int px[3];
                // Towards the upper left the base moves to dark, towards the lower right to light,
                // and along the diagonal between them cc is 0 and the base stays. The two weights
                // add up to 255. At the centre cc is -180, which leans to light.
                for (int n = 0; n < 3; n++)
                    px[n] = shaded ? (c.base[n] * (255 - cc) + dark[n] * cc) / 255
                                   : (c.base[n] * (255 + cc) + light[n] * -cc) / 255;
                paint_frame_pixel(t, k, row, px);
            }
        }
    }
}

// Darkens the part of the oval opening that the mat's thickness shades. The shadow is the mask
// shifted by the thickness to the right and down, so it shows along the upper left edge. It needs
// the mask from cut_oval_opening and does nothing without one.
uint8_t draw_oval_opening_shadow(frame_state *st, int mat, int32_t thickness)
{
    pixel_buffer *t = frame_target(st);
    const pixel_buffer *mask = mat == 0 ? &st->inner_oval_mask : &st->outer_oval_mask;
    if (!has_pixels(mask))
        return 0;
    pixel_buffer shadow{};
    if (alloc_pixel_buffer(&shadow, pixel_type_gray8, mask->width, mask->height, 100.0))
        return 1;
    const int32_t w = mask->width, h = mask->height;
    const bool failed = run_frame_rows(h,
                                       [&](int32_t r)
                                       {
                                           uint8_t *srow = shadow.rows[r];
                                           // Rows count from the bottom, so taking the mask from a
                                           // higher row moves the shadow down.
                                           const int32_t from = r + thickness;
                                           if (from < h)
                                           {
                                               const uint8_t *mrow = mask->rows[from];
                                               for (int32_t k = thickness; k < w; k++)
                                                   srow[k] = mrow[k - thickness];
                                           }
                                           const uint8_t *own = mask->rows[r];
                                           uint8_t *trow = t->rows[r];
                                           for (int32_t k = 0; k < std::min(w, t->width); k++)
                                           {
                                               // The mat's own coverage is taken out, which keeps
                                               // the shadow inside the opening. Under full shadow,
                                               // own 0 gives 255, own 55 gives 200, and own 255
                                               // leaves the mat's pixel as it is.
                                               const int v = srow[k] * (255 - own[k]) / 255;
                                               if (v == 0)
                                                   continue;
                                               uint8_t *p = trow + k * 3;
                                               // At full strength a channel falls to four fifths,
                                               // the same depth as the shadow of a rectangular
                                               // opening.
                                               for (int n = 0; n < 3; n++)
                                                   p[n] = uint8_t(mix8_table(p[n], 4 * p[n] / 5, v));
                                           }
                                       });
    free_pixel_buffer(&shadow);
    return failed ? 1 : 0;
}

} // namespace

// Finishes a mat's edge: bevel mode 2 casts a shadow into the opening, and otherwise a bevel of
// the width from the layout is drawn outside the opening, on the mat already painted there. Zero
// thickness or width leaves the edge bare.
uint8_t draw_mat_bevel(const frame_settings *s, frame_state *st, int mat)
{
    const mat_settings &m = frame_mat(s, mat);
    frame_rect a, b;
    int32_t bevel = 0, thick = 0;
    frame_mat_rects(s, st, mat, &a, &b, &bevel, &thick);
    frame_bevel_colors c;
    // Mode 1 has a bevel colour of its own; otherwise the bevel is shaded from the mat's colour,
    // even where the mat shows a texture.
    const int32_t *bc = m.bevel_color_mode == 1 ? m.bevel_color : m.color;
    c.base[0] = bc[2], c.base[1] = bc[1], c.base[2] = bc[0];
    pixel_buffer *t = frame_target(st);
    if (m.bevel == 2)
    {
        if (thick <= 0)
            return 0;
        if (m.opening == 1)
            return draw_oval_opening_shadow(st, mat, thick);
        // The shadow of the mat's thickness along the opening's left and top.
        const int32_t from = std::max(a.bottom, 0), to = std::min(a.top, t->height);
        return run_frame_rows(to - from,
                              [&](int32_t i)
                              {
                                  const int32_t y = from + i;
                                  uint8_t *row = t->rows[y];
                                  // With the opening from row 100 to 500 and a thickness of 15,
                                  // rows 485 to 499 are darkened across the opening and rows 100
                                  // to 484 in their first 15 columns. A pixel is darkened once, as
                                  // a row takes one branch.
                                  if (y >= std::max(a.top - thick, a.bottom))
                                      darken_frame_span(row, t->width, a.left, a.right);
                                  else
                                      darken_frame_span(row, t->width, a.left, a.left + thick);
                              })
                   ? 1
                   : 0;
    }
    if (bevel <= 0)
        return 0;
    if (m.opening == 1)
    {
        draw_oval_mat_bevel(st, a, bevel, c);
        return 0;
    }
    const int f = std::max({c.base[0], c.base[1], c.base[2]});
    int r = c.base[2], g = c.base[1], bl = c.base[0];
    // The brightest channel sets the level: 120 goes to 90 for the dark side and to 160 for the
    // light one, with 255 as the ceiling. The call changes its arguments, so the base is loaded
    // again before the second one.
    rescale_rgb_level(&r, &g, &bl, f, 3 * f / 4);
    c.dark[0] = bl, c.dark[1] = g, c.dark[2] = r;
    r = c.base[2], g = c.base[1], bl = c.base[0];
    rescale_rgb_level(&r, &g, &bl, f, std::min(255, 4 * f / 3));
    c.light[0] = std::min(bl, 255), c.light[1] = std::min(g, 255), c.light[2] = std::min(r, 255);
    // Below the opening row k (from the outside) is dark left of its diagonal, above it dark up
    // to its diagonal; beside the opening dark on the left, light on the right.
    const int32_t mm = bevel;
    const int32_t from = std::max(a.bottom - mm, 0), to = std::min(a.top + mm, t->height);
    return run_frame_rows(to - from,
                          [&](int32_t i)
                          {
                              const int32_t y = from + i;
                              uint8_t *row = t->rows[y];
                              const int32_t width = t->width;
                              if (y < a.bottom)
                              {
                                  // The split moves right by one column per row, which forms the
                                  // mitred corner. With the left edge at 50, the bottom at 40 and
                                  // a width of 10, row 33 has k = 3 and split 43: columns 40 to 42
                                  // are dark and the rest light.
                                  const int32_t k = y - (a.bottom - mm), split = a.left - mm + k;
                                  paint_frame_span(row, width, a.left - mm, split, c.dark);
                                  paint_frame_span(row, width, std::max(split, a.left - mm), a.right + mm, c.light);
                              }
                              else if (y >= a.top)
                              {
                                  // Here k counts down from the outer edge. With the top at 200
                                  // and a width of 10, row 205 has k = 4, so the last 4 columns
                                  // are light.
                                  const int32_t k = a.top + mm - 1 - y, split = a.right + mm - k;
                                  paint_frame_span(row, width, a.left - mm, split, c.dark);
                                  paint_frame_span(row, width, std::max(split, a.left - mm), a.right + mm, c.light);
                              }
                              else
                              {
                                  paint_frame_span(row, width, a.left - mm, a.left, c.dark);
                                  paint_frame_span(row, width, a.right, a.right + mm, c.light);
                              }
                          })
               ? 1
               : 0;
}
