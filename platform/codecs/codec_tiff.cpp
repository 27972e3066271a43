// TIFF through libtiff: gray, RGB and palette images of 1 to 16 bits, chunky or planar
// strips, tiles, any compression the library knows; the first directory's items as metadata.
// libtiff works on our descriptor through its client procedures and never closes it.
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

#include <tiffio.h>

#include "platform/codecs/codec_internal.h"

namespace
{

// Band buffers above this are refused rather than allocated.
constexpr int64_t max_band_bytes = int64_t(1) << 30;

// What libtiff gets as its file handle. The position is kept here because pread and pwrite do not
// move the descriptor's own.
struct tiff_client
{
    int fd;
    int64_t position;
    // Set by a failed write and not reset. TIFFClose returns nothing, so this is how the writers
    // learn of a write that fails while it runs.
    bool failed;
};

// Repeats short reads until the request is met. At the end of the file or on an error it returns
// what it has, and libtiff sees the shortfall.
tmsize_t client_read(thandle_t handle, void *data, tmsize_t size)
{
    tiff_client *client = (tiff_client *)handle;
    tmsize_t done = 0;
    while (done < size)
    {
        ssize_t n = pread(client->fd, (uint8_t *)data + done, (size_t)(size - done), (off_t)client->position);
        if (n <= 0)
            break;
        done += n;
        client->position += n;
    }
    return done;
}

tmsize_t client_write(thandle_t handle, void *data, tmsize_t size)
{
    tiff_client *client = (tiff_client *)handle;
    tmsize_t done = 0;
    while (done < size)
    {
        ssize_t n = pwrite(client->fd, (const uint8_t *)data + done, (size_t)(size - done), (off_t)client->position);
        if (n <= 0)
        {
            // Recorded as well as returned, because the short count may reach libtiff in a call
            // whose result the writers cannot see.
            client->failed = true;
            return done;
        }
        done += n;
        client->position += n;
    }
    return done;
}

toff_t client_seek(thandle_t handle, toff_t offset, int whence)
{
    tiff_client *client = (tiff_client *)handle;
    // Seeking from the end asks the descriptor for its current size, which grows while writing.
    // The lseek moves the descriptor's own position, but reads and writes here do not use that.
    int64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? client->position
                                        : (int64_t)lseek(client->fd, 0, SEEK_END);
    client->position = base + (int64_t)offset;
    return (toff_t)client->position;
}

// Reports success without closing, so the descriptor remains the caller's after TIFFClose.
int client_close(thandle_t)
{
    return 0;
}

toff_t client_size(thandle_t handle)
{
    tiff_client *client = (tiff_client *)handle;
    off_t end = lseek(client->fd, 0, SEEK_END);
    return end < 0 ? 0 : (toff_t)end;
}

// Zero tells libtiff that mapping is not available, so it reads through client_read.
int client_map(thandle_t, tdata_t *, toff_t *)
{
    return 0;
}

void client_unmap(thandle_t, tdata_t, toff_t) {}

// The handlers are global to the process, so they are set once, even when several threads open
// files together.
void silence_library()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       TIFFSetErrorHandler(nullptr);
                       TIFFSetWarningHandler(nullptr);
                   });
}

// libtiff keeps the client pointer, so the client must stay at its address until TIFFClose. The
// name passed is just a label, not a path.
TIFF *open_client(tiff_client *client, const char *mode)
{
    silence_library();
    return TIFFClientOpen("image", mode, (thandle_t)client, client_read, client_write, client_seek, client_close,
                          client_size, client_map, client_unmap);
}

// How a decoded scanline becomes a delivered row.
enum class unpack_kind
{
    copy,     // the samples are the row
    invert8,  // WhiteIsZero 1 or 8 bits
    invert16, // WhiteIsZero 16 bits
    expand,   // 2 or 4 bits to 8 bits: gray levels or palette indices
    pick8,    // chunky 8-bit samples: the first out_samples of every pixel
    pick16,
};

// Created by open_tiff, read by read_tiff_rows and freed by close_tiff. The client lives inside it
// so that it lasts as long as the open TIFF.
struct tiff_state
{
    tiff_client client;
    TIFF *tiff;
    unpack_kind kind;
    int bits;
    int samples;     // per pixel in the file
    // Can be smaller than samples: an 8-bit RGB file with 5 samples per pixel delivers 4.
    int out_samples; // per delivered pixel
    bool planar;
    bool tiled;
    bool gray_levels; // expand to gray levels rather than indices
    bool white_is_zero;
};

