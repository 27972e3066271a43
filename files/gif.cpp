/*
 * Reads the first image of a GIF into a pixel buffer and writes a pixel buffer as a GIF with one
 * image, both through giflib. File and memory input meet in read_gif, with read_source hiding the
 * difference. On the way in, extensions are gathered until the first image descriptor, then the
 * palette decides between a gray and a colour buffer and the rows are decoded. On the way out,
 * pixels become palette indices first, and the file is begun only after that. Buffers hold their
 * bottom row first while GIF sends the top row first, so both directions flip the rows. Functions
 * that answer bool give true on failure.
 */
#include "files/gif.h"

#include <gif_lib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/files.h"
#include "foundation/format_text.h"
#include "files/image_reading.h"
#include "image/bit_depth.h"

namespace
{

bool gif_fail(const char16_t *why)
{
    // Callers return this value as their own failure answer, so set_reader_error has to answer
    // true.
    return set_reader_error(why);
}

// Where giflib's bytes come from: an open file or a block of memory.
struct gif_source
{
    os_file file;
    // Non-null selects memory; file is used only when this is null.
    const uint8_t *data;
    size_t size;
    // Bytes of data already handed out; never passes size.
    size_t position;
};

// giflib's read callback. It answers the number of bytes delivered, and fewer than count tells
// giflib that the input has ended.
int read_source(GifFileType *gif, GifByteType *out, int count)
{
    gif_source *source = (gif_source *)gif->UserData;
    if (count <= 0)
        return 0;
    if (source->data)
    {
        // Clamped to what is left: with size 10, position 8 and count 5, n is 2, and the next call
        // gives 0.
        const size_t n =
            source->size - source->position < (size_t)count ? source->size - source->position : (size_t)count;
        memcpy(out, source->data + source->position, n);
        source->position += n;
        return (int)n;
    }
    size_t done = 0;
    // One read may deliver less than was asked for, so reading goes on until count is reached or
    // the file gives no more.
    while (done < (size_t)count)
    {
        size_t n = (size_t)count - done;
        if (read_file(source->file, &n, out + done) != file_read::data || n == 0)
            break;
        done += n;
    }
    return (int)done;
}

// Lets unique_ptr close the decoder on every way out of read_gif. The error from closing is
// dropped, because the result is settled by then.
struct gif_closer
{
    void operator()(GifFileType *gif) const
    {
        int error;
        DGifCloseFile(gif, &error);
    }
};

// What a GIF carries besides its pixels: comment extensions become the image description tag
// (ASCII), an "ICCRGBG1012" application extension the profile.
constexpr int32_t gif_comment_tag = 270;
constexpr char gif_profile_application[] = "ICCRGBG1012";
// Larger comments or profiles than any real file holds are dropped rather than allocated.
constexpr size_t max_gif_comment = 65536, max_gif_profile = 16 << 20;

// Filled by read_extension while the records are walked, and applied by attach_properties once the
// buffer has been allocated.
struct gif_properties
{
    std::string comment;
    std::string profile;
    bool has_profile = false;
};

// Reads the blocks of an extension, keeping a comment's text and a profile's bytes.
bool read_extension(GifFileType *gif, gif_properties *properties)
{
    int code;
    GifByteType *block = nullptr;
    // giflib hands out blocks with their length in front: block[0] is the number of bytes and the
    // bytes start at block + 1. A null block marks the end of the extension.
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
        return true;
    std::string *keep = nullptr;
    size_t limit = 0;
    if (code == COMMENT_EXT_FUNC_CODE)
    {
        // Text is appended, so several comment extensions before the image join into one comment.
        keep = &properties->comment;
        limit = max_gif_comment;
        // No limit test is needed for this block's size alone, as a block holds at most 255 bytes;
        // the loop below tests the total for each further block.
        if (block)
            keep->append((const char *)block + 1, block[0]);
    }
    else if (code == APPLICATION_EXT_FUNC_CODE && block && block[0] == 11 &&
             memcmp(block + 1, gif_profile_application, 11) == 0)
    {
        // A later profile replaces an earlier one instead of being added to it.
        properties->profile.clear();
        properties->has_profile = true;
        keep = &properties->profile;
        limit = max_gif_profile;
    }
    // Every block is read even when nothing is kept, because the next record starts only after the
    // extension's end.
    for (;;)
    {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
            return true;
        if (!block)
            break;
        if (keep && keep->size() + block[0] <= limit)
            keep->append((const char *)block + 1, block[0]);
        else if (keep)
        {
            // Going over the limit drops the whole text or profile, since a cut-off profile would
            // be useless. With keep null the remaining blocks are just skipped.
            keep->clear();
            if (keep == &properties->profile)
                properties->has_profile = false;
            keep = nullptr;
        }
    }
    return false;
}

void attach_properties(const gif_properties &properties, pixel_buffer *buffer)
{
    // An extension that named a profile but carried no bytes attaches nothing.
    if (properties.has_profile && !properties.profile.empty())
        set_pixel_buffer_profile(buffer, (const uint8_t *)properties.profile.data(), (int32_t)properties.profile.size());
    // The comment's text up to its first NUL, as one ASCII tag.
    const size_t length = strnlen(properties.comment.data(), properties.comment.size());
    // The count includes the closing NUL, as ASCII tags require: "abc" is stored with count 4.
    if (length)
        add_metadata_tag(buffer, gif_comment_tag, 2, (int32_t)length + 1, properties.comment.c_str());
}

// Decodes the first image. On failure the buffer may be partly filled, and the two callers free
// it.
bool read_gif(gif_source *source, pixel_buffer *buffer, int64_t max_pixels)
{
    int error = 0;
    std::unique_ptr<GifFileType, gif_closer> gif(DGifOpen(source, read_source, &error));
    if (!gif)
        return gif_fail(error == D_GIF_ERR_NOT_GIF_FILE ? u"Not a GIF file" : u"File is truncated");
    gif_properties properties;
    // Extensions that matter come before the image they belong to, so the walk stops at the first
    // image descriptor. Whatever follows that image is not read.
    for (;;)
    {
        GifRecordType record;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR)
            return gif_fail(u"File is truncated");
        if (record == TERMINATE_RECORD_TYPE)
            return gif_fail(u"GIF file holds no image");
        if (record == EXTENSION_RECORD_TYPE)
        {
            if (read_extension(gif.get(), &properties))
                return gif_fail(u"File is truncated");
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
            return gif_fail(u"File is truncated");
        break;
    }
    const GifImageDesc &frame = gif->Image;
    // The image's own colour table takes precedence over the file's global one.
    const ColorMapObject *map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map || map->ColorCount < 1 || !map->Colors)
        return gif_fail(u"GIF file has no colour table");
    const int64_t left = frame.Left, top = frame.Top, frame_width = frame.Width, frame_height = frame.Height;
    // The logical screen, grown to the image's size where the file says less; the image is
    // clipped to it at its position.
    const int64_t width = gif->SWidth > frame_width ? gif->SWidth : frame_width;
    const int64_t height = gif->SHeight > frame_height ? gif->SHeight : frame_height;
    if (check_image_size(frame_width, frame_height, pixel_type_none) ||
        check_image_size(width, height, pixel_type_rgb24))
        return true;
    // Tested in 64 bits and before allocation, so a small file that claims a huge screen costs no
    // memory.
    if (width * height > max_pixels)
        return gif_fail(u"The image has too many pixels");
    // Columns of the image that fall inside the screen. With width 100, left 90 and frame_width 20
    // it is 10; with left at 100 or more it is 0 and no pixel is stored.
    const int64_t shown_width = left < width ? (width - left < frame_width ? width - left : frame_width) : 0;

