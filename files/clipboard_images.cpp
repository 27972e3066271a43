/*
 * Turns pixel buffers into device-independent bitmaps in global memory blocks and back, puts text
 * on the clipboard and unpacks dropped file lists. For a copy, copy_image_to_clipboard opens the
 * clipboard, has make_clipboard_block lay out header, colour table, rows and profile, and hands
 * the block over; the rows are filled in bands by run_rows. For a paste, a block is locked and
 * read_dib_bytes checks its claims against its size before allocating the picture. A 40-byte
 * header goes with CF_DIB and a 124-byte one with CF_DIBV5, which can carry a colour profile. The
 * functions that build or read blocks return true on failure.
 */
#include "files/clipboard_images.h"

#include <cmath>
#include <cstring>

#include "color/builtin_profiles.h"
#include "color/color_convert.h"
#include "color/pixel_color_support.h"
#include "color/profile_reader.h"
#include "foundation/format_text.h"
#include "foundation/preferences.h"
#include "foundation/strings.h"
#include "framework/progress_popup.h"
#include "image/bit_depth.h"
#include "image/strip_runner.h"
#include "image/pixel_buffer.h"

// Cleared when copy_image_to_clipboard empties the clipboard, and set again once a bitmap block
// has been handed over.
bool image_on_clipboard = false;