// Returns true with a reason when the file cannot be opened or described. A readable file with a
// layout not handled here returns false, with the format left as unsupported.
bool open_tiff(codec_decoder *decoder, const char16_t **why)
{
    // Metadata is optional: if it cannot be read, the image still opens, with empty metadata.
    if (read_codec_metadata_file(decoder->fd, &decoder->metadata))
        free_codec_metadata(&decoder->metadata);
    tiff_state *state = new tiff_state();
    // Attached before any step that can fail, so close_tiff can release it after an early return
    // as well.
    decoder->state = state;
    state->client = {decoder->fd, 0, false};
    *why = u"The TIFF file is damaged";
    // The "m" turns off memory mapping, so the data comes through client_read.
    state->tiff = open_client(&state->client, "rm");
    if (!state->tiff)
        return true;
    TIFF *tiff = state->tiff;
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    uint16_t compression = COMPRESSION_NONE;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height))
        return true;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    // Without a photometric tag, three or more samples are taken as RGB and fewer as gray with
    // black at zero.
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    uint16_t extra_count = 0;
    uint16_t *extra = nullptr;
    // The array belongs to libtiff and must not be freed. If the tag is absent, the count stays 0
    // and the pointer is not used.
    TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);

    codec_frame_info *info = &decoder->info;
    info->container = codec_container_tiff;
    info->width = (int32_t)width;
    info->height = (int32_t)height;
    // The check gets the unsigned values from the file, not the int32_t copies, where a width
    // above 2147483647 would turn negative.
    if (check_codec_size(width, height, why))
        return true;

    float x_resolution = 0, y_resolution = 0;
    uint16_t unit = RESUNIT_INCH;
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x_resolution) && x_resolution > 0)
    {
        // A missing or unusable vertical resolution takes the horizontal one, which means square
        // pixels.
        if (!TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y_resolution) || y_resolution <= 0)
            y_resolution = x_resolution;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
        // Resolutions are delivered per inch: 100 per centimetre becomes 254. A file that names no
        // unit is treated as if it used inches.
        const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        info->resolution_x = x_resolution * scale;
        info->resolution_y = y_resolution * scale;
    }

    state->bits = bits;
    state->samples = samples;
    // With one sample per pixel both arrangements hold the same bytes, so such a file takes the
    // simpler chunky path.
    state->planar = planar == PLANARCONFIG_SEPARATE && samples > 1;
    state->tiled = TIFFIsTiled(tiff);
    // The branches below replace this when they know the layout. A depth they do not list, such as
    // 12-bit gray, leaves it in place.
    info->format = codec_format::unsupported;
    if (format != SAMPLEFORMAT_UINT)
        return false;
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG && samples == 3 && bits == 8)
    {
        // The library turns JPEG-coded YCbCr into RGB itself.
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        // From here on the image passes for ordinary 8-bit RGB and reaches the RGB branch below.
        photometric = PHOTOMETRIC_RGB;
    }
    const bool white_is_zero = photometric == PHOTOMETRIC_MINISWHITE;
    if ((photometric == PHOTOMETRIC_MINISBLACK || white_is_zero) && samples == 1)
    {
        state->out_samples = 1;
        state->white_is_zero = white_is_zero;
        // One-bit rows stay packed, eight pixels to a byte, so inverting whole bytes swaps black
        // and white. Two and four bits have no packed format here and are widened to gray8.
        if (bits == 1)
            info->format = codec_format::black_white,
            state->kind = white_is_zero ? unpack_kind::invert8 : unpack_kind::copy;
        else if (bits == 2 || bits == 4)
            info->format = codec_format::gray8, state->kind = unpack_kind::expand, state->gray_levels = true;
        else if (bits == 8)
            info->format = codec_format::gray8, state->kind = white_is_zero ? unpack_kind::invert8 : unpack_kind::copy;
        else if (bits == 16)
            info->format = codec_format::gray16,
            state->kind = white_is_zero ? unpack_kind::invert16 : unpack_kind::copy;
        return false;
    }
    if (photometric == PHOTOMETRIC_PALETTE && samples == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8))
    {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        // The three arrays belong to libtiff, with one entry for each possible pixel value.
        if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue))
        {
            *why = u"The palette image has no colour map";
            return true;
        }
        const int count = 1 << bits;
        // Some writers store 8-bit values in the 16-bit colour map.
        bool eight_bit = true;
        // One entry above 255 in any channel is enough to treat the whole map as 16-bit.
        for (int i = 0; i < count; i++)
            if (red[i] > 255 || green[i] > 255 || blue[i] > 255)
                eight_bit = false;
        for (int i = 0; i < count; i++)
        {
            // The 16-bit case rounds to the nearest level: 65535 gives 255 and 32768 gives 128.
            // The largest intermediate sum, 16744192, fits in 32 bits.
            auto level = [&](uint16_t v) { return eight_bit ? uint32_t(v) : (uint32_t(v) * 255u + 32767u) / 65535u; };
            info->palette[i] = 0xFF000000u | level(red[i]) << 16 | level(green[i]) << 8 | level(blue[i]);
        }
        info->palette_count = count;
        info->format = codec_format::indexed8;
        state->out_samples = 1;
        // gray_levels stays false here, so expand delivers the palette indices without scaling
        // them.
        state->kind = bits == 8 ? unpack_kind::copy : unpack_kind::expand;
        return false;
    }
    if (photometric == PHOTOMETRIC_RGB && samples >= 3 && (bits == 8 || bits == 16))
    {
        const bool wide = bits == 16;
        if (samples == 3)
        {
            info->format = wide ? codec_format::rgb48 : codec_format::rgb24;
            state->out_samples = 3;
        }
        else
        {
            state->out_samples = 4;
            // The first extra sample alone decides about alpha; any further ones are dropped.
            // Without the tag, the fourth sample is not taken as alpha.
            const uint16_t first_extra = extra_count > 0 ? extra[0] : EXTRASAMPLE_UNSPECIFIED;
            if (first_extra == EXTRASAMPLE_ASSOCALPHA)
                info->format = wide ? codec_format::prgba64 : codec_format::prgba32;
            else if (first_extra == EXTRASAMPLE_UNASSALPHA)
                info->format = wide ? codec_format::rgba64 : codec_format::rgba32;
            else
            {
                // A fourth sample of unknown meaning is kept as the unused byte of rgb32. At 16
                // bits it is dropped, so three samples are delivered.
                info->format = wide ? codec_format::rgb48 : codec_format::rgb32;
                state->out_samples = wide ? 3 : 4;
            }
        }
        // A plain copy needs equal sample counts in file and output. Planar pixels are interleaved
        // by read_tiff_rows first and then go through a pick kind, which also drops surplus
        // samples.
        state->kind = samples == state->out_samples && !state->planar ? unpack_kind::copy
                      : wide                                          ? unpack_kind::pick16
                                                                      : unpack_kind::pick8;
        return false;
    }
    return false; // CMYK, Lab, float and other layouts: the caller reports them
}