    // Indices past the table give black.
    uint8_t colors[256][3] = {};
    const int count = map->ColorCount < 256 ? map->ColorCount : 256;
    bool gray = true;
    for (int i = 0; i < count; i++)
    {
        colors[i][0] = map->Colors[i].Blue;
        colors[i][1] = map->Colors[i].Green;
        colors[i][2] = map->Colors[i].Red;
        // The whole table decides, not the pixels: one coloured entry makes an RGB buffer even if
        // no pixel uses it.
        gray = gray && map->Colors[i].Red == map->Colors[i].Green && map->Colors[i].Green == map->Colors[i].Blue;
    }
    const uint32_t type = gray ? pixel_type_gray8 : pixel_type_rgb24;
    if (alloc_pixel_buffer(buffer, type, (int32_t)width, (int32_t)height, gif_resolution))
        return gif_fail(u"Not enough memory");
    attach_properties(properties, buffer);

    // A background index outside the table falls back to entry 0.
    const int background = gif->SBackGroundColor < count ? gif->SBackGroundColor : 0;
    const bool covered = left == 0 && top == 0 && frame_width == width && frame_height == height;
    // Only needed when the image leaves part of the screen bare. The fill is the same for each
    // row, so row order does not matter here.
    if (!covered)
        for (int64_t y = 0; y < height; y++)
        {
            uint8_t *out = buffer->rows[y];
            for (int64_t x = 0; x < width; x++)
                if (gray)
                    out[x] = colors[background][0];
                else
                    memcpy(out + 3 * x, colors[background], 3);
        }

