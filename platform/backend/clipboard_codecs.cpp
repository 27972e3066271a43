/*
 * Converts pictures between three forms, a device-independent bitmap (DIB) in memory, a BMP file
 * and a PNG stream, and lists of file paths to and from URI list text. On the DIB side,
 * read_header checks the header and tables, read_layout adds the bounds of rows and profile, and
 * unpack_row turns rows into RGBA for encode_png. On the PNG side, png_to_dib_block decodes into
 * memory from a caller's allocator, and png_to_dib supplies a vector for it. The bool functions
 * return true on failure, and libpng errors arrive there as a jump back to a setjmp.
 */
#include "platform/backend/clipboard_codecs.h"

#include <png.h>

#include <cstring>

#include "platform/unicode.h"
#include "platform/win/win_gdi.h"

namespace
{

// The limit for both directions, 268435456 pixels, for example 16384 by 16384, which just passes.
// At 4 bytes a pixel that is 1 GiB, so the pixel size still fits the 32-bit header fields.
constexpr int64_t max_pixels = int64_t(1) << 28;

// Assembles the value byte by byte, low byte first, so p needs no alignment.
uint32_t u32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Counts the zero bits below the mask's lowest set bit: 0x00FF0000 gives 16. A zero mask gives 0,
// where the loop would otherwise never end.
int shift_of(uint32_t mask)
{
    int s = 0;
    while (mask && !(mask & 1))
    {
        mask >>= 1;
        s++;
    }
    return s;
}

// What read_header and read_layout learned about a DIB. The rows, palette and profile pointers
// point into the caller's block and own nothing, so the block must outlive the layout.
struct dib_layout
{
    int width = 0, height = 0;
    // The sign of the header's height goes here; height itself is kept positive.
    bool bottom_up = true;
    int bits = 0;
    size_t row_bytes = 0;
    const uint8_t *rows = nullptr;
    const uint8_t *palette = nullptr;
    uint32_t palette_count = 0;
    // Red, green, blue and alpha, preset to the layout of an uncompressed 32-bit DIB. An alpha
    // mask of zero means that the fourth byte carries no transparency.
    uint32_t masks[4] = {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0};
    bool has_alpha = false;
    const uint8_t *profile = nullptr;
    uint32_t profile_size = 0;
};

// The header and the colour table or masks of a DIB, which must lie inside size bytes;
// *table_end gets where they end.  True when the block is no DIB that is read here.
bool read_header(const uint8_t *dib, size_t size, dib_layout *l, size_t *table_end)
{
    if (!dib || size < sizeof(BITMAPINFOHEADER))
        return true;
    uint32_t header = u32(dib);
    // The header states its own size. Refusing one larger than the block keeps the later reads at
    // fixed offsets inside it, once they have checked this size.
    if (header < sizeof(BITMAPINFOHEADER) || header > size)
        return true;
    int32_t width = int32_t(u32(dib + 4)), height = int32_t(u32(dib + 8));
    uint16_t bits = uint16_t(dib[14] | dib[15] << 8);
    uint32_t compression = u32(dib + 16);
    uint32_t used = u32(dib + 32);
    // INT32_MIN is refused because its negation below would overflow. The width must be positive,
    // which also keeps row_bytes above zero for the divisions by it.
    if (width <= 0 || height == 0 || height == INT32_MIN || (bits != 8 && bits != 24 && bits != 32))
        return true;
    l->width = width;
    l->bottom_up = height > 0;
    l->height = height > 0 ? height : -height;
    if (int64_t(l->width) * l->height > max_pixels)
        return true;
    l->bits = bits;
    size_t offset = header;
    if (compression == BI_BITFIELDS)
    {
        if (bits != 32)
            return true;
        // The masks follow a 40-byte header; later headers (52 bytes on) hold them inside.  A
        // header between the two has neither.
        const uint8_t *m = dib + 40;
        if (header == sizeof(BITMAPINFOHEADER))
        {
            if (size < offset + 12)
                return true;
            offset += 12;
        }
        else if (header < 52)
            return true;
        for (int i = 0; i < 3; i++)
            l->masks[i] = u32(m + 4 * i);
        // Only a header of 56 bytes or more has room for an alpha mask at offset 52; with a
        // shorter one the mask stays zero and the picture is opaque.
        if (header >= 56)
            l->masks[3] = u32(dib + 52);
    }
    else if (compression != BI_RGB)
        return true;
    if (bits == 8)
    {
        // A count of 0 stands for the full 256 entries, and larger counts are capped there. With
        // 16 used colours the table takes 64 bytes.
        l->palette_count = used == 0 || used > 256 ? 256 : used;
        if (size < offset + 4 * size_t(l->palette_count))
            return true;
        l->palette = dib + offset;
        offset += 4 * size_t(l->palette_count);
    }
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 =
    // 3 words, so 12 bytes.
    l->row_bytes = (size_t(l->width) * bits + 31) / 32 * 4;
    l->has_alpha = bits == 32 && l->masks[3] != 0;
    *table_end = offset;
    return false;
}

// True when the block is no DIB that is read here.
bool read_layout(const uint8_t *dib, size_t size, dib_layout *l)
{
    size_t offset;
    if (read_header(dib, size, l, &offset))
        return true;
    const uint32_t header = u32(dib);
    // Dividing the remaining bytes by the row size, rather than multiplying rows by height, leaves
    // no product that could overflow.
    if (size < offset || (size - offset) / l->row_bytes < size_t(l->height))
        return true;
    l->rows = dib + offset;
    // Only a version 5 header has the profile's offset and size, at 112 and 116, with the offset
    // counted from the start of the header.
    if (header >= sizeof(BITMAPV5HEADER) && u32(dib + 56) == PROFILE_EMBEDDED)
    {
        uint32_t at = u32(dib + 112), n = u32(dib + 116);
        // Compared by subtraction, since at + n could wrap around in 32 bits. A profile outside
        // the block is ignored and the picture is still read.
        if (n > 0 && at <= size && n <= size - at)
        {
            l->profile = dib + at;
            l->profile_size = n;
        }
    }
    return false;
}

// One row of the DIB as RGBA.
void unpack_row(const dib_layout &l, int y, uint8_t *out)
{
    // y counts from the top of the picture. In a bottom-up DIB of 3 rows, y = 0 therefore reads
    // stored row 2.
    const uint8_t *row = l.rows + l.row_bytes * size_t(l.bottom_up ? l.height - 1 - y : y);
    if (l.bits == 8)
    {
        for (int x = 0; x < l.width; x++)
        {
            // An index past a short colour table falls back to entry 0, which exists because the
            // count is at least 1.
            uint32_t i = row[x] < l.palette_count ? row[x] : 0;
            // Table entries are stored as blue, green, red and a reserved byte, hence the reversed
            // order below.
            const uint8_t *c = l.palette + 4 * i;
            out[4 * x] = c[2];
            out[4 * x + 1] = c[1];
            out[4 * x + 2] = c[0];
            out[4 * x + 3] = 255;
        }
    }
    else if (l.bits == 24)
    {
        for (int x = 0; x < l.width; x++)
        {
            out[4 * x] = row[3 * x + 2];
            out[4 * x + 1] = row[3 * x + 1];
            out[4 * x + 2] = row[3 * x];
            out[4 * x + 3] = 255;
        }
    }
    else
    {
        int shifts[4];
        for (int i = 0; i < 4; i++)
            shifts[i] = shift_of(l.masks[i]);
        for (int x = 0; x < l.width; x++)
        {
            uint32_t v = u32(row + 4 * x);
            for (int i = 0; i < 3; i++)
                out[4 * x + i] = uint8_t((v & l.masks[i]) >> shifts[i]);
            // Without an alpha mask the fourth byte of the pixel is ignored and the pixel is
            // opaque.
            out[4 * x + 3] = l.has_alpha ? uint8_t((v & l.masks[3]) >> shifts[3]) : 255;
        }
    }
}

void write_to_vector(png_structp png, png_bytep data, png_size_t length)
{
    auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flush_nothing(png_structp) {}

// Failures are results here, not messages.
void quiet_error(png_structp png, png_const_charp)
{
    // libpng requires that an error handler does not return; this jumps to the setjmp of the
    // function that created the png structure.
    png_longjmp(png, 1);
}

void quiet_warning(png_structp, png_const_charp) {}

// The read position in a PNG held in memory. It never passes size, so size - at cannot wrap
// around.
struct png_source
{
    const uint8_t *data;
    size_t size;
    size_t at;
};

void read_from_memory(png_structp png, png_bytep data, png_size_t length)
{
    auto *src = static_cast<png_source *>(png_get_io_ptr(png));
    // A request for more than is left ends the decoding through quiet_error instead of delivering
    // a short read.
    if (length > src->size - src->at)
        png_error(png, "truncated");
    memcpy(data, src->data + src->at, length);
    src->at += length;
}

void put_u32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Takes both letter cases; -1 marks a character that is no hex digit.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

namespace
{

bool encode_png(const dib_layout &l, bool with_profile, std::vector<uint8_t> *out)
{
    // Drops whatever a failed earlier attempt wrote, so that a second call starts a new PNG.
    out->clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
    if (!png)
        return true;
    png_infop info = png_create_info_struct(png);
    // Created before setjmp, so a jump back does not skip its construction and it is destroyed
    // normally on return.
    std::vector<uint8_t> row(size_t(l.width) * 4);
    // Reached twice when libpng fails: setjmp first returns 0, then a nonzero value after the
    // jump, and the structures are freed here.
    if (!info || setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return true;
    }
    png_set_write_fn(png, out, write_to_vector, flush_nothing);
    png_set_IHDR(png, info, png_uint_32(l.width), png_uint_32(l.height), 8,
                 l.has_alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (with_profile && l.profile)
        png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, l.profile, png_uint_32(l.profile_size));
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    // unpack_row always delivers 4 bytes a pixel; for an RGB file this makes libpng drop the
    // fourth.
    if (!l.has_alpha)
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int y = 0; y < l.height; y++)
    {
        unpack_row(l, y, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return false;
}

} // namespace

bool dib_to_png(const uint8_t *dib, size_t size, std::vector<uint8_t> *out)
{
    dib_layout l;
    if (read_layout(dib, size, &l))
        return true;
    // A profile that libpng refuses costs the profile, not the picture.
    return encode_png(l, true, out) && encode_png(l, false, out);
}

bool dib_to_bmp_file(const uint8_t *dib, size_t size, std::vector<uint8_t> *bmp)
{
    dib_layout l;
    // The size limit keeps the file size, header included, within its 32-bit field.
    if (read_layout(dib, size, &l) || size > 0x7FFFFFFF)
        return true;
    size_t rows_at = size_t(l.rows - dib);
    bmp->assign(sizeof(BITMAPFILEHEADER), 0);
    (*bmp)[0] = 'B';
    (*bmp)[1] = 'M';
    put_u32(bmp->data() + 2, uint32_t(sizeof(BITMAPFILEHEADER) + size));
    // The pixel offset counts from the start of the file: a 24-bit DIB with a 40-byte header has
    // its rows at 40, so 14 + 40 = 54 is stored.
    put_u32(bmp->data() + 10, uint32_t(sizeof(BITMAPFILEHEADER) + rows_at));
    bmp->insert(bmp->end(), dib, dib + size);
    return false;
}

bool bmp_file_to_dib(const uint8_t *bmp, size_t size, std::vector<uint8_t> *dib)
{
    constexpr size_t file_header = sizeof(BITMAPFILEHEADER);
    // Needs at least 14 + 40 = 54 bytes and the "BM" signature.
    if (!bmp || size < file_header + sizeof(BITMAPINFOHEADER) || bmp[0] != 'B' || bmp[1] != 'M')
        return true;
    // The rows start at the file's pixel offset, which may leave a gap after the colour table;
    // the header and table must lie before it.
    const uint8_t *info = bmp + file_header;
    const size_t info_size = size - file_header;
    const size_t pixel_offset = u32(bmp + 10);
    dib_layout l;
    size_t table_end;
    // The order matters: pixel_offset is known to lie between the file header and the end before
    // the differences are taken, and row_bytes is set only once read_header has succeeded.
    if (pixel_offset < file_header || pixel_offset > size ||
        read_header(info, pixel_offset - file_header, &l, &table_end) ||
        (size - pixel_offset) / l.row_bytes < size_t(l.height))
        return true;
    const size_t rows_size = l.row_bytes * size_t(l.height);
    const uint32_t header = u32(info);
    const bool embedded = header >= sizeof(BITMAPV5HEADER) && u32(info + 56) == PROFILE_EMBEDDED;
    // The profile's offset counts from the header, in the file as in the block.
    uint32_t profile_at = embedded ? u32(info + 112) : 0, profile_size = embedded ? u32(info + 116) : 0;
    // A profile range outside the file becomes size 0, which read_layout skips, so the picture is
    // converted without it.
    if (profile_at > info_size || profile_size > info_size - profile_at)
        profile_size = 0;
    try
    {
        // Copies only up to the end of the table, then the rows, so a gap in the file disappears:
        // with a table end of 40 and a pixel offset of 64, the 10 bytes between are left out.
        dib->assign(info, info + table_end);
        dib->insert(dib->end(), bmp + pixel_offset, bmp + pixel_offset + rows_size);
        if (embedded)
        {
            // The profile now follows the rows directly, so its offset is rewritten; the vector's
            // size must be read before the profile is appended. With a 124-byte header and 1000
            // bytes of rows it becomes 1124.
            put_u32(dib->data() + 112, uint32_t(dib->size()));
            put_u32(dib->data() + 116, profile_size);
            dib->insert(dib->end(), info + profile_at, info + profile_at + profile_size);
        }
    }
    catch (const std::bad_alloc &)
    {
        return true;
    }
    // Checks the rebuilt block by the same rules as any other DIB, so a result that the other
    // functions would refuse is reported as a failure.
    return read_layout(dib->data(), dib->size(), &l);
}

// Writes a 32-bit bottom-up DIB into one block requested from allocate. This function never frees
// that block: after a later decoding error it stays with the caller, partly filled.
bool png_to_dib_block(const uint8_t *data, size_t size, bool version5, dib_allocator allocate, void *context)
{
    if (!data || size < 8 || png_sig_cmp(data, 0, 8))
        return true;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
    if (!png)
        return true;
    png_infop info = png_create_info_struct(png);
    png_source src{data, size, 0};
    if (!info || setjmp(png_jmpbuf(png)))
    {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return true;
    }
    png_set_read_fn(png, &src, read_from_memory);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || int64_t(width) * height > max_pixels)
        png_error(png, "size");
    // These transformations bring every PNG kind to 8-bit blue, green, red, alpha: palettes and
    // low bit depths are expanded, 16-bit samples reduced, gray spread over three channels, and
    // opaque pixels given alpha 255.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    // Has to be asked before the rows are read: the result is 1 for a plain file and 7 for an
    // interlaced one, the number of times the rows are gone through.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    // The profile chunk comes before the pixels, so the whole block is known here: it is
    // allocated once and the rows are decoded straight into it.
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profile_size = 0;
    if (version5)
        png_get_iCCP(png, info, &name, &compression, &profile, &profile_size);
    const size_t header = version5 ? sizeof(BITMAPV5HEADER) : sizeof(BITMAPINFOHEADER);
    const size_t row_bytes = size_t(width) * 4, pixels_size = row_bytes * height;
    const size_t total = header + pixels_size + (profile ? profile_size : 0);
    uint8_t *h = static_cast<uint8_t *>(allocate(total, context));
    if (!h)
        png_error(png, "memory");
    // Fields not set below stay zero, including the high bytes of the 16-bit plane and bit counts,
    // of which only the low byte is written.
    memset(h, 0, header);
    put_u32(h, uint32_t(header));
    put_u32(h + 4, width);
    put_u32(h + 8, height);
    h[12] = 1;
    h[14] = 32;
    // With a version 5 header the masks state the alpha channel. The 40-byte form has no alpha
    // mask, so read_header treats such a block as opaque although the alpha bytes are there.
    put_u32(h + 16, version5 ? BI_BITFIELDS : BI_RGB);
    put_u32(h + 20, uint32_t(pixels_size));
    if (version5)
    {
        put_u32(h + 40, 0x00FF0000u);
        put_u32(h + 44, 0x0000FF00u);
        put_u32(h + 48, 0x000000FFu);
        put_u32(h + 52, 0xFF000000u);
        put_u32(h + 56, profile ? PROFILE_EMBEDDED : LCS_sRGB);
        put_u32(h + 108, LCS_GM_IMAGES);
        if (profile)
        {
            put_u32(h + 112, uint32_t(header + pixels_size));
            put_u32(h + 116, profile_size);
            // Copied now because the profile memory belongs to info and goes away with
            // png_destroy_read_struct.
            memcpy(h + header + pixels_size, profile, profile_size);
        }
    }
    // Bottom-up: the first row of the file is the last of the DIB.  Interlaced files come in
    // passes over the same rows.
    uint8_t *pixels = h + header;
    for (int pass = 0; pass < passes; pass++)
        for (png_uint_32 y = 0; y < height; y++)
            png_read_row(png, pixels + row_bytes * (height - 1 - y), nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
}

bool png_to_dib(const uint8_t *data, size_t size, bool version5, std::vector<uint8_t> *dib)
{
    // Turns a failed resize into null, so that png_to_dib_block goes through its own error path
    // and frees the libpng structures; an exception would pass them by.
    auto grow = [](size_t n, void *context) -> void *
    {
        auto *v = static_cast<std::vector<uint8_t> *>(context);
        try
        {
            v->resize(n);
        }
        catch (const std::bad_alloc &)
        {
            return nullptr;
        }
        return v->data();
    };
    dib->clear();
    if (png_to_dib_block(data, size, version5, grow, dib))
    {
        // The vector may already hold a partly decoded block at this point.
        dib->clear();
        return true;
    }
    return false;
}

std::string paths_to_uri_list(const std::vector<std::u16string> &paths)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const std::u16string &p : paths)
    {
        out += "file://";
        // Escapes work on UTF-8 bytes, so "é" becomes %C3%A9. The unsigned type keeps c >> 4
        // within the 16 digits for bytes above 127.
        for (unsigned char c : utf16_to_utf8(p))
        {
            bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '.' || c == '_' || c == '~' || c == '/';
            if (plain)
                out += char(c);
            else
            {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        out += "\r\n";
    }
    return out;
}

// Keeps the local paths in their order and leaves out lines it cannot use, so the result may be
// shorter than the list, or empty.
std::vector<std::u16string> uri_list_to_paths(const std::string &list)
{
    std::vector<std::u16string> paths;
    size_t at = 0;
    while (at < list.size())
    {
        size_t end = list.find('\n', at);
        // The last line may lack its line end; at then passes the size and the loop stops.
        if (end == std::string::npos)
            end = list.size();
        std::string line = list.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Lines starting with # are comments in a URI list.
        if (line.empty() || line[0] == '#')
            continue;
        // file:///path or file://localhost/path; other hosts are not local files.
        std::string rest;
        if (line.compare(0, 8, "file:///") == 0)
            rest = line.substr(7);
        else if (line.compare(0, 17, "file://localhost/") == 0)
            rest = line.substr(16);
        else
            continue;
        // Collects raw bytes and converts them only at the end, because one character may be
        // spread over several escapes.
        std::string path;
        bool bad = false;
        for (size_t i = 0; i < rest.size(); i++)
        {
            if (rest[i] != '%')
            {
                path += rest[i];
                continue;
            }
            // Both digits must lie inside the text. "%41" gives 4 and 1, so 4 * 16 + 1 = 65, the
            // letter A; a cut or malformed escape drops this path but not the rest of the list.
            int hi = i + 2 < rest.size() ? hex_value(rest[i + 1]) : -1;
            int lo = i + 2 < rest.size() ? hex_value(rest[i + 2]) : -1;
            if (hi < 0 || lo < 0)
            {
                bad = true;
                break;
            }
            path += char(hi * 16 + lo);
            i += 2;
        }
        // A NUL inside a name would cut it short in every list it goes into.
        if (bad || path.find('\0') != std::string::npos)
            continue;
        paths.push_back(utf8_to_utf16(path));
    }
    return paths;
}
