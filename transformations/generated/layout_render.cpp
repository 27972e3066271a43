// The layout's pixels: the full page (background, then each panel's image or colour, text and
// border in stacking order) and the window's reduced preview built from per-panel caches.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/text_macros.h"
#include "foundation/pixel_math.h"
#include "foundation/strings.h"
#include "image/image_record.h"
#include "image/image_tree.h"
#include "image/orientation.h"
#include "image/output_buffers.h"
#include "image/pixel_buffer_holder.h"
#include "image/pixel_color.h"
#include "image/pixel_convert.h"
#include "image/pixel_primitives.h"
#include "image/rect_copy.h"
#include "image/strip_runner.h"
#include "image/resample.h"
#include "transformations/generated/layout.h"
#include "transformations/overlays/text_raster.h"

namespace
{

bool layout_is_color(uint32_t t)
{
    return t == pixel_type_rgb24 || t == pixel_type_rgb48;
}

bool layout_is_wide(uint32_t t)
{
    return t == pixel_type_gray16 || t == pixel_type_rgb48;
}

// True for a colour that a gray page cannot show: (80, 80, 80) gives false, (80, 80, 81) true.
bool layout_differs(const int32_t *c)
{
    return c[0] != c[1] || c[1] != c[2];
}

int layout_8_to_16(int v)
{
    // Multiplying by 257 repeats the byte in both halves, so 0 stays 0, 255 becomes 65535 and 128
    // becomes 32896.
    return v * 257;
}

int layout_16_to_8(int v)
{
    // Rounds to the nearest and undoes layout_8_to_16: 32896 gives 128 again. The largest product,
    // 65535 * 255, still fits in an int.
    return (v * 255 + 32767) / 65535;
}

// dst becomes src (types 1..5) in the given output type (2..5); true when memory runs out or
// src cannot be drawn.
bool convert_to_layout_type(const pixel_buffer *src, uint32_t type, pixel_buffer *dst)
{
    // Types outside bilevel to rgb48, such as floating-point pixels, are refused before dst is
    // allocated. Callers see the same true as for lack of memory.
    if (src->type < pixel_type_bilevel || src->type > pixel_type_rgb48)
        return true;
    if (alloc_pixel_buffer(dst, type, src->width, src->height, src->resolution))
        return true;
    const bool wide = layout_is_wide(type), colour = layout_is_color(type);
    const int channels = colour ? 3 : 1;
    const int full = wide ? 65535 : 255;
    for (int32_t y = 0; y < src->height; y++)
    {
        const uint8_t *s8 = src->rows[y];
        // The same row is viewed both as bytes and as 16-bit samples; the source type decides
        // which view is read and the output type which one is written.
        const uint16_t *s16 = reinterpret_cast<const uint16_t *>(src->rows[y]);
        uint8_t *d8 = dst->rows[y];
        uint16_t *d16 = reinterpret_cast<uint16_t *>(dst->rows[y]);
        for (int32_t x = 0; x < src->width; x++)
        {
            int v[3];
            switch (src->type)
            {
            // Bits run from the highest down: pixel 10 is in byte 1, shifted right by 5. A set bit
            // becomes full white in the output's depth.
            case pixel_type_bilevel: v[0] = v[1] = v[2] = (s8[x >> 3] >> (7 - (x & 7))) & 1 ? full : 0; break;
            case pixel_type_gray8: v[0] = v[1] = v[2] = wide ? layout_8_to_16(s8[x]) : s8[x]; break;
            case pixel_type_rgb24:
                for (int c = 0; c < 3; c++)
                    v[c] = wide ? layout_8_to_16(s8[3 * x + c]) : s8[3 * x + c];
                break;
            case pixel_type_gray16: v[0] = v[1] = v[2] = wide ? s16[x] : layout_16_to_8(s16[x]); break;
            // The range check at the top leaves just rgb48 for this case.
            default:
                for (int c = 0; c < 3; c++)
                    v[c] = wide ? s16[3 * x + c] : layout_16_to_8(s16[3 * x + c]);
                break;
            }
            // Gray outputs take the red sample (the colour's third byte).
            for (int c = 0; c < channels; c++)
            {
                const int value = channels == 1 ? (src->type == pixel_type_rgb24 || src->type == pixel_type_rgb48 ? v[2] : v[0]) : v[c];
                if (wide)
                    d16[channels * x + c] = uint16_t(value);
                else
                    d8[channels * x + c] = uint8_t(value);
            }
        }
    }
    return false;
}

// One output row's span x0..x1 mixed toward src (the same type, its column x - sx0) or a
// colour by the weights (null: a everywhere).
template<typename T, int channels>
void mix_layout_span(T *out, const T *src, const int *colour, const uint8_t *weights, int a, int x0, int x1)
{
    // Both ends are included. out is indexed by the page column, while src and weights start at
    // x0, so callers hand in pointers to the first pixel of the span.
    for (int x = x0; x <= x1; x++)
    {
        const int w = weights ? weights[x - x0] : a;
        for (int c = 0; c < channels; c++)
        {
            const int v = src ? src[(x - x0) * channels + c] : colour[c];
            T &dst = out[x * channels + c];
            if constexpr (sizeof(T) == 1)
                dst = T(w == 255 ? v : mix8_table(dst, v, w));
            else
                dst = T(w == 255 ? v : mix8(dst, v, w));
        }
    }
}

// The settings hold red, green, blue and the pixels blue, green, red, so (255, 128, 0) becomes 0,
// 128, 255, or 0, 32896, 65535 in 16 bits. Gray takes the red value. Bits above the low eight are
// dropped.
void layout_colour_in_type(const int32_t *rgb, uint32_t type, int *out)
{
    const bool wide = layout_is_wide(type);
    if (layout_is_color(type))
        for (int c = 0; c < 3; c++) // blue, green, red
            out[c] = wide ? layout_8_to_16(rgb[2 - c] & 255) : rgb[2 - c] & 255;
    else
        out[0] = wide ? layout_8_to_16(rgb[0] & 255) : rgb[0] & 255;
}

// src must already be in out's type, as its bytes are reinterpreted and not converted. With src
// null the colour is used, and with weights null the single weight a.
void mix_layout_row(pixel_buffer *out, int y, const uint8_t *src, const int *colour, const uint8_t *weights, int a,
                    int x0, int x1)
{
    switch (out->type)
    {
    case pixel_type_gray8: mix_layout_span<uint8_t, 1>(out->rows[y], src, colour, weights, a, x0, x1); break;
    case pixel_type_rgb24: mix_layout_span<uint8_t, 3>(out->rows[y], src, colour, weights, a, x0, x1); break;
    case pixel_type_gray16:
        mix_layout_span<uint16_t, 1>(reinterpret_cast<uint16_t *>(out->rows[y]),
                                     reinterpret_cast<const uint16_t *>(src), colour, weights, a, x0, x1);
        break;
    default:
        mix_layout_span<uint16_t, 3>(reinterpret_cast<uint16_t *>(out->rows[y]),
                                     reinterpret_cast<const uint16_t *>(src), colour, weights, a, x0, x1);
        break;
    }
}

// Replaces the buffer by its turned copy; a quarter turn exchanges width and height. Values other
// than 0, 1 and 2 give a half turn, so callers check the 0..3 range first.
bool turn_layout_buffer(pixel_buffer *b, int orientation)
{
    if (orientation == 0)
        return false;
    pixel_buffer_holder turned;
    const bool failed = orientation == 1   ? rotate_pixel_buffer_90_cw(b, &turned.b)
                        : orientation == 2 ? rotate_pixel_buffer_90_ccw(b, &turned.b)
                                           : rotate_pixel_buffer_180(b, &turned.b);
    if (failed)
        return true;
    std::swap(*b, turned.b);
    return false;
}

// out becomes a separate gray8 buffer even when the mask has that type already, so later steps may
// change it without touching the mask. A bilevel mask becomes 0 and 255, and a colour mask gives
// its red sample.
bool layout_mask8(const pixel_buffer *mask, pixel_buffer *out)
{
    if (mask->type == pixel_type_gray8)
        return crop_pixel_buffer(mask, 0, 0, mask->width - 1, mask->height - 1, out);
    if (mask->type == pixel_type_gray16)
        return convert_gray16_to_gray8(mask, out);
    return convert_to_layout_type(mask, pixel_type_gray8, out);
}

// The weight of each pixel: a where the mask is black, b where white.
int layout_weight(int a, int b, int m)
{
    return mix8_table(a, b, m);
}

// Corners in inches become inclusive page pixels, rows counted from the bottom. At 300 dpi an edge
// at 8.5 inches rounds to 2550 and is clamped to 2549 on a page 2550 wide.
void layout_rect(const layout_settings *s, const layout_panel *p, int *x0, int *y0, int *x1, int *y1)
{
    *x0 = std::clamp(round_to_int(p->dx0 * s->dpi), 0, s->nx - 1);
    *y0 = std::clamp(round_to_int(p->dy0 * s->dpi), 0, s->ny - 1);
    *x1 = std::clamp(round_to_int(p->dx1 * s->dpi), 0, s->nx - 1);
    *y1 = std::clamp(round_to_int(p->dy1 * s->dpi), 0, s->ny - 1);
}

// Rows of the page repeat the tile from the lower left: each row is the tile's row y mod its
// height, copied across in whole tile widths.
uint8_t tile_layout_rows(progress_state *progress, const pixel_buffer *tile, pixel_buffer *out, int32_t first,
                         int32_t last, void *)
{
    const size_t pixel = size_t(get_pixel_size(out->type));
    const size_t tile_bytes = size_t(tile->width) * pixel, row_bytes = size_t(out->width) * pixel;
    for (int32_t y = first; y <= last; y++)
    {
        // The source row depends on y alone, so strips can be filled in any order and by several
        // threads without a seam.
        const uint8_t *src = tile->rows[y % tile->height];
        uint8_t *dst = out->rows[y];
        // The last copy is cut at the page's edge: a row of 1000 bytes and a tile of 300 are
        // copied as 300, 300, 300 and 100.
        for (size_t done = 0; done < row_bytes; done += tile_bytes)
            std::memcpy(dst + done, src, std::min(tile_bytes, row_bytes - done));
        if (progress)
            if (uint8_t stop = step_progress(progress))
                return stop;
    }
    return 0;
}

// The page spreads its rows over the worker threads; the window's preview stays on the calling
// thread, whose progress window would let the window's messages in during the drawing.
bool tile_layout_background(const pixel_buffer *tile, pixel_buffer *out, bool threaded = true)
{
    if (!threaded)
        return tile_layout_rows(nullptr, tile, out, 0, out->height - 1, nullptr) != 0;
    return run_strips(tile_layout_rows, u"Layout", tile, out, nullptr, 1) != 0;
}

// One row of the page in the background colour; the others are copies of it.
bool fill_layout_background(const int32_t *rgb, pixel_buffer *out, bool threaded = true)
{
    int colour[3];
    layout_colour_in_type(rgb, out->type, colour);
    pixel_buffer_holder row;
    // A tile as wide as the page and one row high makes y % height zero throughout, so the tiling
    // code also does the plain fill.
    if (alloc_pixel_buffer(&row.b, out->type, out->width, 1, out->resolution))
        return true;
    // A weight of 255 replaces the pixels outright, so the new row's former contents do not
    // matter.
    mix_layout_row(&row.b, 0, nullptr, colour, nullptr, 255, 0, out->width - 1);
    return tile_layout_background(&row.b, out, threaded);
}

// The panel's text coverage at the page's resolution, turned; true when it cannot be made.
bool make_layout_text_coverage(layout_state *state, int panel, pixel_buffer *coverage)
{
    const layout_settings *s = state->s;
    const layout_panel *p = &s->panels[panel];
    LOGFONTW font{};
    // The text is drawn at four times the page's resolution and reduced by four below, which turns
    // bilevel pixels into soft edges. 12 points at 300 dpi give a height of 200, or 50 page
    // pixels.
    font.lfHeight = round_to_int(s->dpi * 4 * p->fontsize / 72);
    font.lfWeight = p->bold ? 700 : 400;
    font.lfItalic = p->italic ? 1 : 0;
    font.lfCharSet = DEFAULT_CHARSET;
    // lfFaceName holds 32 characters, so 31 are copied and the zero from the initialisation ends
    // the name.
    for (int i = 0; i < 31 && p->font_name[i]; i++)
        font.lfFaceName[i] = p->font_name[i];
    const size_t length = std::char_traits<char16_t>::length(p->text);
    // The extra 2001 characters leave room for macros that expand to more than they take up in the
    // text.
    std::vector<char16_t> expanded(length + 2001, 0);
    // Input 0 is the background, so the panel's own image is at panel + 1. Macros are expanded
    // from that image; without one the text is drawn as typed.
    image *source = state->img && state->img->input_count > panel + 1 && state->img->inputs[panel + 1]
                        ? get_effective_image(state->img->inputs[panel + 1])
                        : nullptr;
    if (source)
        expand_text_macros(source, p->text, expanded.data(), expanded.size());
    else
        copy_text(p->text, expanded.data(), expanded.size() - 1);
    expanded.back() = 0;
    pixel_buffer_holder bits;
    int bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
    // alignment % 3 is the horizontal part: left, centre or right. The panel's own alignment is
    // used here because the lines are set before the turn; the placement on the page takes the
    // turned one from layout_text_alignment.
    if (rasterize_text(expanded.data(), p->alignment % 3, &bits.b, &font, p->linespacing, &bx0, &by0, &bx1, &by1))
        return true;
    if (downsample_bilevel_coverage(&bits.b, coverage, 4, bx0, by0, bx1, by1))
        return true;
    return turn_layout_buffer(coverage, p->orientation);
}

// Null or empty text, an orientation outside 0..3 and a font size of zero or less draw nothing.
// Both renderers ask this before they make the coverage, which reads p->text unchecked.
bool layout_text_drawable(const layout_panel *p)
{
    return p->text && p->text[0] && p->orientation >= 0 && p->orientation <= 3 && p->fontsize > 0;
}

} // namespace

