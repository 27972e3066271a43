/*
 * Reads JPEG, TIFF, HEIF and WebP images through the platform's codec into a pixel buffer, with
 * the alpha samples going to a second buffer when asked for. read_image looks up the delivered
 * format in format_table, and the codec then calls get_row_target and deliver_row, which share one
 * row_state. After the rows come the profile, the metadata, the resolution and the turn to
 * upright, in an order where later steps use what earlier ones stored. Functions with a bool
 * result for success return true on failure, and a decode that breaks off part way still leaves
 * its finished rows in the buffer.
 */
#include "files/wic_reader.h"

#include <cstring>
#include <memory>
#include <vector>

#include "files/image_reading.h"
#include "files/jpeg_icc.h"
#include "framework/progress_popup.h"
#include "foundation/format_text.h"
#include "foundation/numbers.h"
#include "image/bit_depth.h"
#include "image/orientation.h"
#include "platform/codecs/image_codec.h"

namespace
{

// Closes the decoder on every way out of read_image. Until then it stays open, which the reading
// of the JPEG profile segments at the end needs.
struct decoder_closer
{
    void operator()(codec_decoder *decoder) const { close_codec_decoder(decoder); }
};
using decoder_holder = std::unique_ptr<codec_decoder, decoder_closer>;

// How a delivered format becomes the buffer's rows.
struct format_row
{
    codec_format format;
    uint32_t type;
    bool direct;     // decoded straight into the buffer row
    bool swap;       // R and B exchanged in place afterwards
    int pixel_bytes; // of the work row (0 for direct formats)
    // The fourth sample of a work row is alpha. It is stored if the caller gave a buffer for it
    // and dropped otherwise.
    bool alpha;
};

// Formats whose layout matches a buffer row are direct; those with a fourth sample or palette
// indices pass through the work row. The entries beginning with p are treated like their plain
// counterparts: finish_row copies the colours as delivered, with no division by alpha.
const format_row format_table[] = {
    {codec_format::indexed8, pixel_type_rgb24, false, false, 1, false}, // the type is settled by the palette
    {codec_format::black_white, pixel_type_bilevel, true, false, 0, false},
    {codec_format::gray8, pixel_type_gray8, true, false, 0, false},
    {codec_format::gray16, pixel_type_gray16, true, false, 0, false},
    {codec_format::bgr24, pixel_type_rgb24, true, false, 0, false},
    {codec_format::rgb24, pixel_type_rgb24, true, true, 0, false},
    {codec_format::bgr32, pixel_type_rgb24, false, false, 4, false},
    {codec_format::rgb32, pixel_type_rgb24, false, true, 4, false},
    {codec_format::bgra32, pixel_type_rgb24, false, false, 4, true},
    {codec_format::pbgra32, pixel_type_rgb24, false, false, 4, true},
    {codec_format::rgba32, pixel_type_rgb24, false, true, 4, true},
    {codec_format::prgba32, pixel_type_rgb24, false, true, 4, true},
    {codec_format::rgb48, pixel_type_rgb48, true, true, 0, false},
    {codec_format::bgr48, pixel_type_rgb48, true, false, 0, false},
    {codec_format::bgra64, pixel_type_rgb48, false, false, 8, true},
    {codec_format::pbgra64, pixel_type_rgb48, false, false, 8, true},
    {codec_format::rgba64, pixel_type_rgb48, false, true, 8, true},
    {codec_format::prgba64, pixel_type_rgb48, false, true, 8, true},
};

// Null means that the format has no row in the table; read_image turns that into an error.
const format_row *find_format_row(codec_format format)
{
    for (const format_row &row : format_table)
        if (row.format == format)
            return &row;
    return nullptr;
}

// Shared by the row callbacks through their context pointer. read_image creates it zeroed, so
// alpha is null and done is 0 until set, and it must outlive read_codec_rows.
struct row_state
{
    pixel_buffer *buffer;
    pixel_buffer *alpha; // null when the alpha samples are dropped
    const format_row *row;
    std::vector<uint8_t> work;
    uint8_t levels[256][3]; // B, G, R of each palette entry
    bool gray_palette;
    bool finish;       // the delivered row is converted into the buffer row (finish_row)
    size_t used_bytes; // of a buffer row; the spare bytes after them are cleared
    int32_t done;      // file rows complete in the buffer, from the top
};

// Tells the codec where to put file row y. Direct formats go to their place in the bottom-up
// buffer. The others share one work row, so its contents must be converted before the next row
// arrives, which deliver_row does.
uint8_t *get_row_target(void *context, int32_t y)
{
    row_state *state = (row_state *)context;
    if (state->row->direct)
        return state->buffer->rows[state->buffer->height - 1 - y];
    return state->work.data();
}

// Turns a delivered row into B, G, R order or palette levels. The two direct formats with swapped
// colours are fixed in place in the buffer row; the rest are converted from the work row.
void finish_row(void *context, int32_t y)
{
    row_state *state = (row_state *)context;
    const int32_t width = state->buffer->width;
    uint8_t *out = state->buffer->rows[state->buffer->height - 1 - y];
    uint8_t *alpha = state->alpha ? state->alpha->rows[state->alpha->height - 1 - y] : nullptr;
    const uint8_t *in = state->work.data();
    switch (state->row->format)
    {
    case codec_format::rgb24:
        for (int32_t x = 0; x < width; x++)
            std::swap(out[3 * x], out[3 * x + 2]);
        return;
    case codec_format::rgb48:
    {
        uint16_t *p = (uint16_t *)out;
        for (int32_t x = 0; x < width; x++)
            std::swap(p[3 * x], p[3 * x + 2]);
        return;
    }
    // A gray palette has three equal levels, so one of them makes the 8-bit pixel. Otherwise the
    // stored B, G, R triple is copied whole.
    case codec_format::indexed8:
        if (state->gray_palette)
            for (int32_t x = 0; x < width; x++)
                out[x] = state->levels[in[x]][0];
        else
            for (int32_t x = 0; x < width; x++)
                memcpy(out + 3 * x, state->levels[in[x]], 3);
        return;
    default: break;
    }
    if (state->row->pixel_bytes == 4)
    {
        // With swap the input is R, G, B: blue is at 2 and red at 2 - 2 = 0. Without it the two
        // positions change places.
        const int b = state->row->swap ? 2 : 0, r = 2 - b;
        for (int32_t x = 0; x < width; x++, in += 4, out += 3)
        {
            out[0] = in[b];
            out[1] = in[1];
            out[2] = in[r];
            if (alpha)
                alpha[x] = in[3];
        }
        return;
    }
    // What is left are the 8-byte pixels with four 16-bit samples. The colours keep 16 bits, while
    // alpha is narrowed because its buffer is 8-bit gray.
    const uint16_t *in16 = (const uint16_t *)in;
    uint16_t *out16 = (uint16_t *)out;
    const int b = state->row->swap ? 2 : 0, r = 2 - b;
    for (int32_t x = 0; x < width; x++, in16 += 4, out16 += 3)
    {
        out16[0] = in16[b];
        out16[1] = in16[1];
        out16[2] = in16[r];
        if (alpha)
            alpha[x] = bit_depth_16_to_8[in16[3]];
    }
}

// The buffers take blocks that may hold old bytes: every byte of a delivered row is written,
// its spare bytes included.
void deliver_row(void *context, int32_t y)
{
    row_state *state = (row_state *)context;
    if (state->finish)
        finish_row(context, y);
    pixel_buffer *b = state->buffer;
    // Clears from the last pixel byte to the end of the row. An RGB row of 10 pixels uses 30
    // bytes; in a row of 32 the last two are set to 0.
    memset(b->rows[b->height - 1 - y] + state->used_bytes, 0, size_t(b->row_bytes) - state->used_bytes);
    if (pixel_buffer *a = state->alpha)
        memset(a->rows[a->height - 1 - y] + a->width, 0, size_t(a->row_bytes - a->width));
    // Set after the row is complete, spare bytes included, since keep_finished_rows copies exactly
    // the rows counted here.
    state->done = y + 1;
}

// A decode that failed part way: the rows it finished move into zeroed blocks, as if the read had
// had fresh ones all along.  Clearing the rest in place would touch every page of a size that a
// damaged file may declare and then end at once.
void keep_finished_rows(const row_state *state)
{
    for (pixel_buffer *b : {state->buffer, state->alpha})
    {
        if (!b)
            continue;
        pixel_buffer zeroed{};
        // If no zeroed block is to be had the buffer is emptied, because its unread rows may hold
        // old bytes.
        if (alloc_pixel_buffer(&zeroed, b->type, b->width, b->height, b->resolution))
        {
            free_pixel_buffer(b);
            continue;
        }
        // File rows count from the top but are stored from the end: of 100 rows with 30 done, rows
        // 99 down to 70 are copied.
        for (int32_t y = 0; y < state->done; y++)
            memcpy(zeroed.rows[b->height - 1 - y], b->rows[b->height - 1 - y], size_t(b->row_bytes));
        free_pixel_buffer(b);
        *b = zeroed;
    }
}

// Lets the JPEG profile reader fetch file bytes through the open decoder; context must be that
// decoder.
size_t read_decoder_bytes(void *context, int64_t offset, size_t count, void *dest)
{
    return read_codec_file_bytes((const codec_decoder *)context, offset, count, dest);
}

// The resolution a file states through its tags, 0 when none.
double get_tag_resolution(const pixel_buffer *buffer)
{
    const metadata_tag *x = find_metadata_tag(buffer, 282);
    if (!x || x->field_type != tag_type_rational || x->count < 1)
        return 0;
    // A rational is two 32-bit numbers, numerator then denominator. Zero in either gives no usable
    // resolution.
    uint32_t parts[2];
    memcpy(parts, x->data, 8);
    if (parts[1] == 0 || parts[0] == 0)
        return 0;
    // Taken as dots per inch unless the unit tag says otherwise: 100 / 1 with unit 3 becomes 254.
    double dpi = double(parts[0]) / parts[1];
    const metadata_tag *unit = find_metadata_tag(buffer, 296);
    if (unit && unit->field_type == tag_type_short && unit->count >= 1)
    {
        uint16_t u;
        memcpy(&u, unit->data, 2);
        // Unit 1 states only the aspect of the pixels, as a JFIF header's unit 0 does.
        if (u == 1)
            return 0;
        if (u == 3)
            dpi *= 2.54;
    }
    return dpi;
}

// Does nothing for an orientation without an operation or for an empty buffer. True means that the
// turn failed, and the source buffer is then still in place.
bool turn_upright(pixel_buffer *buffer, uint16_t orientation)
{
    orientation_operation operation = get_orientation_operation(orientation);
    if (!operation || buffer->type == pixel_type_none)
        return false;
    // The turned pixels go straight into one new buffer, which then takes the place of the
    // source: two images at the peak, never three.
    pixel_buffer turned = {};
    if (operation(buffer, &turned))
    {
        free_pixel_buffer(&turned);
        return true;
    }
    // Freed before the assignment, which hands the new rows to the caller's buffer; after it,
    // turned must not be freed.
    free_pixel_buffer(buffer);
    *buffer = turned;
    return false;
}

bool read_image(const char16_t *path, pixel_buffer *buffer, pixel_buffer *alpha_buffer, uint32_t flags)
{
    clear_reader_error();
    // Emptied at the start, so it stays empty if the file has no alpha or the read fails early.
    if (alpha_buffer)
        free_pixel_buffer(alpha_buffer);
    codec_decoder *opened = nullptr;
    const char16_t *why = u"";
    if (open_codec_decoder(path, flags, &opened, &why))
        return set_reader_error(why);
    // From here on each return closes the decoder. info is read up to the end of the function, so
    // the holder must stay in scope.
    decoder_holder decoder(opened);
    const codec_frame_info *info = get_codec_frame_info(opened);
    if (info->container != codec_container_jpeg && info->container != codec_container_tiff &&
        info->container != codec_container_heif && info->container != codec_container_webp)
        return set_reader_error(u"The file is not a JPEG, TIFF, HEIF or WebP file");
    if (!info->metadata)
        return set_reader_error(u"The file has no metadata reader");

    const format_row *row = find_format_row(info->format);
    if (!row)
    {
        report_error(u"Unsupported image format");
        return set_reader_error(u"Unsupported image format");
    }
    auto state = std::make_unique<row_state>();
    state->row = row;
    uint32_t type = row->type;
    if (row->format == codec_format::indexed8)
    {
        // Assumed gray until an entry within the palette has unequal parts.
        state->gray_palette = true;
        for (int i = 0; i < 256; i++)
        {
            // All 256 levels are filled, with black beyond the palette, so a pixel byte cannot
            // index an unset one. Blue is the low byte: 0xFF8000 gives B 0, G 128, R 255.
            const uint32_t c = i < info->palette_count ? info->palette[i] : 0;
            state->levels[i][0] = (uint8_t)c;
            state->levels[i][1] = (uint8_t)(c >> 8);
            state->levels[i][2] = (uint8_t)(c >> 16);
            if (i < info->palette_count && !((c & 0xFF) == (c >> 8 & 0xFF) && (c & 0xFF) == (c >> 16 & 0xFF)))
                state->gray_palette = false;
        }
        // A gray palette yields an 8-bit gray image, which is why the type in the table is not
        // final for this format.
        type = state->gray_palette ? pixel_type_gray8 : pixel_type_rgb24;
    }
    if (check_image_size(info->width, info->height, type))
        return true;
    // 72 is used until the tags have been read; a resolution stated there replaces it further
    // down.
    const double resolution = info->resolution_x > 0 ? info->resolution_x : 72.0;
    if (alloc_pixel_buffer_for_overwrite(buffer, type, info->width, info->height, resolution))
        return set_reader_error(u"Not enough memory");
    // state->alpha is set just when the format has alpha and the caller wants it. The later steps
    // test it and not alpha_buffer, which may be there but empty.
    if (row->alpha && alpha_buffer)
    {
        if (alloc_pixel_buffer_for_overwrite(alpha_buffer, pixel_type_gray8, info->width, info->height, resolution))
            return set_reader_error(u"Not enough memory");
        state->alpha = alpha_buffer;
    }
    if (!row->direct)
        state->work.resize((size_t)get_codec_row_bytes(info->format, info->width) + 16);
    state->buffer = buffer;
    // A row needs finishing if it came through the work row or has red and blue the wrong way
    // round; bgr24 needs neither.
    state->finish = !row->direct || row->swap;
    // A bilevel row packs eight pixels to a byte, rounded up: 10 pixels use 17 / 8 = 2 bytes.
    state->used_bytes =
        type == pixel_type_bilevel ? (size_t(info->width) + 7) / 8 : size_t(get_pixel_size(type)) * size_t(info->width);
    const codec_row_sink sink = {state.get(), get_row_target, deliver_row};
    // On this path the function returns true and yet leaves a picture: the finished rows, with
    // zeros for the rest. The profile, metadata and turn below are skipped.
    if (read_codec_rows(opened, &sink, &why))
    {
        keep_finished_rows(state.get());
        return set_reader_error(why);
    }
    set_reader_damage(get_codec_damage(opened));

    if (info->profile && set_pixel_buffer_profile(buffer, info->profile, info->profile_size))
        return set_reader_error(u"Not enough memory");
    uint16_t orientation = 1;
    // Must come before the resolution and the turn, which use the tags and the orientation found
    // here. The orientation starts at 1 because it is written just when the tag is present.
    read_wic_metadata(info->metadata, buffer, info->container == codec_container_jpeg, &orientation);
    // The codec's own resolution has priority, and the tags are consulted when it gives none.
    if (info->resolution_x <= 0)
    {
        const double stated = get_tag_resolution(buffer);
        if (stated > 0)
            buffer->resolution = stated;
    }
    const bool jpeg = info->container == codec_container_jpeg;

    if (turn_upright(buffer, orientation) || (state->alpha && turn_upright(alpha_buffer, orientation)))
        return set_reader_error(u"Not enough memory");
    // The profile segments come from the file the decoder still holds open.
    if (jpeg && read_jpeg_icc_profile_from(read_decoder_bytes, opened, buffer))
        return set_reader_error(u"The JPEG file's profile segments cannot be read");
    return false;
}

// Keeps the status popup up for the length of the read. read_image has many returns, so the popup
// is hidden here, after any of them.
bool read_with_status(const char16_t *path, pixel_buffer *buffer, pixel_buffer *alpha_buffer, uint32_t flags)
{
    char16_t status[message_buffer_size];
    format_text(status, message_buffer_size, u"Opening file: %s", path ? path : u"");
    popup_show_status(status);
    const bool failed = read_image(path, buffer, alpha_buffer, flags);
    popup_hide_status();
    return failed;
}

} // namespace