namespace
{

constexpr uint32_t clipboard_profile_embedded = 0x4D424544; // 'MBED'
constexpr uint32_t clipboard_srgb = 0x73524742;             // 'sRGB'
constexpr int32_t clipboard_default_threshold = 10000000;

// Stores the low 16 bits, lowest byte first. Writing by bytes makes the result independent of the
// machine's byte order and of p's alignment.
void clipboard_put16(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
}

void clipboard_put32(uint8_t *p, uint32_t v)
{
    // Lowest byte first: 0x00FFFFFF is stored as FF FF FF 00, a white colour table entry.
    for (int i = 0; i < 4; i++)
        p[i] = uint8_t(v >> (8 * i));
}

uint32_t clipboard_get16(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}

uint32_t clipboard_get32(const uint8_t *p)
{
    // Each byte is widened before the shift; as a plain int, a top byte of 128 or more would not
    // fit after << 24.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// How a buffer type looks in the block: bits per pixel, colour table entries of 4 bytes, and bytes
// from one row to the next.
struct clipboard_layout
{
    int32_t bits;
    int32_t table_entries;
    int64_t stride;
};

// True for an empty buffer or a type that has no clipboard form. The 8-bit and bilevel types use
// row_bytes as the block's stride, so the rows in the buffer must already be padded to 4 bytes.
// The 16-bit types shrink to one byte a sample and get a new stride: a width of 5 gives 8 bytes
// for gray16 and 16 for rgb48.
bool get_clipboard_layout(const pixel_buffer *b, clipboard_layout *l)
{
    if (!has_pixels(b))
        return true;
    switch (b->type)
    {
    case pixel_type_bilevel: *l = {1, 2, b->row_bytes}; return false;
    case pixel_type_gray8: *l = {8, 256, b->row_bytes}; return false;
    case pixel_type_rgb24: *l = {24, 0, b->row_bytes}; return false;
    case pixel_type_gray16: *l = {8, 256, (int64_t(b->width) + 3) / 4 * 4}; return false;
    case pixel_type_rgb48: *l = {24, 0, (int64_t(b->width) * 3 + 3) / 4 * 4}; return false;
    default: return true;
    }
}

// Counted in pixels. A preference of zero or less selects the default, which a 4000 x 2500 picture
// just reaches.
int32_t clipboard_progress_threshold()
{
    return preferences.progress_threshold > 0 ? preferences.progress_threshold : clipboard_default_threshold;
}

// Header fields common to both headers, then the colour table; returns where the rows start.
uint8_t *write_clipboard_head(uint8_t *p, uint32_t header_size, const pixel_buffer *b, const clipboard_layout &l,
                              uint32_t pixels_per_metre)
{
    // The compression and image size fields at 16 and 20 are not written: they rely on the block
    // being zeroed, and zero compression means plain pixels. The positive height declares the rows
    // bottom-up, so rows[0] of the buffer is the lowest row of the picture.
    clipboard_put32(p, header_size);
    clipboard_put32(p + 4, uint32_t(b->width));
    clipboard_put32(p + 8, uint32_t(b->height));
    clipboard_put16(p + 12, 1);
    clipboard_put16(p + 14, uint32_t(l.bits));
    clipboard_put32(p + 24, pixels_per_metre);
    clipboard_put32(p + 28, pixels_per_metre);
    clipboard_put32(p + 32, uint32_t(l.table_entries));
    clipboard_put32(p + 36, uint32_t(l.table_entries));
    uint8_t *t = p + header_size;
    // With two entries, entry 0 stays black from the zeroed block and entry 1 becomes white. With
    // 256, entry i is the gray (i, i, i). With none, the loop does nothing.
    if (l.table_entries == 2)
        clipboard_put32(t + 4, 0x00FFFFFF);
    else
        for (int i = 0; i < l.table_entries; i++)
            t[4 * i] = t[4 * i + 1] = t[4 * i + 2] = uint8_t(i);
    // Past the table: 40 + 4 * 256 = 1064 bytes into a gray block with the short header.
    return t + 4 * l.table_entries;
}

// Shared by all bands, which only read it. It lives on the stack of write_clipboard_rows for the
// length of the run_rows call.
struct clipboard_rows_job
{
    uint8_t *out;
    const pixel_buffer *b;
    int64_t stride;
};

// Rows first..last of the block, 16-bit samples narrowed through the table.
uint8_t write_clipboard_band(progress_state *progress, int32_t first, int32_t last, void *data)
{
    const auto &job = *static_cast<const clipboard_rows_job *>(data);
    const pixel_buffer *b = job.b;
    const bool wide = b->type == pixel_type_gray16 || b->type == pixel_type_rgb48;
    const int64_t samples = int64_t(b->width) * (b->type == pixel_type_rgb48 ? 3 : 1);
    // last is inclusive. Each row's place follows from y alone, so bands can run in any order
    // without touching each other's bytes.
    for (int32_t y = first; y <= last; y++)
    {
        uint8_t *out = job.out + job.stride * y;
        if (!wide)
            std::memcpy(out, b->rows[y], size_t(job.stride));
        else
        {
            const uint16_t *in = reinterpret_cast<const uint16_t *>(b->rows[y]);
            // Writes the samples and not the padding, which stays zero from the allocation: 3
            // bytes a row for a gray16 width of 5.
            for (int64_t i = 0; i < samples; i++)
                out[i] = narrow_16_to_8(in[i]);
        }
        // A nonzero value ends this band and comes back through run_rows, where
        // write_clipboard_rows reads it as stopped.
        if (uint8_t stop = step_progress(progress))
            return stop;
    }
    return 0;
}

// The rows on the strip runners, with the progress window for large images; true when stopped.
bool write_clipboard_rows(uint8_t *out, const pixel_buffer *b, const clipboard_layout &l, const char16_t *title)
{
    clipboard_rows_job job{out, b, l.stride};
    // Multiplied in 64 bits, as width times height can exceed an int32_t.
    const bool progress = int64_t(b->width) * b->height >= clipboard_progress_threshold();
    return run_rows(get_processor_count(), write_clipboard_band, title, b->width, b->height, b->height, true, progress,
                    false, &job) != 0;
}

// Lays out header, table, rows and profile in one block. *out stays null unless everything
// succeeded; then the caller owns the unlocked block.
bool make_clipboard_block(const pixel_buffer *b, bool v5, HGLOBAL *out)
{
    *out = nullptr;
    clipboard_layout l;
    if (get_clipboard_layout(b, &l))
        return true;
    const uint32_t header = v5 ? 124 : 40;
    const int64_t rows_size = l.stride * b->height;
    // The profile follows the rows. A 100 x 50 RGB picture has a stride of 300 and 15000 bytes of
    // rows, so with the long header its profile starts at 124 + 15000 = 15124.
    const int64_t profile_offset = header + 4 * l.table_entries + rows_size;
    const int64_t profile_size = v5 && b->profile ? b->profile_size : 0;
    // The header holds the profile's offset and size in 32-bit fields, so a larger block could not
    // be described.
    if (profile_offset + profile_size > int64_t(UINT32_MAX))
        return true;
    // The zero fill is needed: header fields left unset, the black table entry and the row padding
    // all depend on it.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size_t(profile_offset + profile_size));
    uint8_t *p = block ? static_cast<uint8_t *>(GlobalLock(block)) : nullptr;
    if (!p)
    {
        if (block)
            GlobalFree(block);
        return true;
    }
    // Pixels per metre from pixels per inch: 300 * 39.3701 rounds to 11811. The short header gets
    // that figure whatever the buffer's resolution is.
    const uint32_t ppm = v5 ? uint32_t(std::lround(b->resolution * 39.3701)) : 11811;
    uint8_t *rows = write_clipboard_head(p, header, b, l, ppm);
    if (v5)
    {
        // Marks the colours as described by the embedded profile, or as sRGB when the buffer has
        // none. The offset written below counts from the start of the header, which is how
        // read_dib_bytes uses it.
        clipboard_put32(p + 56, profile_size ? clipboard_profile_embedded : clipboard_srgb);
        clipboard_put32(p + 108, 4);
        clipboard_put32(p + 112, uint32_t(profile_offset));
        clipboard_put32(p + 116, uint32_t(profile_size));
    }
    if (write_clipboard_rows(rows, b, l, u"Copy to Clipboard"))
    {
        // The block was not handed to anyone yet, so it must be released here.
        GlobalUnlock(block);
        GlobalFree(block);
        return true;
    }
    if (profile_size)
        std::memcpy(p + profile_offset, b->profile, size_t(profile_size));
    GlobalUnlock(block);
    *out = block;
    return false;
}

// True for colour buffers with a profile while colour management is on; gray and bilevel ones are
// never converted. The profile is recognised by its description text, so an sRGB profile with
// other wording is converted as well.
bool needs_srgb_conversion(const pixel_buffer *b)
{
    if ((b->type != pixel_type_rgb24 && b->type != pixel_type_rgb48) || !b->profile || b->profile_size <= 0 ||
        !is_color_management_on())
        return false;
    char16_t description[1000];
    get_profile_description(b->profile, b->profile_size, description, 1000);
    return std::u16string_view(description) != u"sRGB IEC61966-2.1";
}

} // namespace

// The short header has no place for a profile, so colours are converted to sRGB first. That is
// done on a copy, which leaves the caller's pixels and profile as they were.
bool make_clipboard_dib(const pixel_buffer *buffer, HGLOBAL *out)
{
    *out = nullptr;
    // l is not used further: the call refuses an unsupported buffer before the copy and the
    // conversion are paid for.
    clipboard_layout l;
    if (get_clipboard_layout(buffer, &l))
        return true;
    if (!needs_srgb_conversion(buffer))
        return make_clipboard_block(buffer, false, out);
    pixel_buffer copy{};
    if (copy_pixel_buffer(buffer, &copy))
        return true;
    const profile_bytes srgb = get_builtin_srgb_profile();
    // A failed conversion still hands over the pixels as they are.
    if (!convert_pixel_buffer_profile(&copy, buffer->profile, buffer->profile_size, srgb.bytes, srgb.size, 0))
        set_pixel_buffer_profile(&copy, srgb.bytes, srgb.size);
    const bool failed = make_clipboard_block(&copy, false, out);
    // The block holds its own pixels by now, so the copy can go whether or not building it failed.
    free_pixel_buffer(&copy);
    return failed;
}

// Takes the pixels unconverted, because this header carries the buffer's profile with them.
bool make_clipboard_dibv5(const pixel_buffer *buffer, HGLOBAL *out)
{
    return make_clipboard_block(buffer, true, out);
}

// The two formats are built independently: when the plain bitmap fails, that is reported and the
// V5 one is still tried.
bool copy_image_to_clipboard(HWND owner, const pixel_buffer *buffer, bool with_dibv5)
{
    if (!OpenClipboard(owner))
        return false;
    bool failed = false;
    EmptyClipboard();
    image_on_clipboard = false;
    HGLOBAL block;
    if (make_clipboard_dib(buffer, &block))
        report_error(u"Error copying bitmap to clipboard");
    else
    {
        // The clipboard takes over the block, so it must not be freed or changed after this call.
        SetClipboardData(CF_DIB, block);
        image_on_clipboard = true;
    }
    if (with_dibv5)
    {
        if ((failed = make_clipboard_dibv5(buffer, &block)))
            report_error(u"Error copying V5 bitmap to clipboard");
        else
        {
            SetClipboardData(CF_DIBV5, block);
            image_on_clipboard = true;
        }
    }
    CloseClipboard();
    return failed;
}

void copy_text_to_clipboard(HWND owner, const char16_t *text)
{
    // Null or empty text returns before the clipboard is opened, leaving its contents alone.
    if (!text || !text[0] || !OpenClipboard(owner))
        return;
    EmptyClipboard();
    // Counts the terminating NUL, which CF_UNICODETEXT needs; each unit takes 2 bytes.
    const size_t n = std::char_traits<char16_t>::length(text) + 1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, n * 2);
    void *p = block ? GlobalLock(block) : nullptr;
    if (p)
    {
        std::memcpy(p, text, n * 2);
        GlobalUnlock(block);
        // Ownership passes to the clipboard here; the branch below frees a block that could not be
        // locked.
        SetClipboardData(CF_UNICODETEXT, block);
    }
    else if (block)
        GlobalFree(block);
    CloseClipboard();
}

