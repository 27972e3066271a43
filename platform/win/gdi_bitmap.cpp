// Bitmaps, memory device contexts, block transfers and device-independent bitmaps.
#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "platform/win/win_internal.h"

namespace
{
// Larger bitmaps are refused rather than allocated.
const int64_t max_bitmap_pixels = (int64_t)1 << 28;
// Limits each side of a DIB and of a transfer rectangle. With sides up to 2^20 the sampling
// products in transfer stay near 2^41, well inside 64 bits.
const int max_dib_side = 1 << 20;

// A COLORREF keeps red in the low byte while a surface pixel keeps blue there, so the channels
// swap: RGB(1, 2, 3) is 0x00030201 and becomes 0xFF010203. The alpha of 0xFF marks the pixel as
// present for transfer.
uint32_t to_pixel(COLORREF c)
{
    return 0xFF000000u | ((uint32_t)GetRValue(c) << 16) | ((uint32_t)GetGValue(c) << 8) | GetBValue(c);
}

COLORREF to_color(uint32_t px)
{
    return RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
}

// Depth is only a tag on the bitmap record. A monochrome bitmap still stores one 32-bit pixel per
// dot, so code that cares about the difference has to ask here.
bool is_monochrome_dc(const dc_record *dc)
{
    return dc->kind == dc_memory && dc->bitmap && dc->bitmap->bits_per_pixel == 1;
}

// Returns null for a side of zero or less, for too many pixels and when memory runs out. The
// record is registered last, so the failure paths can simply delete what they own.
gdi_object_record *new_bitmap(int width, int height, int bits_per_pixel)
{
    // The product is taken in 64 bits because 65536 x 65536 no longer fits an int.
    if (width <= 0 || height <= 0 || (int64_t)width * height > max_bitmap_pixels)
        return nullptr;
    gdi_object_record *b = new (std::nothrow) gdi_object_record;
    if (!b)
        return nullptr;
    b->kind = 4;
    b->bits_per_pixel = bits_per_pixel;
    b->bitmap = new (std::nothrow) surface_record;
    if (!b->bitmap)
    {
        delete b;
        return nullptr;
    }
    try
    {
        // Fresh pixels are opaque black; alpha 0 would make them count as missing when this bitmap
        // is later a source.
        b->bitmap->pixels.assign((size_t)width * height, 0xFF000000u);
    }
    catch (const std::bad_alloc &)
    {
        delete b->bitmap;
        delete b;
        return nullptr;
    }
    b->bitmap->width = width;
    b->bitmap->height = height;
    register_gdi_object(b);
    return b;
}

// The bitmap a fresh memory DC holds: one black monochrome pixel.
gdi_object_record *default_bitmap()
{
    // Built on the first call and then shared by the memory DCs that hold it. It does not go
    // through register_gdi_object, so get_bitmap and SelectObject recognise it by address before
    // they ask is_gdi_object.
    static gdi_object_record *b = []
    {
        gdi_object_record *s = new gdi_object_record;
        s->kind = 4;
        s->stock = true;
        s->bits_per_pixel = 1;
        s->bitmap = new surface_record;
        s->bitmap->width = s->bitmap->height = 1;
        s->bitmap->pixels.assign(1, 0xFF000000u);
        return s;
    }();
    return b;
}

gdi_object_record *get_bitmap(HBITMAP b)
{
    if (b == default_bitmap())
        return b;
    // The order of the tests matters: the handle has to be known as an object before its kind is
    // read.
    return is_gdi_object(b) && b->kind == 4 && b->bitmap ? b : nullptr;
}

// Replaces the drawing target and resets the clip to the whole new bitmap, so a clip set for the
// previous bitmap does not carry over. The previous bitmap is not freed; SelectObject hands it
// back to the caller.
void select_bitmap(dc_record *dc, gdi_object_record *b)
{
    dc->bitmap = b;
    dc->surface = b->bitmap;
    dc->clip.rects.assign(1, RECT{0, 0, b->bitmap->width, b->bitmap->height});
    dc->has_user_clip = false;
    dc->visible.rects.clear();
}

// Evaluates a ternary raster operation on the 24 colour bits.
inline uint32_t apply_rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d)
{
    uint32_t r;
    switch (code)
    {
    // The named cases give the same result as the general loop below and just avoid its eight
    // steps per pixel.
    case 0xCC: r = s; break;
    case 0x66: r = s ^ d; break;
    case 0x88: r = s & d; break;
    case 0xEE: r = s | d; break;
    case 0x33: r = ~s; break;
    case 0xF0: r = p; break;
    default:
        r = 0;
        // The code is a truth table: bit i is the result for P = bit 2 of i, S = bit 1 and D = bit
        // 0. For 0x5A bits 1, 3, 4 and 6 are set, which are exactly the rows where P and D differ,
        // so the result is P xor D.
        for (int i = 0; i < 8; i++)
        {
            if (code & (1 << i))
                r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
        }
        break;
    }
    // Inverted operands leave junk in the top byte, so alpha is set again and the result counts as
    // present.
    return 0xFF000000u | (r & 0xFFFFFF);
}

