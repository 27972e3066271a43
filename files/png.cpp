/*
 * Reads PNG files or memory blocks into pixel buffers, and writes buffers back as PNG files,
 * through libpng. The outer functions own the file, the strings and the blocks and free
 * half-filled buffers; the inner ones set the jump point that libpng's errors return to. What must
 * outlive a jump sits in a small state struct of the caller, which ends the progress popup and
 * frees the work row on success, failure and cancel alike. Buffers hold the bottom row first,
 * colour as BGR and 16-bit samples low byte first, all the reverse of PNG, so both directions
 * convert. True means failure, with the reason in set_reader_error.
 */
#include "files/png.h"

#include <png.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "color/builtin_profiles.h"
#include "color/profile_reader.h"
#include "display/histogram_seams.h"
#include "foundation/files.h"
#include "foundation/pixel_math.h"
#include "image/bit_depth.h"
#include "platform/unicode.h"

// libpng returns its errors by a long jump: the functions that set the jump point below hold
// only plain values, so that no destructor is skipped; their callers own everything else.

const png_text_keyword png_text_keyword_table[png_text_keyword_count] = {
    {"Title", 800},    {"Author", 315},       {"Description", 270}, {"Copyright", 33432}, {"Creation Time", 306},
    {"Software", 305}, {"Disclaimer", 12288}, {"Warning", 12289},   {"Source", 271},      {"Comment", 12290},
};