// ---- reading ---------------------------------------------------------------------------------

namespace
{

struct dib_header
{
    int32_t width, height;
    uint32_t bits, compression, colors_used;
};

// Gives 32 for a zero mask. No shift by 32 follows, since make_bitfield_channel and read_bitfield
// both test for an empty mask first.
int count_trailing_zeros(uint32_t mask)
{
    int n = 0;
    while (n < 32 && !(mask & (1u << n)))
        n++;
    return n;
}

struct bitfield_channel
{
    uint32_t mask;
    int shift;
    uint32_t top; // the channel's largest value, 0 for no mask
};

// The green mask 0x07E0 of a 5-6-5 pixel gives shift 5 and top 63.
bitfield_channel make_bitfield_channel(uint32_t mask)
{
    bitfield_channel c{mask, count_trailing_zeros(mask), 0};
    if (mask)
        c.top = mask >> c.shift;
    return c;
}

// Narrow channels (5-6-5) widen to 0..255, wide ones keep their top 8 bits.
uint8_t read_bitfield(uint32_t pixel, const bitfield_channel &c)
{
    if (!c.top)
        return 0;
    // Scales to 0..255 with rounding by half of top: with top 63, 63 gives 255 and 31 gives 7936 /
    // 63 = 125. The 64-bit type keeps v * 255 from overflowing for wide masks.
    const uint64_t v = (pixel & c.mask) >> c.shift;
    return uint8_t((v * 255 + c.top / 2) / c.top);
}

} // namespace

