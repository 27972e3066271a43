// Rendering of the Text transformation: the anchor from the location, the reference point of
// the block from the alignment and offset, the output type from the colours drawn, then the
// custom box and the block blended in the output's own samples.
#include "transformations/overlays/text_rendering.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controls/text_settings.h"
#include "foundation/pixel_math.h"
#include "image/color_models.h"
#include "image/image_record.h"
#include "image/pixel_buffer.h"
#include "image/pixel_buffer_holder.h"
#include "image/pixel_convert.h"
#include "image/pixel_primitives.h"
#include "image/strip_runner.h"
#include "transformations/overlays/styled_text.h"
#include "transformations/overlays/text_raster.h"

namespace
{

// Three equal components need no RGB samples. render_text_image uses this to decide whether a gray
// output has to widen to colour, and copying the condition elsewhere would let the two decisions
// drift apart.
bool is_gray_rgb(const int32_t *c)
{
    return c[0] == c[1] && c[1] == c[2];
}

// The block point that lands on the anchor; corners lower left, lower right, upper right, upper
// left.
void text_reference_point(const text_transformation_settings *s, const int *k, int *rx, int *ry)
{
    // The offset runs along the block's own axes, so it turns with the text. At angle 0, c is 1
    // and sn is 0: alignment 1 gives rx = left edge - a, and since the block is later placed at ax
    // - rx, its left edge lands a pixels to the right of the anchor. Corner alignments apply the
    // offset along both axes.
    const double a = s->offset, phi = -s->angle * M_PI / 180.0, c = std::cos(phi), sn = std::sin(phi);
    // k holds four x, y pairs in the order lower left, lower right, upper right, upper left,
    // already turned by the angle. Sides are therefore taken as midpoints of two corners and the
    // centre as the mean of four.
    const int x0 = k[0], y0 = k[1], x1 = k[2], y1 = k[3], x2 = k[4], y2 = k[5], x3 = k[6], y3 = k[7];
    switch (s->alignment)
    {
    case 0: *rx = (x0 + x1 + x2 + x3) / 4, *ry = (y0 + y1 + y2 + y3) / 4; break;
    case 1: *rx = (x0 + x3) / 2 - round_to_int(a * c), *ry = (y0 + y3) / 2 - round_to_int(-a * sn); break;
    case 2: *rx = (x1 + x2) / 2 + round_to_int(a * c), *ry = (y1 + y2) / 2 + round_to_int(-a * sn); break;
    case 3: *rx = (x2 + x3) / 2 + round_to_int(a * sn), *ry = (y2 + y3) / 2 + round_to_int(a * c); break;
    case 4: *rx = (x0 + x1) / 2 - round_to_int(a * sn), *ry = (y0 + y1) / 2 - round_to_int(a * c); break;
    case 5: *rx = x0 - round_to_int(a * (sn + c)), *ry = y0 - round_to_int(a * (c - sn)); break;
    case 6: *rx = x3 + round_to_int(a * (sn - c)), *ry = y3 + round_to_int(a * (c + sn)); break;
    case 7: *rx = x1 - round_to_int(a * (sn - c)), *ry = y1 - round_to_int(a * (c + sn)); break;
    case 8: *rx = x2 + round_to_int(a * (sn + c)), *ry = y2 + round_to_int(a * (c - sn)); break;
    default: *rx = *ry = s->outline_width; break;
    }
}

// One output pixel towards colour (r, g, b) by w of 255.
template<typename T, int channels>
inline void blend_text_pixel(T *p, int r, int g, int b, int w)
{
    // Buffers keep blue first, so b goes to p[0] and r to p[2]. A one-channel output takes the
    // luma of the colour instead.
    if constexpr (sizeof(T) == 1)
    {
        if constexpr (channels == 1)
            p[0] = T(mix8_table(p[0], get_luma8(r, g, b), w));
        else
        {
            p[0] = T(mix8_table(p[0], b, w));
            p[1] = T(mix8_table(p[1], g, w));
            p[2] = T(mix8_table(p[2], r, w));
        }
    }
    else
    {
        // Colours are stored as 0..255, and 257 stretches them over the full 16-bit range: 255 x
        // 257 = 65535, 128 x 257 = 32896. The weight w stays on its 0..255 scale in both depths.
        if constexpr (channels == 1)
            p[0] = T(mix8(p[0], 257 * get_luma8(r, g, b), w));
        else
        {
            p[0] = T(mix8(p[0], 257 * b, w));
            p[1] = T(mix8(p[1], 257 * g, w));
            p[2] = T(mix8(p[2], 257 * r, w));
        }
    }
}

// The custom box and the block over the output, a band of output rows at a time.
struct text_layers_job
{
    const text_transformation_settings *s;
    const pixel_buffer *block, *alpha; // either may be empty
    pixel_buffer *out;
    int left, bottom;   // of the block on the output
    int X0, X1, Y0, Y1; // the custom box, inclusive; empty without one
};

template<typename T, int channels>
void draw_custom_box_row(const text_layers_job &job, int y)
{
    const text_transformation_settings *s = job.s;
    const int W = job.out->width, ow = s->outline_width;
    const int *bg = s->bg_color, *line = s->outline_color;
    T *row = reinterpret_cast<T *>(job.out->rows[y]);
    // The outline lies inside the box and takes outline_width rows at either end. With Y0 = 10, Y1
    // = 50 and a width of 3, rows 10 to 12 and 48 to 50 count as edge; with a width of 0 no row
    // does.
    const bool edge_row = y < job.Y0 + ow || y > job.Y1 - ow;
    // The box may reach past the output, so the columns are clipped here, while the edge test
    // below still uses the unclipped X0 and X1. An edge lying outside the output is then not
    // redrawn at the border.
    for (int x = std::max(job.X0, 0); x <= std::min(job.X1, W - 1); x++)
    {
        const int *c = edge_row || x < job.X0 + ow || x > job.X1 - ow ? line : bg;
        // Outline and fill share bg_opacity, so an opacity of 0 leaves the whole box invisible,
        // its outline included.
        blend_text_pixel<T, channels>(row + channels * x, c[0], c[1], c[2], s->bg_opacity);
    }
}

template<typename T, int channels>
void blend_text_block_row(const text_layers_job &job, int y)
{
    // Output row y shows block row e. The visited rows cover the box as well as the block, so rows
    // outside the block do occur and are skipped.
    const int e = y - job.bottom;
    if (e < 0 || e >= job.block->height)
        return;
    // These are block columns, clipped to the output. With left = -5 the loop starts at column 5;
    // with left = 90, a block 20 wide and an output 100 wide, it ends before column 10.
    const int x_first = std::max(0, -job.left), x_last = std::min(job.block->width, job.out->width - job.left);
    // Both buffers are indexed with the same row and column, so a block with pixels needs an alpha
    // buffer that covers its full size. The block has three 8-bit samples per pixel whatever the
    // output type is.
    const uint8_t *src = job.block->rows[e], *a = job.alpha->rows[e];
    T *row = reinterpret_cast<T *>(job.out->rows[y]) + channels * job.left;
    for (int i = x_first; i < x_last; i++)
        if (a[i])
            blend_text_pixel<T, channels>(row + channels * i, src[3 * i + 2], src[3 * i + 1], src[3 * i], a[i]);
}

// Rows first..last of the output: the box first, then the block over it.
template<typename T, int channels>
uint8_t text_layer_rows(progress_state *progress, int32_t first, int32_t last, void *data)
{
    // The job is read but not changed here, and a call writes no rows but first..last, so bands
    // running side by side do not touch each other's samples.
    const text_layers_job &job = *static_cast<const text_layers_job *>(data);
    for (int y = first; y <= last; y++)
    {
        if (y >= job.Y0 && y <= job.Y1)
            draw_custom_box_row<T, channels>(job, y);
        if (has_pixels(job.block))
            blend_text_block_row<T, channels>(job, y);
        // A nonzero result from the progress step ends the band early and is handed back, which
        // draw_text_layers reports as a failure.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// Only the output rows the box or the block reach are visited.
bool draw_text_layers(const text_transformation_settings *s, uint32_t type, const pixel_buffer *block,
                      const pixel_buffer *alpha, pixel_buffer *out, int left, int bottom)
{
    // The box starts as 0..-1, a range no row can fall in. Shifting both ends by low further down
    // keeps it empty, so a job without a custom box needs no flag.
    text_layers_job job{s, block, alpha, out, left, bottom, 0, -1, 0, -1};
    // Starting with low above high makes the two range updates below work in either combination,
    // and leaves the range empty when there is neither a box nor a block.
    int64_t low = INT64_MAX, high = -1;
    if (s->bg_margins == -1)
    {
        const int W = out->width, H = out->height;
        // The two corners of the box may be given in either order. Fractions refer to the last
        // column and row: with W = 201, 0.25 gives column 50 and 1.0 gives column 200.
        const double lx = std::min(s->cx0, s->cx1), hx = std::max(s->cx0, s->cx1);
        const double ly = std::min(s->cy0, s->cy1), hy = std::max(s->cy0, s->cy1);
        job.X0 = round_to_int((W - 1) * lx), job.X1 = round_to_int((W - 1) * hx);
        job.Y0 = round_to_int((H - 1) * ly), job.Y1 = round_to_int((H - 1) * hy);
        low = job.Y0, high = job.Y1;
    }
    if (has_pixels(block))
        low = std::min<int64_t>(low, bottom), high = std::max<int64_t>(high, int64_t(bottom) + block->height - 1);
    // Clipping to the output can leave nothing, for example when the block lies wholly above the
    // image. That counts as success with nothing drawn, hence the false below.
    low = std::max<int64_t>(low, 0), high = std::min<int64_t>(high, out->height - 1);
    if (low > high)
        return false;
    // The callbacks count rows from the first one reached.
    pixel_buffer window = *out;
    // The window shares the row pointers and samples of out; just its row table start and height
    // differ. With the box on rows 20 to 39 and a block of 20 rows at bottom 30, low is 20 and the
    // height 30, so the box becomes 0 to 19 and bottom 10. The three job values must move by the
    // same low, or the layers shift against the image.
    window.rows = out->rows + low;
    window.height = int32_t(high - low + 1);
    job.out = &window;
    job.Y0 -= int(low), job.Y1 -= int(low), job.bottom -= int(low);
    rows_callback rows;
    switch (type)
    {
    case pixel_type_gray8: rows = text_layer_rows<uint8_t, 1>; break;
    case pixel_type_rgb24: rows = text_layer_rows<uint8_t, 3>; break;
    case pixel_type_gray16: rows = text_layer_rows<uint16_t, 1>; break;
    // Reached for rgb48, since render_text_image has already refused types outside gray8..rgb48.
    default: rows = text_layer_rows<uint16_t, 3>; break;
    }
    return run_rows(get_processor_count(), rows, nullptr, window.width, window.height, window.height, true, false,
                    false, &job) != 0;
}

// Returns true so that a caller can store the reason and fail in one return statement. A target
// without an error_text buffer still fails, just without the reason.
bool fail_text(const text_render_target *target, const char16_t *why)
{
    if (target->error_text)
        copy_text_limited(target->error_text, why, image_text_size - 1);
    return true;
}

// The record carries the whole text array, so it lives on the heap instead of the stack. It comes
// zeroed from calloc and must go back through std::free; record is null when memory runs out,
// which users have to test first.
struct text_record_holder
{
    std::unique_ptr<text_settings, decltype(&std::free)> record{
        static_cast<text_settings *>(std::calloc(1, sizeof(text_settings))), &std::free};
};

} // namespace

// location and border_width are not passed on, because they fix just the anchor, and
// render_text_image works that out itself. The terminators are written explicitly, since the
// arrays are copied as raw memory.
void fill_text_record(const text_transformation_settings *s, const image *macro_image, text_settings *t)
{
    t->macro_image = const_cast<image *>(macro_image);
    std::memcpy(t->text, s->text, sizeof t->text);
    t->text[text_settings_max_text] = 0;
    t->bold = s->bold;
    t->italic = s->italic;
    t->shadow_on = s->isdropshadow;
    t->shadow = s->dropshadow;
    std::memcpy(t->font, s->font_name, sizeof t->font);
    t->font[text_settings_max_font] = 0;
    t->size = s->font_size;
    t->line_spacing = s->leading;
    t->placement = s->alignment;
    t->multiline_alignment = s->text_alignment;
    t->x = s->ax;
    t->y = s->ay;
    t->offset = s->offset;
    t->angle = s->angle;
    t->text_opacity = s->text_opacity;
    t->outline_width = s->outline_width;
    for (int i = 0; i < 3; i++)
    {
        t->text_color[i] = s->text_color[i];
        t->background_color[i] = s->bg_color[i];
        t->outline_color[i] = s->outline_color[i];
    }
    // The custom box is drawn on the output itself: the block then has none.
    t->background_opacity = s->bg_margins == -1 ? 0 : s->bg_opacity;
    // The -1 that selects the custom box must not reach the block renderer as a margin width, so
    // it is replaced by 0 here.
    t->margins = s->bg_margins == -1 ? 0 : s->bg_margins;
    t->reserved = 0;
}

// The block is drawn before the output is touched, so a font that fails leaves the output as it
// was. After that the output type is settled, the input copied or widened, and the layers blended
// on top.
bool render_text_image(const text_transformation_settings *s, const text_render_target *target)
{
    const pixel_buffer *in = target->working_input;
    pixel_buffer *out = target->output;
    const pixel_buffer *sized = in ? in : out;
    if (!has_pixels(sized))
        return fail_text(target, u"Illegal input image type");
    const int W = sized->width, H = sized->height;
    int ax, ay;
    switch (s->location)
    {
    // Half the border puts the anchor in the middle of the band. With H = 100 and a border of 40,
    // Bottom Center gives row 20 and Top Center row 79, counted from the bottom.
    case 1: ax = (W - 1) / 2, ay = s->border_width / 2; break;
    case 2: ax = (W - 1) / 2, ay = H - s->border_width / 2 - 1; break;
    default: ax = round_to_int((W - 1) * s->ax), ay = round_to_int((H - 1) * s->ay); break;
    }

    text_record_holder holder;
    if (!holder.record)
        return fail_text(target, u"Text - out of memory");
    fill_text_record(s, target->macro_image, holder.record.get());
    pixel_buffer_holder block, alpha;
    int k[8];
    const char16_t *why = nullptr;
    if (render_styled_text(&block.b, &alpha.b, holder.record.get(), &k[0], &k[1], &k[2], &k[3], &k[4], &k[5], &k[6],
                           &k[7], &why))
        return fail_text(target,
                         (u"The text could not be drawn: " + std::u16string(why ? why : u"out of memory")).c_str());
    int rx, ry;
    text_reference_point(s, k, &rx, &ry);

    uint32_t type = (in ? in : out)->type;
    if (type == pixel_type_bilevel)
        type = pixel_type_gray8;
    // A range test that relies on gray8 being the lowest and rgb48 the highest of the sample types
    // drawn here. Adding a type between them would send it into the rgb48 branch of
    // draw_text_layers.
    if (type < pixel_type_gray8 || type > pixel_type_rgb48)
        return fail_text(target, u"Illegal input image type");
    if (in)
    {
        // A colour counts when it can show: text and background need an opacity above 0, the
        // shadow must be on. The outline colour counts whatever its width. Without an input this
        // step is skipped, and coloured text on a gray output is blended by its luma.
        const bool colored = (s->text_opacity > 0 && !is_gray_rgb(s->text_color)) ||
                             (s->bg_opacity > 0 && !is_gray_rgb(s->bg_color)) || !is_gray_rgb(s->outline_color) ||
                             (s->isdropshadow && !(s->dropshadow.r == s->dropshadow.g && s->dropshadow.g == s->dropshadow.b));
        if (colored && type == pixel_type_gray8)
            type = pixel_type_rgb24;
        if (colored && type == pixel_type_gray16)
            type = pixel_type_rgb48;
        bool failed;
        // Widening happens within one depth, gray8 to rgb24 or gray16 to rgb48. A bilevel input
        // matches none of the branches and fails, which is why it has to be promoted before it
        // gets here.
        if (type == in->type)
            failed = copy_pixel_buffer(in, out);
        else if (in->type == pixel_type_gray8 && type == pixel_type_rgb24)
            failed = convert_gray8_to_rgb24(in, out);
        else if (in->type == pixel_type_gray16 && type == pixel_type_rgb48)
            failed = convert_gray16_to_rgb48(in, out);
        else
            failed = true;
        if (failed)
            return fail_text(target, u"Text - out of memory");
    }
    // Subtracting the reference point puts that block point on the anchor: with ax = 50 and rx =
    // 30 the block starts at column 20, and its column 30 falls on 50.
    if (draw_text_layers(s, type, &block.b, &alpha.b, out, ax - rx, ay - ry))
        return fail_text(target, u"Text - stopped");
    return false;
}

bool render_text_settings(const image *macro_image, const pixel_buffer *input, pixel_buffer *output,
                          const text_settings *t, int *width, int *height)
{
    // Zeroed memory matters here: location stays 0, so the anchor is taken from ax and ay, and
    // border_width and the custom box corners need no values of their own.
    std::unique_ptr<text_transformation_settings, decltype(&std::free)> s(
        static_cast<text_transformation_settings *>(std::calloc(1, sizeof(text_transformation_settings))), &std::free);
    if (!s)
        return true;
    std::memcpy(s->text, t->text, sizeof s->text);
    std::memcpy(s->font_name, t->font, sizeof s->font_name);
    s->bold = t->bold;
    s->italic = t->italic;
    s->isdropshadow = t->shadow_on;
    s->dropshadow = t->shadow;
    s->text_opacity = t->text_opacity;
    s->font_size = t->size;
    s->leading = t->line_spacing;
    // The assignments mirror fill_text_record, which turns these settings back into a
    // text_settings record. A field added to one must be added to the other, or it is lost on the
    // way through.
    s->alignment = t->placement;
    s->text_alignment = t->multiline_alignment;
    s->offset = t->offset;
    s->ax = t->x;
    s->ay = t->y;
    s->angle = t->angle;
    s->bg_opacity = t->background_opacity;
    s->bg_margins = t->margins;
    s->outline_width = t->outline_width;
    for (int i = 0; i < 3; i++)
    {
        s->text_color[i] = t->text_color[i];
        s->bg_color[i] = t->background_color[i];
        s->outline_color[i] = t->outline_color[i];
    }
    const text_render_target target{macro_image, input, output, nullptr};
    const bool failed = render_text_image(s.get(), &target);
    // The size is measured from the record itself and does not depend on whether the drawing
    // worked.
    measure_text_settings(macro_image, t, width, height);
    return failed;
}

void measure_text_settings(const image *macro_image, const text_settings *t, int *width, int *height)
{
    text_record_holder holder;
    *width = *height = 0;
    if (!holder.record)
        return;
    // A private copy, because the macro image has to be set and the caller's record is const. When
    // the copy or the raster fails, the size stays 0 x 0.
    std::memcpy(holder.record.get(), t, sizeof(text_settings));
    holder.record->macro_image = const_cast<image *>(macro_image);
    pixel_buffer_holder bilevel;
    int x0, y0, x1, y1;
    if (rasterize_styled_text(holder.record.get(), true, &bilevel.b, &x0, &y0, &x1, &y1))
        return;
    *width = (x1 - x0 + 4) / 4;
    *height = (y1 - y0 + 4) / 4;
    if (t->shadow_on)
    {
        // The shadow shifts by v pixels along its angle, and the text grows by the size of that
        // shift in either direction. A size of 50, an offset of 10 and an angle of 90 give v = 50
        // x 2 x 10 x 0.01 = 10, so 10 is added to the width and 0 to the height.
        const double v = t->size * 2 * t->shadow.offset * 0.01, theta = t->shadow.angle * M_PI / 180.0;
        *width += std::abs(round_to_int(std::sin(theta) * v));
        *height += std::abs(round_to_int(std::cos(theta) * v));
    }
}