// Alignments count 0 to 8 from the top left, row by row. The table says where a place ends up
// after the turn: with a clockwise quarter turn the top left (0) becomes the top right (2). Values
// out of range are clamped to the table.
int layout_text_alignment(int orientation, int alignment)
{
    static const int table[4][9] = {{0, 1, 2, 3, 4, 5, 6, 7, 8},
                                    {2, 5, 8, 1, 4, 7, 0, 3, 6},
                                    {6, 3, 0, 7, 4, 1, 8, 5, 2},
                                    {8, 7, 6, 5, 4, 3, 2, 1, 0}};
    return table[std::clamp(orientation, 0, 3)][std::clamp(alignment, 0, 8)];
}

// The background sets the starting type and the panels can only add colour or depth to it. The
// result is the page's pixel type, or -1 after an error text when the background input has no
// usable pixels.
int get_layout_output_type(layout_state *state)
{
    const layout_settings *s = state->s;
    int type = 0;
    if (const pixel_buffer *bg = layout_panel_input(state, -1))
    {
        if (bg->type == pixel_type_bilevel || bg->type == pixel_type_gray8)
            type = 2;
        else if (bg->type >= pixel_type_rgb24 && bg->type <= pixel_type_rgb48)
            type = int(bg->type);
    }
    else if (state->img && state->img->input_count > 0 && state->img->inputs && state->img->inputs[0])
        type = 0; // an input without pixels
    else
        type = layout_differs(s->bg_color) ? 3 : 2;
    if (type == 0)
    {
        if (state->img)
            copy_text_limited(state->img->error_text, u"Illegal input image type", image_text_size - 1);
        return -1;
    }
    bool colour = type == 3 || type == 5, wide = type == 4 || type == 5;
    for (int i = 0; i < s->nobjects; i++)
    {
        const layout_panel *p = &s->panels[i];
        // Text and border count for transparent panels too, since these still draw them. A
        // border's colour matters only when the border has a width.
        bool own_colour = (p->text && layout_differs(p->text_color)) ||
                          (p->borderwidth > 0 && layout_differs(p->border_color));
        if (p->bgtype == 0)
        {
            if (const pixel_buffer *in = layout_panel_input(state, i))
            {
                // With an image the panel's own colour is not drawn and does not count.
                own_colour = own_colour || in->type == pixel_type_rgb24 || in->type == pixel_type_rgb48;
                wide = wide || in->type == pixel_type_rgb48 || in->type == pixel_type_gray16;
            }
            else
                own_colour = own_colour || layout_differs(p->object_color);
        }
        colour = colour || own_colour;
    }
    // Colour and depth are collected separately: a gray8 background with an rgb24 panel and a
    // gray16 panel gives 5, though no input has that type.
    return colour ? (wide ? 5 : 3) : (wide ? 4 : 2);
}