    // Holds a full image row, because giflib decodes whole rows even where the image is clipped.
    std::vector<GifPixelType> line((size_t)frame_width);
    // Interlaced images come in four passes of rows.
    static const int pass_start[4] = {0, 4, 2, 1}, pass_step[4] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; pass++)
    {
        // For 10 interlaced rows the passes deliver 0 and 8, then 4, then 2 and 6, then 1, 3, 5, 7
        // and 9.
        const int64_t first = frame.Interlace ? pass_start[pass] : 0, step = frame.Interlace ? pass_step[pass] : 1;
        for (int64_t y = first; y < frame_height; y += step)
        {
            // Must come before the clipping test: rows outside the screen still have to be decoded
            // to reach the rows after them.
            if (DGifGetLine(gif.get(), line.data(), (int)frame_width) == GIF_ERROR)
                return gif_fail(u"File is truncated");
            if (top + y >= height || shown_width == 0)
                continue;
            // Row 0 of the image goes to the highest buffer row. With height 10 and top 2, y 0
            // lands in rows[7].
            uint8_t *out = buffer->rows[height - 1 - (top + y)] + (gray ? 1 : 3) * left;
            if (gray)
                for (int64_t x = 0; x < shown_width; x++)
                    out[x] = colors[line[(size_t)x]][0];
            else
                for (int64_t x = 0; x < shown_width; x++)
                    memcpy(out + 3 * x, colors[line[(size_t)x]], 3);
        }
    }
    return false;
}

// The profile as an application extension and the image description as a comment; true on
// failure.
bool write_properties(GifFileType *gif, const pixel_buffer *buffer)
{
    const metadata_tag *comment = nullptr;
    // The first non-empty ASCII description wins; later ones are ignored.
    for (const metadata_tag *t = buffer->tags; t && !comment; t = t->next)
        if (t->tag_id == gif_comment_tag && t->field_type == 2 && t->count > 0 && t->data && t->data[0])
            comment = t;
    if (buffer->profile && buffer->profile_size > 0)
    {
        if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(gif, 11, gif_profile_application) == GIF_ERROR)
            return true;
        // A GIF block holds at most 255 bytes, so a profile of 600 bytes goes out as 255, 255 and
        // 90. The reader joins them again.
        for (int32_t at = 0; at < buffer->profile_size; at += 255)
        {
            const int32_t n = buffer->profile_size - at < 255 ? buffer->profile_size - at : 255;
            if (EGifPutExtensionBlock(gif, n, buffer->profile + at) == GIF_ERROR)
                return true;
        }
        if (EGifPutExtensionTrailer(gif) == GIF_ERROR)
            return true;
    }
    if (comment)
    {
        // The tag's data need not end in a NUL within count bytes, so the text is bounded and
        // copied to get one for giflib.
        const std::string text((const char *)comment->data, strnlen((const char *)comment->data, (size_t)comment->count));
        if (EGifPutComment(gif, text.c_str()) == GIF_ERROR)
            return true;
    }
    return false;
}

// giflib's write callback. A count of 0 signals the error to giflib, and the failed flag keeps it
// for write_gif_file to test at the end.
int write_target(GifFileType *gif, const GifByteType *data, int count)
{
    file_write *write = (file_write *)gif->UserData;
    if (count > 0 && write_file(write->file, (size_t)count, data))
    {
        write->failed = true;
        return 0;
    }
    return count;
}