namespace
{

// 64 MiB, or 67108864 bytes: the ceiling for one chunk, however large the file is.
constexpr uint64_t max_png_chunk_bytes = 64 << 20;

// Gives back the result of set_reader_error, so that a failing check can be a single return
// statement.
bool png_fail(const char16_t *why)
{
    return set_reader_error(why);
}

// libpng's last error text, kept for get_reader_error().
thread_local char16_t png_message[128];

// Must not return: libpng requires its error handler to leave by a jump. The text is copied first,
// widened byte by byte and cut to 127 characters; a null text gives an empty message.
void on_png_error(png_structp png, png_const_charp text)
{
    size_t n = 0;
    for (; text && text[n] && n + 1 < sizeof png_message / sizeof png_message[0]; n++)
        png_message[n] = (unsigned char)text[n];
    png_message[n] = 0;
    png_longjmp(png, 1);
}

// Warnings are not shown, but a chunk longer than its limit would still be allocated and
// read after the warning, so that one ends the read.
void on_png_warning(png_structp png, png_const_charp text)
{
    // The match rests on libpng's own wording, so check that it still holds when the library is
    // updated.
    if (text && strstr(text, "chunk data is too large"))
        on_png_error(png, "PNG chunk is longer than the file can hold");
}

// Where the bytes come from: an open file or a block of memory.  libpng asks for every chunk's
// length, type and check value apart, so a file is read through a block of its own.
constexpr size_t png_read_block_bytes = 65536;

// data decides the kind of source: non-null reads memory through size and position, null reads the
// file through block. For a file, size serves only the chunk limit in read_png_inner, and the
// bytes from block_at up to block_fill are read but not yet handed out.
struct png_source
{
    os_file file;
    const uint8_t *data;
    size_t size;
    size_t position;
    uint8_t *block; // png_read_block_bytes, for a file
    size_t block_fill;
    size_t block_at;
};

bool read_source(png_source *source, uint8_t *out, size_t count)
{
    if (source->data)
    {
        // position starts at 0 and grows only by what passed this test, so the subtraction cannot
        // wrap. A request past the end fails whole, without copying a part.
        if (count > source->size - source->position)
            return true;
        memcpy(out, source->data + source->position, count);
        source->position += count;
        return false;
    }
    // Serves what the block still holds, then reads on. With 30 bytes left and 100 asked for, it
    // copies 30, refills the block and copies 70 from its start.
    while (count > 0)
    {
        if (source->block_at < source->block_fill)
        {
            const size_t n =
                count < source->block_fill - source->block_at ? count : source->block_fill - source->block_at;
            memcpy(out, source->block + source->block_at, n);
            source->block_at += n;
            out += n;
            count -= n;
            continue;
        }
        // Large requests go straight to the caller's bytes.
        const bool direct = count >= png_read_block_bytes;
        size_t n = direct ? count : png_read_block_bytes;
        // n goes in as the size wanted and comes back as the bytes got, so a short read just goes
        // round again. The end of the file fails, since libpng asks only for bytes it needs.
        if (read_file(source->file, &n, direct ? out : source->block) != file_read::data || n == 0)
            return true;
        if (direct)
        {
            out += n;
            count -= n;
        }
        else
            source->block_fill = n, source->block_at = 0;
    }
    return false;
}

void png_read_callback(png_structp png, png_bytep out, size_t count)
{
    // png_error jumps away and does not come back, so libpng does not go on with a block that was
    // filled only in part.
    if (read_source((png_source *)png_get_io_ptr(png), out, count))
        png_error(png, "Error reading PNG file");
}

void png_write_callback(png_structp png, png_bytep data, size_t count)
{
    file_write *write = (file_write *)png_get_io_ptr(png);
    if (count && write_file(write->file, count, data))
        png_error(png, "Error writing PNG file");
}

// Nothing is held back here that would need a flush. The empty function must still be passed:
// given null, libpng falls back on its own flush, which takes the pointer for a C FILE.
void png_flush_callback(png_structp) {}

// Lives in read_png, outside the function that sets the jump point, so its values still hold after
// a jump and the cleanup sees what was allocated.
struct png_read_state
{
    png_structp png;
    png_infop info;
    png_source *source;
    uint8_t *work_row; // malloc'ed
    bool progress_open;
    int64_t max_pixels;
    bool srgb_chunk;
};

// Clears the spare bytes of a buffer row (and a bilevel row's last part byte, whose bits past the
// width libpng keeps as it finds them) before the row is written.
void clear_row_tail(pixel_buffer *b, int32_t row, size_t written)
{
    // written must not exceed row_bytes, or the count would wrap. For a bilevel row of 13 pixels
    // written is 13 / 8 = 1, so byte 1, with the last 5 pixels and 3 spare bits, is cleared along
    // with the padding.
    memset(b->rows[row] + written, 0, size_t(b->row_bytes) - written);
}

// libpng drops an sRGB chunk that an iCCP chunk contradicts, so the sRGB chunk is taken here.
int on_unknown_chunk(png_structp png, png_unknown_chunkp chunk)
{
    // Zero hands the chunk back to libpng as not handled, 1 says it has been dealt with. The
    // content is not looked at; that the chunk is there is enough.
    if (memcmp(chunk->name, "sRGB", 4) != 0)
        return 0;
    ((png_read_state *)png_get_user_chunk_ptr(png))->srgb_chunk = true;
    return 1;
}

// Splits an interleaved row (colour samples then alpha, per pixel) into its two buffers.
void split_alpha_row(const uint8_t *in, pixel_buffer *buffer, pixel_buffer *alpha, int32_t row)
{
    // The reverse of interleave_alpha_row, for an alpha buffer of the same sample size as the
    // image. A 16-bit RGB pixel with alpha takes 8 bytes: 6 go to colour and 2 to alpha.
    const int sample = buffer->type == pixel_type_gray16 || buffer->type == pixel_type_rgb48 ? 2 : 1;
    const int colors = buffer->type == pixel_type_gray8 || buffer->type == pixel_type_gray16 ? 1 : 3;
    uint8_t *out = buffer->rows[row], *a = alpha->rows[row];
    const size_t color_bytes = (size_t)colors * sample;
    for (int32_t x = 0; x < buffer->width; x++)
    {
        memcpy(out, in, color_bytes);
        memcpy(a, in + color_bytes, (size_t)sample);
        out += color_bytes;
        a += sample;
        in += color_bytes + sample;
    }
}

// Everything between the jump point and the rows; true on failure.
bool read_png_inner(png_read_state *st, pixel_buffer *buffer, pixel_buffer *alpha_buffer)
{
    png_structp png = st->png;
    png_infop info = st->info;
    // A libpng error lands here a second time, and then only png_message is used: locals changed
    // after setjmp have no sure value. It has to stand before the other libpng calls of this
    // function that can fail.
    if (setjmp(png_jmpbuf(png)))
        return png_fail(png_message);
    png_set_read_fn(png, st->source, png_read_callback);
    static const png_byte srgb_name[5] = {'s', 'R', 'G', 'B', 0};
    // This and the next call must precede png_read_info, which reads the chunks ahead of the
    // pixels and so is what runs on_unknown_chunk.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, srgb_name, 1);
    png_set_read_user_chunk_fn(png, st, on_unknown_chunk);
    // read_png has already taken the 8 signature bytes from the source, so libpng must not expect
    // them again.
    png_set_sig_bytes(png, 8);
    // Our own size limits apply, not libpng's default million-pixel sides.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    // A text or profile chunk cannot hold more than the file's bytes inflate to (zlib expands
    // at most 1032 times), so a chunk length the file cannot back allocates nothing.
    const uint64_t most = (uint64_t)st->source->size * 1032 + 65536;
    // A file of 1000 bytes gets 1000 * 1032 + 65536 = 1097536 bytes; from about 65 KB upwards the
    // fixed ceiling applies.
    png_set_chunk_malloc_max(png, (png_alloc_size_t)(most < max_png_chunk_bytes ? most : max_png_chunk_bytes));
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, color_type = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bit_depth, &color_type, &interlace, nullptr, nullptr);
    // The pixel type is not known yet, so the size is checked as if for the widest one, 16-bit
    // colour.
    if (check_image_size(width, height, pixel_type_rgb48))
        return true;
    // PNG sides fit in 31 bits, so the product cannot overflow 64.
    if ((int64_t)width * height > st->max_pixels)
        return png_fail(u"The image has too many pixels");