bool crop_pixel_buffer(const pixel_buffer *src, int x0, int y0, int x1, int y1, pixel_buffer *dst)
{
    // The corners are clamped into the image and then ordered, so swapped corners give the same
    // area. They are inclusive, and the smallest result is one pixel; src must not be empty.
    x0 = std::clamp(x0, 0, src->width - 1), x1 = std::clamp(x1, 0, src->width - 1);
    y0 = std::clamp(y0, 0, src->height - 1), y1 = std::clamp(y1, 0, src->height - 1);
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    return extract_rect(src, x0, y0, x1, y1, dst);
}

void fit_panel_rect_to_image(layout_state *state, int panel, int *x0, int *y0, int *x1, int *y1, int width,
                             int height)
{
    const layout_panel *p = &state->s->panels[panel];
    if (p->bgtype > 0)
        return;
    // The proportions come from the crop or, without an input, from the mask. A plain colour panel
    // has neither and keeps its rectangle.
    int64_t rw = 0, rh = 0;
    if (layout_panel_input(state, panel))
        rw = p->cx1 - p->cx0 + 1, rh = p->cy1 - p->cy0 + 1;
    else if (const pixel_buffer *mask = get_amount_mask_image(&p->amount); mask && has_pixels(mask))
        rw = mask->width, rh = mask->height;
    else
        return;
    // A quarter turn makes the image's height run along the panel's width.
    if (p->orientation == 1 || p->orientation == 2)
        std::swap(rw, rh);
    if (rw <= 0 || rh <= 0)
        return;
    // o is the height the image needs at the full panel width. A 600 by 300 crop in 0..299 by
    // 0..299 gives 150, so y runs from 74 to 224. A 300 by 600 crop gives 600, too tall, and the
    // width shrinks instead. 64 bits keep the products from overflowing.
    const int64_t wr = *x1 - *x0 + 1, hr = *y1 - *y0 + 1;
    const int64_t o = wr * rh / rw;
    if (o > hr)
    {
        const int64_t n = rw * hr / rh;
        *x0 = int((*x0 + *x1 - n) / 2);
        *x1 = int(*x0 + n);
    }
    else
    {
        *y0 = int((*y0 + *y1 - o) / 2);
        *y1 = int(*y0 + o);
    }
    *x0 = std::clamp(*x0, 0, width - 1), *x1 = std::clamp(*x1, 0, width - 1);
    *y0 = std::clamp(*y0, 0, height - 1), *y1 = std::clamp(*y1, 0, height - 1);
}