// Turns one interleaved line into one delivered row. The input must cover width pixels as the file
// stores them, and the output must have room for out_bytes.
void unpack_row(const tiff_state *state, const uint8_t *in, uint8_t *out, int32_t width, int64_t out_bytes)
{
    switch (state->kind)
    {
    case unpack_kind::copy: memcpy(out, in, (size_t)out_bytes); break;
    case unpack_kind::invert8:
        // Works on bytes, not pixels, so at 1 bit the unused bits at the end of the row are
        // flipped too.
        for (int64_t i = 0; i < out_bytes; i++)
            out[i] = (uint8_t)~in[i];
        break;
    case unpack_kind::invert16:
        for (int32_t x = 0; x < width; x++)
        {
            uint16_t v;
            // Copied through a local variable because the row pointers need not be aligned for
            // 16-bit access.
            memcpy(&v, in + 2 * x, 2);
            v = (uint16_t)~v;
            memcpy(out + 2 * x, &v, 2);
        }
        break;
    case unpack_kind::expand:
    {
        const int bits = state->bits, mask = (1 << bits) - 1, per_byte = 8 / bits;
        // Stretches the largest value to 255: 3 * 85 at 2 bits and 15 * 17 at 4 bits.
        const int scale = bits == 1 ? 255 : bits == 2 ? 85 : 17;
        for (int32_t x = 0; x < width; x++)
        {
            // The first pixel is in the highest bits. At 2 bits, pixel 5 is in byte 1 and is
            // shifted down by 8 - 2 - 2 = 4.
            int v = in[x / per_byte] >> (8 - bits - bits * (x % per_byte)) & mask;
            if (state->gray_levels)
            {
                // Inverted before scaling, while the range is still 0 to mask: a 4-bit 2 becomes
                // 13 and then 221.
                if (state->white_is_zero)
                    v = mask - v;
                v *= scale;
            }
            out[x] = (uint8_t)v;
        }
        break;
    }
    case unpack_kind::pick8:
        // Input and output advance by different steps, which is what leaves out the samples after
        // the first out_samples.
        for (int32_t x = 0; x < width; x++)
            for (int s = 0; s < state->out_samples; s++)
                out[x * state->out_samples + s] = in[x * state->samples + s];
        break;
    case unpack_kind::pick16:
        for (int32_t x = 0; x < width; x++)
            memcpy(out + 2 * x * state->out_samples, in + 2 * x * state->samples, 2 * (size_t)state->out_samples);
        break;
    }
}