bool read_wic_image(const char16_t *path, pixel_buffer *buffer, pixel_buffer *alpha_buffer)
{
    return read_with_status(path, buffer, alpha_buffer, 0);
}

// Differs from read_wic_image just in the flag for the decoder; the format that comes back is
// looked up in the same table.
bool read_wic_image_rgb_order(const char16_t *path, pixel_buffer *buffer, pixel_buffer *alpha_buffer)
{
    return read_with_status(path, buffer, alpha_buffer, codec_deliver_rgb);
}

// Collects the tags of the main, EXIF and GPS blocks into one list on the buffer. JPEG keeps these
// blocks under its APP1 segment, hence the two sets of paths. A missing block is passed over.
void read_wic_metadata(const codec_metadata *metadata, pixel_buffer *buffer, bool jpeg, uint16_t *orientation)
{
    static const char16_t *const jpeg_blocks[] = {u"/app1/ifd", u"/app1/ifd/exif", u"/app1/ifd/gps"};
    static const char16_t *const plain_blocks[] = {u"/ifd", u"/ifd/exif", u"/ifd/gps"};
    for (const char16_t *path : jpeg ? jpeg_blocks : plain_blocks)
    {
        const codec_metadata_block *block = find_codec_metadata_block(metadata, path);
        if (!block)
            continue;
        for (int32_t i = 0; i < block->count; i++)
            store_wic_metadata_item(block->items[i].name, &block->items[i].value, buffer, orientation);
    }
}

