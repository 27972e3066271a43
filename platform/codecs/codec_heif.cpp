// HEIF, HEIC and AVIF through libheif: the primary image, turned as its container says, as
// 8-bit or (deeper files) 16-bit R, G, B with alpha when it has one; its Exif block and profile.
#include <unistd.h>

#include <cstring>
#include <vector>

#include <libheif/heif.h>

#include "platform/codecs/codec_internal.h"

namespace
{

// The cursor that the reader callbacks below share: each gets a pointer to this record as its
// context.
struct heif_file
{
    int fd;
    int64_t size;
    int64_t position;
};

int64_t reader_position(void *context)
{
    return ((heif_file *)context)->position;
}

// Nonzero tells the library the read failed. A request reaching past the end fails whole instead
// of being shortened, and position moves only on success: with size 100 and position 90, asking
// for 20 bytes fails and position stays 90.
int reader_read(void *data, size_t size, void *context)
{
    heif_file *file = (heif_file *)context;
    if (file->position < 0 || (int64_t)size > file->size - file->position ||
        read_codec_file(file->fd, file->position, size, data))
        return 1;
    file->position += (int64_t)size;
    return 0;
}

// Seeking exactly to the end is allowed; a read of one byte or more from there then fails.
int reader_seek(int64_t position, void *context)
{
    heif_file *file = (heif_file *)context;
    if (position < 0 || position > file->size)
        return 1;
    file->position = position;
    return 0;
}

// The file's size is fixed at open, so there is nothing to wait for: a target up to and including
// size is already reached, and one beyond it never will be.
heif_reader_grow_status reader_wait(int64_t target, void *context)
{
    return target > ((heif_file *)context)->size ? heif_reader_grow_status_size_beyond_eof
                                                 : heif_reader_grow_status_size_reached;
}

const heif_reader file_reader = {1, reader_position, reader_read, reader_seek, reader_wait};

// Lives on the heap from open_heif to close_heif, so the address of file handed to the library
// stays good for as long as the context exists.
struct heif_state
{
    heif_file file;
    heif_context *context;
    heif_image_handle *handle;
    int bits;
    bool alpha;
};

bool open_heif(codec_decoder *decoder, const char16_t **why)
{
    // The parentheses zero the record, and it is attached to the decoder before anything can fail,
    // so after an early return close_heif finds null for whatever was not made.
    heif_state *state = new heif_state();
    decoder->state = state;
    state->file = {decoder->fd, decoder->file_size, 0};
    *why = u"The HEIF file cannot be read";
    state->context = heif_context_alloc();
    if (!state->context)
        return true;
    if (heif_context_read_from_reader(state->context, &file_reader, &state->file, nullptr).code != heif_error_Ok ||
        heif_context_get_primary_image_handle(state->context, &state->handle).code != heif_error_Ok)
        return true;
    codec_frame_info *info = &decoder->info;
    info->container = codec_container_heif;
    info->width = heif_image_handle_get_width(state->handle);
    info->height = heif_image_handle_get_height(state->handle);
    if (check_codec_size(info->width, info->height, why))
        return true;
    // The depth picks both the format announced here and the layout read_heif_rows asks for: 10
    // bits with alpha gives rgba64, 8 bits without gives rgb24.
    state->bits = heif_image_handle_get_luma_bits_per_pixel(state->handle);
    // A file that declares no bit depth has no picture the decoder could make sense of.
    if (state->bits < 1 || state->bits > 16)
        return true;
    state->alpha = heif_image_handle_has_alpha_channel(state->handle);
    if (state->bits > 8)
        info->format = state->alpha ? codec_format::rgba64 : codec_format::rgb48;
    else
        info->format = state->alpha ? codec_format::rgba32 : codec_format::rgb24;

    // Only these two types carry an ICC profile as bytes; with another type the profile stays
    // empty.
    const heif_color_profile_type profile_type = heif_image_handle_get_color_profile_type(state->handle);
    if (profile_type == heif_color_profile_type_prof || profile_type == heif_color_profile_type_rICC)
    {
        const size_t size = heif_image_handle_get_raw_color_profile_size(state->handle);
        if (size > 0 && size < (size_t(64) << 20))
        {
            decoder->profile.resize(size);
            // On failure the resized buffer holds no profile, so it is emptied; the picture still
            // opens without one.
            if (heif_image_handle_get_raw_color_profile(state->handle, decoder->profile.data()).code != heif_error_Ok)
                decoder->profile.clear();
        }
    }

    heif_item_id exif_id;
    if (heif_image_handle_get_list_of_metadata_block_IDs(state->handle, "Exif", &exif_id, 1) == 1)
    {
        const size_t size = heif_image_handle_get_metadata_size(state->handle, exif_id);
        // More than 4 bytes, so that the offset can be read and size - 4 below cannot wrap around.
        if (size > 4 && size < (size_t(64) << 20))
        {
            std::vector<uint8_t> exif(size);
            if (heif_image_handle_get_metadata(state->handle, exif_id, exif.data()).code == heif_error_Ok)
            {
                // A big-endian offset to the TIFF header leads the block.
                const uint32_t skip =
                    uint32_t(exif[0]) << 24 | uint32_t(exif[1]) << 16 | uint32_t(exif[2]) << 8 | exif[3];
                // With size 100 and skip 6, the TIFF header starts at byte 10 and 90 bytes are
                // passed on; a skip of 96 or more leaves nothing and is ignored.
                if (skip < size - 4)
                    set_codec_metadata(decoder, exif.data() + 4 + skip, size - 4 - skip);
            }
        }
    }
    // The container's rotation and mirroring are applied by the decoder, and the Exif
    // orientation of such a file only repeats them: the picture comes upright.
    for (int32_t i = 0; i < decoder->metadata.ifd.count; i++)
    {
        codec_metadata_item *item = &decoder->metadata.ifd.items[i];
        // The 14 units include the terminating zero, so a longer name with the same start does not
        // match. The type check ensures the value is the two-byte kind written below.
        if (!memcmp(item->name, u"/{ushort=274}", 14 * sizeof(char16_t)) && item->value.vt == VT_UI2)
        {
            const uint16_t upright = 1;
            memcpy((uint8_t *)item->value.data, &upright, 2);
        }
    }
    return false;
}

// Decodes the whole picture into the library's memory first, then hands it to the sink row by row
// from the top.
bool read_heif_rows(codec_decoder *decoder, const codec_row_sink *sink, const char16_t **why)
{
    heif_state *state = (heif_state *)decoder->state;
    *why = u"The HEIF file cannot be decoded";
    const bool deep = state->bits > 8;
    const heif_chroma chroma =
        deep ? (state->alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
             : (state->alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image *picture = nullptr;
    if (heif_decode_image(state->handle, &picture, heif_colorspace_RGB, chroma, nullptr).code != heif_error_Ok)
        return true;
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(picture, heif_channel_interleaved, &stride);
    const int32_t width = decoder->info.width, height = decoder->info.height;
    // The decoded picture is measured again because the loop copies by the size announced at open:
    // a smaller one would be read past its end. Failure is kept in a flag so that the picture is
    // still released below.
    bool failed = !plane || heif_image_get_width(picture, heif_channel_interleaved) < width ||
                  heif_image_get_height(picture, heif_channel_interleaved) < height;
    const int range = deep ? heif_image_get_bits_per_pixel_range(picture, heif_channel_interleaved) : 8;
    const int64_t row_bytes = get_codec_row_bytes(decoder->info.format, width);
    for (int32_t y = 0; y < height && !failed; y++)
    {
        const uint8_t *in = plane + (int64_t)stride * y;
        uint8_t *out = sink->row_target(sink->context, y);
        if (!deep)
            memcpy(out, in, (size_t)row_bytes);
        else
        {
            // Samples of 10 or 12 bits widened to the full 16-bit range.
            const int64_t count = row_bytes / 2;
            // The top bits are repeated in the freed low bits so that full scale stays full scale:
            // at 10 bits up is 6 and down is 4, and 1023 becomes 65472 | 63 = 65535, while 0 stays
            // 0.
            const int up = 16 - range, down = range - up;
            for (int64_t i = 0; i < count; i++)
            {
                uint32_t v = in[2 * i] | uint32_t(in[2 * i + 1]) << 8;
                uint16_t wide = range >= 16 ? (uint16_t)v : (uint16_t)(v << up | (down > 0 ? v >> down : 0));
                memcpy(out + 2 * i, &wide, 2);
            }
        }
        if (sink->row_done)
            sink->row_done(sink->context, y);
    }
    heif_image_release(picture);
    return failed;
}

// Also cleans up after an open that failed halfway. The handle goes before the context it came
// from, and the cleared pointer makes a second call harmless. The descriptor is left open.
void close_heif(codec_decoder *decoder)
{
    heif_state *state = (heif_state *)decoder->state;
    if (!state)
        return;
    if (state->handle)
        heif_image_handle_release(state->handle);
    if (state->context)
        heif_context_free(state->context);
    delete state;
    decoder->state = nullptr;
}

} // namespace

const codec_entries heif_codec_entries = {open_heif, read_heif_rows, close_heif};