// Delivers the rows from top to bottom by one of three routes: whole strips for planar files,
// single scanlines for other strip files, and rows of tiles. Each row asks the sink for a target,
// is unpacked there and is then announced if the sink wants that. On a read error, earlier rows
// have already been delivered.
bool read_tiff_rows(codec_decoder *decoder, const codec_row_sink *sink, const char16_t **why)
{
    tiff_state *state = (tiff_state *)decoder->state;
    TIFF *tiff = state->tiff;
    const int32_t width = decoder->info.width, height = decoder->info.height;
    const int64_t out_bytes = get_codec_row_bytes(decoder->info.format, width);
    // For a planar file this is the length of one plane's line, not of the whole pixel row.
    const int64_t line_bytes = (int64_t)TIFFScanlineSize64(tiff);
    *why = u"The TIFF file is damaged";
    if (line_bytes <= 0 || out_bytes <= 0)
        return true;
    // Zero below 8 bits, but just the planar code uses it, and there such a depth fails the length
    // check below.
    const int64_t sample_bytes = state->bits / 8;
    // A planar file is read one plane at a time into the pixel-interleaved line.
    const int64_t plane_bytes = state->planar ? line_bytes : 0;
    const int64_t chunky_bytes = state->planar ? line_bytes * state->samples : line_bytes;
    // The planar loops step through a plane by width and sample size, so its line must be exactly
    // that long.
    if (state->planar && line_bytes != width * sample_bytes)
        return true;

    if (!state->tiled && state->planar)
    {
        // Each plane's strip is decoded whole: compressed strips cannot be read backwards.
        uint32_t rows_per_strip = 0;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
        // The library's default when the tag is absent is a huge number meaning one strip for
        // everything. Clamping to the height keeps the buffer in proportion to the image.
        if (rows_per_strip == 0 || rows_per_strip > (uint32_t)height)
            rows_per_strip = (uint32_t)height;
        // Strips are numbered plane after plane. With 100 rows and 32 per strip, a plane has 4
        // strips, so the third plane starts at strip 8.
        const uint32_t strips_per_plane = ((uint32_t)height + rows_per_strip - 1) / rows_per_strip;
        const int64_t band_bytes = plane_bytes * rows_per_strip;
        // Checked before allocating, for the strips of all planes together. A file with fewer
        // strips than its planes need is refused too.
        if (band_bytes * state->samples > max_band_bytes ||
            (int64_t)TIFFNumberOfStrips(tiff) < (int64_t)strips_per_plane * state->samples)
            return true;
        std::vector<uint8_t> band((size_t)(band_bytes * state->samples)), line((size_t)chunky_bytes + 16);
        for (uint32_t strip = 0; strip < strips_per_plane; strip++)
        {
            const uint32_t top = strip * rows_per_strip;
            // The last strip may be shorter: with 100 rows and 32 per strip, it has 4.
            const uint32_t rows = (uint32_t)height - top < rows_per_strip ? (uint32_t)height - top : rows_per_strip;
            // All planes of the strip are decoded before any row is built, since each pixel needs
            // a sample from every one.
            for (int s = 0; s < state->samples; s++)
                if (TIFFReadEncodedStrip(tiff, strip + (uint32_t)s * strips_per_plane, &band[(size_t)(s * band_bytes)],
                                         (tmsize_t)(plane_bytes * rows)) < 0)
                    return *why = codec_unreadable_data_text, true;
            for (uint32_t r = 0; r < rows; r++)
            {
                for (int s = 0; s < state->samples; s++)
                {
                    const uint8_t *plane = &band[(size_t)(s * band_bytes + r * plane_bytes)];
                    // Sample s of pixel x goes to position x * samples + s. With three 16-bit
                    // samples, the second sample of pixel 2 lands at byte 14.
                    for (int32_t x = 0; x < width; x++)
                        memcpy(&line[(size_t)((x * state->samples + s) * sample_bytes)], plane + x * sample_bytes,
                               (size_t)sample_bytes);
                }
                const int32_t y = (int32_t)(top + r);
                unpack_row(state, line.data(), sink->row_target(sink->context, y), width, out_bytes);
                if (sink->row_done)
                    sink->row_done(sink->context, y);
            }
        }
        return false;
    }
    if (!state->tiled)
    {
        std::vector<uint8_t> line((size_t)line_bytes + 16);
        for (int32_t y = 0; y < height; y++)
        {
            // Rows are requested in rising order, which lets libtiff decode each compressed strip
            // once, from its start.
            if (TIFFReadScanline(tiff, line.data(), (uint32_t)y, 0) < 0)
                return *why = codec_unreadable_data_text, true;
            unpack_row(state, line.data(), sink->row_target(sink->context, y), width, out_bytes);
            if (sink->row_done)
                sink->row_done(sink->context, y);
        }
        return false;
    }

    uint32_t tile_width = 0, tile_height = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_height);
    // libtiff decodes full tiles even at the right and bottom edges, so the buffer has the full
    // tile size and the surplus is cut off below.
    const int64_t tile_bytes = (int64_t)TIFFTileSize64(tiff);
    const int64_t tile_row_bytes = (int64_t)TIFFTileRowSize64(tiff);
    if (tile_width == 0 || tile_height == 0 || tile_bytes <= 0 || tile_row_bytes <= 0 || tile_bytes > max_band_bytes ||
        line_bytes * (int64_t)tile_height > max_band_bytes)
        return true;
    // The band holds one row of tiles across the whole image. For planar files the interleaved
    // line is samples times longer than the line tested above, so it needs its own check.
    if (chunky_bytes * (int64_t)tile_height > max_band_bytes)
        return true;
    std::vector<uint8_t> tile((size_t)tile_bytes), band((size_t)(chunky_bytes * tile_height) + 16);
    for (uint32_t top = 0; top < (uint32_t)height; top += tile_height)
    {
        // Rows of the bottom tiles that lie below the image are not copied or delivered.
        const uint32_t rows = (uint32_t)height - top < tile_height ? (uint32_t)height - top : tile_height;
        for (uint32_t left = 0; left < (uint32_t)width; left += tile_width)
        {
            if (state->planar)
            {
                // One tile per plane, its samples spread into the pixel-interleaved band.
                const uint32_t columns = (uint32_t)width - left < tile_width ? (uint32_t)width - left : tile_width;
                for (int s = 0; s < state->samples; s++)
                {
                    // The last argument selects the plane. The tile buffer is reused for each, so
                    // its samples must be spread before the next read.
                    if (TIFFReadTile(tiff, tile.data(), left, top, 0, (uint16_t)s) < 0)
                        return *why = codec_unreadable_data_text, true;
                    for (uint32_t r = 0; r < rows; r++)
                    {
                        const uint8_t *from = &tile[(size_t)(r * tile_row_bytes)];
                        // The target starts at the tile's first pixel, shifted by the plane. For
                        // left 64, three 8-bit samples and the second plane, that is byte 193 of
                        // the row.
                        uint8_t *to = &band[(size_t)(r * chunky_bytes + ((int64_t)left * state->samples + s) * sample_bytes)];
                        for (uint32_t x = 0; x < columns; x++)
                            memcpy(to + (int64_t)x * state->samples * sample_bytes, from + x * sample_bytes,
                                   (size_t)sample_bytes);
                    }
                }
                continue;
            }
            if (TIFFReadTile(tiff, tile.data(), left, top, 0, 0) < 0)
                return *why = codec_unreadable_data_text, true;
            // The part of the tile inside the image, in bytes of the scanline.
            const int64_t start = line_bytes * left / width;
            // Pixel columns become byte positions by proportion. With 100 pixels, 300 bytes and
            // tiles 64 wide, the second tile covers bytes 192 to 300. At 1 bit, 65 pixels take 9
            // bytes and column 64 gives 576 / 65 = 8, the right byte. The last tile ends at
            // line_bytes, so no rounding can lose the tail.
            const int64_t end =
                left + tile_width >= (uint32_t)width ? line_bytes : line_bytes * (left + tile_width) / width;
            // Never takes more than one tile row holds, so the copy stays within the row it reads.
            const int64_t span = end - start < tile_row_bytes ? end - start : tile_row_bytes;
            if (span <= 0)
                continue;
            for (uint32_t r = 0; r < rows; r++)
                memcpy(&band[(size_t)(r * line_bytes + start)], &tile[(size_t)(r * tile_row_bytes)], (size_t)span);
        }
        // Rows can go out just now, because each one crosses all the tiles of this band.
        for (uint32_t r = 0; r < rows; r++)
        {
            const int32_t y = (int32_t)(top + r);
            unpack_row(state, &band[(size_t)(r * chunky_bytes)], sink->row_target(sink->context, y), width, out_bytes);
            if (sink->row_done)
                sink->row_done(sink->context, y);
        }
    }
    return false;
}