void blend_text_coverage(const pixel_buffer *cov, int r, int g, int b, int alignment, pixel_buffer *out, int x0,
                         int y0, int x1, int y1, int m)
{
    // x1 and y1 are inclusive, hence the added ones. cov holds one weight from 0 to 255 per pixel,
    // already turned, and alignment must be the turned one too.
    const int W = x1 - x0 + 1, H = y1 - y0 + 1, cw = cov->width, ch = cov->height;
    const int h = alignment % 3, v = alignment / 3;
    int ox = 0, sx = 0, n = cw; // first output column, first coverage column, columns drawn
    if (h == 0)
        ox = x0 + m, n = std::min(cw, W - m);
    else if (h == 1)
    {
        // Centred text ignores the margin. When too wide it loses the same amount on both sides:
        // 120 columns in 100 start at coverage column 10.
        if (cw > W)
            ox = x0, sx = (cw - W) / 2, n = W;
        else
            ox = x0 + (W - cw) / 2;
    }
    else if (cw > W - m)
        ox = x0, sx = cw - (W - m), n = W - m;
    else
        ox = x0 + W - m - cw;
    int oy = 0, sy = 0, rows = ch; // first output row (bottom), first coverage row
    if (v == 0)
    {
        // Rows count from the bottom, so text at the top ends m rows below y1. When it is too tall
        // the lowest coverage rows are skipped, which keeps the first lines readable.
        if (ch > H - m)
            oy = y0, sy = ch - (H - m), rows = H - m;
        else
            oy = y0 + H - m - ch;
    }
    else if (v == 1)
    {
        if (ch > H)
            oy = y0, sy = (ch - H) / 2, rows = H;
        else
            oy = y0 + (H - ch) / 2;
    }
    else
        oy = y0 + m, rows = std::min(ch, H - m);
    const int32_t rgb[3] = {r, g, b};
    int colour[3];
    layout_colour_in_type(rgb, out->type, colour);
    for (int j = 0; j < rows; j++)
    {
        const int y = oy + j;
        if (y < 0 || y >= out->height)
            continue;
        // Columns left of the page are cut, and the weights advance by the same number so that the
        // rest stays in place: a start at -5 skips 5. A margin as wide as the panel gives n of 0
        // or less, and the row is passed over.
        int first = ox, last = ox + n - 1, skip = 0;
        if (first < 0)
            skip = -first, first = 0;
        last = std::min(last, out->width - 1);
        if (first > last)
            continue;
        // The coverage row serves as the weights for the text colour, so the single weight 0 is
        // not used.
        mix_layout_row(out, y, nullptr, colour, cov->rows[sy + j] + sx + skip, 0, first, last);
    }
}

