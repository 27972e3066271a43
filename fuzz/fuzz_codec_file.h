// What the codec fuzz targets share: the bytes go to a scratch file, which the readers open by
// name; pictures larger than a few megapixels are only opened, not decoded,
// so that a header claiming a huge size tests the checks and not the machine's memory.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/wic_reader.h"
#include "fuzz/fuzz_scratch_file.h"
#include "platform/codecs/image_codec.h"
#include "platform/unicode.h"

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