    const bool palette = color_type == PNG_COLOR_TYPE_PALETTE;
    const bool has_color = (color_type & PNG_COLOR_MASK_COLOR) != 0;
    // True for a stored alpha channel only. Transparency from a tRNS chunk does not count, so it
    // is blended into the background below even when the caller gave an alpha buffer.
    const bool has_alpha = (color_type & PNG_COLOR_MASK_ALPHA) != 0;
    uint32_t type;
    if (bit_depth == 1)
    {
        type = pixel_type_bilevel;
        if (palette)
        {
            // A black-and-white palette keeps its bits; any other is shown in its colours.
            png_colorp entries = nullptr;
            int count = 0;
            png_get_PLTE(png, info, &entries, &count);
            // The count is tested first, so entries is not touched when there is no palette. Order
            // matters too: with white at 0 and black at 1 the bits would show inverted, so that
            // palette goes through RGB.
            const bool black_white = count == 2 && entries[0].red == 0 && entries[0].green == 0 &&
                                     entries[0].blue == 0 && entries[1].red == 255 && entries[1].green == 255 &&
                                     entries[1].blue == 255;
            if (!black_white)
                type = pixel_type_rgb24;
        }
    }
    else if (!has_color)
        type = bit_depth == 16 ? pixel_type_gray16 : pixel_type_gray8;
    else
        type = bit_depth == 16 ? pixel_type_rgb48 : pixel_type_rgb24;
    // Bilevel rows are taken as stored: no transformation, so any transparency is dropped.