// Also serves a decoder whose opening failed halfway: the state may be missing, or present without
// an open TIFF.
void close_tiff(codec_decoder *decoder)
{
    tiff_state *state = (tiff_state *)decoder->state;
    if (!state)
        return;
    // Must come before the delete, because libtiff still uses the client inside the state while
    // closing.
    if (state->tiff)
        TIFFClose(state->tiff);
    delete state;
    decoder->state = nullptr;
}

} // namespace

// The table through which a decoder reaches this codec: open first, then rows, then close.
const codec_entries tiff_codec_entries = {open_tiff, read_tiff_rows, close_tiff};

namespace
{

// One directory's fields and rows; the caller opens the file and writes the directory.
bool write_tiff_image(TIFF *tiff, int32_t width, int32_t height, codec_format format,
                      const tiff_encode_options *options, const uint8_t *(*row_source)(void *context, int32_t y),
                      void *context)
{
    uint16_t bits, samples, photometric;
    switch (format)
    {
    case codec_format::black_white: bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISBLACK; break;
    case codec_format::gray8: bits = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK; break;
    case codec_format::gray16: bits = 16, samples = 1, photometric = PHOTOMETRIC_MINISBLACK; break;
    case codec_format::bgr24: bits = 8, samples = 3, photometric = PHOTOMETRIC_RGB; break;
    case codec_format::bgr48: bits = 16, samples = 3, photometric = PHOTOMETRIC_RGB; break;
    // Other formats are refused before any field is set.
    default: return true;
    }
    if (width < 1 || height < 1)
        return true;
    const int64_t row_bytes = get_codec_row_bytes(format, width);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, (uint32_t)width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, (uint32_t)height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Set ahead of the default strip size below, which libtiff works out from the line size and
    // the compression. The fields must all be in place before the first row is written.
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, (uint16_t)options->compression);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, (float)options->resolution);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, (float)options->resolution);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // The profile is optional; without one the tag is left out.
    if (options->profile && options->profile_size > 0)
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, (uint32_t)options->profile_size, options->profile);
    // Each row is copied here first, because libtiff may change the buffer it is given while
    // encoding and the source's row is const.
    std::vector<uint8_t> line((size_t)row_bytes + 16);
    bool failed = false;
    for (int32_t y = 0; y < height && !failed; y++)
    {
        const uint8_t *row = row_source(context, y);
        // The file holds R, G, B; the rows come B, G, R.
        if (format == codec_format::bgr24)
            for (int32_t x = 0; x < width; x++)
            {
                line[3 * x] = row[3 * x + 2];
                line[3 * x + 1] = row[3 * x + 1];
                line[3 * x + 2] = row[3 * x];
            }
        else if (format == codec_format::bgr48)
            for (int32_t x = 0; x < width; x++)
            {
                // The 16-bit samples move as byte pairs: bytes 4 and 5 of the source pixel, its
                // red, become bytes 0 and 1.
                memcpy(&line[6 * x], row + 6 * x + 4, 2);
                memcpy(&line[6 * x + 2], row + 6 * x + 2, 2);
                memcpy(&line[6 * x + 4], row + 6 * x, 2);
            }
        else
            memcpy(line.data(), row, (size_t)row_bytes);
        // The first failed row ends the loop, so row_source is not asked for the rest.
        failed = TIFFWriteScanline(tiff, line.data(), (uint32_t)y, 0) < 0;
    }
    return failed;
}

} // namespace

