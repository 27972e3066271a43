// Choosing the container's decoder and what every decoder shares.
#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/codecs/codec_internal.h"
#include "platform/unicode.h"

// Computed in 64 bits, so that even a width of INT32_MAX at 8 bytes per pixel does not overflow. A
// negative width gives 0, as an unsupported format does.
int64_t get_codec_row_bytes(codec_format format, int64_t width)
{
    if (width < 0)
        return 0;
    switch (format)
    {
    case codec_format::indexed8:
    case codec_format::gray8: return width;
    // A started byte counts whole: 8 pixels take 1 byte, 9 pixels take (9 + 7) / 8 = 2.
    case codec_format::black_white: return (width + 7) / 8;
    case codec_format::gray16: return 2 * width;
    case codec_format::bgr24:
    case codec_format::rgb24: return 3 * width;
    case codec_format::bgr32:
    case codec_format::rgb32:
    case codec_format::bgra32:
    case codec_format::pbgra32:
    case codec_format::rgba32:
    case codec_format::prgba32: return 4 * width;
    case codec_format::rgb48:
    case codec_format::bgr48: return 6 * width;
    case codec_format::bgra64:
    case codec_format::pbgra64:
    case codec_format::rgba64:
    case codec_format::prgba64: return 8 * width;
    default: return 0;
    }
}

// True when the size is refused, with *why replaced; an accepted size leaves *why as the caller
// set it.
bool check_codec_size(int64_t width, int64_t height, const char16_t **why)
{
    if (width < 1 || height < 1)
    {
        *why = u"The image has no pixels";
        return true;
    }
    // Each side is bounded before the product is formed, which keeps the product within 64 bits.
    // 40000 x 25000 is exactly the limit and passes; 40000 x 25001 does not.
    if (width > INT32_MAX || height > INT32_MAX || width * height > max_image_pixels)
    {
        *why = u"The image has more than 1,000,000,000 pixels";
        return true;
    }
    return false;
}

// Replaces any metadata the decoder holds. Null data, or data without a TIFF header, gives empty
// blocks, read from a bare little-endian header whose first directory offset is 0.
void set_codec_metadata(codec_decoder *decoder, const uint8_t *data, size_t size)
{
    free_codec_metadata(&decoder->metadata);
    if (!data || read_codec_metadata(data, size, &decoder->metadata))
        read_codec_metadata((const uint8_t *)"II*\0\0\0\0\0", 8, &decoder->metadata);
}

// Reads exactly count bytes or fails: a short read is continued where it stopped, and the end of
// the file before count is a failure. A count of 0 succeeds.
bool read_codec_file(int fd, int64_t offset, size_t count, void *dest)
{
    uint8_t *out = (uint8_t *)dest;
    while (count > 0)
    {
        ssize_t n = pread(fd, out, count, (off_t)offset);
        if (n <= 0)
            return true;
        out += n;
        offset += n;
        count -= (size_t)n;
    }
    return false;
}

bool open_codec_decoder(const char16_t *path, uint32_t flags, codec_decoder **result, const char16_t **why)
{
    *result = nullptr;
    *why = u"The file cannot be opened";
    if (!path)
        return true;
    const std::string name = utf16_to_utf8(path);
    // Non-blocking, so that a pipe or device named like an image cannot hang the open.
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return true;
    struct stat status;
    uint8_t head[16] = {};
    if (fstat(fd, &status) || !S_ISREG(status.st_mode))
    {
        *why = u"The path does not name a regular file";
        close(fd);
        return true;
    }
    // The file is now known to be regular, so the codecs get a descriptor with ordinary blocking
    // reads.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // A file shorter than 16 bytes is read whole; the signature tests check head_size, so an empty
    // file ends as an unknown type and not as a read error.
    const size_t head_size = status.st_size < 16 ? (size_t)status.st_size : 16;
    if (read_codec_file(fd, 0, head_size, head))
    {
        close(fd);
        return true;
    }

    // The content decides, not the file name. TIFF is taken in both byte orders and with 42 or 43
    // as its number; WEBP follows RIFF and a 4-byte length; any ftyp box goes to the HEIF codec,
    // whatever its brand.
    const codec_entries *entries = nullptr;
    if (head_size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF)
        entries = &jpeg_codec_entries;
    else if (head_size >= 4 &&
             ((head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0) ||
              (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43))))
        entries = &tiff_codec_entries;
    else if (head_size >= 12 && !memcmp(head, "RIFF", 4) && !memcmp(head + 8, "WEBP", 4))
        entries = &webp_codec_entries;
    else if (head_size >= 12 && !memcmp(head + 4, "ftyp", 4))
        entries = &heif_codec_entries;
    if (!entries)
    {
        *why = u"The file is not a JPEG, TIFF, HEIF or WebP file";
        close(fd);
        return true;
    }

    codec_decoder *decoder = new codec_decoder();
    decoder->entries = entries;
    decoder->flags = flags;
    // From here the decoder owns fd, and close_codec_decoder closes it; the returns above had to
    // close it themselves.
    decoder->fd = fd;
    decoder->file_size = status.st_size;
    decoder->info.format = codec_format::unsupported;
    decoder->path = name;
    // A failed open is still followed by the codec's close, so each codec's close must cope with a
    // half-built state.
    if (entries->open(decoder, why))
    {
        close_codec_decoder(decoder);
        return true;
    }
    // A codec that stored no metadata gets the empty blocks, so info.metadata is never null after
    // a successful open.
    if (!decoder->metadata.storage)
        set_codec_metadata(decoder, nullptr, 0);
    decoder->info.metadata = &decoder->metadata;
    // The pointer is taken only now, when the codec has finished filling the vector; it stays good
    // until the decoder is closed.
    if (!decoder->profile.empty())
    {
        decoder->info.profile = decoder->profile.data();
        decoder->info.profile_size = (int32_t)decoder->profile.size();
    }
    *result = decoder;
    return false;
}

void close_codec_decoder(codec_decoder *decoder)
{
    if (!decoder)
        return;
    // The codec closes first, while the descriptor and the decoder's other fields still exist.
    decoder->entries->close(decoder);
    free_codec_metadata(&decoder->metadata);
    if (decoder->fd >= 0)
        close(decoder->fd);
    delete decoder;
}

const codec_frame_info *get_codec_frame_info(const codec_decoder *decoder)
{
    return &decoder->info;
}

// A format still unsupported after the open is refused here, before the codec is asked for rows.
bool read_codec_rows(codec_decoder *decoder, const codec_row_sink *sink, const char16_t **why)
{
    *why = u"";
    if (decoder->info.format == codec_format::unsupported)
    {
        *why = u"Unsupported image format";
        return true;
    }
    return decoder->entries->read_rows(decoder, sink, why);
}

const char16_t *get_codec_damage(const codec_decoder *decoder)
{
    return decoder->damage;
}

// Unlike read_codec_file, this returns what it got: 100 bytes asked at offset 50 of a 120-byte
// file give 70. Interrupted reads are repeated, and a negative offset gives 0.
size_t read_codec_file_bytes(const codec_decoder *decoder, int64_t offset, size_t count, void *dest)
{
    uint8_t *out = (uint8_t *)dest;
    size_t total = 0;
    while (decoder->fd >= 0 && offset >= 0 && total < count)
    {
        const ssize_t n = pread(decoder->fd, out + total, count - total, (off_t)offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += (size_t)n;
        offset += n;
    }
    return total;
}