bool rop_uses_source(uint8_t code)
{
    // Compares the table entries with S = 1 (bits 2, 3, 6, 7) with those for S = 0 (bits 0, 1, 4,
    // 5). 0xF0 gives 0x30 on both sides and needs no source; 0xCC gives 0x33 against 0 and does.
    return ((code >> 2) & 0x33) != (code & 0x33);
}

// Fetches the source pixels of row `row` (0 = top of the source rectangle) at the columns
// cols[0..count) as pixels of the destination's kind; a pixel with alpha 0 is missing and
// leaves the destination alone.
typedef std::function<void(int row, const int *cols, int count, uint32_t *out)> row_fetcher;

// Draws the source rectangle (src_w x src_h, fetched row by row) onto dest_rect (surface
// coordinates of the destination, possibly mirrored by negative sizes) with nearest sampling.
// Only the visible columns of each needed source row are fetched, once for a run of
// destination rows that show the same source row.
void transfer(dc_record *dc, int x, int y, int width, int height, int src_w, int src_h, bool mirror_x, bool mirror_y,
              const row_fetcher &fetch, uint8_t code)
{
    if (!dc->surface || width <= 0 || height <= 0)
        return;
    RECT dest{x, y, x + width, y + height};
    RECT bounds = region_bounds(dc->clip);
    RECT s{0, 0, dc->surface->width, dc->surface->height};
    // Limiting the clip bounds to the surface keeps the row pointers and column indexes below
    // inside the pixel array, even if a clip rectangle reaches past it.
    IntersectRect(&bounds, &bounds, &s);
    RECT visible;
    if (!IntersectRect(&visible, &dest, &bounds))
        return;
    const int shown = visible.right - visible.left;
    std::vector<int> cols((size_t)shown);
    for (int k = 0; k < shown; k++)
    {
        const int64_t i = visible.left - x + k;
        // Samples at the centre of each destination pixel, worked out in doubled units to stay in
        // integers. Stretching 2 columns to 4 gives 0, 0, 1, 1; shrinking 4 to 2 gives 1 and 3.
        // Since 2i + 1 < 2 * width, the result stays below src_w.
        int c = (int)((i * 2 + 1) * src_w / ((int64_t)width * 2));
        cols[(size_t)k] = mirror_x ? src_w - 1 - c : c;
    }
    // Stays 0 when the brush yields no colour; apply_rop3 then treats the pattern as black.
    uint32_t pattern = 0;
    COLORREF brush;
    if (dc->brush == (HBRUSH)GetStockObject(DC_BRUSH))
        pattern = to_pixel(dc_device_color(dc, dc->dc_brush_color));
    else if (get_brush_color(dc->brush, &brush))
        pattern = to_pixel(dc_device_color(dc, brush));
    bool needs_source = rop_uses_source(code);
    // Without a source the buffer is a mere placeholder, and fetch, which may be an empty
    // function, must not be called.
    std::vector<uint32_t> row_buf(needs_source ? (size_t)shown : 1, 0xFF000000u);
    // Row numbers start at 0, so -1 forces a fetch for the first row that needs one.
    int fetched = -1;
    bool complete = false; // every fetched pixel present
    for (int yy = visible.top; yy < visible.bottom; yy++)
    {
        int j = yy - y;
        int r = (int)(((int64_t)j * 2 + 1) * src_h / ((int64_t)height * 2));
        if (mirror_y)
            r = src_h - 1 - r;
        // Enlarging 2 source rows to 6 destination rows fetches twice, not six times. Rows come in
        // order, so remembering the last one is enough.
        if (needs_source && r != fetched)
        {
            fetch(r, cols.data(), shown, row_buf.data());
            fetched = r;
            // One pixel with alpha 0 clears the top byte of the combined value, so a nonzero top
            // byte proves that no pixel of the row is missing.
            uint32_t all = 0xFF000000u;
            for (const uint32_t p : row_buf)
                all &= p;
            complete = (all >> 24) != 0;
        }
        uint32_t *row = dc->surface->pixels.data() + (size_t)yy * dc->surface->width;
        // Each clip rectangle is painted on its own. An operation that reads the destination, such
        // as xor, therefore relies on the rectangles not overlapping, or shared pixels would be
        // combined twice.
        for (const RECT &c : dc->clip.rects)
        {
            if (yy < c.top || yy >= c.bottom)
                continue;
            int x0 = std::max(c.left, visible.left), x1 = std::min(c.right, visible.right);
            if (x0 >= x1)
                continue;
            if (!needs_source)
            {
                for (int xx = x0; xx < x1; xx++)
                    row[xx] = apply_rop3(code, pattern, 0, row[xx]);
                continue;
            }
            // Element 0 of row_buf belongs to column visible.left, not to the left edge of this
            // clip rectangle.
            const uint32_t *src = row_buf.data() + (x0 - visible.left);
            // The block copy is valid only for a plain copy of a row without gaps; otherwise
            // missing pixels would overwrite the destination with zeros.
            if (code == 0xCC && complete)
            {
                std::memcpy(row + x0, src, (size_t)(x1 - x0) * 4);
                continue;
            }
            for (int xx = x0; xx < x1; xx++)
            {
                uint32_t sp = src[xx - x0];
                if (!(sp >> 24))
                    continue;
                row[xx] = code == 0xCC ? sp : apply_rop3(code, pattern, sp, row[xx]);
            }
        }
    }
    // Memory DCs have no window to refresh. The rectangle reported is the whole visible part,
    // which may be larger than what the clip let through.
    if (dc->kind != dc_memory && is_live_window(dc->hwnd))
        notify_surface_changed(dc->hwnd, visible);
}