// header_size must equal the size the block states for itself, so a caller asks for one kind of
// header. Checks run from the header through masks or table to the rows, each against the bytes
// left. A true result can leave a black picture in buffer, as some layouts are refused after
// allocation.
bool read_dib_bytes(const uint8_t *bytes, size_t size, uint32_t header_size, pixel_buffer *buffer)
{
    // The fields read lie in the first 40 bytes; a smaller header (or one past the block) is no
    // bitmap this reads.
    if (!bytes || header_size < 40 || size < header_size || clipboard_get32(bytes) != header_size)
        return true;
    dib_header h{int32_t(clipboard_get32(bytes + 4)), int32_t(clipboard_get32(bytes + 8)), clipboard_get16(bytes + 14),
                 clipboard_get32(bytes + 16), clipboard_get32(bytes + 32)};
    // 0 is plain pixels and 3 is pixels with channel masks; run-length and other forms are
    // refused.
    if (h.compression != 0 && h.compression != 3)
        return true;
    // A negative height would mean top-down rows, which are not read here.
    if (h.width <= 0 || h.height <= 0)
        return true;
    const uint8_t *end = bytes + size;
    const uint8_t *p = bytes + header_size;

    uint32_t type = pixel_type_rgb24;
    int64_t entries = 0;
    bool invert_bits = false;
    bitfield_channel fields[3] = {};
    if (h.compression == 3)
    {
        // A 40-byte header is followed by the red, green and blue masks; the larger headers
        // (V4, V5) hold them inside, at 40.
        const uint8_t *masks = bytes + 40;
        if (header_size == 40)
        {
            if (size_t(end - p) < 12)
                return true;
            p += 12;
        }
        else if (header_size < 52)
            return true;
        for (int c = 0; c < 3; c++)
            fields[c] = make_bitfield_channel(clipboard_get32(masks + 4 * c));
    }
    else
    {
        // Zero stands for a full table: 2, 16 or 256 entries for 1, 4 or 8 bits. Deeper pixels may
        // still bring a table, which is then skipped.
        entries = h.colors_used;
        if (h.bits <= 8 && !entries)
            entries = h.bits == 1 ? 2 : h.bits == 4 ? 16 : h.bits == 8 ? 256 : 0;
        if (entries > (int64_t(end - p)) / 4)
            return true;
        // The table alone picks the buffer type, whatever the pixels use: one entry with unequal
        // channels gives RGB, otherwise one between black and white gives gray, otherwise bilevel.
        if (h.bits != 24 && h.bits != 32)
        {
            bool color = false, gray = false;
            for (int64_t i = 0; i < entries; i++)
            {
                const uint8_t *e = p + 4 * i;
                if (e[2] != e[1] || e[2] != e[0])
                    color = true;
                else if (e[2] != 0 && e[2] != 255)
                    gray = true;
            }
            type = color ? pixel_type_rgb24 : gray ? pixel_type_gray8 : pixel_type_bilevel;
            // Set bits are white in a bilevel buffer. When entry 0 of a 1-bit table is white (p[2]
            // is its red), the bits mean the opposite and are flipped while copying.
            invert_bits = type == pixel_type_bilevel && h.bits == 1 && entries == 2 && p[2] == 255;
        }
    }
    const uint8_t *table = p;
    p += 4 * entries;

    const int64_t w = h.width;
    // Rows are padded to 4 bytes: 33 pixels of 1 bit need 5 bytes and take 8, and 5 pixels of 24
    // bits need 15 and take 16.
    const int64_t stride = h.bits == 32 ? 4 * w : ((w * h.bits + 7) / 8 + 3) / 4 * 4;
    // The block must hold its rows before the picture is allocated: a small block may claim
    // gigapixels.
    if (stride <= 0 || h.height > (end - p) / stride)
        return true;
    // A layout that is not read leaves the picture black.
    if (alloc_pixel_buffer(buffer, type, h.width, h.height, 100))
        return true;
    // Masks go with 16 and 32 bits only, and 16-bit pixels are read only with masks.
    if ((h.compression == 3 && h.bits != 16 && h.bits != 32) || (h.compression == 0 && h.bits == 16))
        return true;
    if (h.compression == 0 && h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 24 && h.bits != 32)
        return true;

    const bool progress = w * h.height >= clipboard_progress_threshold();
    if (progress)
        popup_begin_progress(0, h.height - 1, u"Paste", false);
    // Block and buffer both start with the bottom row, so y is the same in each. Stepping p by
    // stride skips the padding.
    for (int32_t y = 0; y < h.height; y++, p += stride)
    {
        uint8_t *out = buffer->rows[y];
        if (h.bits == 24)
            std::memcpy(out, p, size_t(3 * w));
        else if (h.bits == 16 || h.bits == 32)
            for (int64_t x = 0; x < w; x++)
            {
                uint8_t *o = out + 3 * x;
                if (h.compression == 0)
                {
                    // Both sides store blue first; the fourth byte of the pixel is dropped.
                    o[0] = p[4 * x], o[1] = p[4 * x + 1], o[2] = p[4 * x + 2];
                    continue;
                }
                // fields holds the masks as red, green, blue, while the buffer wants blue first,
                // hence the reversed indices below.
                const uint32_t v = h.bits == 16 ? clipboard_get16(p + 2 * x) : clipboard_get32(p + 4 * x);
                o[2] = read_bitfield(v, fields[0]);
                o[1] = read_bitfield(v, fields[1]);
                o[0] = read_bitfield(v, fields[2]);
            }
        else if (type == pixel_type_bilevel && h.bits == 1)
            for (int64_t i = 0; i < (w + 7) / 8; i++)
                out[i] = invert_bits ? uint8_t(~p[i]) : p[i];
        else
            for (int64_t x = 0; x < w; x++)
            {
                // The leftmost pixel sits in the highest bits: with 4 bits, x = 0 is the high half
                // of the byte and x = 1 the low half.
                uint32_t index = h.bits == 1   ? (p[x >> 3] >> (7 - (x & 7))) & 1
                                 : h.bits == 4 ? (p[x >> 1] >> ((x & 1) ? 0 : 4)) & 15
                                               : p[x];
                if (index >= entries) // an index past the table reads as black
                    index = uint32_t(-1);
                static constexpr uint8_t black[4] = {0, 0, 0, 0};
                const uint8_t *e = index == uint32_t(-1) ? black : table + 4 * index;
                if (type == pixel_type_rgb24)
                    out[3 * x] = e[0], out[3 * x + 1] = e[1], out[3 * x + 2] = e[2];
                else if (type == pixel_type_gray8)
                    out[x] = h.bits == 1 ? e[2] : e[0];
                else if (e[2]) // a black-and-white table of 4 or 8 bits: set bits are white
                    out[x >> 3] |= uint8_t(0x80 >> (x & 7));
            }
        if (progress)
            popup_update_progress(y);
    }
    if (progress)
        popup_end_progress();

    if (header_size == 124)
    {
        // Cleared first, so a block without a usable embedded profile leaves the picture with
        // none. That is not a failure.
        set_pixel_buffer_profile(buffer, nullptr, 0);
        // Both are checked against size, the second as size - offset, so that a huge offset or
        // length cannot wrap round and pass.
        const uint64_t offset = clipboard_get32(bytes + 112), psize = clipboard_get32(bytes + 116);
        if (clipboard_get32(bytes + 56) == clipboard_profile_embedded && psize > 0 && offset <= size &&
            psize <= size - offset)
            set_pixel_buffer_profile(buffer, bytes + offset, int32_t(psize));
    }
    return false;
}