    if (type != pixel_type_bilevel)
    {
        // Unpacks samples smaller than a byte. A 4-bit palette row then ends as three bytes a
        // pixel, a 2-bit gray row as one.
        png_set_packing(png);
        if (palette)
            png_set_palette_to_rgb(png);
        else if (!has_color && bit_depth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
    }
    const bool split = alpha_buffer && has_alpha;
    if (type != pixel_type_bilevel && !split && (has_alpha || png_get_valid(png, info, PNG_INFO_tRNS)))
    {
        png_color_16p file_background = nullptr;
        // The file's own background is given in the file's samples, hence the expand flag of 1 and
        // the file's gamma. White is already in output samples, hence 0 and the screen's gamma.
        if (png_get_bKGD(png, info, &file_background))
            png_set_background(png, file_background, PNG_BACKGROUND_GAMMA_FILE, 1, 1.0);
        else
        {
            // White, in the samples of the output.
            png_color_16 white = {};
            const png_uint_16 full = bit_depth == 16 ? 65535 : 255;
            white.index = 0;
            white.red = white.green = white.blue = white.gray = full;
            png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
        }
    }
    const bool srgb = st->srgb_chunk;
    if (type != pixel_type_bilevel)
    {
        // Samples are brought to sRGB. With an sRGB chunk both sides are the same and there is no
        // gamma to correct; a gamma that is missing or not above zero counts as 0.45.
        double file_gamma = 0.45;
        if (srgb)
            file_gamma = PNG_DEFAULT_sRGB;
        else if (!png_get_gAMA(png, info, &file_gamma) || !(file_gamma > 0))
            file_gamma = 0.45;
        png_set_gamma(png, PNG_DEFAULT_sRGB, file_gamma);
    }
    if (has_color)
        png_set_bgr(png);
    if (bit_depth == 16)
        png_set_swap(png);
    // Gives 7 for an interlaced file and 1 otherwise. It has to come before png_read_update_info,
    // which settles the row layout from the transformations asked for above.
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);

    // The rows libpng will hand over must be the rows we hold.
    const int colors = type == pixel_type_gray8 || type == pixel_type_gray16 ? 1 : 3;
    const int64_t sample_bytes = bit_depth == 16 ? 2 : 1;
    // A bilevel row of 13 pixels takes (13 + 7) / 8 = 2 bytes; a 16-bit RGB row of 5 pixels with
    // split alpha takes 5 * 2 * 4 = 40. With a longer row png_read_row would write past the memory
    // it is given.
    const int64_t expected = type == pixel_type_bilevel ? ((int64_t)width + 7) / 8
                                                        : (int64_t)width * sample_bytes * (colors + (split ? 1 : 0));
    if ((int64_t)png_get_rowbytes(png, info) != expected)
        return png_fail(u"Unsupported PNG layout");

    double resolution = 100.0;
    png_uint_32 x_ppm = 0, y_ppm = 0;
    int unit = 0;
    // Pixels per metre become pixels per inch, from the horizontal value alone: 11811 gives
    // 11811.5 / 39.3701, about 300.01. With no pHYs chunk, another unit or a zero, 100 stays.
    if (png_get_pHYs(png, info, &x_ppm, &y_ppm, &unit) && unit == PNG_RESOLUTION_METER && x_ppm)
        resolution = (x_ppm + 0.5) / 39.3701;
    // A file that is not interlaced writes every row once, and a failed read frees the buffers;
    // later passes of an interlaced one fill in rows that earlier ones left partly as they were.
    const bool overwrite = passes == 1;
    const auto alloc = overwrite ? alloc_pixel_buffer_for_overwrite : alloc_pixel_buffer;
    if (alloc(buffer, type, (int32_t)width, (int32_t)height, resolution))
        return png_fail(u"Not enough memory");
    if (split)
    {
        if (alloc(alpha_buffer, bit_depth == 16 ? pixel_type_gray16 : pixel_type_gray8, (int32_t)width, (int32_t)height,
                  resolution))
            return png_fail(u"Not enough memory");
        // Takes one row as libpng gives it, colour and alpha together. It is kept in the state so
        // that read_png frees it after a jump as well.
        st->work_row = (uint8_t *)malloc((size_t)expected);
        if (!st->work_row)
            return png_fail(u"Not enough memory");
    }