// Source pixels of a DC as the destination sees them.
void convert_for(const dc_record *src, const dc_record *dst, uint32_t *px, int count)
{
    // When both sides are of the same kind the pixels pass through unchanged. In both conversions
    // missing pixels stay missing.
    bool src_mono = is_monochrome_dc(src), dst_mono = is_monochrome_dc(dst);
    if (src_mono && !dst_mono)
    {
        // Monochrome to colour uses the colours of the destination DC: a white dot takes its
        // background colour and a black dot its text colour.
        uint32_t fore = to_pixel(dst->text_color), back = to_pixel(dst->background_color);
        for (int i = 0; i < count; i++)
        {
            if (px[i] >> 24)
                px[i] = (px[i] & 0xFFFFFF) ? back : fore;
        }
    }
    else if (!src_mono && dst_mono)
    {
        // Colour to monochrome uses the background colour of the source DC: exact matches turn
        // white and everything else black. With a white background, 0xFFFFFE already becomes
        // black.
        uint32_t back = to_pixel(src->background_color) & 0xFFFFFF;
        for (int i = 0; i < count; i++)
        {
            if (px[i] >> 24)
                px[i] = (px[i] & 0xFFFFFF) == back ? 0xFFFFFFFFu : 0xFF000000u;
        }
    }
}

// A negative width or height counts from the other edge; the copy is mirrored along an axis
// where the destination and the source differ in sign.  Makes both rectangles positive; false
// when there is nothing to copy (an empty or oversized rectangle).
bool flip_to_positive(int &x, int &y, int &width, int &height, int &src_x, int &src_y, int &src_width, int &src_height,
                      bool *mirror_x, bool *mirror_y)
{
    *mirror_x = (width < 0) != (src_width < 0);
    *mirror_y = (height < 0) != (src_height < 0);
    // Moves the start to the other edge: start 10 with size -4 becomes start 6 with size 4. The
    // mirror flags are taken before this, because the signs are gone afterwards.
    auto positive = [](int &start, int &size)
    {
        if (size == 0 || size > max_dib_side || size < -max_dib_side)
            return false;
        if (size < 0)
        {
            // Added in 64 bits so that a start near the lowest int is detected instead of
            // wrapping.
            int64_t from = (int64_t)start + size;
            if (from < INT32_MIN)
                return false;
            start = (int)from;
            size = -size;
        }
        return true;
    };
    // In the lines that follow, positive() stands to the left of &&, so all four pairs are
    // processed even after one has failed.
    bool ok = positive(x, width);
    ok = positive(y, height) && ok;
    ok = positive(src_x, src_width) && ok;
    return positive(src_y, src_height) && ok;
}

