// Feeds random bytes to the BMP reader and, when it accepts them, writes the image back and
// reads that again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "files/bmp.h"
#include "platform/unicode.h"

namespace
{

// The scratch file of this process, removed at exit.
struct scratch_file
{
    std::string path = "/tmp/fuzz_bmp_" + std::to_string(getpid()) + ".bmp";
    ~scratch_file() { unlink(path.c_str()); }
};

scratch_file scratch;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pixel_buffer image{};
    if (!read_bmp_memory(data, size, &image))
    {
        if (image.width * (int64_t)image.height <= 1 << 16)
        {
            static const std::u16string path = utf8_to_utf16(scratch.path);
            pixel_buffer back{};
            if (!write_bmp_file(path.c_str(), &image, false, true))
            {
                if (read_bmp_file(path.c_str(), &back, false) || back.type != image.type)
                    abort();
                for (int32_t y = 0; y < image.height; y++)
                    for (int32_t x = 0; x < (image.type == pixel_type_rgb24 ? 3 : 1) * image.width /
                                                (image.type == pixel_type_bilevel ? 8 : 1);
                         x++)
                        if (back.rows[y][x] != image.rows[y][x])
                            abort();
            }
            free_pixel_buffer(&back);
        }
    }
    free_pixel_buffer(&image);
    return 0;
}