    // The chunk only names the colour space, so the built-in profile is attached, and it wins over
    // an iCCP chunk in the same file.
    if (srgb)
    {
        const profile_bytes p = get_builtin_srgb_profile();
        if (set_pixel_buffer_profile(buffer, p.bytes, p.size))
            return png_fail(u"Not enough memory");
    }
    else if (colors == 3)
    {
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 length = 0;
        // The size is stored as a signed 32-bit number, so a longer profile is left off rather
        // than turned negative. An image without a profile still opens.
        if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile && length &&
            length <= INT32_MAX && set_pixel_buffer_profile(buffer, profile, (int32_t)length))
            return png_fail(u"Not enough memory");
    }

    // Progress counts rows over all passes: 7 passes of 1000 rows make 7000. The product is 64-bit
    // and then clamped, because the popup takes an int.
    const int64_t rows = (int64_t)passes * height;
    popup_begin_progress(1, rows > INT32_MAX ? INT32_MAX : (int)rows, u"Read PNG File", true);
    // Noted as soon as the popup is up, so that read_png closes it even if the next libpng call
    // jumps.
    st->progress_open = true;
    int64_t done = 0;
    const size_t color_bytes =
        type == pixel_type_bilevel ? size_t(width) / 8 : size_t(width) * size_t(sample_bytes) * size_t(colors);
    for (int pass = 0; pass < passes; pass++)
        for (png_uint_32 k = 0; k < height; k++)
        {
            // PNG stores the top row first, and row 0 of a buffer is the bottom one: with a height
            // of 3, k = 0 goes to row 2.
            const int32_t row = (int32_t)(height - 1 - k);
            if (overwrite)
            {
                // Must come before the read: on a bilevel row it also wipes the last part byte,
                // whose pixels the read then sets.
                clear_row_tail(buffer, row, color_bytes);
                if (split)
                    clear_row_tail(alpha_buffer, row, size_t(width) * size_t(sample_bytes));
            }
            if (split)
            {
                // Later passes of an interlaced file add to what the row holds.
                if (passes > 1)
                    interleave_alpha_row(buffer, alpha_buffer, row, st->work_row);
                png_read_row(png, st->work_row, nullptr);
                split_alpha_row(st->work_row, buffer, alpha_buffer, row);
            }
            else
                png_read_row(png, buffer->rows[row], nullptr);
            // A cancel returns in the ordinary way, not by a jump. The partly read buffers are
            // freed by read_png_memory or read_png_file.
            if (popup_update_progress((int)(++done < INT32_MAX ? done : INT32_MAX)))
                return png_fail(u"Cancelled");
        }
    png_read_end(png, info);

    // Asked for after png_read_end, so that texts stored behind the pixels are found too. A
    // keyword outside the table is dropped; "Author" becomes tag 315.
    png_textp texts = nullptr;
    int text_count = 0;
    png_get_text(png, info, &texts, &text_count);
    for (int i = 0; i < text_count; i++)
        for (const png_text_keyword &k : png_text_keyword_table)
            if (texts[i].key && strcmp(texts[i].key, k.keyword) == 0)
            {
                const size_t length = texts[i].text ? strlen(texts[i].text) : 0;
                if (length <= INT32_MAX &&
                    add_metadata_tag(buffer, k.tag_id, tag_type_ascii, (int32_t)length, texts[i].text))
                    return png_fail(u"Not enough memory");
            }
    return false;
}

bool read_png(png_source *source, pixel_buffer *buffer, pixel_buffer *alpha_buffer, int64_t max_pixels)
{
    uint8_t signature[8];
    // A source shorter than 8 bytes fails in the same way as a wrong signature.
    if (read_source(source, signature, 8) || png_sig_cmp(signature, 0, 8))
        return png_fail(u"Not a PNG file");
    png_read_state st = {};
    st.source = source;
    st.max_pixels = max_pixels;
    st.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    if (!st.png)
        return png_fail(u"Not enough memory");
    st.info = png_create_info_struct(st.png);
    const bool bad = !st.info ? png_fail(u"Not enough memory") : read_png_inner(&st, buffer, alpha_buffer);
    // All outcomes of the read meet here. The work row may still be null, which free accepts.
    if (st.progress_open)
        popup_end_progress();
    free(st.work_row);
    png_destroy_read_struct(&st.png, &st.info, nullptr);
    return bad;
}