// Common path of BitBlt, StretchBlt and PatBlt. The source DC is looked up only if the operation
// reads it, so PatBlt can pass null.
bool blit(HDC dest, int x, int y, int width, int height, HDC src, int src_x, int src_y, int src_width, int src_height,
          DWORD rop)
{
    dc_record *d = get_dc(dest);
    if (!d)
        return false;
    // The operation's truth table sits in bits 16 to 23 of the rop; SRCCOPY, 0x00CC0020, gives
    // 0xCC.
    uint8_t code = (uint8_t)(rop >> 16);
    dc_record *s = rop_uses_source(code) ? get_dc(src) : nullptr;
    if (rop_uses_source(code) && (!s || !s->surface))
        return false;
    bool mirror_x, mirror_y;
    // Nothing to copy counts as success here, whereas draw_dib reports 0 for the same case.
    if (!flip_to_positive(x, y, width, height, src_x, src_y, src_width, src_height, &mirror_x, &mirror_y))
        return true;
    x += d->origin.x;
    y += d->origin.y;
    if (!s)
    {
        // The 1 x 1 source and the empty fetcher are placeholders; transfer does not call the
        // fetcher for an operation without a source.
        transfer(d, x, y, width, height, 1, 1, false, false, row_fetcher(), code);
        return true;
    }
    int sx = src_x + s->origin.x, sy = src_y + s->origin.y;
    const surface_record *ss = s->surface;
    // A copy within one surface reads what was there before.
    std::vector<uint32_t> snapshot;
    // Surfaces are compared rather than DC handles, since two DCs can draw on the same one.
    // Without the snapshot, moving a picture down by one row would read rows that the copy had
    // already overwritten.
    if (ss == d->surface)
    {
        // Filled with 0, that is alpha 0, so parts of the source rectangle outside the surface
        // remain missing pixels.
        snapshot.assign((size_t)src_width * src_height, 0);
        for (int r = 0; r < src_height; r++)
        {
            int row = sy + r;
            if (row < 0 || row >= ss->height)
                continue;
            for (int c = 0; c < src_width; c++)
            {
                int col = sx + c;
                if (col >= 0 && col < ss->width)
                    snapshot[(size_t)r * src_width + c] = ss->pixels[(size_t)row * ss->width + col];
            }
        }
    }
    // Captures locals by reference, which holds because transfer uses the fetcher only until it
    // returns.
    row_fetcher fetch = [&](int r, const int *cols, int count, uint32_t *out)
    {
        const uint32_t *from = nullptr;
        int shift = 0, first = 0, end = 0; // the columns of the source rectangle that exist
        if (!snapshot.empty())
        {
            // Snapshot rows start at the source rectangle, so no shift is needed, and columns
            // outside the surface are already marked missing.
            from = snapshot.data() + (size_t)r * src_width;
            end = src_width;
        }
        else if (sy + r >= 0 && sy + r < ss->height)
        {
            from = ss->pixels.data() + (size_t)(sy + r) * ss->width;
            shift = sx;
            // With sx = -3, a source width of 10 and a surface 5 wide, first is 3 and end is 8, so
            // columns 3 to 7 read surface columns 0 to 4.
            first = std::max(0, -sx);
            end = std::min(src_width, ss->width - sx);
        }
        // A row outside the surface leaves from null and yields a whole row of missing pixels.
        for (int i = 0; i < count; i++)
            out[i] = from && cols[i] >= first && cols[i] < end ? from[shift + cols[i]] : 0u;
        convert_for(s, d, out, count);
    };
    transfer(d, x, y, width, height, src_width, src_height, mirror_x, mirror_y, fetch, code);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Device-independent bitmaps

struct dib_view
{
    int width = 0;
    int height = 0; // rows, positive
    // Row order in memory: true when the first stored row is the bottom of the picture, which a
    // positive header height means.
    bool bottom_up = true;
    int bits = 0;
    // Red, green and blue in that order; filled in only for 16 and 32 bits per pixel.
    uint32_t masks[3]{};
    // Used up to 8 bits per pixel and sized to the full 1 << bits entries, so that no index found
    // in the data can fall outside it.
    std::vector<uint32_t> palette;
    size_t stride = 0;
};

// Counts the zero bits below the lowest set bit: 0x7C00 gives 10. The test for m ends the loop for
// an empty mask, which gives 0.
int mask_shift(uint32_t m)
{
    int s = 0;
    while (m && !(m & 1))
    {
        m >>= 1;
        s++;
    }
    return s;
}

// Counts the set bits, which is the channel's width when they are contiguous: 0x03E0 gives 5.
int mask_bits(uint32_t m)
{
    int n = 0;
    while (m)
    {
        n += m & 1;
        m >>= 1;
    }
    return n;
}

// Checks the header and translates it into v. False means the layout is not supported, and v may
// then be partly filled, so callers must not use it.
bool parse_dib(const BITMAPINFO *info, UINT usage, dib_view *v)
{
    if (!info || usage != DIB_RGB_COLORS)
        return false;
    const BITMAPINFOHEADER &h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biWidth > max_dib_side ||
        h.biHeight > max_dib_side || h.biHeight < -max_dib_side)
        return false;
    v->width = h.biWidth;
    v->bottom_up = h.biHeight > 0;
    // The height was checked against -max_dib_side above, so the negation cannot overflow.
    v->height = v->bottom_up ? h.biHeight : -h.biHeight;
    v->bits = h.biBitCount;
    v->stride = dib_row_bytes(h.biWidth, h.biBitCount);
    // The colour table or the masks start biSize bytes in, not at a fixed offset, because longer
    // headers are accepted too.
    const uint8_t *after = (const uint8_t *)info + h.biSize;
    switch (h.biBitCount)
    {
    case 1:
    case 4:
    case 8:
    {
        if (h.biCompression != BI_RGB)
            return false;
        // A count of 0 means a full table, and a larger one is cut to what the depth can address:
        // 1000 at 8 bits reads 256 entries.
        uint32_t n = h.biClrUsed ? std::min<uint32_t>(h.biClrUsed, 1u << h.biBitCount) : 1u << h.biBitCount;
        const RGBQUAD *table = (const RGBQUAD *)after;
        // Entries beyond a short table stay opaque black, so pixels that refer to them still draw.
        v->palette.assign((size_t)1 << h.biBitCount, 0xFF000000u);
        for (uint32_t i = 0; i < n; i++)
            v->palette[i] =
                0xFF000000u | ((uint32_t)table[i].rgbRed << 16) | ((uint32_t)table[i].rgbGreen << 8) | table[i].rgbBlue;
        return true;
    }
    case 24: return h.biCompression == BI_RGB;
    case 16:
    case 32:
        if (h.biCompression == BI_RGB)
        {
            // Uncompressed 16-bit pixels use five bits per channel; the top bit is ignored.
            if (h.biBitCount == 16)
            {
                v->masks[0] = 0x7C00;
                v->masks[1] = 0x03E0;
                v->masks[2] = 0x001F;
            }
            else
            {
                v->masks[0] = 0xFF0000;
                v->masks[1] = 0xFF00;
                v->masks[2] = 0xFF;
            }
            return true;
        }
        if (h.biCompression != BI_BITFIELDS)
            return false;
        // A larger header holds the masks itself; the plain one is followed by them.
        std::memcpy(v->masks, h.biSize >= 52 ? (const uint8_t *)info + 40 : after, sizeof v->masks);
        // Refuses a DIB that lacks the mask for one of its channels.
        return v->masks[0] && v->masks[1] && v->masks[2];
    }
    return false;
}