void draw_rect_border(int n, int r, int g, int b, pixel_buffer *out, int x0, int y0, int x1, int y1)
{
    const int32_t rgb[3] = {r, g, b};
    int colour[3];
    layout_colour_in_type(rgb, out->type, colour);
    // The border grows outward by n pixels and also covers the rectangle's own edge: with n = 2
    // and y0 = 10 it fills rows 8, 9 and 10. It is cut at the page.
    const int left = std::max(x0 - n, 0), right = std::min(x1 + n, out->width - 1);
    auto fill = [&](int y, int a, int z)
    {
        if (y >= 0 && y < out->height && a <= z)
            mix_layout_row(out, y, nullptr, colour, nullptr, 255, a, z);
    };
    for (int y = std::max(y0 - n, 0); y <= y0; y++)
        fill(y, left, right);
    for (int y = y1; y <= std::min(y1 + n, out->height - 1); y++)
        fill(y, left, right);
    // The rows between the two bars get just their left and right pieces, which leaves the inside
    // of the panel untouched.
    for (int y = y0 + 1; y <= y1 - 1; y++)
    {
        fill(y, left, x0);
        fill(y, x1, right);
    }
}

// Draws one panel over what the page holds so far: the image or colour, then the text, then the
// border. All three use the rectangle after fit_panel_rect_to_image, so text and border follow the
// image's shape.
bool render_layout_panel(int panel, pixel_buffer *out, layout_state *state)
{
    const layout_settings *s = state->s;
    const layout_panel *p = &s->panels[panel];
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    layout_rect(s, p, &x0, &y0, &x1, &y1);
    fit_panel_rect_to_image(state, panel, &x0, &y0, &x1, &y1, out->width, out->height);
    const int W = x1 - x0 + 1, H = y1 - y0 + 1;
    const pixel_buffer *mask_source = get_amount_mask_image(&p->amount);
    const bool has_mask = mask_source && has_pixels(mask_source);
    // The amounts become weights from 0 up: 10008 gives 255, 5004 gives 127, and negative amounts
    // give 0. a applies where the mask is black or absent, b where it is white.
    const int a = std::max(p->amount.amount, 0) * 255 / 10008;
    const int b = p->amount.second_amount < 0 ? 0 : p->amount.second_amount * 255 / 10008;
    const pixel_buffer *in = layout_panel_input(state, panel);
    const bool turn_ok = p->orientation >= 0 && p->orientation <= 3;
    // Skipped when no pixel could get a weight above 0. The text and the border below are drawn
    // all the same.
    if (p->bgtype == 0 && (a != 0 || (has_mask && b != 0)) && W >= 2 && H >= 2)
    {
        pixel_buffer_holder weights;
        if (has_mask && turn_ok)
        {
            pixel_buffer_holder m8, cut;
            if (layout_mask8(mask_source, &m8.b))
                return true;
            const pixel_buffer *m = &m8.b;
            // The crop is given in the input's pixels, so the mask is cut only when there is an
            // input and the crop is smaller than the whole image. Image and mask then stay
            // aligned.
            if (in && (p->cx0 != 0 || p->cy0 != 0 || p->cx1 + 1 != in->width || p->cy1 + 1 != in->height))
            {
                if (crop_pixel_buffer(m, p->cx0, p->cy0, p->cx1, p->cy1, &cut.b))
                    return true;
                m = &cut.b;
            }
            pixel_buffer_holder turned;
            // The order matters: W and H are measured after the turn, so the mask is cut and
            // turned before it is scaled to them.
            if (crop_pixel_buffer(m, 0, 0, m->width - 1, m->height - 1, &turned.b) ||
                turn_layout_buffer(&turned.b, p->orientation) ||
                resample_image(&turned.b, &weights.b, W, H, 100, resample_bicubic, -1.0, true))
                return true;
            // The mask values are replaced in place by the weights they stand for, which
            // mix_layout_row then reads directly.
            for (int32_t y = 0; y < H; y++)
                for (int32_t x = 0; x < W; x++)
                    weights.b.rows[y][x] = uint8_t(layout_weight(a, b, weights.b.rows[y][x]));
        }
        pixel_buffer_holder image_pixels;
        bool draw = true;
        if (in && turn_ok)
        {
            pixel_buffer_holder cut, scaled;
            const pixel_buffer *source = in;
            if (p->cx0 != 0 || p->cy0 != 0 || p->cx1 + 1 != in->width || p->cy1 + 1 != in->height)
            {
                if (crop_pixel_buffer(in, p->cx0, p->cy0, p->cx1, p->cy1, &cut.b))
                    return true;
                source = &cut.b;
            }
            pixel_buffer_holder turned;
            // Turning replaces the buffer it is given, so it works on a copy; source may be the
            // panel's input itself, which has to stay unchanged.
            if (crop_pixel_buffer(source, 0, 0, source->width - 1, source->height - 1, &turned.b) ||
                turn_layout_buffer(&turned.b, p->orientation) ||
                resample_image(&turned.b, &scaled.b, W, H, 100, resample_bicubic, -1.0, true))
                return true;
            if (convert_to_layout_type(&scaled.b, out->type, &image_pixels.b))
                draw = false; // floating-point images are not drawn
        }
        else if (in || (has_mask && !turn_ok))
            draw = false;
        if (draw)
        {
            int colour[3];
            layout_colour_in_type(p->object_color, out->type, colour);
            // Without an image the panel's colour is mixed in, and without a mask the weight a
            // holds for the whole row.
            for (int j = 0; j < H; j++)
                mix_layout_row(out, y0 + j, has_pixels(&image_pixels.b) ? image_pixels.b.rows[j] : nullptr, colour,
                               has_pixels(&weights.b) ? weights.b.rows[j] : nullptr, a, x0, x1);
        }
    }
    if (layout_text_drawable(p))
    {
        pixel_buffer_holder coverage;
        if (make_layout_text_coverage(state, panel, &coverage.b))
            return true;
        // delta is in font sizes, so the margin grows with the text: 0.5 at 12 points and 300 dpi
        // is 25 pixels.
        blend_text_coverage(&coverage.b, p->text_color[0], p->text_color[1], p->text_color[2],
                            layout_text_alignment(p->orientation, p->alignment), out, x0, y0, x1, y1,
                            round_to_int(p->delta * s->dpi * p->fontsize / 72));
    }
    // A border narrower than half a pixel still shows as one: 0.001 inch at 300 dpi rounds to 0
    // and becomes 1.
    int n = round_to_int(p->borderwidth * s->dpi);
    if (p->borderwidth > 0 && n == 0)
        n = 1;
    if (n > 0)
        draw_rect_border(n, p->border_color[0], p->border_color[1], p->border_color[2], out, x0, y0, x1, y1);
    return false;
}