// A keyword for the iCCP chunk: printable Latin-1 without leading, trailing or double
// spaces, 1 to 79 characters.
std::string make_profile_keyword(const pixel_buffer *buffer)
{
    char16_t description[1001] = {};
    get_profile_description(buffer->profile, buffer->profile_size, description, 1000);
    std::string keyword;
    for (const char16_t *c = description; *c && keyword.size() < 79; c++)
    {
        const char16_t ch = *c;
        // Spaces are judged against what was kept, not against the description: in "A é B" the é
        // is left out, so the second space follows the first and is dropped, which gives "A B".
        if (ch == u' ' && (keyword.empty() || keyword.back() == ' '))
            continue;
        if ((ch > 32 && ch < 127) || ch == u' ')
            keyword += (char)ch;
    }
    while (!keyword.empty() && keyword.back() == ' ')
        keyword.pop_back();
    // A description with no character that can be kept, such as one wholly in Cyrillic, still
    // needs a name, because the chunk's keyword cannot be empty.
    return keyword.empty() ? "ICC profile" : keyword;
}

// The writing side's counterpart of png_read_state, held by write_png_file for the same reason.
// profile_keyword only points into a string there, which has to outlive the write.
struct png_write_state
{
    png_structp png;
    png_infop info;
    file_write *write;
    uint8_t *work_row; // malloc'ed
    bool progress_open;
    const char *profile_keyword;
};

bool write_png_inner(png_write_state *st, const pixel_buffer *buffer, bool no_profile, const pixel_buffer *alpha_buffer)
{
    png_structp png = st->png;
    png_infop info = st->info;
    if (setjmp(png_jmpbuf(png)))
        return png_fail(png_message);
    png_set_write_fn(png, st->write, png_write_callback, png_flush_callback);
    // A profile libpng finds fault with is left out rather than failing the write.
    png_set_benign_errors(png, 1);
    const uint32_t type = buffer->type;
    // A bilevel image is written without its alpha, as PNG has no 1-bit gray with an alpha
    // channel.
    const bool alpha = alpha_buffer && type != pixel_type_bilevel;
    const bool gray = type == pixel_type_bilevel || type == pixel_type_gray8 || type == pixel_type_gray16;
    const int depth = type == pixel_type_bilevel ? 1 : type == pixel_type_gray16 || type == pixel_type_rgb48 ? 16 : 8;
    const int color_type = gray ? (alpha ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_GRAY)
                                : (alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB);
    png_set_IHDR(png, info, (png_uint_32)buffer->width, (png_uint_32)buffer->height, depth, color_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    const double ppm = buffer->resolution * 39.3701;
    // 300 pixels per inch make 11811.03, stored as 11811. A resolution that is zero, negative, NaN
    // or too large for PNG's 31 bits is written as 0.
    const png_uint_32 pixels_per_metre = ppm > 0 && ppm < 2147483647.0 ? (png_uint_32)round_to_int(ppm) : 0;
    png_set_pHYs(png, info, pixels_per_metre, pixels_per_metre, PNG_RESOLUTION_METER);
    if (!no_profile && buffer->profile && buffer->profile_size > 0)
    {
        png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
        png_set_iCCP(png, info, st->profile_keyword, PNG_COMPRESSION_TYPE_BASE, buffer->profile,
                     (png_uint_32)buffer->profile_size);
    }
    png_text texts[png_text_keyword_count] = {};
    int text_count = 0;
    // Walks the table and not the tags, so a keyword is written at most once and texts cannot
    // overflow. Tags of another type or without data are passed over.
    for (const png_text_keyword &k : png_text_keyword_table)
        if (const metadata_tag *tag = find_metadata_tag(buffer, k.tag_id))
            if (tag->field_type == tag_type_ascii && tag->data)
            {
                png_text &t = texts[text_count++];
                t.compression = PNG_TEXT_COMPRESSION_NONE;
                t.key = (png_charp)k.keyword;
                t.text = (png_charp)tag->data;
                t.text_length = strnlen((const char *)tag->data, (size_t)tag->count);
            }
    if (text_count)
        png_set_text(png, info, texts, text_count);
    png_write_info(png, info);
    // Must follow png_write_info: libpng takes up the swap only once the written header has given
    // it the bit depth.
    if (depth == 16)
        png_set_swap(png);
    if (!gray)
        png_set_bgr(png);

    // The range ends at height - 1 because k itself is reported below, starting from 0.
    popup_begin_progress(0, buffer->height - 1, u"Write PNG File", true);
    st->progress_open = true;
    for (int32_t k = 0; k < buffer->height; k++)
    {
        // The buffer's last row is the top of the picture, so it goes out first.
        const int32_t row = buffer->height - 1 - k;
        if (alpha)
        {
            interleave_alpha_row(buffer, alpha_buffer, row, st->work_row);
            png_write_row(png, st->work_row);
        }
        else
            png_write_row(png, buffer->rows[row]);
        // Leaves before png_write_end, and write_png_file then returns without finishing the file.
        if (popup_update_progress(k))
            return png_fail(u"Cancelled");
    }
    png_write_end(png, info);
    return false;
}

} // namespace