// Decodes the pixels at columns x0 + cols[i] of one stored row (a column before 0 or past the
// width, or a missing row, gives a missing pixel).
template<typename F>
void gather_dib_pixels(const dib_view &v, const uint8_t *row, int x0, const int *cols, int count, uint32_t *out,
                       F pixel)
{
    for (int i = 0; i < count; i++)
    {
        // cols counts from the left edge of the source rectangle and x0 moves it into the DIB. The
        // test below runs before pixel(x), so the callers' lambdas need no range or null checks of
        // their own.
        const int x = x0 + cols[i];
        out[i] = row && x >= 0 && x < v.width ? pixel(x) : 0u;
    }
}

void decode_dib_pixels(const dib_view &v, const uint8_t *row, int x0, const int *cols, int count, uint32_t *out)
{
    auto bgr = [](const uint8_t *p) { return 0xFF000000u | ((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | p[0]; };
    switch (v.bits)
    {
    // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
    case 1:
        gather_dib_pixels(v, row, x0, cols, count, out,
                          [&](int x) { return v.palette[(row[x >> 3] >> (7 - (x & 7))) & 1]; });
        return;
    // Two pixels share a byte, and the even column is in the high half.
    case 4:
        gather_dib_pixels(v, row, x0, cols, count, out,
                          [&](int x) { return v.palette[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15]; });
        return;
    case 8: gather_dib_pixels(v, row, x0, cols, count, out, [&](int x) { return v.palette[row[x]]; }); return;
    case 24: gather_dib_pixels(v, row, x0, cols, count, out, [&](int x) { return bgr(row + (size_t)x * 3); }); return;
    case 16:
    case 32: break;
    default: std::fill(out, out + count, 0u); return;
    }
    // Tests the masks rather than the compression, so a bit-field DIB with the usual layout takes
    // the quick path too.
    if (v.bits == 32 && v.masks[0] == 0xFF0000 && v.masks[1] == 0xFF00 && v.masks[2] == 0xFF)
    {
        // A one-to-one run of columns inside the row (the common copy) is a straight copy.
        if (count > 0 && row && cols[count - 1] - cols[0] == count - 1 && x0 + cols[0] >= 0 &&
            x0 + cols[count - 1] < v.width)
        {
            // The columns from transfer step by 0 or 1 when enlarging and by at least 1 when
            // shrinking, so a last minus first of count - 1 proves that they are consecutive. A
            // mirrored run of several columns gives a negative difference and goes the slower way.
            const uint8_t *from = row + (size_t)(x0 + cols[0]) * 4;
            for (int i = 0; i < count; i++)
            {
                uint32_t value;
                // Copied bytewise because the caller's bits need not be aligned. The fourth byte
                // is replaced by full alpha, or pixels storing 0 there would count as missing.
                std::memcpy(&value, from + (size_t)i * 4, 4);
                out[i] = value | 0xFF000000u;
            }
            return;
        }
        gather_dib_pixels(v, row, x0, cols, count, out, [&](int x) { return bgr(row + (size_t)x * 4); });
        return;
    }
    int shift[3], bits[3], pad[3];
    for (int k = 0; k < 3; k++)
    {
        shift[k] = mask_shift(v.masks[k]);
        // At most the top 8 bits of a channel are kept. A 10-bit mask gives bits 8 and pad 2, and
        // pad drops the two lowest bits.
        bits[k] = std::min(8, mask_bits(v.masks[k]));
        pad[k] = mask_bits(v.masks[k]) - bits[k];
    }
    gather_dib_pixels(v, row, x0, cols, count, out,
                      [&](int x)
                      {
                          uint32_t value;
                          if (v.bits == 16)
                          {
                              const uint8_t *p = row + (size_t)x * 2;
                              value = p[0] | ((uint32_t)p[1] << 8);
                          }
                          else
                          {
                              const uint8_t *p = row + (size_t)x * 4;
                              value = p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
                          }
                          uint32_t ch[3];
                          for (int k = 0; k < 3; k++)
                          {
                              uint32_t q = ((value & v.masks[k]) >> shift[k]) >> pad[k];
                              // The test for zero bits keeps the widening loop, which advances by
                              // bits[k], from running forever.
                              if (bits[k] >= 8 || !bits[k])
                                  ch[k] = q;
                              else
                              {
                                  // widen to 8 bits by repeating the bits
                                  uint32_t wide = 0;
                                  int filled = 0;
                                  // A 5-bit 16 is repeated to 10 bits, 528, and shifted right by 2
                                  // to give 132. Repeating maps 31 to exactly 255, which a plain
                                  // shift to the left would miss.
                                  for (; filled < 8; filled += bits[k])
                                      wide = (wide << bits[k]) | q;
                                  ch[k] = (wide >> (filled - 8)) & 0xFF;
                              }
                          }
                          return 0xFF000000u | (ch[0] << 16) | (ch[1] << 8) | ch[2];
                      });
}

// Draws the source rectangle of a DIB (src_y from the bottom for a bottom-up DIB) whose bits
// hold `lines` stored rows from `start_scan`.
int draw_dib(HDC hdc, int x, int y, int width, int height, int src_x, int src_y, int src_width, int src_height,
             UINT start_scan, UINT lines, const void *bits, const BITMAPINFO *info, UINT usage, DWORD rop)
{
    dc_record *dc = get_dc(hdc);
    dib_view v;
    if (!dc || !bits || !parse_dib(info, usage, &v))
        return 0;
    bool mirror_x, mirror_y;
    // Returns before printer_dib_transform is called, so there is nothing to finish on this path.
    if (!flip_to_positive(x, y, width, height, src_x, src_y, src_width, src_height, &mirror_x, &mirror_y))
        return 0;
    // The top row of the source rectangle as the picture is seen.
    int64_t top = v.bottom_up ? (int64_t)v.height - src_y - src_height : src_y;
    const uint8_t *data = (const uint8_t *)bits;
    bool mono = is_monochrome_dc(dc);
    // Must be paired with printer_dib_done after the transfer; a return added in between would
    // skip it.
    void *convert = printer_dib_transform(dc, info);
    row_fetcher fetch = [&](int r, const int *cols, int count, uint32_t *out)
    {
        // seen counts rows from the top of the picture, stored counts them as they lie in memory.
        // For a bottom-up DIB of height 10 with src_y 2 and src_height 3, top is 5 and the rows
        // fetched are stored rows 4, 3 and 2.
        int64_t seen = top + r;
        const uint8_t *row = nullptr;
        if (seen >= 0 && seen < v.height)
        {
            int64_t stored = v.bottom_up ? v.height - 1 - seen : seen;
            // Only rows from start_scan up to start_scan + lines are in the buffer. Others keep
            // row null and leave the destination alone, which lets a picture be drawn in bands.
            if (stored >= start_scan && stored < (int64_t)start_scan + lines)
                row = data + (size_t)(stored - start_scan) * v.stride;
        }
        decode_dib_pixels(v, row, src_x, cols, count, out);
        if (convert)
            printer_dib_row(convert, out, count);
        // Comes after the printer step and reduces the finished colour through dc_device_color;
        // missing pixels are skipped because to_pixel would make them opaque.
        if (mono)
        {
            for (int i = 0; i < count; i++)
            {
                if (out[i] >> 24)
                    out[i] = to_pixel(dc_device_color(dc, to_color(out[i])));
            }
        }
    };
    transfer(dc, x + dc->origin.x, y + dc->origin.y, width, height, src_width, src_height, mirror_x, mirror_y, fetch,
             (uint8_t)(rop >> 16));
    printer_dib_done(convert);
    // The height of the source rectangle after its sign was removed, even if clipping hid some or
    // all of it.
    return src_height;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Memory device contexts and bitmaps

HDC CreateCompatibleDC(HDC)
{
    dc_record *dc = new dc_record;
    dc->kind = dc_memory;
    dc->brush = (HBRUSH)GetStockObject(WHITE_BRUSH);
    dc->pen = (HPEN)GetStockObject(BLACK_PEN);
    // A new DC therefore counts as monochrome: CreateCompatibleBitmap on it makes 1-bit bitmaps
    // until a colour bitmap is selected.
    select_bitmap(dc, default_bitmap());
    register_dc(dc);
    return dc;
}

BOOL DeleteDC(HDC hdc)
{
    dc_record *dc = get_dc(hdc);
    // Printer DCs have their own teardown. Of the rest only memory DCs are deleted here; other
    // kinds return FALSE.
    if (dc && dc->kind == dc_printer)
    {
        delete_printer_dc(dc);
        return TRUE;
    }
    if (!dc || dc->kind != dc_memory)
        return FALSE;
    // Taken out of the register before it is freed, so that a later lookup cannot find a dead
    // record. The selected bitmap is left alone.
    unregister_dc(dc);
    delete dc;
    return TRUE;
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height)
{
    dc_record *dc = get_dc(hdc);
    if (!dc)
        return nullptr;
    // A zero side gives a 1 x 1 monochrome bitmap instead of failing; negative sides are refused
    // by new_bitmap.
    if (width == 0 || height == 0)
        return new_bitmap(1, 1, 1);
    return new_bitmap(width, height, is_monochrome_dc(dc) ? 1 : 32);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bits_per_pixel, const void *bits)
{
    if (planes != 1 || (bits_per_pixel != 1 && bits_per_pixel != 32))
        return nullptr;
    gdi_object_record *b = new_bitmap(width, height, (int)bits_per_pixel);
    // Without initial bits the bitmap stays black; a failed allocation returns null by the same
    // line.
    if (!b || !bits)
        return b;
    const uint8_t *data = (const uint8_t *)bits;
    surface_record *s = b->bitmap;
    if (bits_per_pixel == 1)
    {
        // Rows of these bits are padded to 16 bits: a width of 17 takes 4 bytes. DIB rows are
        // sized by dib_row_bytes instead.
        size_t stride = (((size_t)width + 15) / 16) * 2;
        for (int y = 0; y < height; y++)
        {
            const uint8_t *row = data + (size_t)y * stride;
            uint32_t *out = s->pixels.data() + (size_t)y * width;
            for (int x = 0; x < width; x++)
                out[x] = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 0xFFFFFFFFu : 0xFF000000u;
        }
    }
    else
    {
        // Rows of 32-bit pixels have no padding, so one index can run through the whole picture.
        // The fourth byte of the input is ignored.
        for (size_t i = 0; i < s->pixels.size(); i++)
        {
            const uint8_t *p = data + i * 4;
            s->pixels[i] = 0xFF000000u | ((uint32_t)p[2] << 16) | ((uint32_t)p[1] << 8) | p[0];
        }
    }
    return b;
}

int get_bitmap_object(HGDIOBJ object, int size, void *out)
{
    gdi_object_record *b = get_bitmap(object);
    if (!b)
        return 0;
    // A null buffer asks for the size needed; a buffer that is too small gives 0 and is not
    // written.
    if (!out)
        return (int)sizeof(BITMAP);
    if (size < (int)sizeof(BITMAP))
        return 0;
    BITMAP bm{};
    bm.bmWidth = b->bitmap->width;
    bm.bmHeight = b->bitmap->height;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = (WORD)b->bits_per_pixel;
    // Describes rows in the layout CreateBitmap reads, not the 32-bit pixels actually held.
    bm.bmWidthBytes = b->bits_per_pixel == 1 ? ((bm.bmWidth + 15) / 16) * 2 : bm.bmWidth * 4;
    std::memcpy(out, &bm, sizeof bm);
    return (int)sizeof(BITMAP);
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object)
{
    dc_record *dc = get_dc(hdc);
    if (!dc)
        return nullptr;
    // Has to come before is_gdi_object, because the default bitmap is not registered. This branch
    // is what lets callers put back the bitmap they got from a fresh memory DC.
    if (object == default_bitmap())
    {
        if (dc->kind != dc_memory)
            return nullptr;
        HGDIOBJ old = dc->bitmap;
        select_bitmap(dc, default_bitmap());
        return old;
    }
    if (!is_gdi_object(object))
        return nullptr;
    HGDIOBJ old = nullptr;
    switch (object->kind)
    {
    case 1:
        old = dc->brush;
        dc->brush = object;
        break;
    case 2:
        old = dc->pen;
        dc->pen = object;
        break;
    case 3:
        old = dc->font;
        dc->font = object;
        break;
    case 4:
        // Bitmaps can be selected into memory DCs only, as select_bitmap replaces the surface
        // drawn on.
        if (dc->kind != dc_memory || !object->bitmap)
            return nullptr;
        old = dc->bitmap;
        select_bitmap(dc, object);
        break;
    // For a region the result is the code from SelectClipRgn cast to a handle, not a previous
    // object to restore.
    case 5: return (HGDIOBJ)(intptr_t)SelectClipRgn(hdc, object);
    }
    return old;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int src_x, int src_y, DWORD rop)
{
    // Source and destination share the same signed size, so a negative width turns both around and
    // the copy is not mirrored.
    return blit(dest, x, y, width, height, src, src_x, src_y, width, height, rop) ? TRUE : FALSE;
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int src_x, int src_y, int src_width,
                int src_height, DWORD rop)
{
    return blit(dest, x, y, width, height, src, src_x, src_y, src_width, src_height, rop) ? TRUE : FALSE;
}

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop)
{
    // There is no source DC to read, so operations that depend on one are refused up front.
    if (rop_uses_source((uint8_t)(rop >> 16)))
        return FALSE;
    return blit(hdc, x, y, width, height, nullptr, 0, 0, width, height, rop) ? TRUE : FALSE;
}

int SetStretchBltMode(HDC hdc, int mode)
{
    dc_record *dc = get_dc(hdc);
    if (!dc || mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    int old = dc->stretch_mode;
    dc->stretch_mode = mode;
    return old;
}

int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD width, DWORD height, int src_x, int src_y, UINT start_scan,
                      UINT lines, const void *bits, const BITMAPINFO *info, UINT usage)
{
    // Compared as unsigned before the casts to int; otherwise 0xFFFFFFFF would turn into -1 and be
    // taken for a mirrored width.
    if (width > (DWORD)max_dib_side || height > (DWORD)max_dib_side)
        return 0;
    int drawn = draw_dib(hdc, x, y, (int)width, (int)height, src_x, src_y, (int)width, (int)height, start_scan, lines,
                         bits, info, usage, SRCCOPY);
    // Reports the number of lines passed in, not the height that draw_dib returns.
    return drawn ? (int)lines : 0;
}

int StretchDIBits(HDC hdc, int x, int y, int width, int height, int src_x, int src_y, int src_width, int src_height,
                  const void *bits, const BITMAPINFO *info, UINT usage, DWORD rop)
{
    if (!info)
        return 0;
    LONG h = info->bmiHeader.biHeight;
    // Negated in 64 bits because the lowest int has no positive counterpart; parse_dib then
    // rejects such a height.
    UINT rows = (UINT)(h < 0 ? -(int64_t)h : h);
    return draw_dib(hdc, x, y, width, height, src_x, src_y, src_width, src_height, 0, rows, bits, info, usage, rop);
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER *header, DWORD init, const void *bits, const BITMAPINFO *info,
                       UINT usage)
{
    dc_record *dc = get_dc(hdc);
    if (!header || header->biWidth <= 0 || header->biHeight == 0)
        return nullptr;
    int width = header->biWidth;
    int height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    // A null or unknown DC is accepted here and gives a 32-bit bitmap.
    gdi_object_record *b = new_bitmap(width, height, dc && is_monochrome_dc(dc) ? 1 : 32);
    if (!b || !(init & CBM_INIT) || !bits)
        return b;
    // A temporary DC lets draw_dib do the decoding, including the conversion for a monochrome
    // bitmap.
    HDC mem = CreateCompatibleDC(nullptr);
    SelectObject(mem, b);
    dib_view v;
    UINT rows = 0;
    // If the description does not parse, rows stays 0 and draw_dib, which parses it again, returns
    // 0, so the bitmap is deleted below.
    if (parse_dib(info, usage, &v))
        rows = (UINT)v.height;
    int drawn = draw_dib(mem, 0, 0, width, height, 0, 0, width, height, 0, rows, bits, info, usage, SRCCOPY);
    // Deselected before the DC goes and before a possible DeleteObject, so that the DC does not
    // hold a bitmap being deleted.
    SelectObject(mem, default_bitmap());
    DeleteDC(mem);
    if (!drawn)
    {
        DeleteObject(b);
        return nullptr;
    }
    return b;
}

int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start_scan, UINT lines, void *bits, BITMAPINFO *info, UINT usage)
{
    gdi_object_record *b = get_bitmap(bitmap);
    if (!get_dc(hdc) || !b || !info || usage != DIB_RGB_COLORS || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER))
        return 0;
    BITMAPINFOHEADER &h = info->bmiHeader;
    const surface_record *s = b->bitmap;
    // The caller's sign chooses the row order and has to be read before biHeight is overwritten
    // below.
    bool top_down = h.biHeight < 0;
    // A depth of 0 asks for the bitmap's own depth, which is written back for the caller.
    if (h.biBitCount == 0)
        h.biBitCount = (WORD)b->bits_per_pixel;
    if (h.biBitCount != 1 && h.biBitCount != 24 && h.biBitCount != 32)
        return 0;
    h.biWidth = s->width;
    h.biHeight = top_down ? -s->height : s->height;
    h.biPlanes = 1;
    h.biCompression = BI_RGB;
    size_t stride = dib_row_bytes(s->width, h.biBitCount);
    h.biSizeImage = (DWORD)(stride * s->height);
    if (h.biBitCount == 1)
    {
        h.biClrUsed = 0;
        // For 1-bit output the caller's BITMAPINFO must have room for two colours after the
        // header, even when bits is null.
        RGBQUAD *colors = info->bmiColors;
        colors[0] = RGBQUAD{0, 0, 0, 0};
        colors[1] = RGBQUAD{255, 255, 255, 0};
    }
    // A null buffer is a query: the header is complete by now and no rows are copied.
    if (!bits)
        return 1;
    if (start_scan >= (UINT)s->height)
        return 0;
    // The check above guarantees start_scan < height, so the unsigned subtraction cannot wrap.
    lines = std::min<UINT>(lines, (UINT)s->height - start_scan);
    uint8_t *out = (uint8_t *)bits;
    for (UINT k = 0; k < lines; k++)
    {
        UINT stored = start_scan + k;
        // In a bottom-up result with 10 rows, stored row 0 is picture row 9.
        int seen = top_down ? (int)stored : s->height - 1 - (int)stored;
        const uint32_t *src = s->pixels.data() + (size_t)seen * s->width;
        uint8_t *row = out + (size_t)k * stride;
        // Clears the padding at the end of the row, and the 1-bit case below needs it because it
        // only sets bits.
        std::memset(row, 0, stride);
        for (int x = 0; x < s->width; x++)
        {
            uint32_t px = src[x];
            switch (h.biBitCount)
            {
            case 1:
            {
                int sum = ((px >> 16) & 0xFF) + ((px >> 8) & 0xFF) + (px & 0xFF);
                // White when the channel average reaches 128: (255, 128, 0) sums to 383 and stays
                // black, 384 turns white.
                if (sum >= 3 * 128)
                    row[x >> 3] |= (uint8_t)(0x80 >> (x & 7));
                break;
            }
            case 24:
                row[x * 3] = (uint8_t)px;
                row[x * 3 + 1] = (uint8_t)(px >> 8);
                row[x * 3 + 2] = (uint8_t)(px >> 16);
                break;
            default:
                std::memcpy(row + (size_t)x * 4, &px, 4);
                // The internal alpha is not handed out; the fourth byte is returned as 0.
                row[x * 4 + 3] = 0;
                break;
            }
        }
    }
    return (int)lines;
}