// Takes one item into the buffer's tags if its name has the form /{ushort=274}. The profile and
// the orientation get their own treatment, and items of other names or unlisted types are left out
// without an error.
void store_wic_metadata_item(const char16_t *name, const codec_value *value, pixel_buffer *buffer,
                             uint16_t *orientation)
{
    static const char16_t prefix[] = u"/{ushort=";
    const size_t length = name ? std::char_traits<char16_t>::length(name) : 0;
    // 9 characters of prefix, at least one digit and the closing brace make 11. The limit of 20
    // allows 10 digits, which fit the array below with its terminating zero.
    if (length < 11 || memcmp(name, prefix, 9 * sizeof(char16_t)) || name[length - 1] != u'}' || length > 20)
        return;
    char16_t digits[16] = {};
    // Copies what lies between prefix and brace: a name of 13 characters gives 3 digits.
    memcpy(digits, name + 9, (length - 10) * sizeof(char16_t));
    int tag = 0;
    // An unsigned short, so that no name can reach the program's own negative tag ids.
    if (parse_int(digits, &tag) || tag < 0 || tag > 65535)
        return;

    // The profile goes to its own place on the buffer. Returning in either case keeps it out of
    // the tag list.
    if (tag == 34675)
    {
        if (value->vt == VT_BLOB && value->count > 0 && value->count < (uint32_t)INT32_MAX)
            set_pixel_buffer_profile(buffer, value->data, (int32_t)value->count);
        return;
    }
    // The value goes back to the caller, which turns the pixels. Tag 274 is stored as 1 so that
    // the picture is not turned again later, and the file's own value is kept under 42649.
    if (tag == 274 && value->vt == VT_UI2)
    {
        uint16_t v;
        memcpy(&v, value->data, 2);
        *orientation = v;
        const uint16_t upright = 1;
        add_metadata_tag(buffer, 42649, tag_type_short, 1, &v);
        add_metadata_tag(buffer, 274, tag_type_short, 1, &upright);
        return;
    }
    // The blocks share one tag list, so a string under tag 1 replaces whatever an earlier block
    // stored there.
    if (tag == 1 && value->vt == VT_LPSTR)
        remove_metadata_tag(buffer, 1);
    // Just the blob form of tag 2 is dropped; other types under the same number are stored as
    // usual.
    if (tag == 2 && value->vt == VT_BLOB)
        return;

    uint32_t type = 0;
    // A single value counts as 1. Strings and blobs are not vectors by this test, so their cases
    // set the count themselves.
    int64_t count = value->vt & VT_VECTOR ? value->count : 1;
    switch (value->vt)
    {
    case VT_I2: type = tag_type_sshort; break;
    case VT_I4: type = tag_type_slong; break;
    case VT_UI2: type = tag_type_short; break;
    case VT_UI4: type = tag_type_long; break;
    // Rationals arrive as one 64-bit value whose 8 bytes are the two 32-bit halves of the
    // fraction, so they are stored unchanged.
    case VT_I8: type = tag_type_srational; break;
    case VT_UI8: type = tag_type_rational; break;
    // The stored count includes the terminating zero, as the ASCII type of TIFF demands.
    case VT_LPSTR: type = tag_type_ascii, count = int64_t(value->count) + 1; break;
    case VT_BLOB: type = tag_type_undefined, count = value->count; break;
    case VT_VECTOR | VT_UI1: type = tag_type_byte; break;
    case VT_VECTOR | VT_UI2: type = tag_type_short; break;
    case VT_VECTOR | VT_I2: type = tag_type_sshort; break;
    case VT_VECTOR | VT_UI4: type = tag_type_long; break;
    case VT_VECTOR | VT_I4: type = tag_type_slong; break;
    case VT_VECTOR | VT_UI8: type = tag_type_rational; break;
    case VT_VECTOR | VT_I8: type = tag_type_srational; break;
    default: return;
    }
    // The tag list takes a signed 32-bit count, so larger ones are dropped before the cast.
    if (count < 0 || count >= INT32_MAX)
        return;
    add_metadata_tag(buffer, tag, type, (int32_t)count, value->data);
}
