/*
 * Reads BMP data from a file or from memory into a pixel_buffer and writes such buffers back as
 * BMP. Both read entries empty the buffer, clear the errors and hand a byte source to read_bmp,
 * which checks headers and sizes, picks the pixel type from the palette, converts the rows in
 * blocks and last attaches a colour profile. The entries that write by name open the target
 * through write_bmp_by_name, and write_bmp puts out header, palette, profile and rows in file
 * order. Functions that can fail return true and leave the reason in a text kept for each thread.
 */
#include "files/bmp.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "color/profile_store.h"
#include "display/histogram_seams.h"
#include "files/image_reading.h"

namespace
{

thread_local const char16_t *last_error = u"";

// The reason goes where every reader leaves it too, so that the open roads can say it.
bool fail(const char16_t *why)
{
    last_error = why;
    return set_reader_error(why);
}

constexpr uint32_t space_embedded = 0x4D424544; // 'MBED'
constexpr uint32_t space_linked = 0x4C494E4B;   // 'LINK'
// Bounds the allocation for a profile and keeps its size within the int32_t that
// set_pixel_buffer_profile is given.
constexpr int64_t max_profile_bytes = int64_t(256) << 20;
constexpr int64_t io_block_bytes = 1 << 20;

// Where the bytes come from: an open file or a block of memory.
using bmp_source = byte_source;

// Builds the little-endian value byte by byte, so neither the host's byte order nor alignment
// matters: 0x10 0x27 0 0 gives 10000. Without the casts, a top byte of 0x80 or more would be
// shifted into the sign bit of an int.
uint32_t get_u32(const uint8_t *p)
{
    return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

uint16_t get_u16(const uint8_t *p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

void put_u32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

void put_u16(uint8_t *p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

// Code page 1252 for 0x80..0x9F; the other bytes are their own code points.
const char16_t cp1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// A profile named by the file: only a plain file name inside the system colour folder is
// taken, so a file cannot point the reader at any other path.
bool read_linked_profile(const bmp_source *source, int64_t offset, int64_t size, pixel_buffer *buffer)
{
    if (!source->data && source->file == no_file)
        return fail(u"Linked profile not found");
    uint8_t name[261] = {};
    // The array is zeroed and one byte longer than the most that is read, so the name is
    // terminated whatever the file holds.
    int64_t n = size < 260 ? size : 260;
    if (n <= 0 || read_source_at(source, offset, n, name))
        return fail(u"File is truncated");
    char16_t path[261];
    size_t folder_length = 0;
    while (system_color_folder[folder_length])
        folder_length++;
    // A name held in a memory source is never followed to the disk; only a BMP read from a file
    // can bring in a linked profile.
    if (source->data || folder_length == 0)
        return fail(u"Linked profile not found");
    memcpy(path, system_color_folder, folder_length * sizeof(char16_t));
    size_t p = folder_length;
    path[p++] = u'/';
    size_t length = 0;
    for (; length < (size_t)n && name[length]; length++)
    {
        uint8_t c = name[length];
        if (c == '/' || c == '\\' || c == ':')
            return fail(u"Linked profile name is not a plain file name");
        if (p >= 260)
            return fail(u"Pathname too long");
        path[p++] = c >= 0x80 && c < 0xA0 ? cp1252_high[c - 0x80] : (char16_t)c;
    }
    // A name that fills all 260 bytes may have been cut off, so it is refused. A shorter field
    // without a zero is taken whole, its size marking the end.
    if (length == (size_t)n && n == 260)
        return fail(u"Linked profile name is not terminated");
    path[p] = 0;
    // An empty name, one dot and two dots hold no separator and so pass the loop, yet they name a
    // folder.
    if (length == 0 || (length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.'))
        return fail(u"Linked profile name is not a plain file name");
    os_file file;
    if (open_file_for_reading(path, &file))
        return fail(u"Linked profile not found");
    int64_t profile_size = 0;
    // Each step runs only while bad is false, so nothing is allocated for an unusable size and
    // nothing is read into a null block. The single way out below frees and closes in either case.
    bool bad = get_file_size(file, &profile_size) || profile_size <= 0 || profile_size > max_profile_bytes;
    uint8_t *bytes = bad ? nullptr : (uint8_t *)malloc((size_t)profile_size);
    bmp_source linked = {file, nullptr, profile_size};
    bad = bad || !bytes || read_source_at(&linked, 0, profile_size, bytes) ||
          set_pixel_buffer_profile(buffer, bytes, (int32_t)profile_size);
    free(bytes);
    close_file(file);
    return bad ? fail(u"Linked profile cannot be read") : false;
}

bool read_embedded_profile(const bmp_source *source, int64_t offset, int64_t size, pixel_buffer *buffer)
{
    if (size <= 0)
        return false;
    if (size > max_profile_bytes)
        return fail(u"Embedded profile is too large");
    // The file must hold the claimed size before anything is allocated for it.
    if (offset < 0 || offset > source->size || size > source->size - offset)
        return fail(u"File is truncated");
    uint8_t *bytes = (uint8_t *)malloc((size_t)size);
    if (!bytes)
        return fail(u"Not enough memory");
    bool bad = read_source_at(source, offset, size, bytes);
    bad = bad || set_pixel_buffer_profile(buffer, bytes, (int32_t)size);
    free(bytes);
    return bad ? fail(u"File is truncated") : false;
}

// One file row into one buffer row.
void convert_row(const uint8_t *in, uint8_t *out, int32_t width, int bits, uint32_t type, bool invert,
                 const uint8_t (*palette)[4])
{
    if (type == pixel_type_bilevel)
    {
        const int32_t bytes = (width + 7) / 8;
        const uint8_t flip = invert ? 0xFF : 0;
        for (int32_t i = 0; i < bytes; i++)
            out[i] = in[i] ^ flip;
        // Clears the unused low bits of the last byte, which inverting could otherwise set: width
        // 10 takes 2 bytes, and the mask 0xC0 keeps 2 pixels of the second.
        if (width & 7)
            out[bytes - 1] &= (uint8_t)(0xFF << (8 - (width & 7)));
        return;
    }
    if (bits == 24)
    {
        memcpy(out, in, (size_t)width * 3);
        return;
    }
    if (bits == 32)
    {
        for (int32_t x = 0; x < width; x++, in += 4, out += 3)
        {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
        return;
    }
    const int mask = (1 << bits) - 1;
    if (type == pixel_type_gray8)
    {
        if (bits == 8)
        {
            for (int32_t x = 0; x < width; x++)
                out[x] = palette[in[x]][0];
            return;
        }
        for (int32_t x = 0; x < width; x++)
        {
            const int64_t bit = (int64_t)x * bits;
            // Pixels are packed from the high bits down: at 4 bits, x 3 starts at bit 12, so byte
            // 1 is shifted by 8 - 4 - 4 = 0 and the mask takes its low half.
            out[x] = palette[(in[bit >> 3] >> (8 - bits - (bit & 7))) & mask][0];
        }
        return;
    }
    for (int32_t x = 0; x < width; x++, out += 3)
    {
        const int64_t bit = (int64_t)x * bits;
        const uint8_t *entry = palette[(in[bit >> 3] >> (8 - bits - (bit & 7))) & mask];
        out[0] = entry[0];
        out[1] = entry[1];
        out[2] = entry[2];
    }
}

// On failure the buffer may already be allocated and partly filled; both callers free it then.
bool read_bmp(const bmp_source *source, pixel_buffer *buffer, bool show_progress)
{
    uint8_t file_header[14];
    if (read_source_at(source, 0, 14, file_header))
        return fail(u"File is truncated");
    if (file_header[0] != 'B' || file_header[1] != 'M')
        return fail(u"Not a BMP file");
    const int64_t pixel_offset = get_u32(file_header + 10);
    uint8_t header[124] = {};
    if (read_source_at(source, 14, 4, header))
        return fail(u"File is truncated");
    const uint32_t header_size = get_u32(header);
    const bool core = header_size == 12;
    if (!core && header_size != 40 && header_size != 108 && header_size < 124)
        return fail(u"Unknown BMP header");
    // Only the first 124 bytes of a larger header hold fields; the rest need not be read.
    if (read_source_at(source, 14, header_size < 124 ? header_size : 124, header))
        return fail(u"File is truncated");
    // Kept in 64 bits so that negating a height of -2147483648 and the size products below cannot
    // overflow.
    int64_t width, height;
    int bits;
    double resolution = 100.0;
    int64_t palette_count;
    if (core)
    {
        width = get_u16(header + 4);
        height = get_u16(header + 6);
        bits = get_u16(header + 10);
        palette_count = bits <= 8 ? 1 << bits : 0;
    }
    else
    {
        width = (int32_t)get_u32(header + 4);
        height = (int32_t)get_u32(header + 8);
        bits = get_u16(header + 14);
        const uint32_t compression = get_u32(header + 16);
        // Bit fields are accepted for 32 bits, where the usual masks put B, G, R first.
        if (compression != 0 && !(compression == 3 && bits == 32))
            return fail(u"Compressed BMP files are not supported");
        // The file gives pixels per metre: 11811 becomes 299.9994 dpi, so a resolution of 300
        // written by write_bmp does not come back exactly.
        resolution = (int32_t)get_u32(header + 24) * 25.4 / 1000.0;
        const uint32_t used = get_u32(header + 32);
        palette_count = used ? used : bits <= 8 ? 1 << bits : 0;
    }
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return fail(u"Unsupported BMP bit count");
    const bool top_down = height < 0;
    if (top_down)
        height = -height;
    if (width <= 0 || height <= 0)
        return fail(u"BMP image has no pixels");
    if (width > bmp_max_dimension || height > bmp_max_dimension || width * height > bmp_max_pixels)
        return fail(u"BMP image is too large");
    // File rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 120 bits, and (120 +
    // 31) / 32 * 4 = 16 bytes.
    const int64_t file_row_bytes = (width * bits + 31) / 32 * 4;
    // The claimed rows are compared with the bytes present before any allocation, so a short file
    // with large dimensions costs no memory.
    if (pixel_offset < 14 + header_size || pixel_offset > source->size ||
        file_row_bytes * height > source->size - pixel_offset)
        return fail(u"File is truncated");

    // Palette: indices beyond the stored entries give black.
    uint8_t palette[256][4] = {};
    if (bits > 8)
        palette_count = 0;
    if (palette_count > 256)
        palette_count = 256;
    if (palette_count)
    {
        const int entry_size = core ? 3 : 4;
        uint8_t raw[256 * 4];
        if (read_source_at(source, 14 + header_size, palette_count * entry_size, raw))
            return fail(u"File is truncated");
        for (int64_t i = 0; i < palette_count; i++)
            memcpy(palette[i], raw + i * entry_size, 3);
    }

    uint32_t type = pixel_type_rgb24;
    bool invert = false;
    // The stored palette entries decide the type: if all are gray the image becomes gray8 or
    // bilevel, while one coloured entry makes it RGB24, the type that 24 and 32 bits have from the
    // start.
    if (palette_count)
    {
        bool gray = true;
        for (int64_t i = 0; i < palette_count; i++)
            gray = gray && palette[i][0] == palette[i][1] && palette[i][1] == palette[i][2];
        if (gray)
        {
            type = pixel_type_gray8;
            // Bits are copied only when the two entries are black and white; white-then-black
            // rows are inverted so the pixels keep their colours.
            const uint8_t first = palette[0][0], second = palette[1][0];
            // A palette with one stored entry works here too, since the second is then black:
            // white alone gives first 255 and second 0, and so an inverted bilevel image.
            if (bits == 1 && first != second && (first == 0 || first == 255) && (second == 0 || second == 255))
            {
                type = pixel_type_bilevel;
                invert = first == 255;
            }
        }
    }

    if (check_image_size(width, height, type))
        return fail(get_reader_error());
    if (alloc_pixel_buffer(buffer, type, (int32_t)width, (int32_t)height, resolution))
        return fail(u"Not enough memory");
    // Blocks hold up to 1 MiB: rows of 3000 bytes are read 349 at a time. A row longer than that
    // is read alone, so the count never falls to 0, which would keep the loop from advancing.
    const int64_t rows_per_block = file_row_bytes >= io_block_bytes ? 1 : io_block_bytes / file_row_bytes;
    const int64_t block_rows = rows_per_block < height ? rows_per_block : height;
    uint8_t *block = (uint8_t *)malloc((size_t)(block_rows * file_row_bytes));
    if (!block)
        return fail(u"Not enough memory");
    if (show_progress)
        popup_begin_progress(0, (int)height - 1, u"Read BMP File", true);
    // From here on errors set bad and do not return at once, so that the block is freed and the
    // progress ended on every way out.
    bool bad = false;
    for (int64_t y = 0; y < height && !bad; y += block_rows)
    {
        const int64_t n = height - y < block_rows ? height - y : block_rows;
        if (read_source_at(source, pixel_offset + y * file_row_bytes, n * file_row_bytes, block))
        {
            bad = fail(u"File is truncated");
            break;
        }
        for (int64_t i = 0; i < n; i++)
        {
            // The buffer keeps its bottom row first, as BMP files with a positive height do; a
            // top-down file of 100 rows puts its first row at 99.
            const int64_t row = top_down ? height - 1 - (y + i) : y + i;
            convert_row(block + i * file_row_bytes, buffer->rows[row], (int32_t)width, bits, type, invert, palette);
        }
        if (show_progress && popup_update_progress((int)(y + n - 1)))
            bad = fail(u"Cancelled");
    }
    free(block);
    if (show_progress)
        popup_end_progress();
    if (bad)
        return true;

    // The fields below lie inside the header only from 124 bytes on. The profile offset counts
    // from the info header, hence the added 14. Gray and bilevel images get no profile, and a
    // named profile that cannot be read fails the whole image although its pixels are complete.
    if (header_size >= 124 && type == pixel_type_rgb24)
    {
        const uint32_t space = get_u32(header + 56);
        const int64_t offset = 14 + (int64_t)get_u32(header + 112);
        const int64_t size = get_u32(header + 116);
        if (space == space_embedded && read_embedded_profile(source, offset, size, buffer))
            return true;
        if (space == space_linked && read_linked_profile(source, offset, size, buffer))
            return true;
    }
    return false;
}

// 300 dpi gives 11811. Not-a-number becomes 0 and values out of range are clamped, because
// converting either to int32_t is undefined.
int32_t pixels_per_metre(double dpi)
{
    const double v = std::round(dpi * 1000.0 / 25.4);
    if (!(v == v))
        return 0;
    if (v > 2147483647.0)
        return 2147483647;
    if (v < -2147483648.0)
        return -2147483647 - 1;
    return (int32_t)v;
}

} // namespace

const char16_t *bmp_error_text()
{
    return last_error;
}

bool read_bmp_memory(const uint8_t *data, size_t size, pixel_buffer *buffer)
{
    free_pixel_buffer(buffer);
    last_error = u"";
    clear_reader_error();
    static const uint8_t none = 0;
    // A non-null data pointer marks the source as memory, so null input is given the address of a
    // static byte.
    bmp_source source = {no_file, data ? data : &none, (int64_t)size};
    if (read_bmp(&source, buffer, false))
    {
        free_pixel_buffer(buffer);
        return true;
    }
    return false;
}

bool read_bmp_file(const char16_t *path, pixel_buffer *buffer, bool show_progress)
{
    free_pixel_buffer(buffer);
    last_error = u"";
    clear_reader_error();
    os_file file;
    if (open_file_for_reading(path, &file))
        return fail(u"File cannot be opened");
    bmp_source source = {file, nullptr, 0};
    bool bad =
        get_file_size(file, &source.size) ? fail(u"File cannot be read") : read_bmp(&source, buffer, show_progress);
    close_file(file);
    if (bad)
        free_pixel_buffer(buffer);
    return bad;
}

// The file stays open and may hold part of the image after a failure; both are left to the caller.
bool write_bmp(os_file file, const pixel_buffer *buffer, bool show_progress, bool version5)
{
    last_error = u"";
    int bits, palette_count;
    switch (buffer->type)
    {
    case pixel_type_bilevel:
        bits = 1;
        palette_count = 2;
        break;
    case pixel_type_gray8:
        bits = 8;
        palette_count = 256;
        break;
    case pixel_type_rgb24:
        bits = 24;
        palette_count = 0;
        break;
    default: return fail(u"Only bilevel, gray and RGB images can be saved as BMP");
    }
    if (buffer->width <= 0 || buffer->height <= 0 || !buffer->rows)
        return fail(u"Image has no pixels");
    const bool v5 = version5 && buffer->profile && buffer->profile_size > 0;
    const int64_t header_size = v5 ? 124 : 40;
    const int64_t image_size = (int64_t)buffer->height * buffer->row_bytes;
    // A gray image without a profile has its pixels at 14 + 40 + 1024 = 1078, a bilevel one at 62.
    const int64_t pixel_offset = 14 + header_size + 4 * palette_count + (v5 ? buffer->profile_size : 0);
    // The header stores the file size and the pixel offset in 32 bits each.
    if (pixel_offset + image_size > 0xFFFFFFFFll)
        return fail(u"Image is too large for a BMP file");

    // Sized for the largest case, the long header followed by 256 palette entries.
    uint8_t head[14 + 124 + 256 * 4] = {};
    head[0] = 'B';
    head[1] = 'M';
    put_u32(head + 2, (uint32_t)(pixel_offset + image_size));
    put_u32(head + 10, (uint32_t)pixel_offset);
    uint8_t *h = head + 14;
    put_u32(h, (uint32_t)header_size);
    put_u32(h + 4, (uint32_t)buffer->width);
    // A positive height marks the rows as bottom up, which is the order of buffer->rows.
    put_u32(h + 8, (uint32_t)buffer->height);
    put_u16(h + 12, 1);
    put_u16(h + 14, (uint16_t)bits);
    put_u32(h + 20, (uint32_t)image_size);
    const int32_t ppm = pixels_per_metre(buffer->resolution);
    put_u32(h + 24, (uint32_t)ppm);
    put_u32(h + 28, (uint32_t)ppm);
    put_u32(h + 32, (uint32_t)palette_count);
    put_u32(h + 36, (uint32_t)palette_count);
    if (v5 && buffer->type == pixel_type_rgb24)
    {
        put_u32(h + 56, space_embedded);
        // Counted from the info header, this places the profile right behind it, as RGB has no
        // palette in between.
        put_u32(h + 112, 124);
        put_u32(h + 116, (uint32_t)buffer->profile_size);
    }
    uint8_t *palette = h + header_size;
    for (int i = 0; i < palette_count; i++)
    {
        // Two entries give black 0 and white 255, so a set bit is white, as read_bmp expects; 256
        // entries map each byte to itself.
        const uint8_t level = palette_count == 2 ? (uint8_t)(i * 255) : (uint8_t)i;
        palette[4 * i] = palette[4 * i + 1] = palette[4 * i + 2] = level;
    }
    if (write_file(file, (size_t)(14 + header_size + 4 * palette_count), head))
        return fail(u"File cannot be written");
    if (v5 && write_file(file, (size_t)buffer->profile_size, buffer->profile))
        return fail(u"File cannot be written");

    const int64_t row_bytes = buffer->row_bytes;
    const int64_t rows_per_block = row_bytes >= io_block_bytes ? 1 : io_block_bytes / row_bytes;
    const int64_t block_rows = rows_per_block < buffer->height ? rows_per_block : buffer->height;
    uint8_t *block = (uint8_t *)malloc((size_t)(block_rows * row_bytes));
    if (!block)
        return fail(u"Not enough memory");
    if (show_progress)
        popup_begin_progress(0, buffer->height - 1, u"Write BMP File", true);
    bool bad = false;
    for (int64_t y = 0; y < buffer->height && !bad; y += block_rows)
    {
        const int64_t n = buffer->height - y < block_rows ? buffer->height - y : block_rows;
        // Rows go out as stored, padding included, so row_bytes must already be the BMP row size,
        // a multiple of 4.
        for (int64_t i = 0; i < n; i++)
            memcpy(block + i * row_bytes, buffer->rows[y + i], (size_t)row_bytes);
        if (write_file(file, (size_t)(n * row_bytes), block))
            bad = fail(u"File cannot be written");
        else if (show_progress && popup_update_progress((int)(y + n - 1)))
            bad = fail(u"Cancelled");
    }
    free(block);
    if (show_progress)
        popup_end_progress();
    return bad;
}

namespace
{

bool write_bmp_by_name(const char16_t *path, const pixel_buffer *buffer, bool show_progress, bool version5,
                       bool own_file)
{
    file_write write;
    if (own_file ? begin_own_file_write(path, &write) : begin_file_write(path, &write))
        return fail(u"File cannot be created");
    // The reason is already set by write_bmp, so no second fail overwrites it. finish_file_write
    // is reached only after a complete write.
    if (write_bmp(write.file, buffer, show_progress, version5))
        return true;
    if (finish_file_write(&write))
        return fail(u"File cannot be written");
    return false;
}

} // namespace

bool write_bmp_file(const char16_t *path, const pixel_buffer *buffer, bool show_progress, bool version5)
{
    return write_bmp_by_name(path, buffer, show_progress, version5, false);
}

bool write_own_bmp_file(const char16_t *path, const pixel_buffer *buffer)
{
    return write_bmp_by_name(path, buffer, false, false, true);
}