// out must hold width pixels of colour plus one alpha sample at the image's depth. Besides
// writing, this puts an interlaced row back together before libpng's next pass adds to it.
void interleave_alpha_row(const pixel_buffer *buffer, const pixel_buffer *alpha_buffer, int32_t row, uint8_t *out)
{
    const bool wide = buffer->type == pixel_type_gray16 || buffer->type == pixel_type_rgb48;
    const bool wide_alpha = alpha_buffer->type == pixel_type_gray16;
    const int colors = buffer->type == pixel_type_gray8 || buffer->type == pixel_type_gray16 ? 1 : 3;
    const size_t color_bytes = (size_t)colors * (wide ? 2 : 1);
    const uint8_t *in = buffer->rows[row], *a = alpha_buffer->rows[row];
    for (int32_t x = 0; x < buffer->width; x++)
    {
        memcpy(out, in, color_bytes);
        out += color_bytes;
        in += color_bytes;
        // 16-bit alpha is read low byte first: the bytes 34 and 12 hex make 1234 hex, and they are
        // laid down in the same order below.
        uint16_t v = wide_alpha ? (uint16_t)(a[2 * x] | a[2 * x + 1] << 8) : a[x];
        if (wide)
        {
            // An 8-bit alpha beside 16-bit colour is widened here, and a 16-bit one beside 8-bit
            // colour is narrowed below, so the two depths need not match.
            if (!wide_alpha)
                v = widen_8_to_16(v);
            out[0] = (uint8_t)v;
            out[1] = (uint8_t)(v >> 8);
            out += 2;
        }
        else
            *out++ = wide_alpha ? narrow_16_to_8(v) : (uint8_t)v;
    }
}

bool read_png_memory(const uint8_t *data, size_t size, pixel_buffer *buffer, pixel_buffer *alpha_buffer,
                     int64_t max_pixels)
{
    // Emptied first, so that a read that stops before allocating leaves no old pixels behind.
    free_pixel_buffer(buffer);
    if (alpha_buffer)
        free_pixel_buffer(alpha_buffer);
    clear_reader_error();
    // read_source takes null data as a sign to use the file, so a null block is replaced by a
    // pointer to this byte. With a size of 0 the signature read then fails at once.
    static const uint8_t none = 0;
    png_source source = {no_file, data ? data : &none, size, 0, nullptr, 0, 0};
    if (read_png(&source, buffer, alpha_buffer, max_pixels))
    {
        free_pixel_buffer(buffer);
        if (alpha_buffer)
            free_pixel_buffer(alpha_buffer);
        return true;
    }
    return false;
}