namespace
{

// Unlocks after success and failure alike but does not free: the block stays with its owner.
bool read_clipboard_block(HGLOBAL block, pixel_buffer *buffer, uint32_t header_size)
{
    const uint8_t *p = block ? static_cast<const uint8_t *>(GlobalLock(block)) : nullptr;
    if (!p)
        return true;
    const bool failed = read_dib_bytes(p, GlobalSize(block), header_size, buffer);
    GlobalUnlock(block);
    return failed;
}

} // namespace

// The header must be exactly 40 bytes long; a longer one is refused and not read in part.
bool read_clipboard_dib(HGLOBAL block, pixel_buffer *buffer)
{
    return read_clipboard_block(block, buffer, 40);
}

bool read_clipboard_dibv5(HGLOBAL block, pixel_buffer *buffer)
{
    return read_clipboard_block(block, buffer, 124);
}

// Counts NULs up to the one followed by another: "a", NUL, "b", NUL, NUL gives 2. A list that
// starts with a NUL gives 1. The list must end in two NULs, as read_hdrop_list leaves it.
int count_drop_list(const char16_t *list)
{
    int n = 0;
    for (const char16_t *p = list;; p++)
        if (!*p)
        {
            n++;
            if (!p[1] || p == list)
                return n;
        }
}

