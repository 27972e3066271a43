// Feeds random bytes as a TIFF-structured metadata block to the directory reader and stores
// its items as the imaging-codec reader does.
#include <cstdint>
#include <cstdlib>

#include "files/wic_reader.h"
#include "platform/codecs/image_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    codec_metadata metadata{};
    if (!read_codec_metadata(data, size, &metadata))
    {
        pixel_buffer buffer{};
        uint16_t orientation = 1;
        read_wic_metadata(&metadata, &buffer, size & 1, &orientation);
        for (const metadata_tag *tag = buffer.tags; tag; tag = tag->next)
            if (tag->count < 0 || !tag->data || tag->tag_id == 34675)
                abort();
        free_pixel_buffer(&buffer);
    }
    free_codec_metadata(&metadata);
    return 0;
}