bool read_png_file(const char16_t *path, pixel_buffer *buffer, pixel_buffer *alpha_buffer)
{
    free_pixel_buffer(buffer);
    if (alpha_buffer)
        free_pixel_buffer(alpha_buffer);
    clear_reader_error();
    os_file file;
    if (open_file_for_reading(path, &file))
        return png_fail(u"File cannot be opened");
    // The vector lives here because a jump in read_png_inner would skip its destructor there; the
    // source only borrows its bytes.
    std::vector<uint8_t> block(png_read_block_bytes);
    png_source source = {file, nullptr, 0, 0, block.data(), 0, 0};
    int64_t file_size = 0;
    // The size is filled in ahead of read_png, because the chunk limit is worked out from it.
    const bool bad = get_file_size(file, &file_size)
                         ? png_fail(u"File cannot be read")
                         : (source.size = (size_t)file_size, read_png(&source, buffer, alpha_buffer, max_image_pixels));
    close_file(file);
    // A cancel or an error in the middle of the rows leaves the buffers allocated but partly
    // filled, so they are freed before returning.
    if (bad)
    {
        free_pixel_buffer(buffer);
        if (alpha_buffer)
            free_pixel_buffer(alpha_buffer);
    }
    return bad;
}

bool write_png_file(const char16_t *path, const pixel_buffer *buffer, bool no_profile, const pixel_buffer *alpha_buffer)
{
    clear_reader_error();
    // The writer takes whatever is not bilevel or gray for RGB, so types outside this range have
    // to stop here.
    if (buffer->type < pixel_type_bilevel || buffer->type > pixel_type_rgb48)
        return png_fail(u"Cannot save images of this type as a PNG file");
    if (buffer->width < 1 || buffer->height < 1 || !buffer->rows)
        return png_fail(u"The image has no pixels");
    // interleave_alpha_row walks both buffers by the image's width and rows, so the sizes must
    // agree, while the depth may differ. Beside a bilevel image the alpha is not checked, as it is
    // not written.
    if (alpha_buffer && buffer->type != pixel_type_bilevel &&
        (alpha_buffer->width != buffer->width || alpha_buffer->height != buffer->height || !alpha_buffer->rows ||
         (alpha_buffer->type != pixel_type_gray8 && alpha_buffer->type != pixel_type_gray16)))
        return png_fail(u"The alpha buffer does not match the image");
    const std::string keyword = buffer->profile ? make_profile_keyword(buffer) : std::string();

    file_write write;
    // Comes after the checks above, so an image that is refused does not touch the disk.
    if (begin_file_write(path, &write))
        return png_fail(u"File cannot be created");
    png_write_state st = {};
    st.write = &write;
    st.profile_keyword = keyword.c_str();
    st.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_png_error, on_png_warning);
    if (!st.png)
        return png_fail(u"Not enough memory");
    st.info = png_create_info_struct(st.png);
    bool bad = !st.info;
    if (!bad && alpha_buffer && buffer->type != pixel_type_bilevel)
    {
        // Bytes a pixel takes with its alpha: 1 + 1 = 2 for gray8, 3 + 1 = 4 for rgb24, 2 + 2 = 4
        // for gray16 and 6 + 2 = 8 for rgb48.
        const int pixel = buffer->type == pixel_type_gray8    ? 2
                          : buffer->type == pixel_type_rgb24  ? 4
                          : buffer->type == pixel_type_gray16 ? 4
                                                              : 8;
        st.work_row = (uint8_t *)malloc((size_t)buffer->width * pixel);
        bad = !st.work_row;
    }
    if (bad)
        png_fail(u"Not enough memory");
    else
        bad = write_png_inner(&st, buffer, no_profile, alpha_buffer);
    if (st.progress_open)
        popup_end_progress();
    free(st.work_row);
    png_destroy_write_struct(&st.png, &st.info);
    if (bad)
        return true; // the unfinished write removes its temporary file
    // Reached only when the rows and the closing chunk are all out, so a failed or cancelled write
    // is not completed.
    if (finish_file_write(&write))
        return png_fail(u"Error writing PNG file");
    return false;
}