// Writes a file with one image and returns true on failure. The descriptor stays open, and
// row_source is asked for the rows in order from 0.
bool encode_tiff(int fd, int32_t width, int32_t height, codec_format format, const tiff_encode_options *options,
                 const uint8_t *(*row_source)(void *context, int32_t y), void *context, const char16_t **why)
{
    *why = u"The TIFF file cannot be written";
    if (width < 1 || height < 1)
        return true;
    tiff_client client = {fd, 0, false};
    TIFF *tiff = open_client(&client, "w");
    if (!tiff)
        return true;
    bool failed = write_tiff_image(tiff, width, height, format, options, row_source, context);
    // The flush stands first so that it runs even after a failed row. It writes out pending data
    // and the directory while an error can still be returned.
    failed = !TIFFFlush(tiff) || failed;
    TIFFClose(tiff);
    // The client's flag is read after TIFFClose, so a write that failed during closing counts too.
    return failed || client.failed;
}

// Adds a smaller copy of the image as a second directory. A false result means no error, not that
// something was added: a file that already has a second directory is left unchanged.
bool append_tiff_reduced_image(int fd, int32_t width, int32_t height, codec_format format,
                               const uint8_t *(*row_source)(void *context, int32_t y), void *context,
                               const char16_t **why)
{
    *why = u"The TIFF file cannot be written";
    if (format != codec_format::gray8 && format != codec_format::bgr24)
        return true;
    float resolution = 0;
    uint32_t main_width = 0;
    {
        // The main image must read whole, and a file with a second directory keeps its own.
        tiff_client client = {fd, 0, false};
        TIFF *tiff = open_client(&client, "r");
        if (!tiff)
            return true;
        const bool whole = TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &main_width) && main_width > 0;
        // Written as a negated comparison so that a value that is not a number also falls back to
        // 72.
        if (!TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &resolution) || !(resolution > 0))
            resolution = 72;
        // TIFFReadDirectory moves to the next directory and returns 0 if it finds none. Width and
        // resolution are therefore read before this call.
        const bool alone = whole && !TIFFReadDirectory(tiff);
        // The reading handle is closed before the same descriptor is opened for appending, so the
        // two never work on the file together.
        TIFFClose(tiff);
        if (!whole)
            return true;
        if (!alone)
            return false;
    }
    tiff_client client = {fd, 0, false};
    // Append mode starts a new directory and keeps the existing one, so the fields set below
    // belong to the reduced image.
    TIFF *tiff = open_client(&client, "a");
    if (!tiff)
        return true;
    // A reduced-resolution copy of the first directory's image, as large on paper.
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, (uint32_t)FILETYPE_REDUCEDIMAGE);
    // Resolution shrinks with the width so that the printed size stays the same: 3000 pixels at
    // 300 per inch and a copy of 300 pixels at 30 per inch are both 10 inches wide.
    const tiff_encode_options options = {COMPRESSION_NONE, (double)resolution * width / main_width, nullptr, 0};
    bool failed = write_tiff_image(tiff, width, height, format, &options, row_source, context);
    // Writes the new directory and links it into the file. Like the flush in encode_tiff, it runs
    // even if a row has failed.
    failed = !TIFFWriteDirectory(tiff) || failed;
    TIFFClose(tiff);
    return failed || client.failed;
}
