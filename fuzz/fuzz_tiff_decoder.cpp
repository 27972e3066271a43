// Feeds random bytes to the program's own TIFF decoder, and the first bytes of each input to
// its LZW expander on their own.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/tiff_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pixel_buffer image{};
    if (!read_tiff_memory(data, size, &image))
    {
        if (image.type != pixel_type_rgb24 || image.width < 1 || image.height < 1)
            abort();
        // Every row of the result is readable.
        uint32_t sum = 0;
        for (int32_t y = 0; y < image.height; y++)
            sum += image.rows[y][0] + image.rows[y][3 * image.width - 1];
        (void)sum;
    }
    free_pixel_buffer(&image);
    // An exact-size destination: the sanitizer catches any write past it.
    const size_t out_size = size ? data[0] * 17u : 0;
    uint8_t *out = (uint8_t *)malloc(out_size ? out_size : 1);
    decode_tiff_lzw(data, size, out, out_size);
    free(out);
    return 0;
}
