// What the codec fuzz targets share: the bytes go to a scratch file of this process, which the
// readers open by name; pictures larger than a few megapixels are only opened, not decoded,
// so that a header claiming a huge size tests the checks and not the machine's memory.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/wic_reader.h"
#include "platform/codecs/image_codec.h"
#include "platform/unicode.h"

struct fuzz_scratch_file
{
    std::string path;
    std::u16string wide;
    explicit fuzz_scratch_file(const char *extension)
        : path("/tmp/fuzz_codec_" + std::to_string(getpid()) + extension), wide(utf8_to_utf16(path))
    {
    }
    ~fuzz_scratch_file() { unlink(path.c_str()); }

    bool write(const uint8_t *data, size_t size) const
    {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        bool ok = true;
        while (size > 0 && ok)
        {
            ssize_t n = ::write(fd, data, size);
            ok = n > 0;
            if (ok)
                data += n, size -= (size_t)n;
        }
        return close(fd) == 0 && ok;
    }
};

constexpr int64_t fuzz_decode_pixel_limit = int64_t(4) << 20;

// Opens the file; decodes it into a buffer (and an alpha buffer when asked) when it is small
// enough, checking what every successful read must hold.
inline void fuzz_read_codec_file(const fuzz_scratch_file &file, bool with_alpha)
{
    codec_decoder *decoder = nullptr;
    const char16_t *why = nullptr;
    if (open_codec_decoder(file.wide.c_str(), 0, &decoder, &why))
        return;
    const codec_frame_info *info = get_codec_frame_info(decoder);
    const bool small = (int64_t)info->width * info->height <= fuzz_decode_pixel_limit;
    close_codec_decoder(decoder);
    if (!small)
        return;
    pixel_buffer buffer{}, alpha{};
    if (!read_wic_image(file.wide.c_str(), &buffer, with_alpha ? &alpha : nullptr))
    {
        if (buffer.type == pixel_type_none || buffer.width < 1 || buffer.height < 1)
            abort();
        if (alpha.type != pixel_type_none && (alpha.width != buffer.width || alpha.height != buffer.height))
            abort();
    }
    free_pixel_buffer(&buffer);
    free_pixel_buffer(&alpha);
}