// Indices and palette for an RGB buffer: its own colours when there are at most 256, else a
// reduced palette from giflib's median cut.
bool index_rgb_buffer(const pixel_buffer *buffer, bool wide, std::vector<GifByteType> *indices,
                      std::vector<GifColorType> *palette)
{
    const size_t width = (size_t)buffer->width, height = (size_t)buffer->height;
    indices->resize(width * height);
    // One channel as 8 bits, with c 0, 1, 2 for blue, green, red. Wide samples are narrowed first,
    // so colours are counted after the reduction and 16-bit shades that narrow to the same value
    // share an entry.
    auto sample = [&](const uint8_t *row, size_t x, int c)
    {
        if (!wide)
            return row[3 * x + c];
        uint16_t v;
        memcpy(&v, row + 6 * x + 2 * c, 2);
        return narrow_16_to_8(v);
    };
    std::unordered_map<uint32_t, uint8_t> seen;
    bool exact = true;
    for (size_t y = 0; y < height && exact; y++)
    {
        const uint8_t *row = buffer->rows[height - 1 - y];
        for (size_t x = 0; x < width; x++)
        {
            const uint8_t b = sample(row, x, 0), g = sample(row, x, 1), r = sample(row, x, 2);
            // Packs the colour into 24 bits: red 1, green 2, blue 3 gives 0x010203.
            const uint32_t key = (uint32_t)r << 16 | g << 8 | b;
            auto found = seen.find(key);
            if (found == seen.end())
            {
                // A 257th colour ends the exact attempt. What has been collected in indices and
                // palette is overwritten by the reduction below.
                if (seen.size() == 256)
                {
                    exact = false;
                    break;
                }
                // The number of colours seen so far is the new entry's index, 0 to 255, and
                // matches the position of the push_back that follows.
                found = seen.emplace(key, (uint8_t)seen.size()).first;
                palette->push_back({r, g, b});
            }
            (*indices)[y * width + x] = found->second;
        }
    }
    if (exact)
        return false;
    // giflib wants three separate planes, in the same top-first order as the indices.
    std::vector<GifByteType> red(width * height), green(width * height), blue(width * height);
    for (size_t y = 0; y < height; y++)
    {
        const uint8_t *row = buffer->rows[height - 1 - y];
        for (size_t x = 0; x < width; x++)
        {
            blue[y * width + x] = sample(row, x, 0);
            green[y * width + x] = sample(row, x, 1);
            red[y * width + x] = sample(row, x, 2);
        }
    }
    int size = 256;
    palette->assign(256, GifColorType{0, 0, 0});
    if (GifQuantizeBuffer((unsigned)width, (unsigned)height, &size, red.data(), green.data(), blue.data(),
                          indices->data(), palette->data()) == GIF_ERROR)
        return gif_fail(u"Not enough memory");
    // giflib may return fewer colours than the 256 asked for.
    palette->resize((size_t)size);
    return false;
}

} // namespace

bool start_gdiplus()
{
    // giflib is used here without any start-up call, so there is nothing to do and nothing that
    // can fail.
    return false;
}

void stop_gdiplus() {}

bool read_gif_memory(const uint8_t *data, size_t size, pixel_buffer *buffer, int64_t max_pixels)
{
    free_pixel_buffer(buffer);
    clear_reader_error();
    static const uint8_t none = 0;
    // read_source chooses memory by a non-null data pointer, so a null block is replaced by a
    // dummy address. Null data must come with size 0, which then reads as an empty file.
    gif_source source = {no_file, data ? data : &none, size, 0};
    if (read_gif(&source, buffer, max_pixels))
    {
        free_pixel_buffer(buffer);
        return true;
    }
    return false;
}

bool read_gif_file(const char16_t *path, pixel_buffer *buffer)
{
    free_pixel_buffer(buffer);
    clear_reader_error();
    os_file file;
    if (open_file_for_reading(path, &file))
        return gif_fail(u"File cannot be opened");
    gif_source source = {file, nullptr, 0, 0};
    // The decoder is closed when read_gif returns, so nothing reads from the file once it is
    // closed below.
    const bool bad = read_gif(&source, buffer, max_image_pixels);
    close_file(file);
    if (bad)
        free_pixel_buffer(buffer);
    return bad;
}