bool process_layout(pixel_buffer *out, int32_t width, int32_t height, double dpi, layout_state *state)
{
    const layout_settings *s = state->s;
    // The type is settled before anything is allocated, because the background and the panels are
    // converted to the page's type as they are drawn.
    const int type = get_layout_output_type(state);
    if (type < 0)
        return true;
    const profile_view profile = get_working_profile(type == 3 || type == 5);
    // The background, tiled or one colour, covers the whole page before the panels go on it.
    if (alloc_pixel_buffer_with_profile_for_overwrite(out, uint32_t(type), width, height, dpi, profile.bytes,
                                                      profile.bytes ? profile.size : 0, nullptr))
        return true;
    if (const pixel_buffer *bg = layout_panel_input(state, -1))
    {
        pixel_buffer_holder scaled, tile;
        // A small scale may round to zero, so the tile keeps at least one pixel each way. It is
        // converted to the page's type because its rows are then copied byte by byte.
        const int sw = std::max(1, round_to_int(bg->width * s->bgscale));
        const int sh = std::max(1, round_to_int(bg->height * s->bgscale));
        if (resample_image(bg, &scaled.b, sw, sh, 100, resample_bicubic, -1.0, true) ||
            convert_to_layout_type(&scaled.b, uint32_t(type), &tile.b))
            return true;
        if (tile_layout_background(&tile.b, out))
            return true;
    }
    else if (fill_layout_background(s->bg_color, out))
        return true;
    // sequence lists the panels from back to front. Each is mixed with the pixels already there,
    // so the order decides what covers what, and this loop cannot be spread over threads.
    for (int k = 0; k < s->nobjects; k++)
        if (render_layout_panel(s->sequence[k], out, state))
            return true;
    return false;
}

// ---- preview ----