// n counts from 0. With two names, 0 and 1 are the names and 2 is still accepted, giving the empty
// string at the closing NUL; beyond that the result is null.
const char16_t *get_drop_list_item(const char16_t *list, int n)
{
    const int count = count_drop_list(list);
    if (n < 0 || n > count)
        return nullptr;
    const char16_t *p = list;
    for (int i = 0; i < n; i++)
        p += std::char_traits<char16_t>::length(p) + 1;
    return p;
}

// Unpacks a dropped file list: a 20-byte header with the offset of the names at 0 and a
// wide-character flag at 16. out is cleared first, so it is an empty list after a failure. max
// counts characters and must be at least 2.
bool read_hdrop_list(HGLOBAL block, char16_t *out, int max)
{
    std::memset(out, 0, size_t(max) * 2);
    const uint8_t *p = block ? static_cast<const uint8_t *>(GlobalLock(block)) : nullptr;
    if (!p)
        return true;
    const size_t size = GlobalSize(block);
    const uint32_t offset = size >= 20 ? clipboard_get32(p) : uint32_t(size);
    bool failed = size < 20 || offset > size;
    if (!failed)
    {
        // Both closing NULs stay inside out, whatever the block holds.
        const int room = max - 2;
        int k = 0;
        if (clipboard_get32(p + 16))
        {
            const size_t n = (size - offset) / 2;
            for (size_t i = 0; i < n && k < room; i++)
            {
                char16_t c;
                // Copied by bytes because the offset comes from the block and may be odd.
                std::memcpy(&c, p + offset + 2 * i, 2);
                // The first NUL after a name is kept as its separator; a second one, or one at the
                // very start, ends the list.
                if (!c && (k == 0 || !out[k - 1]))
                    break;
                out[k++] = c;
            }
        }
        else
        {
            const char *s = reinterpret_cast<const char *>(p + offset);
            const char *e = reinterpret_cast<const char *>(p + size);
            while (s < e && *s && k < room)
            {
                // Searches no further than the block's end; a last name without its NUL is
                // dropped.
                const char *z = static_cast<const char *>(std::memchr(s, 0, size_t(e - s)));
                if (!z)
                    break;
                if (convert_to_wide(s, out + k, size_t(room - k)))
                    break;
                // Advances by the converted length, which can differ from the byte length in s,
                // plus the separator.
                k += int(std::char_traits<char16_t>::length(out + k)) + 1;
                s = z + 1;
            }
        }
        // Happens when a wide list fills the room or the block ends inside a name. As k is at most
        // max - 2, out[k] and the zeroed element after it close the name and the list.
        if (k > 0 && out[k - 1])
            out[k] = 0;
    }
    GlobalUnlock(block);
    return failed;
}