bool write_gif_file(const char16_t *path, const pixel_buffer *buffer, bool reduce_16_bit)
{
    clear_reader_error();
    const uint32_t type = buffer->type;
    // 16-bit images are refused unless the caller has agreed to the loss. This refusal and the two
    // after it are shown to the user as well as kept as the reader error.
    if (type == pixel_type_gray16 && !reduce_16_bit)
    {
        report_error(u"Cannot save 16-bit black and white images as a GIF file");
        return gif_fail(u"Cannot save 16-bit black and white images as a GIF file");
    }
    if (type == pixel_type_rgb48 && !reduce_16_bit)
    {
        report_error(u"Cannot save 48-bit color images as a GIF file");
        return gif_fail(u"Cannot save 48-bit color images as a GIF file");
    }
    // Relies on the pixel type constants being in order from bilevel to rgb48.
    if (type < pixel_type_bilevel || type > pixel_type_rgb48)
    {
        report_error(u"Cannot save images of this type as a GIF file");
        return gif_fail(u"Cannot save images of this type as a GIF file");
    }
    if (buffer->width < 1 || buffer->height < 1 || !buffer->rows)
        return gif_fail(u"Image has no pixels");
    // GIF stores widths and heights in 16 bits.
    if (buffer->width > 65535 || buffer->height > 65535)
        return gif_fail(u"Image is too large for a GIF file");

    const size_t width = (size_t)buffer->width, height = (size_t)buffer->height;
    std::vector<GifColorType> palette;
    std::vector<GifByteType> indices;
    int bits = 8;
    if (type == pixel_type_bilevel)
    {
        palette = {{0, 0, 0}, {255, 255, 255}};
        bits = 1;
        indices.resize(width * height);
        // The leftmost pixel is the top bit of its byte: x 10 is in byte 1, shifted right by 5. A
        // set bit becomes index 1, white.
        for (size_t y = 0; y < height; y++)
            for (size_t x = 0; x < width; x++)
                indices[y * width + x] = (buffer->rows[height - 1 - y][x >> 3] >> (7 - (x & 7))) & 1;
    }
    else if (type == pixel_type_gray8 || type == pixel_type_gray16)
    {
        // Entry i is gray level i, so a sample serves directly as its index.
        for (int i = 0; i < 256; i++)
            palette.push_back({(uint8_t)i, (uint8_t)i, (uint8_t)i});
        indices.resize(width * height);
        for (size_t y = 0; y < height; y++)
        {
            const uint8_t *row = buffer->rows[height - 1 - y];
            for (size_t x = 0; x < width; x++)
            {
                uint16_t v = 0;
                if (type == pixel_type_gray16)
                    memcpy(&v, row + 2 * x, 2);
                indices[y * width + x] = type == pixel_type_gray8 ? row[x] : narrow_16_to_8(v);
            }
        }
    }
    else if (index_rgb_buffer(buffer, type == pixel_type_rgb48, &indices, &palette))
        return true;
    else
    {
        bits = 1;
        // A GIF colour table must have a power of two entries, and giflib refuses other sizes.
        // Five colours give bits 3 and a table padded with black to 8; a single colour gives bits
        // 1 and 2 entries.
        while ((1u << bits) < palette.size())
            bits++;
        palette.resize((size_t)1 << bits, GifColorType{0, 0, 0});
    }

    file_write write;
    // Begun only after the indices are ready, so a refused image or a failed reduction never gets
    // as far as the output file.
    if (begin_file_write(path, &write))
        return gif_fail(u"File cannot be created");
    ColorMapObject *map = GifMakeMapObject((int)palette.size(), palette.data());
    if (!map)
        return gif_fail(u"Not enough memory");
    int error = 0;
    GifFileType *gif = EGifOpen(&write, write_target, &error);
    bool bad = !gif;
    if (gif)
    {
        // Extensions need the later version of the format, named in the header.
        EGifSetGifVersion(gif, true);
        // The order is that of the format: screen and global table, then extensions, then the
        // image. Writing the extensions before the image lets read_gif find them. The image passes
        // no table of its own and so uses the global one.
        bad = EGifPutScreenDesc(gif, (int)width, (int)height, bits, 0, map) == GIF_ERROR ||
              write_properties(gif, buffer) ||
              EGifPutImageDesc(gif, 0, 0, (int)width, (int)height, false, nullptr) == GIF_ERROR;
        for (size_t y = 0; y < height && !bad; y++)
            bad = EGifPutLine(gif, indices.data() + y * width, (int)width) == GIF_ERROR;
        // The close call stands on the left so that it runs even when bad is set already; it also
        // writes the end of the file and frees the encoder.
        bad = EGifCloseFile(gif, &error) == GIF_ERROR || bad;
    }
    GifFreeMapObject(map);
    // Both flags are tested, since a failed write may be known only to the callback. The file is
    // finished only when neither is set.
    if (bad || write.failed)
        return gif_fail(u"Error writing GIF file");
    if (finish_file_write(&write))
        return gif_fail(u"Error writing GIF file");
    return false;
}