bool render_layout_preview_panel(int panel, pixel_buffer *preview, layout_state *state)
{
    layout_settings *s = state->s;
    layout_panel *p = &s->panels[panel];
    const int W = preview->width, H = preview->height;
    // The first and last page pixels land on the first and last preview pixels. With nx 2550, 300
    // dpi and W 510, 4.25 inches is page pixel 1275 and preview column 255. The max avoids a
    // division by zero on a page one pixel wide.
    auto to_x = [&](double d) { return std::clamp(round_to_int(s->dpi * d * (W - 1) / std::max(s->nx - 1, 1)), 0, W - 1); };
    auto to_y = [&](double d) { return std::clamp(round_to_int((H - 1) * d * s->dpi / std::max(s->ny - 1, 1)), 0, H - 1); };
    int x0 = to_x(p->dx0), y0 = to_y(p->dy0), x1 = to_x(p->dx1), y1 = to_y(p->dy1);
    fit_panel_rect_to_image(state, panel, &x0, &y0, &x1, &y1, W, H);
    // A panel under 2 preview pixels is drawn 2 wide, moved inward at the far edges.
    if (x1 - x0 < 1)
        x1 = x0 + 1 < W ? x0 + 1 : x0, x0 = x1 - 1;
    if (y1 - y0 < 1)
        y1 = y0 + 1 < H ? y0 + 1 : y0, y0 = y1 - 1;
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    const pixel_buffer *mask_source = get_amount_mask_image(&p->amount);
    const bool has_mask = mask_source && has_pixels(mask_source);
    const int a = std::max(p->amount.amount, 0) * 255 / 10008;
    const int b = p->amount.second_amount < 0 ? 0 : p->amount.second_amount * 255 / 10008;
    const pixel_buffer *in = layout_panel_input(state, panel);
    const bool turn_ok = p->orientation >= 0 && p->orientation <= 3;
    const bool quarter = p->orientation == 1 || p->orientation == 2;
    const bool cropped = in && (p->cx0 != 0 || p->cy0 != 0 || p->cx1 + 1 != in->width || p->cy1 + 1 != in->height);
    // Cropped, scaled (nearest) and only then turned, so that only the small copy turns.
    auto rebuild = [&](const pixel_buffer *source, bool crop, pixel_buffer *cache) -> bool
    {
        pixel_buffer_holder cut;
        if (crop)
        {
            if (crop_pixel_buffer(source, p->cx0, p->cy0, p->cx1, p->cy1, &cut.b))
                return true;
            source = &cut.b;
        }
        free_pixel_buffer(cache);
        // The size is exchanged for a quarter turn so that the turned copy comes out as w by h:
        // for 40 by 30 the source is scaled to 30 by 40 first.
        return resample_image_nearest(source, cache, quarter ? h : w, quarter ? w : h) ||
               turn_layout_buffer(cache, p->orientation);
    };
    // The image's copy is kept in the preview's type, converted once when it is made.
    auto rebuild_image = [&]() -> bool
    {
        if (rebuild(in, cropped, &p->image_cache))
            return true;
        pixel_buffer_holder converted;
        if (p->image_cache.type == preview->type || convert_to_layout_type(&p->image_cache, preview->type, &converted.b))
            return false; // a floating-point copy stays as it is and is not drawn
        std::swap(p->image_cache, converted.b);
        return false;
    };
    if (p->bgtype == 0 && (a != 0 || (has_mask && b != 0)) && turn_ok)
    {
        // The copy is remade when it is empty, of another size or of another drawable type, as
        // when the preview goes from gray to colour. A new crop or orientation of the same size is
        // not noticed here, so whoever changes these must empty the caches. A floating-point copy
        // is kept, or it would be remade at each redraw.
        if (in && (!has_pixels(&p->image_cache) || p->image_cache.width != w || p->image_cache.height != h ||
                   (p->image_cache.type != preview->type && p->image_cache.type <= pixel_type_rgb48)))
            if (rebuild_image())
                return true;
        // The cache holds the mask's values and not the weights. These are worked out from a and b
        // at each drawing, so a changed amount needs no new copy.
        if (has_mask && (!has_pixels(&p->mask_cache) || p->mask_cache.width != w || p->mask_cache.height != h))
        {
            pixel_buffer_holder m8;
            if (layout_mask8(mask_source, &m8.b) || rebuild(&m8.b, cropped, &p->mask_cache))
                return true;
        }
        // Floating-point images are not drawn.
        const bool draw = !in || p->image_cache.type == preview->type;
        if (draw)
        {
            int colour[3];
            layout_colour_in_type(p->object_color, preview->type, colour);
            std::vector<uint8_t> weights(static_cast<size_t>(w));
            for (int j = 0; j < h; j++)
            {
                if (has_mask)
                    for (int x = 0; x < w; x++)
                        weights[size_t(x)] = uint8_t(layout_weight(a, b, p->mask_cache.rows[j][x]));
                mix_layout_row(preview, y0 + j, in ? p->image_cache.rows[j] : nullptr, colour,
                               has_mask ? weights.data() : nullptr, a, x0, x1);
            }
        }
    }
    if (layout_text_drawable(p))
    {
        // The text is made at page resolution and then reduced, so its shape follows the page: 500
        // columns with W 510 and nx 2550 become 100. Only an empty cache is filled, so a change of
        // text, font or preview size must empty it. The colour is applied below and needs no new
        // copy.
        if (!has_pixels(&p->text_cache))
        {
            pixel_buffer_holder coverage;
            if (make_layout_text_coverage(state, panel, &coverage.b) ||
                resample_image_nearest(&coverage.b, &p->text_cache, std::max(coverage.b.width * W / s->nx, 2),
                                       std::max(coverage.b.height * H / s->ny, 2)))
                return true;
        }
        blend_text_coverage(&p->text_cache, p->text_color[0], p->text_color[1], p->text_color[2],
                            layout_text_alignment(p->orientation, p->alignment), preview, x0, y0, x1, y1,
                            round_to_int(p->delta * s->dpi * p->fontsize / 72) * H / s->ny);
    }
    // The width is rounded in page pixels and then reduced. 3 page pixels on a page 3300 high
    // shown in 660 rows give 0, which is raised to 1 so that a thin border stays visible.
    int n = round_to_int(p->borderwidth * s->dpi) * H / s->ny;
    if (p->borderwidth > 0 && n == 0)
        n = 1;
    if (n > 0)
        draw_rect_border(n, p->border_color[0], p->border_color[1], p->border_color[2], preview, x0, y0, x1, y1);
    return false;
}

