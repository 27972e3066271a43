// Feeds random bytes to the GIF reader and, when it accepts them, writes the image back and
// reads that again: palettes of at most 256 colours come back unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "files/gif.h"
#include "platform/unicode.h"

namespace
{

// The scratch file of this process, removed at exit.
struct scratch_file
{
    std::string path = "/tmp/fuzz_gif_" + std::to_string(getpid()) + ".gif";
    ~scratch_file() { unlink(path.c_str()); }
};

scratch_file scratch;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pixel_buffer image{};
    // Screens over 4 megapixels are valid but only slow the search down.
    if (!read_gif_memory(data, size, &image, 1 << 22) && image.width * (int64_t)image.height <= 1 << 16)
    {
        static const std::u16string path = utf8_to_utf16(scratch.path);
        pixel_buffer back{};
        if (write_gif_file(path.c_str(), &image, false) || read_gif_file(path.c_str(), &back) ||
            back.width != image.width || back.height != image.height)
            abort();
        // An RGB image whose pixels are all gray comes back gray.
        const int n = get_pixel_size(image.type), m = get_pixel_size(back.type);
        for (int32_t y = 0; y < image.height; y++)
            for (int32_t x = 0; x < image.width; x++)
                for (int c = 0; c < n; c++)
                    if (image.rows[y][x * n + c] != back.rows[y][x * m + (m == 1 ? 0 : c)])
                        abort();
        free_pixel_buffer(&back);
    }
    free_pixel_buffer(&image);
    return 0;
}