bool render_layout_preview(pixel_buffer *preview, int32_t width, int32_t height, double dpi, layout_state *state)
{
    const layout_settings *s = state->s;
    state->amount_changed = false;
    const int type = get_layout_output_type(state);
    if (type < 0)
        return true;
    // The preview has 8 bits per sample even when the page will have 16.
    const uint32_t preview_type = type == 2 || type == 4 ? pixel_type_gray8 : pixel_type_rgb24;
    // A preview of the same size is drawn over in place: fresh pages for every redraw cost more
    // than the drawing.
    if (!has_pixels(preview) || preview->type != preview_type || preview->width != width || preview->height != height)
    {
        if (alloc_pixel_buffer(preview, preview_type, width, height, dpi))
            return true;
    }
    // A buffer that is reused still carries the resolution of its last drawing.
    preview->resolution = dpi;
    if (const pixel_buffer *bg = layout_panel_input(state, -1))
    {
        pixel_buffer_holder scaled, tile;
        // The tile is scaled to its size on the page, as in process_layout, and sampled
        // afterwards. The pattern thus repeats in the preview as often as on the page.
        const int sw = std::max(1, round_to_int(bg->width * s->bgscale));
        const int sh = std::max(1, round_to_int(bg->height * s->bgscale));
        if (resample_image_nearest(bg, &scaled.b, sw, sh) ||
            convert_to_layout_type(&scaled.b, preview_type, &tile.b))
            return true;
        const int pixel = get_pixel_size(preview_type);
        std::vector<int> columns(static_cast<size_t>(width));
        // Preview column j stands for page pixel j * nx / width, taken modulo the tile's width.
        // With nx 2550, width 510 and a tile 400 wide, column 100 is page pixel 500 and tile
        // column 100. The table saves this division for each row.
        for (int j = 0; j < width; j++)
            columns[size_t(j)] = int(int64_t(j) * s->nx / width % sw);
        for (int i = 0; i < height; i++)
        {
            const uint8_t *src = tile.b.rows[int64_t(i) * s->ny / height % sh];
            uint8_t *dst = preview->rows[i];
            for (int j = 0; j < width; j++)
                std::memcpy(dst + j * pixel, src + columns[size_t(j)] * pixel, size_t(pixel));
        }
    }
    else if (fill_layout_background(s->bg_color, preview, false))
        return true;
    // The grid lies over the background and under the panels, and process_layout does not draw it.
    if (s->displaygrid > 0)
    {
        const int pixel = get_pixel_size(preview_type);
        const double pw = s->nx / s->dpi, ph = s->ny / s->dpi;
        // The small tolerance keeps the line at the far edge, where k * displaygrid may come out a
        // little above the page size.
        for (int k = 0; k * s->displaygrid <= ph + 1e-9; k++)
        {
            uint8_t *row = preview->rows[round_to_int((height - 1) * k * s->displaygrid / ph)];
            // Four light pixels alternate with four dark ones, so the line can be seen on light
            // and dark backgrounds alike.
            for (int j = 0; j < width; j++)
                std::memset(row + j * pixel, j & 4 ? 64 : 192, size_t(pixel));
        }
        for (int k = 0; k * s->displaygrid <= pw + 1e-9; k++)
        {
            const int column = round_to_int((width - 1) * k * s->displaygrid / pw);
            for (int i = 0; i < height; i++)
                std::memset(preview->rows[i] + column * pixel, i & 4 ? 64 : 192, size_t(pixel));
        }
    }
    for (int k = 0; k < s->nobjects; k++)
        if (render_layout_preview_panel(s->sequence[k], preview, state))
            return true;
    return false;
}

// ---- run entry ----

uint8_t run_layout(image *, image *output, int count, char16_t **args)
{
    // The record is too big for the stack, with 256 panels in it. calloc leaves the text pointers
    // null and the counts zero before the defaults are set. The destructor frees the panels'
    // contents and then the record on each way out.
    struct settings_holder
    {
        layout_settings *s = static_cast<layout_settings *>(std::calloc(1, sizeof(layout_settings)));
        ~settings_holder()
        {
            if (s)
                free_layout_panels(s), std::free(s);
        }
    } holder;
    if (!holder.s || !output)
        return 1;
    layout_state state;
    state.s = holder.s;
    state.img = output;
    state.output = &output->output;
    // The defaults come first so that the keys read next replace only what the line names.
    // fit_all_panels has to wait for both, as it works on the loaded panels, and the page size is
    // read from the record last.
    set_fresh_layout_panels(&state);
    // Refused keys stop the run before a page is made; the result is 1, as for a failed drawing.
    if (load_layout_settings(&state, count, args))
        return 1;
    fit_all_panels(&state);
    return process_layout(&output->output, holder.s->nx, holder.s->ny, holder.s->dpi, &state) ? 1 : 0;
}
